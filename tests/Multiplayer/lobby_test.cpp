// The lobby client on its own: the chat list with its cap and scrolling,
// the slash commands (their checks and the messages they build), the LAN
// server list, and the texts of the lobby rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Multiplayer/avail.h"
#include "Multiplayer/clientlist.h"
#include "Multiplayer/lobby.h"
#include "Multiplayer/lobby_chat.h"
#include "Multiplayer/netcmds.h"
#include "Multiplayer/netui.h"
#include "NetClient/usermsg.h"
#include "career/garage.h"
#include "career/shop.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/Multiplayer/demo_catalogues.h"
#include "tests/support/case_names.h"
#include "tests/support/hook_fixture.h"

using namespace netproto;

namespace {

// The local client is slot 0.
int slot_zero() { return 0; }

// Each test starts from an empty store and a freshly reset lobby, with slot 0 as the local client
// and the other hooks harmless, so no server or network is needed. The derived slash-command cases
// use this set-up too.
class Lobby : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = main_store;
    main_store = store_create();
    lobby_test_reset();
    LobbyNeighbours hooks = harmless_hooks<LobbyNeighbours>();
    hooks.local_slot = slot_zero;
    lobby_set_neighbours(&hooks);
    // The client list has its own set of hooks beside the lobby's. Both must name the same local
    // slot, or the two modules would disagree on which player is this one.
    ClientListNeighbours list = harmless_hooks<ClientListNeighbours>();
    list.local_slot = slot_zero;
    clientlist_set_neighbours(&list);
    clientlist_open();
  }
  void TearDown() override {
    clientlist_close();
    clientlist_set_neighbours(nullptr);
    lobby_set_neighbours(nullptr);
    lobby_test_reset();
    // The test's own store is freed before the saved pointer goes back. The other way round would
    // free the store that was there before the test and leak this one.
    store_free(main_store);
    main_store = saved_;
  }
  Store* saved_ = nullptr;
  // Fills a slot directly, as if the server had announced the player. A name longer than the
  // slot's field is cut by snprintf and still ends in a null byte.
  static void player(int slot, const char* name, int number = 7, int points = 0) {
    client_slots[slot].in_use = 1;
    std::snprintf(client_slots[slot].player_name, sizeof client_slots[slot].player_name, "%s",
                  name);
    client_slots[slot].car_number = number;
    client_slots[slot].points = points;
  }
  // Copies the visible rows into strings, top row first, so front() is the oldest line on show and
  // back() the newest. The copies stay valid when lines are added later.
  static std::vector<std::string> window() {
    std::vector<std::string> rows;
    for (int r = 0; r < kChatLinesShown; ++r) rows.push_back(netui_chat_row(r));
    return rows;
  }
  static void add_lines(int n, int first = 0) {
    for (int i = first; i < first + n; ++i)
      netui_add_chat_line(("line " + std::to_string(i)).c_str());
  }
};

TEST_F(Lobby, ALineAPeerTypedIsShownWithoutItsControlBytes) {
  netui_add_chat_line("<Al> hi\r\nthere\x1b[2J");
  // The carriage return, the line feed and the escape byte each become one question mark. The
  // printable "[2J" after the escape stays, since without its escape byte it is plain text.
  EXPECT_EQ(window().front(), "<Al> hi??there?[2J");
}

