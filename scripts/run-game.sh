#!/usr/bin/env bash
# Set-up, a build of what the game needs (the game and the demo data
# builder, and the race server the game starts when a player hosts; the
# tests are scripts/run-tests.sh's), demo data, then the game
# (headless when there is no display). Arguments go to the game.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh rva2 mkdemo server
root=$PWD
mkdir -p demo
# The demo data is written again only when the builder changed (its data is
# compiled into it) or the folder was never finished.
if [ ! -f demo/.written ] || [ build/tools/mkdemo/mkdemo -nt demo/.written ]; then
  rm -f demo/.written
  build/tools/mkdemo/mkdemo demo
  touch demo/.written
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
  export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
fi
cd demo
exec "$root/build/rva2/rva2" "$@"
