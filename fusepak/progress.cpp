#include "fusepak/progress.h"

#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "platform/process.h"

namespace {

const char kCancelTitle[] = "Cancel";
const char kCancelText[] =
    "Are you sure you want to cancel?\n\nPlease note that the game will not function correctly "
    "if you do.";

bool g_redraw = false;     // standard error is a terminal: one line redrawn in place
bool g_can_ask = false;    // standard input and error are terminals: the question can be asked
bool g_line_open = false;  // a terminal line without its line break
std::string g_file;        // the file shown
int g_percent = 0;

void draw() {
  // "\r" back to the start of the line, "ESC [K" clears what a longer earlier line left.
  std::fprintf(stderr, "\rDecompressing - %s %d%%\x1b[K", g_file.c_str(), g_percent);
  std::fflush(stderr);
  g_line_open = true;
}

// Yes only for an answer that begins with "y"; an empty line or the end of
// input is the default No.
bool ask_yes_no() {
  progress_close();
  std::fprintf(stderr, "%s: %s [y/N] ", kCancelTitle, kCancelText);
  std::fflush(stderr);
  char answer[64];
  if (!std::fgets(answer, sizeof answer, stdin)) {
    std::fputc('\n', stderr);
    return false;
  }
  const char* p = answer;
  while (*p == ' ' || *p == '\t') ++p;
  return std::tolower(static_cast<unsigned char>(*p)) == 'y';
}

}  // namespace

void progress_open() {
  plat::quit_signals_install();
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  g_redraw = isatty(STDERR_FILENO) == 1;
  g_can_ask = g_redraw && isatty(STDIN_FILENO) == 1;
}

void progress_close() {
  if (g_line_open) {
    std::fputc('\n', stderr);
    std::fflush(stderr);
    g_line_open = false;
  }
}

void progress_set_file(const char* path) {
  g_file = path;
  if (g_redraw) draw();
}

void progress_set_percent(int percent) {
  g_percent = percent;
  if (g_redraw) {
    draw();
  } else {
    std::fprintf(stderr, "Decompressing - %s %d%%\n", g_file.c_str(), g_percent);
    std::fflush(stderr);
  }
}

bool progress_cancel_requested() {
  bool signalled = false;
  while (plat::quit_signal_take()) signalled = true;
  if (!signalled) return false;
  if (!g_can_ask) return true;
  bool yes = ask_yes_no();
  // Signals that came while the question was up belong to it.
  while (plat::quit_signal_take()) {
  }
  if (!yes && !g_file.empty()) draw();
  return yes;
}
