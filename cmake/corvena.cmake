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

# corvena_test(<name> <source dir> LIBS <libs...>): one GoogleTest executable per test folder,
# registered with CTest. Tests run with the fixtures folder as CORVENA_FIXTURES.
function(corvena_test name dir)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  corvena_glob(srcs ${dir})
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
                        Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    CORVENA_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures"
    CORVENA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "CORVENA_FIXTURES=${CMAKE_SOURCE_DIR}/tests/fixtures")
endfunction()
