/*
 * Checks the computer drivers' data and arithmetic on the demo oval: reading line files, finding a
 * car's place on a line, loading parameters and difficulty, setting the pace and pushing cars
 * apart. The fixture writes the demo data and chooses the track but does not yet read the race
 * data, so a test can change or remove files first; start() then builds the catalogues and sets up
 * the race. Cars are posed by hand, without physics. The frame and clock are globals that the
 * drivers read through hooks, and a test sets the clock to pick a moment of the race.
 */
#include "ai/ai.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ai/ai_hooks.h"
#include "core/bytes.h"
#include "core/game_rand.h"
#include "race/car.h"
#include "race/car_hooks.h"
#include "tests/race/race_fixture.h"
#include "tests/support/case_names.h"
#include "tests/support/demo_world.h"
#include "tools/demo/ai_demo.h"
#include "tools/mkdemo/demo.h"

namespace {

// The constructor puts both back, since they outlive a test. A clock of 100 s is well past the
// first 12 s, in which the field is held together, so a pace test sees no such pull unless it sets
// an earlier time.
int test_frame = 1000;
float test_clock = 100.0f;
int frame_now() { return test_frame; }
float clock_now() { return test_clock; }

class AiTest : public RaceTest {
 protected:
  AiTest() {
    ai_test_reset();
    test_frame = 1000;
    test_clock = 100.0f;
    AiNeighbours n{};
    n.physics_frame = frame_now;
    n.race_clock = clock_now;
    ai_set_neighbours(&n);
    // The demo's computer drivers' data (the oval's "AI lap times" are in
    // its track store already).
    demo_world_write(dir.path(), {demo_write_ai});
    choose_track("oval");
    car_count = 8;
  }
  ~AiTest() override { ai_test_reset(); }

