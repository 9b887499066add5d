// The race session: one drive on one track, from its start by the menu shell
// (`race_event_start`) through the race frame on the callback stack to its
// end, which hands the results on and calls the on-finish function.
//
// The start loads the track scene, sets up every car, the computer drivers,
// lap tracking, the in-race display, replay recording, the rolling start and
// the sounds, then pushes {race_event_frame, race_event_deactivate,
// race_event_activate} on the callback stack. The frame (race_frame.cpp)
// computes the physics frames the pacing asks for, gives the flags (green,
// white, checkered, yellow), the finish and victory lap, disqualifications
// and wrong-way warnings, renders, and runs the session end once the player
// leaves.
//
// The session reaches everything above the simulation (the program's
// callback stack, the renderer and race scene, cameras, in-race display,
// particles, car tags, visor mud, exhaust flames, escape menu, input,
// sounds, replays, the computer drivers and the career) through the hook
// records below, each slot with a harmless default, so a whole session
// runs headless in a test. The program's wiring installs the real functions.
//
// Game times are seconds of the game clock (core/clock.h), read once per
// displayed frame; physics frames are 1/57 s (framepace.h).
//
// Failures at the start are fatal with the messages the functions name;
// there is no partial session. Main thread only.
#pragma once
#include <cstdint>

#include "QS2/qs2_maths.h"
#include "race/control_sample.h"
#include "race/framering.h"
#include "race/session_cars.h"

// What the session is.
enum RaceEventType : int {
  kEventPractice = 0,  // practice of a career event, the player alone
  kEventQualify = 1,   // qualifying of a career event, 3 laps
  kEventHeat = 2,
  kEventMain = 3,
  kEventDemoRace = 4,      // computer drivers on the main store's track choice
  kEventFreePractice = 5,  // the player alone, 100 laps
  kEventQuickRace = 6,
  kEventLapTimeRecording = 7,  // computer drivers on "aitimes skins", viewed from slot 15
};
constexpr int kRaceEventTypes = 8;

// The message the in-race display shows (RI_SetMessage).
enum RaceEventMessage : int {
  kMessageNone = 0,
  kMessageFinish = 1,
  kMessageStart = 2,
  kMessageWhiteFlag = 3,
  kMessagePaceCar = 4,
  kMessageDisqualified = 5,
  kMessageWrongWay = 6,
  kMessageRestart = 9,
};

// A raw input event: kind 0 mouse x, 1 mouse y, 2 key down, 3 key up, 4 mouse
// button down, 5 up; for keys the value is the DirectInput key code.
struct RaceRawEvent {
  int kind;
  int value;
};
constexpr int kRawKeyDown = 2;
constexpr int kKeyEscape = 0x01;
constexpr int kKeyC = 0x2E;
constexpr int kKeyF3 = 0x3D;
constexpr int kKeyF4 = 0x3E;
constexpr int kKeyF5 = 0x3F;
constexpr int kKeyF6 = 0x40;
constexpr int kKeyF12 = 0x58;
constexpr int kModifierAlt = 4;

// --- Neighbours -------------------------------------------------------------
//
// Every slot may be left null when a record is installed: it then takes its
// default. Defaults do nothing and answer as a headless program without the
// module would (no message shown, no replay, nothing drawn).

// The program top and the render driver.
struct RaceProgramHooks {
  void (*callback_push)(void (*frame)(), void (*deactivate)(), void (*activate)());
  void (*callback_remove)(void (*frame)());
  void (*init_graph_system)(int lockable);
  void (*kill_graph_system)();
  void (*driver_suspend)();
  void (*driver_resume)();
  void (*driver_free_geometry)();
  void (*driver_reserved43)();
  // The engine's scene: texture names, visibility pages, the reset at the end.
  int (*register_texture)(const char* name, uint8_t flag);
  void (*vis_touch_pages)();
  void (*vis_free)();
  void (*reset_scene)();
  // Drawn-model stamps of a car's three level-of-detail models: 1 when any
  // of them was drawn in the last two frames (default 0: nothing is drawn).
  int (*car_drawn_recently)(int car);
};

