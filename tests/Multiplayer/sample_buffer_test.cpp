// Time-keyed buffers and statistics windows: ordering, the pool's limits,
// the window's count and span rules, and statistics that agree with a
// rebuild from the samples.
#include "Multiplayer/sample_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/game_rand.h"

namespace {

std::vector<float> keys(const Tsbuf* b) {
  std::vector<float> out;
  for (const TsbufRecord* r = tsbuf_oldest(b); r; r = tsbuf_newer(b, r))
    out.push_back(tsbuf_key(r));
  return out;
}

// Four inserts fill a four-slot pool in the order 5, 3, 4, 5, so neither insert order nor pool
// order can pass for key order.
TEST(Tsbuf, KeepsKeyOrderReusesFreedSlotsAndFailsWhenFull) {
  // The size counts four bytes beyond the int value, whereas tsbuf_window_create further down is
  // given the value size alone.
  Tsbuf* b = tsbuf_create(4 + sizeof(int), 4);
  ASSERT_NE(b, nullptr);
  int v = 1;
  ASSERT_NE(tsbuf_insert(b, &v, 5.0f), nullptr);
  v = 2;
  ASSERT_NE(tsbuf_insert(b, &v, 3.0f), nullptr);
  v = 3;
  ASSERT_NE(tsbuf_insert_unique_from_oldest(b, &v, 4.0f), nullptr);
  v = 4;
  TsbufRecord* equal = tsbuf_insert(b, &v, 5.0f);  // equal key allowed: counts as newer
  ASSERT_NE(equal, nullptr);
  EXPECT_EQ(keys(b), (std::vector<float>{3, 4, 5, 5}));
  // Both records keyed 5 look alike in the key list; the stored 4 shows that the later insert is
  // the newer one.
  EXPECT_EQ(tsbuf_get<int>(tsbuf_newest(b)), 4);
  EXPECT_EQ(tsbuf_insert(b, &v, 9.0f), nullptr) << "a full pool refuses";
  EXPECT_EQ(tsbuf_remove(b, equal), 0);
  // This second removal has to come before the next insert. The other three slots are occupied, so
  // that insert takes the freed slot, and the old pointer would then name a linked record again.
  EXPECT_EQ(tsbuf_remove(b, equal), 1) << "a record no longer linked";
  v = 7;
  ASSERT_NE(tsbuf_insert(b, &v, 1.0f), nullptr) << "the freed slot is reused";
  EXPECT_EQ(keys(b), (std::vector<float>{1, 3, 4, 5}));
  tsbuf_free(b);
}

TEST(Tsbuf, UniqueInsertsRefuseAnEqualKeyAndLeaveTheFirstUntouched) {
  Tsbuf* b = tsbuf_create(4 + sizeof(int), 8);
  int first = 10, second = 20;
  ASSERT_NE(tsbuf_insert_unique(b, &first, 2.0f), nullptr);
  EXPECT_EQ(tsbuf_insert_unique(b, &second, 2.0f), nullptr);
  EXPECT_EQ(tsbuf_insert_unique_from_oldest(b, &second, 2.0f), nullptr);
  // Both unique inserts carried 20, so a count of 1 and a stored 10 rule out an extra record as
  // well as an overwritten value.
  ASSERT_EQ(tsbuf_count(b), 1);
  EXPECT_EQ(tsbuf_get<int>(tsbuf_oldest(b)), 10);
  tsbuf_free(b);
  // A record size under four bytes and a pool without slots both give null.
  EXPECT_EQ(tsbuf_create(2, 4), nullptr);
  EXPECT_EQ(tsbuf_create(8, 0), nullptr);
}

TEST(StatWindow, MinimumCountKeepsItsNewestSamplesEvenBeyondTheSpan) {
  // Keys lie 100 apart and the span is 2, so by span alone just the newest sample would remain;
  // the minimum of 10 holds on to keys 2000 to 2900.
  StatWindow* w = stat_window_create(10, 120, 2.0f, kStatMean, 50, 0);
  for (int i = 0; i < 30; ++i) stat_window_add(w, float(i) * 100.0f, i);
  ASSERT_EQ(stat_window_count(w), 10);
  EXPECT_DOUBLE_EQ(stat_window_stats(w).mean, 24.5);  // samples 20..29
  stat_window_free(w);
}

TEST(StatWindow, WhenFullAnOlderSampleIsIgnoredAndANewerOnePushesTheOldestOut) {
  StatWindow* w = stat_window_create(1, 3, 1000.0f, kStatMean | kStatMinMax, 50, 0);
  for (int i = 1; i <= 3; ++i) stat_window_add(w, float(i), i * 10.0);
  // Key 0.5 is older than all three held keys. Its value 99 would have become the maximum, so the
  // 30 below shows that it left no trace in the statistics either.
  EXPECT_EQ(stat_window_add(w, 0.5f, 99.0), 0);
  EXPECT_EQ(stat_window_count(w), 3);
  EXPECT_DOUBLE_EQ(stat_window_stats(w).maximum, 30.0);
  EXPECT_EQ(stat_window_add(w, 4.0f, 40.0), 1);
  EXPECT_EQ(stat_window_count(w), 3);
  EXPECT_DOUBLE_EQ(stat_window_stats(w).minimum, 20.0);  // 10 left with the oldest
  EXPECT_DOUBLE_EQ(stat_window_stats(w).mean, 30.0);
  stat_window_free(w);
}

TEST(StatWindow, RemovingTheMinimumFindsTheNextSmallestByARescan) {
  StatWindow* w = stat_window_create(1, 4, 1000.0f, kStatMinMax, 50, 0);
  const double values[] = {1.0, 7.0, 3.0, 5.0, 6.0};
  // The fifth sample exceeds the maximum of four and pushes out value 1, leaving 7, 3, 5 and 6.
  for (int i = 0; i < 5; ++i) stat_window_add(w, float(i), values[i]);
  EXPECT_DOUBLE_EQ(stat_window_stats(w).minimum, 3.0);
  EXPECT_DOUBLE_EQ(stat_window_stats(w).maximum, 7.0);
  stat_window_add(w, 5.0f, 4.0);  // pushes out 7, the maximum
  EXPECT_DOUBLE_EQ(stat_window_stats(w).maximum, 6.0);
  stat_window_free(w);
}

TEST(StatWindow, LineThroughTwoSamplesAndOverEqualKeys) {
  StatWindow* w = stat_window_create(1, 10, 100.0f, kStatLine, 50, 0);
  stat_window_add(w, 1.0f, 10.0);
  stat_window_add(w, 3.0f, 30.0);
  // The slope is (30 - 10) / (3 - 1) = 10, and the intercept 10 - 10 x 1 = 0.
  EXPECT_DOUBLE_EQ(stat_window_stats(w).slope, 10.0);
  EXPECT_NEAR(stat_window_stats(w).intercept, 0.0, 1e-12);
  stat_window_free(w);

  // Equal keys have no direction: slope 0, intercept the mean, nothing infinite.
  w = stat_window_create(1, 10, 100.0f, kStatLine, 50, 0);
  for (double v : {4.0, 8.0, 6.0}) stat_window_add(w, 5.0f, v);
  EXPECT_EQ(stat_window_stats(w).slope, 0.0);
  EXPECT_DOUBLE_EQ(stat_window_stats(w).intercept, 6.0);
  // A value or key that is not finite never enters.
  EXPECT_EQ(stat_window_add(w, 6.0f, std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(stat_window_add(w, std::numeric_limits<float>::infinity(), 1.0), 0);
  EXPECT_EQ(stat_window_count(w), 3);
  stat_window_free(w);
}

TEST(StatWindow, RunningStatisticsAgreeWithARebuild) {
  // A fixed seed makes every run see the same samples, so a failure at step i can be repeated.
  game_srand(7);
  StatWindow* w = stat_window_create(5, 40, 30.0f, kStatLine | kStatMinMax, 1000000, 0);
  float key = 0.0f;
  for (int i = 0; i < 2000; ++i) {
    // A step lies between 0 and 1.98, so equal keys can occur. With steps near 1 on average, the
    // span of 30 usually drops samples before the maximum of 40 does.
    key += float(game_rand() % 100) / 50.0f;
    stat_window_add(w, key, double(game_rand() % 1000) / 7.0 + 0.5 * key);
    if (i % 97 == 0) {
      // Copied by value, so the update below cannot alter it; through a reference the rebuilt
      // figures might be compared with themselves.
      const StatWindowStats running = stat_window_stats(w);
      stat_window_update(w);
      const StatWindowStats& rebuilt = stat_window_stats(w);
      // Mean and slope get a tolerance because adding and removing samples rounds differently from
      // a fresh sum. Minimum and maximum are sample values themselves and must match exactly.
      ASSERT_NEAR(running.mean, rebuilt.mean, 1e-6) << i;
      ASSERT_NEAR(running.slope, rebuilt.slope, 1e-6) << i;
      ASSERT_EQ(running.minimum, rebuilt.minimum) << i;
      ASSERT_EQ(running.maximum, rebuilt.maximum) << i;
    }
  }
  // The line through samples of value 0.5 x key plus noise.
  EXPECT_NEAR(stat_window_stats(w).slope, 0.5, 0.5);
  stat_window_clear(w);
  EXPECT_EQ(stat_window_stats(w).mean, 0.0);
  EXPECT_EQ(stat_window_count(w), 0);
  stat_window_free(w);
}

TEST(TsbufWindow, RefusesEqualKeysWhenAskedAndReportsEveryChange) {
  struct Log {
    int added = 0, removed = 0, cleared = 0;
  } log;
  // Without captures the lambda converts to a plain function pointer, so the log travels through
  // the user argument. A change that is neither an addition nor a removal counts as a clear.
  auto on_change = [](int change, const TsbufRecord*, TsbufWindow*, void* user) {
    Log& l = *static_cast<Log*>(user);
    (change == kTsbufAdded ? l.added : change == kTsbufRemoved ? l.removed : l.cleared)++;
  };
  // Holds two to three values within a span of 5; the final 1 asks for equal keys to be refused.
  TsbufWindow* w = tsbuf_window_create(sizeof(int), 2, 3, 5.0f, on_change, &log, 1);
  int v = 0;
  for (float k : {1.0f, 2.0f, 2.0f, 3.0f, 10.0f}) tsbuf_push_window(w, &v, k);
  // 2 refused once; 10 pushes 1 out over the maximum... then 2 beyond the span.
  EXPECT_EQ(log.added, 4);
  // Key 3 is 7 behind key 10 and so also beyond the span, but it stays because removing it would
  // leave fewer than the minimum of two.
  EXPECT_EQ(keys(tsbuf_window_buffer(w)), (std::vector<float>{3, 10}));
  EXPECT_EQ(log.removed, 2);
  tsbuf_push_window_b(w, &v, 11.0f);
  EXPECT_EQ(log.added, 4) << "the quiet push reports nothing";
  tsbuf_window_clear(w);
  EXPECT_EQ(log.cleared, 1);
  tsbuf_window_free(w);
  // A minimum of 0 is refused, and so is a minimum of 4 above a maximum of 3.
  EXPECT_EQ(tsbuf_window_create(4, 0, 3, 1.0f, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(tsbuf_window_create(4, 4, 3, 1.0f, nullptr, nullptr, 0), nullptr);
}

}  // namespace
