#include "core/pit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/event.h"
#include "tests/support/fake_time.h"

namespace {

// What the callbacks saw, in order: {which callback, lateness}.
struct Call {
  int who;
  int lateness;
  bool operator==(const Call&) const = default;
};

std::mutex g_mutex;
std::condition_variable g_changed;
std::vector<Call> g_runs;

void record(int who, int lateness) {
  std::lock_guard<std::mutex> hold(g_mutex);
  g_runs.push_back({who, lateness});
  g_changed.notify_all();
}

// Blocks until n runs were recorded (the timer thread runs them).
bool wait_for_runs(size_t n) {
  std::unique_lock<std::mutex> hold(g_mutex);
  return g_changed.wait_for(hold, std::chrono::seconds(20), [n] { return g_runs.size() >= n; });
}

std::vector<Call> runs() {
  std::lock_guard<std::mutex> hold(g_mutex);
  return g_runs;
}

template <int Who>
int once(int lateness) {
  record(Who, lateness);
  return 0;
}
template <int Who>
int repeat(int lateness) {
  record(Who, lateness);
  return 1;
}

constexpr int kMarker = 99;

int shut_down_from_callback(int lateness) {
  pit_shutdown();
  record(7, lateness);
  return 1;  // would keep the entry, but the timer has stopped
}

int add_from_callback(int lateness) {
  record(8, lateness);
  pit_add_entry(0, 0, once<9>);
  return 0;
}

struct PitTest : ::testing::Test {
  void SetUp() override {
    {
      std::lock_guard<std::mutex> hold(g_mutex);
      g_runs.clear();
    }
    pit_init();
  }
  void TearDown() override { pit_shutdown(); }

  // Queues a marker due now and waits for it: once it has run, everything
  // due before it has run too.
  void settle() {
    const size_t markers = marker_count() + 1;
    pit_add_entry(0, 0, once<kMarker>);
    std::unique_lock<std::mutex> hold(g_mutex);
    ASSERT_TRUE(g_changed.wait_for(hold, std::chrono::seconds(20),
                                   [&] { return count_markers_locked() >= markers; }));
  }
  static size_t count_markers_locked() {
    size_t n = 0;
    for (const Call& r : g_runs) n += r.who == kMarker;
    return n;
  }
  static size_t marker_count() {
    std::lock_guard<std::mutex> hold(g_mutex);
    return count_markers_locked();
  }
  // The runs without the markers.
  std::vector<Call> real_runs() {
    std::vector<Call> out;
    for (const Call& r : runs())
      if (r.who != kMarker) out.push_back(r);
    return out;
  }

  FakeTime time;
};

TEST_F(PitTest, DelayZeroRunsAtOnceAndAZeroReturnRunsOnce) {
  pit_add_entry(0, 100, once<1>);
  ASSERT_TRUE(wait_for_runs(1));
  EXPECT_EQ(runs()[0], (Call{1, 0}));
  time.advance_ms(1000);
  settle();
  EXPECT_EQ(real_runs(), (std::vector<Call>{{1, 0}}));
}

TEST_F(PitTest, PeriodicEntryRunsEveryPeriodReportingItsLateness) {
  pit_add_entry(500, 500, repeat<1>);
  time.advance_ms(499);
  settle();
  EXPECT_TRUE(real_runs().empty());

  time.advance_ms(1);  // 500: due
  settle();
  time.advance_ms(600);  // 1100: the 1000 run is 100 late
  settle();
  time.advance_ms(400);  // 1500: on time again
  settle();
  EXPECT_EQ(real_runs(), (std::vector<Call>{{1, 0}, {1, 100}, {1, 0}}));
}

TEST_F(PitTest, APeriodicEntryThatFellBehindCatchesUpOnePeriodAtATime) {
  pit_add_entry(500, 500, repeat<1>);
  time.advance_ms(2200);  // due at 500, 1000, 1500 and 2000
  settle();
  EXPECT_EQ(real_runs(), (std::vector<Call>{{1, 1700}, {1, 1200}, {1, 700}, {1, 200}}));
  time.advance_ms(300);  // 2500
  settle();
  EXPECT_EQ(real_runs().back(), (Call{1, 0}));
}

TEST_F(PitTest, EntriesRunInDueOrderAndEqualTimesFollowTheInsertionRule) {
  // Equal due times: a later entry goes after the head but before the
  // others with the same time, so 4, 5, 6 queue as 4, 6, 5.
  pit_add_entry(400, 0, once<4>);
  pit_add_entry(400, 0, once<5>);
  pit_add_entry(400, 0, once<6>);
  pit_add_entry(300, 0, once<3>);
  pit_add_entry(100, 0, once<1>);
  pit_add_entry(200, 0, once<2>);
  time.advance_ms(250);
  settle();
  time.advance_ms(250);
  settle();
  std::vector<int> order;
  for (const Call& r : real_runs()) order.push_back(r.who);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 6, 5}));
}

