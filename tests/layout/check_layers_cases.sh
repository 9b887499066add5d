#!/usr/bin/env bash
# The layer check fails on what it must: each case below changes one thing in
# a scratch copy of the tree's sources and build files, and the check must
# fail with the words given. The unchanged copy passes.
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$src" && git ls-files -co --exclude-standard -- '*.cpp' '*.h' '*.c' '*CMakeLists.txt' \
  'scripts/check-layers.sh' | grep -v '^tests/\|^bench/' | tar -cf - -T -) | (cd "$work" && tar -xf -)
git -C "$work" init -q
git -C "$work" add -A
git -C "$work" -c user.name=check -c user.email=check@localhost commit -qm copy

failures=0
# case name | the change (run in the copy) | words the failure must print
run_case() {
  local name=$1 change=$2 words=$3
  (cd "$work" && eval "$change" && git add -A)
  local out status=0
  out=$("$work/scripts/check-layers.sh" 2>&1) || status=$?
  # Back to the unchanged copy for the next case.
  git -C "$work" reset -q --hard
  git -C "$work" clean -qfd
  if [ "$status" -eq 0 ]; then
    echo "FAIL $name: the check passed"
    failures=$((failures + 1))
  elif ! grep -qF -- "$words" <<<"$out"; then
    echo "FAIL $name: expected \"$words\", got:"
    echo "$out"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

if ! out=$("$work/scripts/check-layers.sh" 2>&1); then
  echo "FAIL unchanged copy: $out"
  exit 1
fi
echo "ok   UnchangedTreePasses"

run_case SdlIncludeInRace "sed -i '1i #include <SDL2/SDL.h>' race/grid.cpp" \
  'race/grid.cpp includes <SDL2/SDL.h>: race may not use SDL'
run_case GlIncludeInServer "sed -i '1i #include <GL/gl.h>' Server/lobby.cpp" \
  'Server/lobby.cpp includes <GL/gl.h>: Server may not use GL'
run_case MovieIncludeInAi "sed -i '1i #include <libavcodec/avcodec.h>' ai/ai.cpp" \
  'ai may not use FFmpeg'
run_case WindowHeaderInNetClient "sed -i '1i #include \"platform/window.h\"' NetClient/lan.cpp" \
  'NetClient may not use platform_sdl'
run_case GraphicsLinkOfRace \
  "sed -i 's/^target_link_libraries(race PUBLIC /target_link_libraries(race PUBLIC platform_gfx /' race/CMakeLists.txt" \
  'race/CMakeLists.txt links race to platform_gfx: race may not use platform_gfx'
run_case RowThatReachesGraphics \
  "sed -i 's/^QS2: FilePacker core platform\$/QS2: FilePacker core platform platform_gfx/' scripts/check-layers.sh" \
  'race reaches platform_gfx through the table'
run_case ShellIncludeInCareer "sed -i '1i #include \"shell/shell.h\"' career/prize.cpp" \
  'career may not use shell'
run_case CareerRowThatReachesTheShell \
  "sed -i 's/^career: FilePacker ai catalogue core race store\$/& shell/' scripts/check-layers.sh" \
  'career reaches shell through the table'
run_case PlatformSourceInNoLibrary "touch platform/stray.cpp" \
  'platform/stray.cpp belongs to no library'
run_case UpwardInclude "sed -i '1i #include \"shell/shell.h\"' core/crc32.cpp" \
  'core may not use shell'
run_case FolderWithoutRow "mkdir -p newfolder && touch newfolder/a.cpp" \
  'newfolder holds sources but has no row'
run_case CycleInTheTable "sed -i 's/^platform:\$/platform: core/' scripts/check-layers.sh" \
  'the table has a cycle'

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "every case of the layer check holds"
