/*
 * Collects trace text in a bounded, locked queue and, on a fatal error, turns it into a dump file,
 * a message box and an exit with code 1. Lines pass through queue_text, which feeds the optional
 * log file and then the queue. The fatal path queues its own lines there too, appends the queue to
 * the dump, empties it, and only then runs the clean-up. The paths start empty, so they must be
 * set before a log or dump can be written.
 */
#include "core/etrace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>

#include "core/cleanup.h"
#include "platform/msgbox.h"
#include "platform/process.h"
#include "platform/sysdirs.h"

namespace {

constexpr size_t kPathMax = 260;      // paths of at most 259 characters
constexpr size_t kMessageMax = 2000;  // messages of at most 1999 characters

char g_trace_path[kPathMax];
char g_dump_path[kPathMax];
char g_crash_path[kPathMax];

thread_local char t_module[kPathMax] = "";
thread_local int t_line = 0;

std::atomic<int> g_in_fatal{0};
std::atomic<EtraceFatalHook> g_fatal_hook{nullptr};
std::atomic<EtraceWindowHook> g_window_hook{nullptr};

// Queued trace lines, oldest first, at most kQueuedLinesMax lines and
// kQueuedBytesMax bytes (the oldest go first); with the trace log on, each
// line is also appended to it. Any thread may queue: `g_lines_lock` guards
// the queue and the log file.
constexpr size_t kQueuedLinesMax = 1000;
constexpr size_t kQueuedBytesMax = 128 * 1024;
// The trace log starts anew once it holds this much.
constexpr long kTraceLogBytesMax = 16L * 1024 * 1024;
std::mutex g_lines_lock;
std::deque<std::string> g_lines;
size_t g_lines_bytes = 0;
bool g_trace_log_on = false;
FILE* g_trace_log = nullptr;

int* g_ignore_flag = nullptr;
bool g_foreground_saved = false;

char g_static_buffer[1000];

std::mutex* g_debug_lock = nullptr;
DebugPrintHook g_debug_hook = nullptr;

// The caller must hold g_lines_lock. When the file cannot be opened, the line misses the log only,
// and the next line tries again.
void write_trace_log(const std::string& line) {
  if (!g_trace_log_on) return;
  if (g_trace_log && std::ftell(g_trace_log) > kTraceLogBytesMax) {
    // The full log is kept beside the new one as "<name>.1" (replacing the
    // one before): the lines that led up to a fault are not lost with it.
    std::fclose(g_trace_log);
    // Room for a path of 259 characters, the two of ".1" and the terminator: 262 bytes.
    char previous[kPathMax + 2];
    std::snprintf(previous, sizeof previous, "%s.1", g_trace_path);
    std::rename(g_trace_path, previous);
    g_trace_log = std::fopen(g_trace_path, "w");
  }
  if (!g_trace_log) g_trace_log = std::fopen(g_trace_path, "a");
  if (!g_trace_log) return;
  std::fputs(line.c_str(), g_trace_log);
  // Flushing each line hands it to the system, so a later crash of the process does not lose it.
  std::fflush(g_trace_log);
}

void queue_text(const char* text) {
  std::string line(text);
  line += '\n';
  std::lock_guard<std::mutex> hold(g_lines_lock);
  write_trace_log(line);
  // The size is read before the move below gives the string away.
  g_lines_bytes += line.size();
  g_lines.push_back(std::move(line));
  // The newest line stays even when it alone exceeds the byte limit. With lines of 2000 bytes, 65
  // make 130000 and fit in 131072; the 66th makes 132000, so the oldest goes.
  while (g_lines.size() > kQueuedLinesMax ||
         (g_lines_bytes > kQueuedBytesMax && g_lines.size() > 1)) {
    g_lines_bytes -= g_lines.front().size();
    g_lines.pop_front();
  }
}

[[noreturn]] void multiple_etrace() {
  plat::msgbox_show("ERROR!", "Multiple etrace!", plat::MsgBoxIcon::Error);
  plat::process_exit(1);
}

// The folder must end in its separator, since none is added. A null name leaves the folder alone,
// and a longer result is cut to 259 characters.
void copy_path(char* dst, const std::string& folder, const char* name) {
  std::snprintf(dst, kPathMax, "%s%s", folder.c_str(), name ? name : "");
}

}  // namespace