// The race scene, cameras, in-race display, tags, particles and overlays.
struct RaceDisplayHooks {
  void (*setup_track)(const char* track, float dryness);
  void (*show_loading_screen)(int screen);
  // One step of the loading bar: phase 0 once for the track, 1 once a car.
  void (*update_loading_bar)(int phase);
  void (*free_loading_screen)();
  void (*load_cartags)();
  void (*start_race)(int flag);
  void (*render_frame)(void (*overlay)());
  void (*reset_debug_marks)();
  void (*camera_update)(PhysicsFrame* frame);
  void (*camera_handle_event)(int kind, int value);
  int (*camera_get_view)();
  void (*camera_set_view)(int view);
  void (*camera_set_mode)(int mode);
  int (*camera_get_mode)();
  void (*camera_set_free_pose)(const float* position);
  void (*camera_init_victory_lap)();
  void (*camera_table_free)();
  void (*particles_init)();
  void (*particles_update)();
  void (*particles_free)();
  void (*partgrph_load)();
  void (*cartag_reset)();
  void (*cartag_update)();
  void (*visor_mud_init)();
  void (*visor_mud_reset)();
  void (*visor_mud_spawn)();
  void (*visor_mud_free)();
  void (*exhaust_update)();
  void (*overlay_race_reset)();
  void (*playerid_init)();
  void (*skin_free_composed)();
  // In-race display.
  void (*ri_init)();
  void (*ri_free)();
  void (*ri_reset)();
  void (*ri_set_lap_record)(int32_t hundredths);
  void (*ri_set_final_placing)(int place);
  void (*ri_set_racing_event)(int racing);
  void (*ri_set_message)(int message);
  void (*ri_show_session_end)(int kind, int flag);
  void (*ri_draw)(int started, int replay_camera, int race_info);
  // Escape menu: lines are added in order with their handlers.
  void (*escape_menu_init)();
  void (*escape_menu_add_line)(const char* text, void (*handler)());
  void (*escape_menu_open)();
  void (*escape_menu_close)();
  int (*escape_menu_is_open)();
  void (*escape_menu_frame)();
  void (*escape_menu_free)();
};

// Input and sounds.
struct RaceInputSoundHooks {
  void (*clear_rawevent_latches)();
  // 1 and the next raw event, or 0 when none waits.
  int (*event_next_raw)(RaceRawEvent* out);
  void (*event_dispatch_raw)(const RaceRawEvent* event);
  int (*event_get_modifiers)();
  void (*event_update_actions)();
  void (*event_get_controls)(ControlSample* out);
  void (*event_reset)();
  void (*event_set_camera_action)(int enable, int variant);
  void (*ffjoy_zero_force)();
  void (*announce_race)(const char* key);
  void (*stop_announce)();
  void (*start_crowd)();
  void (*set_crowd)(int on);
  void (*play_end_music)();
  void (*stop_race_sounds)();
  void (*push_voices)();
  void (*pop_voices)();
  void (*drop_pushed_voices)();
};

// Replays.
struct RaceReplayHooks {
  void (*preinit)(int car_count);
  void (*set_car_name)(int car, const char* name);
  void (*init)(const char* track, int car_count, float length, int entire_race, float* fov_factor);
  // A network race's recorder: marked a network replay, with the local
  // player's car slot (-1 for a watcher) as the car it is watched from.
  void (*init_network)(const char* track, int car_count, float length, int entire_race,
                       float* fov_factor, int own_car);
  void (*close)(int flag);
  // A race's start: the last race's recording is not this one's.
  void (*forget_last_race)();
  void (*start_recording)();
  void (*stop_recording)();
  void (*record_keyframe)(int frame);
  void (*clear_record)();
  int (*get_state)();  // 0 idle, 1 recording, 2 playing back
  ReplayPlayMode (*get_play_mode)();
  void (*playback_begin)(PhysicsFrame* slot);
  void (*playback_end)();
  void (*playback_frame)(PhysicsFrame* slot);
  void (*clear_hit_lists)();
  int (*editor_has_keyboard)();
  int (*camera_takes_input)();
  void (*editor_event)(const RaceRawEvent* event, PhysicsFrame* slot);
  int (*get_aux_toggle)();
  void (*set_aux_toggle)(int on);
  int (*hud_visible)();
  void (*set_hud_visible)(int on);
  void (*viewer_screenshot)();
  void (*draw_hud)();
};

