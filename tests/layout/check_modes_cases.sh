#!/usr/bin/env bash
# The mode check fails on what it must: each case below adds one line that
# compares a mode with a bare number to a scratch copy of the sources, and
# the check must fail naming that file. The unchanged copy passes, and so
# does a comparison by name or of a mode's count.
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$src" && git ls-files -co --exclude-standard -- '*.cpp' '*.h' 'scripts/check-modes.sh' |
  grep -v '^tests/\|^bench/' | tar -cf - -T -) | (cd "$work" && tar -xf -)
git -C "$work" init -q
git -C "$work" add -A
git -C "$work" -c user.name=check -c user.email=check@localhost commit -qm copy

failures=0
# case name | file | line added | 1: the check must fail, 0: pass
run_case() {
  local name=$1 file=$2 line=$3 fails=$4
  printf '%s\n' "$line" >>"$work/$file"
  local out status=0
  out=$("$work/scripts/check-modes.sh" 2>&1) || status=$?
  git -C "$work" checkout -q -- "$file"
  if [ "$fails" = 1 ] && [ "$status" -eq 0 ]; then
    echo "FAIL $name: the check passed"
    failures=$((failures + 1))
  elif [ "$fails" = 1 ] && ! grep -qF -- "$file" <<<"$out"; then
    echo "FAIL $name: expected \"$file\", got:"
    echo "$out"
    failures=$((failures + 1))
  elif [ "$fails" = 0 ] && [ "$status" -ne 0 ]; then
    echo "FAIL $name: the check failed:"
    echo "$out"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

if ! out=$("$work/scripts/check-modes.sh" 2>&1); then
  echo "FAIL unchanged copy: $out"
  exit 1
fi
run_case game_mode_in_the_lobby Multiplayer/lobby.cpp 'bool f() { return s.settings.mode == 1; }' 1
run_case getter_in_the_shell Multiplayer/netcmds_shell.cpp \
  'bool f() { return netui_get_game_mode() != 2; }' 1
run_case number_first Server/lobby.cpp 'bool f() { return 0 == g_state.grid_mode; }' 1
run_case race_kind_anywhere race/race_frame.cpp 'bool f(int race_kind) { return race_kind > 0; }' 1
run_case play_mode_anywhere presentation/camera.cpp 'bool f() { return play_mode <= 4; }' 1
run_case car_selection GameStructure/sif_quickrace.cpp 'bool f() { return mode < 3; }' 1
run_case by_name Multiplayer/lobby.cpp \
  'bool f() { return s.settings.mode == GameMode::kSeries; }' 0
run_case not_a_mode Multiplayer/lobby.cpp 'bool f() { return s.settings.laps == 10; }' 0
exit "$failures"
