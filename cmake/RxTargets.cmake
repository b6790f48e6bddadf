# Compiler settings and the helpers every folder uses to declare its tests,
# fuzz targets and benchmarks.

# Flags for the project's own code only; third-party headers come in as
# SYSTEM includes and are not held to them.
set(RX_WARNING_FLAGS -Wall -Wextra -Werror -Wno-unused-parameter
    -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  list(APPEND RX_WARNING_FLAGS -Wthread-safety -Wno-unused-private-field)
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 at -O3 reports overlapping copies inside libstdc++'s own string
  # code (its bug 105329); the warning says nothing about ours.
  list(APPEND RX_WARNING_FLAGS -Wno-restrict)
  # Also at -O3: a write "into a region of size 0" inside libstdc++'s vector
  # insertion, and a null `this` on the path after a failed CHECK, which GCC
  # cannot see ends the process. Clang builds (the sanitizer builds among
  # them) keep both warnings.
  list(APPEND RX_WARNING_FLAGS -Wno-stringop-overflow -Wno-nonnull)
endif()

set(RX_SANITIZER_FLAGS "")
if(RX_SANITIZE)
  set(RX_SANITIZER_FLAGS -fsanitize=${RX_SANITIZE} -fno-omit-frame-pointer
      -fno-sanitize-recover=all)
  add_compile_options(${RX_SANITIZER_FLAGS})
  add_link_options(${RX_SANITIZER_FLAGS})
endif()
if(RX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "RX_FUZZ needs clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Applies the project's warning flags and include root to a target.
function(rx_target_defaults target)
  target_compile_options(${target} PRIVATE ${RX_WARNING_FLAGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# rx_add_unittest(<name> SOURCES ... [LIBS ...] [LABELS ...])
# One GoogleTest executable; each test is a CTest test of its own. The label
# "concurrency" marks tests that also run under ThreadSanitizer.
function(rx_add_unittest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  rx_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock
                        rx_test_main)
  # Discovered tests take one label: a list would be split into separate
  # properties by the generated script.
  list(LENGTH ARG_LABELS label_count)
  if(label_count GREATER 1)
    message(FATAL_ERROR "${name}: one label at most")
  endif()
  if(label_count EQUAL 1)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                         PROPERTIES LABELS ${ARG_LABELS})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST)
  endif()
  if("concurrency" IN_LIST ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY RX_CONCURRENCY_TESTS ${name})
  endif()
endfunction()

# rx_add_fuzzer(<name> SOURCES ... [LIBS ...] [CORPUS dir])
function(rx_add_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT RX_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  rx_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} rx_fuzz_support)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES
                         RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  # "-" for a target without seeds: .ci/run starts it from an empty corpus.
  set(corpus "-")
  if(ARG_CORPUS)
    set(corpus "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_CORPUS}")
  endif()
  set_property(GLOBAL APPEND PROPERTY RX_FUZZERS "${name} ${corpus}")
endfunction()

# rx_add_benchmark(<name> SOURCES ... [LIBS ...])
function(rx_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT RX_BENCH)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  rx_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark_main)
endfunction()

# Writes the lists that .ci/run reads: fuzz targets with their seed corpora,
# and the test executables that also run under ThreadSanitizer.
function(rx_write_target_lists)
  get_property(fuzzers GLOBAL PROPERTY RX_FUZZERS)
  list(JOIN fuzzers "\n" text)
  file(WRITE ${PROJECT_BINARY_DIR}/fuzzers.txt "${text}\n")
  get_property(tests GLOBAL PROPERTY RX_CONCURRENCY_TESTS)
  list(JOIN tests "\n" text)
  file(WRITE ${PROJECT_BINARY_DIR}/concurrency_tests.txt "${text}\n")
endfunction()
