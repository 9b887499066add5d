// Faults on purpose so that the crash report can be checked from outside.
#include "core/crashreport.h"
#include "core/etrace.h"

int main() {
  etrace_set_log_paths("logfile.txt", "error.log", "errorlog.txt");
  crashreport_install("main thread");
  volatile int* null_pointer = nullptr;
  *null_pointer = 1;
  return 0;
}
