/*
 * Ends the process, starts child programs, asks for real-time scheduling, and turns quit and crash
 * signals into something the program can act on. The quit side is a counter: the handler adds one
 * and quit_signal_take removes one, so the real work happens outside the signal. The crash side
 * starts with crash_install, which stores the handler that on_crash_signal later calls with a
 * CrashInfo filled from the interrupted context. Other threads call crash_note_thread_stack
 * themselves if their reports need a stack base.
 */
#include "platform/process.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace plat {
namespace {

std::atomic<ExitHook> g_exit_hook{nullptr};
volatile sig_atomic_t g_quit_signals = 0;
std::atomic<CrashHandler> g_crash_handler{nullptr};
// One value per thread, so a thread that never called crash_note_thread_stack reports 0, the
// unknown base.
thread_local uintptr_t t_stack_base = 0;

void on_quit_signal(int) { g_quit_signals = g_quit_signals + 1; }

void fill_registers(CrashInfo& info, const ucontext_t* uc) {
#if defined(__x86_64__)
  const greg_t* g = uc->uc_mcontext.gregs;
  static const struct {
    const char* name;
    int index;
  } kRegs[] = {{"RAX", REG_RAX}, {"RBX", REG_RBX}, {"RCX", REG_RCX}, {"RDX", REG_RDX},
               {"RSI", REG_RSI}, {"RDI", REG_RDI}, {"RBP", REG_RBP}, {"RSP", REG_RSP},
               {"R8", REG_R8},   {"R9", REG_R9},   {"R10", REG_R10}, {"R11", REG_R11},
               {"R12", REG_R12}, {"R13", REG_R13}, {"R14", REG_R14}, {"R15", REG_R15},
               {"RIP", REG_RIP}};
  info.reg_count = 0;
  for (const auto& r : kRegs) info.regs[info.reg_count++] = {r.name, uint64_t(g[r.index])};
  info.ip = uintptr_t(g[REG_RIP]);
  info.sp = uintptr_t(g[REG_RSP]);
  info.flags = uint32_t(g[REG_EFL]);
  // One 64-bit slot packs four 16-bit selectors, cs lowest, then gs, fs and ss: 0x002B000000000033
  // gives cs 0x33 and ss 0x2B.
  uint64_t csgsfs = uint64_t(g[REG_CSGSFS]);
  info.cs = uint16_t(csgsfs);
  info.gs = uint16_t(csgsfs >> 16);
  info.fs = uint16_t(csgsfs >> 32);
  info.ss = uint16_t(csgsfs >> 48);
  info.ds = info.es = 0;
  // Bit 1 of the page-fault error code tells a write from a read.
  if (info.signo == SIGSEGV) info.write_access = (g[REG_ERR] & 2) ? 1 : 0;
#elif defined(__aarch64__)
  info.reg_count = 0;
  // regs holds 24 entries, so X24 to X30 are left out.
  for (int i = 0; i < 24 && i < 31; ++i) {
    static const char* kNames[24] = {"X0",  "X1",  "X2",  "X3",  "X4",  "X5",  "X6",  "X7",
                                     "X8",  "X9",  "X10", "X11", "X12", "X13", "X14", "X15",
                                     "X16", "X17", "X18", "X19", "X20", "X21", "X22", "X23"};
    info.regs[info.reg_count++] = {kNames[i], uc->uc_mcontext.regs[i]};
  }
  info.ip = uintptr_t(uc->uc_mcontext.pc);
  info.sp = uintptr_t(uc->uc_mcontext.sp);
  info.flags = uint32_t(uc->uc_mcontext.pstate);
#else
  (void)uc;
  info.reg_count = 0;
#endif
}

void on_crash_signal(int signo, siginfo_t* si, void* context) {
  static std::atomic<int> entered{0};
  CrashHandler handler = g_crash_handler.load();
  // The flag is never reset: a second entry, from another thread or from a different fault inside
  // the handler, gets 1 back and goes straight to the default action instead of recursing.
  if (entered.exchange(1) == 0 && handler) {
    CrashInfo info;
    std::memset(&info, 0, sizeof info);
    info.signo = signo;
    info.code = si ? si->si_code : 0;
    info.fault_address = si ? uintptr_t(si->si_addr) : 0;
    // Unknown until fill_registers finds out, which it does only for SIGSEGV on x86-64.
    info.write_access = -1;
    info.stack_base = t_stack_base;
    fill_registers(info, static_cast<const ucontext_t*>(context));
    handler(info);
  }
  // Hand the fault to the system: default action, then raise again.
  signal(signo, SIG_DFL);
  // The signal is blocked while its own handler runs, so this one stays pending and takes effect
  // when the function returns.
  raise(signo);
}

}  // namespace

