/*
 * Drives the game clock from a fake counter and compares its three readings: real time, scaled
 * time, which follows the rate at once, and game time, which approaches scaled time gradually.
 * Resync makes game time jump to scaled time, while reset takes all three to zero. The later cases
 * cover the lock, which creates its mutex on first use and may be taken by several threads at
 * once.
 */
#include "core/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <latch>
#include <limits>
#include <thread>
#include <vector>

#include "core/lock.h"
#include "tests/support/fake_time.h"

namespace {

// Lets the free function below advance the fixture's time; a test must point it at its own
// FakeTime before calling that function.
FakeTime* step_time = nullptr;
void FakeTimeStep(double seconds) { step_time->advance_seconds(seconds); }

// The time member is built before SetUp and destroyed after TearDown, so the clock starts and
// stops while the fake time exists.
struct ClockTest : ::testing::Test {
  void SetUp() override { clock_init(); }
  void TearDown() override { clock_shutdown(); }
  FakeTime time;
};

TEST_F(ClockTest, StartsAtZeroAndReportsTheCounter) {
  EXPECT_EQ(clock_read_frequency(), int64_t(FakeTime::kFrequency));
  EXPECT_EQ(clock_read_counter(), int64_t(time.now()));
  time.advance_seconds(1.5);
  EXPECT_DOUBLE_EQ(clock_get_real_time(), 1.5);
  EXPECT_DOUBLE_EQ(clock_get_scaled_time(), 1.5);
  clock_reset();
  EXPECT_EQ(clock_get_real_time(), 0.0);
  EXPECT_EQ(clock_get_scaled_time(), 0.0);
  EXPECT_EQ(clock_get_game_time(), 0.0);
}

TEST_F(ClockTest, InitStartsGameTimeAfresh) {
  time.advance_seconds(5.0);
  EXPECT_DOUBLE_EQ(clock_get_game_time(), 5.0);
  clock_shutdown();
  clock_init();
  time.advance_seconds(1.0);
  EXPECT_DOUBLE_EQ(clock_get_game_time(), 1.0);
}

TEST_F(ClockTest, AfterResyncGameTimeAdvancesAsRealTime) {
  time.advance_seconds(3.0);
  clock_resync();
  const double start = clock_get_game_time();
  EXPECT_DOUBLE_EQ(start, 3.0);
  for (int i = 1; i <= 20; ++i) {
    time.advance_seconds(0.05 * (i % 4 + 1));  // uneven frame times
    const double game = clock_get_game_time();
    EXPECT_NEAR(game, clock_get_real_time(), 1e-12) << "reading " << i;
  }
}

TEST_F(ClockTest, RatesOutsideTheRangeChangeNothing) {
  // The finite values include some just outside 0.1 and 10. NaN compares false with everything, so
  // a check written as "below the low end or above the high end" would let it through.
  const double ignored[] = {0.05,
                            0.0999,
                            10.001,
                            11.0,
                            -1.0,
                            0.0,
                            std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()};
  for (double rate : ignored) {
    clock_reset();
    clock_set_rate(rate);
    time.advance_seconds(1.0);
    EXPECT_DOUBLE_EQ(clock_get_scaled_time(), 1.0) << "rate " << rate;
  }
  const double accepted[] = {0.1, 2.0, 10.0};
  for (double rate : accepted) {
    clock_reset();
    // Going back to 1 first means a rate that was wrongly ignored shows up as 1.0 and not as the
    // previous case's rate.
    clock_set_rate(1.0);
    clock_set_rate(rate);
    time.advance_seconds(1.0);
    EXPECT_NEAR(clock_get_scaled_time(), rate, 1e-9) << "rate " << rate;
  }
  clock_set_rate(1.0);
}

TEST_F(ClockTest, RateChangeKeepsScaledTimeContinuous) {
  time.advance_seconds(2.0);
  const double before = clock_get_scaled_time();
  clock_set_rate(2.0);
  // The allowance is two counter ticks, for rounding where the old rate hands over to the new one.
  // Scaled time then goes 2, 4 after one second at 2.0, and 5 after two seconds at 0.5.
  EXPECT_NEAR(clock_get_scaled_time(), before, 2.0 / FakeTime::kFrequency);
  time.advance_seconds(1.0);
  EXPECT_NEAR(clock_get_scaled_time(), before + 2.0, 2.0 / FakeTime::kFrequency);
  clock_set_rate(0.5);
  time.advance_seconds(2.0);
  EXPECT_NEAR(clock_get_scaled_time(), before + 3.0, 4.0 / FakeTime::kFrequency);
  clock_set_rate(1.0);
}

// After a rate change the game time's rate (its advance per real second)
// changes by at most 5 % of itself per second and never leaves 1/1.1 .. 1.1.
// Returns the last rate seen.
double follow_rate_change(double target, int readings, double step) {
  clock_set_rate(1.0);
  clock_reset();  // smoothed rate 1
  clock_set_rate(target);
  double previous_game = clock_get_game_time();
  double previous_rate = 1.0;
  for (int i = 0; i < readings; ++i) {
    FakeTimeStep(step);
    const double game = clock_get_game_time();
    const double rate = (game - previous_game) / step;
    // With a step of 0.1 the rate may grow by a factor of at most 1.005 per reading, so going from
    // 1 to 1.1 takes at least 20 readings, about two seconds.
    EXPECT_LE(rate, previous_rate * (1.0 + 0.05 * step) + 1e-9) << "reading " << i;
    EXPECT_GE(rate, previous_rate * (1.0 - 0.05 * step) - 1e-9) << "reading " << i;
    EXPECT_LE(rate, 1.1 + 1e-9) << "reading " << i;
    EXPECT_GE(rate, 1.0 / 1.1 - 1e-9) << "reading " << i;
    previous_game = game;
    previous_rate = rate;
  }
  return previous_rate;
}

TEST_F(ClockTest, GameTimeFollowsARateChangeGradually) {
  step_time = &time;
  // At the top rate game time cannot gain on scaled time: it keeps the lag
  // of its climb and runs at 1.1 from then on.
  EXPECT_NEAR(follow_rate_change(1.1, 600, 0.1), 1.1, 1e-9);
  const double lag = clock_get_scaled_time() - clock_get_game_time();
  EXPECT_GT(lag, 0.0);
  // Both times advance by 11 over these ten seconds at 1.1, so the lag stays as it was.
  FakeTimeStep(10.0);
  EXPECT_NEAR(clock_get_scaled_time() - clock_get_game_time(), lag, 1e-6);

  // Below the top rate it overshoots, catches up and settles on scaled time.
  for (double target : {1.05, 0.95, 0.92}) {
    EXPECT_NEAR(follow_rate_change(target, 2000, 0.1), target, 1e-3) << target;
    EXPECT_NEAR(clock_get_game_time(), clock_get_scaled_time(), 1e-3) << target;
  }
  clock_set_rate(1.0);
}

TEST_F(ClockTest, ShiftTakesAPauseOut) {
  clock_reset();
  time.advance_seconds(5.0);
  const double stopped = clock_get_game_time();
  EXPECT_DOUBLE_EQ(stopped, 5.0);

  time.advance_seconds(2.0);  // paused: nobody reads the clock
  // The counter stands at 7 seconds; taking 2 out puts scaled time back at 5, where the pause
  // began.
  clock_shift(-2.0);
  EXPECT_NEAR(clock_get_scaled_time(), stopped, 1e-9);
  // Without a resync game time does not jump back.
  EXPECT_NEAR(clock_get_game_time(), stopped + 2.0, 1e-9);
  clock_resync();
  EXPECT_NEAR(clock_get_game_time(), stopped, 1e-9);
  time.advance_seconds(1.0);
  EXPECT_NEAR(clock_get_game_time(), stopped + 1.0, 1e-9);
}

TEST_F(ClockTest, ShiftAtAnotherRateLandsOnGameTimePlusSeconds) {
  clock_reset();
  clock_set_rate(2.0);
  clock_resync();
  time.advance_seconds(1.0);
  const double game = clock_get_game_time();
  // The expected value is the game time just read plus 0.5, so the shift is not multiplied by the
  // rate of 2.
  clock_shift(0.5);
  EXPECT_NEAR(clock_get_scaled_time(), game + 0.5, 1e-6);
  clock_set_rate(1.0);
}

TEST(LockTest, TakeCreatesTheLockAndIsReentrant) {
  Lock lock;
  EXPECT_EQ(lock.section.load(), nullptr);
  take_mutex(&lock);
  ASSERT_NE(lock.section.load(), nullptr);
  take_mutex(&lock);  // the holder may take it again
  release_mutex(&lock);

  // Starts true so that the check fails if the thread never stores a result. The attempt must come
  // from another thread, because a recursive mutex lets its holder lock it again.
  bool other_got_it = true;
  std::thread([&] {
    other_got_it = lock.section.load()->try_lock();
    if (other_got_it) lock.section.load()->unlock();
  }).join();
  EXPECT_FALSE(other_got_it) << "still held once";

  release_mutex(&lock);
  // This thread would block forever if the two releases had not freed the lock.
  std::thread([&] {
    take_mutex(&lock);
    release_mutex(&lock);
  }).join();

  destroy_mutex(&lock);
  EXPECT_EQ(lock.section.load(), nullptr);
  release_mutex(&lock);  // absent: nothing happens
}

TEST(LockTest, ThreadsRacingToCreateGetOneSection) {
  for (int round = 0; round < 20; ++round) {
    Lock lock;
    constexpr int kThreads = 8;
    // The latch holds the threads until all eight have arrived, so their first takes collide as
    // closely as possible. A new lock in each round repeats the race to create the mutex.
    std::latch start(kThreads);
    std::vector<std::recursive_mutex*> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        take_mutex(&lock);
        // Each thread writes its own element of a vector sized beforehand, and the joins come
        // before the reads, so the vector needs no lock.
        seen[size_t(i)] = lock.section.load();
        release_mutex(&lock);
      });
    for (auto& t : threads) t.join();
    for (auto* s : seen) EXPECT_EQ(s, lock.section.load());
    destroy_mutex(&lock);
  }
}

}  // namespace
