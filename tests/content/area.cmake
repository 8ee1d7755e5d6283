# The fixture archive writer compresses with the same libraries the reader uses.
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
morvane_test_area(content LIBS morvane_updates ZLIB::ZLIB BZip2::BZip2 PkgConfig::ZSTD TIMEOUT 300 LABELS unit)
