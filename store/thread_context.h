// The per-thread context: the format buffer of `format_temp`, the thread's
// current store and the store-stack error.
//
// Every thread has its own block, zero when the thread starts; it needs no
// lock. The main thread's current store is the game store from start-up on;
// a store load makes the store it loads the current one for the duration of
// the parse, because the parser writes into the calling thread's current
// store.
#pragma once

struct Store;

constexpr int FORMAT_TEMP_SIZE = 2048;

struct ThreadContext {
  char format_buffer[FORMAT_TEMP_SIZE];
  Store* current_store;
  int store_stack_error;  // see store_stack.h
};

// The calling thread's block.
ThreadContext* thread_context();

// Formats into the calling thread's buffer and returns it. A text of 2048
// characters or more, or a formatting failure, gives the empty text; that
// overflow is traced (debug_print on every thread, and on the main thread
// also a queued trace line, so it stands in the dump of the fatal error that
// a truncated path usually leads to). The thread's calls take its buffers
// in turn (the context's and three more), so a text is valid until the
// thread's fourth call after it: the texts formatted for one call's
// arguments stand whatever order the arguments are evaluated in.
char* format_temp(const char* format, ...) __attribute__((format(printf, 1, 2)));
