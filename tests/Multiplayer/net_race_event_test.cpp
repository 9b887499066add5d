// A network race as the game runs it, against the server program on
// loopback: the game's session in this process (client networking, clock
// synchronisation, the demo oval headless with scripted controls) and two
// scripted protocol clients, from the host's start through loading, the
// start time, the race with car states both ways, a player who leaves mid
// race, forged car states, finishes and results. Real time: the server's
// race thread runs on its own clock, so a lap takes as long as it takes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "Multiplayer/avail.h"
#include "Multiplayer/clientlist.h"
#include "Multiplayer/clock_sync.h"
#include "Multiplayer/lobby.h"
#include "Multiplayer/net_car_state.h"
#include "Multiplayer/net_race_event.h"
#include "Multiplayer/net_rolling_start.h"
#include "Multiplayer/netui.h"
#include "Multiplayer/tune_info.h"
#include "NetClient/car_state_codec.h"
#include "NetClient/interface.h"
#include "catalogue/carlist.h"
#include "catalogue/tracklist.h"
#include "core/clock.h"
#include "platform/matrix.h"
#include "race/car.h"
#include "race/framering.h"
#include "rva2/wiring.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/Server/server_client.h"
#include "tests/race/session_world.h"
#include "tests/support/fake_time.h"
#include "tests/support/loopback_lan.h"
#include "tests/support/server_process.h"

namespace {

using namespace netproto;

// How long a wait on the server program or the game's frames may take:
// generous, since a loaded machine may hold either for seconds.
constexpr int kWaitMs = 20000;

void no_op() {}
std::vector<std::string> g_boxes;
void error_box(const char* format, ...) { g_boxes.emplace_back(format); }
int g_returned = 0;
int race_returned() {
  ++g_returned;
  return 0;
}

// The lobby's handler as the lobby frame leaves it between races, with the
// clock synchronisation the lobby runs, and the race started at the
// server's UM_LOAD_RACE as the lobby's race start does (the lobby's frame,
// its pages and the garage checks are the program's road test's).
bool lobby_handler(int source, const UserMessage& message, ByteSpan bytes) {
  if (std::holds_alternative<UmSyncReply>(message)) {
    rs_recv_sync_req_reply(bytes.data(), bytes.size());
    return true;
  }
  const bool kept = netui_handle_message(source, message, bytes);
  if (std::holds_alternative<UmLoadRace>(message)) {
    const LobbySettings& s = netui_settings();
    nre_start_race(
        s.mode == GameMode::kLastCarRunning ? RaceKind::kLastCarRunning : RaceKind::kRaceToFlag,
        s.laps, race_returned);
  }
  return kept;
}

void comms_string(const char* key, const char* value) {
  store_push_section(main_store, "comms settings");
  store_set_string(main_store, key, value);
  store_pop_section(main_store);
}
void comms_float(const char* key, float value) {
  store_push_section(main_store, "comms settings");
  store_set_float(main_store, key, value);
  store_pop_section(main_store);
}

// A state record of `slot` at `frame`, level 1.
Bytes state_datagram(int slot, uint32_t frame, float x, float y, float z, uint8_t seq) {
  NetCarRecord r{};
  r.slot = uint8_t(slot);
  r.format = 0;
  r.state.x = x;
  r.state.y = y;
  r.state.z = z;
  r.state.qw = 1;
  ByteWriter w;
  if (!netcar_write_state_message(w, 1, nullptr, frame, r)) return {};
  return datagram_encode_user(seq, w.buffer());
}

// A scripted client answers the server's keep-alive echoes (its TCP goes
// quiet while it only sends car states).
void keep_alive(ServerClientStub& stub) {
  for (auto& r : stub.received)
    if (r.type == MSGTYPE_ECHO) {
      r.type = 0;  // answered
      stub.send(frame_encode(MSGTYPE_ECHOREPLY, {}));
    }
}

class NetRaceEvent : public ::testing::Test {
 protected:
  void SetUp() override {
    world = std::make_unique<SessionWorld>();
    world->use_quick_race_shop();
    loopback_lan_settings(main_store);
    // Networking runs on real time: the server's clock is real.
    world->time.reset();
    clock_shutdown();
    clock_init();
    nre_test_reset();
    nc_test_reset();
    rs_test_reset();
    tune_info_test_reset();
    nre_rolling_start_test_reset();
    lobby_test_reset();
    // The program's own wiring of the race's network neighbours.
    wiring_network_race();
    g_boxes.clear();
    g_returned = 0;
    comms_string("track choice", "oval");
    comms_float("game wetness", 0.0f);
  }
  void TearDown() override {
    rs_stop();
    netui_net_shutdown();
    nre_test_reset();
    nc_test_reset();
    rs_test_reset();
    tune_info_test_reset();
    nre_rolling_start_test_reset();
    lobby_test_reset();
    world.reset();
  }

