# The player's Windows Installer packages under Wine's own msiexec, each test on a Wine
# prefix of its own: installed, upgraded, refused and removed, and installed by the
# launcher's own update (through the command harness, and through the Windows demo
# launcher's window from the demo website this build's tools write). Built here, on
# Linux only, like the tests of tests/wine, and labelled windows: scripts/test runs them
# with the Windows suites, after it has made the packages (this version's, in the Windows
# build with its harness and demo launcher, and a later release of the same sources).
set(MORVANE_WINDOWS_PACKAGE_BUILD "${PROJECT_BINARY_DIR}-windows"
    CACHE PATH "The Windows build whose launcher package, harness and demo launcher the installer tests use")
# Build folders configured while scripts/test still made the package in a Windows build
# of its own keep naming that folder, which no longer gets built: the tests would skip.
if(MORVANE_WINDOWS_PACKAGE_BUILD STREQUAL "${PROJECT_BINARY_DIR}-windows-package")
  set_property(CACHE MORVANE_WINDOWS_PACKAGE_BUILD PROPERTY VALUE "${PROJECT_BINARY_DIR}-windows")
endif()
set(MORVANE_WINDOWS_UPGRADE_BUILD "${PROJECT_BINARY_DIR}-windows-next"
    CACHE PATH "The Windows build of a later release, whose package the installer tests upgrade to")
morvane_test_area(installer LIBS morvane_commands TIMEOUT 1500 LABELS windows
                  RESULTS ${PROJECT_BINARY_DIR}/test-results-windows)
add_dependencies(installer_tests morvane-publish morvane-demo-root)
target_sources(installer_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../selfupdate/signing_kit.cpp)
target_compile_definitions(installer_tests PRIVATE
  MORVANE_WINDOWS_PACKAGE_BUILD="${MORVANE_WINDOWS_PACKAGE_BUILD}"
  MORVANE_WINDOWS_UPGRADE_BUILD="${MORVANE_WINDOWS_UPGRADE_BUILD}"
  MORVANE_PUBLISH_PATH="$<TARGET_FILE:morvane-publish>"
  MORVANE_PRODUCT_NAME="${MORVANE_PRODUCT_NAME}"
  MORVANE_PUBLISHER="${MORVANE_PUBLISHER}"
  MORVANE_WEBSITE_ORIGIN="${MORVANE_WEBSITE_ORIGIN}")
