// Exhaust flames: the trigger window on the engine speed, the flame's life
// and flicker, outside-driven cars, and the squares drawn at the pipes.
#include "presentation/exhaust.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "core/game_rand.h"
#include "race/car.h"
#include "race/framering.h"
#include "tests/support/case_names.h"
#include "tests/support/quad_recorder.h"

namespace {

// Car numbers in the order in which their backfires were triggered.
std::vector<int> pops;
// One call to the triangle hook. The vertices are copied, so the record does not depend on the
// caller's buffer.
struct Draw {
  std::vector<ColourVertex> vertices;
};
std::vector<Draw> draws;

// The camera's axes are the world's, so the corners of a square facing it differ from the centre
// in x and y but not in z.
const CameraPose test_pose{{0, 2, -100}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 255, 255};

void record_pop(int car) { pops.push_back(car); }
void record_draw(const ColourVertex* v, int triangles, bool plain) {
  EXPECT_TRUE(plain);
  draws.push_back({std::vector<ColourVertex>(v, v + 3 * triangles)});
}

// Puts two simulated cars between their rev limits, where a frame neither arms nor starts a flame.
// Tests then drive car 0 through the limits with run(), one exhaust_update per physics frame, and
// read the result from the flame state, the recorded pops and the recorded draws.
class ExhaustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exhaust_test_reset();
    framering_test_reset();
    quad_recorder_install(640, 480);
    pops.clear();
    draws.clear();
    ExhaustNeighbours n{};
    n.trigger_backfire = record_pop;
    n.draw_triangles = record_draw;
    n.working_pose = []() -> const CameraPose& { return test_pose; };
    exhaust_set_neighbours(&n);
    car_count = 2;
    for (int c = 0; c < 2; ++c) {
      CarState& car = cars[c];
      car.motion_mode = kMotionSimulated;
      car.exhaust_high_rpm = 6000.0f;
      car.exhaust_low_rpm = 4750.0f;
      car.exhaust_high_to_low_time_needed = 60;
      car.engine_rpm = 5000.0f;
      car.num_exhausts = 0;
    }
    // A fixed seed makes the random durations and pictures the same on each run.
    game_srand(1);
    exhaust_init();
  }
  void TearDown() override {
    exhaust_test_reset();
    framering_test_reset();
  }
  // `frames` physics frames at `rpm` for car 0.
  static void run(float rpm, int frames) {
    // The speed stays on the car after the loop, so a later direct call to exhaust_update still
    // sees it.
    cars[0].engine_rpm = rpm;
    for (int i = 0; i < frames; ++i) exhaust_update();
  }
};

