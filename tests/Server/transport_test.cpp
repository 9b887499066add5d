/*
 * Drives a real server session and stub clients over loopback sockets, with server and clients
 * sharing one NetLoop on the test's own thread. Traffic moves while a test runs that loop, through
 * a stub's wait or settle or through run_once, so checks on server state come after one of these.
 * Results are read from two sides: the frames a stub has received, and the server's own state
 * through its slot, lobby, drop-count and log functions. The session is reached through free
 * functions, so a test must stop it before its loop and settings go away. Tests of time-outs start
 * their session by hand under a FakeTime.
 */
#include "Server/transport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "Server/clientlist.h"
#include "Server/lobby.h"
#include "Server/wiring.h"
#include "core/clock.h"
#include "server_client.h"
#include "tests/support/fake_time.h"

namespace {

using namespace netproto;

// A server session on 127.0.0.1 with an ephemeral accept port and LAN port,
// its loop run by the test's thread.
class ServerSession : public ::testing::Test {
 protected:
  // Port 0 lets the system choose free ports, so the real accept port is read back after the
  // start. The log is hooked up before session_start so that lines written during the start are
  // captured too.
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
  // The session holds pointers to loop and settings and its log callback captures this fixture, so
  // both end here, before the members are destroyed. Stubs are locals of the test bodies and are
  // already gone by now.
  void TearDown() override {
    server::session_stop();
    server::shell_set_log_output(nullptr);
  }
  // Each call opens a new connection on the shared loop. Slots are handed out from 0 in these
  // tests, so the order in which clients are made and joined decides their slot numbers.
  std::unique_ptr<ServerClientStub> client() {
    return std::make_unique<ServerClientStub>(&loop, port);
  }
  // Matches a part of a line, over everything logged since SetUp. A line from an earlier step of
  // the same test therefore counts as well.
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
  // The host id may come after join() has returned, so it is waited for and not read at once.
  ASSERT_TRUE(a->wait([&] { return a->has(UM_HOST_ID); }));
  EXPECT_EQ(a->last<UmHostId>()->value, 0);
  EXPECT_EQ(server::clientlist_host(), 0);
  EXPECT_TRUE(logged("client 0 has connected"));

