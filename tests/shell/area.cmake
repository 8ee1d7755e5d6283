morvane_test_area(shell LIBS morvane_shell_files morvane_bridge morvane_commands PkgConfig::BROTLI TIMEOUT 60 LABELS unit)
