// The menus' replay commands: the list of saved replays ("ReplaySelect"),
// from which one is watched or deleted, keeping the last race's "race.tmp"
// under a name, and the replay options (whether and how much to record,
// the export quality and frame rate).
//
// The list holds the replays of the replays folder that read, are of
// version 13 and name a track of the track catalogue, in the order the
// folder lists them; eight rows of it are shown from the scroll position
// (shell store section "replays": "replay %d", "track %d", "date %d").
// Names typed by the player never leave the replays folder: a name with a
// separator, "..", a leading dot or a control character, or an empty one,
// is refused. Keeping "race.tmp" is a rename.
//
// The commands and toggle feeders are those of the menus' named-function
// tables, installed by the program's wiring. Main thread only.
#pragma once
#include <string>

// A row shows the name cut to its field; the file is found by its own
// whole name.
struct ReplayListEntry {
  char name[64];
  char track[64];
  char date[11];
  std::string file;  // the file's name without folder and ".rec"
};
// The longest name a saved replay may take (the list's name field).
constexpr int kReplayListNameMax = 63;
// A file's name as its row shows it: whole up to the field's 63
// characters; a longer one as its first 30, "..." and its last 30.
std::string replay_list_shown_name(const std::string& name);

void replay_list_scan();
void replay_list_fill_rows();
int replay_list_count();
const ReplayListEntry* replay_list_entry(int index);
int replay_list_scroll();
// The commands' and toggles' names and functions, for the wiring to install.
struct ReplayListCommand {
  const char* name;
  void (*function)();
};
struct ReplayListToggle {
  const char* name;
  int (*function)(int value);
};
extern const ReplayListCommand kReplayListCommands[];
extern const int kReplayListCommandCount;
extern const ReplayListToggle kReplayListToggles[];
extern const int kReplayListToggleCount;
// Choosing a replay reads it whole first: a replay that does not read is
// refused in a message box that names its file and the reader's reason,
// and the list stays.
// 1 when `name` may name a replay file in the replays folder.
int replay_list_name_ok(const char* name);
// Test support.
void replay_list_test_reset();
