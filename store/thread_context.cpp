#include "store/thread_context.h"

#include <cstdarg>
#include <cstdio>
#include <thread>

#include "core/etrace.h"

namespace {

thread_local ThreadContext t_context{};

// The buffers `format_temp` takes after the context's own, and the next one.
constexpr int kFormatTempSpares = 3;
thread_local char t_spare_buffers[kFormatTempSpares][FORMAT_TEMP_SIZE];
thread_local int t_next_buffer = 0;

// Static initialisation runs on the main thread, before main.
const std::thread::id g_main_thread = std::this_thread::get_id();

}  // namespace

ThreadContext* thread_context() { return &t_context; }

char* format_temp(const char* format, ...) {
  char* buffer = t_next_buffer == 0 ? t_context.format_buffer : t_spare_buffers[t_next_buffer - 1];
  t_next_buffer = (t_next_buffer + 1) % (kFormatTempSpares + 1);
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, FORMAT_TEMP_SIZE, format, args);
  va_end(args);
  if (n >= 0 && n < FORMAT_TEMP_SIZE) return buffer;

  // The first 60 characters usually name the path that was cut.
  debug_print("format_temp: %d characters do not fit, gave the empty text: %.60s\n", n, buffer);
  if (std::this_thread::get_id() == g_main_thread)
    etrace_queue_line("format_temp: %d characters do not fit, gave the empty text: %.60s", n,
                      buffer);
  buffer[0] = '\0';
  return buffer;
}
