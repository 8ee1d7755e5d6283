morvane_test_area(bridge LIBS morvane_bridge morvane_commands TIMEOUT 60 LABELS unit)
