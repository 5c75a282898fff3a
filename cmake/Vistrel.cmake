# Shared helpers for every folder's CMakeLists.txt.

# Warnings and language level for a target of our own.
function(vistrel_target_defaults target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(VISTREL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# vistrel_add_library(NAME <target> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...] [INCLUDE_ROOT dir])
# A folder's library; its headers are included as "<folder>/<Header>.h" from the folder's parent,
# or as the path from INCLUDE_ROOT (a unit inside a unit: "engine/scene/LaunchCamera.h").
function(vistrel_add_library)
  cmake_parse_arguments(ARG "" "NAME;INCLUDE_ROOT" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_INCLUDE_ROOT)
    set(ARG_INCLUDE_ROOT ${CMAKE_CURRENT_SOURCE_DIR}/..)
  endif()
  add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
  vistrel_target_defaults(${ARG_NAME})
  target_include_directories(${ARG_NAME} PUBLIC ${ARG_INCLUDE_ROOT})
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  set_target_properties(${ARG_NAME} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# vistrel_add_gtest(NAME <exe> SOURCES ... [LIBS ...] [LABELS ...] [ENV ...] [WRAPPER cmd...])
# One GoogleTest program; each TEST becomes its own CTest test. WRAPPER runs the program through a
# command (xvfb-run for window tests).
function(vistrel_add_gtest)
  if(VISTREL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS;LABELS;ENV;WRAPPER" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  vistrel_target_defaults(${ARG_NAME})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${ARG_NAME} PRIVATE
    VISTREL_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
    VISTREL_TEST_OUTPUT_DIR="${CMAKE_BINARY_DIR}/test-output")
  set(props ENVIRONMENT "${ARG_ENV}")
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  if(ARG_WRAPPER)
    # Discovery would need the wrapper too; one CTest test per program is enough here.
    add_test(NAME ${ARG_NAME} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${ARG_NAME}>)
    set_tests_properties(${ARG_NAME} PROPERTIES ${props})
  else()
    gtest_discover_tests(${ARG_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES ${props})
  endif()
endfunction()

# vistrel_add_benchmark(NAME <exe> SOURCES ... [LIBS ...]): a Google Benchmark program, not a test.
function(vistrel_add_benchmark)
  if(VISTREL_FUZZ OR NOT VISTREL_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  vistrel_target_defaults(${ARG_NAME})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# vistrel_add_fuzzer(NAME <exe> SOURCES ... [LIBS ...] [CORPUS dir]): a libFuzzer target, built only
# with VISTREL_FUZZ (clang). scripts/test.sh runs each briefly from its seed corpus.
function(vistrel_add_fuzzer)
  if(NOT VISTREL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  vistrel_target_defaults(${ARG_NAME})
  target_compile_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS})
  set_target_properties(${ARG_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(fuzzers ${ARG_NAME})
  # A manifest line per fuzzer, "<name> <seed corpus dir>", read by scripts/test.sh.
  file(APPEND ${CMAKE_BINARY_DIR}/fuzzers.txt "${ARG_NAME} ${ARG_CORPUS}\n")
endfunction()

# vistrel_component(<target> [QT] [SOURCES ...] [DEPS ...] [PRIVATE_DEPS ...] [TEST_LIBS ...]
#                   [TEST_ENV ...] [INCLUDE_ROOT dir])
# The usual shape of a folder:
#   *.cpp             the library (or SOURCES, when CMake picks platform variants)
#   tests/*_test.cpp  one GoogleTest program each, linked with the library and TEST_LIBS
#   bench/*_bench.cpp one Google Benchmark program each
#   fuzz/*_fuzz.cpp   one libFuzzer target each, seeded from fuzz/corpus/<file name without .cpp>/
# QT turns on moc for QObject classes.
function(vistrel_component target)
  cmake_parse_arguments(ARG "QT" "INCLUDE_ROOT" "SOURCES;DEPS;PRIVATE_DEPS;TEST_LIBS;TEST_ENV"
                        ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  endif()
  if(NOT sources)
    message(FATAL_ERROR "${target}: no sources in ${dir}")
  endif()
  file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
  vistrel_add_library(NAME ${target} SOURCES ${sources} ${headers}
    DEPS ${ARG_DEPS} PRIVATE_DEPS ${ARG_PRIVATE_DEPS} INCLUDE_ROOT ${ARG_INCLUDE_ROOT})
  if(ARG_QT)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  endif()

  file(GLOB tests CONFIGURE_DEPENDS ${dir}/tests/*_test.cpp)
  foreach(test ${tests})
    get_filename_component(name ${test} NAME_WE)
    vistrel_add_gtest(NAME ${name} SOURCES ${test} LIBS ${target} ${ARG_TEST_LIBS} ENV ${ARG_TEST_ENV})
    if(ARG_QT AND TARGET ${name})
      set_target_properties(${name} PROPERTIES AUTOMOC ON)
    endif()
  endforeach()

  file(GLOB benches CONFIGURE_DEPENDS ${dir}/bench/*_bench.cpp)
  foreach(bench ${benches})
    get_filename_component(name ${bench} NAME_WE)
    vistrel_add_benchmark(NAME ${name} SOURCES ${bench} LIBS ${target} ${ARG_TEST_LIBS})
  endforeach()

  file(GLOB fuzzers CONFIGURE_DEPENDS ${dir}/fuzz/*_fuzz.cpp)
  foreach(fuzzer ${fuzzers})
    get_filename_component(name ${fuzzer} NAME_WE)
    vistrel_add_fuzzer(NAME ${name} SOURCES ${fuzzer} LIBS ${target} CORPUS ${dir}/fuzz/corpus/${name})
  endforeach()
endfunction()
