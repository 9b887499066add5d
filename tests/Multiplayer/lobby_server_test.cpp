// A lobby on loopback with the real server program as a child: the game's
// lobby client (in this process, on the demo catalogues) joins first and
// hosts, two protocol clients join after it; they chat, choose cars, the
// host changes the settings, a player gets ready, the host asks to start
// (the server logs the request), a chat flood stays within its cap, and the
// next lobby starts without the last one's game mode. A game that leaves a
// server it did not start and joins it again reaches its lobby each time,
// with nothing of the last lobby left behind.
#include <gtest/gtest.h>

#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Multiplayer/avail.h"
#include "Multiplayer/clientlist.h"
#include "Multiplayer/lobby.h"
#include "Multiplayer/lobby_chat.h"
#include "Multiplayer/netcmds.h"
#include "Multiplayer/netui.h"
#include "NetClient/interface.h"
#include "tests/Multiplayer/demo_catalogues.h"
#include "tests/Server/server_client.h"
#include "tests/support/case_names.h"
#include "tests/support/hook_fixture.h"
#include "tests/support/server_process.h"

using namespace netproto;

namespace {

// A wait on the server program and the game: generous, since a loaded
// machine may hold either for seconds.
constexpr uint64_t kWaitMs = 20000;

std::vector<std::string> g_boxes;
void error_box(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  g_boxes.push_back(text);
}
void no_op() {}

// The frames the lobby pushes on the callback stack, run by the test.
std::vector<void (*)()> g_frames;
void push_frame(void (*frame)(), void (*)(), void (*)()) { g_frames.push_back(frame); }
void remove_frame(void (*frame)()) { std::erase(g_frames, frame); }

template <typename M>
std::vector<M> messages(const ServerClientStub& stub) {
  std::vector<M> out;
  for (const auto& r : stub.received)
    if (auto m = um_parse<M>(r.user)) out.push_back(*m);
  return out;
}

class LobbyServer : public DemoCatalogues {
 protected:
  void SetUp() override {
    DemoCatalogues::SetUp();
    g_boxes.clear();
    g_frames.clear();
    lobby_test_reset();
    LobbyNeighbours hooks = harmless_hooks<LobbyNeighbours>();
    hooks.callback_push = push_frame;
    hooks.callback_remove = remove_frame;
    lobby_set_neighbours(&hooks);
    store_push_section(main_store, "comms settings");
    store_set_string(main_store, "player name", "Hosting Hal");
    store_set_int(main_store, "player number", 7);
    store_pop_section(main_store);
    port_ = free_port();
    folder_ = dir_->file("server_" + std::to_string(port_));
    std::vector<std::string> args{"-port", std::to_string(port_), "-name", "Lobby test"};
    // The game's own server (it quits when its host leaves), unless the
    // test joins a server that runs on its own.
    if (spawned_) args.insert(args.begin(), "-clientspawn");
    server_ = std::make_unique<ServerProcess>(args, "", folder_);
    ASSERT_TRUE(server_->started());
    ASSERT_TRUE(server_->listening()) << server_->output;
    netui_net_connect(no_op, no_op, error_box);
    ASSERT_EQ(netui_is_running(), 1);
    netui_use_lobby_handler();
  }
  void TearDown() override {
    stubs_.clear();
    netui_net_disconnect();
    server_.reset();
    lobby_set_neighbours(nullptr);
    lobby_test_reset();
    DemoCatalogues::TearDown();
  }
  // Runs the game's frames and reads the protocol clients until `done`.
  bool pump_until(const std::function<bool()>& done) {
    const uint64_t end = plat::monotonic_ms() + kWaitMs;
    while (plat::monotonic_ms() < end) {
      netui_net_frame();
      for (auto* f : std::vector<void (*)()>(g_frames)) f();
      for (auto& s : stubs_) s->settle(1);
      server_->read_output();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // A server connect that the server program may still be opening.
  void game_joins() {
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (netui_lobby_connect("127.0.0.1", port_) &&
          pump_until([] { return GetClientState() == CLIENT_JOINED || !netui_is_running(); }) &&
          netui_is_running())
        break;
      // The program was not listening yet: start networking again.
      netui_net_connect(no_op, no_op, error_box);
      netui_use_lobby_handler();
      plat::sleep_ms(20);
    }
    g_boxes.clear();
    ASSERT_TRUE(pump_until([] {
      const int own = GetClientID();
      return netui_in_lobby() && own >= 0 && own < kClientSlots && client_slots[own].in_use;
    }));
  }
  ServerClientStub& stub_joins(const char* name, int number) {
    stubs_.push_back(std::make_unique<ServerClientStub>(&dummy_loop_, port_));
    ServerClientStub& s = *stubs_.back();
    EXPECT_TRUE(s.join());
    s.send_user(UmSetPlayerName{name, number, 0});
    s.send_user(UmSetStatus{s.id ? s.id->slot : 0, 0});
    return s;
  }
  static int slots_in_use() {
    LockHold hold(clientlist_lock);
    return int(std::count_if(std::begin(client_slots), std::end(client_slots),
                             [](const ClientSlot& slot) { return slot.in_use != 0; }));
  }
  static int slot_named(const char* name) {
    LockHold hold(clientlist_lock);
    for (int i = 0; i < kClientSlots; ++i)
      if (client_slots[i].in_use && std::string(client_slots[i].player_name) == name) return i;
    return -1;
  }

  bool spawned_ = true;
  uint16_t port_ = 0;
  std::string folder_;
  std::unique_ptr<ServerProcess> server_;
  plat::NetLoop dummy_loop_;  // the protocol clients' waits: nothing to run
  std::vector<std::unique_ptr<ServerClientStub>> stubs_;
};

TEST_F(LobbyServer, ThreePlayersJoinChatChooseGetReadyAndTheHostAsksToStart) {
  game_joins();
  const int own = GetClientID();
  EXPECT_TRUE(pump_until([] { return netui_is_host() == 1; })) << "the first player hosts";
  ServerClientStub& ann = stub_joins("Ann", 11);
  ServerClientStub& bob = stub_joins("Bob", 12);
  ASSERT_TRUE(pump_until([] { return slot_named("Ann") >= 0 && slot_named("Bob") >= 0; }));
  const int ann_slot = slot_named("Ann");
  EXPECT_EQ(slot_named("Hosting Hal"), own);
  // The lobby rows show all three once the frame has sorted them.
  ASSERT_TRUE(pump_until([] { return netui_slot_inuse(2) == 1; }));
  std::vector<std::string> names;
  for (int row = 0; row < 3; ++row) names.push_back(netui_slot_playername(row));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Ann (11)", "Bob (12)", "Hosting Hal (7)"}));

  // Chat both ways.
  netui_send_chat("hello from the host");
  ASSERT_TRUE(pump_until([&] {
    for (const UmChat& c : messages<UmChat>(ann))
      if (c.line == "hello from the host" && c.sender == own) return true;
    return false;
  }));
  bob.send_user(UmChat{0, "hi host"});
  ASSERT_TRUE(pump_until([] {
    for (int i = 0; i < netui_chat_count(); ++i)
      if (std::string(netui_chat_row(i - netui_chat_scroll())) == "<Bob> hi host") return true;
    return false;
  }));

  // The host's car goes to everyone.
  netui_next_car_skin();
  const GarageCar* car = garage_current_car();
  ASSERT_NE(car, nullptr);
  const std::string skin = shop_car_skin(car->shop_entry);
  netui_send_skin_choice(skin.c_str());
  EXPECT_TRUE(pump_until([&] {
    for (const UmSetCar& c : messages<UmSetCar>(bob))
      if (c.slot == own && c.skin == skin) return true;
    return false;
  }));

  // The host changes the settings: relayed to every player.
  netui_increase_laps();
  netui_damage_next();
  EXPECT_TRUE(pump_until([&] {
    for (const UmGameSettings& g : messages<UmGameSettings>(ann))
      if (g.laps == 11 && g.damage == 1) return true;
    return false;
  }));

  // A player gets ready; the host sees it in the row.
  ann.send_user(UmSetReady{1, 0});
  EXPECT_TRUE(pump_until([&] {
    LockHold hold(clientlist_lock);
    return client_slots[ann_slot].ready == 1;
  }));

  // The start request reaches the server (its race is not part of it yet).
  netui_request_game_start();
  EXPECT_TRUE(pump_until([&] {
    return server_->output.find("Hosting Hal asked to start the race") != std::string::npos;
  })) << server_->output;
  EXPECT_TRUE(g_boxes.empty()) << g_boxes.front();
}

// The server a game started for its lobby ends when that game, its first
// player, leaves: there is nothing to join again.
TEST_F(LobbyServer, TheGamesOwnServerEndsWhenItsHostLeaves) {
  game_joins();
  netui_server_disconnect();
  EXPECT_EQ(server_->wait(int(kWaitMs)), 0) << server_->output;
}

// A server that runs on its own, not one the game started.
class LobbyOwnServer : public LobbyServer {
 protected:
  LobbyOwnServer() { spawned_ = false; }
};

// A player who leaves the server and joins it again without quitting the
// game reaches the lobby each time; the server sees each leave at once.
TEST_F(LobbyOwnServer, AGameThatLeavesAndRejoinsReachesTheLobbyEachTime) {
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("join " + std::to_string(round));
    game_joins();
    EXPECT_TRUE(pump_until([] {
      return netui_slot_inuse(0) == 1 && std::string(netui_slot_playername(0)) == "Hosting Hal (7)";
    })) << "client state "
        << GetClientState() << "\n"
        << server_->output;
    const std::string connected = "client " + std::to_string(GetClientID()) + " has connected";
    EXPECT_NE(server_->output.find(connected), std::string::npos) << server_->output;
    if (round == 1) {
      // Another player of this lobby, ready, whose car set-up waits in the
      // game's queue for a race.
      ServerClientStub& ann = stub_joins("Ann", 11);
      ann.send_user(UmSetReady{1, 0});
      ann.send_relay(UmTuneInfo{});
      ASSERT_TRUE(pump_until([] {
        const int slot = slot_named("Ann");
        LockHold hold(clientlist_lock);
        return slot >= 0 && client_slots[slot].ready == 1 && MsgQueueCount() > 0;
      }));
      EXPECT_EQ(netui_is_host(), 1);
    }
    if (round == 3) break;
    const size_t seen = server_->output.size();
    netui_server_disconnect();
    EXPECT_FALSE(netui_in_lobby());
    // Nothing of this lobby shows in the next one's rows while it joins.
    EXPECT_EQ(netui_is_host(), 0);
    EXPECT_EQ(slots_in_use(), 0);
    EXPECT_EQ(MsgQueueCount(), 0) << "the last lobby's set-ups wait for the next race";
    stubs_.clear();
    EXPECT_TRUE(pump_until([&] {
      return server_->output.find("Hosting Hal has disconnected", seen) != std::string::npos;
    })) << server_->output;
    server_->output.erase(0, seen);
  }
}

// A protocol client that closes its connection is seen to leave at once.
TEST_F(LobbyServer, TheServerSeesAClosedClientLeavePromptly) {
  game_joins();
  ServerClientStub& bob = stub_joins("Bob", 12);
  ASSERT_TRUE(pump_until([] { return slot_named("Bob") >= 0; }));
  bob.close();
  EXPECT_TRUE(pump_until([] { return slot_named("Bob") < 0; }));
  EXPECT_NE(server_->output.find("Bob has disconnected"), std::string::npos) << server_->output;
}

// The other ways a lobby ends: a kick by the host, the server's end (a new
// one starts on the same port), a wrong host password and the player's own
// leave after it. The player then joins again in the same game and finds a
// lobby with nothing of the last one: only its own row, and it hosts.
struct SessionEnd {
  const char* name;
  enum { kKicked, kServerQuit, kWrongHostPassword } how;
};
void PrintTo(const SessionEnd& c, std::ostream* out) { *out << c.name; }

class LobbySessionEnd : public LobbyOwnServer, public ::testing::WithParamInterface<SessionEnd> {};

TEST_P(LobbySessionEnd, TheNextJoinFindsAFreshLobby) {
  game_joins();
  ServerClientStub& zed = stub_joins("Zed", 20);
  ASSERT_TRUE(pump_until([] { return slot_named("Zed") >= 0; }));
  // Another player hosts this lobby (the game joined first to set its lists).
  netui_send_chat(("/givehost " + std::to_string(slot_named("Zed"))).c_str());
  ASSERT_TRUE(pump_until([] { return netui_is_host() == 0; })) << server_->output;
  switch (GetParam().how) {
    case SessionEnd::kKicked:
      zed.send_user(UmKick{uint8_t(GetClientID())});
      ASSERT_TRUE(pump_until([] { return netui_is_running() == 0; })) << server_->output;
      break;
    case SessionEnd::kServerQuit:
      stubs_.clear();
      server_->stop();
      ASSERT_TRUE(pump_until([] { return netui_is_running() == 0; }));
      server_ = std::make_unique<ServerProcess>(
          std::vector<std::string>{"-port", std::to_string(port_), "-name", "Lobby test"}, "",
          folder_);
      ASSERT_TRUE(server_->listening()) << server_->output;
      break;
    case SessionEnd::kWrongHostPassword:
      SendMessageTCP(um_encode(UmGetHost{"wrong"}));
      ASSERT_TRUE(pump_until([] {
        for (int i = 0; i < netui_chat_count(); ++i)
          if (std::string(netui_chat_row(i - netui_chat_scroll())) == "gethost: incorrect password")
            return true;
        return false;
      }));
      netui_server_disconnect();
      break;
  }
  EXPECT_FALSE(g_boxes.empty() && GetParam().how != SessionEnd::kWrongHostPassword)
      << "the player was told";
  stubs_.clear();
  if (!netui_is_running()) {
    netui_net_connect(no_op, no_op, error_box);
    netui_use_lobby_handler();
  }
  game_joins();
  EXPECT_TRUE(pump_until([] {
    return netui_is_host() == 1 && slots_in_use() == 1 && netui_slot_inuse(0) == 1 &&
           netui_slot_inuse(1) == 0 && std::string(netui_slot_playername(0)) == "Hosting Hal (7)";
  })) << server_->output;
  EXPECT_EQ(netui_chat_count(), 0) << netui_chat_row(0);
  EXPECT_EQ(MsgQueueCount(), 0);
}

const SessionEnd kSessionEnds[] = {
    {"kicked", SessionEnd::kKicked},
    {"server_quit", SessionEnd::kServerQuit},
    {"wrong_host_password", SessionEnd::kWrongHostPassword},
};
INSTANTIATE_TEST_SUITE_P(Cases, LobbySessionEnd, ::testing::ValuesIn(kSessionEnds), case_name);

// A lobby's game settings end with it: a player whose lobby another host
// set to "last car running" leaves, and the next lobby the player connects
// to starts in the first mode (what the player sends at the join, and hosts
// with), not in the last lobby's.
TEST_F(LobbyOwnServer, TheNextLobbyStartsWithoutTheLastLobbysGameMode) {
  game_joins();
  ASSERT_TRUE(pump_until([] { return netui_is_host() == 1; }));
  ServerClientStub& zed = stub_joins("Zed", 20);
  ASSERT_TRUE(pump_until([] { return slot_named("Zed") >= 0; }));
  netui_send_chat(("/givehost " + std::to_string(slot_named("Zed"))).c_str());
  ASSERT_TRUE(pump_until([] { return netui_is_host() == 0; })) << server_->output;
  UmGameSettings last_car;
  last_car.mode = GameMode::kLastCarRunning;
  last_car.event_count = 1;
  zed.send_user(last_car);
  ASSERT_TRUE(pump_until([] { return netui_get_game_mode() == GameMode::kLastCarRunning; }));
  netui_net_disconnect();

  netui_net_connect(no_op, no_op, error_box);
  netui_use_lobby_handler();
  ASSERT_EQ(netui_lobby_connect("127.0.0.1", port_), 1);
  EXPECT_EQ(netui_get_game_mode(), GameMode::kSingleRace);
}

// A player's flood reaches the game only at the server's chat rate (a
// short burst, then a line every half second); a line sent once the budget
// has refilled comes through. The chat list's own cap is lobby_test's.
TEST_F(LobbyServer, AChatFloodReachesTheGameOnlyAtTheServersChatRate) {
  game_joins();
  ServerClientStub& bob = stub_joins("Bob", 12);
  ASSERT_TRUE(pump_until([] { return slot_named("Bob") >= 0; }));
  constexpr int kFlood = kChatLinesKept + 150;
  for (int i = 0; i < kFlood; ++i) bob.send_user(UmChat{0, "flood " + std::to_string(i)});
  const uint64_t refilled = plat::monotonic_ms() + 1500;
  pump_until([&] { return plat::monotonic_ms() >= refilled; });
  bob.send_user(UmChat{0, "after the flood"});
  ASSERT_TRUE(pump_until([] {
    const int n = netui_chat_count();
    return n > 0 &&
           std::string(netui_chat_row(n - 1 - netui_chat_scroll())) == "<Bob> after the flood";
  }));
  int flood_rows = 0;
  bool last_seen = false;
  for (int row = 0; row < netui_chat_count(); ++row) {
    const std::string text = netui_chat_row(row);
    if (text.rfind("<Bob> flood ", 0) == 0) ++flood_rows;
    if (text == "<Bob> flood " + std::to_string(kFlood - 1)) last_seen = true;
  }
  EXPECT_GE(flood_rows, 1) << "the burst the server lets through did not arrive";
  EXPECT_LT(flood_rows, 20) << "the flood came through";
  EXPECT_FALSE(last_seen) << "the flood's last line came through";
}

}  // namespace
