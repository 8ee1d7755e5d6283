# The Windows build's morvane-cli.exe, run under Wine beside this build's morvane-cli
# against the same loopback website. Built here, on Linux only: the Windows build runs
# its own suites under Wine. scripts/test builds the Windows harness first and names it.
set(MORVANE_WINDOWS_CLI "${PROJECT_BINARY_DIR}-windows/tools/morvane-cli.exe"
    CACHE FILEPATH "The Windows build's morvane-cli.exe, which the comparison test runs under Wine")
morvane_test_area(wine LIBS morvane_commands TIMEOUT 900 LABELS wine)
add_dependencies(wine_tests morvane-publish)
target_compile_definitions(wine_tests PRIVATE
  MORVANE_PUBLISH_PATH="$<TARGET_FILE:morvane-publish>"
  MORVANE_WINDOWS_CLI="${MORVANE_WINDOWS_CLI}"
  MORVANE_WINE_RUN="${PROJECT_SOURCE_DIR}/cmake/wine-run"
  MORVANE_WINE_PREFIX="${PROJECT_BINARY_DIR}/wineprefix-cli")
# The selfupdate tests' signed installers, for the refusals both harnesses must word alike.
target_sources(wine_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../selfupdate/signing_kit.cpp)
