// Texts the result and session pages share: a time in hundredths of a
// second, and the track's wetness in words; and the fastest lap of the
// player's practice laps. Main thread only.
#pragma once

// The no-time value of lap and race times.
constexpr int kNoTime = 0x40000000;

// h:mm:ss.hh, m:ss.hh or s.hh of a time in hundredths, in one of four
// buffers used in turn (a fifth call reuses the first); no time is shown
// as kNoTimeText.
constexpr const char* kNoTimeText = "--:--.--";
const char* results_format_time(int hundredths);
// The language text of a wetness 0..1 (below 0.25, 0.5, 0.75, else the
// wettest); outside 0..1 is fatal "invalid wetness value %f".
const char* water_wetness_text(float wetness);

// The race session's end of a practice: the practice lap list's fastest
// lap becomes the first lap with the smallest time (0 when the list holds
// fewer than two laps).
void results_find_best_practice_lap();