TEST_F(Lobby, ChatFollowsTheNewestSixUnlessScrolledUp) {
  add_lines(10);
  // The scroll position is the index of the top visible line. With ten lines and six on show it is
  // 10 - 6 = 4, and the eleventh line moves it to 5.
  EXPECT_EQ(netui_chat_scroll(), 4);
  add_lines(1, 10);
  EXPECT_EQ(netui_chat_scroll(), 5);
  EXPECT_EQ(window().back(), "line 10");
  for (int i = 0; i < 3; ++i) netui_scroll_chat_up();
  EXPECT_EQ(netui_chat_scroll(), 2);
  // The view is at 5 - 3 = 2, away from the bottom, so the twelfth line must not move it.
  add_lines(1, 11);
  EXPECT_EQ(netui_chat_scroll(), 2);
  EXPECT_EQ(window().front(), "line 2");
  // Argument 0 asks about scrolling up and 1 about scrolling down. At position 2 of 0 to 6 both
  // are possible; at 6 only up is left.
  EXPECT_EQ(netui_can_scroll(0), 1);
  EXPECT_EQ(netui_can_scroll(1), 1);
  // More steps than there are lines: the position stops at 12 - 6 = 6 instead of running past the
  // end.
  for (int i = 0; i < 20; ++i) netui_scroll_chat_down();
  EXPECT_EQ(netui_chat_scroll(), 6);
  EXPECT_EQ(netui_can_scroll(1), 0);
  EXPECT_EQ(window().back(), "line 11");
  EXPECT_STREQ(netui_chat_row(kChatLinesShown), "") << "a row past the newest line";
}

TEST_F(Lobby, ChatFloodKeepsTheNewestLinesWithinItsCap) {
  // Lines from a second thread while the main thread reads the window.
  std::thread flood([] {
    for (int i = 0; i < 5000; ++i) netui_add_chat_line(("flood " + std::to_string(i)).c_str());
  });
  // The rows read here are thrown away, because their content depends on timing. The loop is there
  // to make reads overlap the other thread's writes.
  for (int i = 0; i < 2000; ++i) (void)netui_chat_row(i % kChatLinesShown);
  // The checks below need the finished list, so the writer has to end first.
  flood.join();
  EXPECT_EQ(netui_chat_count(), kChatLinesKept);
  EXPECT_EQ(window().back(), "flood 4999");
  EXPECT_EQ(window().front(), "flood 4994");
  // A view scrolled up keeps showing the same lines while the oldest go.
  for (int i = 0; i < 10; ++i) netui_scroll_chat_up();
  const std::string top = window().front();
  // In a full list each new line pushes out the oldest, which shifts the rest down by one index.
  // The scroll position has to drop by three here for the same text to stay on top.
  add_lines(3);
  EXPECT_EQ(window().front(), top);
  EXPECT_EQ(netui_chat_count(), kChatLinesKept);
}

// One typed line: the replies it adds to the chat and the message it sends.
struct SlashCase {
  const char* name;
  // True makes the local player in slot 0 the host, false makes it slot 1.
  bool host;
  // Set as the status of slot 1, the other player, not of the local one.
  bool racing;
  const char* line;
  const char* reply;          // the last chat line after it, "" for none
  std::vector<uint8_t> sent;  // the message, empty for none
};
// GoogleTest finds this overload by argument type and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const SlashCase& c, std::ostream* os) { *os << c.name; }

// The expected bytes come from the program's own encoder, so the table checks which message a
// command builds and with what fields, not the wire format itself.
std::vector<uint8_t> bytes_of(const UserMessage& m) { return um_encode_any(m); }

