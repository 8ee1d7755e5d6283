morvane_test_area(core LIBS morvane_core morvane_commands TIMEOUT 300 LABELS unit)
