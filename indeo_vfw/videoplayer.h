// The movie player: an AVI movie full screen inside the running display.
//
// Each frame is decoded straight into the back buffer's pixel layout at the
// final size (a whole zoom factor that fits 640 pixels across), centred, and
// copied row by row into the locked back buffer; frames are paced by the
// millisecond clock against their stream times, late frames are decoded
// without being shown (at most 15 in a row), and the soundtrack plays
// through the sound library's movie ring. A key press or a loss of the
// foreground ends the movie; with `video_billboard_no_skip` set only the
// keypad's * does.
//
// Between `Video_Startup` and `Video_Shutdown` the game window's messages
// go through `Video_WndProc`. The stop flag, once set, stays set until the
// next `Video_Startup`, so a key pressed during one movie also ends the
// following movies of the same bracket.
//
// A file that cannot be opened or decoded, or whose picture does not fit the
// back buffer, ends the movie at once (quietly, result 1). An unknown
// back-buffer format and failing back-buffer calls are fatal. Main thread.
#pragma once
#include <cstdint>

namespace plat {
struct Window;
}

// Set by the quit billboards while they cannot be skipped; cleared by the
// menu shell after its start-up pictures.
extern int video_billboard_no_skip;

void Video_Startup(plat::Window* window);
void Video_Shutdown();
intptr_t Video_WndProc(plat::Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam);
// Plays the movie; 1 always. With `loop` the pictures restart at the end
// until a stop; `frame_function`, when given, is called after each frame is
// in the back buffer instead of the present.
int Video_PlayFile(const char* path, int loop, void (*frame_function)());

// 1 once a key or deactivation stopped a movie of this bracket.
int video_interrupted();

// Tests: the millisecond clock (null: the real tick count) and what the last
// movie did.
void video_set_clock(uint32_t (*now_ms)());
struct VideoStats {
  int shown;    // frames copied to the back buffer
  int dropped;  // frames decoded without being shown
  int max_dropped_in_row;
  int soundtrack;  // 1 when a soundtrack was started
  int stopped_early;
};
VideoStats video_last_stats();
