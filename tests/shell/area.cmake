morvane_test_area(shell LIBS morvane_shell_files PkgConfig::BROTLI TIMEOUT 60 LABELS unit)
