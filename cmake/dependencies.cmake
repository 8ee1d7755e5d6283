# Libraries every build needs. What only the tests need is found in tests/CMakeLists.txt,
# what only the window and the page need below, so a build without them asks for less.
find_package(PkgConfig REQUIRED)
# The Windows programs link statically (see cmake/mingw-w64.cmake): where a library
# comes both as a DLL's import library and as a static one (Debian's zlib), the static.
if(WIN32)
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
endif()
find_package(Threads REQUIRED)
# On Windows too: scripts/install-windows-deps puts the headers beside the Windows libraries.
find_package(nlohmann_json 3.10 REQUIRED)
find_package(OpenSSL REQUIRED)
# Static libraries list their own dependencies only in pkg-config's private fields.
if(WIN32)
  set(PKG_CONFIG_ARGN --static)
  pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
else()
  pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
endif()
# The tests' loopback server; on Linux also the demo website's server (morvane-devsite).
find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
if(NOT WIN32)
  find_package(CURL REQUIRED)
  pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
  # Debian ships cpp-httplib compiled: the header only declares, the library defines.
  find_library(HTTPLIB_LIBRARY cpp-httplib REQUIRED)
endif()
# The window: WebKitGTK, or on Windows the WebView2 SDK that scripts/install-windows-deps
# puts beside the other Windows libraries (its header, and the loader DLL the launcher
# loads from its own folder at run time, so nothing links against it).
if(MORVANE_BUILD_PAGE AND WIN32)
  find_path(WEBVIEW2_INCLUDE_DIR WebView2.h REQUIRED)
  # Only there: a file of the same name elsewhere on the machine (a LICENSE.txt along
  # PATH) is not the SDK's. Looked up afresh at every configure, so a build folder that
  # cached such a file mends itself.
  unset(WEBVIEW2_LOADER CACHE)
  unset(WEBVIEW2_LICENSE CACHE)
  find_file(WEBVIEW2_LOADER WebView2Loader.dll PATHS ${MORVANE_WINDOWS_DEPS}/bin REQUIRED NO_DEFAULT_PATH)
  find_file(WEBVIEW2_LICENSE LICENSE.txt PATHS ${MORVANE_WINDOWS_DEPS}/share/licenses/webview2 REQUIRED
            NO_DEFAULT_PATH)
elseif(MORVANE_BUILD_PAGE)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
endif()
