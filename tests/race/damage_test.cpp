// Dents of a car body: sections, set-up, deformation, limits, repeatability
// with the recorded seeds, roll-over crumple, reset and re-dent.
#include "race/damage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/game_rand.h"
#include "race/car.h"
#include "race/car_physics_hooks.h"
#include "race/car_step.h"
#include "tests/support/case_names.h"
#include "tests/support/fake_time.h"
#include "tests/support/fatal.h"

namespace {

// Checks the dents of a car body on a small mesh whose vertices are known. Body builds the mesh,
// DamageTest registers it with set_up, and the tests send impacts through damage_apply_impact or
// call damage_deform_section directly, then compare vertex positions. The hooks work on globals of
// this file: message_value and playing feed the damage code, recorded and uploaded collect what it
// reports. Set-up has to come before a dent, and car_frame_number must move on between impacts,
// since hits close together are dropped. A dent's shape depends on the jitter table's seed and on
// a seed of its own, which the replay tests build on.
constexpr float kPi = std::numbers::pi_v<float>;
constexpr int kRing = 16;

// A small body: a ring of 16 vertices (two in each section) around the car
// at height 0.3 with a roof vertex on the vertical axis, as one mesh of 16
// faces; and an extra mesh of one face in front.
struct Body {
  std::vector<EngineVertex> vertices;
  std::vector<EngineVertex> extra_vertices;
  std::vector<Face> faces;
  Face extra_face{};
  EngineObject mesh{};
  EngineObject extra{};
  // Points at this object's own mesh, and the faces point at its own vertices, so a copied Body
  // would still refer to the first one.
  EngineObject* list[1] = {&mesh};

  Body() {
    // Sized before the faces take addresses; growing the vector later could move the vertices and
    // leave those pointers dangling.
    vertices.resize(kRing + 1);
    for (int i = 0; i < kRing; ++i) {
      // The half step keeps vertices off the section borders: vertex 0 lies at 11.25 degrees and
      // vertex 1 at 33.75, both in section 0. Without it vertex 2 would sit exactly on 45.
      const float a = (float(i) + 0.5f) * 2.0f * kPi / float(kRing);
      vertices[size_t(i)].position = {2.0f * std::cos(a), 0.3f, 2.0f * std::sin(a)};
    }
    vertices[kRing].position = {0.0f, 1.0f, 0.0f};
    faces.resize(kRing);
    // Neighbouring faces share a ring vertex and all 16 share the roof, so set-up meets the same
    // vertex several times. The remainder closes the ring: face 15 ends at vertex 0.
    for (int i = 0; i < kRing; ++i)
      faces[size_t(i)].vertex[0] = &vertices[size_t(i)],
      faces[size_t(i)].vertex[1] = &vertices[size_t((i + 1) % kRing)],
      faces[size_t(i)].vertex[2] = &vertices[kRing];
    mesh.faces = faces.data();
    mesh.face_count = kRing;
    extra_vertices.resize(3);
    // In front of the ring, at x 0.2 and -0.2, so these two fall in sections 1 and 2.
    extra_vertices[0].position = {0.2f, 0.5f, 2.5f};
    extra_vertices[1].position = {-0.2f, 0.5f, 2.5f};
    extra_vertices[2].position = {0.0f, 0.8f, 2.5f};
    for (int c = 0; c < 3; ++c) extra_face.vertex[c] = &extra_vertices[size_t(c)];
    extra.faces = &extra_face;
    extra.face_count = 1;
  }
  // The model points into this Body and copies no vertices, so the Body must stay in place while a
  // car has its points registered.
  DamageCarModel model() {
    DamageCarModel m{};
    m.meshes = list;
    m.mesh_count = 1;
    m.extra = &extra;
    return m;
  }
  // Ring vertices come first, so index i here is ring vertex i; the roof is 16 and the extra mesh
  // 17 to 19.
  std::vector<Vector3> shape() const {
    std::vector<Vector3> out;
    for (const EngineVertex& v : vertices) out.push_back(v.position);
    for (const EngineVertex& v : extra_vertices) out.push_back(v.position);
    return out;
  }
};

// Exactly the same positions.
bool same(const std::vector<Vector3>& a, const std::vector<Vector3>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z) return false;
  return true;
}

