// Client networking as the game runs it, against a stand-in server on
// loopback: the frame delivers the transport's posts, the hello answers the
// identification, the client list and the availability lists follow the
// server's messages, and the player reads the network error texts when the
// server refuses or goes away.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <thread>

#include "Multiplayer/avail.h"
#include "Multiplayer/clientlist.h"
#include "Multiplayer/netui.h"
#include "NetClient/interface.h"
#include "tests/Multiplayer/demo_catalogues.h"
#include "tests/NetClient/stand_in_server.h"
#include "tests/support/case_names.h"

using namespace netproto;

namespace {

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

class NetUiServer : public DemoCatalogues {
 protected:
  void SetUp() override {
    DemoCatalogues::SetUp();
    g_boxes.clear();
    ASSERT_TRUE(server.ok());
    netui_net_connect(no_op, no_op, error_box);
    ASSERT_EQ(netui_is_running(), 1);
  }
  void TearDown() override {
    netui_net_shutdown();
    DemoCatalogues::TearDown();
  }
  // Runs the networking frame until `done` holds (bounded in real time).
  template <typename Done>
  bool frames_until(Done done) {
    const uint64_t end = plat::monotonic_ms() + StandInServer::kWaitMs;
    while (plat::monotonic_ms() < end) {
      netui_net_frame();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // Up to the hello the game sends when the server has identified it.
  void identify(int slot) {
    ASSERT_EQ(netui_connect_to_server("127.0.0.1", server.tcp_addr.port), 1);
    ASSERT_TRUE(server.accept());
    server.send_client_id(slot);
    std::atomic<bool> got_hello{false};
    std::atomic<bool> read_done{false};
    std::thread reader([&] {
      const auto f = server.read_frame();
      got_hello = f && frame_parse(*f, Carrier::Tcp) &&
                  um_parse<UmHello>(frame_parse(*f, Carrier::Tcp)->user).has_value();
      read_done = true;
    });
    frames_until([] { return GetClientState() == CLIENT_CONNECTED && GetClientID() != 0; });
    // The hello goes out from a later frame than the one that sees the id:
    // the frames run on until the server has read it.
    frames_until([&] { return read_done.load(); });
    reader.join();
    ASSERT_TRUE(got_hello);
  }

  StandInServer server;
};

TEST_F(NetUiServer, TheServersListsFillTheClientListAndTheCommonLists) {
  identify(6);
  UmSlotList slots;
  slots.in_use[6] = slots.in_use[9] = 1;
  server.send_user(slots);
  server.send_user(UmSetPlayerName{"Rival", 8, 9});
  server.send_user(UmHostId{9});
  server.send_user(UmSetReady{1, 9});
  server.send_user(UmAvailabilityCommon{{tracklist_names[0]}, {carlist_names[0]}});
  ASSERT_TRUE(frames_until([] { return avail_common_car_count() == 1; }));
  EXPECT_EQ(client_slots[9].in_use, 1);
  EXPECT_STREQ(client_slots[9].player_name, "Rival");
  EXPECT_EQ(client_slots[9].car_number, 8);
  EXPECT_EQ(client_slots[9].ready, 1);
  EXPECT_EQ(clientlist_host_slot, 9);
  EXPECT_STREQ(avail_common_track(0), tracklist_names[0].c_str());

  // Asked again, the game sends its local lists.
  server.send_user(UmRequestAvailability{});
  std::optional<Bytes> frame;
  std::thread reader([&] { frame = server.read_frame(); });
  frames_until([&] { return frame.has_value(); });
  reader.join();
  ASSERT_TRUE(frame.has_value());
  const auto t = frame_parse(*frame, Carrier::Tcp);
  ASSERT_TRUE(t.has_value());
  const auto lists = um_parse<UmAvailabilityLocal>(t->user);
  ASSERT_TRUE(lists.has_value());
  EXPECT_EQ(int(lists->cars.size()), carlist_count);
}

struct Ending {
  std::string name;
  UserMessage rejection;  // sent unless it is a hello
  uint8_t notice;         // a transport notice before the close, 0 for none
  std::string box;
};
void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class NetUiServerEnding : public NetUiServer, public ::testing::WithParamInterface<Ending> {};

TEST_P(NetUiServerEnding, ThePlayerReadsWhyAndNetworkingEnds) {
  const Ending& e = GetParam();
  identify(1);
  if (!std::holds_alternative<UmHello>(e.rejection)) server.send_user(e.rejection);
  if (e.notice) server.send_frame(e.notice);
  server.close_client();
  ASSERT_TRUE(frames_until([] { return !g_boxes.empty(); }));
  EXPECT_EQ(g_boxes, std::vector<std::string>{e.box});
  EXPECT_EQ(netui_is_running(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NetUiServerEnding,
    ::testing::Values(
        Ending{"ServerQuit", UmHello{}, MSGTYPE_SERVERQUIT, "error : The server has quit"},
        Ending{"Kicked", UmHello{}, MSGTYPE_KICKED, "error : You have been kicked off"},
        Ending{"ServerGone", UmHello{}, 0, "error : Disconnected from server"},
        Ending{"TracksAndCarsRejected", UmRejected{3}, 0,
               "error : None of the local tracks or cars match with this game"},
        Ending{"VersionRejected", UmVersionRejected{}, 0,
               "error : The server rejected\nyour identification -\nincompatible version?"}),
    case_name);

TEST_F(NetUiServer, AServerThatDoesNotAnswerTheConnectIsReported) {
  StandInServer closed;
  const uint16_t port = closed.tcp_addr.port;
  closed.stop_listening();
  ASSERT_EQ(netui_connect_to_server("127.0.0.1", port), 1);
  ASSERT_TRUE(frames_until([] { return !g_boxes.empty(); }));
  EXPECT_EQ(g_boxes, std::vector<std::string>{"unable to connect to server"});
  EXPECT_EQ(netui_is_running(), 0);
}

}  // namespace
