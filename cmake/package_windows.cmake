# The player's Windows Installer package: the launcher, the WebView2 loader and the
# licence notices, made by wixl from cmake/package/morvane-launcher.wxs.in with the
# values below, the executable and the package Authenticode-signed with osslsigncode.
# The target morvane-msi writes MorvaneLauncher-{version}.msi into the build folder;
# scripts/package-windows builds it from a release build folder of its own.
if(NOT WIN32 OR NOT TARGET morvane-launcher)
  return()
endif()

# The publisher's code-signing certificate and its key (PEM files). Without them the
# package is unsigned, and says so as it is made, unless MORVANE_DEMO_CODE_SIGNING asks
# for a throw-away authority of this build folder (demo and test builds), which no
# player's Windows trusts.
set(MORVANE_SIGN_CERT "" CACHE FILEPATH "Code-signing certificate (PEM) for the Windows package")
set(MORVANE_SIGN_KEY "" CACHE FILEPATH "Private key (PEM) of the code-signing certificate")
option(MORVANE_DEMO_CODE_SIGNING "Sign the Windows package with a throw-away authority of this build folder" OFF)

set(package_dir ${PROJECT_SOURCE_DIR}/cmake/package)
set(msi_out ${PROJECT_BINARY_DIR}/msi)
set(msi_file ${PROJECT_BINARY_DIR}/MorvaneLauncher-${PROJECT_VERSION}.msi)

# A new product code for every version, the same whenever one version is rebuilt; the
# components keep theirs across versions, as Windows Installer's component rules ask.
string(UUID MORVANE_MSI_PRODUCT_CODE NAMESPACE ${MORVANE_MSI_UPGRADE_CODE} NAME "product ${PROJECT_VERSION}"
       TYPE SHA1 UPPER)
string(UUID MORVANE_MSI_LAUNCHER_COMPONENT NAMESPACE ${MORVANE_MSI_UPGRADE_CODE} NAME "component Launcher"
       TYPE SHA1 UPPER)
string(UUID MORVANE_MSI_PROGRAMS_COMPONENT NAMESPACE ${MORVANE_MSI_UPGRADE_CODE} NAME "component UserPrograms"
       TYPE SHA1 UPPER)
string(UUID MORVANE_MSI_SHORTCUT_COMPONENT NAMESPACE ${MORVANE_MSI_UPGRADE_CODE} NAME "component StartMenuShortcut"
       TYPE SHA1 UPPER)
set(MORVANE_MSI_EXECUTABLE morvane-launcher.exe)
set(msi_icon ${PROJECT_SOURCE_DIR}/icons/icon.ico)
set(MORVANE_MSI_REGISTRY_KEY "Software\\${MORVANE_PRODUCT_NAME}")
set(MORVANE_MSI_SUMMARY "Keeps the Morvane game up to date and starts it")
set(MORVANE_MSI_REQUIREMENT
    "Needs the Microsoft Edge WebView2 Runtime, which Windows 11 includes; on Windows 10 get it from Microsoft if the launcher says it is missing.")
# Where the WebView2 Runtime's updater records the installed version (its client id is
# the runtime's own, the same on every machine). The machine's key is read through the
# 32-bit registry view, as the package's searches do, which 64-bit Windows keeps under
# WOW6432Node.
set(webview2_client "Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}")
set(MORVANE_MSI_WEBVIEW2_MACHINE_KEY "SOFTWARE\\${webview2_client}")
set(MORVANE_MSI_WEBVIEW2_USER_KEY "Software\\${webview2_client}")
set(MORVANE_MSI_RUNTIME_CONDITION
    "Installed OR (WEBVIEW2_MACHINE_VERSION AND WEBVIEW2_MACHINE_VERSION &lt;&gt; \"0.0.0.0\") OR (WEBVIEW2_USER_VERSION AND WEBVIEW2_USER_VERSION &lt;&gt; \"0.0.0.0\")")
