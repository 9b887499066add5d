// The dedicated server's entry: the command line, the setup prompts when the
// line does not name the server, then the session on one poll loop with the
// log on standard output and the console commands on standard input, until
// a quit command, the spawning client's departure, or SIGINT/SIGTERM.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Server/console.h"
#include "Server/lobby.h"
#include "Server/transport.h"
#include "Server/wiring.h"
#include "core/clock.h"
#include "core/etrace.h"
#include "platform/net.h"
#include "platform/process.h"
#include "platform/time.h"

namespace {

constexpr const char* kResultsFile = "results.txt";
constexpr const char* kHistoryFile = "history.txt";
// Fifteen minutes (900000 / 60000); the resync timer in main sets itself again after each firing.
constexpr uint32_t kResyncTimerMs = 900000;

// Words with a space are put in quotes, so the words -name and My Server give -name "My Server".
// Quotes inside a word are not escaped: the result is for reading in the trace, not for parsing
// again.
std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += ' ';
    out += w.find(' ') == std::string::npos ? w : "\"" + w + "\"";
  }
  return out;
}

void say(const std::string& text) { server::shell_console_write(text); }

// The console: commands and chat lines, and the questions that take the
// next lines as answers (the quit question, the password prompts) while the
// loop goes on serving the clients.
class ConsoleLoop {
 public:
  ConsoleLoop(server::ServerSettings* settings, server::Console* console)
      : settings_(settings), console_(console) {}

  bool quit() const { return quit_; }

  // Takes whatever standard input has; false once it is closed.
  bool read_input() {
    char buf[512];
    // One read per call, because the loop calls this when input is ready and a second read could
    // block it with every client waiting. An interrupted read counts as still open; end of input
    // and other errors count as closed.
    ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
    if (got < 0 && errno == EINTR) return true;
    if (got <= 0) return false;
    pending_.append(buf, size_t(got));
    size_t nl;
    // A read may end inside a line: "/qu" stays in pending_ and becomes "/quit" when a later read
    // brings the rest and its newline. One read may also hold several lines, taken here in turn.
    while ((nl = pending_.find('\n')) != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      if (!answer_.empty()) {
        // Taken out of the list before it runs, because an answer may ask the next question: that
        // push_back could move the elements while one of them is being called.
        auto take = std::move(answer_.front());
        answer_.erase(answer_.begin());
        take(line);
      } else {
        command(line);
      }
    }
    // What is left here is an unfinished line; without this cut, input that has no newline would
    // keep growing it.
    if (pending_.size() > 4096) pending_.clear();
    return true;
  }

 private:
  // Returns at once; the answer arrives later through read_input. For a secret answer the echo is
  // switched on again before `take` runs, so that a follow-up secret question can switch it off
  // once more.
  void ask(const std::string& question, bool secret, std::function<void(const std::string&)> take) {
    say(question + " ");
    if (secret) console_->echo(false);
    answer_.push_back([this, secret, take = std::move(take)](const std::string& line) {
      if (secret) {
        console_->echo(true);
        say("\n");
      }
      take(line);
    });
  }

  // The questions outlive this call, so the answers gather in a shared vector that the callbacks
  // keep alive. It ends with one entry, the new password, when none was set, or with two, the old
  // and the new; the retyped one goes straight to `finish`.
  void password() {
    say("RVA2 Host Password: a player becomes host by typing \"/gethost <password>\" in the chat "
        "room.\n");
    auto typed = std::make_shared<std::vector<std::string>>();
    auto finish = [this, typed](const std::string& retyped) {
      const std::string old_typed = typed->size() == 2 ? (*typed)[0] : "";
      const std::string new_typed = typed->back();
      std::string refused =
          server::password_check(settings_->host_password, old_typed, new_typed, retyped);
      if (!refused.empty()) {
        say("RVA2 Server: " + refused + "\n");
        return;
      }
      // At most ten characters are kept. The lobby has a field of its own, which must change
      // together with the settings.
      settings_->host_password = new_typed.substr(0, 10);
      server::lobby_state().host_password = settings_->host_password;
      server::shell_log_line("Password set");
    };
    auto ask_new = [this, typed, finish] {
      ask("New Password:", true, [this, typed, finish](const std::string& a) {
        typed->push_back(a);
        ask("Retype New Password:", true, finish);
      });
    };
    if (settings_->host_password.empty()) {
      ask_new();
    } else {
      ask("Old Password:", true, [typed, ask_new](const std::string& a) {
        typed->push_back(a);
        ask_new();
      });
    }
  }

