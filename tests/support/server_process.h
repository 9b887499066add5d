// Test support: the build's server program as a child process, the one
// launcher of every test and road that runs it.
//
// The child runs in a scratch folder (its working folder, HOME and
// XDG_CONFIG_HOME), whose "rva2/server.conf" holds the test's settings; its
// console is a pipe the test types into, its standard output and error one
// pipe the test reads. A server of a test answers no LAN search unless its
// settings name a "lan port" (`loopback_lan_server_setting()`): other tests'
// searches run beside it. Every wait is bounded; the destructor stops and
// reaps the child, and the child is killed when the test process ends
// without it (a crash, a time-out's kill), so no server outlives its test.
//
// Main thread: the child ends with the thread that started it.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class ServerProcess {
 public:
  // Not started: start() starts it (a server a game's hook starts later).
  ServerProcess() = default;
  // Starts the server with `args` at once; `settings`: lines of its
  // settings file. `folder`: its folder, made if missing and left in place;
  // empty, a scratch folder of its own, removed with it.
  explicit ServerProcess(const std::vector<std::string>& args, const std::string& settings = "",
                         const std::string& folder = "");
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // False when it could not be started (or was started already).
  bool start(const std::vector<std::string>& args, const std::string& settings = "",
             const std::string& folder = "");
  bool started() const { return pid_ > 0; }
  // The child's process id while it runs, else -1.
  pid_t pid() const { return pid_; }
  const std::filesystem::path& folder() const { return folder_; }

  // A console line.
  void type(const std::string& line);
  // Only while the child runs.
  void signal(int signo);
  // The reader of the server's standard output goes away (a closed pipe).
  void close_output();
  // What the server wrote since the last read, appended to `output`; no wait.
  void read_output();
  // How long a wait for the program's output or exit may take: generous,
  // since a loaded machine may hold the program for seconds.
  static constexpr int kWaitMs = 20000;
  // Reads the output until it holds `text`, at most `ms` milliseconds.
  bool shows(const std::string& text, int ms = kWaitMs);
  // Waits until the server listens: on the port of its "-port" argument,
  // or on any when it was given none.
  bool listening(int ms = kWaitMs);
  // The exit code (128 + the signal when one ended it), or -1 when it has
  // not ended within `ms` (it then runs on).
  int wait(int ms);
  // SIGTERM, up to `ms` for it to end, then SIGKILL; reaped, the pipes
  // closed after a last read. The exit code as wait's; -1 when it was killed.
  int stop(int ms = 3000);

  // Its "results.txt", and every file of its folder (its logs) with their
  // names, for a failure's message.
  std::string results() const;
  std::string files() const;

  std::string output;

 private:
  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1;
  std::string port_;
  std::filesystem::path folder_;
  bool own_folder_ = false;
};

// A free TCP port on loopback: the system's pick, given back at once.
uint16_t free_port();
