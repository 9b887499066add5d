#!/usr/bin/env bash
# The game's modes are compared by name, never as bare numbers: the lobby's
# game mode, a network race's kind, the grid's order, the replay's play
# modes, the replay list's launch and the quick race's car selection. Their
# numbers live only where the wire and the files are encoded and parsed
# (NetClient/usermsg.h, replay/replay_file.cpp).
#
# A line fails when a mode (a name ending in "mode", or a race kind) stands
# beside ==, !=, <, <=, > or >= with a number, in the folders of the modes:
# Multiplayer, Server, NetClient, replay, career and GameStructure, or anywhere a
# play mode, a grid mode, a game mode or a race kind is named. tests/ and
# bench/ may compare anything.
set -euo pipefail
cd "$(dirname "$0")/.."

number='-?[0-9]+[uUlLfF]*'
op='(==|!=|<=|>=|<|>)'
# "mode", "g.mode", "netui_get_game_mode()", "s.settings.mode" ...
mode_name='[A-Za-z_][A-Za-z0-9_.>()-]*'
any_mode="\\b(${mode_name})?mode\\b(\\(\\))?"
named_mode="\\b[A-Za-z0-9_.>-]*(game_mode|play_mode|grid_mode|lit_mode|drag_mode|race_kind|selection_mode)\\b(\\(\\))?"

folders=(Multiplayer Server NetClient replay career GameStructure)
sources=$(git ls-files -co --exclude-standard -- '*.cpp' '*.h' | grep -v '^tests/\|^bench/' || true)
in_folders=$(printf '%s\n' "$sources" | grep -E "^($(
  IFS='|'
  echo "${folders[*]}"
))/" || true)

bad=$(
  {
    [ -z "$in_folders" ] ||
      printf '%s\n' "$in_folders" | tr '\n' '\0' |
      xargs -0 -r grep -n -H -E "${any_mode}[[:space:]]*${op}[[:space:]]*${number}\\b|\\b${number}[[:space:]]*(==|!=)[[:space:]]*(${mode_name})?mode\\b" || true
    printf '%s\n' "$sources" | tr '\n' '\0' |
      xargs -0 -r grep -n -H -E "${named_mode}[[:space:]]*${op}[[:space:]]*${number}\\b|\\b${number}[[:space:]]*(==|!=)[[:space:]]*${named_mode}" || true
  } | sort -u
)
if [ -n "$bad" ]; then
  echo "check-modes: a mode compared as a bare number (name its value):" >&2
  printf '  %s\n' "$bad" >&2
  exit 1
fi
echo "check-modes: every mode is compared by name"
