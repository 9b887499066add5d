// The server program of the network road tests, as a child in a folder of
// its own with its console on pipes, and the helpers around it.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/net.h"
#include "platform/time.h"

// Runs the server as a separate process that a test drives through pipes. The test sets folder
// first; start() then writes a config there and spawns the program with its home and working
// directory moved to it. From then on type() feeds its standard input, read_output() gathers what
// it printed into log, and stop() ends it, takes the last output and closes the pipes.
extern char** environ;

namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Binding port 0 lets the system pick a port, which comes back in bound; the socket is closed so
// the server can bind that number itself.
uint16_t free_port() {
  plat::NetAddr bound;
  const int s = plat::net_tcp_listen({plat::kIpLoopback, 0}, &bound);
  plat::net_close(s);
  return bound.port;
}

// The server program, in a folder of its own, its console
// on pipes.
struct ServerChild {
  std::string folder;
  pid_t pid = -1;
  int console = -1, output = -1;
  std::string log;

  bool start(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return false;
    std::vector<std::string> all = {RVA2_SERVER_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers reach into the strings of all, so it must stay unchanged until posix_spawn
    // returns.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // No LAN answers to other tests' searches.
    std::filesystem::create_directories(folder + "/rva2");
    std::ofstream(folder + "/rva2/server.conf") << "lan port = 0\n";
    std::vector<std::string> env = {"HOME=" + folder, "XDG_CONFIG_HOME=" + folder};
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      // rfind at position 0 is a prefix test: the inherited values are dropped so the two set
      // above are the only ones.
      if (v.rfind("HOME=", 0) != 0 && v.rfind("XDG_CONFIG_HOME=", 0) != 0) env.push_back(v);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    // A child holding its own input's write end would never see end of file there.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    const bool ok =
        posix_spawn(&pid, RVA2_SERVER_PATH, &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    console = in[1];
    output = out[0];
    // Lets read_output() return once the pipe is empty instead of waiting for more.
    fcntl(output, F_SETFL, O_NONBLOCK);
    if (!ok) pid = -1;
    return ok;
  }
  void read_output() {
    char buf[1024];
    ssize_t n;
    while (output >= 0 && (n = read(output, buf, sizeof buf)) > 0) log.append(buf, size_t(n));
  }
  void type(const std::string& line) {
    const std::string l = line + "\n";
    if (console < 0 || write(console, l.data(), l.size()) < 0)
      ADD_FAILURE() << "console write failed";
  }
  std::string results() const { return read_text(folder + "/results.txt"); }
  void stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      // Polls 300 times, 10 ms apart, so a server has about three seconds to exit on SIGTERM.
      for (int i = 0; i < 300 && waitpid(pid, nullptr, WNOHANG) != pid; ++i) plat::sleep_ms(10);
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
    read_output();
    if (console >= 0) close(console);
    if (output >= 0) close(output);
    console = output = -1;
  }
};

}  // namespace