  // One displayed frame of the game: the transport's posts, then every
  // frame function on the callback stack.
  void game_frame() {
    netui_net_frame();
    const std::vector<void (*)()> stack = session_log.callback_stack;
    for (auto f : stack) f();
  }
  template <typename M>
  static void game_send(const M& m) {
    SendMessageTCP(um_encode(m));
  }

  std::unique_ptr<SessionWorld> world;
};

TEST_F(NetRaceEvent, ARaceFromTheStartRequestToTheResultsOnLoopback) {
  const uint16_t port = free_port();
  ServerProcess server({"-name", "Race", "-port", std::to_string(port)});
  ASSERT_TRUE(server.listening()) << server.output;
  server.type("/results on");
  ASSERT_TRUE(server.shows("results log on"));

  const UmAvailabilityLocal lists = avail_local_lists();
  const char* skin = "demo_red";
  const char* car = "demo";
  auto dress = [&](ServerClientStub& stub, const std::string& name, int number) {
    stub.send_user(UmSetPlayerName{name, number, 0});
    stub.send_user(lists);
    UmSetCar c;
    c.skin = skin;
    c.car = car;
    stub.send_user(c);
  };
  plat::NetLoop idle;  // the server runs in its own process
  ServerClientStub host(&idle, port);
  ASSERT_TRUE(host.join());
  dress(host, "Hana", 3);
  UmGameSettings settings;
  settings.laps = 1;
  host.send_user(settings);
  host.settle();

  // The game joins as the lobby would leave it.
  netui_net_connect(no_op, no_op, error_box);
  ASSERT_EQ(netui_is_running(), 1);
  SetMessageHandler(lobby_handler);
  rs_start();
  ASSERT_EQ(netui_connect_to_server("127.0.0.1", port), 1);
  auto game_until = [&](auto done, int ms) {
    const uint64_t end = plat::monotonic_ms() + uint64_t(ms);
    while (plat::monotonic_ms() < end) {
      game_frame();
      host.settle(1);
      keep_alive(host);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  };
  ASSERT_TRUE(game_until([] { return GetClientState() == CLIENT_JOINED; }, kWaitMs));
  // The game clock follows the server's from the third reply on (2 s apart).
  ASSERT_TRUE(game_until([] { return rs_fit_count() >= 3; }, kWaitMs));
  const int own = GetClientID();
  game_send(UmSetPlayerName{"Gus", 7, 0});
  avail_send_lists();
  UmSetCar own_car;
  own_car.slot = own;
  own_car.skin = skin;
  own_car.car = car;
  game_send(own_car);
  game_send(UmSetReady{1, 0});

  ServerClientStub leaver(&idle, port);
  ASSERT_TRUE(leaver.join());
  dress(leaver, "Ivo", 9);
  leaver.send_user(UmSetReady{1, 0});
  ASSERT_TRUE(game_until([&] { return client_slots[leaver.id->slot].ready == 1; }, kWaitMs));
  const int host_slot = host.id->slot, leaver_slot = leaver.id->slot;

  // The host starts; everyone loads.
  host.send_user(UmStartRequest{RaceKind::kRaceToFlag});
  ASSERT_TRUE(game_until([] { return nre_loading() == 1; }, kWaitMs)) << server.output;
  ASSERT_TRUE(host.wait([&] { return host.has(UM_LOAD_RACE); }));
  host.send_user(UmLoaded{});
  leaver.settle();
  leaver.send_user(UmLoaded{});
  ASSERT_TRUE(game_until([] { return nre_in_race() == 1; }, kWaitMs)) << server.output;
  // The host's own copy may come a little after the game's.
  EXPECT_TRUE(host.wait([&] { return host.has(UM_START_SIM); }));

  // The race: the game drives its car round; the host sends its car where
  // the game shows it, and forged states now and then; the leaver leaves.
  world->controls = [own](ControlSample* s) { *s = session_scripted_controls(own); };
  uint8_t seq = 1;
  int forged = 0;
  bool left = false, host_finished = false;
  int host_car_frames_seen = 0;
  const int refused_before = nc_refused_records();
  const uint64_t race_end = plat::monotonic_ms() + 150000;
  while (plat::monotonic_ms() < race_end && !nre_results_received()) {
    game_frame();
    host.settle(1);
    keep_alive(host);
    if (!left) {
      leaver.settle(1);
      keep_alive(leaver);
    }
    const int frame = nre_current_frame();
    if (frame >= 0 && frame % 3 == 0 && !host_finished) {
      const CarState& c = cars[host_slot];
      host.send_datagram(state_datagram(host_slot, uint32_t(frame), c.position.x, c.position.y,
                                        c.position.z, seq));
      seq = uint8_t(seq % 250 + 1);
    }
    if (frame > 100 && frame % 40 == 0 && forged < 40) {
      // Forged: another player's slot, a frame far ahead, a position far
      // off the track, and a record cut short.
      const Bytes table[] = {
          state_datagram(own, uint32_t(frame), 0, 0, 0, seq),
          state_datagram(host_slot, 0x7FFFFFF0u, 0, 0, 0, seq),
          state_datagram(host_slot, uint32_t(frame), 1e30f, 0, -1e30f, seq),
          datagram_encode_user(seq, Bytes{36, 1, 2}),
      };
      for (const Bytes& b : table) host.send_datagram(b);
      seq = uint8_t(seq % 250 + 1);
      ++forged;
    }
    if (!left && nre_green_flag() && nre_race_time() > nre_rolling_start_time() + 3.0f) {
      leaver.close();
      left = true;
    }
    if (nre_finished() && !host_finished) {
      host.send_user(UmFinishedRace{nre_race_time() + 60.0f, 30.0f, 1});
      host.send_user(UmRaceDone{});
      host_finished = true;
    }
    if (nre_in_race() && cars[host_slot].control_source == kControlNetwork) ++host_car_frames_seen;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  server.shows("\x01", 200);  // the console's lines so far, for the messages below
  ASSERT_TRUE(nre_results_received()) << server.output;
  EXPECT_TRUE(left);
  EXPECT_GT(host_car_frames_seen, 0);
  EXPECT_GT(nc_refused_records() + nre_dropped_messages(), refused_before);
  EXPECT_EQ(nre_slot_retired(leaver_slot), 1);
  EXPECT_EQ(nre_slot_retired(host_slot), 0) << server.output;

  // The frame after the results leaves the race for the lobby.
  ASSERT_TRUE(game_until([] { return g_returned == 1; }, kWaitMs));
  EXPECT_EQ(nre_in_race(), 0);
  EXPECT_EQ(client_slots[own].result_position, 1);
  EXPECT_EQ(client_slots[own].result_role, 0);
  EXPECT_EQ(client_slots[host_slot].result_position, 2);
  EXPECT_EQ(client_slots[host_slot].result_role, 0);
  EXPECT_EQ(client_slots[leaver_slot].result_position, 0);

  // The server's results file gives the same order.
  ASSERT_TRUE(server.shows("net game session over")) << server.output;
  const std::string results = server.results();
  const size_t first = results.find("\n1,Gus,"), second = results.find("\n2,Hana,");
  EXPECT_NE(first, std::string::npos) << results;
  EXPECT_NE(second, std::string::npos) << results;
  EXPECT_LT(first, second) << results;
  EXPECT_EQ(results.find("Ivo"), std::string::npos) << results;
  EXPECT_TRUE(g_boxes.empty());
}

}  // namespace

// The session's handling of the server's messages on its own, without a
// server: the local client is the transport's slot (no connection: the last
// one it had), racing against one other slot.
class NetRaceMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    world = std::make_unique<SessionWorld>();
    world->use_quick_race_shop();
    nre_test_reset();
    nc_test_reset();
    clientlist_open();
    comms_string("track choice", "oval");
    comms_float("game wetness", 0.0f);
    loopback_lan_settings(main_store);
    take_slots();
  }
  void take_slots() {
    own = GetClientID();
    ASSERT_TRUE(own >= 0 && own < kClientSlots);
    other = (own + 3) % kClientSlots;
    for (int slot : {own, other}) {
      ClientSlot& c = client_slots[slot];
      c.in_use = 1;
      c.status = ClientStatus::kRacing;
      std::snprintf(c.skin_name, sizeof c.skin_name, "demo_red");
      c.skin_to_show = c.skin_name;
      c.grid_position = slot == own ? 1 : 2;
    }
  }
  void TearDown() override {
    nre_end();
    clientlist_close();
    nre_test_reset();
    nc_test_reset();
    world.reset();
  }
  template <typename M>
  static bool handle(const M& m) {
    const Bytes b = um_encode(m);
    const auto decoded = um_decode(b, UmSide::FromServer);
    EXPECT_TRUE(decoded.has_value());
    return nre_handle_message(kServerSlot, *decoded, b);
  }
  std::unique_ptr<SessionWorld> world;
  int own = 0, other = 3;
};

