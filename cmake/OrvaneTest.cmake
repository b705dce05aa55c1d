# orvane_add_test(<name> SOURCES <files...> [LIBS <targets...>] [PROPERTIES <test properties...>])
# One GoogleTest executable, its cases registered with CTest when the tests run (so a build
# never has to execute a sanitized binary).
find_package(GTest REQUIRED)
include(GoogleTest)

function(orvane_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  if(ARG_PROPERTIES)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES ${ARG_PROPERTIES})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
