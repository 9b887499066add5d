// A time source driven by hand: the counter only moves when a test moves it.
// Installed for the life of the object; at most one at a time.
#pragma once
#include <atomic>
#include <cmath>
#include <cstdint>

#include "platform/time.h"

class FakeTime {
 public:
  static constexpr uint64_t kFrequency = 10'000'000;  // ticks per second

  FakeTime() {
    counter_ = kStart;
    plat::time_set_source(&kSource);
  }
  ~FakeTime() { plat::time_set_source(nullptr); }
  FakeTime(const FakeTime&) = delete;
  FakeTime& operator=(const FakeTime&) = delete;

  void advance_ticks(uint64_t ticks) {
    counter_ += ticks;
    plat::time_advanced();
  }
  void advance_ms(uint64_t ms) { advance_ticks(ms * kFrequency / 1000); }
  void advance_seconds(double s) { advance_ticks(uint64_t(std::llround(s * double(kFrequency)))); }
  uint64_t now() const { return counter_; }

 private:
  static constexpr uint64_t kStart = 123'456'789'000;  // any nonzero start
  static uint64_t counter() { return counter_.load(); }
  static uint32_t tick() { return uint32_t(counter_.load() * 1000 / kFrequency); }
  static inline std::atomic<uint64_t> counter_{kStart};
  static constexpr plat::TimeSource kSource{counter, kFrequency, tick};
};