TEST_F(NetRaceMessages, TheStartIsTakenOnceAfterTheSetUpAndCarFramesWaitForIt) {
  EXPECT_TRUE(handle(UmStartSim{5.0f}));  // before the set-up: ignored
  EXPECT_TRUE(handle(UmCarFrame{}));      // before UM_LOADED: dropped, not queued
  nre_start_race(RaceKind::kRaceToFlag, 10, nullptr);
  EXPECT_EQ(nre_loading(), 1);
  EXPECT_FLOAT_EQ(race_length_factor, 10.0f / 60.0f);
  EXPECT_FALSE(handle(UmCarFrame{}));  // kept for the race frame
  EXPECT_TRUE(handle(UmStartSim{7.0f}));
  EXPECT_TRUE(handle(UmStartSim{9.0f}));
  EXPECT_FLOAT_EQ(nre_start_time(), 7.0f);
  // The handler never changes the callback stack: the loading frame does,
  // once the game clock reaches the start time.
  const auto& stack = session_log.callback_stack;
  EXPECT_EQ(std::count(stack.begin(), stack.end(), nre_race_frame), 0);
}

// The flag ends the race at the own car's next crossing of the line, or at
// the one it has just made to the race's end (its finish not yet counted).
TEST_F(NetRaceMessages, TheCheckeredFlagEndsTheRaceOneLapAfterTheOwnCountAtTheMost) {
  struct Case {
    int race_laps, own_laps, target;
  };
  for (const Case c : {Case{20, 3, 4}, Case{1, 1, 1}, Case{5, 5, 5}}) {
    SCOPED_TRACE(c.race_laps);
    nre_start_race(RaceKind::kRaceToFlag, c.race_laps, nullptr);
    EXPECT_EQ(nre_target_laps(), c.race_laps);
    nre_lap_callback(own, c.own_laps, 25.0f);
    EXPECT_TRUE(handle(UmCheckeredFlag{}));
    EXPECT_EQ(nre_target_laps(), c.target);
    EXPECT_FLOAT_EQ(nre_best_lap(), 25.0f);
    nre_end();
    nre_test_reset();
  }
}

