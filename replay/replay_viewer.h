// The replay viewer: a game mode of its own beside the race session. It
// loads the replay the game store's root "replay choice" names, builds the
// race scene of its track with its cars and shows it with the playback and
// the replay cameras until Escape; the car physics never runs (every car
// is placed by the playback). The menu shell starts it for its "view
// replay" and "direct replay" launches and gets control back through the
// on-finish function.
//
// Keys of the viewer's own: Escape leaves, F5 and F6 switch the second
// sound set and the HUD, F7 records the selected cut's camera path after
// a countdown, F12 takes a screenshot.
//
// What comes from the file is checked before it reaches a path: the track
// must be a catalogue track, a sponsor a known sponsor folder (otherwise
// the car has none), a skin a catalogue skin (otherwise the first).
//
// Fatal: "registry error:\nmissing 'replay choice'", "Failed to load replay
// %s\n" (the replay refused, or its track unknown), "MaxCars is zero!!",
// "frame buffering is not working correctly\n". Main thread only.
#pragma once
#include "QS2/qs2_maths.h"

// The program's callback stack and fixed-camera table, which live above
// the replays.
struct ReplayViewerNeighbours {
  void (*callback_push)(void (*frame)(), void (*deactivate)(), void (*activate)());
  void (*callback_remove)(void (*frame)());
  void (*camera_table_free)();
};
void replay_viewer_set_neighbours(const ReplayViewerNeighbours* neighbours);

// Sets the mode up and pushes its frame; returns at once.
void replay_viewer_start(void (*on_finish)(), int editor);
void replay_viewer_frame();
void replay_viewer_deactivate();
void replay_viewer_activate();
void replay_viewer_overlay();
// Column 0 of the matrix x the zoom value, column 1 x zoom x 1.33.
void replay_viewer_zoom_hook(Matrix4* matrix);
// 1 while the viewer runs.
int replay_viewer_running();
// The viewer's camera zoom value.
float replay_viewer_zoom();
// Asks the viewer to end at the end of its next frame (Escape does so).
void replay_viewer_leave();
// The export takes the viewer's entry off the callback stack while it
// runs the frames itself, and puts it back.
void replay_viewer_detach();
void replay_viewer_attach();
// Test support.
void replay_viewer_test_reset();
