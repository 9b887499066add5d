// The client transport against a stand-in server on loopback: the join
// (identification, hello, UDP port exchange, every join message both ways),
// the keep-alive and time-out on a clock driven by hand, the LAN search,
// hostile frames and datagrams that the connection survives, and the error
// texts the player is shown when the server goes away.
#include "NetClient/interface.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/NetClient/stand_in_server.h"
#include "tests/support/case_names.h"
#include "tests/support/fake_time.h"

using namespace netproto;

namespace {

struct Received {
  int source;
  UserMessage message;
};

// The callbacks take no context argument, so their records have to be globals; SetUp clears them
// because they outlive each fixture.
std::vector<NetError> g_errors;
std::vector<Received> g_received;
int g_identified = 0;
bool g_keep_messages = false;
std::vector<std::string> g_lan_addresses;
std::vector<LanReply> g_lan_replies;

void on_identified() { ++g_identified; }
void on_error(const NetError& e) { g_errors.push_back(e); }
// Records the message in either case; the return value tells the client whether it has been dealt
// with. With g_keep_messages set it returns false, and the message goes on to the queue that
// MsgQueuePeek reads.
bool handler(int source, const UserMessage& m, ByteSpan) {
  g_received.push_back({source, m});
  return !g_keep_messages;
}
bool on_lan_reply(const char* address, const LanReply& reply) {
  g_lan_addresses.push_back(address);
  g_lan_replies.push_back(reply);
  return true;
}

class ClientTransport : public ::testing::Test {
 protected:
  // The server member already exists when SetUp runs, so its LAN port can go into the client's
  // configuration. Tests that need other settings shut this client down and start a second one.
  void SetUp() override {
    g_errors.clear();
    g_received.clear();
    g_identified = 0;
    g_keep_messages = false;
    g_lan_addresses.clear();
    g_lan_replies.clear();
    ASSERT_TRUE(server.ok());
    ClientConfig config = client_default_config();
    config.handler = handler;
    config.on_identified = on_identified;
    config.on_error = on_error;
    config.local_address = "127.0.0.1";
    config.lan_broadcast_address = "127.0.0.1";
    config.lan_port = server.lan_addr.port;
    config.udp_port_first = config.udp_port_last = 0;  // any free port
    ASSERT_EQ(InitClient(config), 1);
    ASSERT_EQ(GetClientState(), CLIENT_IDLE);
  }
  // Runs before the fixture's members are destroyed, so the client stops while its server still
  // exists. Some tests have shut the client down themselves by then, so a second shutdown must be
  // harmless.
  void TearDown() override { ShutdownClient(); }

  // Pumps the client's posts until `done` holds (bounded in real time).
  template <typename Done>
  bool pump_until(Done done) {
    // The limit keeps a condition that never comes true from hanging the test. Each round pumps
    // before it checks, so a callback run by that pump counts at once, and a condition that
    // already holds still gets one pump.
    const uint64_t end = plat::monotonic_ms() + StandInServer::kWaitMs;
    while (plat::monotonic_ms() < end) {
      ClientPump();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  void connect() {
    // A result of 1 means only that the attempt has begun, as the refused-connect test also gets
    // 1. The accept and the wait for CLIENT_CONNECTED prove the connection itself.
    ASSERT_EQ(ConnectToServer("127.0.0.1", server.tcp_addr.port), 1);
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(pump_until([] { return GetClientState() == CLIENT_CONNECTED; }));
  }

  // Connect, identification, hello and the UDP port exchange.
  void join(int slot = 3) {
    connect();
    // The server speaks first: the client learns its slot from this frame, and the hello follows
    // only after on_identified has run.
    server.send_client_id(slot);
    ASSERT_TRUE(pump_until([] { return g_identified == 1; }));
    EXPECT_EQ(GetClientID(), slot);
    // The hello takes sequence number 1, so the first message a test sends after join() carries 2.
    SendMessageTCP(um_encode(UmHello{kHelloVersion}));
    const auto hello = server.read_frame();
    ASSERT_TRUE(hello.has_value());
    const auto m = frame_parse(*hello, Carrier::Tcp);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->type, MSGTYPE_USER);
    EXPECT_EQ(m->sequence, 1);
    EXPECT_TRUE(um_parse<UmHello>(m->user) == UmHello{2});
    // Each side tells the other its UDP port over TCP. The client answers with its own port, and
    // after this exchange its state becomes CLIENT_JOINED.
    server.send(frame_encode_port(MSGTYPE_UDPPORT, server.udp_addr.port));
    const auto answer = server.read_frame();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, frame_encode_port(MSGTYPE_CLIENTUDPPORT, GetOwnUdpPort()));
    ASSERT_TRUE(pump_until([] { return GetClientState() == CLIENT_JOINED; }));
    // Tests aim their datagrams at this address, so it is usable only after join().
    client_udp = plat::NetAddr{plat::kIpLoopback, GetOwnUdpPort()};
  }