  a->send_user(UmSetPlayerName{"Bob", 7, 0});
  auto b = client();
  ASSERT_TRUE(b->join());
  // The name collides with "Bob" although the case differs, and car number 7 is taken. The server
  // answers with changed values: "bob-2" and 8.
  b->send_user(UmSetPlayerName{"bob", 7, 0});
  // The server's message naming slot 1 shows that it has handled the request, so the client list
  // can be read after this.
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
  // The joins of the other clients still cause traffic. It is drained first, so that the counts
  // below mark where the relayed frame may begin.
  b->settle();
  c->settle();
  const size_t before_b = b->received.size(), before_c = c->received.size();
  a->send_relay(UmChat{0, "over the top"});
  // The index of the first relayed frame at or after `from`, or -1.
  auto relayed = [](const ServerClientStub& s, size_t from) {
    for (size_t i = from; i < s.received.size(); ++i)
      if (s.received[i].type == MSGTYPE_USER_RELAY) return long(i);
    // The L suffix matters: both returns must have type long, or the lambda's return type cannot
    // be deduced.
    return -1L;
  };
  // Waiting on b alone would not give c its turn to read, so the condition settles c for a moment
  // before it looks at both.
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
  // A relay goes to the others only; the sender must not get its own message back.
  for (const auto& r : a->received) EXPECT_NE(r.type, MSGTYPE_USER_RELAY);
  // Each receiver's copy carries that receiver's own next sequence: one
  // more than the last user frame it got before.
  auto previous_sequence = [](const ServerClientStub& s, size_t upto) {
    // Starts at 0, the value before any user frame, so a receiver with no earlier frame is
    // expected to see sequence_next(0).
    uint8_t seq = 0;
    for (size_t i = 0; i < upto; ++i)
      if (s.received[i].type == MSGTYPE_USER || s.received[i].type == MSGTYPE_USER_RELAY)
        seq = s.received[i].sequence;
    return seq;
  };
  // The expected value comes from sequence_next and not from adding one, because the count wraps:
  // 1 follows 250.
  EXPECT_EQ(rb.sequence, sequence_next(previous_sequence(*b, size_t(relayed(*b, before_b)))));
  EXPECT_EQ(rc.sequence, sequence_next(previous_sequence(*c, size_t(relayed(*c, before_c)))));
  EXPECT_NE(b->received.size(), 0u);
}

TEST_F(ServerSession, FullServerAndBannedAddressAreTurnedAwayBeforeAnyId) {
  // With a limit of 1 the first client fills the server, so the second gets MSGTYPE_SERVERFULL and
  // no id.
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
  // Client a joined first and holds slot 0. The ban goes by address, so a new connection from the
  // same loopback address is refused as well, until ClearBans.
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
  // Takes both stubs so that a case may involve the well-behaved client, though good joins only
  // after act has run.
  std::function<void(ServerClientStub& bad, ServerClientStub& good)> act;
  // Checks the drop counters once act has run and the loop has settled. Cases with no counter of
  // their own return true and rest on the good client being served.
  std::function<bool(const server::ServerDropCounts&)> counted;
};

TEST_F(ServerSession, HostilePeersAreRefusedAndTheServerGoesOnServing) {
  const HostileCase cases[] = {
      {"repeated_hello",
       [](ServerClientStub& bad, ServerClientStub&) {
         // A failed ASSERT in these lambdas returns from the lambda only; the loop below then goes
         // on to the counter check.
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
         // Waits for the id but sends no hello, so the connection is not yet allowed to speak. The
         // three messages that follow must each be counted as unauthorised.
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
         // The first frame is addressed to the sender's own slot, the second to slot 9, which
         // nobody holds here. Both must count as bad relays.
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
         // The first two bytes are the declared length, here zero, which no frame can have.
         bad.send({0, 0, MSGTYPE_USER});
       },
       [](const server::ServerDropCounts& d) { return d.broken_frames > 0; }},
      {"frame_longer_than_allowed",
       [](ServerClientStub& bad, ServerClientStub&) {
         ASSERT_TRUE(bad.join());
         // The length is sent low byte first: 0x20, 0x4E reads as 0x4E20, which is 20000.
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
      // Both stubs live in this inner block, so they are closed before the probe below checks that
      // their slots come free.
      auto bad = client();
      auto good = client();
      c.act(*bad, *good);
      bad->settle(50);
      EXPECT_TRUE(c.counted(server::GetServerDropCounts()));
      ASSERT_TRUE(good->join());
      good->send_user(UmSetPlayerName{"Good", 3, 0});
      ASSERT_TRUE(good->wait([&] {
        auto n = good->last<UmSetPlayerName>();
        // rfind with position 0 matches only at the start of the name. A prefix is enough, because
        // the server may add a suffix to a name that is taken.
        return n && n->name.rfind("Good", 0) == 0;
      }));
    }
    // Both closed: the slots come free again.
    ServerClientStub probe(&loop, port);
    probe.settle(50);
    // The probe is a connection too and may hold a slot itself, so an otherwise empty server shows
    // at most 1.
    ASSERT_TRUE(probe.wait([&] { return server::SlotsInUse() <= 1; }));
  }
  EXPECT_TRUE(logged("client 0 has connected"));
}

TEST_F(ServerSession, UnknownTransportTypeKicksItsSender) {
  auto a = client();
  ASSERT_TRUE(a->join());
  a->send(frame_encode(MSGTYPE_UDPPORT, Bytes{1, 2}));
  // The kick frame and the freeing of the slot are two separate events, so each has its own wait.
  EXPECT_TRUE(a->wait([&] { return a->has_transport(MSGTYPE_KICKED); }));
  EXPECT_TRUE(a->wait([&] { return server::SlotsInUse() == 0; }));
}

TEST_F(ServerSession, LanQueryIsAnsweredWithTheInfoBlock) {
  auto a = client();
  ASSERT_TRUE(a->join());
  // The session was started with LAN port 0, so the port in use must be asked for; 0 here would
  // mean there is nothing to query.
  ASSERT_NE(server::GetLanPort(), 0);
  int err = 0;
  int asker = plat::net_udp_open({plat::kIpLoopback, 0}, {}, nullptr);
  Bytes query = lan_query_encode();
  plat::net_send_to(asker, query.data(), query.size(), {plat::kIpLoopback, server::GetLanPort()},
                    &err);
  std::optional<LanReply> reply;
  // Client a's wait is used to run the server's loop, while the asker's socket, which is not on
  // the loop, is polled inside the condition. A datagram that does not parse leaves reply empty
  // and the wait goes on.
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

// A session with its log silenced and the 30-s client time-out, for the
// tests that drive the clock by hand.
bool start_quiet_session(plat::NetLoop* loop, server::ServerSettings* settings) {
  settings->accept_port = 0;
  server::shell_set_log_output([](const std::string&) {});
  server::SessionOptions options;
  options.lan_port = 0;
  options.lan_bind_ip = plat::kIpLoopback;
  options.client_time_out_ms = 30000;
  std::string error;
  // There is no fixture behind this, so the caller must stop the session and reset the log output
  // itself.
  return server::session_start(loop, settings, options, &error);
}

TEST(ServerKeepAlive, EchoAfterHalfTheTimeOutAndCloseAfterIt) {
  // Declared before the loop and the session, so both run on the fake clock from the start and are
  // gone or stopped before it is.
  FakeTime time;
  plat::NetLoop loop;
  server::ServerSettings settings;
  ASSERT_TRUE(start_quiet_session(&loop, &settings));
  {
    ServerClientStub a(&loop, server::GetServerPort());
    ASSERT_TRUE(a.join());
    // 16 s is past half of the 30 s time-out, so an echo is due. The extra second after the settle
    // gives the server another look at the clock.
    time.advance_ms(16000);
    a.settle(5);
    time.advance_ms(1000);
    ASSERT_TRUE(a.wait([&] { return a.has_transport(MSGTYPE_ECHO); }));
    EXPECT_TRUE(server::SlotInUse(0));
    // With the 17 s already gone this makes 32 s, and 33 s after the next step. The test has sent
    // nothing since the join, so the 30 s time-out has passed and the slot must be free.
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
    // Signed, and able to go down: in 1, 2, 5 the jump from 2 to 5 counts 3 and 4 as lost, and
    // when 4 then arrives late the count drops from 2 to 1 while late rises to 1.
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
    // Starting at 0 makes 1 the first sequence expected, so a stream that begins with 1 has lost
    // nothing.
    uint8_t last = 0;
    int32_t lost = 0;
    uint32_t late = 0;
    for (uint8_t s : c.sequence) server::sequence_account(s, &last, &lost, &late);
    // The first message of the wrap case comes after a start at 0: 248 before it.
    EXPECT_EQ(lost, c.lost);
    EXPECT_EQ(late, c.late);
  }
}

namespace {

// The server's resident memory in bytes, from the kernel's count of pages.
long resident_bytes() {
  // The first two numbers of statm are the total and the resident size in pages; the first is read
  // only to reach the second. Server and stubs share this process, so the figure covers both.
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * long(sysconf(_SC_PAGESIZE));
}

// Sends `count` datagrams of `bytes` to `port` from `socket`, letting the
// server's loop drain its socket between batches.
void flood(plat::NetLoop& loop, int socket, uint16_t port, const Bytes& bytes, int count) {
  int err = 0;
  for (int i = 0; i < count; ++i) {
    plat::net_send_to(socket, bytes.data(), bytes.size(), {plat::kIpLoopback, port}, &err);
    // Runs the loop after every 32nd datagram. Without it the kernel would drop what no longer
    // fits the socket buffer, and the server would never see or count those datagrams.
    if (i % 32 == 31) loop.run_once(0);
  }
  // A few more passes, each with a short wait, take in what is still queued after the last batch.
  for (int i = 0; i < 20; ++i) loop.run_once(1);
}

}  // namespace

TEST_F(ServerSession, DatagramBeforeTheUdpPortStillCompletesTheJoinOnce) {
  auto a = client();
  ASSERT_TRUE(a->wait([&] { return a->id.has_value(); }));
  // The steps of the join are taken by hand and not through join(), so that the client's port
  // frame can be held back until after its first datagram.
  a->send_user(UmHello{2});
  ASSERT_TRUE(a->wait([&] { return a->server_udp_port != 0; }));
  // The client's first datagram overtakes its port frame.
  a->send_datagram(datagram_encode_user(1, um_encode(UmSyncRequest{1.0f, 20})));
  a->settle();
  a->send(frame_encode_port(MSGTYPE_CLIENTUDPPORT, a->udp_addr.port));
  ASSERT_TRUE(a->wait([&] { return a->has(UM_SLOT_LIST) && a->has(UM_HOST_ID); }));
  EXPECT_TRUE(server::clientlist_client(0).in_use);
  EXPECT_EQ(server::clientlist_host(), 0);
  // The join is complete by now, so a second port frame must only be counted. The log check below
  // compares whole lines and finds the connect line once.
  a->send(frame_encode_port(MSGTYPE_CLIENTUDPPORT, a->udp_addr.port));
  a->settle(50);
  EXPECT_EQ(server::GetServerDropCounts().repeated_port, 1u);
  EXPECT_EQ(std::count(log.begin(), log.end(), "client 0 has connected"), 1);
}

TEST_F(ServerSession, StrangersDatagramNeitherKicksAClientNorTakesItsTraffic) {
  clock_init();  // the sync reply carries the game time
  auto a = client();
  ASSERT_TRUE(a->join());
  // Another port of the player's address, before the player's first datagram:
  // a frame of no known type, then one that is no client message.
  int stranger = plat::net_udp_open({plat::kIpLoopback, 0}, {}, nullptr);
  // Both datagrams come from the player's address but from another port. The settle that follows
  // gives the server time to kick the player if it were to blame the slot's owner for them.
  a->send_datagram(frame_encode(4, Bytes{0}), stranger);
  a->send_datagram(datagram_encode_user(1, Bytes{0xFF, 1, 2}), stranger);
  a->settle(50);
  EXPECT_TRUE(server::SlotInUse(0));
  EXPECT_FALSE(a->has_transport(MSGTYPE_KICKED));
  // The player's own datagram is answered at its own socket.
  a->send_datagram(datagram_encode_user(1, um_encode(UmSyncRequest{1.0f, 20})));
  EXPECT_TRUE(a->wait([&] {
    for (const auto& r : a->received)
      if (r.carrier == Carrier::Udp && !r.user.empty() && r.user[0] == UM_SYNC_REPLY) return true;
    return false;
  }));
  int err = 0;
  uint8_t buf[1100];
  plat::NetAddr from;
  // A negative result means nothing was waiting on the stranger's socket: the sync reply went to
  // the player alone.
  EXPECT_LT(plat::net_recv_from(stranger, buf, sizeof buf, &from, &err), 0);
  plat::net_close(stranger);
  clock_shutdown();
}

TEST_F(ServerSession, SpoofedDatagramsLeaveResidentMemoryFlat) {
  auto a = client();
  ASSERT_TRUE(a->join());
  int spoofer = plat::net_udp_open({0x7F000002, 0}, {}, nullptr);
  ASSERT_NE(spoofer, plat::kNoSocket);
  const Bytes d = datagram_encode_user(1, um_encode(UmSyncRequest{1.0f, 5}));
  // A first, smaller flood makes the server do any one-time allocation before the baseline is
  // taken, so that only growth per datagram would show afterwards.
  flood(loop, spoofer, server::GetSlotUdpPort(0), d, 10000);
  const long before = resident_bytes();
  const uint32_t spoofed_before = server::GetServerDropCounts().spoofed;
  flood(loop, spoofer, server::GetSlotUdpPort(0), d, 100000);
  plat::net_close(spoofer);
  // Half of the 100000 is enough, as the kernel may drop datagrams under load before the server
  // can count them.
  EXPECT_GT(server::GetServerDropCounts().spoofed - spoofed_before, 50000u);
  // The limit is 1 MiB. Keeping as little as 11 bytes for each of 100000 datagrams would come to
  // 1.1 million bytes and exceed it.
  EXPECT_LT(resident_bytes() - before, 1024 * 1024);
  EXPECT_TRUE(server::SlotInUse(0));
}

TEST_F(ServerSession, ChatFloodIsCutToTheClientsRate) {
  auto a = client(), b = client();
  ASSERT_TRUE(a->join());
  ASSERT_TRUE(b->join());
  b->settle();
  const std::string line(150, 'x');
  for (int i = 0; i < 10000; ++i) {
    a->send_user(UmChat{0, line});
    // The loop runs after every 64th line, so the server reads the flood as it is sent and not
    // only at the end.
    if (i % 64 == 63) loop.run_once(0);
  }
  a->settle(100);
  b->settle(100);
  long from_a = 0;
  for (const auto& r : b->received)
    if (auto chat = um_parse<UmChat>(r.user); chat && chat->sender == 0) ++from_a;
  // The burst, and what the rate gives back while the flood lasts.
  EXPECT_GE(from_a, long(server::kChatBurstLines));
  // Fewer than 100 of the 10000 lines may reach b. The excess is discarded without dropping the
  // sender: slot 0, the flooder, must still be the host.
  EXPECT_LT(from_a, 100);
  EXPECT_TRUE(server::SlotInUse(1));
  EXPECT_EQ(server::clientlist_host(), 0);
}

TEST_F(ServerSession, LanAnswersAreRateLimitedPerSource) {
  int asker = plat::net_udp_open({plat::kIpLoopback, 0}, {}, nullptr);
  const Bytes query = lan_query_encode();
  int err = 0;
  for (int i = 0; i < 100; ++i) {
    plat::net_send_to(asker, query.data(), query.size(), {plat::kIpLoopback, server::GetLanPort()},
                      &err);
    loop.run_once(0);
  }
  for (int i = 0; i < 20; ++i) loop.run_once(1);
  int answers = 0;
  // More reads than queries were sent, so no answer can be left uncounted; reads that find nothing
  // add nothing.
  for (int i = 0; i < 200; ++i) {
    uint8_t buf[1100];
    plat::NetAddr from;
    if (plat::net_recv_from(asker, buf, sizeof buf, &from, &err) > 0) ++answers;
  }
  plat::net_close(asker);
  EXPECT_GE(answers, 1);
  EXPECT_LE(answers, 8);  // the limit, in at most two seconds of the clock
}

TEST_F(ServerSession, OnlyTheHostSetsTuningAndLagSimulation) {
  auto host = client(), other = client();
  ASSERT_TRUE(host->join());
  ASSERT_TRUE(other->join());
  // Taken by value, so it keeps the steps as they were before the refused change.
  const auto steps = server::lobby_state().send_steps;
  UmLagSim lag;
  lag.enable = 1;
  lag.base_lag_ms = 900;
  other->send_user(UmSetTuning{2, 5000});
  other->send_user(lag);
  other->settle(50);
  EXPECT_EQ(server::lobby_state().send_steps, steps);
  EXPECT_FALSE(logged("lagsim params set"));
  host->send_user(UmSetTuning{2, 300});
  host->send_user(lag);
  // The lag message is sent after the tuning on the same connection, so once its log line appears
  // the tuning has been handled as well.
  ASSERT_TRUE(host->wait([&] { return logged("lagsim params set"); }));
  // Shows how the message maps to the state: step 2 is stored at index 1, and 300 becomes 3.0.
  EXPECT_EQ(server::lobby_state().send_steps[1], 3.0f);
}

TEST_F(ServerSession, LobbyLogsTheTrackFolderAndTakesALateRaceDoneQuietly) {
  auto host = client();
  ASSERT_TRUE(host->join());
  UmTrackChoice choice;
  choice.folder = "oval";
  choice.has_display = true;
  choice.display = "Oval Speedway";
  host->send_user(choice);
  host->send_user(UmRaceDone{});
  ASSERT_TRUE(host->wait([&] { return logged("track choice is now 'oval'"); }));
  // The log line above answers the first message only. This gives the server time to handle the
  // race-done message, which comes when no race is running.
  host->settle(20);
  EXPECT_FALSE(logged("invalid type"));
}

TEST_F(ServerSession, WatcherThatLoadsBetweenRacesGetsTheResults) {
  auto a = client(), w = client();
  ASSERT_TRUE(a->join());
  ASSERT_TRUE(w->join());
  w->send_user(UmSetStatus{1, 2});
  // No race is started in this test, so the results must come in answer to the loaded message
  // itself.
  w->send_user(UmLoaded{});
  EXPECT_TRUE(w->wait([&] { return w->has(UM_RESULTS); }));
}

TEST(ServerJoinDeadline, ConnectionsThatNeverJoinLoseTheirSlotWhateverTheySend) {
  FakeTime time;
  plat::NetLoop loop;
  server::ServerSettings settings;
  ASSERT_TRUE(start_quiet_session(&loop, &settings));
  {
    ServerClientStub silent(&loop, server::GetServerPort());  // no hello
    ServerClientStub half(&loop, server::GetServerPort());    // hello, no UDP port
    ServerClientStub good(&loop, server::GetServerPort());
    ASSERT_TRUE(silent.wait([&] { return silent.id.has_value(); }));
    ASSERT_TRUE(half.wait([&] { return half.id.has_value(); }));
    half.send_user(UmHello{2});
    ASSERT_TRUE(good.join());
    // An echo a second from each, for well over the join deadline.
    for (int step = 0; step < 25; ++step) {
      time.advance_ms(1000);
      // The server closes these two during the loop, so the flag is checked before each send.
      if (!silent.closed) silent.send(frame_encode(MSGTYPE_ECHO, {}));
      if (!half.closed) half.send(frame_encode(MSGTYPE_ECHO, {}));
      good.send(frame_encode(MSGTYPE_ECHO, {}));
      good.settle(3);
      silent.settle(1);
      half.settle(1);
    }
    EXPECT_TRUE(good.wait([&] { return server::SlotsInUse() == 1; }));
    EXPECT_TRUE(server::SlotInUse(good.id->slot));
    EXPECT_TRUE(silent.closed);
    EXPECT_TRUE(half.closed);
  }
  server::session_stop();
  server::shell_set_log_output(nullptr);
}

}  // namespace

namespace {

// A flood of one kind of message from a client that is neither host nor
// first: whatever the message makes the server send, a steady reader and a
// reader that reads nothing while the flood lasts stay connected and keep
// their roles, and the flooder is the one dropped.
struct FloodCase {
  const char* name;
  // Sends one message of the flood. Here to is the slow reader's slot, and i counts the messages,
  // so a case can make each one differ from the last.
  std::function<void(ServerClientStub& flooder, int to, int i)> send_one;
};

TEST_F(ServerSession, FloodOfAnyMessageThatMakesTheServerSendDropsOnlyTheFlooder) {
  const std::string long_text(250, 'w');
  UmAvailabilityLocal lists;
  // Entry i of each checksum or type list belongs to name i, so the lists must keep equal lengths.
  // The names alone come to about 9000 bytes in a message.
  for (int i = 0; i < 36; ++i) {
    lists.tracks.push_back("track" + std::to_string(i) + std::string(120, 't'));
    lists.track_checksums.push_back(uint32_t(i));
    lists.cars.push_back("car" + std::to_string(i) + std::string(120, 'c'));
    lists.car_checksums.push_back(uint32_t(i));
    lists.vehicle_types.push_back(0);
  }
  const FloodCase cases[] = {
      {"relayed_chat",
       [](ServerClientStub& f, int, int) {
         f.send_relay(UmChat{0, "spam"});
       }},
      {"chat_to_one_client",
       [](ServerClientStub& f, int to, int i) {
         f.send(frame_encode_to_client(uint8_t(i), f.id->slot, to,
                                       um_encode(UmChat{f.id->slot, std::string(150, 's')})));
       }},
      {"player_names",
       [](ServerClientStub& f, int, int i) {
         // Alternates between Flood0 and Flood1, so each message really changes the name and gives
         // the server something to announce.
         f.send_user(UmSetPlayerName{"Flood" + std::to_string(i % 2), 5, 0});
       }},
      {"cars_with_long_texts",
       [&](ServerClientStub& f, int, int i) {
         UmSetCar car;
         car.skin = long_text + std::to_string(i);
         car.car = long_text;
         car.has_display = true;
         car.skin_display = long_text;
         car.car_display = long_text;
         f.send_user(car);
       }},
      {"check_failed", [](ServerClientStub& f, int, int) { f.send_user(UmCheckFailed{}); }},
      {"availability_lists", [&](ServerClientStub& f, int, int) { f.send_user(lists); }},
  };
  for (const FloodCase& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto steady = client(), slow = client(), flooder = client();
      // The join order matters: steady comes first and becomes host, which leaves the flooder
      // neither host nor first.
      ASSERT_TRUE(steady->join());
      ASSERT_TRUE(slow->join());
      ASSERT_TRUE(flooder->join());
      steady->send_user(UmSetPlayerName{"Steady", 1, 0});
      slow->send_user(UmSetPlayerName{"Slow", 2, 0});
      flooder->send_user(UmSetPlayerName{"Flooder", 3, 0});
      steady->settle();
      slow->settle();
      const int host = steady->id->slot, slow_slot = slow->id->slot;
      const int flooder_slot = flooder->id->slot;
      ASSERT_EQ(server::clientlist_host(), host);
      // Counted after the names have settled, so that only lines caused by the flood are measured.
      const size_t log_before = log.size();
      const uint64_t end = plat::monotonic_ms() + 20000;  // ends once the flooder is dropped
      // Ends at the drop of the flooder, after 20000 messages or after 20 s, whichever comes
      // first; the checks below fail if the flooder still has its slot.
      for (int i = 0; i < 20000 && server::SlotInUse(flooder_slot) && plat::monotonic_ms() < end;
           ++i) {
        c.send_one(*flooder, slow_slot, i);
        // This settle also runs the server's loop. Without it the server would not read the flood
        // at all while it is being sent.
        if (i % 8 == 7) steady->settle(1);  // the slow reader reads nothing meanwhile
      }
      steady->settle(50);
      // The slow reader now works through its backlog, which must not have cost it its slot.
      slow->settle(200);
      // The operator's log lines the flood made are paid from the same budget.
      EXPECT_LT(log.size() - log_before, 100u);
      EXPECT_FALSE(server::SlotInUse(flooder_slot));
      EXPECT_GT(server::GetServerDropCounts().over_budget, 0u);
      EXPECT_TRUE(server::SlotInUse(host));
      EXPECT_TRUE(server::SlotInUse(slow_slot));
      EXPECT_FALSE(steady->closed);
      EXPECT_FALSE(slow->closed);
      EXPECT_EQ(server::clientlist_host(), host);
      // Both readers are still served.
      steady->send_user(UmChat{0, "still here"});
      ASSERT_TRUE(slow->wait([&] {
        auto chat = slow->last<UmChat>();
        return chat && chat->line == "still here";
      }));
      EXPECT_TRUE(logged("dropped for making the server send more than its share"));
    }
    ServerClientStub probe(&loop, port);
    // The slots must be free before the next case, whose first client has to become host again.
    // The probe itself may hold one.
    ASSERT_TRUE(probe.wait([&] { return server::SlotsInUse() <= 1; }));
  }
}

// Datagrams for a player's slot from any port but the one the player told,
// before the player's own first datagram and sprayed at every slot, take
// no player's replies.
TEST_F(ServerSession, SprayOrAStrangersPortTakesNoPlayersAddress) {
  clock_init();
  std::vector<std::unique_ptr<ServerClientStub>> players;
  for (int i = 0; i < 3; ++i) {
    players.push_back(client());
    ASSERT_TRUE(players.back()->join());
  }
  int sprayer = plat::net_udp_open({plat::kIpLoopback, 0}, {}, nullptr);
  ASSERT_NE(sprayer, plat::kNoSocket);
  // The sprayer and the players send these same bytes, so the server can tell them apart only by
  // where they come from.
  const Bytes sync = datagram_encode_user(1, um_encode(UmSyncRequest{1.0f, 5}));
  int err = 0;
  for (int round = 0; round < 3; ++round)
    for (int slot = 0; slot < kSlotCount; ++slot)
      plat::net_send_to(sprayer, sync.data(), sync.size(),
                        {plat::kIpLoopback, server::GetSlotUdpPort(slot)}, &err);
  // Lets the server handle the spray before any player has sent a datagram, the moment when a
  // slot's address is not yet confirmed.
  players[0]->settle(50);
  for (auto& p : players) p->send_datagram(sync);
  for (auto& p : players)
    EXPECT_TRUE(p->wait([&] {
      for (const auto& r : p->received)
        if (r.carrier == Carrier::Udp && !r.user.empty() && r.user[0] == UM_SYNC_REPLY) return true;
      return false;
    }));
  uint8_t buf[1100];
  plat::NetAddr from;
  EXPECT_LT(plat::net_recv_from(sprayer, buf, sizeof buf, &from, &err), 0);
  // Three rounds over the slots of three players make 9 datagrams that must be counted as spoofed.
  EXPECT_GE(server::GetServerDropCounts().spoofed, 9u);
  plat::net_close(sprayer);
  clock_shutdown();
}

// Connections that never say hello, as many as the player limit and opened
// again when closed, never keep a player out; the operator is told once.
TEST_F(ServerSession, HellolessConnectionsNeverKeepAPlayerOut) {
  std::vector<std::unique_ptr<ServerClientStub>> idle;
  // One idle connection for each place under the player limit, so each player below finds the
  // server full and needs room made.
  for (int i = 0; i < server::GetPlayerLimit(); ++i) {
    idle.push_back(client());
    ASSERT_TRUE(idle.back()->wait([&] { return idle.back()->id.has_value(); }));
  }
  std::vector<std::unique_ptr<ServerClientStub>> players;
  for (int round = 0; round < 5; ++round) {
    players.push_back(client());
    EXPECT_TRUE(players.back()->join()) << "player " << round;
    // The closed ones come back at once.
    for (auto& c : idle) {
      c->settle(1);
      if (c->closed) {
        // c is a reference into the vector, so this replaces the closed stub in place and destroys
        // the old one.
        c = client();
        // A reopened connection may be closed again before it gets an id, so either outcome ends
        // the wait.
        ASSERT_TRUE(c->wait([&] { return c->id.has_value() || c->closed; }));
      }
    }
  }
  for (auto& p : players) EXPECT_TRUE(server::SlotInUse(p->id->slot));
  // Counts joined players only; idle connections that hold a slot do not appear in the client
  // list.
  EXPECT_EQ(server::clientlist_count(), 5);
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) {
                            return l.find("not joined closed to make room") != std::string::npos;
                          }),
            1);
  // Each of the five players needed at least one idle connection closed, although the operator's
  // log has a single line about it.
  EXPECT_GE(server::GetServerDropCounts().evicted, 5u);
}

}  // namespace