void etrace_set_location(const char* source_path, int line) {
  // Keeps what follows the last slash of either kind: "src/core/lock.cpp" becomes "lock.cpp", and
  // null becomes an empty name.
  const char* base = source_path ? source_path : "";
  for (const char* p = base; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  std::snprintf(t_module, sizeof t_module, "%s", base);
  t_line = line;
}

void etrace_fatal(const char* format, ...) {
  char message[kMessageMax];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);

  // Checked before the flag is raised, so a hook that throws leaves g_in_fatal at 0 and the next
  // fatal error reaches the hook again.
  if (EtraceFatalHook hook = g_fatal_hook.load()) {
    hook(message, t_module, t_line);
    multiple_etrace();  // a hook that returns is a broken hook
  }

  // The exchange lets one caller see 0; a later one, even from the clean-up below, ends here.
  if (g_in_fatal.exchange(1) != 0) multiple_etrace();

  queue_text("\n** Error Information");
  // The 8-character prefix, 1999 message characters and the terminator take 2008 of these 2016
  // bytes.
  char line[kMessageMax + 16];
  std::snprintf(line, sizeof line, "etrace: %s", message);
  queue_text(line);
  std::snprintf(line, sizeof line, "Module: %s", t_module);
  queue_text(line);
  std::snprintf(line, sizeof line, "Line:   %d\n", t_line);
  queue_text(line);

  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char when[64];
  if (!asctime_r(&local, when)) std::snprintf(when, sizeof when, "\n");

  // Without a dump file the report still goes on: losing the dump is better
  // than losing the message.
  if (FILE* dump = std::fopen(g_dump_path, "a")) {
    // The text from asctime_r already ends in a newline, so the format adds none.
    std::fprintf(dump, "** START DUMP: %s", when);
    {
      // This scope must end before etrace_free_lines takes the same lock, because the mutex is not
      // recursive.
      std::lock_guard<std::mutex> hold(g_lines_lock);
      for (const std::string& l : g_lines) std::fputs(l.c_str(), dump);
    }
    std::fclose(dump);
  }
  etrace_free_lines();

  cleanup_run_all();

  if (EtraceWindowHook hide = g_window_hook.load()) hide();
  plat::msgbox_show("ERROR!", message, plat::MsgBoxIcon::Error);
  etrace_restore_foreground();
  plat::process_exit(1);
}

void etrace_queue_line(const char* format, ...) {
  char text[kMessageMax];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  queue_text(text);
}

void etrace_free_lines() {
  std::lock_guard<std::mutex> hold(g_lines_lock);
  g_lines.clear();
  g_lines_bytes = 0;
}

size_t etrace_queued_bytes() {
  std::lock_guard<std::mutex> hold(g_lines_lock);
  return g_lines_bytes;
}

// Turning the log on opens nothing; the next queued line does. Turning it off closes the file.
void etrace_write_trace_log(int on) {
  std::lock_guard<std::mutex> hold(g_lines_lock);
  g_trace_log_on = on != 0;
  if (!g_trace_log_on && g_trace_log) {
    std::fclose(g_trace_log);
    g_trace_log = nullptr;
  }
}

void etrace_set_output_flag(int) {}

void etrace_set_log_paths(const char* trace_name, const char* dump_name, const char* crash_name) {
  std::string folder = plat::documents_folder();
  if (folder.empty()) folder = "./";
  // Holding the lock keeps a queueing thread from reading a half-written path. Closing the open
  // log makes the next line open the new one.
  std::lock_guard<std::mutex> hold(g_lines_lock);
  if (g_trace_log) {
    std::fclose(g_trace_log);
    g_trace_log = nullptr;
  }
  copy_path(g_trace_path, folder, trace_name);
  copy_path(g_dump_path, folder, dump_name);
  copy_path(g_crash_path, folder, crash_name);
}

const char* etrace_get_trace_log_path() { return g_trace_path; }
const char* etrace_get_dump_path() { return g_dump_path; }
const char* etrace_get_crash_log_path() { return g_crash_path; }

// The pointer itself is kept, so the flag must outlive the restore.
void etrace_save_foreground(int* ignore_next_activation) {
  g_ignore_flag = ignore_next_activation;
  g_foreground_saved = true;
}

void etrace_restore_foreground() {
  if (!g_foreground_saved) return;
  if (g_ignore_flag) *g_ignore_flag = 1;
}

void etrace_set_window_hook(EtraceWindowHook hook) { g_window_hook = hook; }

const char* format_static(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(g_static_buffer, sizeof g_static_buffer, format, args);
  va_end(args);
  return g_static_buffer;
}

void debug_print(const char* format, ...) {
  static std::once_flag once;
  std::call_once(once, [] { g_debug_lock = new std::mutex; });
  // The lock is held while the hook runs, so a hook must not call debug_print itself.
  std::lock_guard<std::mutex> hold(*g_debug_lock);
  if (!g_debug_hook) return;
  va_list args;
  va_start(args, format);
  g_debug_hook(format, args);
  va_end(args);
}

void debug_set_print_hook(DebugPrintHook hook) { g_debug_hook = hook; }

void prof_total_start() {}
void prof_total_stop() {}
double prof_total_read() { return 0.0; }
void prof_timer_start(int) {}
void prof_timer_stop(int) {}
double prof_timer_read(int) { return 0.0; }

void etrace_set_fatal_hook(EtraceFatalHook hook) { g_fatal_hook = hook; }
void etrace_test_reset() {
  g_in_fatal = 0;
  etrace_free_lines();
}