float distance(const Vector3& a, const Vector3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                   (a.z - b.z) * (a.z - b.z));
}

// Holds what damage_replay_deform takes, so a recorded dent can be fed straight back.
struct Recorded {
  int car, section;
  Vector3 push;
  float amount;
  int seed;
  uint32_t table_seed;
};
std::vector<Recorded> recorded;
void record_hit(int car, int section, const Vector3& push, float amount, int seed,
                uint32_t table_seed) {
  recorded.push_back({car, section, push, amount, seed, table_seed});
}

// Set by a test and read by the damage code through the hook functions; the fixture puts both
// values back to 0.
int message_value = 0;
int race_message() { return message_value; }
int playing = 0;
int replay_playing() { return playing; }
// One entry per mesh handed over, so a full refresh of this body gives two: the mesh and the extra
// one.
std::vector<EngineObject*> uploaded;
void upload(EngineObject* mesh) { uploaded.push_back(mesh); }

class DamageTest : public ::testing::Test {
 protected:
  DamageTest() {
    car_test_reset();
    car_physics_test_reset();
    damage_test_reset();
    recorded.clear();
    uploaded.clear();
    message_value = 0;
    playing = 0;
    // Static, so the table outlives the constructor whether or not the damage code keeps the
    // pointer.
    static const DamageNeighbours kHooks = {race_message, replay_playing, upload};
    damage_set_neighbours(&kHooks);
    // Far from frame 0, where a reset leaves last_hit_frame, so the first impact is not taken for
    // a repeat within 15 frames.
    car_frame_number = 1000;
    car_contact_count = 0;
    car().damage_tolerance = 10.0f;
  }
  ~DamageTest() override {
    damage_test_reset();
    car_test_reset();
    car_physics_test_reset();
    car_contact_count = 0;
  }
  CarState& car() { return cars[0]; }
  // Level 2 dents at full size, level 1 at half and level 0 not at all. The model may go once the
  // call returns, but the meshes it names may not.
  void set_up(int level = 2) {
    DamageCarModel m = body.model();
    damage_init_car(&car(), &m);
    damage_set_car_level(&car(), level);
  }
  // A hard hit from the front left, then more hits later.
  void crash() {
    // Azimuth 146 degrees, which is section 3; the second hit, at (2, -0.2), comes to 354 degrees,
    // section 7. Each dents its own section and two neighbours, so a crash makes at least six
    // dents.
    const Vector3 point{-1.5f, 0.2f, 1.0f}, dir{1.0f, 0.1f, -1.2f};
    damage_apply_impact(&car(), &point, &dir, 1.6f, 0.05f);
    // More than the 15 frames that must lie between two hits, or the second would be dropped.
    car_frame_number += 20;
    const Vector3 side{2.0f, 0.0f, -0.2f}, push{-3.0f, 0.0f, 0.0f};
    damage_apply_impact(&car(), &side, &push, 3.0f, 0.05f);
    car_frame_number += 20;
  }

  // Members are built before the constructor's body runs, so the clock is already the fake one
  // there. It stands still until a test advances it.
  FakeTime time;
  Body body;
};

// --- Sections ----------------------------------------------------------------------

struct SectionCase {
  const char* name;
  Vector3 point;
  int section;
};
void PrintTo(const SectionCase& c, std::ostream* os) { *os << c.name; }

class DamageSectionTest : public ::testing::TestWithParam<SectionCase> {};

TEST_P(DamageSectionTest, PointFallsInItsEighth) {
  const SectionCase& c = GetParam();
  EXPECT_EQ(damage_section_of(c.point), c.section) << c.name;
}

