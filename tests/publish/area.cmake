morvane_test_area(publish LIBS morvane_publish morvane_updates TIMEOUT 300 LABELS unit)
add_dependencies(publish_tests morvane-publish)
target_compile_definitions(publish_tests PRIVATE MORVANE_PUBLISH_PATH="$<TARGET_FILE:morvane-publish>")
