# A library's or a test program's files compiled together in one translation unit (or in batches
# of CORVANTA_UNITY_BATCH_SIZE files). Most of what its files cost is the optimisation of the same
# inline code of Asio, Beast and nlohmann::json, which each file otherwise compiles again on its
# own: the libraries and tests build in about a third of the processor time. A file-local name
# must therefore be unique within its library or program, and a using-declaration in a file's
# unnamed namespace reaches the files after it. CORVANTA_UNITY_BUILD=OFF compiles every file on
# its own, which rebuilds one edited file faster.
include_guard(GLOBAL)
option(CORVANTA_UNITY_BUILD "compile each library's and test program's files together" ON)
set(CORVANTA_UNITY_BATCH_SIZE 0 CACHE STRING "files of a library compiled together in one batch (0: all of them)")

# GCC lets inlining grow a translation unit by at most inline-unit-growth per cent (40). A whole
# library is one large unit whose budget is spent across all of it: small hot calls that a file
# compiled on its own inlines (std::string and JSON members in the JSON conversion, the helper
# transport's exchange) stay calls, and a helper request took 6% more instructions (57.8k against
# 54.4k). The optimised libraries and the helper stand-in get a budget of 150 (53.5k), for about a
# third more compiling of those units (some 65 CPU-s in each of the development and release
# builds); test code (TEST_CODE, built for quick compiling) and the sanitizer builds keep GCC's.
set(CORVANTA_UNITY_INLINE_UNIT_GROWTH 150 CACHE STRING
    "GCC's inline-unit-growth for the optimised unity builds of the libraries")

# corvanta_unity_build(TARGET [TEST_CODE])
function(corvanta_unity_build target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "TEST_CODE" "" "")
  if(CORVANTA_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                          UNITY_BUILD_BATCH_SIZE ${CORVANTA_UNITY_BATCH_SIZE})
    # GCC takes the files included into a batch for headers and warns of every coroutine frame
    # that holds a file-local type.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
      if(NOT arg_TEST_CODE)
        target_compile_options(${target} PRIVATE
          $<$<CONFIG:Release,RelWithDebInfo>:--param=inline-unit-growth=${CORVANTA_UNITY_INLINE_UNIT_GROWTH}>)
      endif()
    endif()
  endif()
endfunction()