  // Gives the codes in the order they were reported, so that one comparison checks their number,
  // order and values.
  std::vector<int32_t> error_codes() const {
    std::vector<int32_t> codes;
    for (const NetError& e : g_errors) codes.push_back(e.code);
    return codes;
  }

  StandInServer server;
  plat::NetAddr client_udp;
};

TEST_F(ClientTransport, JoinExchangesEveryJoinMessageBothWaysWithOneSequence) {
  join();
  // The server's side of the join, in its order.
  UmSlotList slots;
  // Slot 3 is the client's own from join(), and slot 5 belongs to the other player named in the
  // messages below.
  slots.in_use[3] = slots.in_use[5] = 1;
  const std::vector<UserMessage> from_server = {
      slots,
      UmPoints{},
      UmSetStatus{5, 0},
      UmSetPlayerName{"Other", 12, 5},
      UmSetReady{1, 5},
      UmSetCar{5, "red", "late", false, "", ""},
      UmGameSettings{},
      UmHostId{5},
      UmTrackChoice{"oval", false, ""},
      UmAvailabilityCommon{{"oval"}, {"late"}},
  };
  for (const UserMessage& m : from_server) server.send_user(m);
  // Waiting for the full count first makes the indexing below valid, and TCP keeps the order, so
  // message i must match entry i.
  ASSERT_TRUE(pump_until([&] { return g_received.size() == from_server.size(); }));
  for (size_t i = 0; i < from_server.size(); ++i) {
    // Several of these messages name player 5, yet the source is the server's slot, because the
    // server sent them directly and not as relays.
    EXPECT_EQ(g_received[i].source, kServerSlot);
    EXPECT_TRUE(g_received[i].message == from_server[i]) << "message " << i;
  }

  // The client's side: direct, relayed and datagram sends share one counter
  // that went on from the hello (1).
  UmAvailabilityLocal lists;
  lists.tracks = {"oval"};
  lists.cars = {"late"};
  lists.vehicle_types = {1};
  lists.car_checksums = {7};
  lists.track_checksums = {9};
  const std::vector<UserMessage> from_client = {
      UmSetPlayerName{"Me", 1, 0},
      UmGameSettings{},
      UmSetReady{0, 0},
      UmSetCar{0, "red", "late", true, "Red", "Late"},
      UmTrackChoice{"oval", true, "Oval"},
      lists,
      UmSetStatus{3, 0},
  };
  for (const UserMessage& m : from_client) SendMessageTCP(um_encode_any(m));
  SendRelayedMessage(um_encode(UmGameSettings{}));
  SendMessageUDP(um_encode(UmSyncRequest{1.5f, 0}));
  // The hello used 1, so the seven direct messages take 2 to 8, the relayed one 9 and the datagram
  // 10.
  uint8_t expected_sequence = 2;
  for (const UserMessage& m : from_client) {
    const auto frame = server.read_frame();
    ASSERT_TRUE(frame.has_value());
    const auto t = frame_parse(*frame, Carrier::Tcp);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->sequence, expected_sequence++);
    // The decoder is told the direction, so what the client sent has to be read as FromClient.
    const auto back = um_decode(t->user, UmSide::FromClient);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(*back == m);
  }
  const auto relayed = server.read_frame();
  ASSERT_TRUE(relayed.has_value());
  const auto r = frame_parse(*relayed, Carrier::Tcp);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->type, MSGTYPE_USER_RELAY);
  // The client put its own slot, the 3 given by join(), into the relay frame.
  EXPECT_EQ(r->source, 3);
  EXPECT_EQ(r->sequence, expected_sequence++);
  plat::NetAddr from;
  const auto datagram = server.read_datagram(&from);
  ASSERT_TRUE(datagram.has_value());
  // The datagram must leave from the very port that the client announced in the port exchange,
  // since that is where the server sends its own.
  EXPECT_EQ(from, client_udp);
  const auto d = frame_parse(*datagram, Carrier::Udp);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->sequence, expected_sequence);

  // Datagrams from the server's UDP socket reach the handler.
  server.send_datagram(datagram_encode_user(1, um_encode(UmSetCompression{4})), client_udp);
  ASSERT_TRUE(pump_until([&] { return g_received.size() == from_server.size() + 1; }));
  EXPECT_TRUE(g_received.back().message == UserMessage(UmSetCompression{4}));
}