TEST_F(NetRaceMessages, MessagesOfTheOtherRaceKindOrFromNowhereChangeNothing) {
  nre_start_race(RaceKind::kRaceToFlag, 5, nullptr);
  EXPECT_TRUE(handle(UmLastCarRunning{other}));                // not a last-car-running race
  EXPECT_TRUE(handle(UmStartRequest{RaceKind::kRaceToFlag}));  // not a message for a race
  EXPECT_EQ(nre_dropped_messages(), 1);
  EXPECT_TRUE(handle(UmSetCompression{2}));
  EXPECT_EQ(nre_compression_level(), 2);
  // Results end the race at the next frame, with the client list filled.
  UmResults results;
  results.position[size_t(own)] = 1;
  results.position[size_t(other)] = 2;
  EXPECT_TRUE(handle(results));
  EXPECT_EQ(nre_results_received(), 1);
  EXPECT_EQ(client_slots[other].result_position, 2);
  nre_loading_frame();
  EXPECT_EQ(nre_loading(), 0);
  EXPECT_EQ(client_slots[own].status, ClientStatus::kChatting);  // left the race for the lobby
}

// The host's settings sent during a race are the lobby's after it; network
// errors wait for the race's end while it runs.
TEST_F(NetRaceMessages, TheHostsSettingsDuringARaceAreKeptAndErrorsWaitForItsEnd) {
  lobby_test_reset();
  nre_start_race(RaceKind::kRaceToFlag, 5, nullptr);
  EXPECT_EQ(netui_errors_held(), 1);
  UmGameSettings settings;
  settings.laps = 7;
  settings.damage = 2;
  EXPECT_TRUE(handle(settings));
  EXPECT_EQ(nre_dropped_messages(), 0);
  EXPECT_EQ(netui_settings().laps, 7);
  EXPECT_EQ(netui_settings().damage, 2);
  store_push_section(main_store, "comms settings");
  EXPECT_EQ(store_get_int(main_store, "game laps", 0), 7);
  store_pop_section(main_store);
  nre_end();
  EXPECT_EQ(netui_errors_held(), 0);
  lobby_test_reset();
}

