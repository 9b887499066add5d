/*
 * Runs a server session inside the test process and checks how it reconciles the tracks and cars
 * its clients report: the lists in common, the rejections, and the track and vehicle class that
 * result. The fixture starts the session and joins a host whose data is the reference; tests then
 * join further clients with altered copies. Checks look both at the server's state and at the
 * messages the clients received. Clients and server share one thread and loop, so settle() has to
 * run between a send and its check.
 */
#include "Server/server_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "Server/clientlist.h"
#include "Server/lobby.h"
#include "Server/transport.h"
#include "Server/wiring.h"
#include "server_client.h"

namespace {

using namespace netproto;

// A client's data: tracks and cars with checksums and vehicle types.
struct Data {
  // The lists run in parallel: track_sums[i] belongs to tracks[i], and types[i] and car_sums[i] to
  // cars[i]. Whoever changes one must keep the others the same length and order.
  std::vector<std::string> tracks;
  std::vector<uint32_t> track_sums;
  std::vector<std::string> cars;
  std::vector<uint8_t> types;
  std::vector<uint32_t> car_sums;
  uint32_t default_track = 7;
  uint32_t program = 99;
  UmAvailabilityLocal message() const {
    UmAvailabilityLocal m;
    m.tracks = tracks;
    m.track_checksums = track_sums;
    m.cars = cars;
    m.vehicle_types = types;
    m.car_checksums = car_sums;
    m.track_data_checksum = default_track;
    m.program_checksum = program;
    return m;
  }
};

const Data kHost = {
    {"oval", "bowl"}, {1, 2}, {"stocker", "late", "modified"}, {0, 1, 2}, {10, 11, 12}};

class DataChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.name = "Checks";
    settings.accept_port = 0;
    server::shell_set_log_output([this](const std::string& line) { log.push_back(line); });
    server::SessionOptions options;
    options.lan_port = 0;
    options.lan_bind_ip = plat::kIpLoopback;
    std::string error;
    ASSERT_TRUE(server::session_start(&loop, &settings, options, &error)) << error;
    host = join("Hana", kHost);
  }
  void TearDown() override {
    // The clients hold a pointer to the loop and close their sockets here, while the session still
    // runs.
    clients.clear();
    server::session_stop();
    // The log callback captures the fixture, so it must be removed before the fixture is
    // destroyed.
    server::shell_set_log_output(nullptr);
  }
  ServerClientStub* join(const std::string& name, const Data& data) {
    // Held by pointer so that `host` and other returned pointers stay valid when the vector grows.
    clients.push_back(std::make_unique<ServerClientStub>(&loop, server::GetServerPort()));
    ServerClientStub* c = clients.back().get();
    EXPECT_TRUE(c->join());
    // The name goes out before the data because the server's texts about failed data quote it. The
    // number is the client count after the push: 1 for the host, 2 for the next client.
    c->send_user(UmSetPlayerName{name, int32_t(clients.size()), 0});
    c->send_user(data.message());
    settle();
    return c;
  }
  void settle() {
    // A client reads only its own sockets, so the turns alternate: a message that one client
    // causes for another is picked up in a later turn. With two clients this makes 10 * 2 * 2 = 40
    // loop rounds.
    for (int i = 0; i < 10; ++i)
      for (auto& c : clients) c->settle(2);
  }
  static bool told(const ServerClientStub& c, const std::string& text) {
    auto t = c.texts();
    return std::find(t.begin(), t.end(), text) != t.end();
  }

  plat::NetLoop loop;
  server::ServerSettings settings;
  std::vector<std::string> log;
  std::vector<std::unique_ptr<ServerClientStub>> clients;
  ServerClientStub* host = nullptr;
};

TEST_F(DataChecks, AloneTheHostsListsAreTheCommonLists) {
  EXPECT_EQ(server::server_info_common_tracks(), kHost.tracks);
  EXPECT_EQ(server::server_info_common_cars(), kHost.cars);
  auto common = host->last<UmAvailabilityCommon>();
  ASSERT_TRUE(common);
  EXPECT_EQ(common->cars, kHost.cars);
  // No client has chosen a track; the expected one is the first in the host's list.
  EXPECT_EQ(server::lobby_state().track_folder, "oval");
}

