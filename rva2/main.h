// The game's start-up and shutdown sequence and the game-wide values that
// start-up fills.
//
// `main_startup` brings every subsystem up in a fixed order after the window
// exists; each subsystem that acquires something registers its release on
// the clean-up stack at once, so a fatal error at any later point releases
// what exists, newest first. `main_shutdown` runs once, from the message loop,
// after the quit message. Main thread only.
#pragma once
#include <cstdint>

struct CameraTableEntry {
  float position[3];
  float axes[3][3];
  uint8_t bytes[2];
};

extern uint32_t exe_checksum;

// Reads the start-up options that set switches of other subsystems (plain
// substring search): "-defaulttexelrules" sets the in-race display's texel
// rules, "-nocheckhresult" makes failed sound device calls non-fatal,
// "-disablesound" keeps the sound library and game sounds off and disables
// the menus' sound options. Returns whether "-noexecheck" keeps
// `exe_checksum` 0.
bool main_read_startup_options(const char* command_text);

// 1 when the game may run, 0 when start-up ends the program.
int main_startup(const char* command_text);
void main_shutdown();

// When the path cannot be entered as a folder, creates it (no parents). The
// path is a game path ("%s..." already expanded).
void main_make_folder(const char* path);
// Deletes every "*.tex" and "*.tra" in "%scomposed textures" and its
// sub-folders (those whose names begin with "." are skipped).
void main_delete_composed_textures();

void camera_table_init();
void camera_table_free();
void camera_table_get(CameraTableEntry* out, int n);
