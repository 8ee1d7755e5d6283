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
  MORVANE_WINE_PREFIX="${PROJECT_BINARY_DIR}/wineprefix-cli")
# The selfupdate tests' signed installers, for the refusals both harnesses must word alike.
target_sources(wine_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../selfupdate/signing_kit.cpp)
# The stand-in launcher installer, a Windows program that records how it was started,
# built with the cross compiler the Windows build uses; without one the test says so.
find_program(MORVANE_MINGW_CXX x86_64-w64-mingw32-g++-posix)
if(MORVANE_MINGW_CXX)
  set(stand_in_source ${CMAKE_CURRENT_LIST_DIR}/../selfupdate/windows/installer_stand_in.cpp)
  set(stand_in ${CMAKE_CURRENT_BINARY_DIR}/installer-stand-in.exe)
  add_custom_command(OUTPUT ${stand_in}
                     COMMAND ${MORVANE_MINGW_CXX} -O1 -static -o ${stand_in} ${stand_in_source}
                     DEPENDS ${stand_in_source}
                     COMMENT "Building the stand-in launcher installer for Windows"
                     VERBATIM)
  add_custom_target(wine_installer_stand_in DEPENDS ${stand_in})
  add_dependencies(wine_tests wine_installer_stand_in)
  target_compile_definitions(wine_tests PRIVATE MORVANE_INSTALLER_STAND_IN="${stand_in}")
endif()
