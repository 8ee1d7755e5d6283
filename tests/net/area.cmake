morvane_test_area(net LIBS morvane_net TIMEOUT 300 LABELS unit)