namespace {

// What the overlay drew, through the race's own text neighbour.
struct DrawnText {
  int red, green, blue;
  float x, y, size;
  std::string text;
};
std::vector<DrawnText> g_drawn;
Matrix4 g_view_projection;
int g_screen_width = 1024, g_screen_height = 768;

void record_view_projection(Matrix4* out) { *out = g_view_projection; }
void record_screen_size(int* width, int* height) {
  *width = g_screen_width;
  *height = g_screen_height;
}
void record_text(int red, int green, int blue, float x, float y, float size, const char* text) {
  g_drawn.push_back({red, green, blue, x, y, size, text});
}

// A camera at `eye` looking along +z with +y up, through a 90-degree lens
// on a 4:3 screen.
Matrix4 camera_along_z(const Vector3& eye) {
  const Vector3 at{eye.x, eye.y, eye.z + 1.0f}, up{0.0f, 1.0f, 0.0f};
  Matrix4 view, projection, out;
  plat::gfx::x_matrix_look_at_lh(&view, &eye, &at, &up);
  plat::gfx::x_matrix_perspective_fov_lh(&projection, float(std::numbers::pi / 2), 4.0f / 3.0f,
                                         1.0f, 1000.0f);
  plat::gfx::x_matrix_multiply(&out, &view, &projection);
  return out;
}

}  // namespace

