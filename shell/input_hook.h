// The keyboard side of the menu shell and the services its pages share:
// the window-procedure hook (hotkeys, edit-box typing and pasting, focus
// keys, Enter, Escape), the save-slot edit, the back command, the one-time
// preparation of the shell store's groups, the tuning store of the tuning
// page's car meshes, and small control operations.
//
// Edit boxes take Windows-1252 characters (the window's character messages
// and the clipboard are converted at the platform boundary); a character
// the box's font cannot draw is not inserted, and the text never grows past
// the box's maximum. Every change is written to the box's store key at once,
// as text, integer or float by the box's value type.
//
// Main thread only; the hook runs inside the window procedure.
#pragma once
#include <cstdint>

#include "QS2/qs2_maths.h"

namespace plat {
struct Window;
}
struct Store;

// Installed in the window-procedure chain while the shell runs. Sets
// `*handled` to 1 for the messages it takes.
intptr_t qsshell_window_hook(plat::Window* window, uint32_t message, uintptr_t wparam,
                             intptr_t lparam, int* handled);
// While set, key-down and character messages are taken and ignored (a
// control capture, a calibration, a connection being made).
void qsshell_set_input_hold(int hold);
// Empties the text of the edit box that has the input (a sent chat line).
void qsshell_clear_edit_text();
// 1 while a modal loop of the menus (a binding capture, the calibration)
// owns the input: the shell's pointer poll leaves the raw events to it.
int qsshell_input_held();
// Run by Escape when no box is up (none: the page's escape script runs).
void qsshell_set_escape_callback(void (*callback)());

// The save-slot edit boxes' focus handler (focus table entry 0).
void save_slot_focus(int button, int focused);
void qsshell_set_slot_text_restore(int flag);
void qsshell_text_input_done();
// The back command (command table entry 253).
void RVA_Hack_doautosave();

// After the shell store's groups are prepared (at every shell start): each
// group of the menus that has a list but no index gets index 0, so its
// controls can read it.
void qsshell_ensure_group_indexes(Store* shell_store);

// Tuning store "%sshell\meshes\tune.str": the front and rear wheel
// positions of the 3 tuning car meshes. Load reads and checks it; the
// transforms are the four wheels' translations and an identity.
void qsshell_load_tuning_store();
void qsshell_free_tuning_store();
void qsshell_wheel_transform(Matrix4 out[5], int mesh);

// Control operations.
void qsshell_refresh_sliders();
void qsshell_set_slider_bounds(const char* page, const char* slider_bar, float minimum,
                               float maximum);
void qsshell_set_control_colour(const char* page, const char* control, int colour_set);
void qsshell_set_control_colour_flags(const char* page, const char* control, int colour_set,
                                      uint32_t button_flags);
// A mesh view shows no mesh until its next refresh; a group bitmap loads
// its picture from its key again at its next draw. Other controls, and a
// control the page lacks, are left alone.
void qsshell_clear_mesh_view(const char* page, const char* control);
