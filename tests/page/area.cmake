# The page's browser tests: node's test runner drives Chromium against the built page
# (page/tests/*.test.mjs). A build that embeds the page has already built it into
# page-dist; a build without it builds the page here, from the current sources and
# with the same settings.
find_program(MORVANE_NODE node)
find_program(MORVANE_NPM npm)
if(NOT MORVANE_NODE OR NOT MORVANE_NPM)
  message(STATUS "node or npm not found: the page tests are not registered")
  return()
endif()

set(page_test_dist ${PROJECT_BINARY_DIR}/page-dist)
# The packages are installed again whenever the lock file is newer than the installed
# set, so a checkout that gained a test package (axe-core) does not run without it.
set(page_test_build "mkdir -p '${MORVANE_TEST_RESULTS}' && { test node_modules/.package-lock.json -nt package-lock.json || npm ci --no-audit --no-fund --loglevel=error; }")
if(NOT MORVANE_BUILD_PAGE)
  string(APPEND page_test_build " && npm run build --silent -- --outDir '${page_test_dist}' >/dev/null")
endif()
# Two test files at a time (node runs one on two cores): a test spends most of its time
# waiting on Chromium's processes and the page's round trips, which a second browser
# fills. Each file has its own browser, servers and temporary HOME.
set(page_test_run "node --test --test-concurrency=2 --test-reporter=spec --test-reporter-destination=stdout \
--test-reporter=junit --test-reporter-destination='${MORVANE_TEST_RESULTS}/page_tests.xml' tests/")

add_test(NAME page_tests
  COMMAND ${CMAKE_COMMAND} -E env PAGE_DIST=${page_test_dist} MORVANE_CLI=$<TARGET_FILE:morvane-cli>
          MORVANE_PAGE_SETTINGS=${MORVANE_PAGE_SETTINGS} MORVANE_LAUNCHER_VERSION=${PROJECT_VERSION}
          sh -c "${page_test_build} && ${page_test_run}"
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/page)
# Chromium starts slowly on a small shared machine; the budget covers every test file.
set_tests_properties(page_tests PROPERTIES TIMEOUT 1800 LABELS page)
