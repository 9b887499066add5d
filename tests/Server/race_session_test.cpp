#include "Server/race_session.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>

#include "NetClient/car_state_codec.h"
#include "NetClient/lan.h"
#include "Server/clientlist.h"
#include "Server/lobby.h"
#include "Server/net_car.h"
#include "Server/transport.h"
#include "Server/wiring.h"
#include "core/clock.h"
#include "server_client.h"
#include "tests/support/fatal.h"

namespace {

using namespace netproto;

// Two or three clients of the project in a lobby, ready, on loopback.
class RaceSession : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_init();
    results =
        (std::filesystem::temp_directory_path() / ("results_" + std::to_string(getpid()) + ".txt"))
            .string();
    std::filesystem::remove(results);
    settings.name = "Race";
    settings.accept_port = 0;
    settings.results_log = true;
    server::shell_set_log_output([this](const std::string& line) { log.push_back(line); });
    server::SessionOptions options;
    options.lan_port = 0;
    options.lan_bind_ip = plat::kIpLoopback;
    options.results_path = results_target.empty() ? results : results_target;
    std::string error;
    ASSERT_TRUE(server::session_start(&loop, &settings, options, &error)) << error;
    for (const char* name : {"Hana", "Gus", "Ivo"}) join(name);
    UmGameSettings gs;
    gs.laps = 3;
    clients[0]->send_user(gs);
    for (size_t i = 1; i < clients.size(); ++i) clients[i]->send_user(UmSetReady{1, 0});
    settle();
  }
  void TearDown() override {
    clients.clear();
    server::session_stop();
    server::shell_set_log_output(nullptr);
    std::filesystem::remove(results);
    clock_shutdown();
  }
  void join(const std::string& name) {
    clients.push_back(std::make_unique<ServerClientStub>(&loop, server::GetServerPort()));
    ServerClientStub& c = *clients.back();
    ASSERT_TRUE(c.join());
    c.send_user(UmSetPlayerName{name, int32_t(clients.size()), 0});
    UmAvailabilityLocal a;
    a.tracks = {"oval"};
    a.track_checksums = {1};
    a.cars = {"stocker"};
    a.vehicle_types = {0};
    a.car_checksums = {2};
    c.send_user(a);
    UmSetCar car;
    car.car = "stocker";
    car.skin = "black";
    car.has_display = true;
    car.skin_display = "Black";
    car.car_display = "Stocker, Mk II";
    c.send_user(car);
    settle();
  }
  void settle(int rounds = 10) {
    for (int i = 0; i < rounds; ++i)
      for (auto& c : clients) c->settle(1);
  }
  // Runs the server and reads every client until `done`, for at most
  // kStateWaitMs of real time: what the race thread does (frames, drops,
  // levels) comes at its own ticks, which a busy machine delays.
  static constexpr uint64_t kStateWaitMs = 20000;
  bool until(const std::function<bool()>& done) {
    const uint64_t end = plat::monotonic_ms() + kStateWaitMs;
    while (plat::monotonic_ms() < end) {
      if (clients.empty())
        loop.run_once(1);
      else
        settle(1);
      if (done()) return true;
    }
    return false;
  }
  bool all(const std::function<bool(ServerClientStub&)>& pred) {
    return until([&] {
      for (auto& c : clients)
        if (!pred(*c)) return false;
      return true;
    });
  }
  // Waits until the race thread has started `passes` more passes of its
  // loop (it sets the tick at the start of each; a late pass skips ticks),
  // so `passes - 1` whole passes ran after the call: a check that something
  // did not happen is made after the race thread had its chance.
  bool race_passes_run(int passes) {
    int seen = server::ntd_current_tick();
    for (int i = 0; i < passes; ++i) {
      if (!until([&] { return server::ntd_current_tick() > seen; })) return false;
      seen = server::ntd_current_tick();
    }
    return true;
  }
  // The client's own car state, at level 1, frame `frame`, at x.
  void send_state(ServerClientStub& c, uint32_t frame, float x) {
    NetCarRecord r{};
    r.slot = c.id->slot;
    r.format = 0;
    r.state.x = x;
    r.state.qw = 1;
    ByteWriter w;
    ASSERT_TRUE(netcar_write_state_message(w, 1, nullptr, frame, r));
    c.send_datagram(datagram_encode_user(uint8_t(1 + frame % 250), w.buffer()));
  }
  void start_and_load() {
    clients[0]->send_user(UmStartRequest{RaceKind::kRaceToFlag});
    ASSERT_TRUE(all([](ServerClientStub& c) { return c.has(UM_LOAD_RACE); }));
    for (auto& c : clients) c->send_user(UmLoaded{});
    ASSERT_TRUE(all([](ServerClientStub& c) { return c.has(UM_START_SIM); }));
    ASSERT_TRUE(server::ntd_race_started());
  }
  // The host watches a race whose racers all leave before they have
  // loaded; the host is back to chatting once the session is over.
  void racers_leave_a_loading_race() {
    clients[0]->send_user(UmSetClientValue{1});
    settle();
    clients[0]->send_user(UmStartRequest{RaceKind::kRaceToFlag});
    ASSERT_TRUE(all([](ServerClientStub& c) { return c.has(UM_LOAD_RACE); }));
    clients.resize(1);
    ASSERT_TRUE(clients[0]->wait([&] { return clients[0]->has(UM_SESSION_OVER); }));
    clients[0]->send_user(UmSetStatus{0, 0});
  }
  std::string results_text() const {
    std::ifstream in(results);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  plat::NetLoop loop;
  server::ServerSettings settings;
  std::vector<std::string> log;
  std::vector<std::unique_ptr<ServerClientStub>> clients;
  std::string results;
  // Where the session writes its results when not `results` (set before SetUp).
  std::string results_target;
};

