# The real-window tests need the launcher, which builds only with the page.
if(TARGET morvane-launcher)
  if(NOT TARGET PkgConfig::X11)
    pkg_check_modules(X11 REQUIRED IMPORTED_TARGET GLOBAL x11)
  endif()
  add_executable(bridge_test_host ${CMAKE_CURRENT_LIST_DIR}/bridge_host/bridge_host.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/bridge_host/launcher_page_host.cpp)
  target_link_libraries(bridge_test_host PRIVATE morvane_shell morvane_page_files morvane_commands PkgConfig::BROTLI
                        PkgConfig::WEBKIT)
  target_include_directories(bridge_test_host PRIVATE ${PROJECT_SOURCE_DIR}/src)

  morvane_test_area(window LIBS PkgConfig::X11 TIMEOUT 300 LABELS window)
  add_dependencies(window_tests morvane-launcher bridge_test_host)
  target_compile_definitions(window_tests PRIVATE
    MORVANE_LAUNCHER_PATH="$<TARGET_FILE:morvane-launcher>"
    MORVANE_BRIDGE_HOST_PATH="$<TARGET_FILE:bridge_test_host>"
    MORVANE_LAYOUT_PROBE_PATH="${PROJECT_SOURCE_DIR}/page/tests/helpers/layout-probe.js")
endif()
