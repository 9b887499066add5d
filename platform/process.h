// Process-level services: ending the process, the quit signals and the
// crash signals.
//
// `process_exit` is how every program ends on purpose; tests install an exit
// hook that throws instead, so a whole fatal report can run inside a test.
// SIGINT and SIGTERM do not end a program: they raise a flag that the message
// queue turns into the quit message, so shutdown takes its normal road.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Flushes the standard streams and ends the process at once (no static
// destructors, like the system's own exit of a process from any thread).
[[noreturn]] void process_exit(int code);
// A hook that must not return (tests throw). nullptr removes it.
using ExitHook = void (*)(int code);
void process_set_exit_hook(ExitHook hook);

// Starts `program` (a host path) with the arguments as they stand, each one
// word of its command line (no shell sees them), and does not wait for it.
// False when the program is missing, not executable or does not start. A
// thread of its own waits for the child, so that a child that ends leaves
// no zombie behind however long the caller runs (the game's own server).
bool process_spawn(const std::string& program, const std::vector<std::string>& args);

// Asks the round-robin real-time policy at `priority` (1..99) for the
// calling thread, for a thread whose ticks must not wait behind a busy
// machine. Granted only where the process may (a real-time limit such as
// systemd's LimitRTPRIO=, or the right to change priorities); otherwise
// false with the system's reason in *why, and the thread stays as it was.
bool thread_request_realtime(int priority, std::string* why);

// Installs the SIGINT/SIGTERM handlers (idempotent).
void quit_signals_install();
// True once per received quit signal.
bool quit_signal_take();
// Raises the flag as a signal would (tests, and the tool's own cancel road).
void quit_signal_raise();

// What the crash handler learns of a fault. Filled inside the signal handler.
struct CrashInfo {
  int signo;
  int code;                 // si_code
  uintptr_t fault_address;  // si_addr
  uintptr_t ip;             // instruction pointer
  uintptr_t sp;             // stack pointer
  uintptr_t stack_base;     // highest stack address of the faulting thread, 0 when unknown
  int write_access;         // -1 unknown, 0 read, 1 write (access faults)
  // General registers by name, in report order; count gives how many are used.
  struct Reg {
    const char* name;
    uint64_t value;
  } regs[24];
  int reg_count;
  uint16_t cs, ss, ds, es, fs, gs;
  uint32_t flags;
};

// Runs inside the signal handler on an alternate stack: only async-signal-safe
// calls are allowed there.
using CrashHandler = void (*)(const CrashInfo& info);
// Installs handlers for SIGSEGV, SIGBUS, SIGILL and SIGFPE on an alternate
// stack. After the handler returns the signal is raised again with the
// default action, so the system's own handling (core dump) follows.
void crash_install(CrashHandler handler);
// Records the calling thread's stack base for later crash reports of it.
void crash_note_thread_stack();
// Copies up to n bytes from addr; returns how many were readable (never faults).
size_t crash_read_memory(uintptr_t addr, void* out, size_t n);

}  // namespace plat
