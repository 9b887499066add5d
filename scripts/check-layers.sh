#!/usr/bin/env bash
# Every folder includes only its own headers and those of the folders its
# row below names; the rows form no cycle. A source file in a folder with no
# row, or an include of a folder with no row, fails too. The libraries a
# folder's CMakeLists.txt defines link only libraries of its own folder and
# of the folders of its row. tests/ and bench/ may include anything.
set -euo pipefail
cd "$(dirname "$0")/.."

# folder: the folders it may include. Each row names what the folder's code
# uses, not what it may use some day: a new dependency is one more word.
# A folder inside another is a folder of its own here: core/catalogue reads
# the cars', skins' and tracks' settings stores, so it stands above store,
# which stands above core.
table='
platform:
core: platform
FilePacker: core
store: FilePacker core platform
core/catalogue: FilePacker core store
QS2: FilePacker core platform
QS2DriverDirect3D8: FilePacker QS2 core platform store
Particles: FilePacker QS2 QS2DriverDirect3D8 core store
race: FilePacker QS2 core core/catalogue platform store
ai: FilePacker QS2 core core/catalogue platform race store
presentation: FilePacker Particles QS2 QS2DriverDirect3D8 core core/catalogue platform race store
Sound: FilePacker core platform
devices: FilePacker Sound core platform race store
indeo_vfw: QS2DriverDirect3D8 Sound core platform
shell: FilePacker Particles QS2 QS2DriverDirect3D8 Sound core core/catalogue devices indeo_vfw
       platform presentation store
GameStructure: FilePacker QS2 ai core core/catalogue devices platform presentation race shell store
replay: FilePacker GameStructure Particles QS2 QS2DriverDirect3D8 Sound ai core core/catalogue
        devices platform presentation race shell store
NetClient: QS2 core platform
Multiplayer: FilePacker GameStructure NetClient QS2 core core/catalogue platform presentation race
             shell store
Server: NetClient core platform
fusepak: FilePacker core platform
rva2: FilePacker GameStructure Multiplayer NetClient Particles QS2 QS2DriverDirect3D8 Sound ai core
      core/catalogue devices indeo_vfw platform presentation race replay shell store
tools/menutool: core platform shell
tools/packtool: FilePacker core platform
tools/demo: QS2 ai core race
tools/mkdemo: FilePacker QS2 QS2DriverDirect3D8 Sound core core/catalogue platform presentation shell
              tools/demo
'

# The sources outside tests/ and bench/, and the build files beside them.
sources=$(git ls-files -co --exclude-standard -- '*.cpp' '*.h' '*.c' | grep -v '^tests/\|^bench/' || true)
cmake_files=$(git ls-files -co --exclude-standard -- '*CMakeLists.txt' | grep -v '^tests/\|^bench/' || true)

{
  printf '%s\n' "$table" | sed 's/^/T /'
  printf '%s\n' "$sources" | sed 's/^/F /'
  # "file:line" of every include that names a folder.
  printf '%s\n' "$sources" | tr '\n' '\0' |
    xargs -0 -r grep -H '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]*/[^">]*[">]' |
    sed 's/^/I /'
  # Each build file as one line: "C folder" and its words, comments dropped.
  for f in $cmake_files; do
    printf 'C %s ' "$(dirname "$f")"
    sed 's/#.*$//; s/[()]/ & /g' "$f" | tr '\n' ' '
    echo
  done
} | awk '
  function fail(text) { print text; bad = 1 }
  function dir_of(path) { sub(/\/[^\/]*$/, "", path); return path }
  # The table: rows, continued on indented lines.
  $1 == "T" {
    if (NF == 1) next
    if ($2 ~ /:$/) { row = substr($2, 1, length($2) - 1); has_row[row] = 1; first = 3 }
    else first = 2
    for (i = first; i <= NF; ++i) { uses[row, $i] = 1; used_list[row] = used_list[row] " " $i }
    next
  }
  $1 == "F" { file_dir[dir_of($2)] = 1; next }
  $1 == "I" {
    line = substr($0, 3); colon = index(line, ":")
    file = substr(line, 1, colon - 1); text = substr(line, colon + 1)
    angle = text ~ /^[^"<]*</
    sub(/^[^"<]*["<]/, "", text); sub(/[">].*$/, "", text)
    # A system header (<sys/stat.h>) is none of ours: an angle include is
    # checked when it begins with a folder of this tree.
    top = text; sub(/\/.*$/, "", top)
    if (angle && system("test -d \"" top "\"") != 0) next
    includes[++n_inc] = dir_of(file) SUBSEP dir_of(text) SUBSEP file SUBSEP text
    next
  }
  $1 == "C" {
    dir = $2
    for (i = 3; i <= NF; ++i) {
      if (($i == "add_library" || $i == "add_executable") && $(i + 1) == "(") owner[$(i + 2)] = dir
      if ($i == "target_link_libraries" && $(i + 1) == "(") {
        target = $(i + 2)
        for (j = i + 3; j <= NF && $j != ")"; ++j) links[++n_link] = dir SUBSEP target SUBSEP $j
      }
    }
    next
  }
  # Depth first through the rows: a row met again while on the path closes
  # a cycle, reported once with the path that makes it.
  function visit(row, path,    k, parts, m) {
    if (cycle) return
    if (state[row] == 1) {
      fail("the table has a cycle: " substr(path, index(path, " " row " ->") + 1) " " row)
      cycle = 1; return
    }
    if (state[row] == 2) return
    state[row] = 1
    m = split(used_list[row], parts, " ")
    for (k = 1; k <= m; ++k) visit(parts[k], path " " row " ->")
    state[row] = 2
  }
  END {
    for (key in uses) {
      split(key, kv, SUBSEP)
      if (!(kv[2] in has_row)) fail("the row of " kv[1] " names " kv[2] ", which has no row")
    }
    for (row in has_row) visit(row, "")
    for (d in file_dir)
      if (!(d in has_row)) fail(d " holds sources but has no row in the table")
    for (k = 1; k <= n_inc; ++k) {
      split(includes[k], p, SUBSEP)
      if (p[1] == p[2] || !(p[1] in has_row)) continue
      if (!(p[2] in has_row)) fail(p[3] " includes \"" p[4] "\", of a folder with no row")
      else if (!((p[1], p[2]) in uses))
        fail(p[3] " includes \"" p[4] "\": " p[1] " may not include " p[2])
    }
    for (k = 1; k <= n_link; ++k) {
      split(links[k], p, SUBSEP)
      if (!(p[3] in owner) || owner[p[2]] != p[1]) continue
      used = owner[p[3]]
      if (used != p[1] && !((p[1], used) in uses))
        fail(p[1] "/CMakeLists.txt links " p[2] " to " p[3] ": " p[1] " may not use " used)
    }
    if (bad) { print "layer check failed"; exit 1 }
    print "layer check: every include and link stays within its folder'"'"'s row"
  }'
