morvane_test_area(shell LIBS morvane_shell_files morvane_commands PkgConfig::BROTLI TIMEOUT 60 LABELS unit)
# Under Wine the suite also starts the real launcher, with and without the WebView2 loader,
# and reads its version resource back.
if(WIN32)
  add_dependencies(shell_tests morvane-launcher)
  target_link_libraries(shell_tests PRIVATE version)
  target_compile_definitions(shell_tests PRIVATE
    MORVANE_LAUNCHER_PATH="${test_path_prefix}$<TARGET_FILE:morvane-launcher>")
endif()
# A stand-in for the WebView2 runtime, which the official loader finds through
# WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: the suite drives the real launcher through it.
if(WIN32)
  file(GLOB stand_in_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/shell/stand_in_webview/*.cpp)
  add_library(stand-in-webview SHARED ${stand_in_sources})
  target_include_directories(stand-in-webview SYSTEM PRIVATE ${WEBVIEW2_INCLUDE_DIR})
  target_link_libraries(stand-in-webview PRIVATE nlohmann_json::nlohmann_json ole32 user32 gdi32)
  target_link_options(stand-in-webview PRIVATE -static)
  # Its objects are aggregates whose state starts at the members' own defaults.
  target_compile_options(stand-in-webview PRIVATE -Wno-missing-field-initializers)
  set_target_properties(stand-in-webview PROPERTIES PREFIX "" OUTPUT_NAME EmbeddedBrowserWebView
                        RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/stand-in-webview/EBWebView/x64)
  add_dependencies(shell_tests stand-in-webview morvane-launcher-demo)
  # A demo launcher given a Linux build's demo root (BUILD/demo-publisher/repository/tuf/
  # 1.root.json) takes only what that build's demo website signed: that build's tools
  # write one for the suite before it runs.
  set(demo_site "")
  if(MORVANE_DEMO_TUF_ROOT)
    # Up from the root file through tuf/, repository/ and demo-publisher/ to the build.
    set(demo_build ${MORVANE_DEMO_TUF_ROOT})
    foreach(folder tuf repository demo-publisher build)
      cmake_path(GET demo_build PARENT_PATH demo_build)
    endforeach()
    set(demo_site ${PROJECT_BINARY_DIR}/window-demo-site)
    add_test(NAME window_demo_website
             COMMAND ${PROJECT_SOURCE_DIR}/tools/demo/make-demo-site ${demo_build} ${demo_site}
                     http://127.0.0.1:${MORVANE_DEMO_PORT})
    set_tests_properties(window_demo_website PROPERTIES LABELS windows TIMEOUT 120
                         FIXTURES_SETUP window_demo_website)
    set_tests_properties(shell_tests PROPERTIES FIXTURES_REQUIRED window_demo_website)
    set(demo_site ${test_path_prefix}${demo_site})
  endif()
  target_compile_definitions(shell_tests PRIVATE
    MORVANE_STAND_IN_WEBVIEW_FOLDER="${test_path_prefix}${PROJECT_BINARY_DIR}/stand-in-webview"
    MORVANE_PAGE_DIST="${test_path_prefix}${PROJECT_BINARY_DIR}/page-dist"
    MORVANE_DEMO_SITE="${demo_site}"
    MORVANE_DEMO_PORT=${MORVANE_DEMO_PORT})
  # The windows need a screen: the suite runs with one of its own, in a prefix of its own.
  set_target_properties(shell_tests PROPERTIES CROSSCOMPILING_EMULATOR
    "${PROJECT_SOURCE_DIR}/cmake/wine-run-windowed;${PROJECT_BINARY_DIR}/wineprefix-window")
  set_tests_properties(shell_tests PROPERTIES TIMEOUT 300)
  # The launchers' resources, read back outside Wine by Debian's own Python, whose
  # modules hold the PE reader.
  find_program(MORVANE_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
  foreach(launcher morvane-launcher morvane-launcher-demo)
    add_test(NAME ${launcher}_resources
             COMMAND ${MORVANE_SYSTEM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/shell/windows_resources_check.py
                     $<TARGET_FILE:${launcher}> ${PROJECT_VERSION} ${MORVANE_PRODUCT_NAME})
    set_tests_properties(${launcher}_resources PROPERTIES LABELS windows TIMEOUT 60)
  endforeach()
endif()
