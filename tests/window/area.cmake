# The real-window test needs the launcher, which builds only with the page.
if(TARGET morvane-launcher)
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
  morvane_test_area(window LIBS PkgConfig::X11 TIMEOUT 300 LABELS window)
  add_dependencies(window_tests morvane-launcher)
  target_compile_definitions(window_tests PRIVATE MORVANE_LAUNCHER_PATH="$<TARGET_FILE:morvane-launcher>")
endif()
