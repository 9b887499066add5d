#!/usr/bin/env bash
# Every folder includes only its own headers and those of the units its row
# below names; the rows form no cycle. A source file in a folder with no
# row, or an include of a folder with no row, fails too. The libraries a
# folder's CMakeLists.txt defines link only libraries of its own folder and
# of the units of its row. tests/ and bench/ may include anything.
#
# A unit is a folder, except in platform/, where each library is a unit of
# its own (a source belongs to the library that lists it; a header to the
# library of the source of its name, "_internal" left off, or of the sources
# that begin with it), and the outside libraries the platform layer wraps:
# SDL (<SDL...>), GL (<GL/...>, <EGL/...>, <epoxy/...>), FFmpeg (<libav...>,
# <libsw...>) and X11, with the PkgConfig targets that link them.
# The simulation and the network code (race, ai, NetClient, Server) reach no
# window, graphics, sound or movie unit, through any row, and the career
# model (career) no menu shell and no race display either (the "never"
# rows).
set -euo pipefail
cd "$(dirname "$0")/.."

# unit: the units it may include and link. Each row names what the unit's
# code uses, not what it may use some day: a new dependency is one more word.
# catalogue reads the cars', skins' and tracks' settings stores and the
# game store through the pack layer, so it stands above store and
# FilePacker, which stand above core: core itself rests on platform alone.
table='
SDL:
GL:
FFmpeg:
X11:
platform:
platform_sdl: platform SDL X11
platform_gfx: platform platform_sdl SDL GL
platform_audio: platform SDL
platform_movie: platform FFmpeg
platform_net: platform
core: platform
FilePacker: core
store: FilePacker core platform
catalogue: FilePacker core store
QS2: FilePacker core platform
QS2DriverDirect3D8: FilePacker QS2 core platform platform_gfx platform_sdl store
Particles: FilePacker QS2 QS2DriverDirect3D8 core store
race: FilePacker QS2 core catalogue platform store
ai: FilePacker QS2 core catalogue platform race store
career: FilePacker ai catalogue core race store
presentation: FilePacker Particles QS2 QS2DriverDirect3D8 core catalogue platform race store
Sound: FilePacker core platform platform_audio
devices: FilePacker Sound core platform platform_audio platform_sdl race store
indeo_vfw: QS2DriverDirect3D8 Sound core platform platform_gfx platform_movie platform_sdl
shell: FilePacker Particles QS2 QS2DriverDirect3D8 Sound core catalogue devices indeo_vfw
       platform platform_sdl presentation store
GameStructure: FilePacker QS2 ai career core catalogue devices platform presentation race shell
               store
replay: FilePacker GameStructure Particles QS2 QS2DriverDirect3D8 Sound ai career core catalogue
        devices platform platform_movie platform_sdl presentation race shell store
NetClient: QS2 core platform platform_net
Multiplayer: FilePacker GameStructure NetClient QS2 career core catalogue platform platform_net
             platform_sdl presentation race shell store
Server: NetClient core platform platform_net
fusepak: FilePacker core platform
rva2: FilePacker GameStructure Multiplayer NetClient Particles QS2 QS2DriverDirect3D8 Sound ai career
      core catalogue devices indeo_vfw platform platform_audio platform_sdl presentation race
      replay shell store
tools/menutool: core platform shell
tools/packtool: FilePacker core platform
tools/demo: QS2 ai core race
tools/mkdemo: FilePacker QS2 QS2DriverDirect3D8 Sound core catalogue platform platform_movie
              presentation shell tools/demo
'
# unit: what it may not reach through the table, directly or through other rows.
never='
race: SDL GL FFmpeg X11 platform_sdl platform_gfx platform_audio platform_movie
ai: SDL GL FFmpeg X11 platform_sdl platform_gfx platform_audio platform_movie
NetClient: SDL GL FFmpeg X11 platform_sdl platform_gfx platform_audio platform_movie
Server: SDL GL FFmpeg X11 platform_sdl platform_gfx platform_audio platform_movie
career: shell presentation SDL GL FFmpeg X11 platform_sdl platform_gfx platform_audio platform_movie
'

# The sources outside tests/ and bench/, and the build files beside them.
sources=$(git ls-files -co --exclude-standard -- '*.cpp' '*.h' '*.c' | grep -v '^tests/\|^bench/' || true)
cmake_files=$(git ls-files -co --exclude-standard -- '*CMakeLists.txt' | grep -v '^tests/\|^bench/' || true)