struct WindowCase {
  const char* name;
  int frames_between;  // frames from the last high frame to the first low one
  bool flames;
};
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class ExhaustWindowTest : public ExhaustTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(ExhaustWindowTest, LowRevsStartAFlameOnlyWithinTheWindow) {
  const WindowCase& c = GetParam();
  run(6500.0f, 1);                     // last frame above the high limit
  // With frames_between 1 this runs no frame at all. With 59 the high frame is 1, the middle ones
  // are 2 to 59 and the low one is 60, a distance of 59; a distance of 60 is already outside the
  // window.
  run(5000.0f, c.frames_between - 1);  // between the limits
  run(4000.0f, 1);                     // below the low limit
  EXPECT_EQ(exhaust_flame(0).active, c.flames ? 1 : 0);
  EXPECT_EQ(pops.size(), c.flames ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Window, ExhaustWindowTest,
                         ::testing::Values(WindowCase{"next_frame", 1, true},
                                           WindowCase{"frames_59", 59, true},
                                           WindowCase{"frames_60", 60, false},
                                           WindowCase{"frames_90", 90, false}),
                         case_name);

TEST_F(ExhaustTest, HighRevsOnTheFirstFrameCount) {
  run(6500.0f, 1);
  EXPECT_EQ(exhaust_frame_counter(), 1);
  // Zero stands for "no high revs seen", so the counter has to be past 0 before the first frame is
  // stored.
  EXPECT_GT(exhaust_flame(0).high_rev_frame, 0);
  run(4000.0f, 1);
  EXPECT_EQ(exhaust_flame(0).active, 1);
}

TEST_F(ExhaustTest, WithoutHighRevsLowRevsDoNothing) {
  // Frames 1 to 30 are less than 60 away from frame 0, so a cleared high-rev frame has to be told
  // apart from a real one; the distance alone would let a flame start.
  run(4000.0f, 30);
  EXPECT_EQ(exhaust_flame(0).active, 0);
  EXPECT_TRUE(pops.empty());
}

TEST_F(ExhaustTest, AFlameLastsItsCyclesThenAnotherMayFollowInTheWindow) {
  run(6500.0f, 1);
  run(4000.0f, 1);
  ASSERT_EQ(exhaust_flame(0).active, 1);
  // The duration is picked at random, so the test reads it and scales its frame counts by it.
  const int duration = exhaust_flame(0).duration;
  ASSERT_TRUE(duration == 1 || duration == 2) << duration;
  // Age 1 .. 16 x duration - 1 keep it alive; the next frame ends it.
  run(4000.0f, duration * kExhaustCycleFrames - 1);
  EXPECT_EQ(exhaust_flame(0).active, 1);
  EXPECT_EQ(exhaust_flame(0).age, duration * kExhaustCycleFrames - 1);
  run(4000.0f, 1);
  // The end clears the high-rev frame, so no second flame follows.
  EXPECT_EQ(exhaust_flame(0).active, 0);
  EXPECT_EQ(exhaust_flame(0).high_rev_frame, 0);
  // Even after the longer flame these frames are within 60 of the high one, so it is the cleared
  // high-rev frame that holds back a second pop, not the window.
  run(4000.0f, 5);
  EXPECT_EQ(pops.size(), 1u);
}

TEST_F(ExhaustTest, BothDurationsOccurAndLastSixteenOrThirtyTwoFrames) {
  std::set<int> lengths;
  // Seeding happens in SetUp and not in this loop, so attempts draw on along the random sequence.
  // The loop ends early once both lengths are found.
  for (int attempt = 0; attempt < 20 && lengths.size() < 2; ++attempt) {
    exhaust_init();
    run(6500.0f, 1);
    run(4000.0f, 1);
    // The start frame, then every frame the flame is still alive after.
    int frames = 1;
    // The update runs before the test, so the frame that ends the flame is not counted: 1 + 15 =
    // 16 for duration 1 and 1 + 31 = 32 for duration 2. The bound of 100 keeps a flame that does
    // not end from hanging the test.
    for (run(4000.0f, 1); exhaust_flame(0).active && frames < 100; run(4000.0f, 1)) ++frames;
    lengths.insert(frames);
  }
  EXPECT_EQ(lengths, (std::set<int>{16, 32}));
}

TEST_F(ExhaustTest, RevsAboveTheHighLimitStopAFlameAtOnce) {
  run(6500.0f, 1);
  run(4000.0f, 3);
  ASSERT_EQ(exhaust_flame(0).active, 1);
  run(6200.0f, 1);
  EXPECT_EQ(exhaust_flame(0).active, 0);
  EXPECT_EQ(exhaust_flame(0).age, 0);
  // Pictures are numbered from 0, so -1 matches none and leaves the next flame's first choice
  // free.
  EXPECT_EQ(exhaust_flame(0).previous, -1);
}

TEST_F(ExhaustTest, CarsDrivenFromOutsideNeverFlame) {
  cars[1].motion_mode = kMotionOut;
  // The same high-then-low sequence starts a flame on a simulated car. Car 0 stays at 5000
  // meanwhile, so any pop would come from car 1.
  cars[1].engine_rpm = 6500.0f;
  exhaust_update();
  cars[1].engine_rpm = 4000.0f;
  exhaust_update();
  EXPECT_EQ(exhaust_flame(1).active, 0);
  EXPECT_TRUE(pops.empty());
}

TEST_F(ExhaustTest, PicturesNeverRepeatEitherOfTheLastTwo) {
  run(6500.0f, 1);
  run(4000.0f, 1);
  std::vector<int> shown;
  while (exhaust_flame(0).active) {
    run(4000.0f, 1);
    // The update that ends the flame shows no picture, so it is left out.
    if (exhaust_flame(0).active) shown.push_back(exhaust_flame(0).picture);
  }
  // The shortest flame lasts 16 frames, and its start frame comes before the loop, which leaves
  // 15. With four pictures and two barred, at least two remain to choose from.
  ASSERT_GE(shown.size(), 15u);
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_TRUE(shown[i] >= 0 && shown[i] < 4);
    if (i >= 1) {
      EXPECT_NE(shown[i], shown[i - 1]) << i;
    }
    if (i >= 2) {
      EXPECT_NE(shown[i], shown[i - 2]) << i;
    }
  }
}

