# The root of the website's signed metadata that the launcher trusts: the newest one,
# which `morvane-publish` keeps as SITE/tuf/root.json (rewritten by every rotation).
# With one, the launcher uses a document from the website or the content host only
# when it is a target of the metadata signed under this root. Empty: the documents are
# used as they come.
set(MORVANE_TUF_ROOT "" CACHE FILEPATH "Root metadata the launcher trusts (root.json)")
set(MORVANE_TUF_ROOT_CPP "\"\"")

# Stops the configuration on a root the launcher could not use: one that does not
# read as root metadata, or is not signed by the threshold of its own root keys. The
# check is the launcher's own reader, built and run here.
function(morvane_check_tuf_root root_file)
  if(NOT EXISTS ${root_file})
    message(FATAL_ERROR "MORVANE_TUF_ROOT: ${root_file} does not exist")
  endif()
  set(sources ${PROJECT_SOURCE_DIR}/tools/tuf-root-check/tuf_root_check.cpp)
  foreach(file trust/tuf_metadata trust/canonical_json crypto/metadata_key crypto/ed25519_key
               crypto/hex_text trust/utc_time core/json core/record_reader)
    list(APPEND sources ${MORVANE_SOURCE_DIR}/${file}.cpp)
  endforeach()
  if(WIN32)
    list(APPEND sources ${MORVANE_SOURCE_DIR}/crypto/sha256_bcrypt.cpp
                        ${MORVANE_SOURCE_DIR}/crypto/key_verifiers_bcrypt.cpp)
    set(system_libraries bcrypt crypt32 ws2_32)
  else()
    list(APPEND sources ${MORVANE_SOURCE_DIR}/crypto/sha256_openssl.cpp
                        ${MORVANE_SOURCE_DIR}/crypto/key_verifiers_openssl.cpp)
  endif()
  try_run(run_result compile_result ${CMAKE_BINARY_DIR}/tuf-root-check
    SOURCES ${sources}
    CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${MORVANE_SOURCE_DIR}"
    LINK_LIBRARIES nlohmann_json::nlohmann_json OpenSSL::Crypto ${system_libraries}
    CXX_STANDARD 20
    COMPILE_OUTPUT_VARIABLE compile_output
    RUN_OUTPUT_VARIABLE run_output
    ARGS ${root_file})
  if(NOT compile_result)
    message(FATAL_ERROR "MORVANE_TUF_ROOT: the root check did not build:\n${compile_output}")
  endif()
  string(STRIP "${run_output}" run_output)
  if(NOT run_result EQUAL 0)
    message(FATAL_ERROR "MORVANE_TUF_ROOT: ${root_file} is no root the launcher can trust: ${run_output}")
  endif()
  # A newer root beside it means keys have been rotated since: a fresh install built
  # with this one would trust keys the publisher has retired until it reads the chain,
  # which whoever holds those keys can withhold. The tree's root.json is the newest.
  string(REGEX REPLACE "^version " "" version "${run_output}")
  math(EXPR next "${version} + 1")
  get_filename_component(folder ${root_file} DIRECTORY)
  if(EXISTS ${folder}/${next}.root.json)
    message(FATAL_ERROR "MORVANE_TUF_ROOT: ${root_file} is root version ${version}, but ${folder} holds "
                        "${next}.root.json: build with the newest root, ${folder}/root.json")
  endif()
  message(STATUS "Trusted root: ${root_file}, ${run_output}")
endfunction()

if(MORVANE_TUF_ROOT)
  morvane_check_tuf_root(${MORVANE_TUF_ROOT})
  file(READ ${MORVANE_TUF_ROOT} root_text)
  set(MORVANE_TUF_ROOT_CPP "R\"morvane_root(${root_text})morvane_root\"")
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${MORVANE_TUF_ROOT})
endif()