namespace {

// What a host sets lasts while anyone is left; when the game empties, the
// next players find the server's own settings.
TEST_F(ServerSession, HostSettingsReturnToTheServersOwnWhenTheGameEmpties) {
  {
    auto host = client(), guest = client();
    ASSERT_TRUE(host->join());
    ASSERT_TRUE(guest->join());
    host->send_user(UmSetDejitter{1});
    host->send_user(UmSetTuning{2, 700});
    UmGameSettings gs;
    gs.laps = 40;
    host->send_user(gs);
    UmLagSim lag;
    lag.enable = 1;
    lag.base_lag_ms = 900;
    host->send_user(lag);
    // The lag message went out last, so its log line shows that the settings sent before it are in
    // place too.
    ASSERT_TRUE(host->wait([&] { return logged("lagsim params set"); }));
    EXPECT_EQ(server::lobby_state().dejitter_rate, 1u);
    // Only the host leaves. The guest keeps the game from emptying, and so the settings must
    // survive a change of host.
    host->close();
    ASSERT_TRUE(guest->wait([&] { return server::clientlist_count() == 1; }));
    // One player is left: the settings stay.
    EXPECT_EQ(server::lobby_state().dejitter_rate, 1u);
    EXPECT_EQ(server::ServerQueue()->release_rate(), 1.0);
  }
  auto next = client();
  ASSERT_TRUE(next->join());
  // A default-built state holds the server's own values, which gives the comparison without
  // repeating the numbers here.
  const server::LobbyState own;
  EXPECT_EQ(server::lobby_state().dejitter_rate, 0u);
  EXPECT_EQ(server::ServerQueue()->release_rate(), 0.0);
  EXPECT_EQ(server::lobby_state().send_steps, own.send_steps);
  EXPECT_EQ(server::lobby_state().settings.laps, own.settings.laps);
  // The message sent to new clients is checked as well as the state, so that both are known to be
  // back to the server's own.
  EXPECT_EQ(server::lobby_game_settings_message().laps, own.settings.laps);
}

}  // namespace

