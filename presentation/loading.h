// Loading screens and the start-up splash pictures.
//
// While a race, the replay viewer or a network race loads, the screen shows
// a full-screen picture with a progress bar that the driver's texture load
// and the race set-up advance. The picture is prepared once at screen size
// (resampled, dithered, 16-bit X1R5G5B5: red bits 10-14, green 5-9, blue
// 0-4) and the bar is blended into it column by column as it grows, so an
// update only computes the newly covered columns. Every write goes through
// the driver's frame-buffer write and present, clipped to the screen.
//
// Bar geometry (integer arithmetic, truncating), with the screen W x H:
// height H x 100 / 600, left W x 117 / 800, top H x 499 / 600, right
// W x 799 / 800.
//
// Both loops here are modal: the main loop does not run while a race loads
// or the splash shows. They pump the window messages through the program's
// one pump (`LoadingNeighbours::pump`); when the quit message is waiting the
// splash stops and the loading goes on to its end, and the quit is left for
// the main loop, which ends the program through its normal shutdown.
//
// Failures of files and memory are fatal (etrace_fatal). Main thread only.
#pragma once
#include <cstdint>

// What the modal loops reach outside the presentation. Null slots do nothing.
struct LoadingNeighbours {
  // Dispatches the waiting window messages, leaving the quit message queued;
  // returns 1 when the quit message is waiting.
  int (*pump)();
  // 1 when Escape was pressed since the last call (the first call of a
  // splash clears the record).
  int (*escape_pressed)();
  // 1 when a splash picture may be skipped with Escape.
  int (*splash_skippable)();
  // Sleeps until a message waits or the milliseconds have passed.
  void (*wait)(uint32_t milliseconds);
};
void loading_set_neighbours(const LoadingNeighbours& neighbours);
const LoadingNeighbours& loading_neighbours();

// Loading pictures by number.
enum LoadingScreenId : int {
  kLoadingScreenStock = 1,
  kLoadingScreenLateModel = 2,
  kLoadingScreenModified = 3,
  kLoadingScreenCareer = 4,
  kLoadingScreenMultiplay = 5,
  kLoadingScreenReplay = 6,
};

// The picture number for the next `show_loading_screen`.
void set_loading_screen_id(int id);
// Shows the stored picture (an unknown number shows the multiplay picture)
// with an empty bar, and makes `update_loading_bar` the driver's progress
// callback.
void show_loading_screen();
// Advances the bar: phase 0 fills the first fifth, 1 the second, 2 the last
// three fifths, each by (done + 1) / total of its share (a phase of no steps
// counts as complete). Fatal "Invalid update_loading_bar type: %d" for
// another phase. A call that does not move the bar draws nothing.
void update_loading_bar(int type, int done, int total);
// Frees both pictures and removes the progress callback.
void free_loading_screen();
// True from `show_loading_screen` until `free_loading_screen`.
bool loading_screen_shown();

// Shows a 640 x 480 24-bit picture, scaled to the screen, for `milliseconds`
// of the tick count;
// returns 1 when the full time ran, 0 when Escape skipped it or the quit
// message came.
int show_splash_screen(const char* path, uint32_t milliseconds);

// The kept screen picture and the bar's state, for tests.
struct LoadingScreenView {
  int width = 0, height = 0;
  int bar_left = 0, bar_top = 0, bar_right = 0, bar_height = 0;
  int progress = 0;
  const uint16_t* picture = nullptr;
};
LoadingScreenView loading_screen_view();
// The 16-bit screen pixel of a 24-bit pixel (bytes blue, green, red).
uint16_t loading_pixel16(const uint8_t* bgr);
// Forgets the pictures, the stored number and the neighbours.
void loading_test_reset();
