// Faults on purpose so that the crash report can be checked from outside.
#include "core/crashreport.h"
#include "core/etrace.h"

#include <cstdint>

int main() {
  etrace_set_log_paths("logfile.txt", "error.log", "errorlog.txt");
  crashreport_install("main thread");
  // An unmapped address just above zero (a plain null store would be caught
  // by the undefined-behaviour checker before it faults).
  volatile uintptr_t address = 0x10;
  *reinterpret_cast<volatile int*>(address) = 1;
  return 0;
}
