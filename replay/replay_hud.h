// The replay HUD and editor: over the playback picture a row of eight
// playback buttons, a timeline with the position knob and the edited cut's
// range, the playback time, the message line and the SAVE group; with the
// editor on also the edited cut's START, VEHICLE, CAMERA and END and the
// movie's PLAY and EXPORT. Input events come here while a replay plays.
// The edited cut is the selected one of the cut list (with one cut, the
// first); START and END set its start and end to the playback time.
//
// Layout: reference pixels of a 1280-wide screen times s = width / 1280;
// rows near the bottom are measured up from the screen height H.
//
// Saving: the name (at most 17 characters, A-Z, 0-9, '_' and '-') is
// typed after SAVE; an empty name is refused, an existing file asks
// "OVERWRITE FILE" first, and a failed write shows "SAVE FAILED" on the
// message line. The name offered first is the replay's, cleaned to those
// characters.
//
// With the editor on there are also four camera and car controls beside
// the playback buttons (next car, camera kind, auto TV, free camera), the
// cut list (7 lines a cut, 21 shown, a scroll bar; Home, Up, Down, Page
// Up, Page Down and End move it; Insert adds a cut after the selected one
// at the playback time, Delete removes the selected cut, one cut always
// staying) and two drop-down menus: MOVIE (two play items that begin the
// movie, one that begins the export, ADD CUT and REMOVE CUT as Insert and
// Delete) and CAMERA (the six camera kinds; choosing one makes it the
// edited cut's camera).
//
// Art: three 256 x 256 HUD textures registered at replay_init
// ("qsii\replayhud1.3df" buttons, timeline and cursor; "...2.3df" the
// editor's plates, scroll bar and menus; "...3.3df" the 64-glyph font of
// the cut list and the menus). Main thread only.
#pragma once
#include <string>

#include "race/framering.h"

struct ReplayHudRect {
  float left, right, top, bottom;
};
constexpr int kReplayHudButtons = 8;
constexpr int kReplayNameLength = 17;
// Mouse event kinds and the keys the editor reads (DirectInput codes).
enum : int {
  kReplayEventMouseX = 0,
  kReplayEventMouseY = 1,
  kReplayEventKeyDown = 2,
  kReplayEventKeyUp = 3,
  kReplayEventButtonDown = 4,
  kReplayEventButtonUp = 5,
};

// Button i of the row (go to start, REVERSE, PAUSE, FRAMEADV, SLOW-MO,
// PLAY, FASTFWD, go to end) on a screen of `width` x `height`.
ReplayHudRect replay_hud_button_rect(int i, int width, int height);
ReplayHudRect replay_hud_timeline_rect(int width, int height);
// The SAVE text that opens the name entry.
ReplayHudRect replay_hud_save_rect(int width, int height);
// The knob's left edge for `elapsed` ticks of a ring of `length` keyframes.
float replay_hud_knob_left(int elapsed, int length, int width);

// Controls with the editor on: 0 next car, 1 camera, 2 auto TV, 3 free camera.
constexpr int kReplayHudControls = 4;
ReplayHudRect replay_hud_control_rect(int i, int width, int height);
// The cut list's scroll bar channel; the lines shown and the first of them.
ReplayHudRect replay_hud_scroll_rect(int width, int height);
constexpr int kReplayCutLines = 7, kReplayCutLinesShown = 21;
int replay_hud_first_line();
// The text of list line `line` (0 .. 7 x cuts - 1; "" past the end).
std::string replay_hud_cut_line(int line);
// The drop-down menus: 0 MOVIE (5 items), 1 CAMERA (6 items).
constexpr int kReplayHudMenus = 2;
int replay_hud_menu_items(int menu);
ReplayHudRect replay_hud_menu_opener_rect(int menu, int width, int height);
ReplayHudRect replay_hud_menu_item_rect(int menu, int item, int width, int height);
// The text of a menu's item ("" for none).
const char* replay_hud_menu_item_text(int menu, int item);
int replay_hud_menu_open(int menu);
// The glyph font: the width in pixels of `text` on a screen `width` wide
// (16 x s high; glyph widths from the table for the screen's width).
float replay_hud_glyph_text_width(const char* text, int width);

// Registers the three HUD textures (from replay_init).
void replay_hud_init();
// Nothing is drawn or handled while the HUD is not active (from playback
// begin or a loaded replay to playback end and the recorder's close).
// Its first draw in playback makes the first cut cover the whole replay.
void replay_draw_hud();
int replay_hud_active();
int replay_hud_default_cut_pending();
// The cut list is a replay's own: the default cut is not set over it.
void replay_hud_keep_cuts();
void replay_editor_event(int kind, int value, PhysicsFrame* frame);
void replay_show_message(const char* text, float seconds);
// The message shown now ("" none).
std::string replay_hud_message();
// Name entry: on, the typed name, the overwrite question.
int replay_hud_name_entry();
const std::string& replay_hud_typed_name();
int replay_hud_overwrite_question();
void replay_hud_cursor(int* x, int* y);
// Playback end: name entry, dragging, the scroll bar and the menus end.
void replay_hud_end();
void replay_hud_test_reset();
