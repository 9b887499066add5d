// Path recordings: the ".ply" reader for every version, the frame records a
// path writes, the end of a path, a car without one, and broken files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "core/bytes.h"
#include "race/car.h"
#include "race/playback.h"
#include "tests/race/race_fixture.h"
#include "tests/support/case_names.h"
#include "tests/support/fatal.h"
#include "tools/demo/record_demo.h"

namespace {

// The same file that put writes, in the game's spelling with backslashes; the two have to change
// together.
constexpr char kPath[] = "data\\tracks\\oval\\record\\car2.ply";

class Playback : public RaceTest {
 protected:
  Playback() {
    playback_test_reset();
    CarState& c = cars[2];
    // The expected values below rest on these two numbers: travel scales the compression bytes,
    // and radius turns distance into spin.
    for (CarWheel& w : c.wheels) {
      w.max_travel = 0.3f;
      w.radius = 0.4f;
    }
  }
  ~Playback() override { playback_test_reset(); }
  void put(const std::vector<uint8_t>& bytes) {
    write("tracks/oval/record/car2.ply", std::string(bytes.begin(), bytes.end()));
  }
};

// Frames along +x, 0.5 units a frame, with every field set.
std::vector<PathFrame> straight(int n) {
  std::vector<PathFrame> frames;
  for (int i = 0; i < n; ++i) {
    PathFrame f{};
    f.position = {0.5f * float(i), 1.0f, 2.0f};
    f.right = {0, 0, -1};
    f.up = {0, 1, 0};
    f.forward = {1, 0, 0};
    // A byte is a fraction of the wheel's travel: 255 gives the full 0.3, and 51 / 255 = 0.2 gives
    // 0.06.
    f.compression[0] = 255;
    f.compression[1] = 51;
    f.steering = 0.1f;
    // Differs from frame to frame, so a reader that picks the wrong frame shows up: frame 1 has
    // 4001.
    f.engine_rpm = 4000.0f + float(i);
    f.impact = 0.25f;
    f.skid_level = 0.5f;
    f.impact_terrain = 3;
    f.dominant_terrain = kPlaybackNoTerrain;
    // Deliberately not 128, the byte for no force, so a loader that kept the stored value would
    // fail the version test.
    f.rear_tyre_force[0] = 200;
    frames.push_back(f);
  }
  return frames;
}

struct VersionCase {
  const char* name;
  int version;
  int frame_bytes;
  // Each flag says whether the version stores a group of fields: compression also covers steering,
  // and rpm also covers skid level and impact. Those last three floats are the 12 bytes between
  // v1's 56 and v2's 68.
  bool compression, rpm, dominant, impact_terrain;
};
// gtest finds this by argument type and prints the case's name instead of the struct's raw bytes.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class PlaybackVersion : public Playback, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(PlaybackVersion, ReadsTheFieldsOfItsVersionAndDefaultsTheRest) {
  const VersionCase& v = GetParam();
  EXPECT_EQ(playback_frame_bytes(v.version), v.frame_bytes);
  std::vector<uint8_t> bytes = record_demo_path_file(straight(3), v.version);
  // An 8-byte header, version and frame count, comes before the frames: 8 + 3 x 73 = 227 bytes for
  // version 6.
  ASSERT_EQ(bytes.size(), size_t(8 + 3 * v.frame_bytes));
  // A version above 6 is read as 6.
  if (v.version == 6) bytes[0] = 9;
  put(bytes);
  playback_load(kPath, 2);
  ASSERT_EQ(playback_count(2), 3);
  // Frame 1 is checked because its position and engine speed differ from those of frame 0.
  const PathFrame* f = playback_frame(2, 1);
  ASSERT_NE(f, nullptr);
  EXPECT_FLOAT_EQ(f->position.x, 0.5f);
  EXPECT_FLOAT_EQ(f->forward.x, 1.0f);
  // The defaults are not alike: compression, steering and dominant terrain fall back to 0, engine
  // speed, skid level and impact to -1, and impact terrain to kPlaybackNoTerrain. Each differs
  // from what straight stores, so a field read and a field defaulted can be told apart.
  EXPECT_EQ(f->compression[0], v.compression ? 255 : 0);
  EXPECT_FLOAT_EQ(f->steering, v.compression ? 0.1f : 0.0f);
  EXPECT_FLOAT_EQ(f->engine_rpm, v.rpm ? 4001.0f : -1.0f);
  EXPECT_FLOAT_EQ(f->skid_level, v.rpm ? 0.5f : -1.0f);
  EXPECT_FLOAT_EQ(f->impact, v.rpm ? 0.25f : -1.0f);
  EXPECT_EQ(f->dominant_terrain, v.dominant ? kPlaybackNoTerrain : 0);
  EXPECT_EQ(f->impact_terrain, v.impact_terrain ? 3 : kPlaybackNoTerrain);
  // The stored force bytes give way to the path's own: a straight path
  // corners with no force.
  for (uint8_t b : f->rear_tyre_force) EXPECT_EQ(b, 128);
}

