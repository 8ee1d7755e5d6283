morvane_test_area(archive LIBS morvane_archive TIMEOUT 300 LABELS unit)
