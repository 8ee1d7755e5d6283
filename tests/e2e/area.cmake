# The whole launcher against the demo website, in a real window.
if(TARGET morvane-launcher-demo)
  morvane_test_area(e2e TIMEOUT 900 LABELS window)
  add_dependencies(e2e_tests morvane-launcher-demo morvane-publish morvane-devsite)
  target_compile_definitions(e2e_tests PRIVATE
    MORVANE_DEMO_LAUNCHER_PATH="$<TARGET_FILE:morvane-launcher-demo>"
    MORVANE_DEVSITE_PATH="$<TARGET_FILE:morvane-devsite>"
    MORVANE_DEMO_PORT=${MORVANE_DEMO_PORT})
endif()
