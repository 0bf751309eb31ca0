# vz_component(NAME [DEPS lib...] [TEST_DEPS lib...])
#
# One folder, one library: the folder's *.cpp files (not its tests) make the
# library NAME, its headers are included by component path ("vz-core/clock.h"),
# each tests/<stem>_test.cpp makes the GoogleTest program NAME-<stem>-test (other
# .cpp files in tests/ are support code linked into each), and CTest runs every
# case on its own. Tests find their fixtures through VZ_TEST_DATA (the folder's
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
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
    file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    list(REMOVE_ITEM support ${tests} "")
    if(support)
      add_library(${name}-testsupport STATIC ${support})
      target_link_libraries(${name}-testsupport PUBLIC ${name} ${ARG_TEST_DEPS} GTest::gtest
                                                       GTest::gmock)
      target_compile_definitions(
        ${name}-testsupport PRIVATE VZ_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
                                   VZ_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    endif()
    foreach(test IN LISTS tests)
      get_filename_component(stem ${test} NAME_WE)
      string(REGEX REPLACE "_test$" "" stem ${stem})
      set(exe ${name}-${stem}-test)
      add_executable(${exe} ${test})
      target_link_libraries(${exe} PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock
                                           GTest::gtest_main)
      if(support)
        target_link_libraries(${exe} PRIVATE ${name}-testsupport)
      endif()
      target_compile_definitions(
        ${exe} PRIVATE VZ_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
                       VZ_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
      gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                           PROPERTIES TIMEOUT 600)
    endforeach()
  endif()
endfunction()