namespace {

// When the host leaves, a client that is sending past its budget is passed
// over for the host role while anyone else is left.
TEST_F(ServerSession, AClientPastItsBudgetIsPassedOverForHost) {
  auto host = client(), flooder = client(), other = client();
  ASSERT_TRUE(host->join());
  ASSERT_TRUE(flooder->join());
  ASSERT_TRUE(other->join());
  ASSERT_EQ(flooder->id->slot, 1);
  // Stops as soon as slot 1 is over its budget. Going on would get the flooder dropped, and there
  // would be nobody to pass over.
  for (int i = 0; i < 500 && !server::SlotOverBudget(1); ++i) {
    flooder->send_user(UmSetPlayerName{"Flood" + std::to_string(i % 2), 5, 0});
    flooder->settle(1);
  }
  ASSERT_TRUE(server::SlotOverBudget(1));
  // The case needs this state between the two limits: past the budget but still connected, and so
  // still a candidate for host.
  ASSERT_TRUE(server::SlotInUse(1));
  host->close();
  // The host id is already 0 before the host leaves, so a valid host alone proves nothing; slot 0
  // must be free as well.
  ASSERT_TRUE(other->wait([&] { return server::clientlist_host() >= 0 && !server::SlotInUse(0); }));
  // The flooder joined earlier and has the lower slot, so the role can reach other only if the
  // flooder is skipped.
  EXPECT_EQ(server::clientlist_host(), other->id->slot);
}

}  // namespace