// The results log on a disk that is full.
class RaceSessionOnAFullDisk : public RaceSession {
 protected:
  void SetUp() override {
    results_target = "/dev/full";
    RaceSession::SetUp();
  }
};

// The results log's place taken by a pipe nobody reads: the server does
// not wait on it.
class RaceSessionWithAPipeForResults : public RaceSession {
 protected:
  void SetUp() override {
    pipe_path =
        (std::filesystem::temp_directory_path() / ("results_pipe_" + std::to_string(getpid())))
            .string();
    std::filesystem::remove(pipe_path);
    ASSERT_EQ(mkfifo(pipe_path.c_str(), 0600), 0);
    results_target = pipe_path;
    RaceSession::SetUp();
  }
  void TearDown() override {
    RaceSession::TearDown();
    std::filesystem::remove(pipe_path);
  }
  std::string pipe_path;
};

TEST_F(RaceSessionWithAPipeForResults, ThePipeIsToldAndTheSessionEnds) {
  start_and_load();
  clients[1]->send_user(UmFinishedRace{61.5f, 20.1f, 3});
  for (auto& c : clients) c->send_user(UmRaceDone{});
  ASSERT_TRUE(all([](ServerClientStub& c) { return c.has(UM_RESULTS); }));
  EXPECT_EQ(std::count(log.begin(), log.end(),
                       "the race results could not be written to " + pipe_path + ": it is a pipe"),
            1);
}

TEST_F(RaceSessionOnAFullDisk, LostResultsAreToldAndTheRaceIsScored) {
  start_and_load();
  clients[1]->send_user(UmFinishedRace{61.5f, 20.1f, 3});
  for (auto& c : clients) c->send_user(UmRaceDone{});
  ASSERT_TRUE(all([](ServerClientStub& c) { return c.has(UM_RESULTS); }));
  EXPECT_EQ(clients[0]->last<UmResults>()->points[1], 4);
  EXPECT_EQ(
      std::count(log.begin(), log.end(),
                 "the race results could not be written to /dev/full: No space left on device"),
      1);
}

TEST_F(RaceSession, StartRequestFromAnyoneButTheReadyHostChangesNothing) {
  clients[1]->send_user(UmStartRequest{RaceKind::kRaceToFlag});
  clients[2]->send_user(UmSetReady{0, 0});
  settle();
  clients[0]->send_user(UmStartRequest{RaceKind::kRaceToFlag});
  settle();
  EXPECT_FALSE(server::ntd_race_running());
  bool said = false;
  for (const std::string& l : log) said = said || l == "client 2 is not ready";
  EXPECT_TRUE(said);
  // The host who asked is told why.
  bool told = false;
  for (const std::string& l : clients[0]->texts()) told = told || l == "client 2 is not ready";
  EXPECT_TRUE(told);
}

