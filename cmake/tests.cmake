# Test executables: every tests/*_test.cpp is one GoogleTest program and one CTest test.
# Those under tests/gui/ run inside a virtual X display and a private D-Bus session with an
# unlocked keyring (cmake/gui-env.sh); those under tests/desktop/ in the same with a window
# manager and the accessibility bus (cmake/gui-env.sh --desktop).
find_package(GTest REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/unity_build.cmake)
set(CORVANTA_GUI_ENV ${CMAKE_CURRENT_LIST_DIR}/gui-env.sh)
# Test code carries line tables only: failures and backtraces still name file and line, and the
# tests build in about a quarter less time. In the development build it is also optimised with
# -Og, which compiles the tests' templates (GoogleTest, Beast, coroutines) in about a third less
# time than -O2. The code under test keeps its build type's flags.
set(CORVANTA_TEST_OPTIONS $<$<CONFIG:RelWithDebInfo,Debug>:-g1> $<$<CONFIG:RelWithDebInfo>:-Og>)
get_filename_component(CORVANTA_REPO_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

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
    corvanta_unity_build(${prefix}_test_support)
    set(libs ${prefix}_test_support ${libs})
  endif()
  foreach(source ${unit_tests} ${gui_tests} ${desktop_tests})
    get_filename_component(name ${source} NAME_WE)
    set(target ${prefix}_${name})
    add_executable(${target} ${source})
    target_include_directories(${target} PRIVATE ${dir} ${dir}/../src)
    target_link_libraries(${target} PRIVATE ${libs} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_options(${target} PRIVATE ${CORVANTA_TEST_OPTIONS})
    corvanta_test_precompiled_headers(${target})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    if(source IN_LIST gui_tests OR source IN_LIST desktop_tests)
      target_link_libraries(${target} PRIVATE PkgConfig::GTK PkgConfig::WEBKIT)
    endif()
    if(source IN_LIST desktop_tests)
      add_test(NAME ${target} COMMAND bash ${CORVANTA_GUI_ENV} --desktop $<TARGET_FILE:${target}>)
    elseif(source IN_LIST gui_tests)
      add_test(NAME ${target} COMMAND bash ${CORVANTA_GUI_ENV} $<TARGET_FILE:${target}>)
    else()
      add_test(NAME ${target} COMMAND ${target})
    endif()
    # Tests reach the helper stand-in through the client's test-only helper folder.
    set_tests_properties(${target} PROPERTIES ENVIRONMENT
      "CORVANTA_BIN_DIR=${CMAKE_BINARY_DIR}/bin;CORVANTA_TEST_HELPER_DIR=${CMAKE_BINARY_DIR}/tests/standin;CORVANTA_REPO_ROOT=${CORVANTA_REPO_ROOT}")
    # System libraries have no frame pointers, so a leak report of theirs would stop at their
    # first frame, too short for the suppressions to recognise; GUI tests unwind it in full.
    if((source IN_LIST gui_tests OR source IN_LIST desktop_tests) AND CORVANTA_SANITIZER STREQUAL "address")
      set_tests_properties(${target} PROPERTIES ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::fast_unwind_on_malloc=0")
    endif()
  endforeach()
endfunction()
