/*
 * Runs the server list and details pages over real loopback sockets, with a test master and small
 * game servers answering the queries. The page reaches its surroundings through a table of
 * function pointers, which the fixture fills with recorders writing to one shared Shell. That
 * table must be set before the page is initialised. The master then serves on its own thread,
 * while the test thread alternates between the page's step function and the game servers until the
 * update ends. Assertions follow once that thread has been joined.
 */
#include "Multiplayer/server_browser.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>

#include "tests/NetClient/test_master.h"

namespace {

using namespace netproto;

// The page gets this key through the secret_key neighbour and the master through its constructor,
// so both ends work with the same one.
constexpr char kKey[] = "mAdE42";

// A game server's query port of ours answering "\status\".
struct FakeServer {
  // Port 0 lets the system pick a free port; the resulting address lands in addr, from which enter
  // tells the master where to find this server.
  FakeServer(std::string name, int players) : name_(std::move(name)), players_(players) {
    socket = plat::net_udp_open({plat::kIpLoopback, 0}, {}, &addr);
  }
  ~FakeServer() { plat::net_close(socket); }
  void serve() {
    char buf[300];
    plat::NetAddr from;
    int err = 0;
    // Answers whatever is waiting, without looking at its content, and returns once nothing more
    // arrives. The run loop shares its thread with the page, so a receive that waited here would
    // stall both.
    while (plat::net_recv_from(socket, buf, sizeof buf, &from, &err) > 0) {
      // The advertised host port 40000 is separate from the query port the system chose, which
      // lets the connect test tell the two apart.
      std::string r = "\\hostname\\" + name_ + "\\comment\\c\\hostport\\40000\\numplayers\\" +
                      std::to_string(players_) + "\\maxplayers\\10\\location\\3";
      for (int i = 0; i < players_; ++i)
        r += "\\name_" + std::to_string(i) + "\\P" + std::to_string(i) + "\\ping_" +
             std::to_string(i) + "\\" + std::to_string(20 + i);
      r += "\\final\\\\queryid\\1.1";
      plat::net_send_to(socket, r.data(), r.size(), from, &err);
    }
  }
  int socket;
  plat::NetAddr addr;
  std::string name_;
  int players_;
};

// The shell's side, recorded.
struct Shell {
  std::map<std::string, int> settings;
  std::map<std::string, int> buttons;
  // The step function the page has registered, or null once it has been removed.
  void (*frame)() = nullptr;
  int pops = 0;
  bool frame_gone_before_pop = false;
  std::string connected;
  int connected_port = 0;
  uint16_t master_port = 0;
};
// The neighbours are plain function pointers and cannot capture, so they reach the running test's
// Shell through this pointer.
Shell* g_shell = nullptr;

class ServerBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    g_shell = &shell;
    ServerBrowserNeighbours n{};
    n.set_button_enabled = [](const char*, const char* b, int e) { g_shell->buttons[b] = e; };
    // Records at the moment of the pop whether the step function was already gone, since the order
    // could not be told afterwards.
    n.pop_page = [] {
      g_shell->frame_gone_before_pop = g_shell->frame == nullptr;
      ++g_shell->pops;
    };
    n.callback_push = [](void (*f)(), void (*)(), void (*)()) { g_shell->frame = f; };
    n.callback_remove = [](void (*f)()) {
      if (g_shell->frame == f) g_shell->frame = nullptr;
    };
    n.load_string = [](int id) {
      // Static so that the returned pointer outlives the call; the text holds only until the next
      // load.
      static std::string t;
      t = "text " + std::to_string(id);
      return t.c_str();
    };
    n.get_setting = [](const char* name, int fallback) {
      // Looks up with find because operator[] would create a zero entry and the fallback would
      // never be used again.
      auto it = g_shell->settings.find(name);
      return it == g_shell->settings.end() ? fallback : it->second;
    };
    n.set_setting = [](const char* name, int v) { g_shell->settings[name] = v; };
    n.master_host = [] { return "127.0.0.1"; };
    n.master_port = [] { return int(g_shell->master_port); };
    n.secret_key = [] { return kKey; };
    n.set_comms_player_identity = [] {};
    n.hold_input = [] {};
    n.connect = [](const char* a, int p) {
      g_shell->connected = a;
      g_shell->connected_port = p;
      return 1;
    };
    server_browser_set_neighbours(&n);
  }
  void TearDown() override {
    // The neighbours go first, as their functions dereference g_shell.
    server_browser_set_neighbours(nullptr);
    g_shell = nullptr;
  }
  // Enters the page against a master listing `servers`, runs frames until idle.
  void enter(TestMaster& master, std::vector<FakeServer*> servers) {
    // The master's list and port are filled in before its thread starts and before the page asks
    // for them.
    for (FakeServer* s : servers) master.servers.push_back({plat::kIpLoopback, s->addr.port});
    shell.master_port = master.list_addr.port;
    std::thread t([&] { master.serve([] { plat::sleep_ms(1); }); });
    server_browser_init();
    run(servers);
    t.join();
  }
  // Queries again with the servers and port left by an earlier enter, so the master must be the
  // same one.
  void refresh(TestMaster& master, std::vector<FakeServer*> servers) {
    std::thread t([&] { master.serve([] { plat::sleep_ms(1); }); });
    server_browser_refresh_list();
    run(servers);
    t.join();
  }
  void run(const std::vector<FakeServer*>& servers) {
    const uint64_t end = plat::monotonic_ms() + 20000;  // generous on a loaded machine
    // The time limit turns an update that never ends into failed assertions instead of an endless
    // loop.
    while (server_browser_updating() && plat::monotonic_ms() < end) {
      // Tested on every pass because the page removes its step function when the update ends.
      if (shell.frame) shell.frame();
      for (FakeServer* s : servers) s->serve();
      plat::sleep_ms(1);
    }
  }
  Shell shell;
};

