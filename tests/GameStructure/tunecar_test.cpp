// The tuning view: the part highlight's texture swaps, the registrations of
// its start, the wheels' placement from the page's values, and the car
// physics' box pre-test.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "GameStructure/tunecar.h"
#include "QS2/collision.h"
#include "store/store.h"

namespace {

// Drives the tuning view through fakes that record its calls in one shared recorder, so a case can
// compare what was registered or reloaded and in which order. The fixture empties the recorder,
// installs the fakes and makes a store, but leaves tunecar_init to the cases, because some of them
// look at the state before it. The highlight and wheel cases run as tables over that fixture. The
// box cases need none of it and call point_outside_box on a FaceContact they fill in themselves.
constexpr int kFirstTexture = 100;  // the fake registry's first reference

struct Seen {
  std::vector<std::string> textures;  // registered, in order
  std::vector<std::string> meshes;    // "file|folder"
  std::vector<std::pair<int, std::string>> reloads;
};
Seen seen;

// The reference is 100 plus the place in registration order, so the second name gets 100 + 2 - 1 =
// 101. Part n therefore has reference 100 + n, as long as the parts are registered in part order
// and the recorder started empty.
int fake_register(const char* name, uint8_t) {
  seen.textures.emplace_back(name);
  return kFirstTexture + int(seen.textures.size()) - 1;
}
void fake_reload(int texture, const char* path) { seen.reloads.emplace_back(texture, path); }
int fake_mesh(const char* make, const char* file, const char* folder) {
  // A null make is recorded as "-", because a std::string must not be built from a null pointer.
  seen.meshes.push_back(std::string(make ? make : "-") + "|" + file + "|" + folder);
  return int(seen.meshes.size()) - 1;
}
const char* fake_dir() { return "data\\"; }

class TuneCar : public ::testing::Test {
 protected:
  void SetUp() override {
    // The module keeps its state outside the fixture, so it is reset on both sides of a case and
    // nothing lit or registered carries over to the next one.
    tunecar_test_reset();
    seen = Seen();
    tunecar_set_neighbours(TuneCarNeighbours{.register_texture = fake_register,
                                             .reload_texture = fake_reload,
                                             .register_mesh = fake_mesh,
                                             .data_dir = fake_dir});
    store = store_create();
  }
  void TearDown() override {
    // The reset comes before the store is freed: tunecar_init hands the module this store, and
    // tunecar_wheel_transform later works from it without being given it again.
    tunecar_test_reset();
    store_free(store);
  }
  Store* store = nullptr;
};

TEST_F(TuneCar, InitRegistersThePicturesAndTheThreeChassisModels) {
  tunecar_init(store);
  // A fatal check, since the fixed indices up to 14 below would read past the vector if fewer
  // names had been registered.
  ASSERT_EQ(seen.textures.size(), size_t(kTuneParts));
  // Lower case, as the mesh loader names a model's textures, so the
  // chassis model and the highlight share one reference per part.
  EXPECT_EQ(seen.textures[0], "data\\shell\\textures\\suspension_fl.tga");
  EXPECT_EQ(seen.textures[8], "data\\shell\\textures\\chassis.tga");
  EXPECT_EQ(seen.textures[14], "data\\shell\\textures\\tread_rr.tga");
  EXPECT_EQ(tunecar_part_texture(0), kFirstTexture);
  EXPECT_EQ(tunecar_part_texture(14), kFirstTexture + 14);
  // The parts run from 0 to 14, and a number just outside either end gives -1 instead of a
  // reference.
  EXPECT_EQ(tunecar_part_texture(15), -1);
  EXPECT_EQ(tunecar_part_texture(-1), -1);
  const std::vector<std::string> models = {"-|shell\\meshes\\ps_chassis.qs2|shell\\textures",
                                           "-|shell\\meshes\\lm_chassis.qs2|shell\\textures",
                                           "-|shell\\meshes\\mod_chassis.qs2|shell\\textures"};
  // Comparing whole vectors pins the number of models and their order as well as the names. The
  // leading "-" shows that a null make was passed.
  EXPECT_EQ(seen.meshes, models);
  EXPECT_EQ(tunecar_highlighted_part(), -1);
}

// One call of the highlight and the reloads it makes.
struct HighlightStep {
  int part;
  // Expected in this order: the old part goes back to its plain texture before the new one lights.
  std::vector<std::pair<int, std::string>> reloads;
  int highlighted;  // afterwards
};
struct HighlightCase {
  const char* name;
  // The steps run in order after a single tunecar_init, so each starts with whatever the step
  // before left lit.
  std::vector<HighlightStep> steps;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of its raw bytes.
void PrintTo(const HighlightCase& c, std::ostream* os) { *os << c.name; }

// The reload that lights a part: an "O" before the texture name. lit(5, "wheel_FR") is reference
// 105 with data\shell\textures\Owheel_FR.tex. Unlike the registered names, these keep their
// capitals and end in .tex.
std::pair<int, std::string> lit(int part, const char* texture) {
  return {kFirstTexture + part, std::string("data\\shell\\textures\\O") + texture + ".tex"};
}
std::pair<int, std::string> plain(int part, const char* texture) {
  return {kFirstTexture + part, std::string("data\\shell\\textures\\") + texture + ".tex"};
}

class TuneCarHighlight : public TuneCar, public ::testing::WithParamInterface<HighlightCase> {};

TEST_P(TuneCarHighlight, SwapsThePlainAndHighlightedTextures) {
  tunecar_init(store);
  const HighlightCase& c = GetParam();
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const HighlightStep& s = c.steps[i];
    // Emptied before the call, so the comparison sees this step's reloads and none from
    // tunecar_init or earlier steps.
    seen.reloads.clear();
    tunecar_highlight_part(s.part);
    EXPECT_EQ(seen.reloads, s.reloads) << "step " << i << " (part " << s.part << ")";
    EXPECT_EQ(tunecar_highlighted_part(), s.highlighted) << "step " << i;
  }
}

// A lit wheel brings along the tread seven places higher, 5 with 12 and 7 with 14, and both go
// plain together. -1 and numbers from 15 up put out what is lit, while numbers below -1 are
// refused and leave it lit: after part 2, a call with -2 reloads nothing and 2 stays highlighted.
INSTANTIATE_TEST_SUITE_P(
    Sequences, TuneCarHighlight,
    ::testing::Values(
        HighlightCase{"OnePartThenAnother",
                      {{0, {lit(0, "suspension_FL")}, 0},
                       {9, {plain(0, "suspension_FL"), lit(9, "gearbox")}, 9}}},
        HighlightCase{"AWheelLightsItsTread",
                      {{5, {lit(5, "wheel_FR"), lit(12, "tread_FR")}, 5},
                       {-1, {plain(5, "wheel_FR"), plain(12, "tread_FR")}, -1}}},
        HighlightCase{"ATreadAloneIsNoWheel", {{11, {lit(11, "tread_FL")}, 11}}},
        HighlightCase{"TheSamePartAgainDoesNothing", {{10, {lit(10, "engine")}, 10}, {10, {}, 10}}},
        HighlightCase{"NoneWhenNoneIsLit", {{-1, {}, -1}}},
        HighlightCase{"FifteenAndAboveLightNothing",
                      {{7, {lit(7, "wheel_RR"), lit(14, "tread_RR")}, 7},
                       {15, {plain(7, "wheel_RR"), plain(14, "tread_RR")}, -1},
                       {40, {}, -1},
                       {14, {lit(14, "tread_RR")}, 14}}},
        HighlightCase{"BelowMinusOneIsRefused",
                      {{2, {lit(2, "suspension_RL")}, 2}, {-2, {}, 2}, {-1000, {}, 2}}}),
    [](const ::testing::TestParamInfo<HighlightCase>& p) { return p.param.name; });

TEST_F(TuneCar, NothingIsLitBeforeTheStartOrAfterTheFree) {
  tunecar_highlight_part(4);
  EXPECT_TRUE(seen.reloads.empty());
  EXPECT_EQ(tunecar_highlighted_part(), -1);
  tunecar_init(store);
  tunecar_highlight_part(4);
  tunecar_free();
  // Emptied after tunecar_free, so lighting part 4 does not count. The call below would restore
  // part 4 if the module still remembered it as lit.
  seen.reloads.clear();
  tunecar_highlight_part(-1);
  EXPECT_TRUE(seen.reloads.empty());
  EXPECT_EQ(tunecar_part_texture(4), -1);
}

// --- wheel placement ----------------------------------------------------------

struct WheelCase {
  const char* name;
  int wheel;
  // Toe is in degrees, as the table's 2 * kDeg for a toe of 2 shows; the expected angle is in
  // radians.
  float toe, spacing, psi, size;
  float scale;  // expected
  float angle;  // expected turn about y, radians
  float shift;  // expected x translation before the base
};
void PrintTo(const WheelCase& c, std::ostream* os) { *os << c.name; }

class TuneCarWheel : public TuneCar, public ::testing::WithParamInterface<WheelCase> {};

TEST_P(TuneCarWheel, FollowsThePagesValues) {
  const WheelCase& c = GetParam();
  const char* names[] = {"front left", "front right", "rear left", "rear right"};
  store_push_section(store, "tuning car");
  const std::string w = names[c.wheel];
  store_set_float(store, (w + " toe").c_str(), c.toe);
  store_set_float(store, (w + " spacing").c_str(), c.spacing);
  store_set_float(store, (w + " psi").c_str(), c.psi);
  store_set_float(store, (w + " size").c_str(), c.size);
  // The section is popped before tunecar_init, so the module has to find the "tuning car" section
  // itself; it is not left open for it.
  store_pop_section(store);
  tunecar_init(store);
  Matrix4 base;
  QS2_MatrixIdentity(&base);
  // The translation sits in row 3. With a base away from the origin, a wheel that lost its place,
  // or had it scaled, would show: at size 105 the scale is about 1.087, yet x must stay 5.
  base.m[3][0] = 5.0f;  // the wheel's place on the model
  base.m[3][1] = 3.0f;
  Matrix4 out;
  tunecar_wheel_transform(c.wheel, &out, &base);
  const float k = c.scale;
  EXPECT_NEAR(out.m[0][0], k * std::cos(c.angle), 1e-5);
  // The sine terms have opposite signs in m[0][2] and m[2][0], which fixes the direction of the
  // turn as well as its size.
  EXPECT_NEAR(out.m[0][2], -k * std::sin(c.angle), 1e-5);
  EXPECT_NEAR(out.m[2][0], k * std::sin(c.angle), 1e-5);
  EXPECT_NEAR(out.m[1][1], k, 1e-5);
  EXPECT_NEAR(out.m[3][0], 5.0f + c.shift, 1e-5);
  EXPECT_NEAR(out.m[3][1], 3.0f, 1e-5);
}

constexpr float kDeg = 3.14159265f / 180.0f;
// Growth is counted from size 95 and from a default pressure of 11.5 in front and 8.5 at the rear.
// Size 105 gives 1 + 10 * 0.008695652, about 1.087; 20 psi in front is 8.5 over the default and
// gives about 1.01. A spacing of 10 moves a wheel by 0.3, towards negative x on the left and
// positive x on the right.
INSTANTIATE_TEST_SUITE_P(Wheels, TuneCarWheel,
                         ::testing::Values(
                             // A shop car at the default pressures and size 95: drawn as modelled.
                             WheelCase{"ShopFrontLeft", 0, 0, 0, 11.5f, 95, 1, 0, 0},
                             WheelCase{"ShopRearRight", 3, 0, 0, 8.5f, 95, 1, 0, 0},
                             // Toe and spacing mirror across the car.
                             WheelCase{"ToeLeft", 0, 2, 0, 11.5f, 95, 1, 2 * kDeg, 0},
                             WheelCase{"ToeRight", 1, 2, 0, 11.5f, 95, 1, -2 * kDeg, 0},
                             WheelCase{"SpacingLeft", 2, 0, 10, 8.5f, 95, 1, 0, -0.3f},
                             WheelCase{"SpacingRight", 3, 0, 10, 8.5f, 95, 1, 0, 0.3f},
                             // A bigger tyre and more pressure grow the wheel.
                             WheelCase{"Size105", 3, 0, 0, 8.5f, 105, 1 + 10 * 0.008695652f, 0, 0},
                             WheelCase{"Psi20", 1, 0, 0, 20, 95, 1 + 8.5f * 0.0011764705f, 0, 0}),
                         [](const ::testing::TestParamInfo<WheelCase>& p) { return p.param.name; });

TEST_F(TuneCar, AWheelOutsideTheFourOrNoStoreIsDrawnAtItsBase) {
  Matrix4 base, out;
  QS2_MatrixIdentity(&base);
  // A mark that an identity matrix lacks, so the result can be told from one that ignored the
  // base.
  base.m[3][2] = 7.0f;
  tunecar_wheel_transform(0, &out, &base);  // before the start: no store
  EXPECT_EQ(out.m[3][2], 7.0f);
  EXPECT_EQ(out.m[0][0], 1.0f);
  tunecar_init(store);
  // The numbers just below and just above the valid range 0 to 3; with a store now present, the
  // wheel number alone decides.
  for (int wheel : {-1, 4}) {
    tunecar_wheel_transform(wheel, &out, &base);
    EXPECT_EQ(out.m[3][2], 7.0f) << wheel;
    EXPECT_EQ(out.m[1][1], 1.0f) << wheel;
  }
}

// --- the physics' pre-test ------------------------------------------------------

struct BoxCase {
  const char* name;
  Vector3 point;
  float margin;
  int outside;
};
void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

class PointOutsideBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(PointOutsideBox, TellsAPointBeyondTheGrownBox) {
  FaceContact face{};
  // The bounds differ from axis to axis, so a mixed-up axis would change some results.
  const float lo[3] = {-1, 0, 2}, hi[3] = {1, 4, 6};
  for (int k = 0; k < 3; ++k) {
    face.box_min[k] = lo[k];
    face.box_max[k] = hi[k];
  }
  const BoxCase& c = GetParam();
  EXPECT_EQ(point_outside_box(&c.point, &face, c.margin), c.outside);
}

// The edge itself counts as inside: with margin 0.5 the box starts at x = -1.5, so -1.5 gives 0
// and -1.6 gives 1. Each Beyond case keeps the other two axes inside, so a single comparison
// decides it. A margin of 10 raises the top to 4 + 10 = 14, above 12; a margin of -0.5 lowers the
// x limit to 0.5, below 0.9.
INSTANTIATE_TEST_SUITE_P(Cases, PointOutsideBox,
                         ::testing::Values(BoxCase{"Inside", {0, 2, 4}, 0, 0},
                                           BoxCase{"OnACorner", {1, 4, 6}, 0, 0},
                                           BoxCase{"OnTheMarginsEdge", {-1.5f, 2, 4}, 0.5f, 0},
                                           BoxCase{"BeyondMinX", {-1.6f, 2, 4}, 0.5f, 1},
                                           BoxCase{"BeyondMaxX", {1.6f, 2, 4}, 0.5f, 1},
                                           BoxCase{"BeyondMinY", {0, -0.6f, 4}, 0.5f, 1},
                                           BoxCase{"BeyondMaxY", {0, 4.6f, 4}, 0.5f, 1},
                                           BoxCase{"BeyondMinZ", {0, 2, 1.4f}, 0.5f, 1},
                                           BoxCase{"BeyondMaxZ", {0, 2, 6.6f}, 0.5f, 1},
                                           BoxCase{"WithinAWideMargin", {0, 12, 4}, 10, 0},
                                           // A negative margin shrinks the box.
                                           BoxCase{"ShrunkAway", {0.9f, 2, 4}, -0.5f, 1}),
                         [](const ::testing::TestParamInfo<BoxCase>& p) { return p.param.name; });

}  // namespace