  // The demo oval's track store with the given sections ("AI lap times").
  void track_keys(const std::string& keys) { write_store_sections("tracks/oval/track.str", keys); }
  // Drivers over the demo lines, the catalogues built.
  void start() {
    // Files and hooks that a test changes must be in place by now, because the race setup below
    // reads them.
    build_catalogues();
    ai_init_race();
  }
  // Puts a car on line `line` at point i, heading along it.
  static void place(int car, int line, int i) {
    // Sets the pose alone: no momentum, and the driver's line indices stay as they were. A test
    // that needs those indices calls ai_reset_car afterwards.
    const AiLinePoint& p = ai_lines[line].points[i];
    cars[car].position = p.position;
    cars[car].forward = p.direction;
    cars[car].up = {0, 1, 0};
    cars[car].right = {p.direction.z, 0, -p.direction.x};
  }
};

// Builds a line file: for each block a count, then its floats, little-endian. The count is written
// as given and not checked against the number of floats, so a test can make a file whose counts
// are wrong.
std::vector<uint8_t> block_file(const std::vector<std::vector<float>>& blocks,
                                const std::vector<int>& counts) {
  ByteWriter out;
  // The loop runs over the counts, so blocks needs at least as many entries, empty ones included.
  for (size_t b = 0; b < counts.size(); ++b) {
    out.write_le_s32(counts[b]);
    for (float v : blocks[b]) out.write_le_f32(v);
  }
  return out.buffer();
}

// --- Line file ------------------------------------------------------------------

TEST_F(AiTest, LineFileReadsBothPointForms) {
  std::vector<float> three_long;
  for (int i = 0; i < 3; ++i)
    for (float v : {float(i), 1.0f, 2.0f, 0.0f, 0.0f, 1.0f, 0.25f, 0.5f}) three_long.push_back(v);
  std::vector<float> two_short;
  for (int i = 0; i < 2; ++i)
    for (float v : {float(i), 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 8.5f}) two_short.push_back(v);
  // The sign of a count tells the form of its points. Here -3 means three points of eight floats,
  // with gain and speed value apart, and 2 means two points of seven, with both packed into the
  // last float.
  const std::vector<uint8_t> file = block_file({three_long, two_short, {}, {}}, {-3, 2, 0, 0});
  ai_read_lines(file.data(), file.size(), "rec");
  ASSERT_EQ(ai_lines[0].count, 3);
  EXPECT_EQ(ai_lines[0].points[2].position.x, 2.0f);
  EXPECT_EQ(ai_lines[0].points[2].direction.z, 1.0f);
  EXPECT_EQ(ai_lines[0].points[2].gain, 0.25f);
  EXPECT_EQ(ai_lines[0].points[2].speed_value, 0.5f);
  ASSERT_EQ(ai_lines[1].count, 2);
  // The packed 8.5 comes apart into a gain of 0.5 and a speed value of 0.8.
  EXPECT_FLOAT_EQ(ai_lines[1].points[1].gain, 0.5f);
  EXPECT_FLOAT_EQ(ai_lines[1].points[1].speed_value, 0.8f);
  EXPECT_EQ(ai_lines[2].count, 0);
  EXPECT_EQ(ai_lines[3].count, 0);
}

TEST_F(AiTest, DemoLinesRoundTripInBothForms) {
  std::vector<AiDemoLine> lines = ai_demo_oval_lines();
  std::vector<uint8_t> file = ai_demo_line_file(lines);
  ai_read_lines(file.data(), file.size(), "rec");
  for (int k = 0; k < kAiLines; ++k) {
    ASSERT_EQ(ai_lines[k].count, int(lines[size_t(k)].points.size()));
    // The long form stores the fields as they are, so the points must match bit for bit. The short
    // form further down goes through packing and is compared with a tolerance.
    for (int i = 0; i < ai_lines[k].count; ++i)
      ASSERT_EQ(std::memcmp(&ai_lines[k].points[i], &lines[size_t(k)].points[size_t(i)],
                            sizeof(AiLinePoint)),
                0);
  }
  // The short form packs a gain and a speed value of the 0.1 grid.
  for (AiDemoLine& line : lines)
    for (size_t i = 0; i < line.points.size(); ++i) {
      // Gains run from -2 to 1 with a period of 4 and speed values from 1.0 down to 0.4 with a
      // period of 7. The periods share no factor, so 28 points in a row cover every pair, negative
      // gains included.
      line.points[i].gain = float(int(i % 4)) - 2.0f;
      line.points[i].speed_value = 1.0f - 0.1f * float(i % 7);
    }
  file = ai_demo_line_file(lines, true);
  ai_read_lines(file.data(), file.size(), "rec");
  for (int i = 0; i < ai_lines[0].count; ++i) {
    ASSERT_NEAR(ai_lines[0].points[i].gain, lines[0].points[size_t(i)].gain, 1e-5f) << i;
    ASSERT_NEAR(ai_lines[0].points[i].speed_value, lines[0].points[size_t(i)].speed_value, 1e-5f)
        << i;
  }
}

struct BadLineFile {
  const char* name;
  std::vector<uint8_t> bytes;
};
void PrintTo(const BadLineFile& b, std::ostream* os) { *os << b.name; }

// Most of these start from one good long point and three empty blocks and then break a single
// rule, so that the refusal can be traced to that rule.
std::vector<BadLineFile> bad_line_files() {
  const std::vector<float> one(8, 1.0f);
  std::vector<float> nan_point = one;
  nan_point[3] = NAN;
  // Finite, but no track reaches 1e23 m (the race would overflow later).
  std::vector<float> far_point = one;
  far_point[0] = 1e23f;
  // The whole file is 48 bytes: a count of 4, a point of 32 and three zero counts of 4. Without
  // the last 9 it is 39 bytes long and ends one byte short of the second count.
  std::vector<uint8_t> truncated = block_file({one, {}, {}, {}}, {-1, 0, 0, 0});
  truncated.resize(truncated.size() - 9);
  std::vector<uint8_t> trailing = block_file({one, {}, {}, {}}, {-1, 0, 0, 0});
  trailing.push_back(0);
  // TooManyPoints carries the data for all its 301 points, so it is the count that must be refused
  // and not a lack of bytes. INT32_MIN has no positive counterpart in 32 bits, so a reader that
  // simply negates the count would overflow.
  return {
      {"TooManyPoints",
       block_file({std::vector<float>(301 * 8, 1.0f), {}, {}, {}}, {-301, 0, 0, 0})},
      {"CountBeyondFile", block_file({one, {}, {}, {}}, {-2, 0, 0, 0})},
      {"FewerBlocks", block_file({one, {}, {}}, {-1, 0, 0})},
      {"Truncated", truncated},
      {"TrailingBytes", trailing},
      {"NotANumber", block_file({nan_point, {}, {}, {}}, {-1, 0, 0, 0})},
      {"BeyondRange", block_file({far_point, {}, {}, {}}, {-1, 0, 0, 0})},
      {"MostNegativeCount", block_file({{}, {}, {}, {}}, {INT32_MIN, 0, 0, 0})},
  };
}

class AiBadLineFile : public AiTest, public ::testing::WithParamInterface<BadLineFile> {};

// Good lines are read first so that a partial read would show. In TrailingBytes, for example, the
// four blocks are well formed and just the end is wrong; a reader that stored them as it went
// would have replaced the lines before finding out.
TEST_P(AiBadLineFile, IsRefusedAndKeepsTheLines) {
  const std::vector<uint8_t> good = ai_demo_line_file(ai_demo_oval_lines());
  ai_read_lines(good.data(), good.size(), "good");
  const int before = ai_lines[0].count;
  EXPECT_FATAL(ai_read_lines(GetParam().bytes.data(), GetParam().bytes.size(), "data\\rec"),
               "ai record file data\\rec is damaged");
  EXPECT_EQ(ai_lines[0].count, before);
}

INSTANTIATE_TEST_SUITE_P(Files, AiBadLineFile, ::testing::ValuesIn(bad_line_files()), case_name);

TEST_F(AiTest, MissingLineFileIsFatal) {
  remove("tracks/oval/ai/chareasy/rec");
  build_catalogues();
  // The message gives the game's form of the path, with data in front and backslashes, while the
  // test names the same file relative to the data folder.
  EXPECT_FATAL(ai_init_race(),
               "Couldn't open ai record file data\\tracks\\oval\\ai\\chareasy\\rec");
}

// --- Curve and line places ------------------------------------------------------------

TEST_F(AiTest, CurvePassesThroughItsPointsAndStaysOnStraights) {
  start();
  const AiLine& line = ai_lines[0];
  // The last index is included because its neighbours on the curve lie across the end of the line,
  // where the indices wrap to 0.
  for (int i : {0, 5, 39, 100, line.count - 1}) {
    const AiLinePoint p = ai_line_point(0, i, 0.0f);
    EXPECT_NEAR(p.position.x, line.points[i].position.x, 1e-3f) << i;
    EXPECT_NEAR(p.position.z, line.points[i].position.z, 1e-3f) << i;
  }
  // Mid-way along the south straight the curve is the straight itself.
  const AiLinePoint mid = ai_line_point(0, 10, 0.5f);
  EXPECT_NEAR(mid.position.z, line.points[10].position.z, 1e-4f);
  EXPECT_NEAR(mid.position.x, (line.points[10].position.x + line.points[11].position.x) / 2, 1e-4f);
}

TEST_F(AiTest, LineParamFindsTheSegmentAndSideTellsLeftFromRight) {
  start();
  const AiLine& line = ai_lines[0];
  AiLineTrack track{};
  // The three lookups start from index 10. A car a quarter of the way to point 11 stays on segment
  // 10, one past point 11 moves to 11, and one behind point 10 moves back to 9.
  track.index = 10;
  Vector3 at = line.points[10].position;
  at.x += 0.25f * (line.points[11].position.x - at.x);
  int index;
  float t;
  ai_line_param(at, 0, track, &index, &t);
  EXPECT_EQ(index, 10);
  EXPECT_NEAR(t, 0.25f, 1e-4f);
  // Past the next gate: the next point at t = 0.
  at.x = line.points[11].position.x + 1.0f;
  ai_line_param(at, 0, track, &index, &t);
  EXPECT_EQ(index, 11);
  // The lookup does not measure how far past the point the car is: t is 0 although the car stands
  // 1 unit beyond it.
  EXPECT_EQ(t, 0.0f);
  // Behind the point: the segment before it.
  at.x = line.points[10].position.x - 1.0f;
  ai_line_param(at, 0, track, &index, &t);
  EXPECT_EQ(index, 9);
  EXPECT_GT(t, 0.0f);
  // Heading east on the south straight the infield (+z) is on the left.
  Vector3 right_of_line = line.points[10].position;
  right_of_line.z -= 2.0f;
  EXPECT_NEAR(ai_line_side(10, 0, 0.0f, right_of_line), 2.0f, 1e-4f);
  // From 2 units on the right to 2 units on the left, so the sign of the side flips: positive is
  // right of the line, negative is left.
  right_of_line.z += 4.0f;
  EXPECT_NEAR(ai_line_side(10, 0, 0.0f, right_of_line), -2.0f, 1e-4f);
}

TEST_F(AiTest, FirstTwoCarsStartOnDifferentLinesAtTheirNearestPoints) {
  start();
  place(0, 0, 12);
  place(1, 1, 50);
  ai_reset_car(0);
  ai_reset_car(1);
  EXPECT_EQ(ai_drivers[0].line_current, 1);
  EXPECT_EQ(ai_drivers[0].line_target, 1);
  EXPECT_EQ(ai_drivers[1].line_current, 0);
  EXPECT_EQ(ai_drivers[0].track[0].index, 12);
  EXPECT_EQ(ai_drivers[1].track[1].index, 50);
  EXPECT_EQ(ai_drivers[0].start_position[0], cars[0].position.x);
  // The start direction is the heading on the ground, stored as two numbers of unit length.
  EXPECT_NEAR(ai_drivers[1].start_direction[0] * ai_drivers[1].start_direction[0] +
                  ai_drivers[1].start_direction[1] * ai_drivers[1].start_direction[1],
              1.0f, 1e-5f);
  // A car facing the other way picks the point that faces its way, not the
  // nearest: in the infield a little nearer the south straight, facing west,
  // it takes the north straight.
  cars[2].position = ai_lines[0].points[12].position;
  cars[2].position.z = -20.0f;
  cars[2].forward = {-1, 0, 0};
  const int nearest = ai_nearest_point(0, cars[2].position, cars[2].forward);
  EXPECT_NE(nearest, 12);
  EXPECT_GT(ai_lines[0].points[nearest].position.z, 0.0f);
}

TEST_F(AiTest, TrackingFollowsACarAroundTheLapAndCatchesUpAfterAJump) {
  start();
  place(0, 1, 0);
  ai_reset_car(0);
  // Drive car 0 along line 1 in 2 m steps: every line index follows.
  const AiLine& line = ai_lines[1];
  // The last round goes from the final point back to point 0, so the index has to wrap as well.
  for (int i = 0; i < line.count; ++i) {
    const int next = (i + 1) % line.count;
    // The second half step ends exactly on the next point, and by then the index must have reached
    // it.
    for (int s = 1; s <= 2; ++s) {
      const float f = float(s) / 2;
      cars[0].position = {line.points[i].position.x +
                              f * (line.points[next].position.x - line.points[i].position.x),
                          0,
                          line.points[i].position.z +
                              f * (line.points[next].position.z - line.points[i].position.z)};
      ai_track_lines(0);
    }
    ASSERT_EQ(ai_drivers[0].track[1].index, next) << i;
  }
  // A jump half a lap on: the probe brings the index there within a few sweeps.
  place(0, 1, 100);
  for (int step = 0; step < 80; ++step) ai_track_lines(0);
  EXPECT_NEAR(ai_drivers[0].track[1].index, 100, 1);
  EXPECT_NEAR(ai_drivers[0].track[0].index, 100, 2);
}

// --- Parameters and difficulty ---------------------------------------------------------

TEST_F(AiTest, GlobalParametersComeFromTheTrackFolderFirst) {
  build_catalogues();
  ai_load_params();
  EXPECT_FLOAT_EQ(ai_general_sensor_mod, 0.55f);
  EXPECT_EQ(ai_lines[0].start_interp, 30);
  EXPECT_EQ(ai_lines[1].end_interp, 60);
  EXPECT_EQ(ai_lines[2].end_interp, 0);
  // This file holds two of the keys. They win over the earlier values, while the start interp it
  // leaves out must stay at 30.
  write("tracks/oval/ai/chareasy/select.str",
        "\n[AI Params]\n\ngeneral sensor mod = 0.4\nEnd Interp = 90\n");
  ai_load_params();
  EXPECT_FLOAT_EQ(ai_general_sensor_mod, 0.4f);
  EXPECT_EQ(ai_lines[0].start_interp, 30);
  EXPECT_EQ(ai_lines[0].end_interp, 90);
  // With both files gone the error names the one in the shared ai folder.
  remove("tracks/oval/ai/chareasy/select.str");
  remove("ai/select.str");
  EXPECT_FATAL(ai_load_params(),
               "AI global parameters file does not exist:\n'data\\ai\\select.str'");
}

TEST_F(AiTest, BrokenDifficultyStoreIsFatal) {
  // The section name lacks its closing bracket, which makes the store unreadable.
  write("ai/ai_difficulty.str", "[AI lap times\n");
  build_catalogues();
  try {
    ai_init_race();
    ADD_FAILURE() << "expected a fatal error";
  } catch (const FatalError& e) {
    // rfind with a start position of 0 can match nowhere but at the front, so this checks how the
    // message begins and leaves the reader's own details after it open.
    EXPECT_EQ(std::string(e.what()).rfind(
                  "registry restore error reading file 'data\\ai\\ai_difficulty.str':\n", 0),
              0u)
        << e.what();
  }
}

struct DifficultyCase {
  const char* name;
  const char* keys;
  int vehicle_class;  // of the player's car; -1 no player
  float race, race2, arcade, arcade_mod;
};
void PrintTo(const DifficultyCase& c, std::ostream* os) { *os << c.name; }

// The class the hook below reports for whatever slot is asked, set by the test before the race
// setup reads it.
int player_class = 0;
int vehicle_type(int) { return player_class; }

class AiDifficulty : public AiTest, public ::testing::WithParamInterface<DifficultyCase> {};

TEST_P(AiDifficulty, ComesFromTheTrackAndThePlayersClass) {
  const DifficultyCase& c = GetParam();
  track_keys(std::string("\r\n[AI lap times]\r\n\r\n") + c.keys);
  // The shared factors for the two classes, 0.5 for pure and 0.8 for prod. They apply when the
  // track has no difficulty key for the player's class.
  write("ai/ai_difficulty.str",
        "\n[AI lap times]\n\npure difficulty = 0.5\nprod difficulty = 0.8\n");
  player_class = c.vehicle_class;
  // Without a player there is no class to go by, so the track's values are used unscaled.
  car_player = c.vehicle_class < 0 ? -1 : 0;
  CarNeighbours n{};
  n.slot_vehicle_type = vehicle_type;
  car_set_neighbours(&n);
  start();
  EXPECT_FLOAT_EQ(ai_race_difficulty, c.race);
  EXPECT_FLOAT_EQ(ai_race_difficulty2, c.race2);
  EXPECT_FLOAT_EQ(ai_arcade_difficulty, c.arcade);
  EXPECT_FLOAT_EQ(ai_arcade_mod, c.arcade_mod);
}

// Class 0 uses the pure keys, class 1 the prod keys and class 2 neither. In PureFactor the track
// has no pure key, so both race values are scaled: 0.9 x 0.5 = 0.45 and 0.8 x 0.5 = 0.4. In
// PureKeys the track's own 1.1 replaces both race values and no factor is applied. A race
// difficulty2 that is left out takes the value of the first.
INSTANTIATE_TEST_SUITE_P(
    Cases, AiDifficulty,
    ::testing::Values(
        DifficultyCase{"Defaults", "", 2, 1.0f, 1.0f, 0.7f, 0.65f},
        DifficultyCase{"SecondFollowsFirst", "race difficulty = 0.9\r\n", 2, 0.9f, 0.9f, 0.7f,
                       0.65f},
        DifficultyCase{"NoPlayer", "race difficulty = 0.9\r\n", -1, 0.9f, 0.9f, 0.7f, 0.65f},
        DifficultyCase{"PureFactor", "race difficulty = 0.9\r\nrace difficulty2 = 0.8\r\n", 0,
                       0.45f, 0.4f, 0.7f, 0.65f},
        DifficultyCase{
            "PureKeys",
            "race difficulty = 0.9\r\npure difficulty = 1.1\r\npure arcade difficulty = 0.6\r\n"
            "pure arcade mod = 0.5\r\nprod difficulty = 0.3\r\n",
            0, 1.1f, 1.1f, 0.6f, 0.5f},
        DifficultyCase{"ProdFactor", "arcade difficulty = 0.75\r\npure difficulty = 1.1\r\n", 1,
                       0.8f, 0.8f, 0.75f, 0.65f},
        DifficultyCase{"ProdKeys", "prod difficulty = 0.95\r\nprod arcade mod = 0.6\r\n", 1, 0.95f,
                       0.95f, 0.7f, 0.6f},
        DifficultyCase{"ModifiedIgnoresClassKeys",
                       "pure difficulty = 1.1\r\nprod difficulty = 0.3\r\n", 2, 1.0f, 1.0f, 0.7f,
                       0.65f}),
    case_name);

TEST_F(AiTest, WheelAlignComesFromTheTrack) {
  track_keys("\r\n[AI lap times]\r\n\r\nrace wheel align = 0.75\r\n");
  start();
  EXPECT_FLOAT_EQ(ai_race_wheel_align, 0.75f);
}

// --- Pace ---------------------------------------------------------------------------

TEST_F(AiTest, CarSpeedFollowsAbilityAndRaisesTheLargestPace) {
  start();
  for (int car = 0; car < 2; ++car) {
    // With these three fields at 1 the formula leaves the ability as it is, so 0.9 comes out as
    // 0.9.
    cars[car].acceleration_reciprocal = 1.0f;
    cars[car].player_simulation_excess = 1.0f;
    cars[car].player_simulation_blend = 1.0f;
  }
  ai_init_car_speed(0, 0.9f);
  EXPECT_FLOAT_EQ(ai_drivers[0].pace_base, 0.9f);
  EXPECT_FLOAT_EQ(ai_drivers[0].pace, 0.9f);
  EXPECT_EQ(cars[0].driver, &ai_drivers[0]);
  EXPECT_FLOAT_EQ(ai_pace_max, 0.9f);
  // A car with more acceleration (R < 1) and arcade handling.
  cars[1].acceleration_reciprocal = 0.8f;
  cars[1].player_simulation_excess = 0.0f;
  cars[1].player_simulation_blend = 0.5f;
  ai_init_car_speed(1, 1.1f);
  // The 0.2 is 1 - 0.8, the car's gain in acceleration, and 0.7 and 0.65 match the default arcade
  // difficulty and arcade mod. This makes h about 0.746, the sum about 0.873 and the base pace
  // about 0.961, which is above 0.9 and so becomes the new largest pace.
  const float h = (0.2f * 0.32857f + 1) * 0.7f;
  EXPECT_NEAR(ai_drivers[1].pace_base, (h + 0.65f * 0.5f * (1 - h) + 0.2f * 0.2236f) * 1.1f, 1e-6f);
  EXPECT_FLOAT_EQ(ai_pace_max, ai_drivers[1].pace_base);
}

// A driver whose pace is 0.95 drives at 0.831 of the curve.
TEST_F(AiTest, PaceBelowOneIsRemappedThroughTheCurve) {
  start();
  cars[0].engine_power = 1.0f;
  AiDriver& d = ai_drivers[0];
  // The jitter is taken off the base: 0.99 - 0.04 = 0.95.
  d.pace_base = 0.99f;
  d.pace_jitter = 0.05f;  // held at its ceiling of 0.04 whatever the draw
  ai_update_pace(0);
  EXPECT_NEAR(d.pace, 0.95f, 1e-6f);
  // The curve has a point for each tenth of pace. 0.95 lies halfway between point 9 (0.662) and
  // point 10 (1.0), which gives 0.831, and from that a throttle cap of about 0.856, a speed scale
  // of 0.966 and a yaw gain of 17.5.
  const float remapped = 0.662f + 0.5f * (1.0f - 0.662f);
  EXPECT_NEAR(d.throttle_cap, 0.85f * remapped + 0.15f, 1e-5f);
  EXPECT_NEAR(d.speed_scale, 0.2f * remapped + 0.8f, 1e-5f);
  EXPECT_NEAR(d.yaw_gain, (2 - remapped) * 15, 1e-4f);
  EXPECT_EQ(d.power_boost, 1.0f);
  // Above 1: no remap, more drive.
  d.pace_base = 1.24f;
  d.pace_jitter = 0.05f;
  // The pace is now 1.24 - 0.04 = 1.2, and the 0.2 above 1 becomes a power boost of 1.12.
  ai_update_pace(0);
  EXPECT_NEAR(d.power_boost, 1 + 0.6f * 0.2f, 1e-5f);
  EXPECT_EQ(d.yaw_gain, 15.0f);
}

TEST_F(AiTest, FieldIsHeldTogetherForTwelveSeconds) {
  start();
  for (int car = 0; car < 2; ++car) {
    cars[car].engine_power = 1.0f;
    ai_drivers[car].pace_jitter = 0.05f;
  }
  ai_drivers[0].pace_base = 0.8f;
  ai_drivers[1].pace_base = 1.0f;
  ai_pace_max = 1.0f;
  // The hold fades in a straight line over 12 s, so at 3 s r is 1 - 3/12 = 0.75. The base of 0.8
  // is drawn towards the largest pace, 0.75 x 1.0 + 0.25 x 0.8 = 0.95, and with 0.05 x 0.75 added
  // and the jitter of 0.04 taken off the pace is 0.9475.
  test_clock = 3.0f;  // r = 0.75
  ai_update_pace(0);
  EXPECT_NEAR(ai_drivers[0].pace, (1.0f * 0.75f + 0.25f * 0.8f) + 0.05f * 0.75f - 0.04f, 1e-6f);
  test_clock = 12.0f;
  // Set above its ceiling again, so that the second update does not depend on the random draw
  // either. At 12 s r is 0 and just 0.8 - 0.04 = 0.76 is left.
  ai_drivers[0].pace_jitter = 0.05f;
  ai_update_pace(0);
  EXPECT_NEAR(ai_drivers[0].pace, 0.76f, 1e-6f);
}

TEST_F(AiTest, DriverGainsOnASlowerComputerCarAhead) {
  start();
  for (int car = 0; car < 3; ++car) {
    cars[car].engine_power = 1.0f;
    cars[car].control_source = kControlComputer;
    ai_drivers[car].pace_jitter = 0.05f;
    ai_drivers[car].pace_base = 0.94f;
  }
  car_player = -1;
  ai_drivers[0].pace = 0.5f;  // car 0 leads (default positions), slower
  // Car 1 has to be updated before car 0. The update of car 0 works out its pace afresh from the
  // base of 0.94, and the slow 0.5 that car 1 gains on would be gone.
  ai_update_pace(1);
  // Car 1 runs at 0.94 - 0.04 = 0.90 by itself and at 0.985 with the gain.
  const float without = 0.94f - 0.04f, with = without + 0.085f;
  // Interpolates between two neighbouring points of the pace curve, as the driver code is expected
  // to. It reads the point after i; for 0.985 those are points 9 and 10, with f = 0.85.
  auto remap = [](float v) {
    const int i = int(v * 10);
    const float f = v * 10 - float(i);
    return (1 - f) * ai_pace_curve[i] + f * ai_pace_curve[i + 1];
  };
  EXPECT_NEAR(ai_drivers[1].throttle_cap, 0.85f * remap(with) + 0.15f, 1e-5f);
  ai_update_pace(0);  // the leader gets nothing
  EXPECT_NEAR(ai_drivers[0].throttle_cap, 0.85f * remap(without) + 0.15f, 1e-5f);
}

// --- Push between cars -------------------------------------------------------------

// Computer car b closing on car a from behind is held back.
TEST_F(AiTest, PushHoldsBackACarClosingFromBehindAndNeverDividesByZero) {
  start();
  // Car a is 5 units ahead on the x axis and both cars move along +x, with b the faster. Holding b
  // back therefore means a force along -x.
  cars[0].position = {5, 0, 0};
  cars[1].position = {0, 0, 0};
  cars[0].momentum = {50, 0, 0};
  cars[1].momentum = {100, 0, 0};
  ai_push_cars(0, 1);
  EXPECT_LT(cars[1].force.x, 0.0f);
  EXPECT_EQ(cars[1].force.z, 0.0f);
  // b falling back from a: nothing.
  cars[1].force = {0, 0, 0};
  cars[1].momentum = {20, 0, 0};
  ai_push_cars(0, 1);
  EXPECT_EQ(cars[1].force.x, 0.0f);
  // b stands, or both stand in one place: no push, no NaN.
  cars[1].momentum = {0, 0, 0};
  ai_push_cars(0, 1);
  cars[0].momentum = {0, 0, 0};
  cars[1].position = cars[0].position;
  ai_push_cars(0, 1);
  // Comparing with 0 also catches a NaN, since NaN equals nothing. The force was not cleared
  // between the two calls, so one check covers both.
  EXPECT_EQ(cars[1].force.x, 0.0f);
  EXPECT_EQ(cars[1].force.z, 0.0f);
  // Far apart: nothing.
  cars[0].momentum = {50, 0, 0};
  cars[1].momentum = {100, 0, 0};
  // Car a still stands at x = 5, so the cars are 36 units apart. Car b is closing as in the first
  // case, so distance alone rules out the push.
  cars[1].position = {-31, 0, 0};
  ai_push_cars(0, 1);
  EXPECT_EQ(cars[1].force.x, 0.0f);
}

TEST_F(AiTest, PushKeepsNoPartThatDrivesTheCarOffTheBoundary) {
  start();
  cars[0].position = {3, 0, -3};
  cars[1].position = {0, 0, 0};
  cars[0].momentum = {50, 0, -50};
  cars[1].momentum = {100, 0, -100};
  ai_push_cars(0, 1);
  // The push without a boundary, kept for comparison. Both cars move towards +x and -z, so holding
  // b back gives a force along -x and +z.
  const Vector3 free = cars[1].force;
  ASSERT_LT(free.x, 0.0f);
  ASSERT_GT(free.z, 0.0f);
  // Cleared because the push adds to the force already there.
  cars[1].force = {0, 0, 0};
  ai_drivers[1].wall_push = 0.2f;
  ai_drivers[1].wall_normal[0] = 0.0f;
  // The two numbers of the normal are x and z. The +z part of the push points at the boundary and
  // is dropped, while the x part must come through unchanged.
  ai_drivers[1].wall_normal[1] = 1.0f;  // pushed back from a boundary on its +z side
  ai_push_cars(0, 1);
  EXPECT_FLOAT_EQ(cars[1].force.x, free.x);
  EXPECT_EQ(cars[1].force.z, 0.0f);
}

TEST_F(AiTest, RandomNumbersComeFromTheSharedGenerator) {
  // The seed is cut to a whole number, so 1234.9 starts the same sequence as 1234.
  ai_srand(1234.9f);
  const float a = ai_random_unit(), b = ai_random_signed();
  // Seeding again replays the two draws in the order they were taken: the first scaled to 0 to 1,
  // the second to -1 to 1. A draw in between by either function would break the match.
  game_srand(1234);
  EXPECT_EQ(a, float(game_rand()) * (1.0f / 32767.0f));
  EXPECT_EQ(b, float(game_rand()) * (2.0f / 32767.0f) - 1.0f);
  EXPECT_GE(a, 0.0f);
  EXPECT_LE(a, 1.0f);
}

}  // namespace
