/*
 * Writes a text report of a fatal signal to the crash log. crashreport_install gathers user,
 * machine and time zone facts while the process is healthy, then hooks on_fault, which passes the
 * fault data to crashreport_write. The report goes through SafeOut's fixed buffer, and module data
 * comes from parsing /proc/self/maps in place, so neither needs the heap. Only the first call in a
 * process produces a report.
 */
#include "core/crashreport.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>

#include "core/etrace.h"

namespace {

// Facts gathered at install time, for use inside the fault handler.
char g_user[64] = "Unknown";
char g_thread_name[64] = "main thread";
long g_processors = 1;
unsigned long long g_memory_mb = 0;
long g_tz_offset = 0;  // seconds east of UTC
// Set by the first report and not cleared again, so a second faulting thread, or a fault inside
// the report itself, writes nothing.
std::atomic<int> g_written{0};

// Text gathered in a fixed buffer and written to a descriptor: no allocation,
// no stdio, so it is safe inside a signal handler.
class SafeOut {
 public:
  // The descriptor is borrowed: the destructor flushes but does not close it.
  explicit SafeOut(int fd) : fd_(fd) {}
  ~SafeOut() { flush(); }
  void flush() {
    size_t done = 0;
    while (done < len_) {
      ssize_t n = ::write(fd_, buf_ + done, len_ - done);
      // A short write continues from where it stopped. An error drops the remaining text instead
      // of looping forever in a dying process.
      if (n <= 0) break;
      done += size_t(n);
    }
    len_ = 0;
  }
  size_t pending() const { return len_; }
  SafeOut& str(const char* s) {
    while (*s) ch(*s++);
    return *this;
  }
  SafeOut& ch(char c) {
    if (len_ == sizeof buf_) flush();
    buf_[len_++] = c;
    return *this;
  }
  // Digits are collected lowest first and then sent in reverse. The width is a minimum of at most
  // 16: hex(0x2b, 4) gives "002b", while a longer value is printed in full.
  SafeOut& hex(uint64_t v, int width) {
    char t[17];
    int n = 0;
    do {
      t[n++] = "0123456789abcdef"[v & 15];
      v >>= 4;
    } while (v && n < 16);
    while (n < width && n < 16) t[n++] = '0';
    while (n) ch(t[--n]);
    return *this;
  }
  SafeOut& dec(long long v, int width = 0) {
    char t[24];
    int n = 0;
    bool neg = v < 0;
    // Negating in unsigned arithmetic also works for the smallest long long, whose positive value
    // does not fit the signed type. The sign is not counted in the width: dec(-5, 2) gives "-05".
    unsigned long long u = neg ? 0ull - (unsigned long long)v : (unsigned long long)v;
    do {
      t[n++] = char('0' + u % 10);
      u /= 10;
    } while (u);
    while (n < width) t[n++] = '0';
    if (neg) ch('-');
    while (n) ch(t[--n]);
    return *this;
  }

 private:
  int fd_;
  char buf_[1000];
  size_t len_ = 0;
};

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(long long z, int* y, int* m, int* d) {
  // Moves day 0 to 1 March of year 0, so a leap day falls at the end of the counted year. Day 0 of
  // 1970 becomes 719468: era 4, day 135080 of it, year 369 of the era, day 306 of the year. That
  // is month 10 counted from March, so 1 January, and the year goes up by one to 1970.
  z += 719468;
  // Rounds down for negative days as well, which keeps doe within 0 .. 146096, the days of a
  // 400-year era.
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long yy = yoe + era * 400;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  *d = int(doy - (153 * mp + 2) / 5 + 1);
  *m = int(mp < 10 ? mp + 3 : mp - 9);
  *y = int(yy + (*m <= 2));
}

// "%d/%d/%d %02d:%02d:%02d" of a time in local time, seconds made even as
// the packed date format of the original report keeps them.
void write_time(SafeOut& out, time_t t) {
  long long local = (long long)t + g_tz_offset;
  // Rounds down so that secs stays within 0 .. 86399 before 1970 too: local -1 gives day -1 and
  // second 86399.
  long long days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  long long secs = local - days * 86400;
  int y, m, d;
  civil_from_days(days, &y, &m, &d);
  out.dec(m).ch('/').dec(d).ch('/').dec(y).ch(' ');
  // % binds tighter than &, so the low bit is cleared after the remainder: 37 seconds print as 36.
  out.dec(secs / 3600, 2).ch(':').dec(secs / 60 % 60, 2).ch(':').dec(secs % 60 & ~1, 2);
}

const char* last_component(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/') base = p + 1;
  return base;
}

// One line of /proc/self/maps parsed in place.
struct MapLine {
  uintptr_t start, end, offset;
  bool exec;
  const char* path;  // points into the line buffer, "" when anonymous
};

// Leaves p on the first character that is not a lower-case hex digit, which lets the caller check
// the separator. False when there was no digit.
bool parse_hex(const char*& p, uintptr_t* v) {
  uintptr_t r = 0;
  int digits = 0;
  for (;; ++p, ++digits) {
    char c = *p;
    int x = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (x < 0) break;
    r = r << 4 | uintptr_t(x);
  }
  *v = r;
  return digits > 0;
}

bool parse_map_line(char* line, MapLine* out) {
  const char* p = line;
  // A line reads "start-end perms offset device inode path". Each separator is checked and stepped
  // over in turn, leaving p on the four permission letters.
  if (!parse_hex(p, &out->start) || *p++ != '-' || !parse_hex(p, &out->end) || *p++ != ' ')
    return false;
  out->exec = p[2] == 'x';
  // Four permission letters and the blank after them.
  p += 5;
  if (!parse_hex(p, &out->offset)) return false;
  // Skip device and inode to the path.
  int fields = 0;
  // p stands on the blank after the offset. The third run of blanks ends at the path; an anonymous
  // mapping reaches the NUL instead and gets an empty path.
  while (*p && fields < 3) {
    if (*p == ' ') {
      ++fields;
      while (*p == ' ') ++p;
    } else {
      ++p;
    }
  }
  out->path = p;
  return true;
}

// Calls fn for every line of /proc/self/maps, reading in chunks.
template <typename Fn>
void for_each_map_line(Fn fn) {
  int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buf[8192];
  char line[1024];
  // The partial line and its length outlive each read, because a chunk can end in the middle of a
  // line. Characters beyond 1023 are dropped up to the next newline.
  size_t len = 0;
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == '\n') {
        line[len] = '\0';
        MapLine m;
        // The path in m points into line, which the next line overwrites, so fn must copy what it
        // wants to keep.
        if (parse_map_line(line, &m)) fn(m);
        len = 0;
      } else if (len + 1 < sizeof line) {
        line[len++] = buf[i];
      }
    }
  }
  close(fd);
}

