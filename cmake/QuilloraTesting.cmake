# quillora_add_test(NAME SOURCES a_test.cpp ... LIBS lib ... [LABELS unit] [TIMEOUT seconds]
#                   [RESOURCE_LOCK name])
# One GoogleTest binary per call; every test case becomes a CTest test. The
# target <label>_tests builds the binaries of one label (CI's sanitizer build
# builds only unit_tests).
include(GoogleTest)
find_package(GTest REQUIRED)

function(quillora_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(lock "")
  if(ARG_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT} ${lock}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  foreach(label IN LISTS ARG_LABELS)
    if(NOT TARGET ${label}_tests)
      add_custom_target(${label}_tests)
    endif()
    add_dependencies(${label}_tests ${name})
  endforeach()
endfunction()
