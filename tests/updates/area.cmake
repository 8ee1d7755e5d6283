morvane_test_area(updates LIBS morvane_updates TIMEOUT 300 LABELS unit)
# The resume tests put a web server of their own behind a faulty proxy: Debian's nginx
# and the demo website server.
if(NOT WIN32)
  add_dependencies(updates_tests morvane-devsite)
  target_compile_definitions(updates_tests PRIVATE MORVANE_DEVSITE_PATH="$<TARGET_FILE:morvane-devsite>")
endif()