// The computer drivers.
struct RaceDriverHooks {
  void (*ai_init_race)();
  void (*ai_init_car_speed)(int car, float ability);
  void (*ai_free)();
  float (*ai_random_unit)();  // 0..1; default: the shared generator
};

// The race session's install functions (copied; null slots take defaults;
// null puts every default back).
void race_event_set_program_hooks(const RaceProgramHooks* hooks);
void race_event_set_display_hooks(const RaceDisplayHooks* hooks);
void race_event_set_input_sound_hooks(const RaceInputSoundHooks* hooks);
void race_event_set_replay_hooks(const RaceReplayHooks* hooks);
void race_event_set_driver_hooks(const RaceDriverHooks* hooks);
const RaceProgramHooks& race_event_program_hooks();
const RaceDisplayHooks& race_event_display_hooks();
const RaceInputSoundHooks& race_event_input_sound_hooks();
const RaceReplayHooks& race_event_replay_hooks();
const RaceDriverHooks& race_event_driver_hooks();

// --- The session --------------------------------------------------------------

// Start-up: no session under way and the session's first values, whatever
// an earlier run in this process left (a quit in the middle of a race leaves
// its session standing). The installed hooks and the settings stay.
void race_event_init();
// Sets the session up and pushes its frame. Called only by the menu shell.
void race_event_start(int event_type, void (*on_finish)());
RaceEventType race_event_get_type();
// The callback stack's deactivate and activate functions of the session.
void race_event_deactivate();
void race_event_activate();
// The frame function (race_frame.cpp).
void race_event_frame();
// The 2-D overlay the race scene draws over each frame.
void race_event_draw_overlay();
// The lap callback: the car, the lap just completed (1 = first), its time.
void race_event_lap_result(int car, int lap, float lap_time);
void race_event_play_finish_sound();
void race_event_play_wreck();
void race_event_announce_crash();
// Escape-menu handlers.
void race_event_menu_resume();
void race_event_menu_restart();
void race_event_menu_replay();
void race_event_menu_exit();
// The session's matrix hook: x column x fov factor, y column x fov factor x 1.33.
void race_event_matrix_hook(Matrix4* matrix);

// What the session holds, for the display, the wiring and the tests.
int race_event_is_running();
int race_event_player_car();
// The replay viewer, a mode beside the session, makes its own car 0 the
// player's car: the cockpit's paint and the player's input actions follow
// the index, and the last session's player slot may lie beyond the
// replay's cars.
void race_event_set_player_car(int car);
int race_event_laps();
int race_event_track_index();
int race_event_records_replays();
int race_event_race_info();
float race_event_fov_factor();
float race_event_ability(int car);
// The escape menu's lines of this session, in order (for tests).
int race_event_menu_line_count();
const char* race_event_menu_line(int i);

// The per-session race state of the frame (race_frame.cpp).
struct RaceState {
  int leave_request;
  int finished_escape_leaves;
  int started;
  float green_message_end;
  int white_flag;
  float white_message_end;
  int leader_finished;
  int player_finished;
  float finish_message_end;
  int victory_lap;
  float victory_lap_end;
  int victory_announced;
  int disqualified;
  int disqualification_mark;
  float disqualification_end;
  int formation_active;
  int yellow_countdown;
  int yellow_remaining;
  int broken_count;
  int broken_at_yellow;
  int wrong_way;
  int upside_down_frame;
  int half_way_said;
  int wreck_said;
  float last_crash_announcement;
  int mirror_allowed;
  int capture_request;
  float game_time;
  float target;
  int last_computed;
  int frame_limit;
  int render_count;
  int message;  // the message last shown (RaceEventMessage)
  // Saved when the escape menu's "replay" starts the in-session playback.
  int saved_render_count;
  float saved_game_time;
  int saved_last_computed;
  float saved_target;
};
const RaceState& race_event_state();
// The mirror toggle (F4) and the HUD toggle (F3).
int race_event_mirror_on();
// 1 while the session shows its own replay (the escape menu's "replay").
int race_event_playback_on();
// The capture request (Alt+C), handed over once: 1 when one was made since
// the last call, which clears it.
int race_event_take_capture_request();

// Test support: the session forgotten, every default hook back.
void race_event_test_reset();