// The overlay of a running race: F5 turns the name tags on and off, a tag
// sits above each other racer that the camera sees, its name made safe to
// draw; a last-car-running race shows the own car's damage and the winner.
class NetRaceOverlay : public NetRaceMessages {
 protected:
  void SetUp() override {
    NetRaceMessages::SetUp();
    // Client networking runs (no server: nothing is sent), so the race's
    // frames do not end it at once.
    netui_net_connect(nullptr, nullptr, nullptr);
    ASSERT_EQ(netui_is_running(), 1);
    take_slots();
    g_drawn.clear();
    g_screen_width = 1024;
    g_screen_height = 768;
    const NetRaceNeighbours hooks{
        .use_lobby_handler = nullptr,
        .game_mode = nullptr,
        .view_projection = record_view_projection,
        .screen_size = record_screen_size,
        .draw_text = record_text,
    };
    nre_set_neighbours(&hooks);
    std::snprintf(client_slots[own].player_name, sizeof client_slots[own].player_name, "Gus");
    std::snprintf(client_slots[other].player_name, sizeof client_slots[other].player_name,
                  "Hana\x1b[2J");
  }
  void TearDown() override {
    nre_end();
    netui_net_shutdown();
    NetRaceMessages::TearDown();
  }
  // Into the race frame at the start time.
  void start(RaceKind race_kind) {
    nre_start_race(race_kind, 5, nullptr);
    ASSERT_TRUE(handle(UmStartSim{float(clock_get_game_time())}));
    world->time->advance_seconds(0.1);
    nre_loading_frame();
    ASSERT_EQ(nre_in_race(), 1);
  }
  // One race frame at the same race time (the cars stay where they are),
  // with F5 pressed when asked; what it drew.
  std::vector<DrawnText> frame(bool press_f5) {
    g_drawn.clear();
    if (press_f5) world->pending_events.push_back({kRawKeyDown, kKeyF5});
    nre_race_frame();
    return g_drawn;
  }
  // The white lines only: the tags among the demolition texts.
  static std::vector<DrawnText> white(const std::vector<DrawnText>& drawn) {
    std::vector<DrawnText> out;
    for (const DrawnText& d : drawn)
      if (d.red == 255 && d.green == 255 && d.blue == 255) out.push_back(d);
    return out;
  }
  // The point the other car's tag hangs from.
  Vector3 tag_point() const {
    const Vector3 p = framering_display()->cars[other].position;
    return {p.x, p.y + 5.0f, p.z};
  }
};

TEST_F(NetRaceOverlay, F5ShowsTheOtherDriversNameOverItsCarOnlyWhileTheCameraSeesIt) {
  start(RaceKind::kRaceToFlag);
  EXPECT_TRUE(frame(false).empty());  // tags start off
  const Vector3 tag = tag_point();
  g_view_projection = camera_along_z({tag.x, tag.y, tag.z - 20.0f});
  const std::vector<DrawnText> on = frame(true);
  ASSERT_EQ(on.size(), 1u);  // the own car has no tag
  const std::string name = "Hana?[2J";
  EXPECT_EQ(on[0].text, name);
  EXPECT_NEAR(on[0].x, 512.0f - 2.0f * float(name.size()), 0.01f);
  // The scene's own name tag rises from the point (row 384); this line,
  // centred on its y, hangs wholly below it, so the two never overlap.
  EXPECT_NEAR(on[0].y - 0.5f * on[0].size, 384.0f, 0.01f);
  EXPECT_FLOAT_EQ(on[0].size, 16.0f);
  EXPECT_EQ(on[0].red + on[0].green + on[0].blue, 3 * 255);

  struct Case {
    const char* what;
    Vector3 eye;
  };
  const Case kHidden[] = {
      {"behind the camera", {tag.x, tag.y, tag.z + 20.0f}},
      {"at the camera", {tag.x, tag.y, tag.z}},
      {"right of the picture", {tag.x - 30.0f, tag.y, tag.z - 20.0f}},
      {"below the picture", {tag.x, tag.y + 30.0f, tag.z - 20.0f}},
  };
  for (const Case& c : kHidden) {
    SCOPED_TRACE(c.what);
    g_view_projection = camera_along_z(c.eye);
    EXPECT_TRUE(frame(false).empty());
  }

  // A screen of 800 pixels or less takes the small glyphs.
  g_screen_width = 800;
  g_screen_height = 600;
  g_view_projection = camera_along_z({tag.x, tag.y, tag.z - 20.0f});
  const std::vector<DrawnText> small = frame(false);
  ASSERT_EQ(small.size(), 1u);
  EXPECT_FLOAT_EQ(small[0].size, 10.0f);
  EXPECT_NEAR(small[0].x, 400.0f - 2.0f * float(name.size()), 0.01f);
  EXPECT_NEAR(small[0].y - 0.5f * small[0].size, 300.0f, 0.01f);

  EXPECT_TRUE(frame(true).empty());  // F5 again: off
}

