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

# The tests run in a network of their own that has loopback only, so that
# whatever a test would send elsewhere goes nowhere (tests/README.md, "The
# network"). Only the test runs go in: the set-up before them installs
# packages over the machine's network. A network namespace takes root,
# unshare and ip (iproute2, which the set-up installs, so the choice comes
# after it); without them the tests run in the machine's network, as this
# says once.
test_net=()
choose_test_net() {
  if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null && command -v ip >/dev/null &&
    unshare --net true 2>/dev/null; then
    test_net=(unshare --net sh -c 'ip link set lo up && exec "$@"' loopback-only)
    echo "run-tests: the tests run in a network of their own with loopback only"
  else
    echo "run-tests: the tests run in this machine's network: a loopback-only one needs root, unshare and ip" >&2
  fi
}

# Every test that keeps a core busy takes one of $jobs cores; the real-time
# roads, mostly asleep and one at a time, run beside them as one test more.
run_ctest() {
  printf '{"version": {"major": 1, "minor": 0}, "local": [{"cores": [{"id": "0", "slots": %d}]}]}\n' \
    "$jobs" >"$1/test-cores.json"
  (cd "$1" && "${test_net[@]}" ctest --output-on-failure -j"$((jobs + 1))" \
    --resource-spec-file test-cores.json)
}

CMAKE_ARGS="$werror" scripts/setup.sh
choose_test_net
run_ctest build

# Compiled by clang, whose libFuzzer the fuzz targets of that build link.
BUILD_DIR=build-asan CMAKE_ARGS="-DRVA2_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug $werror
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++" scripts/setup.sh
# The sanitizer runtime of clang 14 hooks __tls_get_addr and takes a loaded
# library's thread-local block that happens to sit at one offset in its page
# for one with the header of a C library older than glibc 2.25; the leak
# checker's tracer then faults reading that header at the exit ("Tracer
# caught signal 11"), now and then. Without the hook such blocks are scanned
# as the heap memory they are.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
run_ctest build-asan
