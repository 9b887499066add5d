// Path recordings: per car slot, the car's pose and a few display values of
// every physics frame. A car in motion mode 1 is not simulated: each frame
// its record in the physics frame is set from its path at the shared play
// index, which the race frame advances once per physics frame and every
// change of a car's control source rewinds.
//
// A path is read from the track's "record" folder ("car%d.ply") and may be
// appended to in memory; this program writes no path file.
//
// File ".ply", little-endian, no padding: u32 version (0..6; above 6 reads
// as 6), u32 count, then count frames of these fields in file order, each
// present from the version shown (else the value in brackets):
//   position 3 x f32, right, up, forward 9 x f32        0
//   compression 4 x u8 (wheel extension x 255 / travel) 1   (0)
//   steering f32                                         1   (0)
//   skid level, engine rpm, impact 3 x f32               2   (-1 each)
//   dominant terrain u8 (99 = none)                      3   (0)
//   impact terrain u8 (99 = none)                        6   (99)
//   rear tyre force 3 x u8 (component x 1.4 + 128)       4   (derived)
// A version-6 frame is 73 bytes. The stored force bytes are read and not
// used: each frame's rear tyre force is derived from the path itself (the
// sideways acceleration of the car at that frame).
//
// The count is checked against the bytes the file holds and against
// kPlaybackMaxFrames before anything is allocated; a short file, a count too
// large or a value that is not finite or beyond ±1e6 leaves the car without a path (with a
// trace line). A path-driven car without a path keeps its record as it was.
//
// Fatal: "Couldn't find playback recording file %s" when the file cannot be
// opened. Main thread only.
#pragma once
#include <cstdint>

#include "QS2/qs2_maths.h"
#include "race/car.h"
#include "race/framering.h"

constexpr int kPlaybackMaxFrames = 57 * 3600;
constexpr int kPlaybackLatestVersion = 6;
// The byte that stands for "no terrain".
constexpr uint8_t kPlaybackNoTerrain = 99;

// One frame of a path, in memory.
struct PathFrame {
  Vector3 right, up, forward;
  Vector3 position;  // the car's reference point
  uint8_t compression[kCarWheels];
  float steering;  // steer angle of wheel 0, radians
  float engine_rpm;
  float impact;
  float skid_level;
  uint8_t impact_terrain;    // 99 none
  uint8_t dominant_terrain;  // 99 none
  uint8_t rear_tyre_force[3];
};

// The bytes of one frame of a file of that version (0..6).
int playback_frame_bytes(int version);

// Every path emptied without freeing, spin angles 0, play index 0 (start-up).
void playback_init();
// Play index 0 and every spin angle 0.
void playback_reset();
// Play index + 1 (once per physics frame).
void playback_advance();
// Every path freed; counts and spin angles 0.
void playback_free_all();
// Appends the car's current pose to its path when it has one: entry
// min(write count, capacity - 1).
void playback_record_frame(const CarState* car_state, int car);
// Writes the car's record of the physics frame from its path at the play
// index (the last frame once the path is over); nothing without a path.
void playback_play_frame(FrameCarRecord* record, int car, const CarState* car_state);
// The path's position at the play index (the last frame once the path is
// over) and its move from the frame before (none at frame 0); the car's
// reference point and no move without a path.
void playback_get_motion(Vector3* position, Vector3* displacement, int car);
// Reads the car's path from a game path (see the header).
void playback_load(const char* path, int car);

int playback_count(int car);
int playback_play_index();
const PathFrame* playback_frame(int car, int i);

void playback_test_reset();
