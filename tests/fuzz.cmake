# Fuzz targets. libFuzzer needs clang: the sanitizer build, compiled by
# clang (scripts/run-tests.sh), compiles every library with
# -fsanitize=fuzzer-no-link beside its address and undefined-behaviour
# checks (see the top CMakeLists.txt, which sets RVA2_FUZZ_WORKS), builds
# each target with the tests, writes its seed corpus with a program of its
# own (our writers), then runs it briefly as a test labelled `fuzz`. A build
# by another compiler has no fuzz targets.
#
# rva2_add_fuzz_target(NAME SOURCES files... LIBS libs... SEEDS seed_program
#                      [SEED_ARGS args...] [SECONDS n])
# adds the target NAME from SOURCES linked with LIBS, the test `NAME_seeds`
# that runs `SEEDS <folder> [SEED_ARGS]` to write <folder>/seeds, and the
# test `NAME` that fuzzes for n seconds (6 unless given) from those seeds.
# The program `demo_seeds` (tests/support/fuzz/demo_seeds.cpp) serves the
# demo's file formats: its SEED_ARGS are the file-name endings to take.
set(RVA2_FUZZ_SECONDS 6 CACHE STRING "Default seconds each fuzz target runs in the tests")
# The readers of the demo's file formats run this long each (see the
# targets' folders): together they stay within the CI budget.
set(RVA2_FUZZ_READER_SECONDS 4 CACHE STRING "Seconds each reader's fuzz target runs in the tests")

function(rva2_add_fuzz_target name)
  cmake_parse_arguments(F "" "SEEDS;SECONDS" "SOURCES;LIBS;SEED_ARGS" ${ARGN})
  if(NOT RVA2_FUZZ_WORKS)
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS ${RVA2_FUZZ_SECONDS})
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(data ${CMAKE_CURRENT_BINARY_DIR}/${name}_data)
  add_test(NAME ${name}_seeds COMMAND ${F_SEEDS} ${data} ${F_SEED_ARGS})
  set_tests_properties(${name}_seeds PROPERTIES FIXTURES_SETUP ${name}_corpus ${RVA2_TEST_CORE})
  # Leaks are not checked while fuzzing nor at the exit: a fatal error ends
  # the game at once, so what the refused input had allocated is never freed
  # by design.
  add_test(NAME ${name}
    COMMAND ${name} -max_total_time=${F_SECONDS} -timeout=10 -rss_limit_mb=2048
            -detect_leaks=0 -print_final_stats=1 -artifact_prefix=${data}/
            ${data}/corpus ${data}/seeds)
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED ${name}_corpus
                       TIMEOUT 120 LABELS fuzz ${RVA2_TEST_CORE}
                       ENVIRONMENT
                       "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy;ASAN_OPTIONS=detect_leaks=0")
endfunction()