// Sections are eighths of the azimuth from +x towards +z, and height plays no part: (0.5, 1) is at
// 63 degrees, section 1, and (-1, -0.5) at 207, section 4. Exactly 0 degrees counts to section 7,
// but a point on the vertical axis, which has no azimuth, counts to 0.
INSTANTIATE_TEST_SUITE_P(
    Points, DamageSectionTest,
    ::testing::Values(
        SectionCase{"right", {1, 0, 0.01f}, 0}, SectionCase{"right_front", {1, 0.5f, 0.9f}, 0},
        SectionCase{"front_right", {0.5f, 0, 1}, 1}, SectionCase{"front_left", {-0.5f, 0, 1}, 2},
        SectionCase{"left_front", {-1, 0, 0.5f}, 3}, SectionCase{"left_rear", {-1, 0, -0.5f}, 4},
        SectionCase{"rear_left", {-0.5f, -0.3f, -1}, 5},
        SectionCase{"rear_right", {0.5f, 0, -1}, 6}, SectionCase{"right_rear", {1, 0, -0.5f}, 7},
        SectionCase{"straight_right", {1, 0, 0}, 7}, SectionCase{"centre", {0, 0, 0}, 0},
        SectionCase{"roof_axis", {0, 1, 0}, 0}, SectionCase{"floor_axis", {0, -3, 0}, 0}),
    case_name);

TEST(DamageSpherical, AxisAndCentreGiveNumbersNotNaN) {
  float r, azimuth, polar;
  // The polar angle runs from straight up: pi for straight down and half of that in the horizontal
  // plane. At the centre the radius is 0, and dividing by it would give NaN.
  damage_to_spherical({0, 0, 0}, &r, &azimuth, &polar);
  EXPECT_EQ(r, 0.0f);
  EXPECT_EQ(azimuth, 0.0f);
  EXPECT_EQ(polar, 0.0f);
  damage_to_spherical({0, -2, 0}, &r, &azimuth, &polar);
  EXPECT_FLOAT_EQ(r, 2.0f);
  EXPECT_EQ(azimuth, 0.0f);
  EXPECT_FLOAT_EQ(polar, kPi);
  damage_to_spherical({0, 0, 1}, &r, &azimuth, &polar);
  EXPECT_FLOAT_EQ(azimuth, kPi / 2.0f);
  EXPECT_FLOAT_EQ(polar, kPi / 2.0f);
}

// --- Set-up -----------------------------------------------------------------------------

TEST_F(DamageTest, SetUpRegistersEachVertexOnceBySectionWithoutSuspension) {
  DamageCarModel m = body.model();
  // A suspension vertex is named by the address of its position, the same address the mesh faces
  // lead to.
  const Vector3* moving[1] = {&body.vertices[0].position};
  m.suspension[kWheelFrontRight] = moving;
  m.suspension_counts[kWheelFrontRight] = 1;
  damage_init_car(&car(), &m);
  const CarVisualDamage& d = car().visual_damage;
  // 17 ring and roof vertices less the suspension one, and the extra face's three.
  EXPECT_EQ(d.damage_point_count, kRing + 1 - 1 + 3);
  // Adding up the sections and comparing with the point count shows that they split the list with
  // no point left out or counted twice.
  int total = 0;
  for (int s = 0; s < kCarDamageSections; ++s) {
    int n = 0;
    const CarDamagePoint* points = damage_section_points(&car(), s, &n);
    total += n;
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(points[i].section, s);
      EXPECT_EQ(damage_section_of({points[i].rest[0], points[i].rest[1], points[i].rest[2]}), s);
    }
  }
  EXPECT_EQ(total, d.damage_point_count);
  int n = 0;
  damage_section_points(&car(), 0, &n);
  EXPECT_EQ(n, 1 + 1);  // ring vertex 1 and the roof (vertex 0 moves with the wheel)
  // Sections run from 0 to 7. Beyond them the count is set to 0 as well, so a loop over the result
  // does nothing.
  EXPECT_EQ(damage_section_points(&car(), 8, &n), nullptr);
  EXPECT_EQ(n, 0);
}

TEST_F(DamageTest, SetUpWithoutMeshListIsFatal) {
  // A missing model and a model without a mesh list end in the same error.
  EXPECT_FATAL(damage_init_car(&car(), nullptr), "Main car mesh list not found.");
  DamageCarModel m{};
  EXPECT_FATAL(damage_init_car(&car(), &m), "Main car mesh list not found.");
}

