/*
 * Sends counter and tick reads through a replaceable source, while monotonic_ms and sleep_ms stay
 * on the system's time. A separate registry of wakers, guarded by one mutex, lets time_advanced
 * call each timed wait.
 */
#include "platform/time.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

namespace plat {
namespace {

uint64_t real_counter() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

uint32_t real_tick() { return uint32_t(real_counter() / 1000000u); }

const TimeSource kReal = {real_counter, 1000000000u, real_tick};
std::atomic<const TimeSource*> g_source{&kReal};

// Built on first use, so registering works even from another file's static initialisers.
std::mutex& waker_lock() {
  static std::mutex m;
  return m;
}
std::vector<std::pair<TimeWaker, void*>>& wakers() {
  static std::vector<std::pair<TimeWaker, void*>> list;
  return list;
}

}  // namespace

const TimeSource& time_real_source() { return kReal; }
void time_set_source(const TimeSource* source) { g_source.store(source ? source : &kReal); }
uint64_t counter_now() { return g_source.load()->counter(); }
uint64_t counter_frequency() { return g_source.load()->frequency; }
uint32_t tick_count() { return g_source.load()->tick_ms(); }
uint64_t monotonic_ms() { return real_counter() / 1000000u; }

void time_advanced() {
  std::lock_guard<std::mutex> hold(waker_lock());
  for (const auto& [wake, context] : wakers()) wake(context);
}

void time_add_waker(TimeWaker wake, void* context) {
  std::lock_guard<std::mutex> hold(waker_lock());
  wakers().emplace_back(wake, context);
}

void time_remove_waker(TimeWaker wake, void* context) {
  // time_advanced holds this lock while it calls, so once removal returns, no wake with this
  // context is still running from it.
  std::lock_guard<std::mutex> hold(waker_lock());
  auto& list = wakers();
  list.erase(std::remove(list.begin(), list.end(), std::make_pair(wake, context)), list.end());
}

void sleep_ms(uint32_t ms) {
  timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
  // An interrupted nanosleep leaves the remaining time in ts, so the next round sleeps only the
  // rest.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

}  // namespace plat
