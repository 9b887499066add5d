// The server program itself: started as a game or an operator starts it,
// with its console on a pipe, clients from the protocol library, and the
// quit roads (a console command, SIGTERM).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "NetClient/serverlist.h"
#include "server_client.h"
#include "tests/NetClient/test_master.h"
#include <thread>

extern char** environ;

namespace {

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
    if (!settings.empty()) std::ofstream(folder_ / "rva2" / "server.conf") << settings;
    posix_spawn_file_actions_addchdir_np(&actions, folder_.c_str());
    std::vector<std::string> all = {RVA2_SERVER_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Its documents and settings folders are the test's own.
    std::vector<std::string> env = {"HOME=" + folder_.string(), "XDG_CONFIG_HOME=" + folder_.string()};
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("HOME=", 0) != 0 && std::string(*e).rfind("XDG_CONFIG_HOME=", 0) != 0)
        env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, RVA2_SERVER_PATH, &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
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
  void signal(int signo) { kill(pid_, signo); }
  // Reads the output until it holds `text`, at most `ms` milliseconds.
  bool shows(const std::string& text, int ms = 5000) {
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

uint16_t free_port() {
  plat::NetAddr bound;
  int s = plat::net_tcp_listen({plat::kIpLoopback, 0}, &bound);
  plat::net_close(s);
  return bound.port;
}

TEST(ServerProgram, HelpListsTheOptions) {
  ServerProcess p({"--help"});
  ASSERT_TRUE(p.started());
  EXPECT_EQ(p.wait(5000), 0);
  EXPECT_TRUE(p.shows("-clientspawn"));
  EXPECT_TRUE(p.shows("-nokickban"));
}

TEST(ServerProgram, ServesAClientAnswersTheConsoleAndEndsCleanlyOnSigterm) {
  const uint16_t port = free_port();
  ServerProcess p({"-name", "Test -gamespy", "-port", std::to_string(port)});
  ASSERT_TRUE(p.started());
  ASSERT_TRUE(p.shows("Listening on port " + std::to_string(port)));
  EXPECT_TRUE(p.shows("Name: Test -gamespy"));
  EXPECT_TRUE(p.shows("GameSpy: Disabled"));

  plat::NetLoop idle;  // the server runs in its own process: nothing to drive here
  ServerClientStub client(&idle, port);
  ASSERT_TRUE(client.join());
  client.send_user(netproto::UmSetPlayerName{"Rita\x07", 12, 0});
  EXPECT_TRUE(p.shows("client 0 is now 'Rita'"));
  p.type("/list");
  EXPECT_TRUE(p.shows("Rita (12)"));
  p.type("good luck");
  EXPECT_TRUE(p.shows("[Server] good luck"));
  ASSERT_TRUE(client.wait([&] {
    auto chat = client.last<netproto::UmChat>();
    return chat && chat->line == "good luck" && chat->sender == netproto::kServerSlot;
  }));
  p.type("/results on");
  EXPECT_TRUE(p.shows("results log on"));
  p.type("/quit");
  EXPECT_TRUE(p.shows("are you sure you want to kill the server?"));
  p.type("n");
  p.signal(SIGTERM);
  EXPECT_EQ(p.wait(5000), 0);
  EXPECT_TRUE(client.wait([&] { return client.has_transport(netproto::MSGTYPE_SERVERQUIT); }));
}

TEST(ServerProgram, SpawnedByAGameQuitsWhenTheClientInSlotZeroLeaves) {
  const uint16_t port = free_port();
  ServerProcess p({"-clientspawn", "-port", std::to_string(port), "-name", "Spawned", "-comment", ""});
  ASSERT_TRUE(p.started());
  ASSERT_TRUE(p.shows("Listening on port"));
  plat::NetLoop idle;
  auto host = std::make_unique<ServerClientStub>(&idle, port);
  ASSERT_TRUE(host->join());
  auto other = std::make_unique<ServerClientStub>(&idle, port);
  ASSERT_TRUE(other->join());
  other.reset();
  EXPECT_TRUE(p.shows("client 1 has connected"));
  EXPECT_EQ(p.wait(300), -1);  // slot 1 leaving keeps it running
  host.reset();
  EXPECT_EQ(p.wait(5000), 0);
}

TEST(ServerProgram, SetupPromptsRefuseBadAnswersAndWriteTheSettings) {
  const uint16_t port = free_port();
  ServerProcess p({});
  ASSERT_TRUE(p.started());
  p.type("");
  p.type("Night Oval");
  p.type("no frills");
  p.type("80");
  p.type(std::to_string(port));
  p.type("n");
  p.type("y");
  EXPECT_TRUE(p.shows("Please enter a name for your server"));
  EXPECT_TRUE(p.shows("Please enter a port number between 1024 and 65535"));
  ASSERT_TRUE(p.shows("Listening on port " + std::to_string(port)));
  p.type("/quit");
  EXPECT_EQ(p.wait(5000), 0);
  std::ifstream conf(p.folder() / "rva2" / "server.conf");
  std::string text((std::istreambuf_iterator<char>(conf)), {});
  EXPECT_NE(text.find("server name = Night Oval"), std::string::npos);
  EXPECT_NE(text.find("server port = " + std::to_string(port)), std::string::npos);
}

TEST(ServerProgram, RefusesAPortOutOfRangeOnItsCommandLine) {
  ServerProcess p({"-name", "X", "-port", "70000"});
  ASSERT_TRUE(p.started());
  EXPECT_EQ(p.wait(5000), 2);
  EXPECT_TRUE(p.shows("between 1024 and 65535"));
}

}  // namespace

namespace {

// Two servers of the project announce themselves to our master on loopback
// and answer the status queries of a list client that fetched them from it.
TEST(ServerProgram, TwoServersHeartbeatToTheMasterAndAreListedWithTheirStatus) {
  const std::string key = "tEsT42";
  TestMaster master(key);
  const std::string conf = "master host = 127.0.0.1\nmaster heartbeat port = " +
                           std::to_string(master.heartbeat_addr.port) + "\nsecret key = " + key + "\n";
  const uint16_t port_a = free_port(), port_b = free_port();
  ServerProcess a({"-name", "Alpha\\Oval", "-port", std::to_string(port_a), "-gamespy", "-location", "7"}, conf);
  ServerProcess b({"-name", "Bravo", "-port", std::to_string(port_b), "-gamespy"}, conf);
  ASSERT_TRUE(a.shows("GameSpy: Enabled"));
  ASSERT_TRUE(b.shows("GameSpy: Enabled"));
  EXPECT_EQ(a.output.find(key), std::string::npos);  // the key is never shown
  std::vector<uint16_t> query_ports;
  const uint64_t end = plat::monotonic_ms() + 5000;
  while (query_ports.size() < 2 && plat::monotonic_ms() < end) {
    for (uint16_t p : master.take_heartbeats())
      if (std::find(query_ports.begin(), query_ports.end(), p) == query_ports.end()) query_ports.push_back(p);
    plat::sleep_ms(10);
  }
  ASSERT_EQ(query_ports.size(), 2u);
  for (uint16_t p : query_ports) master.servers.push_back({plat::kIpLoopback, p});

  netproto::ServerListConfig config;
  config.secret_key = key;
  config.master_host = "127.0.0.1";
  config.master_port = master.list_addr.port;
  config.query_bind_ip = plat::kIpLoopback;
  netproto::ServerList list(config, nullptr);
  std::thread master_thread([&] { master.serve([] { plat::sleep_ms(1); }); });
  ASSERT_EQ(list.update(true), netproto::kListStarted);
  const uint64_t done = plat::monotonic_ms() + 8000;
  while (list.state() != netproto::kListIdle && plat::monotonic_ms() < done) {
    list.think();
    plat::sleep_ms(1);
  }
  master_thread.join();
  EXPECT_TRUE(master.answer_ok);
  ASSERT_EQ(list.count(), 2);
  std::vector<std::string> names;
  for (int i = 0; i < 2; ++i) {
    const netproto::ServerEntry* s = list.server(i);
    names.push_back(netproto::gamespy_server_get_string(s, "hostname", ""));
    EXPECT_EQ(netproto::gamespy_server_get_int(s, "maxplayers", 0), 10);
    EXPECT_LT(netproto::gamespy_server_get_int(s, "ping", netproto::kPingUnknown), netproto::kPingUnknown);
    const int hostport = netproto::gamespy_server_get_int(s, "hostport", 0);
    EXPECT_TRUE(hostport == port_a || hostport == port_b);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha/Oval", "Bravo"}));
  a.type("/quit");
  b.type("/quit");
  EXPECT_EQ(a.wait(5000), 0);
  EXPECT_EQ(b.wait(5000), 0);
  // The last heartbeat says the server is going.
  plat::sleep_ms(50);
  (void)master.take_heartbeats();
}

}  // namespace