TEST_F(ClientTransport, RelayedSendsWaitForTheJoinedState) {
  // Uses connect() and not join(), so the client is identified but no UDP ports have been
  // exchanged.
  connect();
  server.send_client_id(2);
  ASSERT_TRUE(pump_until([] { return g_identified == 1; }));
  SendRelayedMessage(um_encode(UmLoaded{}));  // state 3: nothing is sent
  SendMessageTCP(um_encode(UmLoaded{}));
  const auto frame = server.read_frame();
  ASSERT_TRUE(frame.has_value());
  // Bytes 0 and 1 of a frame hold its length, byte 2 its type and byte 3 the sequence number. Both
  // sends carry the same message, so it is the type that shows that the direct one arrived and not
  // the relay.
  EXPECT_EQ((*frame)[2], MSGTYPE_USER);
  EXPECT_EQ((*frame)[3], 1);  // the refused relay took no sequence number
}

TEST_F(ClientTransport, EchoAfterHalfTheIdleTimeOutAndDisconnectAfterAllOfIt) {
  // The client from SetUp is stopped before the clock is replaced, so the one under test runs on
  // the fake time from its start.
  ShutdownClient();
  FakeTime time;
  ClientConfig config = client_default_config();
  config.on_identified = on_identified;
  config.on_error = on_error;
  config.local_address = "127.0.0.1";
  config.udp_port_first = config.udp_port_last = 0;
  ASSERT_EQ(InitClient(config), 1);
  // With 30000 ms in all, the client's own echoes are due once the silence exceeds 15000 ms.
  SetTimeOut(30000);
  join();

  // 15 s of silence is not yet more than half: the server's own echo is
  // answered, and no echo of the client's comes before that answer.
  time.advance_ms(15000);
  server.send_frame(MSGTYPE_ECHO);
  auto frame = server.read_frame();
  // Delivers any waiting error to on_error, so that the failure text below can show it.
  ClientPump();
  ASSERT_TRUE(frame.has_value()) << "state " << GetClientState() << " errors " << g_errors.size()
                                 << (g_errors.empty() ? "" : g_errors[0].text);
  EXPECT_EQ(*frame, frame_encode(MSGTYPE_ECHOREPLY, {}));

  // More than half of the time-out after that last traffic: an echo, and
  // another one each further second.
  time.advance_ms(15001);
  frame = server.read_frame();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(*frame, frame_encode(MSGTYPE_ECHO, {}));
  time.advance_ms(1000);
  frame = server.read_frame();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(*frame, frame_encode(MSGTYPE_ECHO, {}));
  EXPECT_EQ(GetClientState(), CLIENT_JOINED);

  // All of it: the client gives up.
  time.advance_ms(14000);
  ASSERT_TRUE(pump_until([] { return !g_errors.empty(); }));
  EXPECT_EQ(GetClientState(), CLIENT_IDLE);
  EXPECT_EQ(error_codes(), std::vector<int32_t>{NETERR_DISCONNECTED});
  EXPECT_STREQ(g_errors[0].text, "Disconnected from server");
  EXPECT_TRUE(server.sees_close());
}

