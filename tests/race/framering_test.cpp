// The physics frame ring: claiming, lookups, controls, the displayed frame's
// interpolation and the sound feed.
#include "race/framering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <numbers>
#include <string>
#include <vector>

#include "core/etrace.h"
#include "race/car.h"
#include "tests/support/case_names.h"

namespace {

// Runs the physics frame ring on hand-made frames and checks what comes out. The fixture resets
// the global ring and car state, then each test claims frames, fills some of them through pose()
// and asks for an interpolated display frame or a sound feed. Claiming has to come first, because
// a frame can be fetched and posed only while its slot holds its number. Trace output and sound
// calls are collected in globals, so the fixtures empty those before a test starts.
std::vector<std::string> g_trace;
void capture_trace(const char* format, va_list args) {
  char line[256];
  std::vsnprintf(line, sizeof line, format, args);
  g_trace.emplace_back(line);
}

class FrameRing : public ::testing::Test {
 protected:
  // The hook goes in after the resets and the trace is emptied last, so a test sees only the
  // messages its own calls cause.
  FrameRing() {
    car_test_reset();
    framering_test_reset();
    framering_clear();
    car_count = 2;
    debug_set_print_hook(capture_trace);
    g_trace.clear();
  }
  ~FrameRing() override {
    debug_set_print_hook(nullptr);
    framering_test_reset();
    car_test_reset();
  }
  // Claims up to `limit` as the race frame does and computes the frames.
  void claim(int limit) {
    framering_begin(&last, limit);
    // Nothing is simulated here. Moving last to the limit stands for the computing, so the next
    // claim starts one frame later.
    last = limit;
  }
  // A frame with its camera at x along +z, its cars at the same x.
  static void pose(int frame, float x, Vector3 forward = {0, 0, 1}) {
    PhysicsFrame* f = framering_get(frame);
    // A failed ASSERT leaves only pose(), not the calling test.
    ASSERT_NE(f, nullptr) << "frame " << frame;
    f->camera.position = {x, 2, 0};
    f->camera.forward = forward;
    f->camera.up = {0, 1, 0};
    f->camera.right = {1, 0, 0};
    // The frame number serves as a marker that tells which of two blended frames an uninterpolated
    // field came from.
    f->camera.follow_car = uint8_t(frame);
    for (int i = 0; i < 2; ++i) {
      FrameCarRecord& c = f->cars[i];
      c.position = {x, 0, float(i)};
      c.forward = forward;
      c.up = {0, 1, 0};
      // The right axis stays at +x even when forward is turned, so a turned pose is deliberately
      // not orthonormal.
      c.right = {1, 0, 0};
      c.extension[2] = x / 100.0f;
    }
  }
  // With -1 as the last computed frame, the first claim begins at frame 0.
  int last = -1;
};

// From 10 to 40 is 30 frames, so the start moves up to 40 - 15 = 25 and frames 26 to 40 are
// claimed. Frame 25 counts as done but has no slot.
TEST_F(FrameRing, ClaimingMoreThanFifteenFramesSkipsTheOlderOnes) {
  last = 10;
  framering_begin(&last, 40);
  EXPECT_EQ(last, 25);
  EXPECT_EQ(framering_batch_start(), 25);
  EXPECT_EQ(framering_latest(), 40);
  EXPECT_EQ(framering_get(25), nullptr);
  for (int f = 26; f <= 40; ++f) EXPECT_NE(framering_get(f), nullptr) << f;
  EXPECT_EQ(g_trace, std::vector<std::string>{"giving up on physics!\n"});

  // A limit below the last computed frame does the same.
  last = 30;
  framering_begin(&last, 20);
  // 20 - 15 = 5, so frames 6 to 20 are claimed again.
  EXPECT_EQ(last, 5);
  EXPECT_NE(framering_get(6), nullptr);
  EXPECT_NE(framering_get(20), nullptr);
}

TEST_F(FrameRing, FrameLivesInItsSlotUntilSixteenFramesLater) {
  claim(1);
  EXPECT_NE(framering_get(1), nullptr);
  // Frames 2 to 16 are exactly 15, the largest batch that skips nothing. Going straight from 1 to
  // 17 would be 16 and would print the message that the end of this test rules out.
  claim(16);
  claim(17);
  EXPECT_EQ(framering_get(1), nullptr);
  EXPECT_EQ(framering_get(17), framering_get(17));
  EXPECT_NE(framering_get(17), nullptr);
  EXPECT_EQ(framering_get(17)->frame_number, 17);
  // Slot 15 of a cleared ring holds -1, which is still no frame.
  framering_clear();
  EXPECT_EQ(framering_get(-1), nullptr);
  EXPECT_EQ(framering_get(0), nullptr);
  EXPECT_TRUE(g_trace.empty());
}

TEST_F(FrameRing, ControlsGoOnlyIntoTheSlotHoldingTheFrame) {
  claim(3);
  const ControlSample sample{0.5f, 0.25f, -1.0f, 1, -1};
  EXPECT_EQ(framering_set_controls(&sample, 2), 1);
  EXPECT_EQ(framering_get(2)->controls.steering, -1.0f);
  EXPECT_EQ(framering_get(2)->controls.look_direction, -1);
  EXPECT_EQ(framering_set_controls(&sample, 18), 0);  // slot 2, another frame
  // Frame 4 was never claimed, so the sample is refused and no frame appears in its place.
  EXPECT_EQ(framering_set_controls(&sample, 4), 0);
  EXPECT_EQ(framering_get(4), nullptr);
}

TEST_F(FrameRing, InterpolationBlendsTheTwoFramesAroundTheTarget) {
  last = 40;
  claim(42);
  pose(41, 0.0f);
  pose(42, 4.0f);
  // A quarter of the way from 0 to 4 gives x = 1, and the extension goes from 0 to 0.04, giving
  // 0.01. The followed car is not blended but taken from the later frame.
  framering_interpolate(41.25f);
  // The pointer is read again after the second interpolation, so the display frame must stay at
  // one address.
  const PhysicsFrame* d = framering_display();
  EXPECT_FLOAT_EQ(d->camera.position.x, 1.0f);
  EXPECT_EQ(d->camera.follow_car, 42);
  EXPECT_FLOAT_EQ(d->cars[1].position.x, 1.0f);
  EXPECT_FLOAT_EQ(d->cars[1].position.z, 1.0f);
  EXPECT_FLOAT_EQ(d->cars[0].extension[2], 0.01f);
  EXPECT_TRUE(g_trace.empty());

  // Beyond the latest claimed frame the two latest are extrapolated.
  framering_interpolate(42.25f);
  EXPECT_FLOAT_EQ(d->camera.position.x, 5.0f);
  EXPECT_FLOAT_EQ(d->cars[0].position.x, 5.0f);
  EXPECT_EQ(g_trace, std::vector<std::string>{"Adjusting frames due to float precision\n"});
}

TEST_F(FrameRing, BlendedAxesStayAnOrthonormalFrame) {
  claim(2);
  pose(1, 0.0f, {0, 0, 1});
  pose(2, 0.0f, {1, 0, 0});
  framering_get(2)->cars[0].up = {0, 0.8f, 0.6f};
  framering_interpolate(1.1f);  // a 90 degree turn is a cut: frame 2 shown
  const PhysicsFrame* d = framering_display();
  EXPECT_FLOAT_EQ(d->camera.forward.x, 1.0f);
  pose(2, 0.0f, {0.6f, 0, 0.8f});  // a turn of about 37 degrees blends
  // Posing frame 2 again has overwritten the earlier up axis. This one has a dot product of 0.36
  // with forward, so the blend must square the axes up again.
  framering_get(2)->cars[0].up = {0.6f, 0.8f, 0};
  framering_interpolate(1.5f);
  for (const FrameCarRecord* c : {&d->cars[0], &d->cars[1]}) {
    EXPECT_NEAR(QS2_Length3(&c->forward), 1.0f, 1e-6f);
    EXPECT_NEAR(QS2_Length3(&c->right), 1.0f, 1e-6f);
    EXPECT_NEAR(QS2_Dot3(&c->forward, &c->right), 0.0f, 1e-6f);
    EXPECT_NEAR(QS2_Dot3(&c->forward, &c->up), 0.0f, 1e-6f);
    EXPECT_NEAR(QS2_Dot3(&c->up, &c->right), 0.0f, 1e-6f);
    Vector3 r;
    // Length and right angles would also hold for a mirrored frame; comparing with up x forward
    // pins the handedness.
    QS2_Cross3(&r, &c->up, &c->forward);
    EXPECT_NEAR(r.x, c->right.x, 1e-6f);
  }
  // Halfway between (0, 0, 1) and (0.6, 0, 0.8) the sum is (0.6, 0, 1.8), which normalises to x of
  // about 0.316.
  EXPECT_NEAR(d->cars[1].forward.x, 0.6f / std::sqrt(0.6f * 0.6f + 1.8f * 1.8f), 1e-6f);
}

struct CutCase {
  const char* name;
  float jump;
  Vector3 later_forward;
  bool cut;
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CameraCut : public FrameRing, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CameraCut, ShowsTheLaterFrameUnblendedForEveryCar) {
  const CutCase& c = GetParam();
  claim(6);
  pose(5, 0.0f);
  pose(6, c.jump, c.later_forward);
  framering_interpolate(5.5f);
  const PhysicsFrame* d = framering_display();
  // Halfway between the frames a jump of 7 shows 3.5 when blended, while a jump of 8 is a cut and
  // shows the full 8.
  const float shown = c.cut ? c.jump : c.jump / 2;
  EXPECT_FLOAT_EQ(d->camera.position.x, shown);
  EXPECT_FLOAT_EQ(d->cars[0].position.x, shown);
  EXPECT_FLOAT_EQ(d->cars[1].position.x, shown);
}

// The angles lie one degree either side of 60, and their cases move the camera by only 2, well
// under the jump that cuts, so the turn alone decides.
const float kCos61 = float(std::cos(61.0 * std::numbers::pi / 180.0));
const float kSin61 = float(std::sin(61.0 * std::numbers::pi / 180.0));
const float kCos59 = float(std::cos(59.0 * std::numbers::pi / 180.0));
const float kSin59 = float(std::sin(59.0 * std::numbers::pi / 180.0));

INSTANTIATE_TEST_SUITE_P(Cuts, CameraCut,
                         ::testing::Values(CutCase{"jump_of_7", 7.0f, {0, 0, 1}, false},
                                           CutCase{"jump_of_8", 8.0f, {0, 0, 1}, true},
                                           CutCase{"turn_of_59", 2.0f, {kSin59, 0, kCos59}, false},
                                           CutCase{"turn_of_61", 2.0f, {kSin61, 0, kCos61}, true}),
                         case_name);

TEST_F(FrameRing, SpinAnglesBlendTheShortWayAcrossAWrap) {
  claim(2);
  pose(1, 0.0f);
  pose(2, 0.0f);
  framering_get(1)->cars[0].front_spin_angle = 6.2f;
  framering_get(2)->cars[0].front_spin_angle = -0.05f;
  // A wrap of 1 adds a full turn to the later angle: -0.05 becomes about 6.233, and the midpoint
  // is about 6.217. Blending the raw values would give 3.075, half a turn off. The rear wheel
  // mirrors this with -1.
  framering_get(2)->cars[0].front_wrap = 1;
  framering_get(1)->cars[0].rear_spin_angle = -6.2f;
  framering_get(2)->cars[0].rear_spin_angle = 0.05f;
  framering_get(2)->cars[0].rear_wrap = -1;
  framering_interpolate(1.5f);
  const float two_pi = float(2.0 * std::numbers::pi);
  EXPECT_FLOAT_EQ(framering_display()->cars[0].front_spin_angle,
                  6.2f + (-0.05f + two_pi - 6.2f) * 0.5f);
  EXPECT_FLOAT_EQ(framering_display()->cars[0].rear_spin_angle,
                  -6.2f + (0.05f - two_pi + 6.2f) * 0.5f);
  // The full turn is added for the blend only; the stored frame keeps its angle.
  EXPECT_FLOAT_EQ(framering_get(2)->cars[0].front_spin_angle, -0.05f);
}

TEST_F(FrameRing, SoundWordsComeFromTheEarlierFrameAndTerrainsTakeTheLarger) {
  claim(2);
  pose(1, 0.0f);
  pose(2, 1.0f);
  FrameCarRecord& a = framering_get(1)->cars[0];
  FrameCarRecord& b = framering_get(2)->cars[0];
  a.engine_rpm = 3000;
  b.engine_rpm = 5000;
  a.skid_level = 0.25f;
  a.rear_tyre_force = {1, 2, 3};
  a.dominant_terrain = -1;
  b.dominant_terrain = 3;
  a.impact_terrain = 2;
  b.impact_terrain = -1;
  b.impact = 9;
  b.velocity = {4, 4, 4};
  // At 0.75 the target is nearer the later frame, yet the sound values still come from the earlier
  // one. Terrain -1 loses to any real index under the larger-of-two rule.
  framering_interpolate(1.75f);
  const FrameCarRecord& d = framering_display()->cars[0];
  EXPECT_EQ(d.engine_rpm, 3000);
  EXPECT_EQ(d.skid_level, 0.25f);
  EXPECT_EQ(d.rear_tyre_force.z, 3);
  EXPECT_EQ(d.dominant_terrain, 3);
  EXPECT_EQ(d.impact_terrain, 2);
  // Not written: impact, velocity, the slots past the car count.
  EXPECT_EQ(d.impact, 0);
  EXPECT_EQ(d.velocity.x, 0);
  EXPECT_EQ(framering_display()->cars[2].position.x, 0);
}

TEST_F(FrameRing, MissingFrameLeavesTheDisplayAsItWas) {
  claim(3);
  pose(2, 0.0f);
  pose(3, 2.0f);
  framering_interpolate(2.5f);
  // Claiming 4 to 18 is again exactly 15 frames, so no skip message joins the trace. Frame 3 keeps
  // its slot, and only one of the pair is gone.
  claim(18);  // frame 2's slot now holds 18
  framering_interpolate(2.5f);
  EXPECT_FLOAT_EQ(framering_display()->camera.position.x, 1.0f);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"argh! smoothed frame can not be calculated!!!\n",
                                               "frame1  : 2, frame2  : 3\n",
                                               "frame1[]: 18, frame2[]: 3\n"}));
}

