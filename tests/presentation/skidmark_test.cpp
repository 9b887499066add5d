// Skid marks over scripted slides of one car on a scene without ground:
// the levels, the strips' start, continuation and end, the fading of the
// ring, the release of a record another wheel extends, and the batches of
// the drawing.
#include "presentation/skidmark.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_internal.h"
#include "QS2DriverDirect3D8/d3d8_settings.h"
#include "race/car.h"
#include "race/car_frame.h"
#include "race/framering.h"
#include "tests/support/case_names.h"
#include "tests/support/fatal.h"

namespace {

D3D8MemorySettings options;
bool options_open = false;
D3D8Settings* open_options(const char*, std::string*) { return new D3D8MemorySettings(options); }
D3D8Settings* no_game() { return nullptr; }
const D3D8StoreLink kLink = {open_options, no_game};

std::vector<int> batches;  // triangles per draw call
std::vector<ColourVertex> drawn;
void record_draw(const ColourVertex* v, int n) {
  batches.push_back(n);
  drawn.insert(drawn.end(), v, v + n * 3);
}
void no_state(int) {}

class SkidmarkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    skidmark_test_reset();
    car_test_reset();
    car_frame_test_reset();
    framering_test_reset();
    batches.clear();
    drawn.clear();
    SkidmarkNeighbours n{};
    n.draw_triangles = record_draw;
    n.mark_state = no_state;
    skidmark_set_neighbours(&n);
    car_count = 1;
    for (int w = 0; w < kCarWheels; ++w) {
      cars[0].wheels[w].local_position = {w % 2 ? 0.8f : -0.8f, 0.48f, w < 2 ? 1.35f : -1.35f};
      cars[0].wheels[w].radius = 0.33f;
    }
    place(0.0f, 0.0f);
  }
  void TearDown() override {
    skidmark_test_reset();
    if (options_open) {
      d3d8_options_reset_module();
      D3D8_SetStoreLink(nullptr);
      options_open = false;
    }
    car_frame_test_reset();
    framering_test_reset();
    car_test_reset();
  }
  // The render options with "misc"/"skidmarks" = level (unset for -1).
  static void use_level(int level) {
    options = D3D8MemorySettings{};
    if (level != -1) options.set_int("misc", "skidmarks", level);
    D3D8_SetStoreLink(&kLink);
    d3d8_options_reset_module();
    D3D8_ReadOptions();
    options_open = true;
  }
  // Car 0 displayed at (x, 0, z), heading along +z turned by `yaw` radians
  // towards +x.
  static void place(float x, float z, float yaw = 0.0f) {
    if (!framering_get(1)) {
      int last = -1;
      framering_clear();
      framering_begin(&last, 1);
    }
    PhysicsFrame* f = framering_get(0);
    FrameCarRecord& r = f->cars[0];
    r.position = {x, 0.0f, z};
    r.up = {0, 1, 0};
    r.forward = {std::sin(yaw), 0.0f, std::cos(yaw)};
    r.right = {std::cos(yaw), 0.0f, -std::sin(yaw)};
    for (float& e : r.extension) e = 0.1f;
    PhysicsFrame* next = framering_get(1);
    *next = *f;
    next->frame_number = 1;
    framering_interpolate(0.0f);
  }
  // One rendered frame of the slide: the table's skid entries and terrain.
  static void frame(float skid, int terrain = 0) {
    for (int w = 0; w < kCarWheels; ++w) {
      car_wheel_render[0].skid[w] = skid;
      car_wheel_render[0].terrain[w] = terrain;
    }
    skidmark_update();
  }
  static const SkidmarkRecord& rec(int i) { return skidmark_records()[i]; }
  static bool same(const Vector3& a, const Vector3& b) {
    return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f &&
           std::fabs(a.z - b.z) < 1e-4f;
  }
};

struct LevelCase {
  const char* name;
  int level;    // -1: the key is not set
  int records;  // ring size after the race start
};
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }
class SkidmarkLevelTest : public SkidmarkTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(SkidmarkLevelTest, RaceStartSizesTheRing) {
  use_level(GetParam().level);
  skidmark_init();
  EXPECT_EQ(skidmark_ring_size(), GetParam().records);
  EXPECT_EQ(skidmark_active_level(), GetParam().level == -1 ? 2 : GetParam().level);
  EXPECT_EQ(skidmark_get_level(), GetParam().level == -1 ? 2 : GetParam().level);
}
const LevelCase kLevelCases[] = {{"unset", -1, 500},   {"none", 0, 0},
                                 {"low", 1, 256},      {"high", 3, 2500},
                                 {"highest", 4, 5000}, {"unknown_keeps_start", 9, 5000}};
