// The server program itself: started as a game or an operator starts it,
// with its console on a pipe, clients from the protocol library, and the
// quit roads (a console command, SIGTERM).
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "NetClient/lan.h"
#include "NetClient/serverlist.h"
#include "server_client.h"
#include "tests/NetClient/test_master.h"
#include "tests/support/fatal.h"
#include "tests/support/server_process.h"

namespace {

TEST(ServerProgram, HelpListsTheOptions) {
  ServerProcess p({"--help"});
  ASSERT_TRUE(p.started());
  EXPECT_EQ(p.wait(ServerProcess::kWaitMs), 0);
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
  EXPECT_EQ(p.wait(ServerProcess::kWaitMs), 0);
  EXPECT_TRUE(client.wait([&] { return client.has_transport(netproto::MSGTYPE_SERVERQUIT); }));
}

// The settings' "lan port" is where the LAN search is answered.
TEST(ServerProgram, AnswersTheLanSearchOnItsSettingsPort) {
  const uint16_t port = free_port();
  // A free UDP port for the server's LAN socket, held until the server has
  // it: the server's LAN socket shares its address, as this one does, but
  // no other socket (a slot's, another program's) can take it meanwhile.
  plat::NetAddr lan{};
  plat::UdpOptions shared;
  shared.reuse_address = true;
  const int hold = plat::net_udp_open({plat::kIpLoopback, 0}, shared, &lan);
  ASSERT_GE(hold, 0);
  ServerProcess p({"-name", "Lan", "-port", std::to_string(port)},
                  "lan port = " + std::to_string(lan.port) + "\n");
  const bool listening = p.shows("Listening on port " + std::to_string(port));
  plat::net_close(hold);
  ASSERT_TRUE(listening) << p.output;
  const int asker = plat::net_udp_open({plat::kIpLoopback, 0}, {}, nullptr);
  ASSERT_GE(asker, 0);
  std::optional<netproto::LanReply> reply;
  const uint64_t end = plat::monotonic_ms() + ServerProcess::kWaitMs;
  while (!reply && plat::monotonic_ms() < end) {
    int err = 0;
    const netproto::Bytes query = netproto::lan_query_encode();
    plat::net_send_to(asker, query.data(), query.size(), {plat::kIpLoopback, lan.port}, &err);
    plat::sleep_ms(50);
    uint8_t buf[1100];
    plat::NetAddr from;
    const long n = plat::net_recv_from(asker, buf, sizeof buf, &from, &err);
    if (n > 0) reply = netproto::lan_reply_parse(netproto::ByteSpan(buf, size_t(n)));
  }
  plat::net_close(asker);
  p.read_output();
  ASSERT_TRUE(reply.has_value()) << "no answer on LAN port " << lan.port << "; the server wrote:\n"
                                 << p.output;
  EXPECT_EQ(reply->accept_port, port);
  EXPECT_EQ(reply->info.name, "Lan");
  p.signal(SIGTERM);
  EXPECT_EQ(p.wait(ServerProcess::kWaitMs), 0);
}

// A LAN port another program holds leaves the LAN answers off; the
// operator is told and the server serves on.
TEST(ServerProgram, TellsTheOperatorWhenItsLanPortIsTaken) {
  const uint16_t port = free_port();
  plat::NetAddr lan{};
  const int holder = plat::net_udp_open({plat::kIpLoopback, 0}, {}, &lan);
  ASSERT_GE(holder, 0);
  ServerProcess p({"-name", "Lan", "-port", std::to_string(port)},
                  "lan port = " + std::to_string(lan.port) + "\n");
  EXPECT_TRUE(p.shows("LAN port " + std::to_string(lan.port) + " is taken: no LAN answers"))
      << p.output;
  EXPECT_TRUE(p.shows("Listening on port " + std::to_string(port))) << p.output;
  plat::net_close(holder);
  p.signal(SIGTERM);
  EXPECT_EQ(p.wait(ServerProcess::kWaitMs), 0);
}

TEST(ServerProgram, SpawnedByAGameQuitsWhenTheClientInSlotZeroLeaves) {
  const uint16_t port = free_port();
  ServerProcess p(
      {"-clientspawn", "-port", std::to_string(port), "-name", "Spawned", "-comment", ""});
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
  EXPECT_EQ(p.wait(ServerProcess::kWaitMs), 0);
}

TEST(ServerProgram, SetupPromptsRefuseBadAnswersAndWriteTheSettings) {
  const uint16_t port = free_port();
  ServerProcess p(std::vector<std::string>{});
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
  EXPECT_EQ(p.wait(ServerProcess::kWaitMs), 0);
  std::ifstream conf(p.folder() / "rva2" / "server.conf");
  std::string text((std::istreambuf_iterator<char>(conf)), {});
  EXPECT_NE(text.find("server name = Night Oval"), std::string::npos);
  EXPECT_NE(text.find("server port = " + std::to_string(port)), std::string::npos);
}

TEST(ServerProgram, RefusesAPortOutOfRangeOnItsCommandLine) {
  ServerProcess p({"-name", "X", "-port", "70000"});
  ASSERT_TRUE(p.started());
  EXPECT_EQ(p.wait(ServerProcess::kWaitMs), 2);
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
                           std::to_string(master.heartbeat_addr.port) + "\nsecret key = " + key +
                           "\n";
  const uint16_t port_a = free_port(), port_b = free_port();
  ServerProcess a(
      {"-name", "Alpha\\Oval", "-port", std::to_string(port_a), "-gamespy", "-location", "7"},
      conf);
  ServerProcess b({"-name", "Bravo", "-port", std::to_string(port_b), "-gamespy"}, conf);
  ASSERT_TRUE(a.shows("GameSpy: Enabled"));
  ASSERT_TRUE(b.shows("GameSpy: Enabled"));
  EXPECT_EQ(a.output.find(key), std::string::npos);  // the key is never shown
  std::vector<uint16_t> query_ports;
  const uint64_t end = plat::monotonic_ms() + ServerProcess::kWaitMs;
  while (query_ports.size() < 2 && plat::monotonic_ms() < end) {
    for (uint16_t p : master.take_heartbeats())
      if (std::find(query_ports.begin(), query_ports.end(), p) == query_ports.end())
        query_ports.push_back(p);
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
  const uint64_t done = plat::monotonic_ms() + ServerProcess::kWaitMs;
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
    EXPECT_LT(netproto::gamespy_server_get_int(s, "ping", netproto::kPingUnknown),
              netproto::kPingUnknown);
    const int hostport = netproto::gamespy_server_get_int(s, "hostport", 0);
    EXPECT_TRUE(hostport == port_a || hostport == port_b);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha/Oval", "Bravo"}));
  a.type("/quit");
  b.type("/quit");
  EXPECT_EQ(a.wait(ServerProcess::kWaitMs), 0);
  EXPECT_EQ(b.wait(ServerProcess::kWaitMs), 0);
  // The last heartbeat says the server is going.
  plat::sleep_ms(50);
  (void)master.take_heartbeats();
}

TEST(ServerProgram, SigtermAtTheSetupPromptEndsTheProgram) {
  ServerProcess p(std::vector<std::string>{});
  ASSERT_TRUE(p.started());
  ASSERT_TRUE(p.shows("Server name"));
  p.signal(SIGTERM);
  EXPECT_EQ(p.wait(ServerProcess::kWaitMs), 1);
}

TEST(ServerProgram, ClosedStandardOutputLeavesTheServerRunningWithoutAConsole) {
  const uint16_t port = free_port();
  ServerProcess p({"-name", "Pipe", "-port", std::to_string(port)});
  ASSERT_TRUE(p.started());
  ASSERT_TRUE(p.shows("Listening on port " + std::to_string(port)));
  p.close_output();
  // Each line now meets a pipe without a reader.
  p.type("anyone there");
  p.type("/list");
  p.type("still here");
  EXPECT_EQ(p.wait(500), -1);
  plat::NetLoop idle;
  ServerClientStub client(&idle, port);
  EXPECT_TRUE(client.join());
  p.signal(SIGTERM);
  EXPECT_EQ(p.wait(ServerProcess::kWaitMs), 0);
}

}  // namespace

namespace {

// Standard output a pipe that stays open and is never read: the console's
// lines fill it and then some, and still players join and are served;
// when the output is read again it says how many lines were left out.
TEST(ServerProgram, StalledStandardOutputNeverHoldsUpTheServer) {
  const uint16_t port = free_port();
  ServerProcess p({"-name", "Stalled", "-port", std::to_string(port)});
  ASSERT_TRUE(p.started());
  ASSERT_TRUE(p.shows("Listening on port " + std::to_string(port)));
  // About 600 KB of help texts: more than the pipe and the console's queue hold.
  for (int i = 0; i < 1200; ++i) p.type("/help");
  plat::sleep_ms(200);
  plat::NetLoop idle;
  ServerClientStub a(&idle, port), b(&idle, port);
  ASSERT_TRUE(a.join());
  ASSERT_TRUE(b.join());
  a.send_user(netproto::UmChat{0, "through"});
  EXPECT_TRUE(b.wait([&] {
    auto chat = b.last<netproto::UmChat>();
    return chat && chat->line == "through";
  }));
  EXPECT_TRUE(p.shows("console lines were left out"));
  p.signal(SIGTERM);
  EXPECT_EQ(p.wait(ServerProcess::kWaitMs), 0);
}

}  // namespace

namespace {

// The server's own files, damaged or in the way: told on standard output,
// and the server goes on.
TEST(ServerProgram, DamagedSettingsAndAResultsLogThatIsAFolderAreToldAndTheServerGoesOn) {
  const uint16_t port = free_port();
  ServerProcess p({"-name", "Files", "-port", std::to_string(port)},
                  "master heartbeat port = 0\nthis is no setting\n");
  ASSERT_TRUE(p.started());
  EXPECT_TRUE(p.shows("server.conf line 2: \"master heartbeat port\" must be a whole number"));
  EXPECT_TRUE(p.shows("server.conf line 3: is not \"name = value\""));
  ASSERT_TRUE(p.shows("Listening on port " + std::to_string(port)));
  std::filesystem::create_directory(p.folder() / "results.txt");
  p.type("/results show");
  EXPECT_TRUE(p.shows("results.txt is not a regular file"));
  p.type("/list");
  EXPECT_TRUE(p.shows("no clients connected"));
  EXPECT_EQ(p.wait(100), -1);
  p.signal(SIGTERM);
  EXPECT_EQ(p.wait(ServerProcess::kWaitMs), 0);
}

}  // namespace

namespace {

// Whether process `pid` still runs: not gone, and not a zombie waiting for
// whoever reaps it.
bool runs(pid_t pid) {
  const std::string stat = read_file_text("/proc/" + std::to_string(pid) + "/stat");
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= stat.size()) return false;
  const char state = stat[name_end + 2];
  return state != 'Z' && state != 'X';
}

// A test process that ends without stopping its server (a crash, the kill
// of a time-out) takes the server with it: no server outlives its test to
// hold its port or answer the next run's clients.
TEST(ServerLauncher, TheServerEndsWithTheTestProcessThatStartedIt) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t test_process = fork();
  ASSERT_GE(test_process, 0);
  if (test_process == 0) {
    // Never stopped or destroyed: the process ends as a crashed test's does.
    auto* server = new ServerProcess({"-name", "Orphan", "-port", std::to_string(free_port())});
    const pid_t pid = server->listening() ? server->pid() : -1;
    _exit(write(report[1], &pid, sizeof pid) == ssize_t(sizeof pid) ? 0 : 1);
  }
  close(report[1]);
  pid_t server = -1;
  pollfd p{report[0], POLLIN, 0};
  if (poll(&p, 1, 30000) == 1 && read(report[0], &server, sizeof server) != ssize_t(sizeof server))
    server = -1;
  close(report[0]);
  int status = 0;
  waitpid(test_process, &status, 0);
  ASSERT_GT(server, 0) << "the server did not start";
  const uint64_t end = plat::monotonic_ms() + 5000;
  while (runs(server) && plat::monotonic_ms() < end) plat::sleep_ms(10);
  EXPECT_FALSE(runs(server)) << "the server outlived the test process";
  if (runs(server)) kill(server, SIGKILL);
}

}  // namespace
