morvane_test_area(selfupdate LIBS morvane_selfupdate morvane_commands TIMEOUT 300 LABELS unit)

# The package's program that refreshes its apt source, as the package installs it; the
# tests run it against an apt tree of their own.
if(NOT WIN32)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/package/refresh-source.in
                 ${CMAKE_CURRENT_BINARY_DIR}/package-helpers/refresh-source @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                 WORLD_EXECUTE)
  target_compile_definitions(selfupdate_tests PRIVATE
    MORVANE_REFRESH_SOURCE="${CMAKE_CURRENT_BINARY_DIR}/package-helpers/refresh-source")
endif()
