#include "tests/support/server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/net.h"
#include "platform/time.h"
#include "tests/support/fatal.h"
#include "tests/support/loopback_lan.h"

extern char** environ;

namespace {

// RVA2_SERVER_PATH: the build's server program, given to this library.
constexpr const char* kProgram = RVA2_SERVER_PATH;

}  // namespace

ServerProcess::ServerProcess(const std::vector<std::string>& args, const std::string& settings,
                             const std::string& folder) {
  start(args, settings, folder);
}

ServerProcess::~ServerProcess() {
  stop();
  if (own_folder_) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
}

bool ServerProcess::start(const std::vector<std::string>& args, const std::string& settings,
                          const std::string& folder) {
  if (pid_ > 0 || stdin_ >= 0) return false;
  if (folder.empty()) {
    static int count = 0;
    folder_ = std::filesystem::temp_directory_path() /
              ("server_process_" + std::to_string(getpid()) + "_" + std::to_string(++count));
    own_folder_ = true;
  } else {
    folder_ = folder;
  }
  loopback_lan_server_settings(folder_.string(), settings);
  port_.clear();
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "-port") port_ = args[i + 1];

  // Everything the child needs is made before the fork: between the fork and
  // the exec a threaded process may call only what is async-signal-safe.
  std::vector<std::string> all = {kProgram};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = {"HOME=" + folder_.string(),
                                  "XDG_CONFIG_HOME=" + folder_.string()};
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("HOME=", 0) != 0 && std::string(*e).rfind("XDG_CONFIG_HOME=", 0) != 0)
      env.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string cwd = folder_.string();

  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return false;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // Killed with the test: a server left running would answer the next
    // run's clients and hold its port.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(125);
    if (dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0 || dup2(out[1], 2) < 0) _exit(126);
    // None of the test's sockets and files stay open in the server.
    close_range(3, ~0U, 0);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    execve(kProgram, argv.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  if (pid < 0) {
    close(in[1]);
    close(out[0]);
    return false;
  }
  pid_ = pid;
  stdin_ = in[1];
  stdout_ = out[0];
  fcntl(stdout_, F_SETFL, O_NONBLOCK);
  return true;
}

void ServerProcess::type(const std::string& line) {
  const std::string l = line + "\n";
  if (stdin_ < 0 || write(stdin_, l.data(), l.size()) < 0) ADD_FAILURE() << "console write failed";
}

// Only while the child runs: once it has been waited for, pid_ is -1, and
// kill(-1) would signal every process of the user.
void ServerProcess::signal(int signo) {
  if (pid_ > 0) kill(pid_, signo);
}

void ServerProcess::close_output() {
  if (stdout_ >= 0) close(stdout_);
  stdout_ = -1;
}

void ServerProcess::read_output() {
  char buf[4096];
  ssize_t n;
  while (stdout_ >= 0 && (n = read(stdout_, buf, sizeof buf)) > 0) output.append(buf, size_t(n));
}

bool ServerProcess::shows(const std::string& text, int ms) {
  const uint64_t end = plat::monotonic_ms() + uint64_t(ms);
  read_output();
  while (output.find(text) == std::string::npos && plat::monotonic_ms() < end) {
    // Up to 20 ms for more; a closed pipe (the server ended) answers at
    // once, so it is paused on instead.
    pollfd p{stdout_, POLLIN, 0};
    if (poll(&p, 1, 20) > 0 && (p.revents & POLLIN) == 0) plat::sleep_ms(20);
    read_output();
  }
  return output.find(text) != std::string::npos;
}

bool ServerProcess::listening(int ms) { return shows("Listening on port " + port_, ms); }

int ServerProcess::wait(int ms) {
  if (pid_ <= 0) return -1;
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

int ServerProcess::stop(int ms) {
  int code = -1;
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    code = wait(ms);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  read_output();
  if (stdin_ >= 0) close(stdin_);
  close_output();
  stdin_ = -1;
  return code;
}

std::string ServerProcess::results() const {
  return read_file_text((folder_ / "results.txt").string());
}

std::string ServerProcess::files() const {
  std::string out;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder_, ec))
    if (e.is_regular_file())
      out += "== " + e.path().string() + "\n" + read_file_text(e.path().string());
  return out;
}

uint16_t free_port() {
  plat::NetAddr bound;
  const int s = plat::net_tcp_listen({plat::kIpLoopback, 0}, &bound);
  plat::net_close(s);
  return bound.port;
}