INSTANTIATE_TEST_SUITE_P(Versions, PlaybackVersion,
                         ::testing::Values(VersionCase{"v0", 0, 48, false, false, false, false},
                                           VersionCase{"v1", 1, 56, true, false, false, false},
                                           VersionCase{"v2", 2, 68, true, true, false, false},
                                           VersionCase{"v3", 3, 69, true, true, true, false},
                                           VersionCase{"v4", 4, 72, true, true, true, false},
                                           VersionCase{"v5", 5, 72, true, true, true, false},
                                           VersionCase{"v6_and_above", 6, 73, true, true, true,
                                                       true}),
                         case_name);

TEST_F(Playback, FramesPoseTheCarAndSpinItsWheelsUntilThePathEnds) {
  put(record_demo_path_file(straight(3)));
  playback_load(kPath, 2);
  FrameCarRecord r{};
  playback_play_frame(&r, 2, &cars[2]);  // frame 0 counts as the end
  EXPECT_FLOAT_EQ(r.velocity.x, 0.0f);
  EXPECT_FLOAT_EQ(r.engine_rpm, 0.0f);
  playback_advance();
  playback_play_frame(&r, 2, &cars[2]);
  EXPECT_FLOAT_EQ(r.position.x, 0.5f);
  EXPECT_FLOAT_EQ(r.position.y, 1.0f);
  EXPECT_FLOAT_EQ(r.extension[0], 0.3f);
  EXPECT_FLOAT_EQ(r.extension[1], 0.06f);
  for (float a : r.steer_angle) EXPECT_FLOAT_EQ(a, 0.1f);
  // Velocity is the move since the frame before, in units a frame: 0.5 - 0.
  EXPECT_FLOAT_EQ(r.velocity.x, 0.5f);
  EXPECT_FLOAT_EQ(r.engine_rpm, 4001.0f);
  // Distance times 1.27 over the wheel radius, here 1.5875 radians, which is under a full turn and
  // so sets no wrap.
  EXPECT_FLOAT_EQ(r.front_spin_angle, 0.5f * 1.27f / 0.4f);
  EXPECT_EQ(r.front_wrap, 0);
  EXPECT_EQ(r.impact_terrain, 3);
  // The path's marker for no terrain becomes -1 in the car's record.
  EXPECT_EQ(r.dominant_terrain, -1);
  EXPECT_FLOAT_EQ(r.skid_level, 0.5f);
  Vector3 position{}, move{};
  playback_get_motion(&position, &move, 2);
  EXPECT_FLOAT_EQ(position.x, 0.5f);
  EXPECT_FLOAT_EQ(move.x, 0.5f);
  // Past the end the last frame stands still, the spin kept.
  playback_advance();
  playback_advance();
  // Two advances from frame 1 lead past frame 2, the last one. Frame 2 was never played, so the
  // spin to be kept is still that of frame 1, while the position shown is frame 2's, 2 x 0.5 =
  // 1.0.
  const float spin = r.front_spin_angle;
  playback_play_frame(&r, 2, &cars[2]);
  EXPECT_FLOAT_EQ(r.position.x, 1.0f);
  EXPECT_FLOAT_EQ(r.velocity.x, 0.0f);
  EXPECT_FLOAT_EQ(r.engine_rpm, 0.0f);
  EXPECT_FLOAT_EQ(r.front_spin_angle, spin);
  // Rewinding zeroes the spin.
  playback_reset();
  playback_advance();
  playback_play_frame(&r, 2, &cars[2]);
  // One frame's worth again; had the spin run on, it would be 3.175.
  EXPECT_FLOAT_EQ(r.front_spin_angle, 0.5f * 1.27f / 0.4f);
}

