# The whole launcher against the demo website, in a real window.
if(TARGET morvane-launcher-demo)
  if(NOT TARGET PkgConfig::X11)
    pkg_check_modules(X11 REQUIRED IMPORTED_TARGET GLOBAL x11)
  endif()
  morvane_test_area(e2e LIBS PkgConfig::X11 TIMEOUT 900 LABELS window)
  target_sources(e2e_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../window/x_session.cpp)
  target_include_directories(e2e_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../window)
  add_dependencies(e2e_tests morvane-launcher-demo morvane-publish morvane-devsite)
  target_compile_definitions(e2e_tests PRIVATE
    MORVANE_DEMO_LAUNCHER_PATH="$<TARGET_FILE:morvane-launcher-demo>"
    MORVANE_DEVSITE_PATH="$<TARGET_FILE:morvane-devsite>"
    MORVANE_DEMO_PORT=${MORVANE_DEMO_PORT})
endif()
