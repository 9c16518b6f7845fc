# Sanitizer and fuzzing builds.
#
# BREVIO_SANITIZE instruments every target of the build, for example
#   cmake -B build-tsan -DBREVIO_SANITIZE=thread
#   cmake -B build-asan -DBREVIO_SANITIZE=address,undefined
# and makes every finding end the program. BREVIO_FUZZ (clang only) instruments
# every target for libFuzzer's coverage feedback, with AddressSanitizer and
# UndefinedBehaviorSanitizer, and builds the fuzz targets as libFuzzer binaries.
set(BREVIO_SANITIZE "" CACHE STRING
    "Sanitizers for every target: address,undefined or thread (empty: none)")
option(BREVIO_FUZZ "Build the library instrumented and the fuzz targets as libFuzzer binaries (clang)"
       OFF)

if(BREVIO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT CMAKE_C_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "BREVIO_FUZZ needs clang for C and C++ "
                        "(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)")
  endif()
  if(BREVIO_SANITIZE)
    message(FATAL_ERROR "BREVIO_FUZZ brings its own sanitizers; leave BREVIO_SANITIZE empty")
  endif()
  # fuzzer-no-link: the coverage feedback in every function of the library, the
  # emulator and the harnesses; only the fuzz binaries link libFuzzer itself.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(BREVIO_SANITIZE)
  add_compile_options(-fsanitize=${BREVIO_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${BREVIO_SANITIZE})
endif()

# clang links a sanitizer's run-time into programs only, never into shared
# libraries, so a sanitized shared library leaves those symbols to the program that
# loads it. Such a build cannot ask the linker to refuse undefined symbols.
string(TOUPPER "${CMAKE_BUILD_TYPE}" _brevio_build_type)
set(_brevio_flags "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS} ${CMAKE_SHARED_LINKER_FLAGS}"
                  " ${CMAKE_CXX_FLAGS_${_brevio_build_type}}")
if(BREVIO_FUZZ OR BREVIO_SANITIZE OR _brevio_flags MATCHES "-fsanitize=")
  set(BREVIO_SANITIZED ON)
else()
  set(BREVIO_SANITIZED OFF)
endif()

if(BREVIO_SANITIZED AND CMAKE_C_COMPILER_ID MATCHES "Clang")
  # A C program that loads the sanitized C++ library needs the C++ part of clang's
  # run-time (the checks of dynamic types) and the C++ library that part calls;
  # clang's C driver brings in neither.
  add_link_options("$<$<LINK_LANGUAGE:C>:-fsanitize-link-c++-runtime>"
                   "$<$<LINK_LANGUAGE:C>:-lstdc++>")
endif()
