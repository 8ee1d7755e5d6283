morvane_test_area(store LIBS morvane_core morvane_commands OpenSSL::Crypto TIMEOUT 300 LABELS unit)