TEST_F(ClientTransport, LanQueryOnLoopbackReachesTheCallbackWithTheServersReply) {
  // The query goes to the loopback address and LAN port set in SetUp, where the server waits to
  // answer it. No connection is needed for a LAN search.
  QueryLANServers(on_lan_reply);
  const LanReply reply{32240, "machine", {"Dirt Night", "all welcome", 3}};
  ASSERT_TRUE(server.answer_lan_query(lan_reply_encode(reply)));
  ASSERT_TRUE(pump_until([] { return !g_lan_replies.empty(); }));
  EXPECT_EQ(g_lan_addresses[0], "127.0.0.1");
  EXPECT_EQ(g_lan_replies[0].accept_port, 32240);
  EXPECT_EQ(g_lan_replies[0].host_name, "machine");
  EXPECT_EQ(g_lan_replies[0].info.name, "Dirt Night");
  EXPECT_EQ(g_lan_replies[0].info.comment, "all welcome");
  EXPECT_EQ(g_lan_replies[0].info.clients, 3);

  // A broken reply is dropped; the next good one still arrives.
  Bytes broken = lan_reply_encode(reply);
  broken[30] = 0;  // the info block's marker
  // Every answer is paired with a query of its own, so the broken reply and the good one after it
  // each get one.
  QueryLANServers(on_lan_reply);
  ASSERT_TRUE(server.answer_lan_query(broken));
  QueryLANServers(on_lan_reply);
  ASSERT_TRUE(server.answer_lan_query(lan_reply_encode(LanReply{1, "b", {"B", "", 0}})));
  // Two replies are the first one and the last; the broken one must not reach the callback, and
  // the drop count below shows that it was noticed.
  ASSERT_TRUE(pump_until([] { return g_lan_replies.size() == 2; }));
  EXPECT_EQ(g_lan_replies[1].host_name, "b");
  EXPECT_GE(GetClientDropCounts().datagrams, 1);
}

TEST_F(ClientTransport, LanSearchGoesWhereTheConfigSays) {
  const LanSearchTarget t = GetLanSearchTarget();
  EXPECT_EQ(t.address, "127.0.0.1");
  EXPECT_EQ(t.port, server.lan_addr.port);
  EXPECT_TRUE(t.socket_open);
}

// The default is the broadcast of the local network: the LAN socket may
// broadcast and aims at 255.255.255.255:32230. Nothing is sent.
TEST_F(ClientTransport, LanSearchByDefaultIsABroadcastOnPort32230) {
  // SetUp pointed the search at loopback, so the client must be restarted from a configuration
  // that leaves the address and port at their defaults.
  ShutdownClient();
  EXPECT_EQ(GetLanSearchTarget().address, "") << "no target while the transport is down";
  ClientConfig config = client_default_config();
  config.local_address = "127.0.0.1";
  config.udp_port_first = config.udp_port_last = 0;
  ASSERT_EQ(InitClient(config), 1);
  const LanSearchTarget t = GetLanSearchTarget();
  EXPECT_EQ(t.address, "255.255.255.255");
  EXPECT_EQ(t.port, 32230);
  EXPECT_TRUE(t.socket_open);
  EXPECT_TRUE(t.broadcast);
}

TEST_F(ClientTransport, LanSearchAddressThatIsNoAddressBecomesTheBroadcast) {
  ShutdownClient();
  ClientConfig config = client_default_config();
  config.local_address = "127.0.0.1";
  // A host name is not looked up: the address falls back to the broadcast, while the configured
  // port 4000 is kept.
  config.lan_broadcast_address = "lan.example";
  config.lan_port = 4000;
  config.udp_port_first = config.udp_port_last = 0;
  ASSERT_EQ(InitClient(config), 1);
  EXPECT_EQ(GetLanSearchTarget().address, "255.255.255.255");
  EXPECT_EQ(GetLanSearchTarget().port, 4000);
}

