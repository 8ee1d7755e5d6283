# The player's package: the production launcher with its desktop entry, icons,
# AppStream metadata and documents, as a Debian package made by CPack.
# scripts/package builds it from a release build folder of its own.
if(NOT TARGET morvane-launcher)
  return()
endif()

include(GNUInstallDirs)

set(MORVANE_RELEASE_DATE "2026-12-15" CACHE STRING "Release date of this version (YYYY-MM-DD)")
set(package_dir ${PROJECT_SOURCE_DIR}/cmake/package)
set(package_out ${PROJECT_BINARY_DIR}/package-files)
set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/morvane-launcher)

configure_file(${package_dir}/desktop.in ${package_out}/${MORVANE_DESKTOP_ID}.desktop @ONLY)
configure_file(${package_dir}/metainfo.xml.in ${package_out}/${MORVANE_DESKTOP_ID}.metainfo.xml @ONLY)

# Debian wants the changelog and manual page compressed without a time stamp, so the
# package is the same byte for byte whenever it is built.
find_program(GZIP_PROGRAM gzip REQUIRED)
foreach(doc changelog morvane-launcher.1)
  add_custom_command(
    OUTPUT ${package_out}/${doc}.gz
    COMMAND ${GZIP_PROGRAM} -9nc ${package_dir}/${doc} > ${package_out}/${doc}.gz
    DEPENDS ${package_dir}/${doc}
    VERBATIM)
endforeach()
add_custom_target(morvane-package-files ALL
  DEPENDS ${package_out}/changelog.gz ${package_out}/morvane-launcher.1.gz)

install(TARGETS morvane-launcher RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${package_out}/${MORVANE_DESKTOP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${package_out}/${MORVANE_DESKTOP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
foreach(size 32 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/icons/${size}x${size}.png
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${MORVANE_DESKTOP_ID}.png)
endforeach()
install(FILES ${package_dir}/copyright ${package_out}/changelog.gz DESTINATION ${doc_dir})
install(FILES ${package_out}/morvane-launcher.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvane-launcher)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Morvane team")
set(CPACK_PACKAGE_CONTACT "The Morvane team <team@morvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "launcher of the online game Morvane")
set(CPACK_PACKAGE_DESCRIPTION "Keeps the Morvane game client, its cache and the launcher itself up to date
from the game's website, shows the latest news, keeps a few saved characters
and starts the Java game client logged in, one at a time or two at once.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The launcher lives in /usr/bin like any desktop program; Debian keeps its games
# section for programs in /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${MORVANE_WEBSITE_ORIGIN})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the launcher starts at run time: the installer signature checker always, a
# Java runtime for the game client (the launcher can use one shipped beside it).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "osslsigncode")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "default-jre | java-runtime")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_SET_DESTDIR OFF)
include(CPack)
