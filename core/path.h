// Game paths to host paths.
//
// Game paths use backslashes ("data\tracks\%s\track.str"); the host uses
// slashes. `path_to_host` turns one into the other, collapsing doubled
// separators, and finds loose files and folders without regard to case (the
// data was made on a case-insensitive file system): each component that does
// not exist as written is matched case-insensitively in its folder.
//
// `path_name_is_safe` is the one check for names that come from a player, a
// saved file, a replay or the network before they reach a path.
// Any thread.
#pragma once
#include <string>
#include <string_view>

// "data\": the "%s" that begins every data path. Set once at start-up (main
// thread) before any other thread starts; read anywhere after that.
extern const char* data_dir;

std::string path_to_host(std::string_view game_path);
// True when the name holds no separator, "..", drive letter or control
// character, and is not empty.
bool path_name_is_safe(std::string_view name);
// Why a name a player typed cannot name a file, in words for a box: longer
// than `max_length` characters, beginning with a dot, holding "..", a
// separator or ':', or a control character; "" when none of these holds
// (an empty name gives "" too: callers ask for a name first).
std::string path_name_fault(std::string_view name, size_t max_length);
