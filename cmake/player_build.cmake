# What players run is built with Debian's hardening flags (stack protector, fortified
# functions, full RELRO with immediate binding), as dpkg-buildflags gives them, at
# Debian's optimisation with debugging information (stripped when packed). The tests
# run that same code, so a Linux build in this configuration is the build the Debian
# package is made from (MORVANE_PLAYER_BUILD): scripts/package packs it as it is,
# without a second build. A sanitizer build or another build type keeps its own flags
# and is never packed.
set(MORVANE_PLAYER_BUILD OFF)
if(NOT WIN32 AND NOT MORVANE_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
  find_program(MORVANE_DPKG_BUILDFLAGS dpkg-buildflags)
  if(MORVANE_DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      # From the checkout, so that the path the flags map to "." is the same in every run.
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${MORVANE_DPKG_BUILDFLAGS} --get ${kind}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE player_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
    string(APPEND CMAKE_CXX_FLAGS " ${player_CPPFLAGS} ${player_CXXFLAGS}")
    string(APPEND CMAKE_EXE_LINKER_FLAGS " ${player_LDFLAGS}")
    set(MORVANE_PLAYER_BUILD ${MORVANE_BUILD_PAGE})
    # Packing installs the packaged files alone; it needs neither the tests nor the tools built.
    set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
  endif()
endif()
set(MORVANE_PLAYER_BUILD ${MORVANE_PLAYER_BUILD} CACHE INTERNAL "The Debian package can be made from this build")
