/*
 * Checks a ServerList end to end over loopback sockets: fetching an encoded list from a master,
 * querying the servers it names and sorting the result. The master runs on a second thread because
 * update() needs its challenge before it can return, while the test's thread drives think() and
 * the fake servers' replies by turns. What the master records is read after that thread is joined,
 * so it needs no lock. The loops that wait on the list have a real-time deadline, so a lost reply
 * becomes a failed check.
 */
#include "NetClient/serverlist.h"

#include <gtest/gtest.h>

#include <thread>

#include "test_master.h"

namespace {

using namespace netproto;

constexpr char kKey[] = "mAdE42";

// A game server's query port of ours: answers "\status\" with its keys.
struct FakeServer {
  FakeServer(std::string name, int delay_ms = 0, bool split = false)
      : name_(std::move(name)), delay_ms_(delay_ms), split_(split) {
    // Port 0 lets the system pick a free port, which comes back in `addr`; the tests put that port
    // into the master's list.
    socket = plat::net_udp_open({plat::kIpLoopback, 0}, {}, &addr);
  }
  ~FakeServer() { plat::net_close(socket); }
  void serve() {
    char buf[300];
    plat::NetAddr from;
    int err = 0;
    // Ends at the first receive that yields nothing, so one call answers the queries already
    // waiting and hands control back to fetch()'s loop.
    while (plat::net_recv_from(socket, buf, sizeof buf, &from, &err) > 0) {
      if (delay_ms_) plat::sleep_ms(uint32_t(delay_ms_));
      const std::string a = "\\hostname\\" + name_ + "\\numplayers\\3";
      const std::string b = "\\maxplayers\\10\\final\\\\queryid\\1.1";
      if (split_) {
        plat::net_send_to(socket, a.data(), a.size(), from, &err);
        plat::net_send_to(socket, b.data(), b.size(), from, &err);
      } else {
        const std::string all = a + b;
        plat::net_send_to(socket, all.data(), all.size(), from, &err);
      }
    }
  }
  int socket;
  plat::NetAddr addr;
  std::string name_;
  int delay_ms_;
  bool split_;
};

ServerListConfig config_for(const TestMaster& master) {
  ServerListConfig c;
  c.secret_key = kKey;
  c.master_host = "127.0.0.1";
  c.master_port = master.list_addr.port;
  c.query_bind_ip = plat::kIpLoopback;
  return c;
}

// Runs an update against the master on its own thread, then the queries.
int fetch(
    ServerList& list, TestMaster& master, const std::function<void()>& serve_servers = [] {}) {
  std::thread master_thread([&] { master.serve([] { plat::sleep_ms(1); }); });
  const int result = list.update(true);
  // Longer than the 5 seconds the master gives its client, so the master gives up first.
  const uint64_t end = plat::monotonic_ms() + 8000;
  while (result == kListStarted && list.state() != kListIdle && plat::monotonic_ms() < end) {
    list.think();
    serve_servers();
    plat::sleep_ms(1);
  }
  // Joined on failure too: the thread holds a reference to `master`, and the tests read answer_ok
  // and request right after this returns.
  master_thread.join();
  return result;
}

TEST(ServerList, FetchesTheListFromTheMasterAndQueriesEveryServer) {
  TestMaster master(kKey);
  FakeServer a("Alpha"), b("Bravo", 0, true);
  master.servers = {{plat::kIpLoopback, a.addr.port}, {plat::kIpLoopback, b.addr.port}};
  std::vector<std::string> reported;
  ServerList list(config_for(master), [&](ServerList&, int kind, const ServerEntry* s, int) {
    if (kind == 2) reported.push_back(gamespy_server_get_string(s, "hostname", "?"));
  });
  ASSERT_EQ(fetch(list, master,
                  [&] {
                    a.serve();
                    b.serve();
                  }),
            kListStarted);
  EXPECT_TRUE(master.answer_ok);
  EXPECT_EQ(master.request, "\\list\\cmp\\gamename\\rva2d\\final\\");
  ASSERT_EQ(list.count(), 2);
  // Bravo answers in two datagrams; a report for each part would make this 3.
  EXPECT_EQ(reported.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const ServerEntry* s = list.server(i);
    EXPECT_EQ(gamespy_server_get_int(s, "numplayers", 0), 3);
    EXPECT_EQ(gamespy_server_get_int(s, "MaxPlayers", 0), 10);  // keys ignore case
    EXPECT_LT(gamespy_server_get_int(s, "ping", kPingUnknown), kPingUnknown);
    EXPECT_EQ(gamespy_server_get_string(s, "hostaddr", ""), "127.0.0.1");
  }
  // The split reply was stored whole and reported once, with its final part.
  EXPECT_EQ(gamespy_server_get_string(list.server(1), "hostname", ""), "Bravo");
}

TEST(ServerList, HostileListsEndTheUpdateWithoutQueries) {
  struct Case {
    const char* name;
    // With nothing here the master encodes its own empty `servers`: a header and "\final\" with no
    // entries.
    std::optional<std::vector<uint8_t>> raw;
    int servers;
  } cases[] = {
      {"header_length_zero", std::vector<uint8_t>{0xEC, 1, 2, 3, 4, 5, 6, 7, 8}, 0},
      {"header_longer_than_what_came", std::vector<uint8_t>{uint8_t(200 ^ 0xEC), 1, 2}, 0},
      {"empty_list", std::nullopt, 0},
      {"garbage_after_header", std::vector<uint8_t>{uint8_t(2 ^ 0xEC), 9, 9, 1, 2, 3}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMaster master(kKey);
    master.raw_list = c.raw;
    ServerList list(config_for(master), nullptr);
    // The challenge still succeeds in these cases, so update() starts normally and the bad list is
    // met later, in think().
    EXPECT_EQ(fetch(list, master), kListStarted);
    EXPECT_EQ(list.state(), kListIdle);
    EXPECT_EQ(list.count(), c.servers);
  }
}

TEST(ServerList, MasterWithoutChallengeGivesResultFiveAndStaysIdle) {
  TestMaster master(kKey);
  master.send_challenge = false;
  ServerList list(config_for(master), nullptr);
  EXPECT_EQ(fetch(list, master), kListNoChallenge);
  EXPECT_EQ(list.state(), kListIdle);
  ServerListConfig none;
  ServerList nowhere(none, nullptr);
  EXPECT_EQ(nowhere.update(true), kListNoMaster);
}

TEST(ServerList, AThousandServersAreListedAndSortedByPingWithUnknownLast) {
  TestMaster master(kKey);
  FakeServer a("Alpha");
  // With the live server added, the list is 9 + 1001 * 6 + 7 = 6022 bytes. The master sends at
  // most 700 at a time, so a send can end inside a 6-byte entry.
  for (int i = 0; i < 1000; ++i) master.servers.push_back({0x7F000001, uint16_t(20000 + i)});
  master.servers.push_back({plat::kIpLoopback, a.addr.port});
  ServerList list(config_for(master), nullptr);
  // fetch() is not used here because it would keep going until the list is idle, through the
  // queries to the silent ports.
  std::thread master_thread([&] { master.serve([] { plat::sleep_ms(1); }); });
  ASSERT_EQ(list.update(true), kListStarted);
  const uint64_t end = plat::monotonic_ms() + 8000;
  while (list.state() == kListReading && plat::monotonic_ms() < end) list.think();
  master_thread.join();
  EXPECT_EQ(list.count(), 1001);
  // The thousand ports answer nothing: the update is stopped, not waited out.
  list.halt();
  list.think();
  EXPECT_EQ(list.state(), kListIdle);
  // One server with a measured ping, the rest unknown: sorted ascending it comes first.
  const_cast<ServerEntry*>(list.server(1000))->ping = 40;
  // a.serve() is never called in this test, so the 40 set by hand on the last entry is the one
  // known ping; sorting must carry it from index 1000 to 0.
  list.sort(true, "ping", 0);
  EXPECT_EQ(list.server(0)->ping, 40);
  EXPECT_EQ(list.server(1000)->ping, kPingUnknown);
}

}  // namespace
