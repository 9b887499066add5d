// The internet road through the whole program in this process, headless on
// the demo data: two server programs of the project run as children and
// announce themselves by heartbeat to a master of the test's own on
// loopback; the game, its "multiplayer" settings pointing at that master,
// goes Network, Continue, Internet to the server browser, which fetches the
// list from the master and asks both servers for their status; the browser
// rows show both, the player opens one's details and connects, and that
// server's client table holds the player while the other's stays empty.
//
// A fake clock drives the game as in the quick race's road; on the browser
// page it moves about as fast as the real clock, since the servers answer
// in real time and the list gives up on a server after three seconds of
// the game's clock. With RVA2_TEST_FRAMES naming a folder, the browser and
// details pages are written there as PPM files.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "GameStructure/sif_shell_groups.h"
#include "Multiplayer/clientlist.h"
#include "Multiplayer/lobby.h"
#include "Multiplayer/netui.h"
#include "Multiplayer/server_browser.h"
#include "NetClient/interface.h"
#include "platform/input.h"
#include "platform/window.h"
#include "rva2/program_loop.h"
#include "shell/language_texts.h"
#include "shell/message_box.h"
#include "shell/named_functions.h"
#include "shell/shell.h"
#include "store/store.h"
#include "tests/NetClient/test_master.h"
#include "tests/support/demo_home.h"
#include "tests/support/fake_time.h"
#include "tests/support/fatal.h"
#include "tests/support/loopback_lan.h"
#include "tests/support/menu_walk.h"
#include "tests/support/probe_pixels.h"
#include "tests/support/server_process.h"