TEST_F(DamageTest, JitterTableComesFromTheTickAndSeedsTheSharedGenerator) {
  set_up();
  // The fake clock has not moved since set_up, so this is the tick the table was made from.
  const uint32_t tick = plat::tick_count();
  EXPECT_EQ(damage_jitter_seed(), tick);
  EXPECT_EQ(damage_get_seed(), int(tick));
  // Rebuilds the table by hand: one draw per entry, cut to 0 to 999 and scaled, so a draw of 12345
  // gives 0.345.
  game_srand(tick);
  for (int i = 0; i < kDamageJitterEntries; ++i)
    EXPECT_FLOAT_EQ(damage_jitter_entry(i), float(game_rand() % 1000) * 0.001f);
  // The race code goes on from the 64 draws of the table.
  const int next = game_rand();
  // The same tick seeds the generator again and the table takes its 64 draws, so the next number
  // is the same as before. One draw more or fewer would change the random numbers the race gets.
  set_up();
  EXPECT_EQ(game_rand(), next);
  const std::vector<float> table = [] {
    std::vector<float> t;
    for (int i = 0; i < kDamageJitterEntries; ++i) t.push_back(damage_jitter_entry(i));
    return t;
  }();
  damage_set_jitter_seed(tick + 1);
  // Two entries are added up because a single one could be equal by chance under another seed.
  EXPECT_NE(damage_jitter_entry(0) + damage_jitter_entry(1), table[0] + table[1]);
  damage_set_jitter_seed(tick);
  for (int i = 0; i < kDamageJitterEntries; ++i)
    EXPECT_EQ(damage_jitter_entry(i), table[size_t(i)]);
}

// --- Dents --------------------------------------------------------------------------------

TEST_F(DamageTest, ImpactDentsItsSectionAndNeighboursOnly) {
  set_up();
  const std::vector<Vector3> before = body.shape();
  // Section 3 (left, towards the front): neighbours 2 and 4 get half.
  const Vector3 point{-1.5f, 0.2f, 0.5f}, dir{1.5f, 0.0f, 0.0f};
  damage_apply_impact(&car(), &point, &dir, 1.5f, 0.05f);
  const std::vector<Vector3> after = body.shape();
  for (int i = 0; i < kRing; ++i) {
    const int s = damage_section_of(before[size_t(i)]);
    const bool moved = distance(before[size_t(i)], after[size_t(i)]) > 0.0f;
    EXPECT_EQ(moved, s == 2 || s == 3 || s == 4) << "vertex " << i << " section " << s;
  }
  // The hit one pushed inwards (towards +x).
  EXPECT_GT(after[7].x, before[7].x);
  // The gap to the next hit is measured from this frame.
  EXPECT_EQ(car().visual_damage.last_hit_frame, car_frame_number);
  // The two meshes are handed over once for the impact, not once for each of the three dented
  // sections.
  EXPECT_EQ(uploaded.size(), 2u);
  // Taking the flag also clears it, so the second call finds nothing.
  EXPECT_EQ(damage_take_new_damage(&car()), 1);
  EXPECT_EQ(damage_take_new_damage(&car()), 0);
}

TEST_F(DamageTest, NothingDentsWhenImpactIsBlocked) {
  struct Block {
    const char* what;
    // The lambdas capture nothing, so they fit a plain function pointer and work on the globals.
    void (*arrange)(DamageTest*);
  };
  const Block blocks[] = {
      {"below threshold", [](DamageTest*) {}},
      {"level 0", [](DamageTest*) { damage_set_car_level(&cars[0], 0); }},
      {"before the start", [](DamageTest*) { message_value = kDamageNoDentMessage; }},
      {"within 15 frames",
       [](DamageTest*) { cars[0].visual_damage.last_hit_frame = car_frame_number - 14; }},
  };
  for (const Block& b : blocks) {
    // Brings the level back to 2 for each case, since the level 0 case changes it.
    set_up();
    message_value = 0;
    b.arrange(this);
    const std::vector<Vector3> before = body.shape();
    const Vector3 point{1.5f, 0.0f, 0.2f}, dir{-1.0f, 0.0f, 0.0f};
    // Strong enough to dent in the other cases, so there the arranged block is the one thing that
    // stops it.
    const float m = std::string(b.what) == "below threshold" ? 0.2f : 1.0f;
    damage_apply_impact(&car(), &point, &dir, m, 0.05f);
    EXPECT_TRUE(same(body.shape(), before)) << b.what;
    EXPECT_EQ(car().visual_damage.new_damage, 0) << b.what;
  }
}

