morvane_test_area(archive LIBS morvane_archive PkgConfig::LIBARCHIVE TIMEOUT 300 LABELS unit)