  void command(const std::string& line) {
    server::ConsoleInput in = server::parse_console_line(line);
    using server::ConsoleCommand;
    switch (in.command) {
      case ConsoleCommand::kEmpty: break;
      case ConsoleCommand::kChat: server::session_send_chat(in.text); break;
      case ConsoleCommand::kList: say(server::session_client_view()); break;
      case ConsoleCommand::kPassword: password(); break;
      case ConsoleCommand::kResultsLog: set_results(!settings_->results_log); break;
      case ConsoleCommand::kResultsOn: set_results(true); break;
      case ConsoleCommand::kResultsOff: set_results(false); break;
      case ConsoleCommand::kResultsClear: {
        std::remove(kResultsFile);
        std::ofstream file(kResultsFile);
        // A stream that could not open the file is already in a failed state, so this test also
        // catches a failed creation.
        say(file.flush() ? "results.txt emptied\n" : "results.txt could not be emptied\n");
        break;
      }
      case ConsoleCommand::kResultsShow: say(server::results_show_text(kResultsFile)); break;
      case ConsoleCommand::kQuit:
        if (server::session_clients_connected() == 0) {
          quit_ = true;
          break;
        }
        // The loop keeps running while the question is open. Only y, Y or yes quits; another line,
        // even an empty one, leaves the server up.
        ask("There are clients connected,\n are you sure you want to kill the server? (y/n)", false,
            [this](const std::string& a) { quit_ = a == "y" || a == "Y" || a == "yes"; });
        break;
      case ConsoleCommand::kHelp: say(server::console_help()); break;
      case ConsoleCommand::kUnknown: say("unknown command; /help lists them\n"); break;
    }
  }

  void set_results(bool on) {
    settings_->results_log = on;
    server::shell_log_line(std::string("results log ") + (on ? "on" : "off"));
  }

  server::ServerSettings* settings_;
  server::Console* console_;
  std::string pending_;
  // Waiting questions, the oldest first. While it is not empty, the next line is an answer, even
  // if it looks like a command.
  std::vector<std::function<void(const std::string&)>> answer_;
  bool quit_ = false;
};

}  // namespace

