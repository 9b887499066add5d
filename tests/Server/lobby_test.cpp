/*
 * Plays host and guest against a real server session on loopback and checks who may do what in the
 * lobby. The fixture joins Hana first, which gives her slot 0 and the host's role, then Gus in
 * slot 1. Tests send user messages through the client stubs, let both sides settle, and then look
 * at the server's state, the lines clients were told and the operator's log. The last test swaps
 * in a fake clock to step through a minute.
 */
#include "Server/lobby.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "Server/clientlist.h"
#include "Server/transport.h"
#include "Server/wiring.h"
#include "server_client.h"
#include "tests/support/fake_time.h"

namespace {

using namespace netproto;

class Lobby : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.name = "Lobby";
    settings.accept_port = 0;
    server::shell_set_log_output([this](const std::string& line) { log.push_back(line); });
    server::SessionOptions options;
    options.lan_port = 0;
    options.lan_bind_ip = plat::kIpLoopback;
    std::string error;
    ASSERT_TRUE(server::session_start(&loop, &settings, options, &error)) << error;
    host = std::make_unique<ServerClientStub>(&loop, server::GetServerPort());
    ASSERT_TRUE(host->join());
    host->send_user(UmSetPlayerName{"Hana", 1, 0});
    guest = std::make_unique<ServerClientStub>(&loop, server::GetServerPort());
    ASSERT_TRUE(guest->join());
    guest->send_user(UmSetPlayerName{"Gus", 2, 0});
    both_settle();
    ASSERT_EQ(server::clientlist_host(), 0);
  }
  // The clients go before the session they are connected to. The log callback captures `this`, so
  // it is taken off before the fixture dies, but after session_stop, whose lines can still be
  // recorded.
  void TearDown() override {
    host.reset();
    guest.reset();
    server::session_stop();
    server::shell_set_log_output(nullptr);
  }
  // Alternates between the clients, because a message from one often causes an answer to the
  // other. Checks that something did not happen rely on these rounds too.
  void both_settle() {
    for (int i = 0; i < 10; ++i) {
      host->settle(2);
      guest->settle(2);
    }
  }
  // Matches a whole line exactly, while logged() accepts a part of a line. A negative check with
  // logged() is therefore the stricter of the two.
  static bool told(const ServerClientStub& c, const std::string& text) {
    auto t = c.texts();
    return std::find(t.begin(), t.end(), text) != t.end();
  }
  bool logged(const std::string& text) const {
    return std::any_of(log.begin(), log.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }

  plat::NetLoop loop;
  server::ServerSettings settings;
  std::vector<std::string> log;
  std::unique_ptr<ServerClientStub> host, guest;
};

TEST_F(Lobby, HostCommandsFromAnyoneElseAreIgnoredWithoutAnAnswer) {
  guest->send_user(UmKick{0});
  guest->send_user(UmSetPlayerLimit{2});
  guest->send_user(UmGiveHost{1});
  guest->send_user(UmSetGridMode{GridOrder::kRank});
  guest->send_user(UmResetPoints{});
  guest->send_user(UmClearBans{});
  both_settle();
  EXPECT_TRUE(server::SlotInUse(0));
  EXPECT_EQ(server::GetPlayerLimit(), 10);
  EXPECT_EQ(server::clientlist_host(), 0);
  EXPECT_EQ(server::lobby_state().grid_mode, GridOrder::kRandom);
  EXPECT_TRUE(guest->texts().size() <= 1u);  // only "Hana has joined" style lines, no refusal

  // The same commands from the host do get answers. The grid is already random, so that request is
  // refused to the host alone, and giving the role to oneself changes nothing.
  host->send_user(UmSetPlayerLimit{4});
  host->send_user(UmSetGridMode{GridOrder::kRandom});
  host->send_user(UmGiveHost{0});   // itself
  host->send_user(UmGiveHost{12});  // refused by its parser: slot out of range
  both_settle();
  EXPECT_EQ(server::GetPlayerLimit(), 4);
  EXPECT_TRUE(told(*guest, "Hana has set the player limit to 4"));
  EXPECT_TRUE(told(*host, "setgridmode: already in that mode"));
  EXPECT_FALSE(told(*guest, "setgridmode: already in that mode"));
  EXPECT_EQ(server::clientlist_host(), 0);

  host->send_user(UmGiveHost{1});
  both_settle();
  EXPECT_EQ(server::clientlist_host(), 1);
  EXPECT_TRUE(told(*host, "You have made Gus the host"));
  EXPECT_TRUE(told(*guest, "Hana has made you the host"));
  // The ready flag moves with the role: the new host counts as ready at once, and the old one has
  // to declare it again.
  EXPECT_EQ(server::clientlist_client(0).ready, 0);
  EXPECT_EQ(server::clientlist_client(1).ready, 1);
}

TEST_F(Lobby, ChatIsSharedOverTcpOnlyAndSlashLinesAreDropped) {
  host->send_user(UmChat{0, "hello"});
  host->send_user(UmChat{0, "/secret"});
  guest->send_datagram(datagram_encode_user(1, um_encode(UmChat{1, "by datagram"})));
  both_settle();
  // The slash line was sent after "hello", so finding "hello" as the last chat shows that the
  // slash line was never passed on.
  auto chat = guest->last<UmChat>();
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->line, "hello");
  EXPECT_EQ(chat->sender, 0);
  EXPECT_TRUE(logged("<Hana> hello"));
  EXPECT_FALSE(logged("/secret"));
  EXPECT_FALSE(logged("by datagram"));
  EXPECT_TRUE(logged("Invalid UDP message received, someone may be trying to hack the server"));
}

