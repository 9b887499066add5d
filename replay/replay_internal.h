// The recorder's module state, shared by the recorder, the file format and
// playback (replay*.cpp) and no other module. Main thread only.
#pragma once
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "replay/replay.h"

struct ReplayRecorder {
  int state = 0;  // 0 idle, 1 recording, 2 playing back
  int num_cars = 0;
  ReplayCar cars[kReplayMaxCars] = {};
  ReplayInfo info = {};
  int slot_index[kReplayMaxCars] = {};  // car slot -> replay car index, -1
  int index_slot[kReplayMaxCars] = {};  // replay car index -> car slot, -1
  int last_keyframe_frame = -1;
  ReplayKeyframes ring;  // record_length x num_cars
  int record_length = 0;
  int head = 0, tail = 0;
  int keyframes_written = 0;
  ReplayKeyframes keyframe_buffer;  // stream-only mode
  int stream_only = 0;
  int stream = 0;
  std::FILE* stream_file = nullptr;
  long stream_data_start = 0;
  long stream_count_offset = 0;  // where the header's keyframe count lies
  std::vector<ReplayDamageHit> hits;
  std::vector<ReplayDamageHit> starting;  // num_cars x 8
  // Recorded hits carry their jitter table's seed; hits read from a file
  // do not (the file has no room for it) and use the table at hand.
  int hits_have_table_seed = 1;
  int network = 0;
  // A network race's own car slot, recorded as replay car 0; -1 for none.
  int own_slot = -1;
  int editor = 0;
  void (*viewer_frame)() = nullptr;
  void (*viewer_deactivate)() = nullptr;
  void (*viewer_activate)() = nullptr;
  float* zoom = nullptr;
  int export_fps = 15;
  float export_ticks_rate = 14.25f;
  int export_quality = 0;
  int saved_camera_mode = 0;
  int player_car = -1;

  // Playback (replay_playback.cpp).
  ReplayPlayMode play_mode = ReplayPlayMode::kPause;
  // The play mode whose button shows pressed when it is not the mode's own
  // (a forward mode asked for at the end tick).
  std::optional<ReplayPlayMode> lit_mode;
  int current_keyframe = 0;
  int sub_tick = 0;
  int keyframe_offset = 0;
  int elapsed_ticks = 0;
  int half_tick = 0;
  int frame_advance = -1;
  int voices_live = 1;
  int aux_toggle = 1;
  int hud_hidden = 0;
  int hud_active = 0;
  int exporting = 0;
  int timeline_drag = 0;
  int ctrl_held = 0;
  int camera_kind = 0;
  int saved_view_car = 0;
  int saved_camera_view = 1;  // the camera view number before playback
  float saved_zoom = 0.0f;
  int saved_mirror = 0;  // the rear-view mirror's setting before playback
  int saved_motion[kReplayMaxCars] = {};
  int motion_saved = 0;
  // A stream playback that kept only the last keyframes: ring row r is
  // stream keyframe r + ring_base (hits keep their stream numbering).
  int ring_base = 0;
  int ring_from_stream = 0;
};

extern ReplayRecorder rec;
extern ReplayNeighbours replay_hooks;

// Stream keyframe number or ring index of a hit -> ring row for playback.
inline int replay_hit_row(const ReplayDamageHit& h) { return h.keyframe - rec.ring_base; }

// The slot and index tables from the `registered` flags: slot order, a
// network race's own car first.
void replay_build_slot_tables();
// The car table in replay car index order, as a file's header lists it.
void replay_cars_in_index_order(ReplayCar out[kReplayMaxCars]);
// The keyframe block's count: ring steps from head to tail.
int replay_saved_keyframe_count();
// A fatal error of this module (the location is this file's).
[[noreturn]] void replay_fatal(const char* message);
// Puts the playback time at `tick` (keyframe, sub-tick, offsets).
void replay_go_to_tick(int tick);
// The cubic through x0..x3 taken at -1, 0, 1, 2, at t in 0..1 between x1
// and x2: car positions between keyframes and camera path positions.
float replay_cubic(float x0, float x1, float x2, float x3, float t);
// The cars' motion modes saved at playback begin go back (in-race replay).
void replay_restore_motion_modes();