// The rows rely on the players the test sets up: Ann in slot 0 and Bob in slot 1 with 12 points.
// So "/spp 1 12" changes nothing, "/kick 5" names a valid but empty slot, and "/kick 12" is
// outside the slots. Command words match in any case, but a grid mode must be in small letters.
const SlashCase kSlashCases[] = {
    {"UnknownCommand", true, false, "/dance", "Unknown command", {}},
    {"KickReservedForHost", false, false, "/kick 1", "kick: reserved for host", {}},
    {"KickMissingParameter", true, false, "/kick", "kick: missing parameter", {}},
    {"KickOutOfRange", true, false, "/kick 12", "kick: invalid parameter", {}},
    {"KickNoSuchPlayer", true, false, "/kick 5", "kick: no such player", {}},
    {"KickSends", true, false, "/KICK 1", "", bytes_of(UmKick{1})},
    {"KickbanIsNotKick",
     true,
     false,
     "/kickban 0",
     "kickban: is that what you really want to do?",
     {}},
    {"KickbanSends", true, true, "/kickban 1", "", bytes_of(UmKickBan{1})},
    {"GethostTooLong", false, false, "/gethost abcdefghijk", "parameter too long", {}},
    {"GethostUsage", false, false, "/gethost", "gethost: usage: /gethost <password>", {}},
    {"GethostSends", false, false, "/gethost secret", "", bytes_of(UmGetHost{"secret"})},
    {"GethostNotWhileRacing",
     false,
     true,
     "/gethost secret",
     "can't issue this command while race in progress",
     {}},
    {"PlayerLimitRange",
     true,
     false,
     "/setplayerlimit 11",
     "setplayerlimit: invalid parameter",
     {}},
    {"PlayerLimitMissing", true, false, "/setplayerlimit", "setplayerlimit: missing parameter", {}},
    {"PlayerLimitSends", true, false, "/setplayerlimit 4", "", bytes_of(UmSetPlayerLimit{4})},
    {"PlayerLimitFromNonHost",
     false,
     false,
     "/setplayerlimit 4",
     "setplayerlimit: reserved for host",
     {}},
    {"ResetLimitSendsTen", true, false, "/resetlimit", "", bytes_of(UmSetPlayerLimit{10})},
    {"ShortPointsInCapitals", true, false, "/SPP 1 30", "", bytes_of(UmSetPoints{1, 30})},
    {"PointsNoEffect", true, false, "/spp 1 12", "setplayerpoints: no effect", {}},
    {"PointsSecondMissing", true, false, "/spp 1", "setplayerpoints: missing parameter", {}},
    {"PointsNoSuchPlayer", true, false, "/spp 4 3", "setplayerpoints: no such player", {}},
    {"GridModeExact", true, false, "/setgridmode reverserank", "",
     bytes_of(UmSetGridMode{GridOrder::kReverseRank})},
    {"GridModeCapitalsRefused",
     true,
     false,
     "/setgridmode RANK",
     "setgridmode: invalid parameter - choices are 'random', 'rank', and 'reverserank'",
     {}},
    {"GiveHostFromNonHost", false, false, "/givehost 1", "givehost: reserved for host", {}},
    {"GiveHostSends", true, false, "/givehost 1", "", bytes_of(UmGiveHost{1})},
    {"ListIds", false, false, "/listids", "Bob: 1", {}},
};

class LobbySlash : public Lobby, public ::testing::WithParamInterface<SlashCase> {};

TEST_P(LobbySlash, RepliesAndSends) {
  const SlashCase& c = GetParam();
  player(0, "Ann");
  player(1, "Bob", 3, 12);
  clientlist_host_slot = c.host ? 0 : 1;
  client_slots[1].status = c.racing ? ClientStatus::kRacing : ClientStatus::kChatting;
  // Starts from no lines, so that a count of 0 after the command means it gave no reply.
  netui_clear_chat();
  // The call returns the encoded message it sent, or an empty string when the command was refused
  // or only answered locally.
  const std::string sent = netui_send_chat(c.line);
  const int count = netui_chat_count();
  // Rows are counted from the top of the window, not from the start of the list, so the scroll
  // position is taken off to reach the newest line. Only this last line is compared, even if a
  // command adds several.
  const std::string last = count > 0 ? netui_chat_row(count - 1 - netui_chat_scroll()) : "";
  EXPECT_EQ(last, c.reply);
  EXPECT_EQ(std::vector<uint8_t>(sent.begin(), sent.end()), c.sent);
}

INSTANTIATE_TEST_SUITE_P(Cases, LobbySlash, ::testing::ValuesIn(kSlashCases), case_name);