struct Hostile {
  std::string name;
  Bytes frame;
};
// GoogleTest finds this overload through the argument's namespace, so it has to stay beside the
// type; without it a failure would print the raw bytes of the struct.
void PrintTo(const Hostile& h, std::ostream* os) { *os << h.name; }

// Wraps hand-written message bytes in a well-formed user frame, so that contents the encoders
// would not produce still get past the framing to the message parser.
Bytes raw_user(std::initializer_list<uint8_t> message) {
  Bytes m(message);
  return frame_encode_user(1, m);
}

std::vector<Hostile> hostile_frames() {
  Bytes status = um_encode(UmSetStatus{1, 0});
  // Byte 0 is the message type and byte 1 the slot. Patching an encoded message leaves everything
  // else valid, so the slot alone is the reason for the drop.
  status[1] = 16;
  Bytes avail = um_encode(UmAvailabilityCommon{{"t"}, {}});
  // Bytes 1 to 4 are a little-endian count, which becomes 0x7FFFFFFF, or 2147483647 entries, with
  // only a few bytes behind it.
  avail[1] = avail[2] = avail[3] = 0xFF;
  avail[4] = 0x7F;
  Bytes results = um_encode(UmResults{});
  results.pop_back();
  // The length at the start of each frame is right, so the client can step over the frame and find
  // the next one. In the hand-written rows it is little-endian and counts its own two bytes: 6, 0
  // opens a frame of six bytes.
  return {
      {"UnknownTransportType", frame_encode(77, {})},
      {"UnknownUserType", raw_user({99, 1, 2})},
      {"StatusSlot16", frame_encode_user(1, status)},
      {"RelaySource16", {6, 0, MSGTYPE_USER_RELAY, 1, 16, UM_LOADED}},
      {"UserWithoutMessage", {4, 0, MSGTYPE_USER, 1}},
      {"EchoWithBody", {4, 0, MSGTYPE_ECHO, 0}},
      {"UdpPortWithThreeBytes", {6, 0, MSGTYPE_UDPPORT, 1, 2, 3}},
      {"ChatWithoutNul", raw_user({UM_CHAT, 16, 0, 0, 0, 'h', 'i'})},
      {"AvailabilityCountBeyondBytes", frame_encode_user(1, avail)},
      {"ResultsOneByteShort", frame_encode_user(1, results)},
      {"SecondClientId", frame_encode_client_id({9, 2, 0, 5})},
      {"CompressionLevel9", raw_user({UM_SET_COMPRESSION, 9})},
  };
}

class ClientTransportHostile : public ClientTransport,
                               public ::testing::WithParamInterface<Hostile> {};

