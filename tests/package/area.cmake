# The player's Debian package: built by scripts/package, checked by the Debian and
# freedesktop validators, unpacked and started in a real window. Needs the launcher,
# which builds only with the page.
if(TARGET morvane-launcher)
  if(NOT TARGET PkgConfig::X11)
    pkg_check_modules(X11 REQUIRED IMPORTED_TARGET GLOBAL x11)
  endif()
  morvane_test_area(package LIBS PkgConfig::X11 TIMEOUT 1800 LABELS package)
  target_sources(package_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../window/x_session.cpp)
  target_include_directories(package_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../window)
  target_compile_definitions(package_tests PRIVATE
    MORVANE_DESKTOP_ID="${MORVANE_DESKTOP_ID}"
    MORVANE_PACKAGE_VERSION="${PROJECT_VERSION}")
endif()
