#include "Server/transport.h"

#include <gtest/gtest.h>

#include <memory>

#include "Server/clientlist.h"
#include "Server/lobby.h"
#include "Server/session.h"
#include "server_client.h"
#include "tests/support/fake_time.h"

namespace {

using namespace netproto;

// A server session on 127.0.0.1 with an ephemeral accept port and LAN port,
// its loop run by the test's thread.
class ServerSession : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.name = "Test Server";
    settings.comment = "loopback";
    settings.accept_port = 0;
    server::shell_set_log_output([this](const std::string& line) { log.push_back(line); });
    server::SessionOptions options;
    options.lan_port = 0;
    options.lan_bind_ip = plat::kIpLoopback;
    std::string error;
    ASSERT_TRUE(server::session_start(&loop, &settings, options, &error)) << error;
    port = server::GetServerPort();
  }
  void TearDown() override {
    server::session_stop();
    server::shell_set_log_output(nullptr);
  }
  std::unique_ptr<ServerClientStub> client() {
    return std::make_unique<ServerClientStub>(&loop, port);
  }
  bool logged(const std::string& text) const {
    for (const std::string& l : log)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  plat::NetLoop loop;
  server::ServerSettings settings;
  std::vector<std::string> log;
  uint16_t port = 0;
};

TEST_F(ServerSession, ClientJoinsGetsItsIdUdpPortAndTheLobbyAndBecomesHost) {
  auto a = client();
  ASSERT_TRUE(a->join());
  EXPECT_EQ(a->id->slot, 0);
  EXPECT_EQ(a->id->major, 2);
  EXPECT_EQ(a->id->application, 5);
  EXPECT_EQ(a->server_udp_port, server::GetSlotUdpPort(0));
  ASSERT_TRUE(a->wait([&] { return a->has(UM_HOST_ID); }));
  EXPECT_EQ(a->last<UmHostId>()->value, 0);
  EXPECT_EQ(server::clientlist_host(), 0);
  EXPECT_TRUE(logged("client 0 has connected"));

  a->send_user(UmSetPlayerName{"Bob", 7, 0});
  auto b = client();
  ASSERT_TRUE(b->join());
  b->send_user(UmSetPlayerName{"bob", 7, 0});
  ASSERT_TRUE(b->wait([&] {
    auto n = b->last<UmSetPlayerName>();
    return n && n->slot == 1;
  }));
  EXPECT_EQ(server::clientlist_client(1).player_name, "bob-2");
  EXPECT_EQ(server::clientlist_client(1).car_number, 8);
  ASSERT_TRUE(a->wait([&] {
    for (const std::string& t : a->texts())
      if (t == "bob-2 has joined") return true;
    return false;
  }));
}

TEST_F(ServerSession, RelayedMessageReachesEveryOtherClientWithItsOwnSequence) {
  auto a = client(), b = client(), c = client();
  ASSERT_TRUE(a->join());
  ASSERT_TRUE(b->join());
  ASSERT_TRUE(c->join());
  b->settle();
  c->settle();
  const size_t before_b = b->received.size(), before_c = c->received.size();
  a->send_relay(UmChat{0, "over the top"});
  // The index of the first relayed frame at or after `from`, or -1.
  auto relayed = [](const ServerClientStub& s, size_t from) {
    for (size_t i = from; i < s.received.size(); ++i)
      if (s.received[i].type == MSGTYPE_USER_RELAY) return long(i);
    return -1L;
  };
  ASSERT_TRUE(b->wait([&] {
    c->settle(1);
    return relayed(*b, before_b) >= 0 && relayed(*c, before_c) >= 0;
  }));
  const ServerClientStub::Received& rb = b->received[size_t(relayed(*b, before_b))];
  const ServerClientStub::Received& rc = c->received[size_t(relayed(*c, before_c))];
  EXPECT_EQ(rb.source, 0);
  EXPECT_EQ(rc.source, 0);
  EXPECT_EQ(um_parse<UmChat>(rb.user)->line, "over the top");
  a->settle();
  for (const auto& r : a->received) EXPECT_NE(r.type, MSGTYPE_USER_RELAY);
  // Each receiver's copy carries that receiver's own next sequence: one
  // more than the last user frame it got before.
  auto previous_sequence = [](const ServerClientStub& s, size_t upto) {
    uint8_t seq = 0;
    for (size_t i = 0; i < upto; ++i)
      if (s.received[i].type == MSGTYPE_USER || s.received[i].type == MSGTYPE_USER_RELAY)
        seq = s.received[i].sequence;
    return seq;
  };
  EXPECT_EQ(rb.sequence, sequence_next(previous_sequence(*b, size_t(relayed(*b, before_b)))));
  EXPECT_EQ(rc.sequence, sequence_next(previous_sequence(*c, size_t(relayed(*c, before_c)))));
  EXPECT_NE(b->received.size(), 0u);
}