TEST_F(DamageTest, SecondImpactWithinFifteenFramesDoesNotDent) {
  set_up();
  const Vector3 point{1.5f, 0.0f, 0.2f}, dir{-1.0f, 0.0f, 0.0f};
  damage_apply_impact(&car(), &point, &dir, 1.0f, 0.05f);
  const std::vector<Vector3> first = body.shape();
  // 14 frames after the first hit, one too few.
  car_frame_number += 14;
  damage_apply_impact(&car(), &point, &dir, 1.0f, 0.05f);
  EXPECT_TRUE(same(body.shape(), first));
  // Now 15 frames after the first hit but one after the dropped one. The dent goes through, so a
  // dropped hit does not start the wait again.
  car_frame_number += 1;
  damage_apply_impact(&car(), &point, &dir, 1.0f, 0.05f);
  EXPECT_FALSE(same(body.shape(), first));
}

TEST_F(DamageTest, RepeatedImpactsStayWithinTheSectionLimit) {
  for (int level : {1, 2}) {
    set_up(level);
    const float scale = level == 1 ? 0.5f : 1.0f;
    const std::vector<Vector3> rest = body.shape();
    for (int k = 0; k < 40; ++k) {
      const Vector3 point{1.5f, 0.0f, 0.2f}, dir{-2.5f, 0.4f, 0.1f};
      damage_apply_impact(&car(), &point, &dir, 2.6f, 0.05f);
      // The shortest step at which the next hit still counts; with less, part of the 40 hits would
      // be dropped.
      car_frame_number += kDamageHitInterval;
    }
    const std::vector<Vector3> now = body.shape();
    // Sections 0, 3, 4 and 7 along the sides may move 1.4, those at the front and rear 1.0. Level
    // 1 halves this to 0.7 and 0.5.
    constexpr float kLimit[kCarDamageSections] = {1.4f, 1.0f, 1.0f, 1.4f, 1.4f, 1.0f, 1.0f, 1.4f};
    bool at_limit = false;
    for (size_t i = 0; i < now.size(); ++i) {
      const float limit = kLimit[damage_section_of(rest[i])] * scale;
      EXPECT_LE(distance(now[i], rest[i]), limit * 1.0001f) << "vertex " << i << " level " << level;
      // Shows that the hits do reach the limit; without it, dents far too weak would pass as well.
      at_limit = at_limit || distance(now[i], rest[i]) > limit * 0.999f;
    }
    EXPECT_TRUE(at_limit) << "level " << level;
  }
}

TEST_F(DamageTest, HalfLevelDentsHalfAsFar) {
  std::vector<Vector3> moved[2];
  for (int level : {1, 2}) {
    set_up(level);
    const std::vector<Vector3> rest = body.shape();
    // Calls the deformation directly with a fixed seed, so both levels get the same jitter and
    // differ in scale alone.
    damage_deform_section(&car(), 0, {-0.3f, 0.1f, 0.0f}, 0.4f, 17);
    const std::vector<Vector3> now = body.shape();
    for (size_t i = 0; i < now.size(); ++i)
      moved[level - 1].push_back(
          {now[i].x - rest[i].x, now[i].y - rest[i].y, now[i].z - rest[i].z});
    // Takes the level 1 dent out again, so level 2 starts from the same shape.
    damage_reset_car(&car(), 0);
  }
  // Two undented bodies would also pass the comparisons, as 0 is half of 0; this rules that out.
  bool any = false;
  for (size_t i = 0; i < moved[0].size(); ++i) {
    EXPECT_NEAR(moved[0][i].x, moved[1][i].x * 0.5f, 1e-6f);
    EXPECT_NEAR(moved[0][i].y, moved[1][i].y * 0.5f, 1e-6f);
    EXPECT_NEAR(moved[0][i].z, moved[1][i].z * 0.5f, 1e-6f);
    any = any || moved[1][i].x != 0.0f;
  }
  EXPECT_TRUE(any);
}