namespace {

// A connection that said hello but has not told its UDP port has no record
// in the lobby: nobody hears it.
TEST_F(ServerSession, AConnectionWithoutARecordIsHeardByNobody) {
  auto a = client(), half = client();
  ASSERT_TRUE(a->join());
  ASSERT_TRUE(half->wait([&] { return half->id.has_value(); }));
  half->send_user(UmHello{2});
  // The server's UDP port arrives in answer to the hello, so from here the connection is past the
  // hello but not joined.
  ASSERT_TRUE(half->wait([&] { return half->server_udp_port != 0; }));
  a->settle();
  // Taken after a has settled, so that any later frame would have to come from half's messages.
  const size_t before = a->received.size();
  const uint32_t dropped = server::GetServerDropCounts().unauthorised;
  half->send_relay(UmChat{0, "from nowhere"});
  half->send(frame_encode_to_client(3, half->id->slot, a->id->slot,
                                    um_encode(UmChat{half->id->slot, "to you"})));
  half->send_user(UmSetPlayerName{"Ghost", 4, 0});
  half->send_user(UmChat{0, "anyone?"});
  half->settle(20);
  a->settle(50);
  EXPECT_EQ(a->received.size(), before);
  // Four messages were sent: a relay, one addressed to a, a name and a chat line. Each must be
  // counted once and passed on to nobody.
  EXPECT_EQ(server::GetServerDropCounts().unauthorised - dropped, 4u);
  EXPECT_FALSE(logged("Ghost"));
}

}  // namespace