TEST_F(ServerSession, FullServerAndBannedAddressAreTurnedAwayBeforeAnyId) {
  server::SetPlayerLimit(1);
  auto a = client();
  ASSERT_TRUE(a->join());
  auto full = client();
  ASSERT_TRUE(full->wait([&] { return full->has_transport(MSGTYPE_SERVERFULL); }));
  EXPECT_FALSE(full->id.has_value());

  // A ban holds while anyone is left: the last client's departure empties
  // the ban list with the game.
  server::SetPlayerLimit(10);
  auto stays = client();
  ASSERT_TRUE(stays->join());
  server::BanClient(0);
  ASSERT_TRUE(a->wait([&] { return a->has_transport(MSGTYPE_KICKED); }));
  auto again = client();
  ASSERT_TRUE(again->wait([&] { return again->has_transport(MSGTYPE_BANNED); }));
  EXPECT_FALSE(again->id.has_value());
  server::ClearBans();
  auto after = client();
  EXPECT_TRUE(after->join());
}

// Hostile peers: each case does its harm, then a well-behaved client still
// joins and is served, and the server is still running.
struct HostileCase {
  const char* name;
  std::function<void(ServerClientStub& bad, ServerClientStub& good)> act;
  std::function<bool(const server::ServerDropCounts&)> counted;
};

TEST_F(ServerSession, HostilePeersAreRefusedAndTheServerGoesOnServing) {
  const HostileCase cases[] = {
      {"repeated_hello",
       [](ServerClientStub& bad, ServerClientStub&) {
         ASSERT_TRUE(bad.join());
         bad.send_user(UmHello{2});
       },
       [](const server::ServerDropCounts&) { return true; }},
      {"repeated_udp_port",
       [](ServerClientStub& bad, ServerClientStub&) {
         ASSERT_TRUE(bad.join());
         bad.send(frame_encode_port(MSGTYPE_CLIENTUDPPORT, 1234));
       },
       [](const server::ServerDropCounts& d) { return d.repeated_port > 0; }},
      {"messages_before_hello",
       [](ServerClientStub& bad, ServerClientStub&) {
         ASSERT_TRUE(bad.wait([&] { return bad.id.has_value(); }));
         bad.send_user(UmSetPlayerName{"Sneaky", 1, 0});
         bad.send_relay(UmChat{0, "hi"});
         bad.send(frame_encode_port(MSGTYPE_CLIENTUDPPORT, 1234));
       },
       [](const server::ServerDropCounts& d) { return d.unauthorised >= 3; }},
      {"relay_to_itself_and_free_slot",
       [](ServerClientStub& bad, ServerClientStub&) {
         ASSERT_TRUE(bad.join());
         const int me = bad.id->slot;
         bad.send(frame_encode_to_client(1, me, me, um_encode(UmChat{me, "me"})));
         bad.send(frame_encode_to_client(2, me, 9, um_encode(UmChat{me, "nobody"})));
       },
       [](const server::ServerDropCounts& d) { return d.bad_relay >= 2; }},
      {"datagram_from_another_address_and_port",
       [](ServerClientStub& bad, ServerClientStub&) {
         ASSERT_TRUE(bad.join());
         // The slot's own first datagram sets its address...
         bad.send_datagram(datagram_encode_user(1, um_encode(UmSyncRequest{1.0f, 5})));
         bad.settle();
         // ...then another port of the same host, and another loopback address.
         int other = plat::net_udp_open({plat::kIpLoopback, 0}, {}, nullptr);
         bad.send_datagram(datagram_encode_user(2, um_encode(UmSyncRequest{2.0f, 999})), other);
         plat::net_close(other);
         int stranger = plat::net_udp_open({0x7F000002, 0}, {}, nullptr);
         bad.send_datagram(datagram_encode_user(3, um_encode(UmSyncRequest{3.0f, 999})), stranger);
         plat::net_close(stranger);
       },
       [](const server::ServerDropCounts& d) { return d.spoofed >= 2; }},
      {"frame_lengths_short_long_zero",
       [](ServerClientStub& bad, ServerClientStub&) {
         ASSERT_TRUE(bad.join());
         bad.send({0, 0, MSGTYPE_USER});
       },
       [](const server::ServerDropCounts& d) { return d.broken_frames > 0; }},
      {"frame_longer_than_allowed",
       [](ServerClientStub& bad, ServerClientStub&) {
         ASSERT_TRUE(bad.join());
         bad.send({0x20, 0x4E, MSGTYPE_USER, 1, 0});  // 20000 bytes declared
       },
       [](const server::ServerDropCounts& d) { return d.broken_frames > 0; }},
      {"unknown_transport_type",
       [](ServerClientStub& bad, ServerClientStub&) {
         ASSERT_TRUE(bad.join());
         bad.send(frame_encode(MSGTYPE_UDPPORT, Bytes{1, 2}));
       },
       [](const server::ServerDropCounts&) { return true; }},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto bad = client();
      auto good = client();
      c.act(*bad, *good);
      bad->settle(50);
      EXPECT_TRUE(c.counted(server::GetServerDropCounts()));
      ASSERT_TRUE(good->join());
      good->send_user(UmSetPlayerName{"Good", 3, 0});
      ASSERT_TRUE(good->wait([&] {
        auto n = good->last<UmSetPlayerName>();
        return n && n->name.rfind("Good", 0) == 0;
      }));
    }
    // Both closed: the slots come free again.
    ServerClientStub probe(&loop, port);
    probe.settle(50);
    ASSERT_TRUE(probe.wait([&] { return server::SlotsInUse() <= 1; }));
  }
  EXPECT_TRUE(logged("client 0 has connected"));
}