TEST_P(ClientTransportHostile, FrameIsDroppedAndTheConnectionCarriesOn) {
  join(3);
  server.send(GetParam().frame);
  // TCP keeps the order, so once this message arrives the hostile frame has been dealt with, and
  // exactly one received message proves that it delivered nothing.
  server.send_user(UmSystemText{"still here"});
  ASSERT_TRUE(pump_until([] { return !g_received.empty(); }));
  ASSERT_EQ(g_received.size(), 1u);
  EXPECT_TRUE(g_received[0].message == UserMessage(UmSystemText{"still here"}));
  EXPECT_EQ(GetClientState(), CLIENT_JOINED);
  // The second identification offers slot 9, but the slot given in join() must stand.
  EXPECT_EQ(GetClientID(), 3);
  EXPECT_TRUE(g_errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, ClientTransportHostile, ::testing::ValuesIn(hostile_frames()),
                         case_name);

TEST_F(ClientTransport, DatagramsFromAnotherAddressOrBrokenAreDropped) {
  join();
  server.send_datagram(datagram_encode_user(1, um_encode(UmStartSim{1.0f})), client_udp);
  ASSERT_TRUE(pump_until([] { return g_received.size() == 1; }));
  // The server's port is now known: the same message from another port,
  // a relay from slot 16 and a start time that is not finite are dropped.
  const int other = plat::net_udp_open({plat::kIpLoopback, 0}, {}, nullptr);
  ASSERT_GE(other, 0);
  server.send_datagram(datagram_encode_user(2, um_encode(UmStartSim{2.0f})), client_udp, other);
  server.send_datagram({MSGTYPE_USER_RELAY, 3, 16, UM_LOADED}, client_udp);
  // The four bytes after the message type are the little-endian float 0x7FC00000, a NaN.
  server.send_datagram({MSGTYPE_USER, 4, UM_START_SIM, 0, 0, 0xC0, 0x7F}, client_udp);
  // A good datagram after the three bad ones marks the end of the wait; as the second message
  // received, it shows that none of them got through.
  server.send_datagram(datagram_encode_user(5, um_encode(UmStartSim{5.0f})), client_udp);
  ASSERT_TRUE(pump_until([] { return g_received.size() == 2; }));
  EXPECT_TRUE(g_received[1].message == UserMessage(UmStartSim{5.0f}));
  const ClientDropCounts drops = GetClientDropCounts();
  // A drop is counted either as a datagram or as a message, and the three bad ones split into two
  // and one.
  EXPECT_EQ(drops.datagrams, 2);
  EXPECT_EQ(drops.messages, 1);
  plat::net_close(other);
}

TEST_F(ClientTransport, ADatagramOf1025BytesIsReportedAndOneOf1024Dispatched) {
  join();
  // A datagram has no length field, only a type and a sequence number, which leaves 1022 of the
  // 1024 bytes for the message.
  Bytes longest(1024, 0);
  longest[0] = MSGTYPE_USER;
  longest[1] = 1;
  longest[2] = UM_CAR_FRAME;
  server.send_datagram(longest, client_udp);  // its 1022-byte message is refused
  server.send_datagram(datagram_encode_user(2, um_encode(UmLoaded{})), client_udp);
  ASSERT_TRUE(pump_until([] { return g_received.size() == 1; }));
  EXPECT_EQ(GetClientDropCounts().datagrams, 1);
  EXPECT_TRUE(g_errors.empty());
  // One more byte makes 1025, past the largest datagram that the client takes.
  longest.push_back(0);
  server.send_datagram(longest, client_udp);
  ASSERT_TRUE(pump_until([] { return !g_errors.empty(); }));
  EXPECT_EQ(error_codes(), std::vector<int32_t>{NETERR_TOO_LARGE});
  EXPECT_STREQ(g_errors[0].text, "Reported length of UDP message is too large");
  // A datagram stands alone, so an oversized one costs only an error report. On TCP a length that
  // is too large ends the connection, as the LengthAbove10000 case shows.
  EXPECT_EQ(GetClientState(), CLIENT_JOINED);
}

TEST_F(ClientTransport, AReleaseRateLetsKeptMessagesOutAsTheClockMoves) {
  ShutdownClient();
  FakeTime time;
  ClientConfig config = client_default_config();
  config.handler = handler;
  config.on_identified = on_identified;
  config.on_error = on_error;
  config.local_address = "127.0.0.1";
  config.udp_port_first = config.udp_port_last = 0;
  ASSERT_EQ(InitClient(config), 1);
  join();
  // Set after join(), because only messages that the handler leaves unhandled reach the queue.
  g_keep_messages = true;
  SetReleaseRate(1000.0);                                // bytes per second
  server.send_user(UmSystemText{std::string(98, 'a')});  // 100 bytes
  server.send_user(UmSystemText{std::string(98, 'b')});
  ASSERT_TRUE(pump_until([] { return g_received.size() == 2; }));
  // The handler has seen both messages, yet the queue shows none: the release rate holds back what
  // a reader may see, not the handler's call.
  EXPECT_EQ(MsgQueueCount(), 0);
  // At 1000 bytes per second, 150 ms allow 150 bytes: one message of 100 goes out, and the 50 left
  // over are too few for the second.
  time.advance_ms(150);
  ClientPump();
  EXPECT_EQ(MsgQueueCount(), 1);
  // A further second allows far more than the 100 bytes that the second message needs.
  time.advance_ms(1000);
  ClientPump();
  EXPECT_EQ(MsgQueueCount(), 2);
  SetReleaseRate(0);
}

TEST_F(ClientTransport, KeptMessagesAreQueuedButOneLongerThanAnEntryNever) {
  join();
  g_keep_messages = true;
  UmAvailabilityCommon big;
  // Eight names of 200 characters make the message too long for a queue entry, though it still
  // travels in one TCP frame.
  for (int i = 0; i < 8; ++i) big.tracks.push_back(std::string(200, char('a' + i)));
  server.send_user(big);  // 1,625 bytes on TCP
  server.send_user(UmLoadRace{});
  server.send_datagram(datagram_encode_user(1, um_encode(UmSetCompression{2})), client_udp);
  // All three reach the handler, the long one too; the entry limit applies only to what is then
  // stored.
  ASSERT_TRUE(pump_until([] { return g_received.size() == 3; }));
  EXPECT_EQ(MsgQueueCount(), 2);
  EXPECT_EQ(GetClientDropCounts().unqueued, 1);
  QueuedMessage m;
  ASSERT_TRUE(MsgQueuePeek(&m));
  EXPECT_EQ(m.sender, kServerSlot);
  // This message is nothing but its type byte. It is at the front because the long one before it
  // took no place in the queue.
  EXPECT_EQ(m.length, 1);
  EXPECT_EQ(m.data[0], UM_LOAD_RACE);
  MsgQueuePop();
  ASSERT_TRUE(MsgQueuePeek(&m));
  EXPECT_EQ(m.carrier, Carrier::Udp);
  MsgQueuePop();
  EXPECT_EQ(MsgQueueCount(), 0);
}

// What the player is told when the server goes away.
struct GoingAway {
  std::string name;
  Bytes last_bytes;  // what the server sends before it closes
  // Tells whether the client completes the join first or is only connected when the bytes arrive,
  // as with a server that turns it away at the door.
  bool join;
  // The full list of expected errors. Every row has a single code, so a general disconnect error
  // on top of the real reason fails the test.
  std::vector<int32_t> codes;
  std::string text;  // the last error's text
};
void PrintTo(const GoingAway& g, std::ostream* os) { *os << g.name; }

std::vector<GoingAway> going_away() {
  const auto notice = [](uint8_t type) { return frame_encode(type, {}); };
  // Frame lengths are little-endian and include the three bytes of length and type. So 0x11, 0x27
  // is 0x2711 = 10001, one above the limit, and 2 is less than the header itself. The rows that
  // claim 10 bytes send only 2 or 4 before the close, and a body of 15 makes the identification 18
  // bytes long.
  return {
      {"ServerFull", notice(MSGTYPE_SERVERFULL), false, {2}, "This server is full"},
      {"ServerQuit", notice(MSGTYPE_SERVERQUIT), true, {3}, "The server has quit"},
      {"Kicked", notice(MSGTYPE_KICKED), true, {10}, "You have been kicked off"},
      {"Banned", notice(MSGTYPE_BANNED), false, {11}, "You are banned from this server"},
      {"NotAccepting",
       notice(MSGTYPE_NOTACCEPTING),
       false,
       {9},
       "This server is not accepting new clients"},
      {"ClosedWithoutNotice", {}, true, {8}, "Disconnected from server"},
      {"ClosedInsideHeader",
       {10, 0},
       true,
       {5},
       "Failed to read message header from TCP socket, iBytesRead is 2"},
      {"ClosedInsideFrame",
       {10, 0, MSGTYPE_USER, 1},
       true,
       {5},
       "Failed to read all of message from TCP socket"},
      {"LengthAbove10000",
       {0x11, 0x27, MSGTYPE_USER},
       true,
       {4},
       "Reported length of TCP message is too large"},
      {"LengthBelowHeader",
       {2, 0, MSGTYPE_USER},
       true,
       {4},
       "Reported length of TCP message is too small"},
      {"OtherVersion",
       frame_encode_client_id({0, 3, 0, 5}),
       false,
       {1},
       "The server is of a\ndifferent version"},
      {"OtherApplication",
       frame_encode_client_id({0, 2, 0, 6}),
       false,
       {12},
       "This server is for a\ndifferent application"},
      {"ClientIdOf18Bytes",
       frame_encode(MSGTYPE_CLIENTID, Bytes(15, 0)),
       false,
       {12},
       "This server is for a\ndifferent application"},
  };
}

class ClientTransportGoingAway : public ClientTransport,
                                 public ::testing::WithParamInterface<GoingAway> {};

TEST_P(ClientTransportGoingAway, PlayerIsToldTheReasonNotJustTheDisconnect) {
  const GoingAway& g = GetParam();
  if (g.join)
    join();
  else
    connect();
  if (!g.last_bytes.empty()) server.send(g.last_bytes);
  // For a wrong version or application the server does not close: the client has to hang up by
  // itself, or the wait for CLIENT_IDLE below fails.
  if (g.codes[0] != NETERR_VERSION && g.codes[0] != NETERR_APPLICATION) {
    // Give the client the notice before the close, as a server does.
    ASSERT_TRUE(pump_until([&] {
      // A notice must have been reported before the close. The other cases pass at once: with no
      // bytes to send there is nothing to wait for, and a cut-off frame becomes an error only when
      // the close comes.
      return !g_errors.empty() || g.last_bytes.empty() || g.codes[0] == NETERR_READ ||
             g.codes[0] == NETERR_TOO_LARGE;
    }));
    server.close_client();
  }
  ASSERT_TRUE(pump_until([] { return GetClientState() == CLIENT_IDLE; }));
  // One more pump delivers an error still waiting when the state changed, so the comparison sees
  // the complete list.
  ClientPump();
  EXPECT_EQ(error_codes(), g.codes);
  ASSERT_FALSE(g_errors.empty());
  EXPECT_STREQ(g_errors.back().text, g.text.c_str());
  // The stored last error must agree with the one passed to the callback.
  EXPECT_STREQ(GetLastNetError().text, g.text.c_str());
}

INSTANTIATE_TEST_SUITE_P(Table, ClientTransportGoingAway, ::testing::ValuesIn(going_away()),
                         case_name);

TEST_F(ClientTransport, AConnectThatIsRefusedReportsUnableToConnect) {
  // Opening a real listener and then stopping it yields a loopback port on which nothing listens
  // any more.
  StandInServer closed;
  const uint16_t port = closed.tcp_addr.port;
  closed.stop_listening();
  // Returns 1 although nobody listens, since the refusal becomes known only later and arrives
  // through on_error.
  ASSERT_EQ(ConnectToServer("127.0.0.1", port), 1);
  ASSERT_TRUE(pump_until([] { return !g_errors.empty(); }));
  EXPECT_EQ(error_codes(), std::vector<int32_t>{NETERR_CONNECT});
  EXPECT_STREQ(g_errors[0].text, "Unable to connect to this server");
  EXPECT_EQ(GetClientState(), CLIENT_IDLE);
  // Idle again: a new connect may begin; a second one while it runs may not.
  ASSERT_EQ(ConnectToServer("127.0.0.1", server.tcp_addr.port), 1);
  EXPECT_EQ(ConnectToServer("127.0.0.1", server.tcp_addr.port), 0);
  EXPECT_EQ(ConnectToServer("not an address", 1), 0);
}

TEST_F(ClientTransport, DisconnectWithReportStoresErrorEightAndShutdownEndsAtStateZero) {
  join();
  DisconnectFromServer(1);
  // The state is idle as soon as the call returns, but the report reaches on_error only with the
  // pump that follows.
  EXPECT_EQ(GetClientState(), CLIENT_IDLE);
  ClientPump();
  EXPECT_EQ(error_codes(), std::vector<int32_t>{NETERR_DISCONNECTED});
  EXPECT_TRUE(server.sees_close());
  ShutdownClient();
  EXPECT_EQ(GetClientState(), CLIENT_NOT_STARTED);
}

}  // namespace
