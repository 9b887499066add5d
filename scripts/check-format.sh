#!/usr/bin/env bash
# Every C++ file of the tree is laid out as .clang-format says: lists the
# files clang-format would change and fails on any. `clang-format -i FILE`
# mends one.
set -euo pipefail
cd "$(dirname "$0")/.."
# The files git knows of, or every source file outside the build folders
# when the tree is not a git checkout.
list_files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -co --exclude-standard -z -- '*.cpp' '*.h' '*.c'
  else
    find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0
  fi
}
bad=$(list_files |
  xargs -0 -r -n 50 -P "$(nproc)" clang-format --dry-run 2>&1 |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [ -n "$bad" ]; then
  printf 'not laid out as .clang-format says (clang-format -i FILE mends it):\n%s\n' "$bad"
  exit 1
fi
echo "format check: every C++ file is laid out as .clang-format says"
