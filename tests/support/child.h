// Test support: running a built program as a child process.
//
// The child gets its own working folder, environment additions and a file
// that collects its standard error. Waits are bounded so that a hung child
// fails the test instead of hanging it.
#pragma once
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

class ChildProcess {
 public:
  // A `pending_signal` is raised in the child, blocked, before the program
  // starts: it stays pending across the exec until the program unblocks it,
  // so the program takes it at that point however the processes are
  // scheduled. Standard error is collected in a file in `stderr_folder`
  // (the working folder when empty: a test of a full disk keeps it apart).
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::string& cwd, const std::vector<std::pair<std::string, std::string>>& env,
               int pending_signal = 0, const std::string& stderr_folder = "");
  ~ChildProcess();
  void signal(int signo);
  // Waits up to timeout_ms; returns the exit code, 128 + signal when killed
  // by one, or -1 on time-out (the child is then killed).
  int wait(int timeout_ms);
  bool running();
  std::string stderr_text() const;

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  std::string stderr_path_;
};

// Polls until fn() is true or timeout_ms passes.
bool wait_until(int timeout_ms, bool (*fn)(const std::string&), const std::string& arg);
