# Helpers shared by the area CMakeLists files.

# corvena_glob(<var> <dir>...): every .cpp below the given folders.
function(corvena_glob var)
  set(all)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(APPEND all ${found})
  endforeach()
  set(${var} ${all} PARENT_SCOPE)
endfunction()

# corvena_test(<name> <source dir> LIBS <libs...> [PREFIX <p>] [DEFINES <defs...>] [COST <c>]
#              [GUARD shared|simulator]):
# one GoogleTest executable per test folder, registered with CTest (test names prefixed by p).
# A GUARD fails every test that leaves the simulator's process state changed
# (tests/spice/state_guard.cpp): the shared library's state, or the simulator's as well.
# Tests run with the fixtures folder as CORVENA_FIXTURES; they find their files and the program
# through corvena_testpaths (tests/support/testpaths.h). A COST makes CTest start the
# executable's tests before cheaper ones, so that a long test does not start last; a TIMEOUT
# (seconds) gives its tests longer than the run's default before CTest stops them.
function(corvena_test name dir)
  cmake_parse_arguments(T "" "PREFIX;COST;GUARD;TIMEOUT" "LIBS;DEFINES" ${ARGN})
  corvena_glob(srcs ${dir})
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  if(T_GUARD)
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/spice/state_guard.cpp)
    if(T_GUARD STREQUAL "simulator")
      target_compile_definitions(${name} PRIVATE CORVENA_GUARD_SIMULATOR=1)
    endif()
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} corvena_testpaths GTest::gtest GTest::gmock
                        GTest::gtest_main Threads::Threads)
  if(T_DEFINES)
    target_compile_definitions(${name} PRIVATE ${T_DEFINES})
  endif()
  set(cost)
  if(T_COST)
    set(cost COST ${T_COST})
  endif()
  if(T_TIMEOUT)
    list(APPEND cost TIMEOUT ${T_TIMEOUT})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${T_PREFIX}"
    PROPERTIES ENVIRONMENT "CORVENA_FIXTURES=${CMAKE_SOURCE_DIR}/tests/fixtures" ${cost})
endfunction()
