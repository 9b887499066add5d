# Fuzz targets. libFuzzer needs clang, while the build itself uses the
# project's compiler, so the targets live in a second build of this source
# tree under <build>/fuzz, configured with clang, every library compiled with
# -fsanitize=fuzzer-no-link,address,undefined (at -O1 with line tables only:
# a third of the build's time went to full debug information no fuzzing run
# reads) and only the fuzz targets built (the target `rva2_fuzzers`). The outer build runs that build as one
# step, writes each target's seed corpus with a program of its own built by
# the project's compiler (our writers), then runs each target briefly as a
# test labelled `fuzz`.
#
# rva2_add_fuzz_target(NAME SOURCES files... LIBS libs... SEEDS seed_program
#                      [SEED_ARGS args...] [SECONDS n])
# adds the target NAME from SOURCES linked with LIBS, the test `NAME_seeds`
# that runs `SEEDS <folder> [SEED_ARGS]` to write <folder>/seeds, and the
# test `NAME` that fuzzes for n seconds (12 unless given) from those seeds.
# The program `demo_seeds` (tests/support/fuzz/demo_seeds.cpp) serves the
# demo's file formats: its SEED_ARGS are the file-name endings to take.
#
# Off in the sanitizer build (the targets carry their own sanitizers) and
# when no clang here can link a libFuzzer program.
option(RVA2_FUZZ "Build and run the fuzz targets when clang has libFuzzer" ON)
set(RVA2_FUZZ_SECONDS 12 CACHE STRING "Default seconds each fuzz target runs in the tests")
# The readers of the demo's file formats run this long each (see the
# targets' folders): together they stay within the CI budget.
set(RVA2_FUZZ_READER_SECONDS 5 CACHE STRING "Seconds each reader's fuzz target runs in the tests")

if(RVA2_FUZZ_INNER)
  # Inside the clang build: targets only.
  add_custom_target(rva2_fuzzers)
  function(rva2_add_fuzz_target name)
    cmake_parse_arguments(F "" "SEEDS;SECONDS" "SOURCES;LIBS;SEED_ARGS" ${ARGN})
    add_executable(${name} EXCLUDE_FROM_ALL ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(rva2_fuzzers ${name})
  endfunction()
  return()
endif()

set(RVA2_FUZZ_WORKS OFF)
if(RVA2_FUZZ AND NOT RVA2_SANITIZE)
  find_program(RVA2_CLANGXX NAMES clang++ clang++-19 clang++-18 clang++-17 clang++-16
                                  clang++-15 clang++-14)
  find_program(RVA2_CLANG NAMES clang clang-19 clang-18 clang-17 clang-16 clang-15 clang-14)
  # The probe runs once per clang found (its result is kept in the cache).
  if(RVA2_CLANGXX AND RVA2_CLANG AND NOT RVA2_FUZZ_PROBED STREQUAL RVA2_CLANGXX)
    set(probe ${CMAKE_CURRENT_BINARY_DIR}/fuzz_probe.cpp)
    file(WRITE ${probe} "#include <cstddef>\n#include <cstdint>\n"
         "extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
    execute_process(
      COMMAND ${RVA2_CLANGXX} -fsanitize=fuzzer,address,undefined ${probe}
              -o ${CMAKE_CURRENT_BINARY_DIR}/fuzz_probe
      RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
    if(probe_result EQUAL 0)
      set(RVA2_FUZZ_PROBE_OK ON CACHE INTERNAL "clang can build libFuzzer targets")
    else()
      set(RVA2_FUZZ_PROBE_OK OFF CACHE INTERNAL "clang can build libFuzzer targets")
    endif()
    set(RVA2_FUZZ_PROBED ${RVA2_CLANGXX} CACHE INTERNAL "the clang the probe ran with")
  endif()
  if(RVA2_CLANGXX AND RVA2_CLANG AND RVA2_FUZZ_PROBE_OK)
    set(RVA2_FUZZ_WORKS ON)
  endif()
endif()

if(RVA2_FUZZ_WORKS)
  include(ExternalProject)
  set(RVA2_FUZZ_BUILD_DIR ${CMAKE_BINARY_DIR}/fuzz)
  set(launcher)
  if(CCACHE_PROGRAM)
    set(launcher -DCMAKE_C_COMPILER_LAUNCHER=${CCACHE_PROGRAM}
                 -DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE_PROGRAM})
  endif()
  set(fuzz_flags "-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined")
  ExternalProject_Add(rva2_fuzz_build
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${RVA2_FUZZ_BUILD_DIR}
    CMAKE_GENERATOR Ninja
    CMAKE_ARGS -DCMAKE_C_COMPILER=${RVA2_CLANG} -DCMAKE_CXX_COMPILER=${RVA2_CLANGXX}
               -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -gline-tables-only"
               "-DCMAKE_C_FLAGS_RELEASE=-O1 -gline-tables-only" -DRVA2_FUZZ_INNER=ON -DRVA2_BENCH=OFF
               -DCMAKE_C_FLAGS=${fuzz_flags} -DCMAKE_CXX_FLAGS=${fuzz_flags}
               -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined
               -DRVA2_WERROR=OFF ${launcher}
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${RVA2_FUZZ_BUILD_DIR} --target rva2_fuzzers
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    USES_TERMINAL_BUILD ON)
endif()

function(rva2_add_fuzz_target name)
  cmake_parse_arguments(F "" "SEEDS;SECONDS" "SOURCES;LIBS;SEED_ARGS" ${ARGN})
  if(NOT RVA2_FUZZ_WORKS)
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS ${RVA2_FUZZ_SECONDS})
  endif()
  file(RELATIVE_PATH rel ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  set(binary ${RVA2_FUZZ_BUILD_DIR}/${rel}/${name})
  set(data ${CMAKE_CURRENT_BINARY_DIR}/${name}_data)
  add_test(NAME ${name}_seeds COMMAND ${F_SEEDS} ${data} ${F_SEED_ARGS})
  set_tests_properties(${name}_seeds PROPERTIES FIXTURES_SETUP ${name}_corpus)
  # Leaks are not checked while fuzzing nor at the exit: a fatal error ends
  # the game at once, so what the refused input had allocated is never freed
  # by design.
  add_test(NAME ${name}
    COMMAND ${binary} -max_total_time=${F_SECONDS} -timeout=10 -rss_limit_mb=2048
            -detect_leaks=0 -print_final_stats=1 -artifact_prefix=${data}/
            ${data}/corpus ${data}/seeds)
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED ${name}_corpus
                       TIMEOUT 120 LABELS fuzz
                       ENVIRONMENT
                       "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy;ASAN_OPTIONS=detect_leaks=0")
endfunction()
