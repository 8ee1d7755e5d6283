morvane_test_area(launch LIBS morvane_launch morvane_commands TIMEOUT 300 LABELS unit)

# The stand-in game client: a real Java archive built from launch/java, so the tests
# start a real JVM exactly as the launcher starts the game.
find_program(MORVANE_JAVAC javac)
find_program(MORVANE_JAR jar)
if(NOT MORVANE_JAVAC OR NOT MORVANE_JAR)
  message(FATAL_ERROR "The launch tests need a JDK (javac and jar)")
endif()
set(LAUNCH_CLIENT_DIR ${CMAKE_CURRENT_BINARY_DIR}/launch-test-client)
set(LAUNCH_CLIENT_SOURCE ${CMAKE_CURRENT_LIST_DIR}/java/TestClient.java)
add_custom_command(OUTPUT ${LAUNCH_CLIENT_DIR}/client.jar
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${LAUNCH_CLIENT_DIR}/classes
  COMMAND ${MORVANE_JAVAC} -d ${LAUNCH_CLIENT_DIR}/classes ${LAUNCH_CLIENT_SOURCE}
  COMMAND ${MORVANE_JAR} --create --file ${LAUNCH_CLIENT_DIR}/client.jar --main-class TestClient
          -C ${LAUNCH_CLIENT_DIR}/classes .
  DEPENDS ${LAUNCH_CLIENT_SOURCE}
  COMMENT "Building the launch tests' Java client"
  VERBATIM)
add_custom_target(launch_test_client DEPENDS ${LAUNCH_CLIENT_DIR}/client.jar)
add_dependencies(launch_tests launch_test_client)
target_compile_definitions(launch_tests PRIVATE MORVANE_TEST_CLIENT_JAR="${LAUNCH_CLIENT_DIR}/client.jar")
# On Windows the launch tests start the stand-in java.exe, built beside them.
if(WIN32)
  add_dependencies(launch_tests java_stand_in)
endif()