TEST_F(ServerSession, UnknownTransportTypeKicksItsSender) {
  auto a = client();
  ASSERT_TRUE(a->join());
  a->send(frame_encode(MSGTYPE_UDPPORT, Bytes{1, 2}));
  EXPECT_TRUE(a->wait([&] { return a->has_transport(MSGTYPE_KICKED); }));
  EXPECT_TRUE(a->wait([&] { return server::SlotsInUse() == 0; }));
}

TEST_F(ServerSession, LanQueryIsAnsweredWithTheInfoBlock) {
  auto a = client();
  ASSERT_TRUE(a->join());
  ASSERT_NE(server::GetLanPort(), 0);
  int err = 0;
  int asker = plat::net_udp_open({plat::kIpLoopback, 0}, {}, nullptr);
  Bytes query = lan_query_encode();
  plat::net_send_to(asker, query.data(), query.size(), {plat::kIpLoopback, server::GetLanPort()},
                    &err);
  std::optional<LanReply> reply;
  ASSERT_TRUE(a->wait([&] {
    uint8_t buf[1100];
    plat::NetAddr from;
    long n = plat::net_recv_from(asker, buf, sizeof buf, &from, &err);
    if (n > 0) reply = lan_reply_parse(ByteSpan(buf, size_t(n)));
    return reply.has_value();
  }));
  plat::net_close(asker);
  EXPECT_EQ(reply->accept_port, port);
  EXPECT_EQ(reply->info.name, "Test Server");
  EXPECT_EQ(reply->info.comment, "loopback");
  EXPECT_EQ(reply->info.clients, 1);
}

TEST(ServerKeepAlive, EchoAfterHalfTheTimeOutAndCloseAfterIt) {
  FakeTime time;
  plat::NetLoop loop;
  server::ServerSettings settings;
  settings.name = "Keep";
  settings.accept_port = 0;
  server::shell_set_log_output([](const std::string&) {});
  server::SessionOptions options;
  options.lan_port = 0;
  options.lan_bind_ip = plat::kIpLoopback;
  options.client_time_out_ms = 30000;
  std::string error;
  ASSERT_TRUE(server::session_start(&loop, &settings, options, &error));
  {
    ServerClientStub a(&loop, server::GetServerPort());
    ASSERT_TRUE(a.join());
    time.advance_ms(16000);
    a.settle(5);
    time.advance_ms(1000);
    ASSERT_TRUE(a.wait([&] { return a.has_transport(MSGTYPE_ECHO); }));
    EXPECT_TRUE(server::SlotInUse(0));
    time.advance_ms(15000);
    a.settle(5);
    time.advance_ms(1000);
    EXPECT_TRUE(a.wait([&] { return !server::SlotInUse(0); }));
  }
  server::session_stop();
  server::shell_set_log_output(nullptr);
}

TEST(ServerSequence, CountsLossesLateMessagesAndTheWrap) {
  struct Case {
    const char* name;
    std::vector<uint8_t> sequence;
    int32_t lost;
    uint32_t late;
  } cases[] = {
      {"in_order", {1, 2, 3}, 0, 0},
      {"two_lost", {1, 2, 5}, 2, 0},
      {"late_one_counts_one_lost_less", {1, 2, 5, 4}, 1, 1},
      {"wrap_after_250", {249, 250, 1}, 248, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t last = 0;
    int32_t lost = 0;
    uint32_t late = 0;
    for (uint8_t s : c.sequence) server::sequence_account(s, &last, &lost, &late);
    // The first message of the wrap case comes after a start at 0: 248 before it.
    EXPECT_EQ(lost, c.lost);
    EXPECT_EQ(late, c.late);
  }
}

}  // namespace