TEST_F(Playback, SpinAnglesWrapPastAFullTurn) {
  std::vector<PathFrame> frames = straight(2);
  frames[1].position.x = 2.1f;  // 2.1 x 1.27 / 0.4 = 6.67 > 2 pi
  put(record_demo_path_file(frames));
  playback_load(kPath, 2);
  playback_advance();
  FrameCarRecord r{};
  playback_play_frame(&r, 2, &cars[2]);
  EXPECT_EQ(r.front_wrap, 1);
  // What is left after the wrap is 6.6675 - 6.2832 = 0.384 radians. The tolerance allows for float
  // rounding in the subtraction.
  EXPECT_NEAR(r.front_spin_angle, 2.1f * 1.27f / 0.4f - 2.0f * std::numbers::pi_v<float>, 1e-5f);
}

// Nothing has been loaded since the fixture's reset, so car 2 has no path. The record must come
// back untouched, and the motion falls back to the car's reference point with no movement; move
// starts at nines to show that the zeros are really written.
TEST_F(Playback, ACarWithoutAPathKeepsItsRecord) {
  FrameCarRecord r{};
  r.position = {7, 8, 9};
  r.engine_rpm = 123.0f;
  playback_play_frame(&r, 2, &cars[2]);
  EXPECT_FLOAT_EQ(r.position.x, 7.0f);
  EXPECT_FLOAT_EQ(r.engine_rpm, 123.0f);
  cars[2].reference_point = {1, 2, 3};
  Vector3 position{}, move{9, 9, 9};
  playback_get_motion(&position, &move, 2);
  EXPECT_FLOAT_EQ(position.z, 3.0f);
  EXPECT_FLOAT_EQ(move.x, 0.0f);
}

TEST_F(Playback, ACorneringPathGetsARearTyreForceTowardsTheInside) {
  put(record_demo_path_file(record_demo_oval_lap(0.5f)));
  playback_load(kPath, 2);
  // A frame in the east turn: the force points at the turn's centre (-x of
  // the car there when it runs north at the apex).
  int apex = -1;
  // A forward.z above 0.999 means within about 2.6 degrees of due north, and x > 0 keeps to the
  // east side. The last matching frame wins, and -1 is left if none does.
  for (int i = 0; i < playback_count(2); ++i)
    if (playback_frame(2, i)->forward.z > 0.999f && playback_frame(2, i)->position.x > 0) apex = i;
  ASSERT_GE(apex, 0);
  // Heading north, the car's right is +x, so a force towards the centre is negative and its byte
  // lies below 128.
  EXPECT_LT(playback_frame(2, apex)->rear_tyre_force[0], 128);
}

// Just the 8-byte header, so any count above zero promises frames that the file does not hold.
std::vector<uint8_t> ply_header(uint32_t version, uint32_t count) {
  ByteWriter w;
  w.write_le32(version);
  w.write_le32(count);
  return w.buffer();
}

TEST_F(Playback, ShortOrOversizedFilesGiveNoPath) {
  std::vector<uint8_t> short_file = record_demo_path_file(straight(3));
  short_file.pop_back();
  std::vector<uint8_t> nan_file = record_demo_path_file(straight(3));
  const float nan = std::nanf("");
  // Offset 8 is the first float of the first frame, straight after the header.
  std::memcpy(nan_file.data() + 8, &nan, 4);
  // Finite, but no track reaches 1e23 m.
  std::vector<uint8_t> far_file = record_demo_path_file(straight(3));
  const float far = 1e23f;
  std::memcpy(far_file.data() + 8, &far, 4);
  // One byte missing, a NaN, a value out of range, 1000 frames promised with none present, one
  // frame over the limit, a count whose size in bytes (0xFFFFFFFF x 48) does not fit in 32 bits,
  // and a file shorter than its header.
  for (const std::vector<uint8_t>& bytes :
       {short_file, nan_file, far_file, ply_header(6, 1000),
        ply_header(6, uint32_t(kPlaybackMaxFrames) + 1), ply_header(0, 0xFFFFFFFFu),
        std::vector<uint8_t>{6, 0, 0}}) {
    put(bytes);
    playback_load(kPath, 2);
    EXPECT_EQ(playback_count(2), 0) << bytes.size() << " bytes";
  }
  // A missing file is fatal, unlike a broken one, which just leaves the car without a path.
  EXPECT_FATAL(playback_load("data\\tracks\\oval\\record\\car9.ply", 9),
               "Couldn't find playback recording file data\\tracks\\oval\\record\\car9.ply");
}

}  // namespace