TEST_F(PitTest, DeletingAnEntryThatAlreadyRanItsLastTimeIsHarmless) {
  const PitEntryId finished = pit_add_entry(0, 0, once<1>);
  ASSERT_TRUE(wait_for_runs(1));
  const PitEntryId later = pit_add_entry(100, 100, repeat<2>);
  EXPECT_NE(finished, later);
  pit_delete_entry(finished);  // already gone: the later entry must survive
  pit_delete_entry(0);
  time.advance_ms(100);
  settle();
  EXPECT_EQ(real_runs(), (std::vector<Call>{{1, 0}, {2, 0}}));

  pit_delete_entry(later);
  time.advance_ms(1000);
  settle();
  EXPECT_EQ(real_runs().size(), 2u);
}

TEST_F(PitTest, ACallbackMayAddEntries) {
  pit_add_entry(0, 0, add_from_callback);
  ASSERT_TRUE(wait_for_runs(2));
  EXPECT_EQ(runs(), (std::vector<Call>{{8, 0}, {9, 0}}));
}

TEST_F(PitTest, ShutdownFreesQueuedEntriesWithoutCallingThem) {
  pit_add_entry(100, 0, once<1>);
  pit_add_entry(200, 50, repeat<2>);
  pit_shutdown();
  time.advance_ms(1000);
  EXPECT_TRUE(runs().empty());
  EXPECT_EQ(pit_add_entry(0, 0, once<3>), 0u) << "nothing is queued while stopped";
  pit_shutdown();  // a second stop does nothing
}

TEST_F(PitTest, ACallbackMayShutTheTimerDown) {
  pit_add_entry(0, 10, shut_down_from_callback);
  pit_add_entry(50, 0, once<1>);
  ASSERT_TRUE(wait_for_runs(1));
  EXPECT_EQ(runs()[0].who, 7);
  // The timer starts again as usual and the old entries are gone.
  pit_init();
  time.advance_ms(100);
  settle();
  EXPECT_EQ(real_runs(), (std::vector<Call>{{7, 0}}));
}

TEST(EventTest, AutoResetAndTimedWaitsFollowTheTimeSource) {
  FakeTime time;
  plat::Event* event = plat::event_create();
  ASSERT_NE(event, nullptr);
  plat::event_set(event);  // kept until a wait consumes it
  EXPECT_EQ(plat::event_wait_until(event, time.now() + 1000), plat::WaitResult::Signalled);
  EXPECT_EQ(plat::event_wait_until(event, time.now()), plat::WaitResult::Timeout);

  plat::WaitResult result = plat::WaitResult::Failed;
  const uint64_t deadline = time.now() + FakeTime::kFrequency;  // one fake second
  std::thread waiter([&] { result = plat::event_wait_until(event, deadline); });
  time.advance_ms(1000);
  waiter.join();
  EXPECT_EQ(result, plat::WaitResult::Timeout);

  std::thread signalled([&] { result = plat::event_wait(event); });
  plat::event_set(event);
  signalled.join();
  EXPECT_EQ(result, plat::WaitResult::Signalled);
  plat::event_destroy(event);
  EXPECT_EQ(plat::event_wait(nullptr), plat::WaitResult::Failed);
}

}  // namespace