TEST_F(RaceSession, RaceRelaysCarStatesAndEndsWithResultsOnEveryClientAndInTheLog) {
  start_and_load();
  // Each client sends its car's state; the others receive it in their frames.
  auto frame_with = [](ServerClientStub& c, int slot) {
    for (const auto& r : c.received) {
      if (r.user.empty() || r.user[0] != UM_CAR_FRAME) continue;
      NetCarFrame f;
      if (!netcar_parse_frame(r.user.data() + 1, r.user.size() - 1, &f)) continue;
      for (int i = 0; i < f.count; ++i)
        if (f.records[i].slot == slot && f.records[i].state.x == float(10 * (slot + 1)))
          return true;
    }
    return false;
  };
  for (uint32_t frame = 1; frame < 40; ++frame) {
    for (auto& c : clients) send_state(*c, frame, float(10 * (c->id->slot + 1)));
    settle(2);
  }
  ASSERT_TRUE(all([&](ServerClientStub& c) {
    for (auto& other : clients)
      if (other.get() != &c && !frame_with(c, other->id->slot)) return false;
    return true;
  }));
  // Gus wins, Hana second, Ivo leaves before finishing.
  clients[1]->send_user(UmFinishedRace{61.5f, 20.1f, 3});
  clients[0]->send_user(UmFinishedRace{62.0f, 20.3f, 3});
  settle();
  EXPECT_TRUE(clients[2]->has(UM_CHECKERED_FLAG));
  clients[2].reset();
  clients.erase(clients.begin() + 2);
  settle();
  EXPECT_TRUE(server::ntd_race_running());  // the race goes on without him
  for (auto& c : clients) c->send_user(UmRaceDone{});
  ASSERT_TRUE(all([](ServerClientStub& c) { return c.has(UM_RESULTS); }));
  EXPECT_FALSE(server::ntd_race_running());
  auto r = clients[0]->last<UmResults>();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->position[1], 1);
  EXPECT_EQ(r->position[0], 2);
  EXPECT_EQ(r->points[1], 4);
  EXPECT_EQ(r->points[0], 2);
  EXPECT_TRUE(clients[0]->has(UM_SESSION_OVER));
  const std::string text = results_text();
  EXPECT_NE(text.find("server_name: \"Race\""), std::string::npos) << text;
  EXPECT_NE(text.find("laps: 3\n"), std::string::npos);
  EXPECT_NE(text.find("participants: 2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("1,Gus,Stocker  Mk II,61.500000,20.100000,3,4\n"), std::string::npos) << text;
  EXPECT_NE(text.find("2,Hana,Stocker  Mk II,62.000000,20.299999,3,2\n"), std::string::npos)
      << text;
  // The lobby handler is back: a chat reaches everyone.
  clients[0]->send_user(UmChat{0, "gg"});
  EXPECT_TRUE(all([](ServerClientStub& c) {
    auto chat = c.last<UmChat>();
    return chat && chat->line == "gg";
  }));
}

TEST_F(RaceSession, ForgedCarStatesNeverReachTheFramesAndTheServerRacesOn) {
  start_and_load();
  ServerClientStub& bad = *clients[2];
  const int bad_slot = bad.id->slot;
  // A record for another car, a block that claims two records, a short
  // block and a NaN position.
  NetCarRecord other{};
  other.slot = 0;
  other.state.x = 999;
  other.state.qw = 1;
  ByteWriter w1;
  ASSERT_TRUE(netcar_write_state_message(w1, 1, nullptr, 5, other));
  bad.send_datagram(datagram_encode_user(1, w1.buffer()));
  Bytes two = w1.buffer();
  two[4] = uint8_t((two[4] & 0x0F) | 0x02);  // record count 2 in the header's top byte
  bad.send_datagram(datagram_encode_user(2, two));
  Bytes shortened(w1.buffer().begin(), w1.buffer().begin() + 6);
  bad.send_datagram(datagram_encode_user(3, shortened));
  // The NaN in the sender's own record: only its position stops it.
  NetCarRecord own = other;
  own.slot = bad_slot;
  ByteWriter w2;
  ASSERT_TRUE(netcar_write_state_message(w2, 1, nullptr, 5, own));
  Bytes nan = w2.buffer();
  nan[7] = 0xFF;
  nan[8] = 0xFF;
  nan[9] = 0xC0;
  nan[10] = 0x7F;
  bad.send_datagram(datagram_encode_user(4, nan));
  constexpr uint32_t kLastFrame = 19;
  for (uint32_t frame = 1; frame <= kLastFrame; ++frame) {
    send_state(*clients[0], frame, 10);
    settle(2);
  }
  // The race thread takes the queue at its ticks: each forged state is
  // dropped there, and Gus gets Hana's last state in a frame built after
  // them (the queue keeps their order).
  ASSERT_TRUE(until([] { return server::net_car_dropped() >= 4; }))
      << server::net_car_dropped() << " of the 4 forged states dropped";
  auto has_last_state = [&] {
    for (const auto& r : clients[1]->received) {
      if (r.user.empty() || r.user[0] != UM_CAR_FRAME) continue;
      NetCarFrame f;
      if (!netcar_parse_frame(r.user.data() + 1, r.user.size() - 1, &f)) continue;
      for (int i = 0; i < f.count; ++i)
        if (f.records[i].slot == 0 && f.frame - uint32_t(f.records[i].delta) == kLastFrame)
          return true;
    }
    return false;
  };
  ASSERT_TRUE(until(has_last_state));
  EXPECT_EQ(server::net_car_frame_of(bad_slot), -1);
  EXPECT_EQ(server::net_car_dropped(), 4u);
  for (const auto& r : clients[1]->received) {
    if (r.user.empty() || r.user[0] != UM_CAR_FRAME) continue;
    NetCarFrame f;
    ASSERT_TRUE(netcar_parse_frame(r.user.data() + 1, r.user.size() - 1, &f));
    for (int i = 0; i < f.count; ++i) {
      EXPECT_NE(f.records[i].state.x, 999.0f);
      EXPECT_TRUE(std::isfinite(f.records[i].state.x));
    }
  }
  EXPECT_TRUE(server::ntd_race_started());
}

TEST_F(RaceSession, LastRacerLeavingWhileLoadingEndsTheSessionAndTheNextStartIsTaken) {
  ASSERT_NO_FATAL_FAILURE(racers_leave_a_loading_race());
  EXPECT_FALSE(server::ntd_race_running());
  // Back in the lobby: the host's next start is taken.
  clients[0]->send_user(UmStartRequest{RaceKind::kRaceToFlag});
  EXPECT_TRUE(clients[0]->wait([&] {
    return std::count_if(
               clients[0]->received.begin(), clients[0]->received.end(),
               [](const auto& r) { return !r.user.empty() && r.user[0] == UM_LOAD_RACE; }) == 2;
  }));
  for (const std::string& l : log)
    EXPECT_EQ(l.find("already in net test drive mode"), std::string::npos);
}

TEST_F(RaceSession, OnlyTheHostForcesACompressionLevel) {
  start_and_load();
  clients[1]->send_user(UmForceCompression{4});
  settle();
  ASSERT_TRUE(race_passes_run(20));
  for (int slot = 0; slot < 3; ++slot) EXPECT_NE(server::net_car_target_level(slot), 4) << slot;
  clients[0]->send_user(UmForceCompression{4});
  EXPECT_TRUE(
      all([](ServerClientStub& c) { return server::net_car_target_level(c.id->slot) == 4; }));
}

// The server's resident memory in bytes, after handing freed memory back.
long resident_bytes() {
  malloc_trim(0);
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * long(sysconf(_SC_PAGESIZE));
}

TEST_F(RaceSession, AfterEveryFaultAServerStillRacesSixteenClientsAndGivesBackItsMemory) {
  server::SetPlayerLimit(kSlotCount);
  for (int slot = 10; slot < kSlotCount; ++slot) server::SetSlotClosed(slot, false);
  const long start = resident_bytes();
  {
    // Floods and strangers: chat, spoofed and foreign datagrams, a
    // connection that never joins, LAN queries, settings from a guest.
    ServerClientStub flooder(&loop, server::GetServerPort());
    ASSERT_TRUE(flooder.join());
    ServerClientStub idle(&loop, server::GetServerPort());
    for (int i = 0; i < 2000; ++i) flooder.send_user(UmChat{0, std::string(150, 'f')});
    int stranger = plat::net_udp_open({plat::kIpLoopback, 0}, {}, nullptr);
    int spoofer = plat::net_udp_open({0x7F000002, 0}, {}, nullptr);
    const Bytes sync = datagram_encode_user(1, um_encode(UmSyncRequest{1.0f, 5}));
    int err = 0;
    flooder.send_datagram(frame_encode(4, Bytes{0}), stranger);
    for (int i = 0; i < 20000; ++i) {
      plat::net_send_to(spoofer, sync.data(), sync.size(),
                        {plat::kIpLoopback, flooder.server_udp_port}, &err);
      const Bytes q = lan_query_encode();
      if (i % 100 == 0)
        plat::net_send_to(stranger, q.data(), q.size(), {plat::kIpLoopback, server::GetLanPort()},
                          &err);
      if (i % 32 == 31) loop.run_once(0);
    }
    plat::net_close(stranger);
    plat::net_close(spoofer);
    flooder.send_user(UmSetTuning{1, 5000});
    flooder.send_user(UmRaceDone{});
    settle(50);
    ASSERT_TRUE(clients[0]->wait([] { return server::SlotsInUse() == 5; }));
  }
  ASSERT_NO_FATAL_FAILURE(racers_leave_a_loading_race());
  settle();

  // A well-behaved race of sixteen.
  for (int i = 1; i < kSlotCount; ++i) join("Racer" + std::to_string(i));
  for (size_t i = 1; i < clients.size(); ++i) clients[i]->send_user(UmSetReady{1, 0});
  ASSERT_EQ(server::clientlist_count(), kSlotCount);
  settle();
  for (auto& c : clients) c->received.clear();
  clients[0]->send_user(UmStartRequest{RaceKind::kRaceToFlag});
  ASSERT_TRUE(all([](ServerClientStub& c) { return c.has(UM_LOAD_RACE); }));
  for (auto& c : clients) c->send_user(UmLoaded{});
  ASSERT_TRUE(all([](ServerClientStub& c) { return c.has(UM_START_SIM); }));
  for (uint32_t frame = 1; frame < 30; ++frame) {
    for (auto& c : clients) send_state(*c, frame, float(c->id->slot + 1));
    settle(1);
  }
  EXPECT_TRUE(all([](ServerClientStub& c) { return c.has(UM_CAR_FRAME); }));
  for (auto& c : clients) c->send_user(UmFinishedRace{60.0f + float(c->id->slot), 20.0f, 3});
  for (auto& c : clients) c->send_user(UmRaceDone{});
  ASSERT_TRUE(all([](ServerClientStub& c) { return c.has(UM_RESULTS); }));
  EXPECT_FALSE(server::ntd_race_running());
  clients.clear();
  ASSERT_TRUE(until([] { return server::SlotsInUse() == 0; }));
#ifdef RVA2_LEAK_CHECKS
  // The address sanitizer holds freed memory in its quarantine: resident
  // memory tells nothing of the server's own in that build.
  (void)start;
#else
  EXPECT_LT(resident_bytes() - start, 1024 * 1024);
#endif
}

// A client that joined after the start and a racer's second finish are
// not scored: only a racer of the session finishes, once.
TEST_F(RaceSession, OnlyARacerOfTheSessionFinishesAndOnlyOnce) {
  start_and_load();
  ServerClientStub late(&loop, server::GetServerPort());
  ASSERT_TRUE(late.join());
  late.send_user(UmSetPlayerName{"Late", 9, 0});
  late.send_user(UmFinishedRace{1.0f, 0.5f, 3});
  clients[1]->send_user(UmFinishedRace{61.5f, 20.1f, 3});
  clients[1]->send_user(UmFinishedRace{2.0f, 1.0f, 3});
  clients[0]->send_user(UmFinishedRace{62.0f, 20.3f, 3});
  clients[2]->send_user(UmFinishedRace{63.0f, 20.5f, 3});
  settle();
  late.settle();
  for (auto& c : clients) c->send_user(UmRaceDone{});
  ASSERT_TRUE(all([](ServerClientStub& c) { return c.has(UM_RESULTS); }));
  auto r = clients[0]->last<UmResults>();
  ASSERT_TRUE(r);
  const int late_slot = late.id->slot;
  EXPECT_EQ(r->position[1], 1);
  EXPECT_EQ(r->position[0], 2);
  EXPECT_EQ(r->position[2], 3);
  EXPECT_EQ(r->points[size_t(late_slot)], 0);
  EXPECT_EQ(server::clientlist_client(1).race_time, 61.5f);
  const std::string text = results_text();
  EXPECT_EQ(text.find("Late"), std::string::npos) << text;
  EXPECT_NE(text.find("participants: 3\n"), std::string::npos) << text;
}

// Points a host set at the top of their range stay there after a win.
TEST_F(RaceSession, PointsSaturateAtTheTopOfTheirRange) {
  clients[0]->send_user(UmSetPoints{1, std::numeric_limits<int32_t>::max() - 1});
  ASSERT_TRUE(clients[0]->wait([] {
    return server::clientlist_client(1).points == std::numeric_limits<int32_t>::max() - 1;
  }));
  start_and_load();
  clients[1]->send_user(UmFinishedRace{61.5f, 20.1f, 3});
  clients[0]->send_user(UmFinishedRace{62.0f, 20.3f, 3});
  for (auto& c : clients) c->send_user(UmRaceDone{});
  ASSERT_TRUE(all([](ServerClientStub& c) { return c.has(UM_RESULTS); }));
  EXPECT_EQ(server::clientlist_client(1).points, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(server::clientlist_client(0).points, 2);
}

TEST(RaceResultsLines, NamesCannotAddFieldsToTheLog) {
  EXPECT_EQ(server::ntd_results_line(1, "A,B\n", "Car\"X", 60.5f, 20.25f, 3, 4),
            "1,A B,Car X,60.500000,20.250000,3,4\n");
  EXPECT_EQ(server::ntd_dnf_line("Ivo", "Car", -1, 1, 0), "DNF,Ivo,Car,DNF,DNF,1,0\n");
}

}  // namespace

namespace {

struct ScheduleCase {
  const char* name;
  int destinations;
  float step;
};

// The send schedule alone, tick by tick: at a step of one tick every
// destination is served at every tick; longer steps are spread so that,
// after the first second, not every destination is due at the same tick.
TEST(RaceSendSchedule, AtAStepOfOneEveryDestinationIsServedEveryTick) {
  const ScheduleCase cases[] = {
      {"two_at_one", 2, 1.0f},  {"three_at_one", 3, 1.0f},  {"ten_at_one", 10, 1.0f},
      {"four_at_two", 4, 2.0f}, {"ten_at_three", 10, 3.0f},
  };
  constexpr int kTicks = 1140;  // 20 s
  for (const ScheduleCase& c : cases) {
    SCOPED_TRACE(c.name);
    server::SendSchedule schedule;
    for (int slot = 0; slot < c.destinations; ++slot) schedule.add(slot, 0.0f);
    std::vector<int> served(size_t(c.destinations), 0);
    int ticks_missed = 0, most_in_a_tick = 0;
    for (int tick = 0; tick < kTicks; ++tick) {
      std::vector<int> now(size_t(c.destinations), 0);
      schedule.serve(tick, [&](int slot, int) {
        ++now[size_t(slot)];
        server::SendSchedule::Served s;
        s.step = c.step;
        return s;
      });
      int in_tick = 0;
      for (int slot = 0; slot < c.destinations; ++slot) {
        served[size_t(slot)] += now[size_t(slot)];
        in_tick += now[size_t(slot)];
        if (c.step == 1.0f && now[size_t(slot)] != 1) ++ticks_missed;
      }
      if (tick >= 57) most_in_a_tick = std::max(most_in_a_tick, in_tick);
    }
    EXPECT_EQ(ticks_missed, 0);
    // A longer step only stretches a little with the spreading.
    for (int n : served) EXPECT_GE(double(n), double(kTicks) / double(c.step) * 0.8);
    if (c.step > 1.0f) {
      EXPECT_LT(most_in_a_tick, c.destinations);
    }
  }
}

}  // namespace