TEST_F(NetRaceOverlay, ALastCarRunningTagSaysWhetherTheCarStillRuns) {
  start(RaceKind::kLastCarRunning);
  frame(true);
  const Vector3 tag = tag_point();
  g_view_projection = camera_along_z({tag.x, tag.y, tag.z - 20.0f});
  std::vector<DrawnText> drawn = white(frame(false));
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].text, "Hana?[2J (running)");
  client_slots[other].out_of_race = 1;  // its wreck was reported
  drawn = white(frame(false));
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].text, "Hana?[2J (stuffed)");
}

TEST_F(NetRaceOverlay, ALastCarRunningRaceShowsTheOwnCarsDamageAndThenTheWinner) {
  start(RaceKind::kLastCarRunning);
  frame(false);
  CarState& car = cars[own];
  car.damage_tolerance = 10.0f;
  // Sections 0..7 at 20, 40, 0, 100, 150 (counted as 100), 10, 30 and 50 %.
  const float kDamage[kCarDamageSections] = {2, 4, 0, 10, 15, 1, 3, 5};
  std::copy(std::begin(kDamage), std::end(kDamage), car.part_damage);
  car.engine_damage = 0.25;
  struct Line {
    float y, size;
    std::string text;
  };
  const auto expect_lines = [](const std::vector<DrawnText>& drawn, const std::vector<Line>& want) {
    ASSERT_EQ(drawn.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(want[i].text);
      EXPECT_EQ(drawn[i].text, want[i].text);
      EXPECT_FLOAT_EQ(drawn[i].x, 350.0f);
      EXPECT_FLOAT_EQ(drawn[i].y, want[i].y);
      EXPECT_FLOAT_EQ(drawn[i].size, want[i].size);
      EXPECT_EQ(drawn[i].red, 150);
      EXPECT_EQ(drawn[i].green, 255);
      EXPECT_EQ(drawn[i].blue, 0);
    }
  };
  std::vector<Line> lines = {
      {14, 16, "ave percent damage: 43"},  // 350 / 8
      {30, 16, "car is not stuffed"},
      {50, 12, "Right Front Wheel: 40"},  // sections 0 and 1
      {62, 12, "Engine: 25"},
      {74, 12, "Left Front Wheel: 100"},  // sections 2 and 3
      {86, 12, "Left Rear Wheel: 100"},   // sections 4 and 5
      {98, 12, "Rear: 30"},               // sections 5 and 6
      {110, 12, "Right Rear Wheel: 50"},  // sections 6 and 7
  };
  expect_lines(frame(false), lines);

  car.visual_damage.wrecked = 1;
  lines[1].text = "car is stuffed";
  expect_lines(frame(false), lines);

  // The server names the last car running: the winner's line follows,
  // centred at 6 pixels a character.
  struct Winner {
    int slot;
    std::string text;
  };
  for (const Winner& w : {Winner{other, "Hana?[2J has won the demolision derby!"},
                          Winner{own, "You have won the demolision derby!"}}) {
    SCOPED_TRACE(w.text);
    EXPECT_TRUE(handle(UmLastCarRunning{w.slot}));
    const std::vector<DrawnText> drawn = frame(false);
    ASSERT_EQ(drawn.size(), lines.size() + 1);
    const DrawnText& last = drawn.back();
    EXPECT_EQ(last.text, w.text);
    EXPECT_FLOAT_EQ(last.x, 512.0f - 6.0f * float(w.text.size()));
    EXPECT_FLOAT_EQ(last.y, 130.0f);
    EXPECT_FLOAT_EQ(last.size, 16.0f);
  }
}
