#!/usr/bin/env bash
# Set-up and build, then every test: the normal build, then once more built
# by clang with AddressSanitizer, UndefinedBehaviorSanitizer and the leak
# checker, with the fuzz targets (see tests/README.md). Both builds treat
# warnings as errors; the developer's own build does not.
set -euo pipefail
cd "$(dirname "$0")/.."
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
jobs=${RVA2_TEST_JOBS:-$(nproc)}
werror="-DRVA2_WERROR=${RVA2_WERROR:-ON}"

CMAKE_ARGS="$werror" scripts/setup.sh

# Compiled by clang, whose libFuzzer the fuzz targets of that build link.
# The sanitizer build runs beside the normal tests in the idle scheduling
# class: it takes only the time the tests leave unused (their real-time
# roads mostly wait), so it never slows them.
idle=(nice -n 19)
chrt --idle 0 true 2>/dev/null && idle=(chrt --idle 0)
asan_log=build/sanitizer-build.log
setsid "${idle[@]}" env BUILD_DIR=build-asan CMAKE_ARGS="-DRVA2_SANITIZE=ON
  -DCMAKE_BUILD_TYPE=Debug $werror -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++" \
  scripts/setup.sh >"$asan_log" 2>&1 &
asan_build=$!
trap 'kill -- -$asan_build 2>/dev/null || true' EXIT

(cd build && ctest --output-on-failure -j"$jobs")

echo "Waiting for the sanitizer build (its output: $asan_log)"
if ! wait "$asan_build"; then
  tail -n 200 "$asan_log"
  exit 1
fi
trap - EXIT
tail -n 3 "$asan_log"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd build-asan && ctest --output-on-failure -j"$jobs")
