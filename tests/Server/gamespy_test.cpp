/*
 * Checks the server-list module from its ciphers up to its traffic on real loopback sockets. The
 * cipher and rules-text tests call plain functions; the query tests send text from an `asker`
 * socket, run the loop that serves the query port and read back what arrives. The module's state
 * is global to the process, so a start has to come before the setters and a shutdown has to
 * follow, or one test's host name and players would show in another. The heartbeat test passes no
 * loop and drives the module with GameSpyPoll on a fake clock instead.
 */
#include "Server/gamespy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NetClient/list_cipher.h"
#include "platform/net.h"
#include "tests/support/fake_time.h"

namespace {

using namespace netproto;

// Two lower-case digits a byte, high half first: 0xEA gives "ea". The loop variable is unsigned
// because a negative char would index before the digit table.
std::string hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

TEST(ListCodes, CipherBase64AndListCodeGiveTheirKnownValues) {
  std::string data = "ABCDEF";
  list_stream_cipher("tEsT42", reinterpret_cast<uint8_t*>(data.data()), data.size());
  EXPECT_EQ(hex(data), "eae88639d804");
  // The validate code is the base64 form of the cipher bytes just checked: ea e8 86 gives "6uiG"
  // and 39 d8 04 gives "OdgE".
  EXPECT_EQ(list_validate("tEsT42", "ABCDEF"), "6uiGOdgE");
  EXPECT_EQ(list_client_validate("tEsT42", "ABCDEF"), "nq31bew2");

  // RFC 4648's values; a short last group is filled with zero bits and
  // still gives four characters, with no "=".
  auto b64 = [](const std::string& s) {
    return list_base64(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  EXPECT_EQ(b64("foobar"), "Zm9vYmFy");
  EXPECT_EQ(b64("foob"), "Zm9vYgAA");
  EXPECT_EQ(b64("f"), "ZgAA");
  EXPECT_EQ(b64(""), "");

  const uint8_t key[] = {1, 2, 3, 4, 5};
  // Zero bytes as input leave the bare key stream in the buffer, so the expected text pins the
  // stream itself over 70 bytes.
  std::vector<uint8_t> stream(70, 0);
  ListCode(key, sizeof key).apply(stream.data(), stream.size());
  EXPECT_EQ(hex(std::string(stream.begin(), stream.end())),
            "bcec3cb613eb0ae48b09f0c9f22b32f28813ddcf972a4862c54456efbc2aaedc68be642074d5c0159028"
            "d39bb00b0858df0dea08e1a637ce9886912af14f6269d4b2e2090d87");
  // The same key stream undoes it, whatever the chunks.
  ListCode again(key, sizeof key);
  again.apply(stream.data(), 10);
  again.apply(stream.data() + 10, 60);
  EXPECT_EQ(stream, std::vector<uint8_t>(70, 0));
}

// The query socket on loopback with a master server of ours.
class QueryAnswers : public ::testing::Test {
 protected:
  // Port 0 lets the system choose free ports, and the master's chosen port is read back into the
  // settings. The setters come after gamespy_query_init because a session's start clears such
  // values.
  void SetUp() override {
    master = plat::net_udp_open({plat::kIpLoopback, 0}, {}, &master_addr);
    asker = plat::net_udp_open({plat::kIpLoopback, 0}, {}, &asker_addr);
    server::GameSpySettings s;
    s.base_port = 0;
    s.secret_key = "tEsT42";
    s.master_host = "127.0.0.1";
    s.master_port = master_addr.port;
    server::GameSpyReport report;
    report.host_port = [] { return uint16_t(32240); };
    report.num_players = [] { return 2; };
    report.max_players = [] { return 10; };
    ASSERT_EQ(server::gamespy_query_init(&loop, s, report), 0);
    // A backslash separates keys and values in a reply, so the one in this name has to come out as
    // "/": the status test expects Night/Oval.
    server::SetHostName("Night\\Oval");
    server::SetMapName("Dirt Oval");
    server::SetLocation(7);
    server::SetRulesString(server::server_info_build_rules({}));
    server::SetPlayerString(0, "\\name_0\\Rita\\ping_0\\40\\points_0\\3");
  }
  void TearDown() override {
    server::gamespy_query_shutdown();
    for (int i = 0; i < 16; ++i) server::SetPlayerString(i, "");
    plat::net_close(master);
    plat::net_close(asker);
  }
  // The port is looked up at each call because the system chose it. A failed send is not reported
  // here; it shows as a missing reply in take().
  void ask(const std::string& q) {
    int err = 0;
    plat::net_send_to(asker, q.data(), q.size(), {plat::kIpLoopback, server::gamespy_query_port()},
                      &err);
  }
  // Every datagram that arrives on `socket` within a short real time.
  std::vector<std::string> take(int socket, int ms = 150) {
    std::vector<std::string> out;
    const uint64_t end = plat::monotonic_ms() + uint64_t(ms);
    while (plat::monotonic_ms() < end) {
      // The server answers on this same thread, so nothing would arrive without running its loop
      // here. The window is waited out in full even after a reply, which lets the callers' exact
      // counts catch surplus packets.
      loop.run_once(2);
      char buf[2000];
      plat::NetAddr from;
      int err = 0;
      long n;
      while ((n = plat::net_recv_from(socket, buf, sizeof buf, &from, &err)) > 0)
        out.emplace_back(buf, size_t(n));
    }
    return out;
  }

  plat::NetLoop loop;
  int master = -1, asker = -1;
  plat::NetAddr master_addr, asker_addr;
};

TEST_F(QueryAnswers, StatusHoldsEveryKeyWithItsQueryIdAndFinal) {
  ask("\\status\\");
  std::vector<std::string> replies = take(asker);
  ASSERT_EQ(replies.size(), 1u);
  const std::string& r = replies[0];
  for (const char* key :
       {"\\gamename\\rva2d\\gamever\\1.00\\location\\7", "\\hostname\\Night/Oval",
        "\\hostport\\32240", "\\mapname\\Dirt Oval", "\\gametype\\racing", "\\numplayers\\2",
        "\\maxplayers\\10", "\\gamemode\\openplaying",
        "\\version\\1.00\\comment\\\\results log\\Off", "\\name_0\\Rita", "\\final\\\\queryid\\"})
    EXPECT_NE(r.find(key), std::string::npos) << key << " in " << r;
}

TEST_F(QueryAnswers, EchoSecureAndLongRepliesSplitIntoPackets) {
  ask("\\echo\\abc");
  auto echo = take(asker);
  ASSERT_EQ(echo.size(), 1u);
  // rfind with position 0 is a prefix test: the echoed text must open the reply, with the final
  // key and the query id behind it.
  EXPECT_EQ(echo[0].rfind("\\echo\\abc\\final\\\\queryid\\", 0), 0u) << echo[0];

  // Two queries in one datagram share one reply. The validate value equals list_validate for the
  // same key and challenge, and follows the last key of the basic part.
  ask("\\basic\\\\secure\\ABCDEF");
  auto secure = take(asker);
  ASSERT_EQ(secure.size(), 1u);
  EXPECT_NE(secure[0].find("\\location\\7\\validate\\6uiGOdgE\\final\\"), std::string::npos)
      << secure[0];

  // Sixteen long player strings and long rules pass 1350 characters.
  for (int i = 0; i < 16; ++i)
    server::SetPlayerString(i, "\\name_" + std::to_string(i) + "\\" +
                                   std::string(50, 'a' + char(i)) + "\\ping_" + std::to_string(i) +
                                   "\\1");
  // The player strings come to 10 * 67 + 6 * 69 = 1084 characters and the rules to 409, so these
  // 1493 alone overflow one packet.
  server::SetRulesString("\\comment\\" + std::string(400, 'r'));
  ask("\\status\\");
  auto parts = take(asker);
  ASSERT_GE(parts.size(), 2u);
  for (size_t i = 0; i < parts.size(); ++i) {
    EXPECT_LT(parts[i].size(), server::kReplyPacketChars + 20);
    EXPECT_NE(parts[i].find("\\queryid\\"), std::string::npos);
    // Just the last part may carry the final key, as it tells the asker that the answer is
    // complete. The check takes the parts in their order of arrival.
    EXPECT_EQ(parts[i].find("\\final\\") != std::string::npos, i + 1 == parts.size());
  }
}

// A server session's start clears what the last one reported: its players,
// host name, map and game mode are not told to the next session's askers.
TEST_F(QueryAnswers, NextSessionReportsNothingOfTheLastOne) {
  server::SetGameMode("exiting");
  server::gamespy_query_shutdown();
  server::GameSpySettings s;
  s.base_port = 0;
  s.secret_key = "tEsT42";
  s.master_host = "127.0.0.1";
  s.master_port = master_addr.port;
  // The new session gets an empty report and none of the setters are called, so a value of the old
  // session in the reply could only be left over.
  ASSERT_EQ(server::gamespy_query_init(&loop, s, {}), 0);
  take(master);  // the new session's first heartbeat
  ask("\\status\\");
  std::vector<std::string> replies = take(asker);
  ASSERT_EQ(replies.size(), 1u);
  const std::string& r = replies[0];
  for (const char* gone : {"Rita", "Night", "Dirt Oval", "exiting", "\\location\\7"})
    EXPECT_EQ(r.find(gone), std::string::npos) << gone << " in " << r;
  EXPECT_NE(r.find("\\gamemode\\openplaying"), std::string::npos) << r;
}

TEST_F(QueryAnswers, FloodFromOneSourceIsAnsweredOnlyUpToItsRate) {
  // The loop does not run between these sends, so the queries pile up in the socket and are served
  // in a burst by take().
  for (int i = 0; i < 100; ++i) ask("\\status\\");
  auto replies = take(asker, 300);
  EXPECT_LE(replies.size(), size_t(2 * server::kQueriesPerSourcePerSecond));
  EXPECT_GT(server::gamespy_counts().limited, 80u);
}

TEST(Heartbeats, AtOnceThenEveryThirtySecondsUntilQueriedThenEveryFiveMinutes) {
  FakeTime time;
  plat::NetLoop loop;
  plat::NetAddr master_addr, asker_addr;
  int master = plat::net_udp_open({plat::kIpLoopback, 0}, {}, &master_addr);
  int asker = plat::net_udp_open({plat::kIpLoopback, 0}, {}, &asker_addr);
  server::GameSpySettings s;
  s.base_port = 0;
  s.master_host = "127.0.0.1";
  s.master_port = master_addr.port;
  ASSERT_EQ(server::gamespy_query_init(nullptr, s, {}), 0);
  // Empties the master's socket and counts what was there, so the next call sees just newer
  // heartbeats. The text compared is 11 characters long, both backslashes included.
  auto beats = [&] {
    int n = 0;
    char buf[600];
    plat::NetAddr from;
    int err = 0;
    plat::sleep_ms(5);
    while (plat::net_recv_from(master, buf, sizeof buf, &from, &err) > 0) {
      EXPECT_EQ(std::string(buf, 11), "\\heartbeat\\");
      ++n;
    }
    return n;
  };
  server::GameSpyPoll();
  EXPECT_EQ(beats(), 1);
  for (int i = 0; i < 3; ++i) {
    time.advance_ms(30001);
    server::GameSpyPoll();
    EXPECT_EQ(beats(), 1) << i;
  }
  // A query stops the fast heartbeats.
  int err = 0;
  plat::net_send_to(asker, "\\basic\\", 7, {plat::kIpLoopback, server::gamespy_query_port()}, &err);
  plat::sleep_ms(5);
  // This poll has to read the query before the clock moves. Otherwise the next heartbeat would
  // still be due after thirty seconds.
  server::GameSpyPoll();
  time.advance_ms(30001);
  server::GameSpyPoll();
  EXPECT_EQ(beats(), 0);
  // With the 30001 ms before it, 330001 ms have passed since the last heartbeat. That is over five
  // minutes, and one heartbeat is sent, not one for each interval missed.
  time.advance_ms(300000);
  server::GameSpyPoll();
  EXPECT_EQ(beats(), 1);
  server::gamespy_query_shutdown();
  plat::net_close(master);
  plat::net_close(asker);
}

TEST(RulesText, ShowsTheGameOnlyWithSomeoneConnected) {
  server::RulesState s;
  s.comment = "a\\b";
  EXPECT_EQ(server::server_info_build_rules(s), "\\version\\1.00\\comment\\a/b\\results log\\Off");
  s.anyone_connected = true;
  s.mode = netproto::GameMode::kSeries;
  s.laps = 12;
  s.wetness = 0.25f;
  s.damage = 2;
  s.tyre_wear = true;
  s.results_log = true;
  // Wetness is shown as a percentage, 0.25 giving 25.00, and damage 2 as "Simulation". While
  // nobody was connected, the mode, laps, wetness, damage and tyre wear keys were left out.
  EXPECT_EQ(server::server_info_build_rules(s),
            "\\version\\1.00\\comment\\a/b\\mode\\Series\\laps\\12\\wetness\\25.00\\damage\\"
            "Simulation\\tyre wear\\On\\results log\\On");
}

}  // namespace
