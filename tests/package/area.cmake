# The player's Debian package: built by scripts/package, checked by the Debian and
# freedesktop validators, unpacked and started in a real window. Needs the launcher,
# which builds only with the page.
if(TARGET morvane-launcher)
  morvane_test_area(package TIMEOUT 1800 LABELS package)
  target_compile_definitions(package_tests PRIVATE
    MORVANE_DESKTOP_ID="${MORVANE_DESKTOP_ID}"
    MORVANE_PACKAGE_VERSION="${PROJECT_VERSION}"
    MORVANE_RELEASE_DATE="${MORVANE_RELEASE_DATE}"
    MORVANE_WEBSITE_ORIGIN="${MORVANE_WEBSITE_ORIGIN}")
endif()
