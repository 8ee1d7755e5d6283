morvane_test_area(platform LIBS morvane_platform TIMEOUT 120 LABELS unit)

# Lists the descriptors a started program receives, for the process tests.
add_executable(fd_lister ${CMAKE_CURRENT_LIST_DIR}/fd_lister/fd_lister.cpp)
add_dependencies(platform_tests fd_lister)
target_compile_definitions(platform_tests PRIVATE MORVANE_FD_LISTER="$<TARGET_FILE:fd_lister>")
