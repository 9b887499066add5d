/*
 * Keeps one recorded path of motion per car slot and plays it back a frame at a time into the
 * car's frame record. A path enters through playback_load, which parses a file of any supported
 * version and replaces its tyre force bytes with ones derived from the path, and
 * playback_record_frame can then write live car state over it. All slots share one play index,
 * which playback_advance moves on without a limit; the readers hold at the last frame instead.
 * Wheel spin is not stored but accumulated per slot from the distance between frames, so playback
 * must run in frame order and start from a reset.
 */
#include "race/playback.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/bytes.h"
#include "core/etrace.h"
#include "race/record_file.h"

namespace {

// A slot counts as having a path only when frames is not empty and write_count is above 0; the
// players test both before indexing.
struct PathRecording {
  int write_count = 0;
  // Set from the loaded frame count. Recording writes below it and does nothing while it is 0.
  int capacity = 0;
  std::vector<PathFrame> frames;  // empty: no path
};

PathRecording paths[kCarSlots];
int play_index = 0;
float front_spin[kCarSlots], rear_spin[kCarSlots];

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
// Wheel spin of a path-driven car: distance travelled x this / radius.
constexpr float kPathSpinFactor = 1.27f;
// The force bytes: component x 1.4 + 128, read back as (byte - 128) / 1.4.
constexpr float kForceByteScale = 1.4f;
constexpr float kForceByteInverse = 0.7142857f;
// Sideways acceleration (world units per step squared) to the rear tyre
// force of the derived bytes: one g of cornering gives 20.
constexpr float kDerivedForcePerAcceleration = 20.0f / 0.00302f;

bool slot_ok(int car) { return car >= 0 && car < kCarSlots; }

// A terrain outside 0..255, such as -1 for none, becomes the marker, and terrain_of turns the
// marker back into -1.
uint8_t terrain_byte(int terrain) {
  return terrain < 0 || terrain > 255 ? kPlaybackNoTerrain : uint8_t(terrain);
}
int terrain_of(uint8_t b) { return b == kPlaybackNoTerrain ? -1 : int(b); }

uint8_t force_byte(float component) {
  const float v = component * kForceByteScale + 128.0f;
  // Written as a negated test so that a NaN also gives 0 and never reaches the cast. The cast
  // drops the fraction: a component of 1 gives 129.4, stored as 129 and read back as about 0.71.
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return uint8_t(v);
}

Vector3 sub(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// The rear tyre force bytes of every frame from the path's own sideways
// acceleration at that frame.
void derive_forces(std::vector<PathFrame>& frames) {
  const size_t n = frames.size();
  for (size_t j = 0; j < n; ++j) {
    Vector3 a{0, 0, 0};
    // The second difference needs a neighbour on both sides, so the first and last frames keep
    // zero acceleration and store 128, which reads back as no force.
    if (j > 0 && j + 1 < n) {
      const Vector3 p0 = frames[j - 1].position, p1 = frames[j].position,
                    p2 = frames[j + 1].position;
      a = {p2.x - 2 * p1.x + p0.x, p2.y - 2 * p1.y + p0.y, p2.z - 2 * p1.z + p0.z};
    }
    const Vector3 r = frames[j].right;
    // Only the part of the acceleration along the car's right axis counts. With right = (1, 0, 0)
    // and 0.00302 sideways, side is 20 and the x byte about 156, while y and z stay 128.
    const float side = (a.x * r.x + a.y * r.y + a.z * r.z) * kDerivedForcePerAcceleration;
    frames[j].rear_tyre_force[0] = force_byte(r.x * side);
    frames[j].rear_tyre_force[1] = force_byte(r.y * side);
    frames[j].rear_tyre_force[2] = force_byte(r.z * side);
  }
}

bool sane3(Vector3 v) { return file_float_ok(v.x) && file_float_ok(v.y) && file_float_ok(v.z); }

Vector3 read_vector(ByteReader& in) {
  Vector3 v;
  v.x = in.read_le_f32();
  v.y = in.read_le_f32();
  v.z = in.read_le_f32();
  return v;
}

// The frame the play index shows: its index and whether the path is at its end.
int current_frame(const PathRecording& p, bool* at_end) {
  int j = play_index;
  *at_end = false;
  // Past the end the last frame is held. With 10 frames, index 9 still plays as moving, while
  // index 10 gives frame 9 with at_end set.
  if (p.frames.empty() || p.write_count <= 0 || j < 0 || j >= p.write_count) {
    j = p.write_count - 1;
    *at_end = true;
  }
  // write_count can grow past the stored frames when recording continues on a full path, so the
  // index is also bounded by the vector.
  j = std::min(j, int(p.frames.size()) - 1);
  // Frame 0 is reported as at the end too, because it has no earlier frame to take a movement
  // from. Callers may therefore read frame j - 1 whenever at_end is false.
  if (j <= 0) {
    j = 0;
    *at_end = true;
  }
  return j;
}

// Removes at most one full turn and returns the turn taken off: 6.5 becomes about 0.217 and
// returns 1. A larger excess stays for later calls.
float wrap(float* angle) {
  if (*angle > kTwoPi) {
    *angle -= kTwoPi;
    return 1.0f;
  }
  if (*angle < -kTwoPi) {
    *angle += kTwoPi;
    return -1.0f;
  }
  return 0.0f;
}

}  // namespace

// The bytes one frame takes in a file of this version: 48 for version 0, 68 for version 2, 72 for
// version 4. It must agree with the reads in playback_load, whose length check relies on it.
int playback_frame_bytes(int version) {
  const int v = std::clamp(version, 0, kPlaybackLatestVersion);
  int bytes = 48;
  if (v >= 1) bytes += 4 + 4;
  if (v >= 2) bytes += 12;
  if (v >= 3) bytes += 1;
  if (v >= 6) bytes += 1;
  if (v >= 4) bytes += 3;
  return bytes;
}

void playback_init() {
  // The frames stay allocated, but zero counts make every slot behave as if it had no path.
  for (PathRecording& p : paths) p.write_count = p.capacity = 0;
  for (int car = 0; car < kCarSlots; ++car) front_spin[car] = rear_spin[car] = 0.0f;
  play_index = 0;
}

// Rewinds to the first frame and keeps the paths, so the same recording can be played again.
void playback_reset() {
  play_index = 0;
  for (int car = 0; car < kCarSlots; ++car) front_spin[car] = rear_spin[car] = 0.0f;
}

void playback_advance() { ++play_index; }

void playback_free_all() {
  // Assigning a fresh record releases the frames as well as the counts. The play index is left as
  // it is.
  for (PathRecording& p : paths) p = PathRecording{};
  for (int car = 0; car < kCarSlots; ++car) front_spin[car] = rear_spin[car] = 0.0f;
}

void playback_record_frame(const CarState* c, int car) {
  if (!slot_ok(car) || !c) return;
  PathRecording& p = paths[car];
  if (p.frames.empty() || p.capacity <= 0) return;
  // Once the path is full, each further frame overwrites the last entry.
  PathFrame& f = p.frames[size_t(std::min(p.write_count, p.capacity - 1))];
  f.right = c->right;
  f.up = c->up;
  f.forward = c->forward;
  f.position = c->reference_point;
  for (int w = 0; w < kCarWheels; ++w) {
    const float v = c->wheels[w].extension * c->wheels[w].travel_byte_scale;
    f.compression[w] = !(v > 0.0f) ? 0 : v >= 255.0f ? 255 : uint8_t(v);
  }
  // One steering angle is stored, taken from wheel 0; playback gives it to all the wheels.
  f.steering = c->wheels[0].steer_angle;
  f.engine_rpm = c->engine_rpm;
  f.impact = c->impact;
  f.skid_level = c->skid_level;
  f.impact_terrain = terrain_byte(c->impact_terrain);
  f.dominant_terrain = terrain_byte(c->dominant_terrain);
  for (int k = 0; k < 3; ++k) f.rear_tyre_force[k] = force_byte((&c->rear_tyre_force.x)[k]);
  if (p.write_count < kPlaybackMaxFrames) ++p.write_count;
}

void playback_play_frame(FrameCarRecord* r, int car, const CarState* c) {
  if (!r || !c || !slot_ok(car)) return;
  const PathRecording& p = paths[car];
  // Without a path the record stays as it was.
  if (p.frames.empty() || p.write_count <= 0) return;
  bool at_end = false;
  const int j = current_frame(p, &at_end);
  const PathFrame& f = p.frames[size_t(j)];
  r->position = f.position;
  r->right = f.right;
  r->up = f.up;
  r->forward = f.forward;
  for (int w = 0; w < kCarWheels; ++w) {
    r->extension[w] = float(f.compression[w]) * c->wheels[w].max_travel / 255.0f;
    r->steer_angle[w] = f.steering;
  }
  if (!at_end) {
    // The velocity is the movement over one frame, not per second.
    const Vector3 v = sub(f.position, p.frames[size_t(j - 1)].position);
    r->velocity = v;
    const float d = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Each call adds this frame's distance to the spin, so playing the same frame twice would turn
    // the wheels twice. The test avoids dividing by a zero radius.
    if (c->wheels[0].radius > 0.0f) front_spin[car] += d * kPathSpinFactor / c->wheels[0].radius;
    if (c->wheels[2].radius > 0.0f) rear_spin[car] += d * kPathSpinFactor / c->wheels[2].radius;
    r->front_wrap = int32_t(wrap(&front_spin[car]));
    r->rear_wrap = int32_t(wrap(&rear_spin[car]));
    r->engine_rpm = f.engine_rpm;
  } else {
    // A car held at either end stands still: the spin angles keep their values and no turn is
    // reported.
    r->front_wrap = r->rear_wrap = 0;
    r->velocity = {0, 0, 0};
    r->engine_rpm = 0.0f;
  }
  r->front_spin_angle = front_spin[car];
  r->rear_spin_angle = rear_spin[car];
  r->skid_level = f.skid_level;
  r->impact = f.impact;
  r->rear_tyre_force = {(float(f.rear_tyre_force[0]) - 128.0f) * kForceByteInverse,
                        (float(f.rear_tyre_force[1]) - 128.0f) * kForceByteInverse,
                        (float(f.rear_tyre_force[2]) - 128.0f) * kForceByteInverse};
  r->impact_terrain = terrain_of(f.impact_terrain);
  r->dominant_terrain = terrain_of(f.dominant_terrain);
}

void playback_get_motion(Vector3* position, Vector3* displacement, int car) {
  if (!position || !displacement || !slot_ok(car)) return;
  const PathRecording& p = paths[car];
  // Without a path the car's live position is given, with no movement.
  if (p.frames.empty() || p.write_count <= 0) {
    *position = cars[car].reference_point;
    *displacement = {0, 0, 0};
    return;
  }
  int j = play_index;
  // Unlike playback_play_frame, a held last frame still reports its final step: with 10 frames,
  // index 15 gives frame 9 and the movement from frame 8.
  if (j < 0 || j >= p.write_count) j = p.write_count - 1;
  j = std::clamp(j, 0, int(p.frames.size()) - 1);
  *position = p.frames[size_t(j)].position;
  *displacement = j > 0 ? sub(p.frames[size_t(j)].position, p.frames[size_t(j - 1)].position)
                        : Vector3{0, 0, 0};
}

void playback_load(const char* path, int car) {
  if (!slot_ok(car)) return;
  // The old path goes first, so a load that is rejected below leaves the car without one.
  paths[car] = PathRecording{};
  const size_t limit =
      8 + size_t(playback_frame_bytes(kPlaybackLatestVersion)) * size_t(kPlaybackMaxFrames);
  const std::optional<RecordFileBytes> file = record_file_read(path, limit);
  if (!file) ETRACE_FATAL("Couldn't find playback recording file %s", path);
  ByteReader in(file->bytes.data(), file->bytes.size());
  const uint32_t raw_version = in.read_le32();
  const uint32_t count = in.read_le32();
  // A newer version is read as the latest known one. The minimum is taken while unsigned, so a
  // huge number cannot turn negative in the cast.
  const int version = int(std::min(raw_version, uint32_t(kPlaybackLatestVersion)));
  // The count is checked against the limit and the bytes present before memory is reserved for it.
  // Extra bytes after the frames are accepted.
  if (in.failed() || count > uint32_t(kPlaybackMaxFrames) ||
      in.remaining() < size_t(count) * size_t(playback_frame_bytes(version))) {
    debug_print("Playback recording file %s is short or its count is too large\n", path);
    return;
  }
  // Frames are parsed into a local vector and handed to the slot only when every value has passed,
  // so a half-read path is never played.
  std::vector<PathFrame> frames(count);
  for (PathFrame& f : frames) {
    f.position = read_vector(in);
    f.right = read_vector(in);
    f.up = read_vector(in);
    f.forward = read_vector(in);
    // Fields that an older version lacks get fixed defaults. The read order is the file layout and
    // must not change; the version 6 terrain byte comes before the three force bytes of version 4.
    for (uint8_t& b : f.compression) b = version >= 1 ? in.read_u8() : 0;
    f.steering = version >= 1 ? in.read_le_f32() : 0.0f;
    f.skid_level = version >= 2 ? in.read_le_f32() : -1.0f;
    f.engine_rpm = version >= 2 ? in.read_le_f32() : -1.0f;
    f.impact = version >= 2 ? in.read_le_f32() : -1.0f;
    f.dominant_terrain = version >= 3 ? in.read_u8() : 0;
    f.impact_terrain = version >= 6 ? in.read_u8() : kPlaybackNoTerrain;
    if (version >= 4) in.skip(3);  // replaced by the derived bytes below
    if (!sane3(f.position) || !sane3(f.right) || !sane3(f.up) || !sane3(f.forward) ||
        !file_float_ok(f.steering) || !file_float_ok(f.skid_level) ||
        !file_float_ok(f.engine_rpm) || !file_float_ok(f.impact)) {
      debug_print("Playback recording file %s holds a value that is not a number or out of range\n",
                  path);
      return;
    }
  }
  if (in.failed()) return;
  derive_forces(frames);
  PathRecording& p = paths[car];
  p.frames = std::move(frames);
  p.write_count = p.capacity = int(count);
}

int playback_count(int car) { return slot_ok(car) ? paths[car].write_count : 0; }
int playback_play_index() { return play_index; }

// The pointer refers to the slot's own storage, so it must not be kept across a load or a free of
// that car's path.
const PathFrame* playback_frame(int car, int i) {
  if (!slot_ok(car)) return nullptr;
  const PathRecording& p = paths[car];
  if (i < 0 || i >= std::min(p.write_count, p.capacity) || size_t(i) >= p.frames.size())
    return nullptr;
  return &p.frames[size_t(i)];
}

void playback_test_reset() {
  playback_free_all();
  play_index = 0;
}