TEST_F(ServerBrowser, ListsServersInRowsWithShortenedNamesAndScrollsToTheLast) {
  TestMaster master(kKey);
  FakeServer a("Seventeen chars!!", 2), b("Eighteen characters", 3), c("Third", 0), d("Fourth", 1);
  enter(master, {&a, &b, &c, &d});
  EXPECT_EQ(shell.frame, nullptr);  // the step function left with the update
  ASSERT_EQ(server_browser_rows(), 4);
  std::vector<std::string> names;
  for (int r = 0; r < 3; ++r) names.push_back(server_browser_get_session_name(r));
  EXPECT_NE(std::find(names.begin(), names.end(), "Seventeen chars!!"), names.end());
  EXPECT_EQ(shell.buttons["pbSessionName2"], 1);
  EXPECT_STREQ(server_browser_get_status(0), "text 271");
  // Ten steps are more than four servers allow, so this also checks that scrolling stops at the
  // last one.
  for (int i = 0; i < 10; ++i) server_browser_scroll_down();
  EXPECT_NE(std::string(server_browser_get_session_name(0)), "");
  EXPECT_STREQ(server_browser_get_session_name(1), "");  // the last server is in row 0
  EXPECT_EQ(shell.buttons["pbSessionName1"], 0);
  for (int i = 0; i < 10; ++i) server_browser_scroll_up();
  // Sort by name: ascending, then the same column again reverses.
  shell.settings["sort column"] = 0;
  server_browser_sort_list_by_column();
  // The 19-character name is cut to its first 16 characters plus three dots, while the
  // 17-character name above appears whole.
  EXPECT_STREQ(server_browser_get_session_name(0), "Eighteen charact...");
  server_browser_sort_list_by_column();
  EXPECT_STREQ(server_browser_get_session_name(0), "Third");
  // Changing to another column starts ascending again, although the name column was just reversed:
  // the server with 0 players comes first.
  shell.settings["sort column"] = 3;
  server_browser_sort_list_by_column();
  EXPECT_STREQ(server_browser_get_num_players(0), "0");
}

TEST_F(ServerBrowser, DetailsShowTheSelectedServerAndConnectToItsHostPort) {
  TestMaster master(kKey);
  FakeServer a("Alpha", 2);
  enter(master, {&a});
  shell.settings["selected server"] = 0;
  server_browser_view_server();
  EXPECT_STREQ(server_details_get_session_name(0), "Alpha");
  // The address pairs the server's IP with the host port from its reply, not with the port that
  // was queried.
  EXPECT_STREQ(server_details_get_ip_address(0), "127.0.0.1:40000");
  EXPECT_STREQ(server_details_get_number_players(0), "2/10");
  EXPECT_STREQ(server_details_get_location(0), "text 326");
  EXPECT_STREQ(server_details_get_player_name(1), "P1");
  // The fake server reports ping 20 + i, so player 1 has 21; index 2 is past the two players and
  // gives an empty name.
  EXPECT_STREQ(server_details_get_player_ping(1), "21");
  EXPECT_STREQ(server_details_get_player_name(2), "");
  server_details_connect();
  EXPECT_EQ(shell.connected, "127.0.0.1");
  EXPECT_EQ(shell.connected_port, 40000);
  // A row outside the list shows nothing and connects nowhere.
  shell.settings["selected server"] = 2;
  server_browser_view_server();
  EXPECT_STREQ(server_details_get_session_name(0), "");
  server_browser_shutdown();
  EXPECT_EQ(shell.pops, 1);
  EXPECT_TRUE(shell.frame_gone_before_pop);
}

TEST_F(ServerBrowser, LocationFilterIsSentOnlyWithALocation) {
  TestMaster master(kKey);
  shell.settings["filter location"] = 1;
  shell.settings["location"] = 0;
  enter(master, {});
  // The filter is switched on, but location 0 stands for no choice, so the request carries no
  // where clause.
  EXPECT_EQ(master.request.find("where"), std::string::npos) << master.request;
  server_browser_set_next_location();
  server_browser_set_next_location();
  server_browser_set_next_location();
  EXPECT_EQ(shell.settings["location"], 3);
  EXPECT_STREQ(server_browser_get_location(0), "text 326");
  // Changing the location alone sends nothing to the master; the new filter shows up in the
  // request of the next refresh.
  refresh(master, {});
  EXPECT_NE(master.request.find("\\where\\location=3\\"), std::string::npos) << master.request;
  server_browser_toggle_filter_by_location();
  EXPECT_EQ(server_browser_get_filter_by_location(0), 0);
  // From the out-of-range value 40, stepping back lands on 0 and not on 39.
  shell.settings["location"] = 40;
  server_browser_set_prev_location();
  EXPECT_EQ(shell.settings["location"], 0);
}

}  // namespace