TEST_F(DataChecks, ClientsThatFailAreRejectedWithTheirReasonAndLoseTheirLists) {
  struct Case {
    const char* name;
    Data data;
    int reason;
    const char* everyone_sees;
  };
  Data bad_car = kHost;
  // Index 1 is "late", whose right checksum is 11; the expected text names that car.
  bad_car.car_sums[1] = 666;
  Data bad_track = kHost;
  bad_track.track_sums[0] = 666;
  Data bad_default = kHost;
  bad_default.default_track = 8;
  Data no_track = kHost;
  // A name the host lacks leaves no track in common. The checksum list is replaced along with it
  // to stay parallel.
  no_track.tracks = {"elsewhere"};
  no_track.track_sums = {5};
  Data no_car = kHost;
  no_car.cars = {"bicycle"};
  no_car.types = {0};
  no_car.car_sums = {5};
  // Combines both failures: reason 1 stands for no common track, 2 for no common car and 3 for
  // both, while the checksum cases all expect 4.
  Data neither = no_track;
  neither.cars = no_car.cars;
  neither.types = no_car.types;
  neither.car_sums = no_car.car_sums;
  const Case cases[] = {
      {"car_checksum", bad_car, 4, "Gus failed checksum on car late"},
      {"track_checksum", bad_track, 4, "Gus failed checksum on track oval"},
      {"default_track", bad_default, 4, "Gus failed default track checksum"},
      {"no_common_track", no_track, 1, nullptr},
      {"no_common_car", no_car, 2, nullptr},
      {"neither", neither, 3, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerClientStub* gus = join("Gus", c.data);
    auto rejected = gus->last<UmRejected>();
    ASSERT_TRUE(rejected);
    EXPECT_EQ(rejected->value, c.reason);
    // A null text marks a case whose rejection is checked by its reason alone.
    if (c.everyone_sees) {
      EXPECT_TRUE(told(*host, c.everyone_sees));
    }
    const int slot = gus->id->slot;
    EXPECT_TRUE(server::clientlist_client(slot).car_names.empty());
    // A rejected client must not narrow the lists: the host's cars remain the common ones even
    // when the newcomer had only "bicycle".
    EXPECT_EQ(server::server_info_common_cars(), kHost.cars);
    EXPECT_TRUE(server::SlotInUse(slot));  // the connection stays open
    // Destroys the stub, so `gus` dangles from here on. The settle() after it gives the server
    // rounds to notice the closed connection before the next case joins.
    clients.pop_back();
    settle();
  }
}

TEST_F(DataChecks, ProgramCheckOffIsOnlyToldAndAVanishedTrackMovesTheChoice) {
  Data other = kHost;
  // The host sends 99; a 0 is expected to bring a notice rather than a rejection.
  other.program = 0;
  other.tracks = {"bowl"};
  // Matches the host's checksum for "bowl", so the track lists differ only by the absent "oval".
  other.track_sums = {2};
  // The host chose the oval; the newcomer lacks it.
  ServerClientStub* gus = join("Gus", other);
  EXPECT_FALSE(gus->last<UmRejected>());
  EXPECT_TRUE(told(*host, "Gus has their game EXE check turned off"));
  EXPECT_EQ(server::server_info_common_tracks(), std::vector<std::string>{"bowl"});
  EXPECT_EQ(server::lobby_state().track_folder, "bowl");
  auto choice = gus->last<UmTrackChoice>();
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->folder, "bowl");
}

TEST_F(DataChecks, VehicleClassMovesToOneThatSomeCommonCarHas) {
  Data two = kHost;
  // The common cars then have types 0 and 2, leaving type 1 without a car.
  two.cars = {"stocker", "modified"};
  two.types = {0, 2};
  two.car_sums = {10, 12};
  join("Gus", two);
  // Starting from the server's current settings means the vehicle class is the only change the
  // host asks for.
  UmGameSettings gs = server::lobby_game_settings_message();
  gs.vehicle_class = 1;  // no common Late Model
  host->send_user(gs);
  settle();
  EXPECT_EQ(server::lobby_state().settings.vehicle_class, 2);
  // Every client's car is of the class now.
  for (int slot = 0; slot < 2; ++slot)
    EXPECT_EQ(server::clientlist_client(slot).car, "modified") << slot;
}

}  // namespace
