#!/usr/bin/env bash
# No folder includes a header of a folder above it. The folders, lowest
# first; a folder may include its own headers and those of folders before it
# in this list. tests/ and bench/ may include anything.
set -euo pipefail
cd "$(dirname "$0")/.."

layers="platform core FilePacker store core/catalogue QS2 QS2DriverDirect3D8 Particles race ai
        presentation Sound devices indeo_vfw shell GameStructure replay NetClient Multiplayer
        Server fusepak rva2 tools"

# One pass: grep lists every quoted include that names a folder, as
# "file:line"; awk finds each side's layer (the longest listed folder that
# begins the path) and reports includes that point up or out of the list.
git ls-files -co --exclude-standard -z -- '*.cpp' '*.h' '*.c' |
  grep -zv '^tests/\|^bench/' |
  xargs -0 -r grep -H '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*/[^"]*"' |
  awk -v layers="$layers" '
    BEGIN { n = split(layers, name, /[[:space:]]+/) }
    function layer_of(path,    i, best, best_len) {
      best = -1; best_len = 0
      for (i = 1; i <= n; ++i)
        if (name[i] != "" && index(path, name[i] "/") == 1 && length(name[i]) > best_len) {
          best = i; best_len = length(name[i])
        }
      return best
    }
    {
      colon = index($0, ":")
      file = substr($0, 1, colon - 1)
      line = substr($0, colon + 1)
      sub(/^[^"]*"/, "", line); sub(/".*$/, "", line)
      own = layer_of(file)
      if (own < 0) next
      used = layer_of(line)
      if (used < 0) {
        printf "%s includes \"%s\", which is in no folder of the list\n", file, line; bad = 1
      } else if (used > own) {
        printf "%s (%s) includes \"%s\" of %s, a folder above it\n", file, name[own], line, name[used]
        bad = 1
      }
    }
    END {
      if (bad) { print "layer check failed"; exit 1 }
      print "layer check: every include points to the same folder or one below"
    }'
