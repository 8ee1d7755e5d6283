morvane_test_area(selfupdate LIBS morvane_selfupdate morvane_commands TIMEOUT 300 LABELS unit)
