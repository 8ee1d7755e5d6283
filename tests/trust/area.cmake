morvane_test_area(trust LIBS morvane_trust TIMEOUT 120 LABELS unit)