namespace {

constexpr int kMaxPasses = 20000;       // a road that never ends fails
constexpr double kMenuStep = 0.02;      // game seconds a pass in the menus
constexpr uint32_t kBrowserStepMs = 2;  // game and real milliseconds a pass on the browser page
constexpr int kWindowWidth = 160, kWindowHeight = 120;  // pixels
constexpr uint32_t kKeyDown = 0xD0, kKeyReturn = 0x1C;  // DirectInput codes
constexpr int kAlphaLocation = 7;
const char* const kKey = "tEsT42";  // made up: the game's and the servers' secret key

// What a browser row showed, and the details page.
struct Row {
  std::string name, comment, ping, players, max_players;
};
struct Details {
  std::string name, address, location, players;
  std::string location_text;  // the language's text for Alpha's location
};

void fail(const std::string& why);

// What the director saw on the road, and what it drives.
struct Road {
  FakeTime* time = nullptr;
  TestMaster* master = nullptr;
  ServerProcess* joined = nullptr;  // the server the player picks (Alpha)
  std::thread master_thread;
  bool master_served = false;
  int passes = 0;
  int page_passes = 0;  // passes on the current page
  std::string page;
  std::vector<std::string> reached;
  MenuWalk walk{fail};
  std::vector<Row> rows;
  int listed_passes = 0;  // passes on the browser page with every answer in
  int alpha_row = -1;
  Details details;
  bool in_lobby = false;
  bool listed_on_server = false;
  std::string failure;
};
Road road;

void fail(const std::string& why) {
  if (road.failure.empty()) road.failure = why;
  plat::msg_post_quit(99);
}

// A text as the page shows it: the feeder the program installed by name.
std::string feeder(const char* name, int argument) {
  ShellFeederFn f = named_feeder(name);
  const char* text = f ? f(argument) : nullptr;
  return text ? text : "";
}

bool lit(const char* button) {
  const int b = qsshell_find_button(qsshell_current_page(), button);
  return b >= 0 && (qsshell_button(b).flags & kButtonHighlighted);
}

// The game's settings for the master: its host and list port and the key.
void point_at_master(uint16_t list_port) {
  Store* s = qsshell_store();
  store_push_section(s, "multiplayer");
  store_set_string(s, "master host", "127.0.0.1");
  store_set_int(s, "master list port", list_port);
  store_set_string(s, "secret key", kKey);
  store_pop_section(s);
}

// What the browser had when it gave up, for the failure's message.
std::string browser_state() {
  netproto::ServerList* list = server_browser_list();
  std::string t = "updating " + std::to_string(server_browser_updating()) + ", rows " +
                  std::to_string(server_browser_rows());
  if (list)
    t += ", list state " + std::to_string(list->state()) + ", listed " +
         std::to_string(list->count());
  return t;
}

void on_browser() {
  // Seconds of the game's clock and the real one: far past the master's
  // and the queries' time-outs.
  if (road.page_passes > 5000)
    return fail("the browser never listed both servers: " + browser_state());
  // Both rows filled and the update over: every answer is in.
  if (server_browser_updating() || feeder("server_browser_get_session_name", 1).empty()) return;
  // Drawn a few times with the answers in first.
  if (++road.listed_passes < 4) return;
  if (road.rows.empty()) {
    for (int r = 0; r < 3; ++r)
      road.rows.push_back(
          {feeder("server_browser_get_session_name", r), feeder("server_browser_get_comment", r),
           feeder("server_browser_get_ping", r), feeder("server_browser_get_num_players", r),
           feeder("server_browser_get_max_players", r)});
    for (int r = 0; r < 2; ++r)
      if (road.rows[size_t(r)].name == "Alpha/Oval") road.alpha_row = r;
    save_screen("browser_list");
    if (road.alpha_row < 0) return fail("no row shows Alpha/Oval");
    // The row's hotkey is its number from 1.
    const std::string digit = std::to_string(road.alpha_row + 1);
    road.walk.type(digit.c_str(), "NetServerDetails");
  }
}

void on_details() {
  if (road.page_passes < 2) return;  // drawn first
  road.details = {
      feeder("server_details_get_session_name", 0), feeder("server_details_get_ip_address", 0),
      feeder("server_details_get_location", 0), feeder("server_details_get_number_players", 0),
      qsshell_text(kBrowserTextLocation0 + kAlphaLocation)};
  save_screen("browser_details");
  road.walk.type("c", "NetChatroom");
}

void in_chatroom() {
  const int own = GetClientID();
  road.in_lobby = netui_in_lobby() && own >= 0 && own < kClientSlots && client_slots[own].in_use;
  // The server names the player a moment after it takes them in; its table
  // is read once it has told the game the name back.
  const bool named = road.in_lobby && std::string(client_slots[own].player_name) == "Player";
  if (!named) {
    if (road.page_passes > 1500) {
      road.joined->shows("\n", 10);
      fail("the player never reached the lobby under its name: running " +
           std::to_string(netui_is_running()) + ", in lobby " + std::to_string(netui_in_lobby()) +
           ", own slot " + std::to_string(own) + ", message box " +
           std::to_string(qsshell_message_box_up()) + "\nserver: " + road.joined->output);
    }
    return;
  }
  // The server's own client table, from its console.
  road.joined->type("/list");
  road.listed_on_server = road.joined->shows("Player (", 5000);
  plat::msg_post_quit(0);
}

void in_menus() {
  const std::string page = qsshell_current_page_name();
  if (page != road.page) road.page_passes = 0;
  road.page = page;
  ++road.page_passes;
  if (page == "NetServerBrowser") {
    road.time->advance_ms(kBrowserStepMs);
    plat::sleep_ms(kBrowserStepMs);
  } else {
    road.time->advance_seconds(kMenuStep);
  }
  if (!road.walk.arrived(page)) return;
  if (road.reached.empty() || road.reached.back() != page) road.reached.push_back(page);
  if (page == "MainMenu") {
    if (road.page_passes < 2) return;  // drawn first
    road.walk.type("n", "NetEnterName");
  } else if (page == "NetEnterName") {
    // The name's edit box has the keys: Down until Continue is lit, Return.
    if (lit("pbContinue")) {
      road.walk.key(kKeyReturn);
      road.walk.waiting_for = "NetGameList";
    } else if (road.page_passes % 3 == 0) {
      road.walk.key(kKeyDown);
    }
  } else if (page == "NetGameList") {
    if (road.page_passes < 2) return;
    // The master waits for the list request in a thread of its own, the
    // browser's start blocks for its challenge.
    if (!road.master_served) {
      road.master_served = true;
      road.master_thread = std::thread([] { road.master->serve([] { plat::sleep_ms(1); }); });
    }
    road.walk.type("i", "NetServerBrowser");
  } else if (page == "NetServerBrowser") {
    on_browser();
  } else if (page == "NetServerDetails") {
    on_details();
  } else if (page == "NetChatroom") {
    in_chatroom();
  }
}

void director() {
  if (++road.passes > kMaxPasses) return fail("the road did not end on page " + road.page);
  if (road.passes == 1) {
    point_at_master(road.master->list_addr.port);
    menu_walk_hold_window(kWindowWidth, kWindowHeight);
  }
  if (qsshell_is_active()) return in_menus();
  road.time->advance_seconds(kMenuStep);
}

// The query ports the servers' heartbeats name, until there are `count`
// (at most five seconds).
std::vector<uint16_t> heartbeat_ports(TestMaster& master, size_t count) {
  std::vector<uint16_t> ports;
  const uint64_t end = plat::monotonic_ms() + 5000;
  while (ports.size() < count && plat::monotonic_ms() < end) {
    for (uint16_t p : master.take_heartbeats())
      if (std::find(ports.begin(), ports.end(), p) == ports.end()) ports.push_back(p);
    plat::sleep_ms(10);
  }
  return ports;
}

TEST(BrowserRoad, TheGameListsTwoServersFromTheMasterShowsOneAndJoinsIt) {
  TestMaster master(kKey);
  const std::string conf = "master host = 127.0.0.1\nmaster heartbeat port = " +
                           std::to_string(master.heartbeat_addr.port) + "\nsecret key = " + kKey +
                           "\n";
  const uint16_t port_a = free_port(), port_b = free_port();
  ServerProcess alpha({"-name", "Alpha\\Oval", "-comment", "night", "-port", std::to_string(port_a),
                       "-gamespy", "-location", std::to_string(kAlphaLocation)},
                      conf);
  ServerProcess bravo({"-name", "Bravo", "-port", std::to_string(port_b), "-gamespy"}, conf);
  ASSERT_TRUE(alpha.shows("GameSpy: Enabled")) << alpha.output;
  ASSERT_TRUE(bravo.shows("GameSpy: Enabled")) << bravo.output;
  const std::vector<uint16_t> ports = heartbeat_ports(master, 2);
  ASSERT_EQ(ports.size(), 2u) << "heartbeats from both servers";
  for (uint16_t p : ports) master.servers.push_back({plat::kIpLoopback, p});

  int code = -1;
  {
    DemoHome demo(RVA2_MKDEMO_PATH);
    ASSERT_TRUE(loopback_lan_demo_home(demo, RVA2_PACKTOOL_PATH));
    FakeTime time;
    road = Road();
    road.time = &time;
    road.master = &master;
    road.joined = &alpha;
    sif_shell_groups_test_reset();
    code = menu_walk_run(director, "-nointro -noexecheck");
    if (road.master_thread.joinable()) road.master_thread.join();
  }

  ASSERT_EQ(road.failure, "");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(road.reached,
            (std::vector<std::string>{"MainMenu", "NetEnterName", "NetGameList", "NetServerBrowser",
                                      "NetServerDetails", "NetChatroom"}));
  EXPECT_TRUE(master.answer_ok) << "the game's answer to the master's challenge";
  // Both servers in the rows, from their status answers; the third row empty.
  ASSERT_EQ(road.rows.size(), 3u);
  std::vector<std::string> names = {road.rows[0].name, road.rows[1].name};
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha/Oval", "Bravo"}));
  for (int r = 0; r < 2; ++r) {
    const Row& row = road.rows[size_t(r)];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.comment, row.name == "Bravo" ? "" : "night");
    EXPECT_EQ(row.players, "0");
    EXPECT_EQ(row.max_players, "10");
    EXPECT_FALSE(row.ping.empty());
    EXPECT_LT(std::stoi(row.ping), netproto::kPingUnknown);
  }
  EXPECT_EQ(road.rows[2].name + road.rows[2].ping, "");
  // Alpha's details, its address with the port it accepts players on.
  EXPECT_EQ(road.details.name, "Alpha/Oval");
  EXPECT_EQ(road.details.address, "127.0.0.1:" + std::to_string(port_a));
  EXPECT_EQ(road.details.location, road.details.location_text);
  EXPECT_FALSE(road.details.location_text.empty());
  EXPECT_EQ(road.details.players, "0/10");
  // The player joined Alpha: in the lobby, and in Alpha's client table.
  EXPECT_TRUE(road.in_lobby);
  EXPECT_TRUE(road.listed_on_server) << alpha.output;
  EXPECT_NE(alpha.output.find("client 0 has connected"), std::string::npos) << alpha.output;
  bravo.type("/list");
  EXPECT_FALSE(bravo.shows("Player (", 300)) << bravo.output;

  alpha.type("/quit");
  bravo.type("/quit");
  EXPECT_EQ(alpha.wait(5000), 0);
  EXPECT_EQ(bravo.wait(5000), 0);
}

}  // namespace
