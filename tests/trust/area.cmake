morvane_test_area(trust LIBS morvane_trust TIMEOUT 120 LABELS unit)

# The update framework's public conformance suite (a read-only copy beside the
# checkout, with its own Python libraries), against the trust code's client: the
# Linux build's directly, the Windows build's under Wine through a small wrapper, so
# that libcurl and WinHTTP, and each build's cryptography, meet the same tests.
find_file(MORVANE_TUF_CONFORMANCE_RUN run
          PATHS ${PROJECT_SOURCE_DIR}/../shared/third-party/tuf-conformance
                ${PROJECT_SOURCE_DIR}/../../shared/third-party/tuf-conformance
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT MORVANE_TUF_CONFORMANCE_RUN)
  message(STATUS "TUF conformance suite not found: its test is left out")
  return()
endif()
if(WIN32)
  set(MORVANE_WINE_RUN ${PROJECT_SOURCE_DIR}/cmake/wine-run)
  set(MORVANE_WINE_PREFIX ${PROJECT_BINARY_DIR}/wineprefix-tuf)
  set(MORVANE_TUF_CLIENT_EXE ${PROJECT_BINARY_DIR}/tools/tuf-client/morvane-tuf-client.exe)
  set(client ${PROJECT_BINARY_DIR}/tools/tuf-client/morvane-tuf-client-wine)
  set(wine ${MORVANE_WINE_RUN} ${MORVANE_WINE_PREFIX})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/tuf-client-wine.in ${client}
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE @ONLY)
else()
  set(client $<TARGET_FILE:morvane-tuf-client>)
  set(wine)
endif()
add_test(NAME tuf_conformance_tests
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/run-conformance ${MORVANE_TUF_CONFORMANCE_RUN} ${client}
                 ${MORVANE_TEST_RESULTS}/tuf_conformance_tests.xml
                 ${PROJECT_BINARY_DIR}/tuf-conformance-summary.txt ${wine})
set_tests_properties(tuf_conformance_tests PROPERTIES TIMEOUT 900)
if(WIN32)
  set_tests_properties(tuf_conformance_tests PROPERTIES LABELS windows)
else()
  set_tests_properties(tuf_conformance_tests PROPERTIES LABELS unit)
endif()
