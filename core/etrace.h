// Fatal errors and the log paths.
//
// Errors in data, resources and system calls are fatal: the failing code
// records where it is with `etrace_set_location` (the ETRACE_FATAL macro does
// both) and raises a printf-style message with `etrace_fatal`, which never
// returns. The report appends "** START DUMP: <time>" and the queued trace
// lines to the dump file, runs the clean-up stack newest first, shows the
// message in a box titled "ERROR!" and ends the process with exit code 1.
// A fatal error raised while a report runs (on any thread) only shows
// "Multiple etrace!" and exits with 1.
//
// Threads: `etrace_fatal` may be raised on any thread; the in-fatal flag is
// atomic, so one report runs. The location is kept per thread. Any thread
// may queue trace lines (the queue has its lock); `format_static` belongs to
// the main thread.
//
// The queue keeps only the newest lines (about 1000 lines or 128 KB), so a
// program that traces for days holds no more. A program that keeps a trace
// log (the server) turns on `etrace_write_trace_log`: every queued line is
// then also appended to the trace log, which starts anew past 16 MB, the
// full one kept as "<trace log>.1".
//
// Tests: `etrace_set_fatal_hook` replaces the whole report with a hook that
// throws (see tests/support), so fatal paths are asserted by message text.
#pragma once
#include <cstdarg>
#include <string>

void etrace_set_location(const char* source_path, int line);
[[noreturn]] void etrace_fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
void etrace_queue_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void etrace_free_lines();
// The bytes the queue holds now (tests).
size_t etrace_queued_bytes();
// On: every queued line also goes to the trace log at its path.
void etrace_write_trace_log(int on);
void etrace_set_output_flag(int on);

#define ETRACE_FATAL(...) (etrace_set_location(__FILE__, __LINE__), etrace_fatal(__VA_ARGS__))

// Log paths: the trace log (written only with `etrace_write_trace_log`), the dump file and the
// crash report, all in the documents folder (or the working folder when there is none).
void etrace_set_log_paths(const char* trace_name, const char* dump_name, const char* crash_name);
const char* etrace_get_trace_log_path();
const char* etrace_get_dump_path();
const char* etrace_get_crash_log_path();

// Foreground hand-back. On this platform there is no other program's window
// to bring back; the flag is still raised so the next activation is swallowed.
void etrace_save_foreground(int* ignore_next_activation);
void etrace_restore_foreground();

// The window the report shrinks to 0x0 before its box (set by the game).
using EtraceWindowHook = void (*)();
void etrace_set_window_hook(EtraceWindowHook hide_window_and_show_cursor);

// A static 1000-character buffer shared by every caller; the next call overwrites it.
const char* format_static(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Debug printing through a hook that this system never installs.
using DebugPrintHook = void (*)(const char* format, va_list args);
void debug_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void debug_set_print_hook(DebugPrintHook hook);

// Profiling: starts and stops do nothing; reads return 0.
void prof_total_start();
void prof_total_stop();
double prof_total_read();
void prof_timer_start(int n);
void prof_timer_stop(int n);
double prof_timer_read(int n);

// Test support. The hook gets the formatted message with the module and line
// and must not return. `etrace_test_reset` clears the in-fatal flag.
using EtraceFatalHook = void (*)(const char* message, const char* module, int line);
void etrace_set_fatal_hook(EtraceFatalHook hook);
void etrace_test_reset();