INSTANTIATE_TEST_SUITE_P(Levels, SkidmarkLevelTest, ::testing::ValuesIn(kLevelCases), case_name);

TEST_F(SkidmarkTest, LevelNoneLaysNothing) {
  use_level(0);
  skidmark_init();
  frame(1.0f);
  EXPECT_EQ(skidmark_wheel_record(0, 2), -1);
  skidmark_draw();
  EXPECT_TRUE(batches.empty());
}

TEST_F(SkidmarkTest, SlideLaysOneStripThatContinuesWithoutGapsAndEnds) {
  use_level(1);
  skidmark_init();
  frame(0.1f);  // s = 1: full strength
  ASSERT_EQ(skidmark_wheel_record(0, 2), 0);
  ASSERT_EQ(skidmark_wheel_record(0, 3), 1);
  EXPECT_FALSE(rec(0).active);
  EXPECT_EQ(rec(0).start_colour >> 24, 255u);
  place(0.0f, 1.0f);
  frame(0.1f);
  // Visible from its second update, its own edge across the start point.
  EXPECT_TRUE(rec(0).active);
  const Vector3 start = rec(0).start_point;
  EXPECT_TRUE(same(rec(0).start_left, {start.x - 1.0f, start.y, start.z}));
  EXPECT_TRUE(same(rec(0).start_right, {start.x + 1.0f, start.y, start.z}));
  // The contact point: the wheel's bottom (radius less a quarter) under the
  // compressed suspension.
  EXPECT_NEAR(start.y, 0.48f - 0.1f - (0.33f - 0.25f), 1e-5f);
  // The first quad of the wheel took its cell before the strip had a
  // direction: its next update finds another cell and finishes it. The
  // next quad starts at its end edge, without a gap.
  place(0.0f, 2.0f);
  frame(0.1f);
  EXPECT_EQ(skidmark_wheel_strips(0, 2), 1.0f);
  const int next = skidmark_wheel_record(0, 2);
  ASSERT_EQ(next, 2);
  place(0.0f, 3.0f);
  frame(0.1f);
  EXPECT_TRUE(same(rec(next).start_left, rec(0).end_left));
  EXPECT_TRUE(same(rec(next).start_right, rec(0).end_right));
  // Straight on: the same quad grows.
  place(0.0f, 4.0f);
  frame(0.1f);
  EXPECT_EQ(skidmark_wheel_record(0, 2), next);
  EXPECT_NEAR(rec(next).end_left.z, rec(next).start_point.z + 2.0f, 1e-4f);
  // A turn of about 9 degrees from the strip's direction finishes it.
  place(0.5f, 5.0f);
  frame(0.1f);
  EXPECT_EQ(skidmark_wheel_strips(0, 2), 2.0f);
  EXPECT_NE(skidmark_wheel_record(0, 2), next);
  // The slide stops: the strip ends and the count starts again.
  frame(0.0f);
  EXPECT_EQ(skidmark_wheel_record(0, 2), -1);
  EXPECT_EQ(skidmark_wheel_strips(0, 2), 0.0f);
}

TEST_F(SkidmarkTest, GrassAndAirNeitherStartNorContinueAMark) {
  use_level(2);
  skidmark_init();
  frame(0.1f, 5);
  frame(0.1f, -1);
  EXPECT_EQ(skidmark_wheel_record(0, 2), -1);
  frame(0.1f, 0);
  ASSERT_EQ(skidmark_wheel_record(0, 2), 0);
  frame(0.1f, 5);
  EXPECT_EQ(skidmark_wheel_record(0, 2), -1);
}

TEST_F(SkidmarkTest, FaintSlideIsLaidTransparentAndNotDrawn) {
  use_level(2);
  skidmark_init();
  frame(0.03f);  // s = 0.3, intensity 0
  place(0.0f, 1.0f);
  frame(0.03f);
  ASSERT_TRUE(rec(0).active);
  EXPECT_EQ(rec(0).end_colour >> 24, 0u);
  EXPECT_FLOAT_EQ(car_wheel_render[0].skid[2], 0.3f);
  skidmark_draw();
  EXPECT_TRUE(batches.empty());
  EXPECT_FALSE(rec(0).active);
}

