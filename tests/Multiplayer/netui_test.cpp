// The client's entries of a network start: the server's command line, a
// connection that cannot begin, a server program that is missing, and where
// the LAN search goes.
#include "Multiplayer/netui.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "Multiplayer/lobby.h"
#include "NetClient/interface.h"
#include "NetClient/lan.h"
#include "platform/net.h"
#include "platform/time.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/support/case_names.h"
#include "tests/support/loopback_lan.h"

namespace {

std::vector<std::string> errors;
void error_box(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  errors.push_back(text);
}
void no_op() {}

using Args = std::vector<std::string>;

TEST(NetUi, ServerCommandLineHasThePortNameAndCommentAsSeparateWords) {
  EXPECT_EQ(netui_server_arguments(2000, "My \"Oval\"", "", 0, 3),
            (Args{"-clientspawn", "-port", "2000", "-name", "My \"Oval\"", "-comment", ""}));
  // A port whose low 16 bits are zero is the default one; the master
  // server's registration adds the location.
  EXPECT_EQ(netui_server_arguments(0x10000, "S", "c", 1, 12),
            (Args{"-clientspawn", "-port", "32240", "-name", "S", "-comment", "c", "-gamespy",
                  "-location", "12"}));
}

TEST(NetUi, AConnectionThatCannotBeginIsReportedAndEndsClientNetworking) {
  errors.clear();
  netui_net_connect(no_op, no_op, error_box);
  EXPECT_EQ(netui_is_running(), 1);
  EXPECT_EQ(netui_connect_to_server("no address", 32240), 0);
  EXPECT_EQ(errors, (Args{"Unable to connect to server"}));
  EXPECT_EQ(netui_is_running(), 0);
}

TEST(NetUi, AMissingServerProgramDoesNotStart) {
  // The test program's folder holds no "server" program.
  EXPECT_EQ(netui_spawn_server(32240, "New Server", "", 0, 0), 0);
}

// The game store of these tests: a fresh one, the program's put back after.
class LanSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = main_store;
    main_store = store_create();
  }
  void TearDown() override {
    netui_net_shutdown();
    store_free(main_store);
    main_store = saved_;
  }
  Store* saved_ = nullptr;
};

// With nothing in the store the search is the local network's broadcast, as
// a player's game sends it. The socket is looked at; nothing is sent.
TEST_F(LanSearch, WithoutSettingsItIsTheLocalNetworksBroadcast) {
  netui_net_connect(no_op, no_op, error_box);
  ASSERT_EQ(netui_is_running(), 1);
  const LanSearchTarget t = GetLanSearchTarget();
  EXPECT_EQ(t.address, "255.255.255.255");
  EXPECT_EQ(t.port, 32230);
  EXPECT_TRUE(t.socket_open);
  EXPECT_TRUE(t.broadcast) << "the LAN socket may send to a broadcast address";
}

// The store's address and port take the query there, read at the network start.
TEST_F(LanSearch, TheQueryGoesToTheAddressAndPortOfTheSettings) {
  plat::NetAddr bound;
  const int listener =
      plat::net_udp_open({plat::kIpLoopback, loopback_lan_port()}, plat::UdpOptions{}, &bound);
  ASSERT_NE(listener, plat::kNoSocket);
  loopback_lan_settings(main_store);
  netui_net_connect(no_op, no_op, error_box);
  ASSERT_EQ(netui_is_running(), 1);
  EXPECT_EQ(GetLanSearchTarget().address, "127.0.0.1");
  EXPECT_EQ(GetLanSearchTarget().port, loopback_lan_port());

  netui_query_lan_servers(nullptr);
  uint8_t got[64];
  long n = -1;
  const uint64_t end = plat::monotonic_ms() + 20000;  // generous on a loaded machine
  while (n < 0 && plat::monotonic_ms() < end) {
    plat::NetAddr from;
    int err = 0;
    n = plat::net_recv_from(listener, got, sizeof got, &from, &err);
    if (n < 0) plat::sleep_ms(1);
  }
  plat::net_close(listener);
  const netproto::Bytes query = netproto::lan_query_encode();
  ASSERT_EQ(n, long(query.size())) << "the LAN query reached the settings' port";
  EXPECT_EQ(netproto::Bytes(got, got + n), query);
}

struct BadSetting {
  const char* name;
  const char* address;  // nullptr: the key is absent
  int port;             // -999: the key is absent
  const char* address_taken;
  int port_taken;
};
void PrintTo(const BadSetting& c, std::ostream* os) { *os << c.name; }

class LanSearchSettings : public LanSearch, public ::testing::WithParamInterface<BadSetting> {};

TEST_P(LanSearchSettings, AValueThatIsNoAddressOrPortTakesItsDefault) {
  const BadSetting& c = GetParam();
  store_push_section(main_store, "comms settings");
  if (c.address) store_set_string(main_store, "lan search address", c.address);
  if (c.port != -999) store_set_int(main_store, "lan search port", c.port);
  store_pop_section(main_store);
  const NetuiLanSearch got = netui_lan_search_settings();
  EXPECT_EQ(got.address, c.address_taken);
  EXPECT_EQ(got.port, c.port_taken);
}

INSTANTIATE_TEST_SUITE_P(
    Values, LanSearchSettings,
    ::testing::Values(BadSetting{"absent", nullptr, -999, "255.255.255.255", 32230},
                      BadSetting{"given", "10.1.255.255", 4000, "10.1.255.255", 4000},
                      BadSetting{"host_name", "lan.example", 4000, "255.255.255.255", 4000},
                      BadSetting{"empty_address", "", 4000, "255.255.255.255", 4000},
                      BadSetting{"octet_above_255", "10.0.0.256", 1, "255.255.255.255", 1},
                      BadSetting{"port_zero", "127.0.0.1", 0, "127.0.0.1", 32230},
                      BadSetting{"port_negative", "127.0.0.1", -1, "127.0.0.1", 32230},
                      BadSetting{"port_above_65535", "127.0.0.1", 65536, "127.0.0.1", 32230},
                      BadSetting{"port_65535", "127.0.0.1", 65535, "127.0.0.1", 65535}),
    case_name);

}  // namespace
