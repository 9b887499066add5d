/*
 * Turns times and wetness values into display text and marks the fastest lap of the practice list.
 * Time texts live in shared static buffers, so a caller that keeps one for long must copy it.
 */
#include "career/results_text.h"

#include <cstdio>

#include "career/career_hooks.h"
#include "core/etrace.h"
#include "race/race_results.h"

namespace {
// The program's: the rotating texts handed out, and the next to use.
struct TimeTexts {
  char buffers[4][32] = {};
  int next = 0;
} texts;
}  // namespace

const char* results_format_time(int t) {
  char* out = texts.buffers[texts.next];
  texts.next = (texts.next + 1) % 4;
  if (t == kNoTime) {
    std::snprintf(out, sizeof texts.buffers[0], "%s", kNoTimeText);
    return out;
  }
  // Widened before negating, because the most negative int has no positive counterpart. 372345
  // splits into 45 hundredths, 3 seconds, 2 minutes and 1 hour, shown as 1:02:03.45.
  const bool negative = t < 0;
  const long long v = negative ? -static_cast<long long>(t) : t;
  const long long hh = v % 100, seconds_total = v / 100;
  const long long s = seconds_total % 60, minutes_total = seconds_total / 60;
  const long long m = minutes_total % 60, h = minutes_total / 60;
  const char* sign = negative ? "-" : "";
  if (h > 0)
    std::snprintf(out, sizeof texts.buffers[0], "%s%lld:%02lld:%02lld.%02lld", sign, h, m, s, hh);
  else if (m > 0)
    std::snprintf(out, sizeof texts.buffers[0], "%s%lld:%02lld.%02lld", sign, m, s, hh);
  else
    std::snprintf(out, sizeof texts.buffers[0], "%s%lld.%02lld", sign, s, hh);
  return out;
}

const char* water_wetness_text(float w) {
  // The negated range test also catches NaN, which would otherwise fall through to the wettest
  // text.
  if (!(w >= 0.0f && w <= 1.0f)) ETRACE_FATAL("invalid wetness value %f", double(w));
  if (w < 0.25f) return career_text(726);
  if (w < 0.5f) return career_text(179);
  if (w < 0.75f) return career_text(665);
  return career_text(746);
}

void results_find_best_practice_lap() {
  PlayerLapList& list = practice_lap_list;
  list.fastest = 0;
  // Bounds the scan to the array; with a count of 0 or less the loop is skipped and `fastest`
  // stays 0.
  const int count = list.count < kLapListSize ? list.count : kLapListSize;
  for (int i = 1; i < count; ++i)
    if (list.times[i] < list.times[list.fastest]) list.fastest = i;
}
