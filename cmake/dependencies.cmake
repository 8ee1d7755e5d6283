# Libraries every build needs. What only the tests need is found in tests/CMakeLists.txt,
# what only the window and the page need below, so a build without them asks for less.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
# The demo website's server (morvane-devsite, a tool) and the tests' loopback server.
find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
# Debian ships cpp-httplib compiled: the header only declares, the library defines.
find_library(HTTPLIB_LIBRARY cpp-httplib REQUIRED)
if(MORVANE_BUILD_PAGE)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
endif()