void on_fault(const plat::CrashInfo& info) { crashreport_write(info, g_thread_name); }

}  // namespace

// The signal picks the group and the code narrows it: SIGBUS with BUS_ADRALN is a misalignment,
// with another code an in-page error.
const char* crashreport_exception_text(int signo, int code) {
  switch (signo) {
    case SIGSEGV: return "an Access Violation";
    case SIGBUS: return code == BUS_ADRALN ? "a Datatype Misalignment" : "an In Page Error";
    case SIGILL:
      return code == ILL_PRVOPC || code == ILL_PRVREG ? "a Privileged Instruction"
                                                      : "an Illegal Instruction";
    case SIGFPE:
      switch (code) {
        case FPE_INTDIV: return "an Integer Divide by Zero";
        case FPE_INTOVF: return "an Integer Overflow";
        case FPE_FLTDIV: return "a Float Divide by Zero";
        case FPE_FLTOVF: return "a Float Overflow";
        case FPE_FLTUND: return "a Float Underflow";
        case FPE_FLTRES: return "a Float Inexact Result";
        case FPE_FLTINV: return "a Float Invalid Operation";
        case FPE_FLTSUB: return "a Array Bounds Exceeded";
        default: return "a Float Invalid Operation";
      }
    default: return "Unknown exception type";
  }
}

void crashreport_install(const char* thread_name) {
  // Copying one byte less than the array leaves its last byte zero, so a long name is cut but
  // still terminated. The same holds for g_user.
  std::strncpy(g_thread_name, thread_name, sizeof g_thread_name - 1);
  if (passwd* pw = getpwuid(getuid())) std::strncpy(g_user, pw->pw_name, sizeof g_user - 1);
  g_processors = sysconf(_SC_NPROCESSORS_ONLN);
  struct sysinfo si;
  if (sysinfo(&si) == 0) {
    unsigned long long bytes = (unsigned long long)si.totalram * si.mem_unit;
    // Rounds up to whole megabytes: 1.5 MB counts as 2.
    g_memory_mb = (bytes + (1ull << 20) - 1) >> 20;
  }
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  g_tz_offset = local.tm_gmtoff;
  // Hooked last, so a fault handled from here on finds the facts above filled in.
  plat::crash_install(on_fault);
}

