// The race scene: turns one displayed frame into a picture, and the
// rear-view mirror drawn into it.
//
// It owns the scene of one race: the track model with its view hierarchy
// and alpha meshes, one visual car model per car slot (16 slots) with its
// suspension points, materials and wheel scales, the fog, sky and ambient
// colours, the mirror's rectangle and the options read at set-up (car tags,
// shadows, car detail). Every frame is drawn in a fixed order of passes:
// cockpit, track, skid marks, cars, alpha meshes, car tags, flames and
// particles, visor mud, name tags, the mirror, the frame statistics and the
// caller's 2-D overlay (the in-race display).
//
// Life of a race (the race session, the replay viewer and the network race
// drive it): `newrender_setup_track` at race start, one
// `newrender_load_car_model` per car, `newrender_start_race`, then
// `newrender_render_frame` once per displayed frame (it reads the
// interpolated frame, framering_display(), and its camera pose), and
// `newrender_end_race` at the end. `newrender_init` runs once at start-up
// and `newrender_shutdown` from the clean-up stack.
//
// Wetness and dryness: the race session turns the track's wetness into the
// dryness (1 - wetness) it hands `newrender_setup_track`; that is the one
// conversion (race_event.cpp, its track step). The session also writes the
// tyre grip's wetness itself (race_settings.h), so the scene writes no
// grip value and passes the dryness on to the track surface unchanged.
//
// Frame stamps: every draw pass (the main view, the mirror, each car in each
// of them) takes the next value of one per-draw counter as the engine frame
// number, so a mesh shared by several cars is drawn for each of them and no
// stamp of one pass can equal the stamp of a later one.
//
// Missing or broken data is fatal (the messages are listed with each call).
// Main thread only; no locks.
#pragma once
#include <cstdint>

#include "QS2/engine_types.h"
#include "QS2/pool_list.h"

constexpr int kNewrenderSlots = 16;

// What the scene calls of modules that draw beside it or that it sets up.
// The defaults are the in-race display, the car tags and the player name
// tags themselves; the other slots do nothing until their modules exist.
struct NewrenderNeighbours {
  // The track surface and traction map (track folder, catalogue index,
  // wetness 0 dry .. 1 wet).
  void (*terrain_prepare_track)(const char* track, int track_index, float wetness);
  // The loading picture of the track about to load (linked track flag).
  void (*show_loading_screen)(int linked);
  // High-resolution skins on or off.
  void (*skin_set_high_res)(int on);
  // The composed paint textures of a car slot ("car%d.tex" and
  // "caralpha%d.tex" as the skin code made them); 0 when the slot has none,
  // and the model keeps its own textures.
  int (*skin_textures)(int slot, const char** body, const char** alpha);
  // The in-race display's vehicle type and its race message (9 before the
  // start, 1 finished; default 0).
  void (*hud_set_car_class)(int vehicle_type);
  int (*hud_race_message)();
  // Effects set up with the track and drawn with each frame.
  void (*exhaust_init)();
  void (*exhaust_draw)();
  void (*skidmark_init)();
  void (*skidmark_draw)();
  void (*draw_car_tags)();
  void (*draw_name_tags)(int spectator);
  void (*draw_visor_mud)();
  // The lap tracking's debug drawing (only while its switch is on).
  void (*lap_debug_draw)();
};
// Installs the record (copied; null slots take their defaults). Null puts
// every default back.
void newrender_set_neighbours(const NewrenderNeighbours* neighbours);
// The installed record; every slot is set.
const NewrenderNeighbours& newrender_get_neighbours();

// --- life cycle ---------------------------------------------------------------

