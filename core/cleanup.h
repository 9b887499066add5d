// The clean-up stack: the shutdown functions that subsystems register when
// they acquire something, run newest first at normal exit and by the fatal
// report.
//
// Frames form a stack; each frame is a list of entries, newest first.
// `cleanup_pop_frame` runs the top frame's entries as they stood when the run
// began, freeing each after its function returns; an entry registered into a
// frame while that frame runs is not run and is lost with it. A function that
// leaves by an exception ends the run: the entries taken for it are freed
// without being called. Main thread, and the fatal report's thread.
#pragma once

using CleanupFunc = void (*)();

struct CleanupEntry {
  CleanupFunc func;
  CleanupEntry* older;
};

struct CleanupFrame {
  CleanupEntry* newest;
  CleanupFrame* older;
};

void cleanup_push_frame();
// Pushes an entry on the top frame, opening a frame when none is open.
CleanupEntry* cleanup_register(CleanupFunc func);
// Removes, without calling, every entry of the top frame with this function.
void cleanup_unregister(CleanupFunc func);
// Runs the top frame newest first and drops it.
void cleanup_pop_frame();
// Pops frames until none is left.
void cleanup_run_all();
// Number of open frames (for tests).
int cleanup_frame_count();
