// The race cameras: once per physics frame they decide where the viewer
// stands and looks, and write that pose into the physics frame being built
// (the display interpolates it; the race scene renders from it).
//
// Eleven modes (CameraMode): the in-car eye, a mouse-steered free camera, a
// pose from the fixed-camera table, a fixed point tracking the car, three
// orbits around the car, two cockpit views and two chase cameras, the second
// with wall avoidance. The player cycles through the views of CameraView;
// looking left or right turns the view with a short ease. A working pose
// holds the result for the modules that need "the current camera" (name
// tags, flames, particles, replays).
//
// Tuning comes from "%sgraphs\camera.txt" (four floats) and "%sgraphs\ttf.txt"
// (eight floats), both required; short files only trace and keep the values
// not read. Angles are radians, lengths world units.
//
// Every angle wrap takes a remainder and refuses values that are not finite;
// acos arguments are clamped; zero vectors fall back to fixed axes; the
// chase camera casts at most 15 rays a frame and keeps its hit list on the
// stack.
//
// Main thread only; no locks.
#pragma once
#include <cstdint>

#include "race/framering.h"

enum CameraMode : int {
  kCameraCar = 0,
  kCameraChopper = 1,
  kCameraTheatre = 2,
  kCameraTrakCam = 3,
  kCameraFixedRelCam = 4,
  kCameraFixedCam = 5,
  kCameraRelRelCam = 6,
  kCameraCarSee = 7,
  kCameraCarSeeBehind = 8,
  kCameraExternalView1 = 9,
  kCameraExternalView2 = 10,
};

// The player's views ("camera setting" of the game store): 0 chase near,
// 1 chase far, 2 in-car, 3 and 4 the cockpit view.
enum CameraView : int {
  kViewChaseNear = 0,
  kViewChaseFar = 1,
  kViewInCar = 2,
  kViewCockpit = 3,
  kViewCockpitAlt = 4,
};

// What the cameras need of modules above them, with harmless defaults.
struct CameraNeighbours {
  // Entry n of the fixed-camera table; default: the origin pose with
  // identity axes and both car bytes 255.
  void (*camera_table_get)(CameraPose* out, int n);
  // The path-playback frame index; default 0.
  int (*playback_frame)();
  // Game time in seconds; default clock_get_game_time.
  double (*game_time)();
};
void camera_set_neighbours(const CameraNeighbours* neighbours);

// Mouse events (camera_handle_event kinds).
enum : int { kCameraMouseX = 0, kCameraMouseY = 1, kCameraButtonDown = 4, kCameraButtonUp = 5 };

// The free camera (Chopper moves it; TrakCam and FixedCam stand at its
// position). The race frame and the replays write its position.
extern CameraPose camera_free_pose;
// -1 look left, 0 ahead, +1 right; written from the player's controls.
extern int camera_look_direction;
// While set, mode changes leave the look state alone (replays).
extern int camera_keep_look;
// The orbit angles the replays write.
extern float look_yaw;
extern float look_pitch;

void camera_init();
// Computes the pose for the current mode from the view car's record in
// `frame` and stores it in the frame's camera; nothing for null.
void camera_update(PhysicsFrame* frame);
void camera_select_mode(int mode);
void camera_set_mode(int mode);
int camera_get_mode();
void camera_enter_mode(int mode);
void camera_set_chase_preset(int preset);
void camera_chopper_stop();
void camera_handle_event(int kind, int value);
void camera_apply_zoom_keys();
void camera_change_view();
void camera_change_view_alt();
int camera_get_view();
void camera_set_view(int view);
void camera_init_victory_lap();
// The free camera at `position` (three floats) looking horizontally towards
// the world origin, or its start pose for null.
void camera_set_free_pose(const float* position);
void null_function_arg(int);

// The working pose: the current camera.
const CameraPose& camera_get_pose();
// The head offsets of the cockpit's shake.
void camera_get_shake(float* first, float* second);
// The chase preset in use (0 or 1).
int camera_get_chase_preset();

// 1 when the segments A-B and P-T (2-D) cross, ends included, with the
// crossing in *x.
int camera_segments_cross(const Vector2& a, const Vector2& b, const Vector2& p, const Vector2& t,
                          Vector2* x);

// Every value back to its start (tests).
void camera_test_reset();
