morvane_test_area(platform LIBS morvane_platform TIMEOUT 120 LABELS unit)

if(WIN32)
  # Found as "java" beside the test program, it prints what a started program received.
  add_executable(java_stand_in ${CMAKE_CURRENT_LIST_DIR}/java_stand_in/java_stand_in.cpp)
  set_target_properties(java_stand_in PROPERTIES OUTPUT_NAME java)
  target_link_options(java_stand_in PRIVATE -municode)
  add_dependencies(platform_tests java_stand_in)
  return()
endif()

# Lists the descriptors a started program receives, for the process tests.
add_executable(fd_lister ${CMAKE_CURRENT_LIST_DIR}/fd_lister/fd_lister.cpp)
add_dependencies(platform_tests fd_lister)
target_compile_definitions(platform_tests PRIVATE MORVANE_FD_LISTER="$<TARGET_FILE:fd_lister>")
