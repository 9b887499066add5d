// The ring of physics frames and the displayed frame.
//
// Every physics frame of a race is one complete picture of the world: the
// camera, the state of all 16 car slots and the player's controls that drove
// it. The ring keeps the last 16 of them; frame f lives in slot f mod 16
// (taken as 0..15 for negative f too) and a slot holds frame f only while
// its frame number equals f (-1 marks an empty slot). The race frame claims
// the slots of the frames it is about to compute (`framering_begin`), stores
// the player's controls into them, lets the cars and the camera fill them,
// and then builds the displayed frame by interpolating between the two
// physics frames around the pacing target (framepace.h). The car sounds are
// fed from the same slots. The replay viewer and the network race use the
// ring the same way.
//
// The displayed frame is one more `PhysicsFrame` outside the ring, read by
// the race scene, car visuals, flames, particles, skins and the network
// code. Its frame number and controls are never written, and of each car
// record only the words the interpolation names are; the rest keep what
// they held, across sessions too.
//
// Nothing here stops the program: a slot that does not hold the frame asked
// for gives null or leaves the displayed frame as it was, with a debug trace
// line. A caller that needs the slot treats its absence as fatal.
//
// Main thread only. A fixed array; nothing is allocated.
#pragma once
#include <cstddef>
#include <cstdint>

#include "QS2/qs2_maths.h"
#include "race/car.h"
#include "race/control_sample.h"

constexpr int kFrameRingSize = 16;
// At most this many physics frames are computed for one displayed frame.
constexpr int kFrameRingMaxBatch = 15;

// Where the viewer stands and looks in one frame.
struct CameraPose {
  Vector3 position;  // eye point, world units
  Vector3 right;     // unit axes; right = up x forward, up = forward x right
  Vector3 up;
  Vector3 forward;
  uint8_t follow_car;    // car slot in view; 255 none
  uint8_t interior_car;  // car slot whose body is not drawn; 255 none
};

// One car in one physics frame, 40 words. Written from the car's record by
// the car step for cars in motion mode 0 or 3, from the path recording for
// motion mode 1, and left as it was in motion mode 2.
struct FrameCarRecord {
  Vector3 position;  // the car's reference point
  Vector3 right;
  Vector3 up;
  Vector3 forward;
  float extension[kCarWheels];    // front left, front right, rear left, rear right
  float steer_angle[kCarWheels];  // radians
  float front_spin_angle;         // radians, within -2 pi .. 2 pi
  float rear_spin_angle;
  // +1 when 2 pi was taken off the spin angle in this frame, -1 when it was
  // added, else 0.
  int32_t front_wrap;
  int32_t rear_wrap;
  // The 13 words copied from the car's engine_rpm .. last_speed.
  float engine_rpm;
  float impact;
  float skid_level;
  int32_t dominant_terrain;
  int32_t impact_terrain;
  Vector3 impact_direction;
  Vector3 rear_tyre_force;
  float suspension_activity;
  float last_speed;
  Vector3 velocity;  // momentum x inv_mass
};
static_assert(sizeof(FrameCarRecord) == 40 * 4, "a frame car record is 40 words");
static_assert(offsetof(FrameCarRecord, last_speed) - offsetof(FrameCarRecord, engine_rpm) ==
                  offsetof(CarState, last_speed) - offsetof(CarState, engine_rpm),
              "the frame record's 13 car words mirror the car record's");

struct PhysicsFrame {
  int32_t frame_number;  // -1 when empty
  CameraPose camera;
  FrameCarRecord cars[kCarSlots];  // car-slot order
  ControlSample controls;
};

// The car sound handler the feed calls: the previous and the current frame
// of a pair, and whether they come from an in-session replay. Defaults do
// nothing.
struct FrameRingNeighbours {
  void (*sound_update)(const PhysicsFrame* previous, const PhysicsFrame* current, int replay);
  // After the last pair of a batch.
  void (*sound_end_crash_frame)();
};
// Installs the record (copied; null slots take their defaults). Null puts
// every default back.
void framering_set_neighbours(const FrameRingNeighbours* neighbours);

// Every slot empty. At the start and restart of every race, replay viewer
// session and network race.
void framering_clear();
// Claims the slots of frames *last_computed + 1 .. limit. When more than 15
// frames are pending, or limit is below *last_computed, the older frames are
// skipped: *last_computed becomes limit - 15. The caller then computes the
// frames from its (possibly moved) *last_computed + 1 up to limit.
void framering_begin(int* last_computed, int limit);
// Copies the sample into the controls of `frame`'s slot and returns 1 when
// that slot holds the frame; otherwise 0 and nothing changes.
int framering_set_controls(const ControlSample* sample, int frame);
// The slot holding `frame`, or null (always null for -1).
PhysicsFrame* framering_get(int frame);
// Rebuilds the displayed frame at fractional frame p (the pacing target):
// the frames around p are blended (beyond the latest claimed frame the step
// extrapolates from the two latest); a camera cut (a jump of more than
// sqrt(50) units, or a turn of the forward axis of more than 60 degrees)
// shows the later frame unblended. A frame that is missing, or a p that is
// not a number, leaves the displayed frame as it was.
void framering_interpolate(float p);
// The displayed frame.
const PhysicsFrame* framering_display();
// How replay playback moves through the recorded frames. A replay's cut
// list stores it as one byte (0 NORMAL .. 4 SLOW-MO); a single step
// (kFrameAdvance) is never stored and leaves playback in kPause.
enum class ReplayPlayMode : uint8_t {
  kNormal,
  kPause,
  kReverse,
  kFastForward,
  kSlowMotion,
  kFrameAdvance
};
// Playback in `mode` moves forward in time at some pace, so its frames carry
// the cars' sounds.
constexpr bool framering_mode_plays_sounds(ReplayPlayMode mode) {
  return mode == ReplayPlayMode::kNormal || mode == ReplayPlayMode::kFastForward ||
         mode == ReplayPlayMode::kSlowMotion;
}

// Hands every pair of consecutive frames of the last batch to the car sound
// handler, then ends the crash frame; a missing slot stops the feed at once
// (and the end is not called). `replay` is 1 for an in-session replay.
void framering_feed_sounds(int replay);
// The latest claimed frame and the batch start (the last frame computed
// before the current batch).
int framering_latest();
int framering_batch_start();

// Test support: every slot zeroed and empty, the displayed frame zeroed,
// the default neighbours.
void framering_test_reset();
