# Tests: every tests/*_test.cpp is one CTest test. The files of one kind share one GoogleTest
# program, compiled together like the libraries (cmake/unity_build.cmake), and CTest runs that
# program once per file with --test-file=NAME, so that each file's tests run in a process of their
# own (cmake/test_file_main.cpp). Those under tests/gui/ run inside a virtual X display and a
# private D-Bus session with an unlocked keyring (cmake/gui-env.sh); those under tests/desktop/ in
# the same with a window manager and the accessibility bus (cmake/gui-env.sh --desktop).
find_package(GTest REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/unity_build.cmake)
set(CORVANTA_GUI_ENV ${CMAKE_CURRENT_LIST_DIR}/gui-env.sh)
# Test code carries line tables only: failures and backtraces still name file and line, and the
# tests build in about a quarter less time. In the development build it is also optimised with
# -Og, which compiles the tests' templates (GoogleTest, Beast, coroutines) in about a third less
# time than -O2. The code under test keeps its build type's flags.
set(CORVANTA_TEST_OPTIONS $<$<CONFIG:RelWithDebInfo,Debug>:-g1> $<$<CONFIG:RelWithDebInfo>:-Og>)
get_filename_component(CORVANTA_REPO_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

# The programs' entry, compiled once for all of them.
if(NOT TARGET corvanta_test_main)
  add_library(corvanta_test_main STATIC ${CMAKE_CURRENT_LIST_DIR}/test_file_main.cpp)
  target_link_libraries(corvanta_test_main PUBLIC GTest::gtest)
  target_compile_options(corvanta_test_main PRIVATE ${CORVANTA_TEST_OPTIONS})
endif()

# The program PROGRAM of the test files SOURCES, linked with LIBRARIES, and a CTest test for
# each file, named PREFIX and the file's name. KIND unit runs it as it is, gui and desktop inside
# cmake/gui-env.sh; ENVIRONMENT is added to every test's.
function(corvanta_test_program program kind prefix)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "SOURCES;LIBRARIES;INCLUDES;ENVIRONMENT")
  add_executable(${program} ${arg_SOURCES})
  target_include_directories(${program} PRIVATE ${arg_INCLUDES})
  target_link_libraries(${program} PRIVATE ${arg_LIBRARIES} corvanta_test_main GTest::gtest GTest::gmock)
  target_compile_options(${program} PRIVATE ${CORVANTA_TEST_OPTIONS})
  corvanta_test_precompiled_headers(${program})
  corvanta_unity_build(${program} TEST_CODE)
  set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(names "")
  foreach(source ${arg_SOURCES})
    get_filename_component(name ${source} NAME_WE)
    string(APPEND names ":${name}")
    set(test ${prefix}${name})
    if(kind STREQUAL "desktop")
      add_test(NAME ${test} COMMAND bash ${CORVANTA_GUI_ENV} --desktop $<TARGET_FILE:${program}> --test-file=${name})
    elseif(kind STREQUAL "gui")
      add_test(NAME ${test} COMMAND bash ${CORVANTA_GUI_ENV} $<TARGET_FILE:${program}> --test-file=${name})
    else()
      add_test(NAME ${test} COMMAND ${program} --test-file=${name})
    endif()
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "${arg_ENVIRONMENT}")
    # System libraries have no frame pointers, so a leak report of theirs would stop at their
    # first frame, too short for the suppressions to recognise; GUI tests unwind it in full.
    if(NOT kind STREQUAL "unit" AND CORVANTA_SANITIZER STREQUAL "address")
      set_tests_properties(${test} PROPERTIES ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::fast_unwind_on_malloc=0")
    endif()
  endforeach()
  # No test of the program is left out of every file's run.
  string(SUBSTRING "${names}" 1 -1 names)
  add_test(NAME ${program}_cover_their_files COMMAND ${program} --test-files=${names})
endfunction()

# The tests of DIR (its tests, gui/ and desktop/ files and the shared support/ code) in the
# programs PREFIX_unit_tests, PREFIX_gui_tests and PREFIX_desktop_tests, their CTest tests named
# PREFIX_ and the file's name, linked with the libraries that follow.
function(corvanta_add_tests dir prefix)
  set(libs ${ARGN})
  file(GLOB unit_tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  file(GLOB gui_tests CONFIGURE_DEPENDS ${dir}/gui/*_test.cpp)
  file(GLOB desktop_tests CONFIGURE_DEPENDS ${dir}/desktop/*_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${dir}/support/*.cpp)
  # The shared test support is compiled once, not once per test program.
  if(support)
    add_library(${prefix}_test_support STATIC ${support})
    target_include_directories(${prefix}_test_support PUBLIC ${dir})
    target_link_libraries(${prefix}_test_support PUBLIC ${libs} GTest::gtest GTest::gmock PkgConfig::GTK PkgConfig::WEBKIT)
    target_compile_options(${prefix}_test_support PRIVATE ${CORVANTA_TEST_OPTIONS})
    corvanta_test_precompiled_headers(${prefix}_test_support)
    corvanta_unity_build(${prefix}_test_support TEST_CODE)
    set(libs ${prefix}_test_support ${libs})
  endif()
  # Tests reach the helper stand-in through the client's test-only helper folder.
  set(environment "CORVANTA_BIN_DIR=${CMAKE_BINARY_DIR}/bin;CORVANTA_TEST_HELPER_DIR=${CMAKE_BINARY_DIR}/tests/standin;CORVANTA_REPO_ROOT=${CORVANTA_REPO_ROOT}")
  foreach(kind unit gui desktop)
    set(kind_libs ${libs})
    if(NOT kind STREQUAL "unit")
      list(APPEND kind_libs PkgConfig::GTK PkgConfig::WEBKIT)
    endif()
    if(${kind}_tests)
      corvanta_test_program(${prefix}_${kind}_tests ${kind} ${prefix}_ SOURCES ${${kind}_tests} LIBRARIES ${kind_libs}
                            INCLUDES ${dir} ${dir}/../src ENVIRONMENT ${environment})
    endif()
  endforeach()
endfunction()
