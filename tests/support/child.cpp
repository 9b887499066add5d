/*
 * Starts a program with fork and exec and follows it through its pid and one cached status. The
 * forked side sets up folder, streams, environment and signal mask before the exec, while the
 * parent only polls. `running` reaps an ended child and stores its status; `wait` and the
 * destructor build on it.
 */
#include "tests/support/child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "platform/time.h"
#include "tests/support/fatal.h"

extern char** environ;

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& cwd,
                           const std::vector<std::pair<std::string, std::string>>& env,
                           int pending_signal, const std::string& stderr_folder) {
  // A relative folder would be resolved by the child after its chdir but by the parent from its
  // own folder, so these paths should be absolute.
  stderr_path_ = (stderr_folder.empty() ? cwd : stderr_folder) + "/child-stderr-" +
                 std::to_string(getpid()) + "-" + std::to_string(plat::monotonic_ms()) + ".txt";
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // _exit skips the atexit handlers and stdio buffers copied from the parent. Code 120 means the
    // folder could not be entered, 121 that the exec failed.
    if (chdir(cwd.c_str()) != 0) _exit(120);
    int fd = open(stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, 2);
      close(fd);
    }
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      dup2(null_fd, 0);
      dup2(null_fd, 1);
    }
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (pending_signal != 0) {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, pending_signal);
      // Blocked before it is raised, or the signal's default action could end the child here.
      sigprocmask(SIG_BLOCK, &set, nullptr);
      raise(pending_signal);
    }
    execve(program.c_str(), argv.data(), environ);
    _exit(121);
  }
}

ChildProcess::~ChildProcess() {
  if (running()) {
    kill(pid_, SIGKILL);
    wait(5000);
  }
  unlink(stderr_path_.c_str());
}

void ChildProcess::signal(int signo) {
  if (pid_ > 0) kill(pid_, signo);
}

bool ChildProcess::running() {
  // -1 means no status yet. A reaped pid must not be waited for again, so a stored status answers
  // from then on.
  if (status_ != -1 || pid_ <= 0) return false;
  int st;
  pid_t r = waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return false;
  }
  return true;
}

int ChildProcess::wait(int timeout_ms) {
  uint64_t end = plat::monotonic_ms() + uint64_t(timeout_ms);
  while (running()) {
    if (plat::monotonic_ms() > end) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      // -2 marks a child killed on time-out: `running` then says false and a repeated `wait` still
      // returns -1.
      status_ = -2;
      return -1;
    }
    plat::sleep_ms(10);
  }
  return status_ == -2 ? -1 : status_;
}

std::string ChildProcess::stderr_text() const { return read_file_text(stderr_path_); }

bool wait_until(int timeout_ms, bool (*fn)(const std::string&), const std::string& arg) {
  uint64_t end = plat::monotonic_ms() + uint64_t(timeout_ms);
  while (!fn(arg)) {
    if (plat::monotonic_ms() > end) return false;
    plat::sleep_ms(10);
  }
  return true;
}