// Every reply carries the same host by default, so the entries in a test differ by address, name
// and port.
LanReply reply(const char* name, uint16_t port = 32240, const char* host = "box", int clients = 2) {
  LanReply r;
  r.accept_port = port;
  r.host_name = host;
  r.info.name = name;
  r.info.comment = "c";
  r.info.clients = clients;
  return r;
}

TEST_F(Lobby, LanListSortsCutsAtTheStopAndKeepsFive) {
  netui_query_lan_servers(nullptr);  // not started: the list is emptied, the query dropped
  EXPECT_TRUE(netui_lan_reply("10.0.0.1", reply("delta")));
  EXPECT_TRUE(netui_lan_reply("10.0.0.2", reply("alpha.example")));
  // The repeated reply adds no entry yet still returns true: the result tells whether the search
  // goes on, not whether the server was added.
  EXPECT_TRUE(netui_lan_reply("10.0.0.2", reply("alpha.example")));  // the same again
  EXPECT_EQ(netui_lan_server_count(), 2);
  // The name is cut at its first dot, and the list is sorted by name, so "alpha" comes before
  // "delta" although it answered later.
  EXPECT_STREQ(netui_lan_server(0)->server_name, "alpha");
  EXPECT_STREQ(netui_lan_server(0)->address, "10.0.0.2");
  EXPECT_STREQ(netui_lan_server(1)->server_name, "delta");
  EXPECT_TRUE(netui_lan_reply("10.0.0.3", reply("charlie", 1)));
  EXPECT_TRUE(netui_lan_reply("10.0.0.4", reply("bravo", 2)));
  EXPECT_FALSE(netui_lan_reply("10.0.0.5", reply("echo", 3))) << "the fifth ends the search";
  // A full list takes no more, whatever the name: "aaa" would sort first, but "alpha" is still at
  // index 0 below.
  EXPECT_FALSE(netui_lan_reply("10.0.0.6", reply("aaa", 4)));
  EXPECT_EQ(netui_lan_server_count(), kLanServerMax);
  EXPECT_STREQ(netui_serverlist_servername(0), "alpha");
  EXPECT_STREQ(netui_serverlist_servername(4), "echo");
  EXPECT_EQ(netui_serverlist_servername(5), nullptr);
  EXPECT_STREQ(netui_serverlist_connections(1), "2");
  EXPECT_EQ(netui_connect_lan_server(7), 0);
}

TEST_F(Lobby, RowTextsCutLongNamesAndShowEmptyRowsAsNothing) {
  player(2, "EighteenCharacters", 5);    // 18 characters: whole
  player(4, "NineteenCharacters!", 99);  // 19: cut
  client_slots[4].ping = 12000;
  client_slots[2].ping = -1;
  // The row functions take a display row, and rowmap gives the slot behind it. Rows 0 and 1 show
  // slots 2 and 4 here, while row 2 has no player and gives null or -1.
  rowmap[0] = 2;
  rowmap[1] = 4;
  EXPECT_STREQ(netui_slot_playername(0), "EighteenCharacters (5)");
  // A name that is too long keeps its first 16 characters and gets three dots.
  EXPECT_STREQ(netui_slot_playername(1), "NineteenCharacte... (99)");
  // A negative ping is shown as unknown, and a large one stops at 9999, so 12000 does not widen
  // the column.
  EXPECT_STREQ(netui_slot_ping(0), "???");
  EXPECT_STREQ(netui_slot_ping(1), "9999");
  EXPECT_EQ(netui_slot_playername(2), nullptr);
  EXPECT_EQ(netui_slot_isready(2), -1);
  client_slots[4].ready = 1;
  EXPECT_EQ(netui_slot_isready(1), 1);
  // Watching takes precedence: the slot's ready flag is still 1, but the row now reports 2.
  client_slots[4].status = ClientStatus::kWatching;
  EXPECT_EQ(netui_slot_isready(1), 2);
}