bool process_spawn(const std::string& program, const std::vector<std::string>& args) {
  if (access(program.c_str(), X_OK) != 0) return false;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), ::environ) != 0)
    return false;
  // A program that could not run ends at once with the shell's 127.
  int status = 0;
  const pid_t ended = waitpid(pid, &status, WNOHANG);
  // A child that has already ended is reaped here, so no waiting thread may be started for its
  // pid; a result of 0 means it still runs.
  if (ended == pid) return !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
  // Only this child is waited for: the process's other children (a test's
  // own) stay theirs to wait for.
  std::thread([pid] {
    int end_status = 0;
    while (waitpid(pid, &end_status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

[[noreturn]] void process_exit(int code) {
  if (ExitHook hook = g_exit_hook.load()) {
    // A hook that throws leaves from here, so the flush and _exit below are skipped.
    hook(code);
  }
  std::fflush(nullptr);
  _exit(code);
}

void process_set_exit_hook(ExitHook hook) { g_exit_hook = hook; }

bool thread_request_realtime(int priority, std::string* why) {
  sched_param param{};
  param.sched_priority = priority < 1 ? 1 : priority > 99 ? 99 : priority;
  const int err = pthread_setschedparam(pthread_self(), SCHED_RR, &param);
  if (err == 0) return true;
  if (why) *why = std::strerror(err);
  return false;
}

void quit_signals_install() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_quit_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

bool quit_signal_take() {
  if (g_quit_signals == 0) return false;
  g_quit_signals = g_quit_signals - 1;
  return true;
}

void quit_signal_raise() { g_quit_signals = g_quit_signals + 1; }

void crash_note_thread_stack() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void* addr = nullptr;
  size_t size = 0;
  // The attribute gives the lowest address; adding the size gives the top, where a
  // downward-growing stack begins.
  if (pthread_attr_getstack(&attr, &addr, &size) == 0) t_stack_base = uintptr_t(addr) + size;
  pthread_attr_destroy(&attr);
}

void crash_install(CrashHandler handler) {
  g_crash_handler = handler;
  crash_note_thread_stack();
  static char* alt_stack = nullptr;
  // After a stack overflow the normal stack has no room for a handler, hence a separate block,
  // allocated once and kept for good.
  if (!alt_stack) {
    const size_t size = 64 * 1024;
    alt_stack = static_cast<char*>(std::malloc(size));
    stack_t ss;
    ss.ss_sp = alt_stack;
    ss.ss_size = size;
    ss.ss_flags = 0;
    sigaltstack(&ss, nullptr);
  }
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = on_crash_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) sigaction(s, &sa, nullptr);
}

size_t crash_read_memory(uintptr_t addr, void* out, size_t n) {
  // process_vm_readv on ourselves fails with EFAULT instead of faulting.
  iovec local{out, n};
  iovec remote{reinterpret_cast<void*>(addr), n};
  ssize_t got = syscall(SYS_process_vm_readv, getpid(), &local, 1, &remote, 1, 0);
  if (got == ssize_t(n)) return n;
  // Partial regions: fall back to byte steps so the readable prefix is kept.
  size_t done = 0;
  // If 16 bytes are asked for and the last 4 are unmapped, the loop stops at the 13th and returns
  // 12.
  for (; done < n; ++done) {
    iovec l{static_cast<char*>(out) + done, 1};
    iovec r{reinterpret_cast<void*>(addr + done), 1};
    if (syscall(SYS_process_vm_readv, getpid(), &l, 1, &r, 1, 0) != 1) break;
  }
  return done;
}

}  // namespace plat
