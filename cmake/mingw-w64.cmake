# Builds the launcher for 64-bit Windows with Debian's mingw-w64 cross compiler (the
# threads-posix flavour, for std::thread). What the build needs beyond the compiler's own
# headers and zlib comes from the static libraries scripts/install-windows-deps builds.
#
# Programs the build or its tests run (try_run checks, ctest) go through Wine, each build
# folder with its own Wine prefix, so a test's changes to the prefix stay in that build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MORVANE_MINGW_HOST x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${MORVANE_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MORVANE_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${MORVANE_MINGW_HOST}-windres)

set(MORVANE_WINDOWS_DEPS /opt/morvane-win64 CACHE PATH "Static libraries built for Windows")
set(CMAKE_FIND_ROOT_PATH /usr/${MORVANE_MINGW_HOST} ${MORVANE_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads only the Windows libraries' descriptions.
set(ENV{PKG_CONFIG_LIBDIR} ${MORVANE_WINDOWS_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(ENV{PKG_CONFIG_PATH} "")

# Everything static: the programs start under Wine (or on a player's machine) without
# the compiler's runtime libraries beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Windows 10 and later: the known folders, DPAPI and the process APIs the launcher uses.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")

if(NOT MORVANE_WINEPREFIX)
  set(MORVANE_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run;${MORVANE_WINEPREFIX})