TEST_F(Lobby, GameSettingsFromTheHostAreBoundedAndTheEventIndexFitsItsCount) {
  UmGameSettings m;
  m.mode = GameMode::kSeries;
  m.laps = 12;
  m.event_index = 5;
  m.event_count = 0;  // a series of no events: the index still names event 0 of 1
  netui_handle_message(kServerSlot, m, {});
  EXPECT_EQ(netui_settings().laps, 12);
  // The count is raised from 0 to 1, and the index 5 is then held to the last event, 1 - 1 = 0.
  // The lap count of 12 passes unchanged.
  EXPECT_EQ(netui_settings().event_count, 1);
  EXPECT_EQ(netui_settings().event_index, 0);
}

}  // namespace

namespace {

// Both unnamed namespace blocks of this file are one namespace, so this helper needs a name other
// than slot_zero.
int local_zero() { return 0; }
void no_op() {}
// Frames the lobby pushes are only recorded here. The test calls the lobby's frame itself, so
// nothing runs behind its back.
std::vector<void (*)()> g_pushed;
void push(void (*frame)(), void (*)(), void (*)()) { g_pushed.push_back(frame); }
void remove(void (*frame)()) { std::erase(g_pushed, frame); }

// The race start on the demo catalogues: a skin that the server accepted
// but this game's shop cannot give the player leaves through the
// checksum-mismatch road (the server is told, the lobby is left), never
// the fatal error.
class LobbyRaceStart : public DemoCatalogues {
 protected:
  void SetUp() override {
    DemoCatalogues::SetUp();
    lobby_test_reset();
    g_pushed.clear();
    LobbyNeighbours hooks = harmless_hooks<LobbyNeighbours>();
    hooks.local_slot = local_zero;
    hooks.callback_push = push;
    hooks.callback_remove = remove;
    lobby_set_neighbours(&hooks);
    ClientListNeighbours list = harmless_hooks<ClientListNeighbours>();
    list.local_slot = local_zero;
    clientlist_set_neighbours(&list);
    clientlist_open();
  }
  // Undoes SetUp in reverse, with the demo catalogues going last because the lobby and the client
  // list were set up on top of them.
  void TearDown() override {
    clientlist_close();
    clientlist_set_neighbours(nullptr);
    lobby_set_neighbours(nullptr);
    lobby_test_reset();
    DemoCatalogues::TearDown();
  }
};

TEST_F(LobbyRaceStart, AnAcceptedSkinTheShopCannotGiveLeavesTheLobbyWithoutAFatalError) {
  // An empty list would make the index 0 below invalid, so the test stops here instead.
  ASSERT_FALSE(shop_catalogue.multiplayer.empty());
  garage_clear();
  garage_add_car(shop_catalogue.multiplayer[0]);
  UmSlotList slots;
  slots.in_use[0] = 1;
  clientlist_apply_slot_list(slots);
  // The slot must be marked in use by the slot list first; then it is given a skin name that the
  // demo shop does not have.
  std::snprintf(client_slots[0].skin_name, sizeof client_slots[0].skin_name, "%s", "noskin");
  client_slots[0].skin_to_show = client_slots[0].skin_name;
  netui_net_connect(no_op, no_op, nullptr);  // networking started, no server
  ASSERT_EQ(netui_is_running(), 1);
  (void)avail_local_lists();  // the join computes the checksums it sends
  // A marker: leaving the lobby empties the chat, so a count of 0 afterwards shows that it was
  // left.
  netui_add_chat_line("before the race");
  netui_handle_message(kServerSlot, UmLoadRace{}, {});
  // The load message is handled first and the frame then acts on it. A fatal error raised as an
  // exception would be reported here as a failed check.
  EXPECT_NO_THROW(netui_lobby_frame());
  EXPECT_EQ(netui_chat_count(), 0) << "the lobby was left";
  EXPECT_EQ(netui_is_running(), 1) << "networking stays started";
  // Leaving the lobby does not stop networking and TearDown does not either, so the test has to
  // end it itself.
  netui_net_shutdown();
}

}  // namespace