set(MORVANE_MSI_RUNTIME_MESSAGE
    "${MORVANE_PRODUCT_NAME} needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer. Install the Evergreen WebView2 Runtime from https://developer.microsoft.com/microsoft-edge/webview2/ and open this package again.")
set(MORVANE_MSI_DOWNGRADE_MESSAGE
    "A newer version of ${MORVANE_PRODUCT_NAME} is already installed. To go back to this one, uninstall the newer version first.")
configure_file(${package_dir}/morvane-launcher.wxs.in ${msi_out}/morvane-launcher.wxs @ONLY)

set(signing "")
if(MORVANE_SIGN_CERT AND MORVANE_SIGN_KEY)
  set(signing --sign-cert ${MORVANE_SIGN_CERT} --sign-key ${MORVANE_SIGN_KEY})
elseif(MORVANE_DEMO_CODE_SIGNING)
  # Made once per build folder, so no private key is ever checked in or replaced.
  set(authority ${PROJECT_BINARY_DIR}/code-signing)
  add_custom_command(
    OUTPUT ${authority}/publisher.crt ${authority}/publisher.key
    COMMAND ${package_dir}/code-signing-authority ${authority}
    COMMENT "Making the throw-away code-signing authority of this build"
    VERBATIM)
  set(signing --sign-cert ${authority}/publisher.crt --sign-key ${authority}/publisher.key)
  set(signing_files ${authority}/publisher.crt ${authority}/publisher.key)
endif()

# The launcher links these libraries in statically, and their licences ask a binary to
# carry their notices: Debian's copyright files of the packages whose sources the Windows
# libraries are built from (scripts/install-windows-deps), or which ship them for mingw-w64.
set(notices ${msi_out}/third-party-notices.txt)
file(WRITE ${notices}
     "${MORVANE_PRODUCT_NAME} for Windows includes the following libraries, linked into "
     "morvane-launcher.exe. Their copyright and licence notices follow, as Debian records them.\n")
foreach(entry "bzip2|libbz2-1.0" "zstd|libzstd1" "libarchive|libarchive13" "OpenSSL|libssl3" "Brotli|libbrotli1"
              "nlohmann/json|nlohmann-json3-dev" "zlib|libz-mingw-w64" "mingw-w64 runtime|mingw-w64-x86-64-dev")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 library)
  list(GET entry 1 debian_package)
  set(copyright /usr/share/doc/${debian_package}/copyright)
  if(NOT EXISTS ${copyright})
    message(FATAL_ERROR "The Windows package needs ${copyright} (install ${debian_package})")
  endif()
  file(READ ${copyright} text)
  file(APPEND ${notices} "\n==== ${library} (Debian package ${debian_package}) ====\n\n${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${copyright})
endforeach()

find_program(WIXL_PROGRAM wixl REQUIRED)
add_custom_command(
  OUTPUT ${msi_file}
  COMMAND ${package_dir}/make-msi --wxs ${msi_out}/morvane-launcher.wxs --stage ${msi_out}/stage --out ${msi_file}
          --strip ${CMAKE_STRIP} --name ${MORVANE_PRODUCT_NAME} --url ${MORVANE_WEBSITE_ORIGIN} ${signing}
          $<TARGET_FILE:morvane-launcher> ${PROJECT_BINARY_DIR}/WebView2Loader.dll
          ${PROJECT_BINARY_DIR}/WebView2Loader.LICENSE.txt ${package_dir}/copyright ${notices} ${msi_icon}
  DEPENDS morvane-launcher ${msi_out}/morvane-launcher.wxs ${package_dir}/make-msi ${msi_icon} ${notices}
          ${signing_files} ${MORVANE_SIGN_CERT} ${MORVANE_SIGN_KEY}
  COMMENT "Making the Windows Installer package MorvaneLauncher-${PROJECT_VERSION}.msi"
  VERBATIM)
add_custom_target(morvane-msi DEPENDS ${msi_file})
