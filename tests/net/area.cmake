morvane_test_area(net LIBS morvane_updates TIMEOUT 300 LABELS unit)
