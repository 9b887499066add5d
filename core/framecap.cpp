#include "core/framecap.h"

#include "platform/time.h"

namespace {

// The deadline of the frame under way in counter ticks; 0: none yet.
uint64_t g_deadline = 0;
void (*g_sleep)(uint32_t) = plat::sleep_ms;

}  // namespace

void framecap_wait(int rate_hz) {
  const uint64_t frequency = plat::counter_frequency();
  const uint64_t period = frequency / uint64_t(rate_hz > 0 ? rate_hz : kFramecapDefaultRate);
  const uint64_t now = plat::counter_now();
  if (g_deadline == 0 || now >= g_deadline + period || g_deadline > now + period) {
    // First frame, a frame far behind, or a counter that went back.
    g_deadline = now + period;
    return;
  }
  if (now < g_deadline) {
    // Whole milliseconds, rounded down: the next deadline keeps the average
    // rate even when a sleep ends a little early.
    const uint64_t ms = (g_deadline - now) * 1000 / frequency;
    if (ms > 0) g_sleep(uint32_t(ms));
  }
  g_deadline += period;
}

void framecap_reset() { g_deadline = 0; }

void framecap_set_sleep(void (*sleep)(uint32_t ms)) { g_sleep = sleep ? sleep : plat::sleep_ms; }

void framecap_test_reset() {
  g_deadline = 0;
  g_sleep = plat::sleep_ms;
}
