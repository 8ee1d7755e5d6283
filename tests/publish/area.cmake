morvane_test_area(publish LIBS morvane_publish morvane_updates TIMEOUT 300 LABELS unit)
add_dependencies(publish_tests morvane-publish)
target_compile_definitions(publish_tests PRIVATE MORVANE_PUBLISH_PATH="$<TARGET_FILE:morvane-publish>")
add_dependencies(publish_tests morvane-devsite)
target_compile_definitions(publish_tests PRIVATE MORVANE_DEVSITE_PATH="$<TARGET_FILE:morvane-devsite>")

# The reference TypeScript implementation of the update framework checks the signed
# metadata both ways: what @tufjs/models writes the launcher accepts, what
# morvane-publish writes tuf-js accepts. Its packages are pinned in tests/interop and
# installed by scripts/install-deps.
find_program(MORVANE_NODE node)
if(MORVANE_NODE AND NOT WIN32)
  add_test(NAME tuf_interop_tests
           COMMAND ${MORVANE_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/interop/tuf_interop.mjs
                   $<TARGET_FILE:morvane-publish> $<TARGET_FILE:morvane-cli>
                   ${CMAKE_CURRENT_BINARY_DIR}/tuf-interop)
  set_tests_properties(tuf_interop_tests PROPERTIES TIMEOUT 300 LABELS unit)
endif()
