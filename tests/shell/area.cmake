morvane_test_area(shell LIBS morvane_shell_files morvane_bridge morvane_commands PkgConfig::BROTLI TIMEOUT 60 LABELS unit)
# Under Wine the suite also starts the real launcher, with and without the WebView2 loader,
# and reads its version resource back.
if(WIN32)
  add_dependencies(shell_tests morvane-launcher)
  target_link_libraries(shell_tests PRIVATE version)
  target_compile_definitions(shell_tests PRIVATE
    MORVANE_LAUNCHER_PATH="${test_path_prefix}$<TARGET_FILE:morvane-launcher>")
endif()
