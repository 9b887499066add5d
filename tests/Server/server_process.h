// The server program as a child process, for the tests that run it: its
// console on pipes, its settings file and folders in a scratch folder of its
// own, every wait bounded. Needs RVA2_SERVER_PATH (the test's PROGRAMS).
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/net.h"
#include "platform/time.h"

extern char** environ;

// The server program with pipes for its standard input and output.
class ServerProcess {
 public:
  explicit ServerProcess(std::vector<std::string> args, const std::string& settings = "") {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    static int count = 0;
    folder_ = std::filesystem::temp_directory_path() /
              ("server_process_" + std::to_string(getpid()) + "_" + std::to_string(++count));
    std::filesystem::create_directories(folder_ / "rva2");
    // No LAN answers unless the test asks for them: a test server must not
    // answer the LAN searches of other tests running beside it.
    std::ofstream(folder_ / "rva2" / "server.conf")
        << (settings.find("lan port") == std::string::npos ? "lan port = 0\n" : "") << settings;
    posix_spawn_file_actions_addchdir_np(&actions, folder_.c_str());
    std::vector<std::string> all = {RVA2_SERVER_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Its documents and settings folders are the test's own.
    std::vector<std::string> env = {"HOME=" + folder_.string(),
                                    "XDG_CONFIG_HOME=" + folder_.string()};
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("HOME=", 0) != 0 &&
          std::string(*e).rfind("XDG_CONFIG_HOME=", 0) != 0)
        env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, RVA2_SERVER_PATH, &actions, nullptr, argv.data(), envp.data()) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    fcntl(stdout_, F_SETFL, O_NONBLOCK);
  }
  ~ServerProcess() {
    if (pid_ > 0 && wait(0) == -1) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(stdin_);
    close(stdout_);
    std::filesystem::remove_all(folder_);
  }
  bool started() const { return pid_ > 0; }
  const std::filesystem::path& folder() const { return folder_; }
  void type(const std::string& line) {
    std::string l = line + "\n";
    if (write(stdin_, l.data(), l.size()) < 0) ADD_FAILURE() << "console write failed";
  }
  // Only while the child runs: once it has been waited for, pid_ is -1, and
  // kill(-1) would signal every process of the user.
  void signal(int signo) {
    if (pid_ > 0) kill(pid_, signo);
  }
  // The reader of the server's standard output goes away (a closed pipe).
  void close_output() {
    close(stdout_);
    stdout_ = -1;
  }
  // How long a wait for the program's output or exit may take: generous,
  // since a loaded machine may hold the program for seconds.
  static constexpr int kWaitMs = 20000;
  // Reads the output until it holds `text`, at most `ms` milliseconds.
  bool shows(const std::string& text, int ms = kWaitMs) {
    const uint64_t end = plat::monotonic_ms() + uint64_t(ms);
    while (output.find(text) == std::string::npos && plat::monotonic_ms() < end) {
      pollfd p{stdout_, POLLIN, 0};
      poll(&p, 1, 20);
      char buf[1024];
      ssize_t n = read(stdout_, buf, sizeof buf);
      if (n > 0) output.append(buf, size_t(n));
    }
    return output.find(text) != std::string::npos;
  }
  // The exit code, or -1 when it has not ended within `ms`.
  int wait(int ms) {
    const uint64_t end = plat::monotonic_ms() + uint64_t(ms);
    do {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      plat::sleep_ms(10);
    } while (plat::monotonic_ms() < end);
    return -1;
  }
  std::string output;

 private:
  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1;
  std::filesystem::path folder_;
};

inline uint16_t free_port() {
  plat::NetAddr bound;
  int s = plat::net_tcp_listen({plat::kIpLoopback, 0}, &bound);
  plat::net_close(s);
  return bound.port;
}
