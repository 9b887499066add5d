// Car tags, player name tags and overlay text.
#include "presentation/tags.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "presentation/camera.h"
#include "presentation/race_info.h"
#include "race/car.h"
#include "race/framering.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/hook_fixture.h"
#include "tests/support/quad_recorder.h"

namespace {

// Race place of each car, counted from 0 for the leader. The tests move cars by writing here, and
// the tag code sees the change through the lap source.
int positions[16];
std::vector<std::vector<ColourVertex>> drawn;
std::vector<TextureRef> bound_at_draw;
int network = 0;
const CameraPose test_pose{{0, 2, -100}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 255, 255};

int position_of(int car) { return positions[car]; }
int zero(int) { return 0; }
float zerof(int) { return 0; }
float nonef() { return 0; }
int count() { return car_count; }
int in_position(int) { return -1; }
// Only the place and the car count give real answers; the other entries return 0 or -1. The
// initialiser is positional, so its order has to follow the members of RaceInfoLaps.
const RaceInfoLaps kPositions = {position_of, count,       zero,  zerof, zerof,
                                 zero,        in_position, nonef, zero};

void record_triangles(const ColourVertex* v, int n, bool) { drawn.emplace_back(v, v + 3 * n); }

class TagsTest : public CatalogueTest {
 protected:
  // Four cars run in index order with the player, car 3, last, so the leader starts as car 0 and
  // the car ahead of the player as car 2. The name table has four entries and is indexed directly,
  // so car_count must not be raised without adding names.
  void SetUp() override {
    tags_test_reset();
    quad_recorder_install(640, 480);
    drawn.clear();
    network = 0;
    car_count = 4;
    car_player = 3;
    for (int i = 0; i < 16; ++i) positions[i] = i;
    RI_SetLapSource(&kPositions);
    TagNeighbours hooks = harmless_hooks<TagNeighbours>();
    hooks.draw_triangles = record_triangles;
    hooks.network_race = [] { return network; };
    hooks.working_pose = []() -> const CameraPose& { return test_pose; };
    hooks.car_name = [](int car) -> const char* {
      static const char* names[4] = {"Dale", "", "\xC9mile Rousseau-Longname-Extra", "Buck"};
      return names[car];
    };
    tags_set_neighbours(hooks);
    cartag_reset();
  }
  void TearDown() override {
    RI_SetLapSource(nullptr);
    tags_test_reset();
    camera_test_reset();
    car_test_reset();
  }
};

// The first update chooses at once, and a new choice then has to wait: 14 updates keep car 2
// although car 1 is now ahead, and the 15th switches. The later loop of 20 is long enough to get
// past that wait again.
TEST_F(TagsTest, ChoicesChangeAtMostOnceIn15Updates) {
  cartag_update();
  EXPECT_EQ(cartag_get_leader(), 0);
  EXPECT_EQ(cartag_get_next_car(), 2);  // one place ahead of the player (3rd)
  // Car 1 overtakes car 2 at once: the tag stays until the 15th update.
  std::swap(positions[1], positions[2]);
  for (int i = 0; i < 14; ++i) {
    cartag_update();
    EXPECT_EQ(cartag_get_next_car(), 2) << i;
  }
  cartag_update();
  EXPECT_EQ(cartag_get_next_car(), 1);
  // Leading, the player keeps the last next-car choice.
  positions[3] = 0;
  positions[0] = 3;
  for (int i = 0; i < 20; ++i) cartag_update();
  EXPECT_EQ(cartag_get_leader(), 3);
  EXPECT_EQ(cartag_get_next_car(), 1);
}

// With the player second, the leader is also the next car. Two updates are needed before both
// choices name car 0, and the draw then gives it one tag instead of two.
TEST_F(TagsTest, OneTagWhenTheLeaderIsTheNextCarAndNoneWhenLeading) {
  positions[3] = 1;
  positions[1] = 3;
  cartag_update();
  EXPECT_EQ(cartag_get_next_car(), -1);  // the leader's car is not tested again in its update
  cartag_update();
  EXPECT_EQ(cartag_get_leader(), 0);
  EXPECT_EQ(cartag_get_next_car(), 0);
  newrender_draw_car_tags();
  EXPECT_EQ(drawn.size(), 1u);
  drawn.clear();
  positions[3] = 0;
  positions[0] = 1;
  cartag_reset();
  cartag_update();
  newrender_draw_car_tags();
  EXPECT_TRUE(drawn.empty());
}

// The size is half the tag's width. At 10 it is about 0.0875 of the distance, at 400 and 1000
// about 0.0087, so far tags grow in step with distance and keep their size on screen. Alpha stops
// falling at 64. The draw also raises the caller's point, by 5, or by 9 in a network race, which
// is why y0 is saved first.
TEST_F(TagsTest, CarTagSizeAndAlphaFollowDistance) {
  const Vector3 camera = test_pose.position;
  const Vector3 forward = test_pose.forward;
  struct Case {
    float d;
    float size;
    int alpha;
  };
  for (const Case& c :
       {Case{10, 0.87488666f, 140}, Case{400, 3.4907468f, 64}, Case{1000, 8.726867f, 64}}) {
    drawn.clear();
    Vector3 p{camera.x + forward.x * c.d, camera.y + forward.y * c.d, camera.z + forward.z * c.d};
    const float y0 = p.y;
    newrender_draw_car_tag(&p);
    EXPECT_FLOAT_EQ(p.y, y0 + 5.0f);
    ASSERT_EQ(drawn.size(), 1u);
    const ColourVertex& b1 = drawn[0][1];
    const ColourVertex& b2 = drawn[0][2];
    const float width = std::hypot(b1.x - b2.x, b1.z - b2.z);
    EXPECT_NEAR(width, 2 * c.size, 1e-3) << c.d;
    EXPECT_EQ(int(b1.colour >> 24), c.alpha) << c.d;
  }
  network = 1;
  Vector3 p{0, 0, 50};
  newrender_draw_car_tag(&p);
  EXPECT_FLOAT_EQ(p.y, 9.0f);
}

// Cells are 16 wide and 32 high in a 256 texture, so row 2 ends at pixel 95; the 1/512 is half a
// texel. The name is cut at 20 characters, and a byte above 127 is stored as a zero but still
// counts, so the text has to be compared from its second character.
TEST_F(TagsTest, NamesAreUpperCasedBoundedAndHighBytesShowTheSpace) {
  playerid_init();
  const PlayerTag* tag = playerid_tag(0);
  EXPECT_STREQ(tag->text, "DALE");
  EXPECT_EQ(tag->length, 4);
  // "D" is cell 36: column 4, row 2.
  EXPECT_FLOAT_EQ(tag->columns[0][0], 64.0f / 256 + 1.0f / 512);
  EXPECT_FLOAT_EQ(tag->rows[0][1], 95.0f / 256 + 1.0f / 512);
  EXPECT_EQ(playerid_tag(1)->length, 0);
  const PlayerTag* long_name = playerid_tag(2);
  EXPECT_EQ(long_name->length, 20);
  EXPECT_EQ(long_name->text[20], '\0');
  EXPECT_EQ(long_name->text[0], '\0');  // the byte above 127
  EXPECT_FLOAT_EQ(long_name->columns[0][0], 1.0f / 512);
  EXPECT_STREQ(long_name->text + 1, "MILE ROUSSEAU-LONGN");
  playerid_set_tag(7, "Nobody");  // past the car count: nothing
  EXPECT_EQ(playerid_tag(7)->length, 0);
}

// A larger distance comes first and a tie goes to the lower car index. An item never comes before
// itself, which std::sort needs from its comparison.
TEST_F(TagsTest, FarFirstIsAStrictOrdering) {
  EXPECT_TRUE(playerid_compare_far_first(10, 1, 5, 0));
  EXPECT_FALSE(playerid_compare_far_first(5, 0, 10, 1));
  EXPECT_FALSE(playerid_compare_far_first(5, 2, 5, 2));
  EXPECT_TRUE(playerid_compare_far_first(5, 1, 5, 2));
  EXPECT_FALSE(playerid_compare_far_first(5, 2, 5, 1));
}

// Each 16-wide glyph moves the pen by its own width, not by the quad's: "A" and the space take 10
// each, so "B" starts at 120. The space draws nothing. The rows are centred on y, 50 - 8 to 50 +
// 8. Right-aligned, "A" starts at 100 - 10 = 90.
TEST_F(TagsTest, OverlayTextAdvancesByGlyphWidths) {
  EXPECT_EQ(overlay_glyph_index('A'), 0);
  EXPECT_EQ(overlay_glyph_index('z'), 25);
  EXPECT_EQ(overlay_glyph_index('7'), 39);
  EXPECT_EQ(overlay_glyph_index(','), 42);
  EXPECT_EQ(overlay_glyph_index('~'), 63);
  EXPECT_EQ(overlay_glyph_index(0xE9), 4);
  EXPECT_EQ(overlay_glyph_index(0xFA), 20);
  EXPECT_EQ(overlay_glyph_index(' '), -1);
  EXPECT_EQ(overlay_glyph_index('!'), 28);
  quad_recorder_clear();
  overlay_draw_text(255, 128, 100, 50, 16, 0, 64, 200, "A B", 0);
  const auto& q = quad_recorder_quads();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_FLOAT_EQ(q[0].v[0].x, 100);
  EXPECT_FLOAT_EQ(q[0].v[1].x, 116);
  EXPECT_FLOAT_EQ(q[0].v[0].y, 42);
  EXPECT_FLOAT_EQ(q[0].v[2].y, 58);
  EXPECT_FLOAT_EQ(q[1].v[0].x, 120);
  EXPECT_FLOAT_EQ(q[1].v[0].u, 32);  // "B": glyph 1
  EXPECT_EQ(q[0].v[0].colour, 0xC8FF8040u);
  // Right-aligned: the text ends at x.
  quad_recorder_clear();
  overlay_draw_text(255, 255, 100, 50, 16, 0, 255, 255, "A", 2);
  EXPECT_FLOAT_EQ(quad_recorder_quads()[0].v[0].x, 90);
}

}  // namespace
