# Sanitizer builds of the same sources, each in a build folder of its own (`make test-sanitizers`):
#   address  AddressSanitizer + UndefinedBehaviorSanitizer (GCC, the compiler of the release)
#   thread   ThreadSanitizer (GCC)
#   fuzzer   libFuzzer targets in fuzz/, with ASan + UBSan (needs clang: CMAKE_CXX_COMPILER=clang++)
# Every finding stops the program, so a test or fuzz run with one fails.
include_guard(GLOBAL)
set(CORVANTA_SANITIZER "" CACHE STRING "sanitizer build: address, thread, fuzzer or empty")
set_property(CACHE CORVANTA_SANITIZER PROPERTY STRINGS "" address thread fuzzer)

if(CORVANTA_SANITIZER STREQUAL "address")
  # The vptr check misreads objects that system libraries (JavaScriptCore) hand to libstdc++'s
  # inline functions instantiated in our code, whose type information they keep hidden.
  # GCC leaves float-to-int overflow out of `undefined`; doubles from peers reach such casts.
  set(sanitize_flags -fsanitize=address,undefined,float-cast-overflow -fno-sanitize=vptr
                     -fno-sanitize-recover=undefined,float-cast-overflow)
elseif(CORVANTA_SANITIZER STREQUAL "thread")
  # Asio's fenced blocks warn under GCC's TSan; its locks are what order its handlers.
  set(sanitize_flags -fsanitize=thread -Wno-tsan)
  # Asio's std::atomic reference counts pair a release decrement with a separate acquire fence,
  # which TSan does not model: the last owner's delete is reported as racing with an earlier
  # owner's decrement. Without std::atomic, Asio counts with acquire-release operations instead.
  add_compile_definitions(BOOST_ASIO_DISABLE_STD_ATOMIC)
elseif(CORVANTA_SANITIZER STREQUAL "fuzzer")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "fuzz targets need clang (configure with -DCMAKE_CXX_COMPILER=clang++)")
  endif()
  # clang 14 cannot assemble coroutines instrumented by the `function` check.
  set(sanitize_flags -fsanitize=address,undefined,fuzzer-no-link -fno-sanitize=function
                     -fno-sanitize-recover=undefined)
elseif(NOT CORVANTA_SANITIZER STREQUAL "")
  message(FATAL_ERROR "unknown CORVANTA_SANITIZER ${CORVANTA_SANITIZER}")
endif()

if(sanitize_flags)
  # Line tables are enough for the reports and keep these builds cheap.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(debug_flags -gline-tables-only)
  else()
    set(debug_flags -g1)
  endif()
  add_compile_options(-O1 ${debug_flags} -fno-omit-frame-pointer ${sanitize_flags})
  add_link_options(${sanitize_flags})
endif()