// Start-up: the scene record back to its first values (a scene an earlier
// run left is dropped; the neighbours stay), the world-matrix hook list, the
// scene's lists and the 16 slots' lists; last-seen frames -1000.
void newrender_init();
// Sets the scene up for a race on `track` (a catalogue folder name) with the
// track's dryness 0..1 (clamped; not a number counts as dry). Fatal: an unknown track (catalogue);
// "registry error:\nmissing 'sky colour'" when the track store has no
// three-value "sky colour".
void newrender_setup_track(const char* track, float dryness);
// Loads car `car`'s visual model into `slot` with its suspension points.
// Fatal: an unknown car or skin (catalogues), "registry error:\nmissing 'qs2
// filename'", "registry error:\nmissing 'skin data source'", "Last character
// of string '%s' is not a digit\n%s, line %d", "Couldn't find point in
// suspension file for %s (lod level %d, wheel %d, point %d)\n%s, line %d",
// and a malformed suspension file (its path and line named). A missing
// suspension file is not an error.
void newrender_load_car_model(const char* car, int slot);
// After the cars are loaded: the cockpit of the player's vehicle type
// (unless spectating), every registered texture made resident, the engine's
// name tables freed and the scene's device resources created.
void newrender_start_race(int spectator);
// Renders one frame of the displayed frame and returns the new frame
// counter. `overlay` (or none) draws the 2-D display on top.
int newrender_render_frame(void (*overlay)());
// Frees what the race loaded: suspension tables, the track's and the cars'
// objects with their nodes, the view hierarchy and visibility cells (objects
// with levels of detail stay for QS2_LodFreeAll); frame counter 0.
void newrender_end_race();
// Frees an object list a model load returned: its nodes, and with
// `free_meshes` also each object (QS2_FreeObject).
void newrender_free_car_model(PoolList* list, int free_meshes);
// Clean-up hook: every level-of-detail record (QS2_LodFreeAll), then the
// scene of a race still standing (newrender_end_race), before the engine
// frees its pool.
void newrender_shutdown();
// Once per race frame (nothing is plotted in this build).
void newrender_reset_debug_marks();

// --- per-car visuals ----------------------------------------------------------

// Radius and width scale of a wheel; its height offset becomes (radius scale
// - base radius scale) x the wheel's radius. Out-of-range slots and wheels
// are ignored.
void newrender_set_wheel_scale(int slot, int wheel, float base_radius_scale, float radius_scale,
                               float width_scale);
// A specular material (red, green, blue, alpha and power).
struct NewrenderMaterial {
  float red, green, blue, alpha;
  float power;
};
// Power 0: all zero; exactly 4 colour values: copied with the power; anything
// else: (0.3, 0.3, 0.3, 0.3) with power 50.
void newrender_make_material(NewrenderMaterial* out, const float* colour, int count, float power);
void newrender_set_body_material(int slot, const float* colour, int count, float power);
void newrender_set_second_material(int slot, const float* colour, int count, float power);

// --- flags of the race session ---------------------------------------------------

void newrender_set_victory_lap(int on);
void newrender_set_replay_playback(int on);
void newrender_set_mirror_allowed(int on);
// The mirror switched on or off (F4 in a race); the set-up reads it from
// "enable rearview".
void newrender_set_mirror_enabled(int on);
// 1 asks for one picture at full detail (it becomes 2, then 0).
void newrender_set_capture_request(int request);
// 1 while a capture is pending (no overlay text then).
int newrender_capture_pending();

// --- state for other modules and tests ----------------------------------------------

// The mirror's screen rectangle (pixels, inclusive) and its culling factor.
struct NewrenderMirror {
  int left, top, right, bottom;
  float aspect;  // the mirror's pixel aspect a
  float cull_y;  // s = a x H / W
  int enabled;   // "enable rearview"
};
const NewrenderMirror& newrender_get_mirror();
uint32_t newrender_get_sky_colour();
int newrender_get_frame_counter();
// Cars drawn by detail class 0, 1, 2 in the last frame.
void newrender_get_car_counts(int counts[3]);
// Whether the car of the slot was drawn in the last frame, and the frame in
// which it was last seen inside the view.
int newrender_car_visible(int slot);
int newrender_car_last_seen(int slot);
// 1 when the car of the slot was drawn, in the main view or the mirror, in
// one of the last two frames.
int newrender_car_drawn_recently(int slot);
// The slot's model node (null without a model).
SceneNode* newrender_get_car_model(int slot);
// Detail options read at set-up: car detail 0..2, shadows on.
int newrender_get_car_detail();
int newrender_shadows_on();
// The alpha-mesh path of a model path: the extension of its last path
// component replaced by `extension`; empty when that component has none.
void newrender_replace_extension(const char* path, const char* extension, char* out, int size);

// Everything back to its start values, without freeing engine records (tests).
void newrender_test_reset();