TEST_F(Lobby, HostPasswordIsNeededRateLimitedAndNeverLogged) {
  guest->send_user(UmGetHost{"anything"});
  both_settle();
  EXPECT_TRUE(guest->has(UM_GETHOST_FAILED));
  EXPECT_EQ(server::clientlist_host(), 0);

  server::lobby_state().host_password = "pit5top";
  // Drops the first refusal, which would otherwise satisfy the next check for UM_GETHOST_FAILED
  // without a new answer.
  guest->received.clear();
  guest->send_user(UmGetHost{"pit5top"});  // right, but too soon after the last try
  both_settle();
  EXPECT_TRUE(guest->has(UM_GETHOST_FAILED));
  EXPECT_EQ(server::clientlist_host(), 0);

  // Waits out the interval between tries in real time, with 50 ms to spare. The password is the
  // same as in the refused try, so timing alone makes the difference.
  plat::sleep_ms(server::kPasswordAttemptMs + 50);
  guest->received.clear();
  guest->send_user(UmGetHost{"pit5top"});
  both_settle();
  EXPECT_EQ(server::clientlist_host(), 1);
  EXPECT_TRUE(told(*guest, "You are now the host"));
  EXPECT_TRUE(told(*host, "Gus is now the host"));
  EXPECT_FALSE(logged("pit5top"));
}

TEST_F(Lobby, KickbanAndLimitsFollowTheServersFlags) {
  // The kickban flag governs both banning and clearing bans, and the other flag the player limit.
  // Here even the real host is refused, and is told why.
  server::lobby_state().kickban_allowed = false;
  server::lobby_state().limits_settable = false;
  host->send_user(UmKickBan{1});
  host->send_user(UmSetPlayerLimit{3});
  host->send_user(UmClearBans{});
  both_settle();
  EXPECT_TRUE(server::SlotInUse(1));
  EXPECT_TRUE(told(*host, "You cannot kickban on this server"));
  EXPECT_TRUE(told(*host, "You cannot set limits on this server"));
  EXPECT_TRUE(told(*host, "Bans are not allowed on this server"));
  EXPECT_EQ(server::GetPlayerLimit(), 10);

  server::lobby_state().kickban_allowed = true;
  host->send_user(UmKickBan{1});
  both_settle();
  EXPECT_TRUE(guest->has_transport(MSGTYPE_KICKED));
  EXPECT_TRUE(told(*host, "Gus has been kicked and banned by Hana"));
}

TEST_F(Lobby, DejitterRateIsSetReportedAndSwitchedOff) {
  host->send_user(UmSetDejitter{5000});
  both_settle();
  EXPECT_TRUE(told(*guest, "The server dejitter data rate has been set to 5000 bytes per second"));
  EXPECT_DOUBLE_EQ(server::ServerQueue()->release_rate(), 5000.0);
  guest->send_user(UmQueryDejitter{});
  // The query has to be answered before the host sets the rate to 0. The two messages come from
  // different clients, so without this pause the guest could be told of a disabled buffer instead
  // of 5000.
  both_settle();
  host->send_user(UmSetDejitter{0});
  both_settle();
  EXPECT_TRUE(told(*guest, "The server dejitter data rate is 5000 bytes per second"));
  EXPECT_TRUE(told(*guest, "The server dejitter buffer has been disabled"));
  EXPECT_DOUBLE_EQ(server::ServerQueue()->release_rate(), 0.0);
}

}  // namespace

namespace {

class LobbyOnAFakeClock : public Lobby {
 protected:
  // Built with the fixture and so before SetUp runs, which means the session starts on the fake
  // clock already.
  FakeTime time;
};

// Wrong host passwords reach the operator as a count, at once for the
// first and then at most once a minute; what was typed never does.
TEST_F(LobbyOnAFakeClock, WrongHostPasswordsAreToldAsACountAMinuteAndNeverAsText) {
  server::lobby_state().host_password = "pit5top";
  auto told_counts = [&] {
    std::vector<std::string> out;
    for (const std::string& l : log)
      if (l.find("wrong host password") != std::string::npos) out.push_back(l);
    return out;
  };
  // The clock stands still during the thirty tries. The first is reported at once as 1, and the
  // other 29 are held back for the next line.
  for (int i = 0; i < 30; ++i) guest->send_user(UmGetHost{"guess" + std::to_string(i)});
  ASSERT_TRUE(guest->wait([&] { return told_counts().size() == 1; }));
  both_settle();
  EXPECT_EQ(told_counts(), std::vector<std::string>{"1 wrong host password was tried by 1 client"});
  time.advance_ms(30000);
  both_settle();
  EXPECT_EQ(told_counts().size(), 1u);
  // Now 61000 ms have passed, beyond the minute that 30000 ms had not filled. The second line
  // holds the 29 tries still untold, so tries refused for coming too soon are counted as well.
  time.advance_ms(31000);
  ASSERT_TRUE(guest->wait([&] { return told_counts().size() == 2; }));
  EXPECT_EQ(told_counts()[1], "29 wrong host passwords were tried by 1 client");
  EXPECT_FALSE(logged("guess"));
}

}  // namespace
