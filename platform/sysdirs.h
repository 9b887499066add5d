// Folders the host gives a program: the player's documents folder, the
// per-user runtime folder and the running program's own path.
//
// Paths are host paths with "/" separators. The documents folder is the XDG
// documents folder (XDG_DOCUMENTS_DIR from $XDG_CONFIG_HOME/user-dirs.dirs),
// else $HOME/Documents; it is created when missing. Any thread.
#pragma once
#include <string>

namespace plat {

// The documents folder with a trailing "/", or "" when none can be found or made.
std::string documents_folder();
// The per-user settings folder ($XDG_CONFIG_HOME, else $HOME/.config) with a
// trailing "/", created when missing; "" when none can be found or made.
std::string config_folder();
// A folder private to this user for lock files ($XDG_RUNTIME_DIR, else /tmp), trailing "/".
std::string runtime_folder();
// Full path of the running program, "" when unknown.
std::string program_path();
// Creates a folder and its parents; true when it exists afterwards.
bool make_folders(const std::string& path);

}  // namespace plat
