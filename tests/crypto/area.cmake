morvane_test_area(crypto LIBS morvane_crypto TIMEOUT 120 LABELS unit)
