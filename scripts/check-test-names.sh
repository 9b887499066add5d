#!/usr/bin/env bash
# Every test CTest registers in the given build folder must have a name that
# is plain: letters, digits, '_', '.' and '/' in the case name, and a printed
# parameter (after "  # GetParam() = " or "  # TypeParam = ") of letters,
# digits and '_'. Anything else (pointer bytes, spaces, quotes, ';', a
# backslash) either changes between builds or breaks the discovery. A
# disabled test is listed with " (Disabled)" after its name, which is dropped.
set -euo pipefail
build_dir=${1:-build}
names=$(cd "$build_dir" && ctest -N | sed -n 's/^ *Test *#[0-9]*: //p' | sed 's/ (Disabled)$//')
if [ -z "$names" ]; then
  echo "check-test-names: no tests registered in $build_dir" >&2
  exit 1
fi
bad=$(printf '%s\n' "$names" | awk '{
  name = $0; param = "";
  if (match(name, /  # (GetParam\(\)|TypeParam) = /)) {
    param = substr(name, RSTART + RLENGTH); name = substr(name, 1, RSTART - 1);
  }
  if (name !~ /^[A-Za-z0-9_.\/]+$/ || param ~ /[^A-Za-z0-9_]/) print
}')
if [ -n "$bad" ]; then
  echo "check-test-names: these test names are not plain identifiers:" >&2
  printf '  %s\n' "$bad" >&2
  exit 1
fi
echo "check-test-names: $(printf '%s\n' "$names" | wc -l) names are plain"