TEST_F(DamageTest, SameSeedsGiveTheSameShape) {
  set_up();
  crash();
  const std::vector<Vector3> first = body.shape();
  // Back to the rest shape, then set up again on the same tick, which gives the same table and
  // starting seed. The frame counter is 40 further on, and the shape must not depend on it.
  damage_reset_car(&car(), 1);
  set_up();
  crash();
  EXPECT_TRUE(same(body.shape(), first));
}

TEST_F(DamageTest, RecordedDentsReplayTheSameInAnotherSession) {
  set_up();
  damage_set_hit_callback(record_hit);
  crash();
  damage_set_hit_callback(nullptr);
  const std::vector<Vector3> dented = body.shape();
  const std::vector<Recorded> hits = recorded;
  ASSERT_GE(hits.size(), 6u);
  EXPECT_EQ(hits[0].car, 0);
  EXPECT_EQ(hits[0].table_seed, damage_jitter_seed());

  // Another session: another tick, so another table, and a fresh body.
  damage_free_car(&car());
  Body other;
  // Another tick gives another jitter table, as the check below confirms, so equal dents cannot
  // come from a table that happens to match.
  time.advance_ms(777);
  DamageCarModel m = other.model();
  damage_init_car(&car(), &m);
  damage_set_car_level(&car(), 2);
  ASSERT_NE(damage_jitter_seed(), hits[0].table_seed);
  // Each record names a single section, neighbours included, so the replay does not spread the
  // hits again. The table seed in the record brings back the jitter the dent was made with.
  for (const Recorded& h : hits)
    damage_replay_deform(&cars[h.car], h.section, h.push, h.amount, h.seed, h.table_seed);
  EXPECT_TRUE(same(other.shape(), dented));
}

TEST_F(DamageTest, CallbackSeesEachDentBeforeItIsMadeWithItsSeed) {
  set_up();
  damage_set_hit_callback(record_hit);
  // A seed of -1 means go on from the current one, which set_up left at the tick.
  damage_deform_section(&car(), 2, {0, 0, -1}, 0.5f, -1);
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].seed, int(plat::tick_count()));
  int n = 0;
  damage_section_points(&car(), 2, &n);
  // Each point of the section uses up three seeds, so the next dent starts 3 * n further on.
  EXPECT_EQ(damage_get_seed(), int(plat::tick_count()) + 3 * n);
  damage_deform_section(&car(), 2, {0, 0, -1}, 0.5f, 5);
  EXPECT_EQ(recorded[1].seed, 5);
  // A seed given by the caller also moves the running seed: it ends at 5 + 3 * n, not further on
  // from the tick.
  EXPECT_EQ(damage_get_seed(), 5 + 3 * n);
  // Bad records from a replay file change nothing.
  damage_deform_section(&car(), 9, {0, 0, -1}, 0.5f, 5);
  damage_deform_section(&car(), 1, {NAN, 0, 0}, 0.5f, 5);
  // Refused dents are not reported to the callback either.
  EXPECT_EQ(recorded.size(), 2u);
}

