morvane_test_area(download LIBS morvane_download TIMEOUT 300 LABELS unit)
