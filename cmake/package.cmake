# The player's package: the production launcher with its desktop entry, icons,
# AppStream metadata and documents, as a Debian package made by CPack.
# scripts/package builds it from a release build folder of its own. A Linux package only.
if(NOT TARGET morvane-launcher OR WIN32)
  return()
endif()

include(GNUInstallDirs)

set(MORVANE_RELEASE_DATE "2026-12-15" CACHE STRING "Release date of this version (YYYY-MM-DD)")
set(package_dir ${PROJECT_SOURCE_DIR}/cmake/package)
set(package_out ${PROJECT_BINARY_DIR}/package-files)
set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/morvane-launcher)

configure_file(${package_dir}/desktop.in ${package_out}/${MORVANE_DESKTOP_ID}.desktop @ONLY)
configure_file(${package_dir}/metainfo.xml.in ${package_out}/${MORVANE_DESKTOP_ID}.metainfo.xml @ONLY)
# The manual page names the version and its date as the build states them.
configure_file(${package_dir}/morvane-launcher.1.in ${package_out}/morvane-launcher.1 @ONLY)

# Debian wants the changelog and manual page compressed without a time stamp, so the
# package is the same byte for byte whenever it is built.
find_program(GZIP_PROGRAM gzip REQUIRED)
foreach(doc ${package_dir}/changelog ${package_out}/morvane-launcher.1)
  get_filename_component(name ${doc} NAME)
  add_custom_command(
    OUTPUT ${package_out}/${name}.gz
    COMMAND ${GZIP_PROGRAM} -9nc ${doc} > ${package_out}/${name}.gz
    DEPENDS ${doc}
    VERBATIM)
endforeach()
# Updates come from the publisher's signed apt repository: a deb822 source that trusts
# the publisher's key alone for it, never for the system's other sources.
set(apt_keyring_name ${MORVANE_PACKAGE_NAME}-archive-keyring.pgp)
set(MORVANE_APT_KEYRING_PATH /usr/share/keyrings/${apt_keyring_name})
configure_file(${package_dir}/apt.sources.in ${package_out}/${MORVANE_PACKAGE_NAME}.sources @ONLY)
file(WRITE ${package_out}/conffiles "/etc/apt/sources.list.d/${MORVANE_PACKAGE_NAME}.sources\n")
if(MORVANE_APT_KEYRING_FILE)
  set(apt_keyring ${MORVANE_APT_KEYRING_FILE})
else()
  # Made once per build folder, so no private key is ever checked in. No file dependency
  # on morvane-publish: a rebuilt tool must not make a new key (it would refuse anyway).
  set(apt_keyring ${PROJECT_BINARY_DIR}/apt-publisher/apt-archive-keyring.pgp)
  add_custom_command(
    OUTPUT ${apt_keyring}
    COMMAND morvane-publish apt-keygen --out ${PROJECT_BINARY_DIR}/apt-publisher
    COMMENT "Making the apt repository's signing key of this build"
    VERBATIM)
endif()
# The programs the launcher runs through pkexec for its own updates, and their polkit
# actions; the test suites run the built copies in a sandbox of their own.
foreach(helper refresh-source upgrade)
  configure_file(${package_dir}/${helper}.in ${package_out}/${helper} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                 WORLD_EXECUTE)
endforeach()
configure_file(${package_dir}/polkit.policy.in ${package_out}/${MORVANE_APPLICATION_ID}.policy @ONLY)
add_custom_target(morvane-package-files ALL
  DEPENDS ${package_out}/changelog.gz ${package_out}/morvane-launcher.1.gz ${apt_keyring})

install(TARGETS morvane-launcher RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${package_out}/refresh-source ${package_out}/upgrade DESTINATION ${MORVANE_PACKAGE_HELPERS_DIR})
install(FILES ${package_out}/${MORVANE_APPLICATION_ID}.policy
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/polkit-1/actions)
install(FILES ${package_out}/${MORVANE_PACKAGE_NAME}.sources DESTINATION /etc/apt/sources.list.d)
install(FILES ${apt_keyring} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/keyrings RENAME ${apt_keyring_name})
install(FILES ${package_dir}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME ${MORVANE_PACKAGE_NAME})
install(FILES ${package_out}/${MORVANE_DESKTOP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${package_out}/${MORVANE_DESKTOP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
foreach(size 32 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/icons/${size}x${size}.png
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${MORVANE_DESKTOP_ID}.png)
endforeach()
install(FILES ${package_dir}/copyright ${package_out}/changelog.gz DESTINATION ${doc_dir})
install(FILES ${package_out}/morvane-launcher.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${MORVANE_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Morvane team")
set(CPACK_PACKAGE_CONTACT "The Morvane team <team@morvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "launcher of the online game Morvane")
set(CPACK_PACKAGE_DESCRIPTION "Keeps the Morvane game client, its cache and the launcher itself up to date
from the game's website, shows the latest news, keeps a few saved characters
and starts the Java game client logged in, one at a time or two at once.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The launcher lives in /usr/bin like any desktop program; Debian keeps its games
# section for programs in /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${MORVANE_WEBSITE_ORIGIN})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the launcher starts at run time: a Java runtime for the game client (the
# launcher can use one shipped beside it), and pkexec to ask for the player's consent
# before apt upgrades the launcher (without it the launcher says what to run).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "default-jre | java-runtime, pkexec | policykit-1")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${package_out}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_SET_DESTDIR OFF)
include(CPack)
