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
// Camera paths: a cut may carry a recorded path of camera poses, one point
// every 5 frames of the cut (kReplayPathStep), which the camera follows
// when the cut plays (a SPIN cut looks at its car from the path, a BLIMP
// cut takes the path's orientation too). A path is recorded by playing
// the cut on its own after a countdown of kReplayPathCountdownFrames
// while the player steers the camera; a path always has at least one
// point. Paths live in memory and are written with the cut list; no
// reader takes them back from a file.
//
// Auto TV changes the camera kind by itself at random every 100 ticks
// (game_rand) while no movie plays.
//
// The race cameras (presentation/camera.h), the cars and the replay's ring
// are used directly: this module sits above them. Main thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "QS2/qs2_maths.h"
#include "presentation/camera.h"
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
constexpr int kReplayKindModes[kReplayCameraKinds] = {kCameraCar,       kCameraExternalView2,
                                                      kCameraRelRelCam, kCameraCarSeeBehind,
                                                      kCameraTrakCam,   kCameraChopper};
constexpr float kReplayTvZoom = 1.6f;
// Frames between two choices of the TV camera.
constexpr int kReplayTvChoiceFrames = 50;
// What a camera already chosen is preferred by, in world units.
constexpr float kReplayTvStickiness = 20.0f;

// Frames of a cut between two path points.
constexpr int kReplayPathStep = 5;
// The countdown before a path is recorded: 3 seconds of playback frames,
// a message at each whole second left.
constexpr int kReplayPathCountdownFrames = 180;
// Orbit angles (yaw, pitch in radians) of the SPIN camera that auto TV
// picks from.
constexpr float kReplaySpinPresets[3][2] = {
    {0.126786f, -0.300001f}, {-3.024445f, -0.664074f}, {-1.461623f, -0.153455f}};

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
  ReplayPlayMode type;
  uint8_t camera;  // ReplayCameraKind
  uint8_t car;     // replay car index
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
// From replay_init: the free camera starts at the first TV camera, aimed
// (replay_aim_free_camera), the pose of the fixed camera kept before.
void replay_camera_setup();
// With two TV cameras or more, turns the free camera's saved pose to look
// from where it stands towards the second TV camera, up kept upwards.
void replay_aim_free_camera();
// The free camera's saved pose (the flying pose while it is on). While
// the free camera is on (replay_set_free_camera) the player steers it with
// the mouse while Ctrl is held.
CameraPose replay_free_camera_pose();
// From replay_playback_end: TV mode and the free camera off (its pose kept).
void replay_camera_playback_end();
// While auto TV is on (replay_set_auto_tv), per playback frame: at ticks
// that are multiples of 100 (in fast forward also the tick after) one time
// in three TVCAM comes on, or goes off for COCKPIT, CHASE or SPIN (1, 3
// and 4 in 8, SPIN at one of kReplaySpinPresets). Not in PAUSE, with the
// free camera on, or while a movie or a single cut plays. Playback calls it.
void replay_auto_tv_frame();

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
// From playback begin: the replay's viewed car becomes the player's car.
void replay_camera_view_player();
void replay_next_car();

// The editor's camera switches. Auto TV: the camera changes kind by itself
// (off by the camera cycle and the free camera). The free camera (BLIMP):
// on, the camera is the Chopper at the free camera's own pose; off, the
// pose is kept for next time and the mode before comes back. Either
// switch sets the edited cut's camera (replay_cut_edited).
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
// A replay's own cut list (read from its file) in place of the default
// cut, the first selected.
void replay_cut_list_take(std::vector<ReplayCut> cuts);
void replay_cut_set_default();
void replay_cut_add();
// Removes cut `index`; the list keeps one cut at least and nothing is
// removed while a movie, a single cut or a path countdown runs. The cut
// before it is selected. 1 when removed.
int replay_cut_remove(int index);
// The cut the editor's panel and camera controls change: the selected cut
// (the first when none is selected); -1 without cuts.
int replay_cut_edited();
void replay_cut_order(int index);
void replay_cut_set(int index, int start, int end, ReplayPlayMode type, int camera, int car);
void replay_cut_begin();
// Plays the cut list from the first cut; per frame `replay_movie_frame`
// moves from cut to cut and pauses at the end.
void replay_movie_start();
int replay_movie_playing();
void replay_movie_stop();
void replay_movie_frame(const PhysicsFrame* frame);
// The selected cut's camera path: sized by the cut's type (at least one
// point; fatal "could not allocate camera path, out of memory"), freed,
// and followed at the cut's frame (the free camera's pose written).
int replay_cut_path_length(const ReplayCut& cut);
void replay_cut_alloc_path();
void replay_cut_free_path();
void replay_cut_follow_path(const PhysicsFrame* frame);
// Path recording: the countdown starts on the selected cut (the replay
// waits at the cut's start, paused); per playback frame it counts down
// and then plays the cut alone while every 5th frame's camera pose is
// stored. Messages on the HUD's line tell the countdown, the time left
// ("RECORDING PATH %.1fS") and the end ("PATH RECORDED").
void replay_path_countdown_start();
int replay_path_countdown();  // frames left, 0 when none runs
void replay_path_countdown_frame();
int replay_path_recording();
// 1 while a single cut plays on its own (path recording or `replay_cut_play`).
int replay_cut_path_playing();
// Plays the selected cut on its own with its path, then pauses.
void replay_cut_play();
// A playback control used while a movie or a single cut plays: stops it
// with "PATH RECORDING CANCELLED" (the half path dropped) or "PLAYBACK
// INTERRUPTED"; a SPIN cut gets its SPIN camera back. 0 when nothing played.
int replay_movie_interrupt();
// Test support.
void replay_camera_test_reset();
