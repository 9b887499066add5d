// Replay cameras and cuts: during playback the view is chosen by a camera
// kind on top of the race cameras, and the replay can be arranged as a cut
// list (stretches of replay time with a play mode, a camera kind and a
// followed car).
//
// Kinds: 0 COCKPIT (camera mode Car), 1 CHASE (ExternalView2), 2 SPIN
// (RelRelCam), 3 TOWBAR (CarSeeBehind), 4 TVCAM (TrakCam at the TV camera
// nearest the viewed car, zoom 1.6), 5 BLIMP (the free camera, Chopper).
//
// TV cameras come from the track's store, section "replay info", float
// array "tv cameras" (4 floats a camera: position and range); a track
// without them gets one camera at "victory lap info"/"finish camera pos",
// or at the origin.
//
// The race cameras (presentation/camera.h), the cars and the replay's ring
// are used directly: this module sits above them. Main thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "QS2/qs2_maths.h"
#include "race/framering.h"

enum ReplayCameraKind : int {
  kReplayCockpit = 0,
  kReplayChase = 1,
  kReplaySpin = 2,
  kReplayTowbar = 3,
  kReplayTvCam = 4,
  kReplayBlimp = 5,
};
constexpr int kReplayCameraKinds = 6;
// The race camera mode of each kind.
constexpr int kReplayKindModes[kReplayCameraKinds] = {0, 10, 6, 8, 3, 1};
constexpr float kReplayTvZoom = 1.6f;
// Frames between two choices of the TV camera.
constexpr int kReplayTvChoiceFrames = 50;
// What a camera already chosen is preferred by, in world units.
constexpr float kReplayTvStickiness = 20.0f;

struct TvCamera {
  Vector3 position;
  float range;
};

struct ReplayCameraPathPoint {
  Vector3 position;
  uint32_t orientation;  // 32-bit packed quaternion
};

struct ReplayCut {
  int32_t start;  // first tick
  int32_t end;    // last tick
  int32_t pause;  // frames a PAUSE cut holds
  uint8_t type;   // ReplayPlayMode
  uint8_t camera; // ReplayCameraKind
  uint8_t car;    // replay car index
  std::vector<ReplayCameraPathPoint> path;
};

// Reads the TV cameras of `track` (a track catalogue name); an unknown
// track gets one camera at the origin.
void replay_load_tv_cameras(const char* track);
const std::vector<TvCamera>& replay_tv_cameras();
// The TV camera for a car at `car_position`: the lowest distance - range,
// the camera `current` (or -1) preferred by 20.
int replay_choose_tv_camera(const Vector3& car_position, int current);
// Per playback frame while TV mode is on: counts frames and picks the TV
// camera for the viewed car every 50 frames (at once when none is chosen).
void replay_pick_tv_camera(const PhysicsFrame* frame);
void replay_reset_free_camera();

// The current kind and its application; cycling as the editor's camera
// button does (a kind whose mode is already on is skipped; past TVCAM back
// to COCKPIT).
int replay_camera_kind();
void replay_set_camera_kind(int kind);
void replay_cycle_camera_kind();
int replay_tv_mode();
int replay_tv_camera_index();
// The viewed car of the replay (a replay car index) and the step to the
// next car by race position.
int replay_viewed_car();
void replay_set_viewed_car(int index);
void replay_next_car();

// The editor's camera switches. Auto TV: the camera changes kind by itself
// (off by the camera cycle and the free camera). The free camera (BLIMP):
// on, the camera is the Chopper at the free camera's own pose; off, the
// pose is kept for next time and the mode before comes back. Either
// switch sets the first cut's camera.
int replay_auto_tv();
void replay_set_auto_tv(int on);
int replay_free_camera_on();
void replay_set_free_camera(int on);
// The TV camera is chosen anew at the next pick (after a car change).
void replay_tv_camera_choose_again();

// The cut list: one cut after replay_init (the default cut covers the
// whole replay once the replay is shown), cuts added after the selection.
int replay_cut_count();
const ReplayCut* replay_cut(int index);
int replay_selected_cut();
void replay_cut_select(int index);
void replay_cut_reset();  // one cut, selected
void replay_cuts_free();  // no cut, none selected
void replay_cut_set_default();
void replay_cut_add();
void replay_cut_order(int index);
void replay_cut_set(int index, int start, int end, int type, int camera, int car);
void replay_cut_begin();
// Plays the cut list from the first cut; per frame `replay_movie_frame`
// moves from cut to cut and pauses at the end.
void replay_movie_start();
int replay_movie_playing();
void replay_movie_stop();
void replay_movie_frame(const PhysicsFrame* frame);
// Test support.
void replay_camera_test_reset();
