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

function(corvanta_unity_build target)
  if(CORVANTA_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                          UNITY_BUILD_BATCH_SIZE ${CORVANTA_UNITY_BATCH_SIZE})
    # GCC takes the files included into a batch for headers and warns of every coroutine frame
    # that holds a file-local type.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()
