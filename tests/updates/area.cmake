morvane_test_area(updates LIBS morvane_updates TIMEOUT 300 LABELS unit)
