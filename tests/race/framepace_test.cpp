// Frame pacing: the correction law, elapsed-time clamps, frame counts per
// displayed frame on a fake clock, and the frames-per-second display.
#include "race/framepace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "QS2/engine.h"
#include "core/cleanup.h"
#include "core/clock.h"
#include "core/etrace.h"
#include "race/framering.h"
#include "tests/support/case_names.h"
#include "tests/support/fake_time.h"
#include "tests/support/recording_driver.h"

namespace {

std::vector<std::string> g_trace;
void capture_trace(const char* format, va_list args) {
  char line[256];
  std::vsnprintf(line, sizeof line, format, args);
  g_trace.emplace_back(line);
}

class FramePace : public ::testing::Test {
 protected:
  FramePace() {
    framepace_test_reset();
    framering_test_reset();
    framepace_init();
    g_trace.clear();
    debug_set_print_hook(capture_trace);
  }
  ~FramePace() override {
    debug_set_print_hook(nullptr);
    framepace_test_reset();
    framering_test_reset();
  }
};

// The position after one request at game time `t`, starting from position
// p0 with no elapsed time, so that the lag is exactly what p0 leaves.
float correct_from(float t, float p0) {
  framepace_set(t, p0);
  return framepace_target_frame(t);
}

struct LagCase {
  const char* name;
  float lag;         // display frames behind the ideal
  float correction;  // display frames
};
void PrintTo(const LagCase& c, std::ostream* os) { *os << c.name; }

class CorrectionLaw : public FramePace, public ::testing::WithParamInterface<LagCase> {};

TEST_P(CorrectionLaw, MovesThePositionByTheLawOfItsLag) {
  const LagCase& c = GetParam();
  const float ideal = 57.0f * 4.0f;
  const float p0 = ideal - c.lag * 57.0f / 60.0f;
  EXPECT_NEAR(correct_from(4.0f, p0) - p0, c.correction * 0.95f, 2e-4f)
      << "lag " << c.lag << " display frames";
}

INSTANTIATE_TEST_SUITE_P(
    Lags, CorrectionLaw,
    ::testing::Values(LagCase{"none", 0.0f, 0.0f}, LagCase{"tiny_behind", 0.05f, 0.015f},
                      LagCase{"tiny_ahead", -0.05f, -0.015f}, LagCase{"half_behind", 0.5f, 0.03f},
                      LagCase{"half_ahead", -0.5f, -0.03f}, LagCase{"two_behind", 2.0f, 0.28f},
                      LagCase{"three_behind", 3.0f, 1.03f}, LagCase{"five_behind", 5.0f, 3.03f},
                      LagCase{"one_and_half_ahead", -1.5f, -0.2725f},
                      LagCase{"two_and_half_ahead", -2.5f, -1.0f},
                      LagCase{"far_ahead", -40.0f, -1.0f}),
    case_name);

TEST_F(FramePace, SteadyClockAdvancesByExactlyTheElapsedFrames) {
  framepace_set(2.0f, 114.0f);
  EXPECT_NEAR(framepace_target_frame(2.5), 142.5f, 1e-4f);
  EXPECT_NEAR(framepace_target_frame(2.75), 156.75f, 1e-4f);
}

TEST_F(FramePace, TimeGoingBackwardsAddsNothingButTheCorrection) {
  // 29 frames ahead of the ideal 171: more than two display frames, so one
  // display frame (0.95 physics frames) back.
  framepace_set(5.0f, 200.0f);
  EXPECT_FLOAT_EQ(framepace_target_frame(3.0), 199.05f);
  // A time that is not a number is no elapsed time either.
  framepace_set(1.0f, 57.0f);
  EXPECT_FLOAT_EQ(framepace_target_frame(std::numeric_limits<double>::quiet_NaN()), 57.0f);
}

TEST_F(FramePace, LongPauseCountsAsTenSecondsAndTheLawPullsTheRestIn) {
  framepace_set(1.0f, 57.0f);
  const float p = framepace_target_frame(31.0);
  // 57 + 570 from the clamped elapsed time, then a jump to 1.97 display
  // frames behind the ideal 1767.
  EXPECT_NEAR(p, 1767.0f - 1.97f * 0.95f, 1e-3f);
  EXPECT_NEAR(framepace_target_frame(31.0),
              1767.0f - (1.97f - 0.03f - 0.25f * 0.97f * 0.97f) * 0.95f, 1e-3f);
}

TEST_F(FramePace, ResetFrameStartsTheNextSessionAtZero) {
  framepace_set(40.0f, 2280.0f);
  framepace_reset_frame();
  // The session's clock restarted: the ideal of time 0 is 0.
  EXPECT_FLOAT_EQ(framepace_target_frame(0.0), 0.0f);
}

TEST_F(FramePace, ASessionAfterAnotherIsPacedAsTheFirstOne) {
  framepace_init();
  const float first[3] = {framepace_target_frame(1.0 / 60), framepace_target_frame(2.0 / 60),
                          framepace_target_frame(3.0 / 60)};
  framepace_set(40.0f, 2280.0f);
  framepace_reset_frame();
  EXPECT_FLOAT_EQ(framepace_target_frame(1.0 / 60), first[0]);
  EXPECT_FLOAT_EQ(framepace_target_frame(2.0 / 60), first[1]);
  EXPECT_FLOAT_EQ(framepace_target_frame(3.0 / 60), first[2]);
}

// The race frame's use on the game clock: each displayed frame the target,
// then the frames up to its integer part plus one claimed and computed.
class PacedClock : public FramePace {
 protected:
  PacedClock() {
    clock_init();
    clock_reset();
    framepace_reset_frame();
    framering_clear();
  }
  ~PacedClock() override { clock_shutdown(); }
  // Frames computed in the displayed frame after `seconds` of real time.
  int display_frame(double seconds) {
    time.advance_seconds(seconds);
    const float target = framepace_target_frame(clock_get_game_time());
    const int limit = int(target) + 1;
    framering_begin(&last, limit);
    const int computed = limit - last;
    last = limit;
    return computed;
  }
  FakeTime time;
  int last = -1;
};

TEST_F(PacedClock, SteadySixtyHertzComputesNoneOrOneFramePerDisplayedFrame) {
  EXPECT_EQ(display_frame(0.0), 2);  // frames 0 and 1
  int total = 0;
  for (int i = 0; i < 120; ++i) {
    const int n = display_frame(1.0 / 60.0);
    EXPECT_TRUE(n == 0 || n == 1) << "displayed frame " << i << " computed " << n;
    total += n;
  }
  EXPECT_NEAR(total, 114, 1);
  EXPECT_TRUE(g_trace.empty());
}

TEST_F(PacedClock, SlowTenHertzComputesFiveOrSixFramesPerDisplayedFrame) {
  display_frame(0.0);
  int total = 0;
  for (int i = 0; i < 20; ++i) {
    const int n = display_frame(0.1);
    EXPECT_TRUE(n == 5 || n == 6) << "displayed frame " << i << " computed " << n;
    total += n;
  }
  EXPECT_NEAR(total, 114, 1);
}

TEST_F(PacedClock, StalledClockComputesFifteenFramesAndSkipsTheOlderOnes) {
  display_frame(0.0);
  for (int i = 0; i < 30; ++i) display_frame(1.0 / 60.0);
  const int before = last;
  EXPECT_EQ(display_frame(2.0), 15);
  EXPECT_EQ(g_trace, std::vector<std::string>{"giving up on physics!\n"});
  // The skipped frames are gone for good: the position kept up with the
  // clock, and the next displayed frame is back to one frame or none.
  EXPECT_NEAR(last - before, 114, 1);
  const int n = display_frame(1.0 / 60.0);
  EXPECT_TRUE(n == 0 || n == 1) << n;
}

class FpsDisplay : public FramePace {
 protected:
  struct Drawn {
    std::string text;
    float x, y, size, spacing;
    int red, green, blue, alpha, align;
  };
  FpsDisplay() {
    cleanup_run_all();
    QS2_ResetEngineState();
    drawn().clear();
    FramePaceNeighbours hooks{};
    hooks.draw_text = [](int r, int g, float x, float y, float size, float spacing, int b, int a,
                         const char* text, int align) {
      drawn().push_back({text, x, y, size, spacing, r, g, b, a, align});
    };
    framepace_set_neighbours(&hooks);
  }
  ~FpsDisplay() override {
    cleanup_run_all();
    QS2_ResetEngineState();
  }
  static std::vector<Drawn>& drawn() {
    static std::vector<Drawn> d;
    return d;
  }
  void bind(const RenderDriver* record) {
    QS2_SetDriverRecord(0, record);
    QS2_BindDefaultDriver();
    recording_driver_calls().clear();
  }
  // One displayed frame `seconds` after the last, then the display.
  void frame(float seconds) {
    now += seconds;
    framepace_target_frame(now);
    framepace_draw_fps();
  }
  float now = 0.0f;
};

TEST_F(FpsDisplay, DrawsTheMeanRatePlusOneWhiteAtTheScaledPoint) {
  bind(recording_driver_a());
  // The first display fills the ring with 60; a request without elapsed
  // time adds no rate of its own.
  frame(0.0f);
  ASSERT_EQ(drawn().size(), 1u);
  const Drawn& d = drawn()[0];
  EXPECT_EQ(d.text, "    61 FPS");
  EXPECT_FLOAT_EQ(d.x, 10.0f);
  EXPECT_FLOAT_EQ(d.y, 130.0f);
  EXPECT_FLOAT_EQ(d.size, 12.0f);
  EXPECT_FLOAT_EQ(d.spacing, 0.0f);
  EXPECT_EQ(d.red + d.green + d.blue + d.alpha, 4 * 255);
  EXPECT_EQ(d.align, 0);
  EXPECT_EQ(recording_driver_calls(), std::vector<std::string>{"GetScreenSize()"});
}

TEST_F(FpsDisplay, RingOfTwentyRatesGivesTheirMeanAndScalesWithTheScreen) {
  static RenderDriver big = *recording_driver_a();
  big.GetScreenSize = [](int* w, int* h) {
    *w = 1280;
    *h = 960;
  };
  bind(&big);
  for (int i = 0; i < 20; ++i) frame(1.0f / 128.0f);
  EXPECT_EQ(drawn().back().text, "   129 FPS");
  EXPECT_FLOAT_EQ(drawn().back().x, 20.0f);
  EXPECT_FLOAT_EQ(drawn().back().y, 260.0f);
  // Ten frames at 32 Hz replace half of the ring: (10 x 128 + 10 x 32) / 20 + 1.
  for (int i = 0; i < 10; ++i) frame(1.0f / 32.0f);
  EXPECT_EQ(drawn().back().text, "    81 FPS");
}

TEST_F(FpsDisplay, RequestWithoutElapsedTimeKeepsTheShownRate) {
  bind(recording_driver_a());
  for (int i = 0; i < 20; ++i) frame(1.0f / 128.0f);
  frame(0.0f);
  EXPECT_EQ(drawn().back().text, "   129 FPS");
}

TEST_F(FpsDisplay, WithoutABoundDriverTheLayoutIsSixForty) {
  frame(1.0f / 64.0f);
  ASSERT_EQ(drawn().size(), 1u);
  EXPECT_FLOAT_EQ(drawn()[0].y, 130.0f);
}

}  // namespace
