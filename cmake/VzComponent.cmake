# vz_component(NAME [DEPS lib...] [TEST_DEPS lib...])
#
# One folder, one library: the folder's *.cpp files (not its tests) make the
# library NAME, its headers are included by component path ("vz-core/clock.h"),
# and tests/*.cpp make one GoogleTest program NAME-tests whose tests CTest runs
# one by one. Tests find their fixtures through VZ_TEST_DATA (the folder's
# tests/data) and the source root through VZ_SOURCE_DIR.
function(vz_component name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  if(VZ_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(tests)
      add_executable(${name}-tests ${tests})
      target_link_libraries(${name}-tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest
                                                  GTest::gmock GTest::gtest_main)
      target_compile_definitions(
        ${name}-tests PRIVATE VZ_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
                              VZ_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
      gtest_discover_tests(${name}-tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                           PROPERTIES TIMEOUT 600)
    endif()
  endif()
endfunction()
