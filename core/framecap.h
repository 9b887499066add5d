// Frame cap: holds a loop that draws without pause (the menus) to the
// display's rate, so that it does not spend whole cores drawing pictures the
// display cannot show.
//
// `framecap_wait` is called once at the end of each frame. It keeps a
// deadline one frame period after the previous one on the high-resolution
// counter (platform/time.h, so a test's fake clock drives it) and sleeps
// what is left of the period. A frame that took longer than a period does
// not sleep, and one that fell more than a period behind starts a new
// deadline from now instead of racing to catch up. Where the driver waits
// for the vertical retrace on present the deadline has passed by the time
// the frame ends, and nothing more is slept.
//
// Main thread only.
#pragma once
#include <cstdint>

// The rate when the display does not tell its own (Hz).
constexpr int kFramecapDefaultRate = 60;

// Ends a frame at `rate_hz` frames a second (kFramecapDefaultRate when 0 or
// below).
void framecap_wait(int rate_hz);
// Forgets the deadline: the next frame starts a new one.
void framecap_reset();
// The sleep the cap uses (milliseconds); nullptr restores the real one.
void framecap_set_sleep(void (*sleep)(uint32_t ms));
void framecap_test_reset();
