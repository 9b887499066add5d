// The dedicated server's entry: the command line, the setup prompts when the
// line does not name the server, the log on standard output and the console
// commands on standard input, served by one poll loop with the periodic
// timers until a quit command or SIGINT/SIGTERM.
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "Server/shell.h"
#include "core/clock.h"
#include "core/etrace.h"
#include "platform/process.h"
#include "platform/time.h"

namespace {

constexpr const char* kResultsFile = "results.txt";
constexpr const char* kHistoryFile = "history.txt";
constexpr uint32_t kPingTimerMs = 5000;
constexpr uint32_t kGameSpyTimerMs = 100;
constexpr uint32_t kResyncTimerMs = 900000;

struct Timer {
  uint32_t period_ms;
  uint64_t due_ms;
};

uint64_t now_ms() { return plat::monotonic_ms(); }

std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += ' ';
    out += w.find(' ') == std::string::npos ? w : "\"" + w + "\"";
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  plat::quit_signals_install();
  std::vector<std::string> words(argv + 1, argv + argc);
  server::CommandLine line = server::parse_command_line(words);
  if (line.help) {
    std::fputs(server::command_line_usage().c_str(), stdout);
    return 0;
  }
  if (!line.error.empty()) {
    std::fprintf(stderr, "server: %s\n%s", line.error.c_str(), server::command_line_usage().c_str());
    return 2;
  }

  // The server answers peers in time only when it is not starved; raising
  // the priority needs a right most accounts lack, so a refusal is traced.
  etrace_set_log_paths("server_logfile.txt", "error.log", "servererrorlog.txt");
  if (setpriority(PRIO_PROCESS, 0, -5) != 0)
    etrace_queue_line("could not raise the priority: %s\n", std::strerror(errno));
  etrace_queue_line("command line = %s\n", join(words).c_str());
  if (line.ip) etrace_queue_line("-ip command line option, ip = %s\n", line.ip->c_str());
  for (const std::string& w : line.ignored)
    std::fprintf(stderr, "server: ignoring \"%s\"\n", server::printable(w).c_str());

  server::ServerSettings settings;
  if (line.ip) settings.bind_address = *line.ip;
  server::Console console = server::terminal_console();
  const std::string settings_file = server::settings_path();
  if (line.runs_setup()) {
    server::settings_read(settings_file, &settings);
    if (!server::SetupDialogProc(console, line, &settings)) return 1;
    if (!server::settings_write(settings_file, settings))
      std::fprintf(stderr, "server: could not write the settings to %s\n", settings_file.c_str());
  } else {
    settings.accept_port = line.port ? uint16_t(*line.port) : 32240;
    settings.gamespy = line.gamespy;
    settings.location = line.gamespy ? line.location : 0;
    settings.client_spawned = line.client_spawn;
    if (line.name) settings.name = *line.name;
    if (line.comment) settings.comment = *line.comment;
  }
  settings.limits_settable = !line.nosetlimit;
  settings.kickban_allowed = !line.nokickban;
  settings.history_log = line.loghistory;

  clock_init();
  server::shell_set_history(settings.history_log, kHistoryFile);
  if (settings.history_log) etrace_queue_line("logging history to %s\n", kHistoryFile);
  server::shell_log_line("Server started...");
  server::shell_log_line("Name: " + settings.name);
  server::shell_log_line("Comment: " + settings.comment);
  server::shell_log_line(std::string("GameSpy: ") + (settings.gamespy ? "Enabled" : "Disabled"));
  std::fputs("Type /help for the console commands.\n", stdout);
  std::fflush(stdout);

  Timer ping{kPingTimerMs, now_ms() + kPingTimerMs};
  Timer gamespy{kGameSpyTimerMs, now_ms() + kGameSpyTimerMs};
  Timer resync{kResyncTimerMs, now_ms() + kResyncTimerMs};
  bool stdin_open = true;
  bool quit = false;
  std::string pending;
  while (!quit) {
    if (plat::quit_signal_take()) break;
    uint64_t now = now_ms();
    uint64_t next = std::min({ping.due_ms, resync.due_ms, settings.gamespy ? gamespy.due_ms : UINT64_MAX});
    int wait = next > now ? int(std::min<uint64_t>(next - now, 1000)) : 0;
    pollfd fds[1] = {{STDIN_FILENO, POLLIN, 0}};
    int n = poll(fds, stdin_open ? 1 : 0, wait);
    if (n < 0 && errno != EINTR) break;
    if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP))) {
      char buf[512];
      ssize_t got = read(STDIN_FILENO, buf, sizeof buf);
      if (got <= 0) {
        // A server run under a service manager has no console: it keeps running.
        stdin_open = false;
      } else {
        pending.append(buf, size_t(got));
      }
      size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        server::ConsoleInput in = server::parse_console_line(pending.substr(0, nl));
        pending.erase(0, nl + 1);
        switch (in.command) {
          case server::ConsoleCommand::kEmpty: break;
          case server::ConsoleCommand::kChat: server::shell_log_line("[Server] " + in.text); break;
          case server::ConsoleCommand::kList: std::fputs("no clients connected\n", stdout); break;
          case server::ConsoleCommand::kPassword: server::PasswordDialogProc(console, &settings); break;
          case server::ConsoleCommand::kResultsLog: settings.results_log = !settings.results_log; break;
          case server::ConsoleCommand::kResultsOn: settings.results_log = true; break;
          case server::ConsoleCommand::kResultsOff: settings.results_log = false; break;
          case server::ConsoleCommand::kResultsClear:
            std::remove(kResultsFile);
            std::ofstream(kResultsFile).flush();
            break;
          case server::ConsoleCommand::kResultsShow: {
            std::ifstream in_file(kResultsFile);
            std::cout << in_file.rdbuf() << std::flush;
            break;
          }
          case server::ConsoleCommand::kQuit: quit = true; break;
          case server::ConsoleCommand::kHelp: std::fputs(server::console_help().c_str(), stdout); break;
          case server::ConsoleCommand::kUnknown: std::fputs("unknown command; /help lists them\n", stdout); break;
        }
        if (in.command == server::ConsoleCommand::kResultsLog ||
            in.command == server::ConsoleCommand::kResultsOn ||
            in.command == server::ConsoleCommand::kResultsOff)
          server::shell_log_line(std::string("results log ") + (settings.results_log ? "on" : "off"));
        std::fflush(stdout);
      }
    }
    now = now_ms();
    if (now >= ping.due_ms) ping.due_ms = now + ping.period_ms;
    if (now >= gamespy.due_ms) gamespy.due_ms = now + gamespy.period_ms;
    if (now >= resync.due_ms) {
      resync.due_ms = now + resync.period_ms;
      clock_resync();
    }
  }
  server::shell_log_line("Server shutting down");
  clock_shutdown();
  return 0;
}
