#!/usr/bin/env bash
# No folder includes a header of a folder above it. The folders, lowest
# first; a folder may include its own headers and those of folders before it
# in this list. tests/ and bench/ may include anything.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(platform core FilePacker store core/catalogue QS2 QS2DriverDirect3D8 Particles race ai
        presentation Sound devices indeo_vfw shell GameStructure replay NetClient Multiplayer
        Server fusepak rva2 tools)

# The layer of a path: the longest folder of the list that begins it.
layer_of() {
  local path=$1 best=-1 best_len=0 i
  for i in "${!layers[@]}"; do
    local l=${layers[$i]}
    if [[ $path == "$l"/* && ${#l} -gt $best_len ]]; then best=$i; best_len=${#l}; fi
  done
  echo "$best"
}

bad=0
while IFS= read -r file; do
  own=$(layer_of "$file")
  [ "$own" -ge 0 ] || continue
  while IFS= read -r header; do
    used=$(layer_of "$header")
    if [ "$used" -lt 0 ]; then
      echo "$file includes \"$header\", which is in no folder of the list"
      bad=1
    elif [ "$used" -gt "$own" ]; then
      echo "$file (${layers[$own]}) includes \"$header\" of ${layers[$used]}, a folder above it"
      bad=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\/[^"]*\)".*/\1/p' "$file")
done < <(git ls-files -co --exclude-standard -- '*.cpp' '*.h' '*.c' | grep -v '^tests/\|^bench/')

if [ "$bad" -ne 0 ]; then
  echo "layer check failed"
  exit 1
fi
echo "layer check: every include points to the same folder or one below"