TEST_F(SkidmarkTest, NewRecordFadesAllButTheSecondNewestOfTheSmallRing) {
  use_level(1);
  skidmark_init();
  // Strength jumping between full and half finishes a quad every second
  // update: 256 quads fill the ring.
  for (int i = 0; i < 2 * 256; ++i) skidmark_extend(0, 2, i % 4 < 2 ? 1.0f : 0.5f);
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(rec(i).active) << i;
  EXPECT_EQ(skidmark_fade_cursor(), (skidmark_alloc_cursor() + 255) % 256);
  std::vector<SkidmarkRecord> before(skidmark_records(), skidmark_records() + 256);
  const int taken = skidmark_alloc_cursor();
  skidmark_extend(0, 2, 1.0f);  // finishes the quad and takes the next record
  ASSERT_EQ(skidmark_wheel_record(0, 2), taken);
  // Of the others, every one that had alpha left loses some, except the
  // second newest.
  std::vector<int> kept;
  for (int i = 0; i < 256; ++i) {
    const uint32_t was_start = before[size_t(i)].start_colour >> 24,
                   was_end = before[size_t(i)].end_colour >> 24;
    if (i == taken || (was_start == 0 && was_end == 0)) continue;
    const bool lost = rec(i).start_colour >> 24 < was_start || rec(i).end_colour >> 24 < was_end;
    if (!lost) kept.push_back(i);
  }
  EXPECT_EQ(kept, std::vector<int>{(taken + 254) % 256});
}

TEST_F(SkidmarkTest, RecordAnotherWheelStillExtendsIsReleasedBeforeReuse) {
  use_level(1);
  skidmark_init();
  skidmark_extend(0, 3, 1.0f);  // record 0, extended straight on for ever
  ASSERT_EQ(skidmark_wheel_record(0, 3), 0);
  for (int i = 0; i < 2 * 256 && skidmark_wheel_record(0, 3) == 0; ++i)
    skidmark_extend(0, 2, i % 4 < 2 ? 1.0f : 0.5f);
  EXPECT_EQ(skidmark_wheel_record(0, 3), -1);
  EXPECT_EQ(skidmark_wheel_record(0, 2), 0);
  // The released wheel goes on with a record of its own.
  skidmark_extend(0, 3, 1.0f);
  EXPECT_NE(skidmark_wheel_record(0, 3), -1);
  EXPECT_NE(skidmark_wheel_record(0, 3), skidmark_wheel_record(0, 2));
}

TEST_F(SkidmarkTest, DrawingGoesOutInBatchesOfThreeHundredQuads) {
  use_level(3);
  skidmark_init();
  for (int i = 0; i < 2 * 650; ++i) skidmark_extend(0, 2, i % 4 < 2 ? 1.0f : 0.5f);
  skidmark_draw();
  EXPECT_EQ(batches, (std::vector<int>{600, 600, 100}));
  // Each quad: (start left, end left, start right), (start right, end left,
  // end right), texture coordinates in 0 .. 1 of the atlas.
  const SkidmarkRecord& r = rec(0);
  EXPECT_EQ(drawn[0].x, r.start_left.x);
  EXPECT_EQ(drawn[1].z, r.end_left.z);
  EXPECT_EQ(drawn[5].colour, r.end_colour);
  EXPECT_FLOAT_EQ(drawn[0].v, r.v[0] / 255.0f);
  EXPECT_GE(drawn[0].v, 6.0f * 32.0f / 255.0f);
  // Paused: nothing changes; cleared: nothing is left.
  skidmark_set_paused(1);
  frame(0.1f);
  EXPECT_EQ(skidmark_alloc_cursor(), 650 % 2500);
  skidmark_set_paused(0);
  skidmark_clear_all();
  batches.clear();
  skidmark_draw();
  EXPECT_TRUE(batches.empty());
  EXPECT_EQ(skidmark_alloc_cursor(), 0);
  EXPECT_EQ(skidmark_fade_cursor(), 255);
}

}  // namespace