// Exit status: 0 after the help text or a normal end, 1 when the setup does not complete or the
// session cannot start, 2 for a command line error.
int main(int argc, char** argv) {
  plat::quit_signals_install();
  // A reader of standard output that goes (a closed pipe, a restarted
  // journal) must not end the server: writes then fail and the console stops.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> words(argv + 1, argv + argc);
  server::CommandLine line = server::parse_command_line(words);
  if (line.help) {
    std::fputs(server::command_line_usage().c_str(), stdout);
    return 0;
  }
  if (!line.error.empty()) {
    std::fprintf(stderr, "server: %s\n%s", line.error.c_str(),
                 server::command_line_usage().c_str());
    return 2;
  }

  // The server answers peers in time only when it is not starved; raising
  // the priority needs a right most accounts lack, so a refusal is traced.
  etrace_set_log_paths("server_logfile.txt", "error.log", "servererrorlog.txt");
  etrace_write_trace_log(1);
  if (setpriority(PRIO_PROCESS, 0, -5) != 0)
    etrace_queue_line("could not raise the priority: %s\n", std::strerror(errno));
  etrace_queue_line("command line = %s\n", join(words).c_str());
  if (line.ip) etrace_queue_line("-ip command line option, ip = %s\n", line.ip->c_str());
  for (const std::string& w : line.ignored)
    std::fprintf(stderr, "server: ignoring \"%s\"\n", server::printable(w).c_str());

  server::ServerSettings settings;
  if (line.ip) settings.bind_address = *line.ip;
  server::Console console = server::terminal_console();
  if (line.runs_setup()) {
    const std::string settings_file = server::settings_path();
    // The saved settings are read first, so the setup starts from them. A failed write is not
    // fatal: the session still runs with the values at hand.
    server::settings_read(settings_file, &settings);
    if (!server::SetupDialogProc(console, line, &settings)) return 1;
    if (!server::settings_write(settings_file, settings))
      std::fprintf(stderr, "server: could not write the settings to %s\n", settings_file.c_str());
  } else {
    settings.accept_port = line.port ? uint16_t(*line.port) : 32240;
    settings.gamespy = line.gamespy;
    settings.location = line.gamespy ? line.location : 0;
    settings.client_spawned = line.client_spawn;
    if (line.name) {
      settings.name = *line.name;
      etrace_queue_line("setting server name to %s\n", settings.name.c_str());
    }
    if (line.comment) settings.comment = *line.comment;
  }
  // Set after both branches, so that the command line decides these whatever settings_read filled
  // in.
  settings.limits_settable = !line.nosetlimit;
  settings.kickban_allowed = !line.nokickban;
  settings.history_log = line.loghistory;
  server::settings_read_master(server::settings_path(), &settings);
  for (const std::string& problem : server::settings_problems(server::settings_path()))
    server::shell_log_line(problem);
  if (settings.gamespy && (settings.master_host.empty() || settings.secret_key.empty()))
    server::shell_log_line(
        "no \"master host\" or \"secret key\" in the settings file: the server answers "
        "status queries but sends no heartbeats");

  clock_init();
  plat::NetLoop loop;
  std::string error;
  server::SessionOptions options;
  options.lan_port = settings.lan_port;
  if (!loop.ok() || !server::session_start(&loop, &settings, options, &error)) {
    // With no usable poll loop session_start is not called and `error` stays empty, hence the
    // fallback text.
    std::fprintf(stderr, "server: %s\n", error.empty() ? "no poll loop" : error.c_str());
    clock_shutdown();
    return 1;
  }
  server::shell_set_history(settings.history_log, kHistoryFile);
  if (settings.history_log) etrace_queue_line("logging history to %s\n", kHistoryFile);
  server::shell_log_line("Server started...");
  server::shell_log_line("Name: " + settings.name);
  server::shell_log_line("Comment: " + settings.comment);
  server::shell_log_line(std::string("GameSpy: ") + (settings.gamespy ? "Enabled" : "Disabled"));
  server::shell_log_line("Listening on port " + std::to_string(server::GetServerPort()));
  // The addresses players connect to: the bound one, or every one of the machine.
  std::string connect = "Connect Addresses:";
  if (server::GetServerAddress() != "127.0.0.1") {
    connect += " " + server::GetServerAddress() + ":" + std::to_string(server::GetServerPort());
  } else {
    for (int n = 0; n < 16; ++n) {
      const std::string a = server::GetHostAddress(n);
      if (a.empty()) break;
      connect += " " + a + ":" + std::to_string(server::GetServerPort());
    }
  }
  server::shell_log_line(connect);
  say("Type /help for the console commands.\n");

  ConsoleLoop console_loop(&settings, &console);
  bool stdin_open = true;
  loop.watch(STDIN_FILENO, plat::NetLoop::kRead, [&](int, int) {
    if (!console_loop.read_input()) {
      // A server run under a service manager has no console: it keeps running.
      stdin_open = false;
      // An input at its end stays readable, so leaving it watched would wake the loop again and
      // again.
      loop.unwatch(STDIN_FILENO);
    }
  });
  // A std::function, so that the callback can name itself to set the next timer. The clock is
  // corrected only if nobody is connected at that moment; otherwise the next chance is a period
  // later.
  std::function<void()> resync = [&] {
    if (server::session_clients_connected() == 0) clock_resync();
    loop.add_timer(plat::tick_count() + kResyncTimerMs, resync);
  };
  loop.add_timer(plat::tick_count() + kResyncTimerMs, resync);

  while (!console_loop.quit() && !server::session_quit_requested()) {
    if (plat::quit_signal_take()) break;
    // The console, timer and socket callbacks run inside this call, so a quit asked for in one of
    // them takes effect when the round ends.
    loop.run_once(200);
  }
  if (stdin_open) loop.unwatch(STDIN_FILENO);
  server::shell_log_line("Server shutting down");
  server::session_stop();
  clock_shutdown();
  server::shell_console_close();
  return 0;
}