struct SoundCall {
  int previous, current, replay;
};
// The hooks capture nothing, so they leave their results in globals.
std::vector<SoundCall> g_sounds;
int g_ends = 0;

class SoundFeed : public FrameRing {
 protected:
  SoundFeed() {
    g_sounds.clear();
    g_ends = 0;
    FrameRingNeighbours hooks{};
    hooks.sound_update = [](const PhysicsFrame* p, const PhysicsFrame* c, int replay) {
      // Frame numbers are copied instead of pointers, since later claims reuse the slots.
      g_sounds.push_back({p->frame_number, c->frame_number, replay});
    };
    hooks.sound_end_crash_frame = [] { ++g_ends; };
    framering_set_neighbours(&hooks);
  }
};

TEST_F(SoundFeed, HandsEveryPairOfTheBatchThenEndsTheCrashFrame) {
  claim(1);
  framering_feed_sounds(0);
  ASSERT_EQ(g_sounds.size(), 2u);
  // Frame 0 is its own previous frame.
  EXPECT_EQ(g_sounds[0].previous, 0);
  EXPECT_EQ(g_sounds[0].current, 0);
  EXPECT_EQ(g_sounds[1].previous, 0);
  EXPECT_EQ(g_sounds[1].current, 1);
  EXPECT_EQ(g_ends, 1);
  claim(4);
  framering_feed_sounds(1);
  // The second batch adds the pairs 1-2, 2-3 and 3-4 to the first two, and the end hook runs once
  // per feed.
  ASSERT_EQ(g_sounds.size(), 5u);
  EXPECT_EQ(g_sounds[2].previous, 1);
  EXPECT_EQ(g_sounds[4].current, 4);
  EXPECT_EQ(g_sounds[4].replay, 1);
  EXPECT_EQ(g_ends, 2);
}

TEST_F(SoundFeed, MissingSlotStopsTheFeedWithoutTheEnd) {
  // The first frame of a skipping batch has lost its previous frame.
  last = 10;
  // The batch starts at 26, whose previous frame 25 was skipped, so the very first pair already
  // fails.
  claim(40);
  framering_feed_sounds(0);
  EXPECT_TRUE(g_sounds.empty());
  EXPECT_EQ(g_ends, 0);
}

}  // namespace