{
  printf '%s\n' "$table" | sed 's/^/T /'
  printf '%s\n' "$never" | sed 's/^/N /'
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
  function base_of(path) { sub(/^.*\//, "", path); return path }
  # The unit of a file of this tree: its folder, or in platform/ its library
  # ("" when it has none).
  function unit_of(file,    dir, stem, k, found) {
    dir = dir_of(file)
    if (dir != "platform") return dir
    if (file in source_lib) return source_lib[file]
    stem = base_of(file); sub(/\.[a-z]+$/, "", stem); sub(/_internal$/, "", stem)
    if ((dir "/" stem ".cpp") in source_lib) return source_lib[dir "/" stem ".cpp"]
    found = ""
    for (k in source_lib)
      if (index(k, dir "/" stem "_") == 1) {
        if (found != "" && found != source_lib[k]) return ""
        found = source_lib[k]
      }
    return found
  }
  # The outside library of an angle include ("" for a system header).
  function outside_unit(text) {
    if (text ~ /^SDL/) return "SDL"
    if (text ~ /^(GL|GLES[0-9]*|EGL|epoxy)\//) return "GL"
    if (text ~ /^lib(av|sw)[a-z]*\//) return "FFmpeg"
    if (text ~ /^X11\//) return "X11"
    return ""
  }
  function link_unit(lib) {
    if (lib == "PkgConfig::SDL2") return "SDL"
    if (lib == "PkgConfig::EPOXY") return "GL"
    if (lib == "PkgConfig::FFMPEG") return "FFmpeg"
    if (lib == "PkgConfig::X11") return "X11"
    if (!(lib in owner)) return ""
    return owner[lib] == "platform" ? lib : owner[lib]
  }
  # The table: rows, continued on indented lines.
  $1 == "T" || $1 == "N" {
    if (NF == 1) next
    if ($2 ~ /:$/) {
      row = substr($2, 1, length($2) - 1); first = 3
      if ($1 == "T") has_row[row] = 1; else never_row[row] = 1
    } else first = 2
    for (i = first; i <= NF; ++i) {
      if ($1 == "T") { uses[row, $i] = 1; used_list[row] = used_list[row] " " $i }
      else { never[row, $i] = 1; never_list[row] = never_list[row] " " $i }
    }
    next
  }
  $1 == "F" { files[++n_file] = $2; next }
  $1 == "I" {
    line = substr($0, 3); colon = index(line, ":")
    file = substr(line, 1, colon - 1); text = substr(line, colon + 1)
    angle = text ~ /^[^"<]*</
    sub(/^[^"<]*["<]/, "", text); sub(/[">].*$/, "", text)
    # A system header (<sys/stat.h>) is none of ours: an angle include is
    # checked when it begins with a folder of this tree or names an outside
    # library of the table.
    top = text; sub(/\/.*$/, "", top)
    if (angle) {
      if (outside_unit(text) != "") {
        outside[++n_out] = file SUBSEP text SUBSEP outside_unit(text)
        next
      }
      if (system("test -d \"" top "\"") != 0) next
    }
    includes[++n_inc] = file SUBSEP text
    next
  }
  $1 == "C" {
    dir = $2
    for (i = 3; i <= NF; ++i) {
      if (($i == "add_library" || $i == "add_executable") && $(i + 1) == "(") {
        owner[$(i + 2)] = dir
        for (j = i + 3; j <= NF && $j != ")"; ++j)
          if ($j ~ /\.(cpp|c)$/) source_lib[dir "/" $j] = $(i + 2)
      }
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
  # Every unit reachable from `row` through the table, with the path to it.
  function reach(row, path,    k, parts, m) {
    if (row in seen) return
    seen[row] = path
    m = split(used_list[row], parts, " ")
    for (k = 1; k <= m; ++k) reach(parts[k], path " -> " parts[k])
  }
  function check_use(from, to, what) {
    if (from == to || !(from in has_row)) return
    if (!(to in has_row)) fail(what ", of a unit with no row")
    else if (!((from, to) in uses)) fail(what ": " from " may not use " to)
  }
  END {
    for (key in uses) {
      split(key, kv, SUBSEP)
      if (!(kv[2] in has_row)) fail("the row of " kv[1] " names " kv[2] ", which has no row")
    }
    for (row in has_row) visit(row, "")
    for (row in never_row) {
      if (!(row in has_row)) { fail("the never row " row " has no row in the table"); continue }
      delete seen
      reach(row, row)
      for (u in seen)
        if ((row, u) in never) fail(row " reaches " u " through the table: " seen[u])
    }
    for (k = 1; k <= n_file; ++k) {
      u = unit_of(files[k])
      if (u == "") fail(files[k] " belongs to no library of platform/CMakeLists.txt")
      else if (!(u in has_row) && !(u in reported)) {
        fail(dir_of(files[k]) " holds sources but has no row in the table"); reported[u] = 1
      }
    }
    for (k = 1; k <= n_inc; ++k) {
      split(includes[k], p, SUBSEP)
      to = unit_of(p[2])
      if (to == "") to = dir_of(p[2])
      check_use(unit_of(p[1]), to, p[1] " includes \"" p[2] "\"")
    }
    for (k = 1; k <= n_out; ++k) {
      split(outside[k], p, SUBSEP)
      check_use(unit_of(p[1]), p[3], p[1] " includes <" p[2] ">")
    }
    for (k = 1; k <= n_link; ++k) {
      split(links[k], p, SUBSEP)
      if (owner[p[2]] != p[1]) continue
      used = link_unit(p[3])
      if (used == "") continue
      check_use(link_unit(p[2]), used, p[1] "/CMakeLists.txt links " p[2] " to " p[3])
    }
    if (bad) { print "layer check failed"; exit 1 }
    print "layer check: every include and link stays within its unit'"'"'s row"
  }'