TEST_F(ExhaustTest, APipelessCarPopsButDrawsNothing) {
  run(6500.0f, 1);
  run(4000.0f, 1);
  // The sound does not depend on pipes: SetUp gave the car none, and it still backfires once.
  ASSERT_EQ(pops.size(), 1u);
  exhaust_draw();
  EXPECT_TRUE(draws.empty());
}

TEST_F(ExhaustTest, TwoPipesShowDifferentPicturesAtTheirPlaceFacingTheCamera) {
  cars[0].num_exhausts = 2;
  cars[0].exhausts[0] = {-1.0f, 0.5f, -2.0f};
  cars[0].exhausts[1] = {1.0f, 0.5f, -2.0f};
  // The displayed car faces +x: right = -z, forward = +x.
  PhysicsFrame* frame = const_cast<PhysicsFrame*>(framering_display());
  frame->cars[0].position = {10, 0, 20};
  frame->cars[0].right = {0, 0, -1};
  frame->cars[0].up = {0, 1, 0};
  frame->cars[0].forward = {1, 0, 0};
  run(6500.0f, 1);
  run(4000.0f, 1);
  exhaust_draw();
  ASSERT_EQ(draws.size(), 2u);
  const int first = exhaust_flame(0).picture;
  // Pipe 0 takes the flame's picture and pipe 1 the next one, wrapping from 3 to 0, so two batches
  // hold one square each.
  EXPECT_EQ(exhaust_batch_count(first % 4), 1);
  EXPECT_EQ(exhaust_batch_count((first + 1) % 4), 1);
  // Pipe 0 at (-1, 0.5, -2) local: world (10 - 2, 0.5, 20 + 1).
  const std::vector<ColourVertex>& v = draws[0].vertices;
  ASSERT_EQ(v.size(), 6u);
  float cx = 0, cy = 0, cz = 0;
  // Vertices 3 and 5 repeat corners 2 and 0, so 0, 1, 2 and 4 are the four corners and their mean
  // is the centre.
  for (int i : {0, 1, 2, 4}) cx += v[i].x / 4, cy += v[i].y / 4, cz += v[i].z / 4;
  // The first draw may belong to either pipe, depending on the picture, and z tells them apart: 21
  // for pipe 0, 20 - 1 = 19 for pipe 1.
  const bool pipe0 = std::fabs(cz - 21.0f) < 1e-4f;
  EXPECT_NEAR(cx, 8.0f, 1e-4f);
  EXPECT_NEAR(cy, 0.5f, 1e-4f);
  EXPECT_NEAR(cz, pipe0 ? 21.0f : 19.0f, 1e-4f);
  // The camera's right is (1, 0, 0) and its up (0, 1, 0):
  // the first corner lies up-left at 2 units along each axis.
  EXPECT_NEAR(v[0].x - cx, 2.0f * std::cos(3.0f * 3.14159265f / 4), 1e-4f);
  EXPECT_NEAR(v[0].y - cy, 2.0f * std::sin(3.0f * 3.14159265f / 4), 1e-4f);
  EXPECT_EQ(v[0].u, 0.0f);
  EXPECT_EQ(v[0].v, 0.0f);
  EXPECT_EQ(v[2].u, 1.0f);
  EXPECT_EQ(v[2].v, 1.0f);
  EXPECT_EQ(v[0].colour, 0xFFFFFFFFu);
  // Triangles first-second-third and third-fourth-first.
  EXPECT_EQ(v[3].x, v[2].x);
  EXPECT_EQ(v[5].x, v[0].x);
}

TEST_F(ExhaustTest, ThePictureTexturesAreRegistered) {
  for (int q = 0; q < 4; ++q) EXPECT_GE(exhaust_texture(q), 0) << q;
  EXPECT_NE(exhaust_texture(0), exhaust_texture(1));
}

}  // namespace
