#!/usr/bin/env bash
# What a second of a quick race costs in the real game, as a player meets
# it: the game built in BUILD (default build/) runs headless on fresh demo
# data, the key script takes the menus to a race against 15 computer cars
# and hands the player's car to the computer driver, and then reads the
# game's wall and CPU clocks and its presented frames about 2 s and 12 s after the
# race has begun. Prints the frame rate reached (the race holds itself to
# 60 Hz) and the CPU a second and a frame. Run it under taskset to pin the
# game: bench/rva2/game_race_cpu.sh, taskset -c 0 bench/rva2/game_race_cpu.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${BUILD:-build}")
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/run"
"$build/tools/mkdemo/mkdemo" "$home" >/dev/null
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/run"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
export LD_PRELOAD="$build/tests/rva2/libkey_script_shim.so"
# Opponents go from 5 to 15 with the track page's P key.
export RVA2_TEST_KEYS="1:drive 2:page:MainMenu 8:q 9:page:QuickRaceCar 14:r 15:page:QuickRaceTrack
  20+4*10:p 70:r 71:race 311:clock 2111:clock"
cd "$home"
timeout 120 "$build/rva2/rva2" -nointro -noexecheck 2>"$home/err" >/dev/null &
game=$!
for _ in $(seq 600); do
  [ "$(grep -c 'key script: clock' "$home/err" || true)" -ge 2 ] && break
  sleep 0.1
done
kill "$game" 2>/dev/null || true
wait "$game" 2>/dev/null || true
grep 'key script: clock' "$home/err" | awk '
  { wall[NR] = $4; cpu[NR] = $6; frames[NR] = $8 }
  END {
    if (NR < 2) { print "the race did not run"; exit 1 }
    w = wall[2] - wall[1]; c = cpu[2] - cpu[1]; f = frames[2] - frames[1]
    printf "fps %.1f  cpu_cores %.3f  cpu_ms_a_frame %.2f  (%d frames in %.2f s)\n",
      f / w, c / w, 1000 * c / f, f, w
  }'