TEST_F(DamageTest, RollOverCrumplesOncePerEpisode) {
  set_up();
  damage_set_hit_callback(record_hit);
  const Vector3 point{0, 1, 0}, small{0.0f, -0.1f, 0.0f};
  // Three contacts mark the car as lying on its body. The impact of 0.1 is too weak to dent by
  // itself, so the eight dents come from the crumple.
  car_contact_count = 3;
  damage_apply_impact(&car(), &point, &small, 0.1f, 0.05f);
  EXPECT_EQ(recorded.size(), size_t(kCarDamageSections));
  for (int s = 0; s < kCarDamageSections; ++s) {
    EXPECT_EQ(recorded[size_t(s)].section, s);
    EXPECT_EQ(recorded[size_t(s)].amount, 0.4f);
  }
  EXPECT_EQ(car().visual_damage.new_damage, 0);  // below the threshold: no hand-over yet
  // Beyond the 15-frame gap, so what holds back a second crumple is the episode still going on.
  car_frame_number += 20;
  damage_apply_impact(&car(), &point, &small, 0.1f, 0.05f);
  EXPECT_EQ(recorded.size(), size_t(kCarDamageSections));
  // An impact with two contacts ends the episode; the next one with three crumples the sections
  // again, 16 records in all.
  car_contact_count = 2;
  car_frame_number += 20;
  damage_apply_impact(&car(), &point, &small, 0.1f, 0.05f);
  car_contact_count = 3;
  car_frame_number += 20;
  damage_apply_impact(&car(), &point, &small, 0.1f, 0.05f);
  EXPECT_EQ(recorded.size(), size_t(2 * kCarDamageSections));
}

// --- Reset and re-dent --------------------------------------------------------------------

TEST_F(DamageTest, ResetWithoutPartDamageRestoresTheRestShape) {
  set_up();
  const std::vector<Vector3> rest = body.shape();
  crash();
  ASSERT_FALSE(same(body.shape(), rest));
  uploaded.clear();
  damage_reset_car(&car(), 1);
  EXPECT_TRUE(same(body.shape(), rest));
  // Cleared, so a hit soon after the reset is not taken for a repeat.
  EXPECT_EQ(car().visual_damage.last_hit_frame, 0);
  // The second argument of 1 asks for the meshes to be handed over; with 0, as in the next test,
  // none are.
  EXPECT_EQ(uploaded.size(), 2u);
}

TEST_F(DamageTest, ResetDentsTheCornersOfDamagedParts) {
  set_up();
  const std::vector<Vector3> rest = body.shape();
  car().part_damage[3] = 5.0f;  // corner 2: sections 3 and 4
  damage_reset_car(&car(), 0);
  EXPECT_TRUE(uploaded.empty());
  const std::vector<Vector3> now = body.shape();
  for (int i = 0; i < kRing; ++i) {
    const int s = damage_section_of(rest[size_t(i)]);
    EXPECT_EQ(distance(now[size_t(i)], rest[size_t(i)]) > 0.0f, s == 3 || s == 4) << "vertex " << i;
  }
  // The level's fields are back.
  EXPECT_EQ(car().visual_damage.deform_scale, 1.0f);
  // A second level shows that the reset puts back the level in force, not a fixed 1.0.
  damage_set_car_level(&car(), 1);
  damage_reset_car(&car(), 0);
  EXPECT_EQ(car().visual_damage.deform_scale, 0.5f);

  // During a replay's playback nothing is re-dented.
  playing = 1;
  // part_damage[3] is still 5, so the replay flag alone keeps the body smooth.
  damage_reset_car(&car(), 0);
  EXPECT_TRUE(same(body.shape(), rest));
}

TEST_F(DamageTest, FreedCarHasNoPoints) {
  set_up();
  damage_free_car(&car());
  EXPECT_EQ(car().visual_damage.damage_point_count, 0);
  EXPECT_EQ(car().visual_damage.damage_points, nullptr);
  for (int s = 0; s < kCarDamageSections; ++s)
    EXPECT_EQ(car().visual_damage.damage_section_counts[s], 0);
  uploaded.clear();
  // The freed car no longer refers to its meshes, so there is nothing to hand over.
  damage_refresh_car_meshes(&car());
  EXPECT_TRUE(uploaded.empty());
  // An impact on a car without a body changes nothing and does not crash.
  damage_set_car_level(&car(), 2);
  const Vector3 point{1, 0, 0}, dir{-1, 0, 0};
  damage_apply_impact(&car(), &point, &dir, 1.0f, 0.05f);
  // The flag is still raised: the hit passed the level and strength tests, and the missing body
  // does not matter to it.
  EXPECT_EQ(damage_take_new_damage(&car()), 1);
}

}  // namespace
