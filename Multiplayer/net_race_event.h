// The network race session on a client ("net test drive"): one network race
// from the server's UM_LOAD_RACE (the lobby calls `nre_start_race`) through
// loading, the start at the server's start time, the rolling start, racing
// with the car-state stream both ways, the finish and the results, back to
// the lobby through the on-finish function the lobby passed in.
//
// The session owns the race's user-message handler, the loading frame and
// the race frame (callback-stack entries), and the lap callback. It reaches
// the program top, the race scene, input and sounds through the race
// session's own hook records (race/race_event.h), so a whole network race
// runs headless in a test as a quick race does; the lobby, and the camera,
// screen and text of the overlay's name tags, are reached through
// NetRaceNeighbours below.
//
// Threads: all of it runs on the main thread. The transport hands every
// checked user message to the current handler from ClientPump (main
// thread), so the start message never blocks a network thread; the handler
// only records what arrived (the start time, flags, client-list words) and
// leaves the car frames, tune infos and tuning for the race frame, which
// also does the wait for the start time and every change of the callback
// stack. Every slot and position from the wire is checked (the parsers hold
// them to 0..15 and 1..16; the session checks them again against the slots
// in use before it indexes a car).
//
// Failure: a missing "track choice" in "comms settings" is fatal
// ("registry error:\nmissing 'track choice' in [comms settings]"), and so is
// a broken frame ring ("frame buffering is not working correctly\n").
// Nothing a peer sends ends the program: a message of a type the race does
// not use is traced and dropped.
#pragma once
#include <cstdint>

#include "NetClient/usermsg.h"
#include "QS2/qs2_maths.h"

struct NetRaceNeighbours {
  // Makes the lobby's user-message handler current again (default: the
  // transport queues every message, SetMessageHandler(nullptr)).
  void (*use_lobby_handler)();
  // The lobby's game mode (default: a single race).
  netproto::GameMode (*game_mode)();
  // The view x projection of the race camera for the frame on the screen,
  // row-vector convention, w the view depth (default: identity).
  void (*view_projection)(Matrix4* out);
  // The screen's size in pixels (default 640 x 480).
  void (*screen_size)(int* width, int* height);
  // One line of the overlay's text, left-aligned at (x, y) pixels (y the
  // line's middle), glyphs `size` pixels, colour components 0..255
  // (default: nothing is drawn).
  void (*draw_text)(int red, int green, int blue, float x, float y, float size, const char* text);
};
void nre_set_neighbours(const NetRaceNeighbours* neighbours);

// Sets the race up for `race_kind` and `laps` (held to 1..100), makes
// `nre_handle_message` the user-message handler, pushes the loading frame
// and sends UM_LOADED. The cars of the race are the client list's slots in
// use (skin and car as the server accepted them), the track and wetness the
// game store's "comms settings".
// `on_finish` is called by `nre_end`; its result is nre_end's. Main thread,
// while client networking runs.
void nre_start_race(netproto::RaceKind race_kind, int laps, int (*on_finish)());
// Leaves the race (frees it, sends UM_BEST_LAP and UM_SET_STATUS 0, the
// lobby handler back, the frames off the callback stack) and returns the
// on-finish function's result (0 without one).
int nre_end();
// The race's user-message handler (see the header's Threads).
bool nre_handle_message(int source, const netproto::UserMessage& message, netproto::ByteSpan bytes);
// Callback-stack frames: while waiting for the start, and the running race.
void nre_loading_frame();
void nre_race_frame();
void nre_race_deactivate();
void nre_race_activate();
// The lap callback (registered at the green flag).
void nre_lap_callback(int car, int laps, float lap_time);
// The race's 2-D overlay, drawn after the scene of each displayed frame:
// with the name tags on (F5) every other racing car's driver name above
// it; for a local racer the HUD of a race to the flag, or in a
// last-car-running race the own car's damage and, once the server has
// named the last car running, the winner.
void nre_draw_overlay();

// The session's state, for the client list, the race scene and the lobby's
// return path.
int nre_loading();           // 1 from the set-up until UM_START_SIM or UM_RESULTS
int nre_in_race();           // 1 while the race frame is on the callback stack
int nre_local_racing();      // 1 while a race runs and the local client races
int nre_last_car_running();  // 1 in a last-car-running race
int nre_results_received();  // UM_RESULTS arrived
int nre_own_slot();
// 1 when `slot` raced at the start and has left the race since (its player
// left the server or stopped racing): its car is parked and out of lap
// tracking.
int nre_slot_retired(int slot);
int nre_green_flag();
int nre_finished();
float nre_race_time();    // seconds since the start time, negative before it
float nre_start_time();   // the server time of the start (seconds), from UM_START_SIM
int nre_target_laps();    // the own car finishes when its laps exceed these
int nre_current_frame();  // the last physics frame computed
float nre_best_lap();     // the own best lap, seconds, negative none
int nre_compression_level();
// Messages the race dropped as unusable since the set-up.
int nre_dropped_messages();

void nre_test_reset();