int crashreport_write(const plat::CrashInfo& info, const char* thread_name) {
  if (g_written.exchange(1) != 0) return 0;

  char exe[1024];
  // readlink adds no NUL, so one byte is kept back for it.
  ssize_t exe_len = readlink("/proc/self/exe", exe, sizeof exe - 1);
  exe[exe_len > 0 ? exe_len : 0] = '\0';
  // Program name: after the last separator, before the last dot.
  char program[256] = "Unknown";
  if (exe_len > 0) {
    size_t n = std::strlen(last_component(exe));
    if (n >= sizeof program) n = sizeof program - 1;
    std::memcpy(program, last_component(exe), n);
    program[n] = '\0';
    if (char* dot = std::strrchr(program, '.')) *dot = '\0';
  }

  // O_APPEND keeps earlier reports, and O_SYNC makes each write wait for the storage, so text
  // already flushed survives if the process dies midway.
  int fd =
      open(etrace_get_crash_log_path(), O_WRONLY | O_CREAT | O_APPEND | O_SYNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    const char msg[] = "Error creating exception report\n";
    ssize_t ignored = write(STDERR_FILENO, msg, sizeof msg - 1);
    (void)ignored;
    return 0;
  }
  SafeOut out(fd);
  out.str("\r\n\r\n\r\nRVA2 1.00\r\n");

  // The module holding the faulting instruction.
  char module[256] = "Unknown";
  for_each_map_line([&](const MapLine& m) {
    // The end address is exclusive. With no named mapping around the instruction, the module stays
    // "Unknown".
    if (info.ip >= m.start && info.ip < m.end && *m.path) {
      size_t n = std::strlen(last_component(m.path));
      if (n >= sizeof module) n = sizeof module - 1;
      std::memcpy(module, last_component(m.path), n);
      module[n] = '\0';
    }
  });

  out.str(program).str(" caused ").str(crashreport_exception_text(info.signo, info.code));
  out.str(" in module ").str(module).str(" at ").hex(info.cs, 4).ch(':').hex(info.ip, 8);
  out.str(".\r\n");
  out.str("Exception handler called in ").str(thread_name).str(".\r\n");
  out.str("Error occurred at ");
  write_time(out, time(nullptr));
  out.str(".\r\n");
  out.str(exe_len > 0 ? exe : "Unknown").str(", run by ").str(g_user).str(".\r\n");
  out.dec(g_processors).str(" processor(s), type ");
#if defined(__x86_64__)
  out.dec(8664);
#else
  out.dec(0);
#endif
  out.str(".\r\n");
  out.dec((long long)g_memory_mb).str(" MBytes physical memory.\r\n");
  // A negative write_access means the direction is not known, and the line is left out.
  if (info.signo == SIGSEGV && info.write_access >= 0) {
    out.str(info.write_access ? "Write to" : "Read from").str(" location ");
    out.hex(info.fault_address, 8).str(" caused an access violation.\r\n");
  }

  out.str("\r\nRegisters:\r\n");
  for (int i = 0; i < info.reg_count; ++i) {
    out.str(info.regs[i].name).ch('=').hex(info.regs[i].value, 16);
    out.str((i % 4 == 3) ? "\r\n" : " ");
  }
  out.str("CS=").hex(info.cs, 4).str(" SS=").hex(info.ss, 4).str(" DS=").hex(info.ds, 4);
  out.str(" ES=").hex(info.es, 4).str(" FS=").hex(info.fs, 4).str(" GS=").hex(info.gs, 4);
  out.str(" EFLGS=").hex(info.flags, 8).str("\r\n");

  out.str("Bytes at CS:EIP:\r\n");
  unsigned char code[16];
  size_t got = plat::crash_read_memory(info.ip, code, sizeof code);
  for (size_t i = 0; i < sizeof code; ++i) {
    if (i < got)
      out.hex(code[i], 2).ch(' ');
    else
      out.str("?? ");
  }

  out.str("\r\nStack dump:\r\n");
  uintptr_t sp = info.sp & ~uintptr_t(3);
  uintptr_t top = info.stack_base;
  // Dumps at most 8192 bytes, which is 2048 words or 256 rows of eight. A stack base at or below
  // sp, such as 0, selects that same window; testing it first keeps the subtraction from wrapping.
  if (top <= sp || top - sp > 2048 * 4) top = sp + 2048 * 4;
  int column = 0;
  for (uintptr_t a = sp; a < top; a += 4) {
    uint32_t word;
    // The first unreadable word ends the dump, after closing any row already begun.
    if (plat::crash_read_memory(a, &word, 4) != 4) {
      if (column) out.str("\r\n");
      out.str("Exception encountered during stack dump.\r\n");
      column = 0;
      break;
    }
    if (column == 0) out.hex(a, 8).str(": ");
    out.hex(word, 8);
    if (++column == 8) {
      out.str("\r\n");
      column = 0;
    } else if (a + 4 < top) {
      out.ch(' ');
    }
    // One pass adds at most 27 characters, so flushing above 950 keeps the 1000-byte buffer from
    // filling in the middle of a word.
    if (out.pending() > 950) out.flush();
  }
  if (column) out.str("\r\n");

  out.str("\r\n\tModule list: names, addresses, sizes, time stamps and file times:\r\n");
  uintptr_t last_base = 0;
  for_each_map_line([&](const MapLine& m) {
    // One line per mapped file, at the start of its first mapping.
    if (m.offset != 0 || m.path[0] != '/' || m.start <= last_base) return;
    last_base = m.start;
    struct stat st;
    bool have = stat(m.path, &st) == 0;
    out.str(m.path).str(", loaded at 0x").hex(m.start, 8).str(" - ");
    // The size is that of the file on disk, not of the mapping. When stat fails it prints as 0 and
    // the date is omitted.
    out.dec(have ? (long long)st.st_size : 0).str(" bytes - ").hex(0, 8);
    if (have) {
      out.str(" - file date is ");
      write_time(out, st.st_mtime);
    }
    out.str("\r\n");
  });
  // Must come before the close: SafeOut's destructor runs later, when the descriptor is gone, and
  // then finds nothing left to write.
  out.flush();
  close(fd);
  return 0;
}
