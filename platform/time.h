// Time services: the high-resolution counter, the millisecond tick and sleeping.
//
// The counter is the host's monotonic clock in nanoseconds (frequency 1e9).
// Tests replace both sources with `time_set_source`; every module that reads
// time goes through these functions so that a fake source drives it all.
// Timed waits (platform/event.h) measure their deadlines in this counter too:
// a fake source calls `time_advanced` after moving its time, so that every
// thread in a timed wait looks at the new time at once.
// Safe to call from any thread; swapping the source is for tests, done while
// no other thread reads time.
#pragma once
#include <cstdint>

namespace plat {

struct TimeSource {
  uint64_t (*counter)();  // counter ticks
  uint64_t frequency;     // counter ticks per second
  uint32_t (*tick_ms)();  // milliseconds since some fixed start, wraps at 2^32
};

// The real source: CLOCK_MONOTONIC.
const TimeSource& time_real_source();
// Installs a source (nullptr restores the real one).
void time_set_source(const TimeSource* source);

uint64_t counter_now();
uint64_t counter_frequency();
uint32_t tick_count();
// Milliseconds as 64 bits, never wrapping (the real monotonic clock, unaffected by the source).
uint64_t monotonic_ms();
void sleep_ms(uint32_t ms);

// Wakes every timed wait so that it compares its deadline with the counter
// again (a fake source calls it after each step). Any thread.
void time_advanced();
// The timed waits register here: `wake` is called by `time_advanced` with
// the context given. Registration and removal are safe from any thread; the
// registry lock is held while `wake` runs, so `wake` must not register.
using TimeWaker = void (*)(void* context);
void time_add_waker(TimeWaker wake, void* context);
void time_remove_waker(TimeWaker wake, void* context);

}  // namespace plat
