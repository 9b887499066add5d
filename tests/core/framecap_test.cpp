// The frame cap on a fake clock: the sleep it asks for fills each frame up to
// its period, and the clock advances by what was slept, as a real sleep would.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/framecap.h"
#include "tests/support/case_names.h"
#include "tests/support/fake_time.h"

namespace {

FakeTime* g_time = nullptr;
std::vector<uint32_t> g_slept;

void fake_sleep(uint32_t ms) {
  g_slept.push_back(ms);
  g_time->advance_ms(ms);
}

class FramecapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    framecap_test_reset();
    g_time = &time_;
    g_slept.clear();
    framecap_set_sleep(fake_sleep);
  }
  void TearDown() override {
    framecap_test_reset();
    g_time = nullptr;
  }
  // Runs `frames` frames that each take `work_ms` and returns the
  // milliseconds of fake time they spanned after the first.
  uint64_t run(int frames, uint64_t work_ms, int rate_hz) {
    framecap_wait(rate_hz);
    const uint64_t start = time_.now();
    for (int i = 0; i < frames; ++i) {
      time_.advance_ms(work_ms);
      framecap_wait(rate_hz);
    }
    return (time_.now() - start) * 1000 / FakeTime::kFrequency;
  }
  FakeTime time_;
};

struct RateCase {
  const char* name;
  int rate_hz;
  uint64_t work_ms;
  uint64_t expect_ms_for_60_frames;  // fake time that 60 frames span
};
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class FramecapRateTest : public FramecapTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(FramecapRateTest, FramesTakeThePeriodOrTheirWork) {
  const RateCase& c = GetParam();
  const uint64_t spanned = run(60, c.work_ms, c.rate_hz);
  // Whole-millisecond sleeps round down; the deadline carries the rest, so
  // the span stays within a frame of the ideal.
  EXPECT_NEAR(double(spanned), double(c.expect_ms_for_60_frames), 17.0)
      << "rate " << c.rate_hz << " Hz, " << c.work_ms << " ms of work a frame";
}

INSTANTIATE_TEST_SUITE_P(Rates, FramecapRateTest,
                         ::testing::Values(RateCase{"QuickFramesAtSixty", 60, 2, 1000},
                                           RateCase{"QuickFramesAtDefaultRate", 0, 2, 1000},
                                           RateCase{"QuickFramesAtHundredTwenty", 120, 1, 500},
                                           RateCase{"SlowFramesAreNotSlowed", 60, 25, 1500}),
                         case_name);

TEST_F(FramecapTest, SlowFramesSleepNothing) {
  run(10, 20, 60);
  EXPECT_TRUE(g_slept.empty()) << "slept " << g_slept.size() << " times";
}

TEST_F(FramecapTest, AStallStartsANewDeadlineInsteadOfCatchingUp) {
  run(5, 2, 60);
  time_.advance_ms(500);  // a long load between two frames
  g_slept.clear();
  framecap_wait(60);  // the frame after the stall: a new deadline, no sleep
  EXPECT_TRUE(g_slept.empty());
  // The frames after it are held to the rate again at once: each of the 31
  // waits sleeps, none is skipped to catch up the half second.
  const uint64_t spanned = run(30, 2, 60);
  EXPECT_NEAR(double(spanned), 500.0, 17.0);
  EXPECT_EQ(g_slept.size(), 31u);
}

TEST_F(FramecapTest, ResetForgetsTheDeadline) {
  run(3, 2, 60);
  g_slept.clear();
  framecap_reset();
  framecap_wait(60);  // starts a new deadline; nothing to wait for yet
  EXPECT_TRUE(g_slept.empty());
}

}  // namespace
