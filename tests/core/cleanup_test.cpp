/*
 * Exercises a stack of clean-up frames with callbacks that append one letter each to a shared log,
 * so the final string shows which ran and in what order. The stack outlives a single test, so the
 * fixture drains it before and after.
 */
#include "core/cleanup.h"

#include <gtest/gtest.h>

#include <string>

namespace {
std::string g_log;
void a() { g_log += "a"; }
void b() { g_log += "b"; }
void c() { g_log += "c"; }
void registers_late() {
  g_log += "L";
  cleanup_register(c);  // registered into the running frame: never runs
}

struct CleanupTest : ::testing::Test {
  void SetUp() override {
    // Drain first, then clear: leftover callbacks would write into the log.
    cleanup_run_all();
    g_log.clear();
  }
  void TearDown() override { cleanup_run_all(); }
};
}  // namespace

TEST_F(CleanupTest, RunsNewestFirstAndDuplicatesTwice) {
  cleanup_push_frame();
  cleanup_register(a);
  cleanup_register(b);
  cleanup_register(a);
  cleanup_run_all();
  EXPECT_EQ(g_log, "aba");
  EXPECT_EQ(cleanup_frame_count(), 0);
}

TEST_F(CleanupTest, UnregisterRemovesEveryCopyOfTheTopFrameOnly) {
  cleanup_register(a);  // opens a frame by itself
  cleanup_push_frame();
  cleanup_register(a);
  cleanup_register(b);
  cleanup_register(a);
  cleanup_unregister(a);
  cleanup_pop_frame();
  EXPECT_EQ(g_log, "b");
  cleanup_pop_frame();
  EXPECT_EQ(g_log, "ba");
}

TEST_F(CleanupTest, FramesPopNewestFirst) {
  cleanup_push_frame();
  cleanup_register(a);
  cleanup_push_frame();
  cleanup_register(b);
  cleanup_register(c);
  cleanup_run_all();
  EXPECT_EQ(g_log, "cba");
}

TEST_F(CleanupTest, EntryRegisteredWhileItsFrameRunsIsLost) {
  cleanup_push_frame();
  cleanup_register(a);
  // Registered last, so it runs first and logs L; the missing c shows its late entry was dropped.
  cleanup_register(registers_late);
  cleanup_run_all();
  EXPECT_EQ(g_log, "La");
}
