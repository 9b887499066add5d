#include "platform/time.h"

#include <atomic>
#include <ctime>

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

}  // namespace

const TimeSource& time_real_source() { return kReal; }
void time_set_source(const TimeSource* source) { g_source.store(source ? source : &kReal); }
uint64_t counter_now() { return g_source.load()->counter(); }
uint64_t counter_frequency() { return g_source.load()->frequency; }
uint32_t tick_count() { return g_source.load()->tick_ms(); }
uint64_t monotonic_ms() { return real_counter() / 1000000u; }

void sleep_ms(uint32_t ms) {
  timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

}  // namespace plat
