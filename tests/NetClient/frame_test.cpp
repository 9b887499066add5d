// The frame codec and the LAN reply: the length limits at their edges, the
// user frames' slots and sequence, and malformed frames refused one fault
// at a time.
#include "NetClient/frame.h"

#include <gtest/gtest.h>

#include "NetClient/lan.h"
#include "NetClient/usermsg.h"
#include "tests/support/case_names.h"

using namespace netproto;

namespace {

// Checks the transport codec in both directions: encoders are compared with literal bytes, and
// parsers are given frames at, just below and just past their limits. A TCP frame starts with a
// 2-byte little-endian length that counts the whole frame, then the type; a datagram has no length
// and starts at the type. Encoders report refusal with an empty result and parsers with an empty
// optional. What a parsed message calls body or user is a view into the input, so the input has to
// outlive any use of those bytes.
Bytes frame_of_length(size_t total, uint8_t type) {
  Bytes b(total, 0);
  b[0] = uint8_t(total);
  b[1] = uint8_t(total >> 8);
  b[2] = type;
  if (total > 4) b[4] = UM_CAR_FRAME;
  return b;
}

TEST(Frame, TcpFrameOf10000BytesIsAcceptedAnd10001Refused) {
  EXPECT_TRUE(frame_parse_header(frame_of_length(10000, MSGTYPE_USER)).has_value());
  EXPECT_FALSE(frame_parse_header(frame_of_length(10001, MSGTYPE_USER)).has_value());
  // Only the size of user may be read afterwards, since the temporary frame it points into is gone
  // once this statement ends.
  const auto m = frame_parse(frame_of_length(10000, MSGTYPE_USER), Carrier::Tcp);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->user.size(), 10000u - 4);
  // Length, type and sequence take 4 bytes, so 9996 bytes of message just reach the 10000 limit
  // and 9997 pass it.
  EXPECT_EQ(frame_encode_user(1, Bytes(9996, UM_CHAT)).size(), 10000u);
  EXPECT_TRUE(frame_encode_user(1, Bytes(9997, UM_CHAT)).empty());
}

TEST(Frame, DatagramOf1024BytesIsAcceptedAnd1025Refused) {
  Bytes d(1024, 0);
  d[0] = MSGTYPE_USER_RELAY;
  d[1] = 9;
  d[2] = 15;
  d[3] = UM_CAR_FRAME;
  // 1021 bytes of user message are more than a datagram may carry.
  EXPECT_FALSE(frame_parse(d, Carrier::Udp).has_value());
  // Type, sequence and source take 3 bytes, which leaves a message of 999 that a datagram may
  // carry.
  d.resize(1002);
  const auto m = frame_parse(d, Carrier::Udp);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->source, 15);
  EXPECT_EQ(m->sequence, 9);
  EXPECT_EQ(m->user.size(), 999u);
  // The limit of 1024 on the whole datagram is tested with an unknown type, because a user message
  // of that size is already refused by its own smaller limit.
  Bytes echo(1024, 0);
  echo[0] = 77;  // an unknown type is handed on for its trace
  EXPECT_TRUE(frame_parse(echo, Carrier::Udp).has_value());
  echo.push_back(0);
  EXPECT_FALSE(frame_parse(echo, Carrier::Udp).has_value());
}

TEST(Frame, UserFramesCarryTheirSequenceAndSlots) {
  const Bytes msg = {UM_LOADED};
  // The leading 5 counts every byte of the frame, including the two length bytes themselves.
  EXPECT_EQ(frame_encode_user(7, msg), (Bytes{5, 0, MSGTYPE_USER, 7, UM_LOADED}));
  EXPECT_EQ(frame_encode_relay(250, 15, msg),
            (Bytes{6, 0, MSGTYPE_USER_RELAY, 250, 15, UM_LOADED}));
  EXPECT_EQ(frame_encode_to_client(1, 2, 3, msg),
            (Bytes{7, 0, MSGTYPE_USER_TO_CLIENT, 1, 2, 3, UM_LOADED}));
  EXPECT_EQ(datagram_encode_user(4, msg), (Bytes{MSGTYPE_USER, 4, UM_LOADED}));
  // Slots run from 0 to 15, so 16 is refused when encoding, just as it is when parsing.
  EXPECT_TRUE(frame_encode_relay(1, 16, msg).empty());
  EXPECT_TRUE(frame_encode_user(1, {}).empty());
  EXPECT_TRUE(datagram_encode_user(1, Bytes(1001, UM_CAR_FRAME)).empty());
  // Kept in a variable because the parsed message points into these bytes and they are compared
  // below.
  const Bytes to_client = frame_encode_to_client(1, 2, 3, msg);
  const auto m = frame_parse(to_client, Carrier::Tcp);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->source, 2);
  EXPECT_EQ(m->destination, 3);
  EXPECT_EQ(Bytes(m->user.begin(), m->user.end()), msg);
}

TEST(Frame, SequenceRunsFrom1To250AndNeverGives0) {
  uint8_t s = kSequenceFirst;
  // 249 steps lead from 1 to 250. The next one wraps to 1, and 0 and 255, which lie outside the
  // run, also lead back to 1.
  for (int i = 1; i < 250; ++i) s = sequence_next(s);
  EXPECT_EQ(s, 250);
  EXPECT_EQ(sequence_next(s), 1);
  EXPECT_EQ(sequence_next(0), 1);
  EXPECT_EQ(sequence_next(255), 1);
}

TEST(Frame, ClientIdIsReadOnlyAtItsExactLength) {
  const Bytes f = frame_encode_client_id(ClientId{3, 2, 0, 5});
  // A 3-byte header and a body of four 4-byte fields. Bodies of 15 and 17 bytes are both refused
  // below.
  ASSERT_EQ(f.size(), 19u);
  const auto m = frame_parse(f, Carrier::Tcp);
  ASSERT_TRUE(m.has_value());
  const auto id = frame_parse_client_id(m->body);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(id->slot, 3);
  EXPECT_EQ(id->application, 5);
  EXPECT_FALSE(frame_parse_client_id(m->body.first(15)).has_value());
  Bytes longer(m->body.begin(), m->body.end());
  longer.push_back(0);
  EXPECT_FALSE(frame_parse_client_id(longer).has_value());
  // The same body as the good one except for slot 16, so the refusal is due to the slot's range
  // and not the length.
  EXPECT_FALSE(frame_parse_client_id(Bytes{16, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0}));
}

struct BadFrame {
  std::string name;
  Bytes bytes;
  Carrier carrier;
};
void PrintTo(const BadFrame& b, std::ostream* os) { *os << b.name; }

// Apart from the fault in its name, each entry is kept well formed. RelaySource16, for example,
// states its true length of 6, so the length check cannot hide a missing slot check.
std::vector<BadFrame> bad_frames() {
  const auto T = Carrier::Tcp;
  const auto U = Carrier::Udp;
  return {
      {"Empty", {}, T},
      {"HeaderOnly2Bytes", {3, 0}, T},
      {"LengthBelowHeader", {2, 0, MSGTYPE_ECHO}, T},
      {"LengthZero", {0, 0, MSGTYPE_ECHO}, T},
      {"LengthDiffersFromBytes", {4, 0, MSGTYPE_ECHO}, T},
      {"EchoWithBody", {4, 0, MSGTYPE_ECHO, 0}, T},
      {"ServerFullWithBody", {4, 0, MSGTYPE_SERVERFULL, 1}, T},
      {"UdpPortShort", {4, 0, MSGTYPE_UDPPORT, 1}, T},
      {"UdpPortLong", {6, 0, MSGTYPE_UDPPORT, 1, 2, 3}, T},
      {"UserWithoutSequence", {3, 0, MSGTYPE_USER}, T},
      {"UserWithoutMessage", {4, 0, MSGTYPE_USER, 1}, T},
      {"RelaySource16", {6, 0, MSGTYPE_USER_RELAY, 1, 16, UM_LOADED}, T},
      {"RelaySource255", {6, 0, MSGTYPE_USER_RELAY, 1, 255, UM_LOADED}, T},
      {"RelayWithoutMessage", {5, 0, MSGTYPE_USER_RELAY, 1, 2}, T},
      {"ToClientDestination16", {7, 0, MSGTYPE_USER_TO_CLIENT, 1, 2, 16, UM_LOADED}, T},
      {"DatagramEmpty", {}, U},
      {"DatagramUserWithoutMessage", {MSGTYPE_USER, 1}, U},
      {"DatagramEchoWithBody", {MSGTYPE_ECHO, 0}, U},
      {"DatagramRelaySource16", {MSGTYPE_USER_RELAY, 1, 16, UM_LOADED}, U},
  };
}

class FrameRefused : public ::testing::TestWithParam<BadFrame> {};

TEST_P(FrameRefused, ParseReturnsNothing) {
  EXPECT_FALSE(frame_parse(GetParam().bytes, GetParam().carrier).has_value());
}

INSTANTIATE_TEST_SUITE_P(OneFaultEach, FrameRefused, ::testing::ValuesIn(bad_frames()), case_name);

TEST(Lan, ReplyRoundTripsAt107BytesAndQueryIsThreeBytes) {
  // Both names are exactly 20 characters, the longest that fit beside their closing NUL, and 16 is
  // the highest client count accepted.
  LanReply reply{32240, "host-twenty-chars-xx", {"Twenty.Char.Server..", "comment", 16}};
  const Bytes b = lan_reply_encode(reply);
  ASSERT_EQ(b.size(), 107u);
  EXPECT_EQ(b[30], kLanInfoMarker);
  const auto back = lan_reply_parse(b);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->accept_port, 32240);
  EXPECT_EQ(back->host_name, reply.host_name);
  EXPECT_EQ(back->info.name, reply.info.name);
  EXPECT_EQ(back->info.comment, "comment");
  EXPECT_EQ(back->info.clients, 16);
  EXPECT_EQ(lan_query_encode(), (Bytes{3, 0, MSGTYPE_LANQUERY}));
  EXPECT_TRUE(lan_query_is(lan_query_encode()));
  // Its length field agrees with its 4 bytes, yet a query has to be exactly 3 bytes long.
  EXPECT_FALSE(lan_query_is(Bytes{4, 0, MSGTYPE_LANQUERY, 0}));
  reply.host_name = std::string(21, 'h');
  EXPECT_TRUE(lan_reply_encode(reply).empty());
}

TEST(Lan, BrokenRepliesAreRefused) {
  const Bytes good = lan_reply_encode(LanReply{1, "h", {"s", "c", 1}});
  // Changes one byte in a copy of the good reply, so each refusal below has a single cause.
  auto broken = [&](size_t at, uint8_t v) {
    Bytes b = good;
    b.at(at) = v;
    return b;
  };
  // A 20-character server name whose NUL (+51) becomes a letter.
  Bytes name_full = lan_reply_encode(LanReply{1, "h", {std::string(20, 'n'), "c", 1}});
  // The server name starts at 31, right after the marker, so its 20 letters end at 50 and the NUL
  // stands at 51.
  name_full.at(51) = 'n';
  EXPECT_FALSE(lan_reply_parse(broken(0, 106)));     // length field
  EXPECT_FALSE(lan_reply_parse(broken(2, 2)));       // type
  EXPECT_FALSE(lan_reply_parse(broken(26, 76)));     // info length
  EXPECT_FALSE(lan_reply_parse(broken(30, 24)));     // marker
  EXPECT_FALSE(lan_reply_parse(broken(103, 17)));    // 17 clients
  // The client count takes the last four bytes, 103 to 106, lowest first, so 0x80 in the last one
  // sets the sign bit.
  EXPECT_FALSE(lan_reply_parse(broken(106, 0x80)));  // negative clients
  EXPECT_FALSE(lan_reply_parse(name_full));          // unterminated server name
  EXPECT_FALSE(lan_reply_parse(ByteSpan(good).first(106)));
}

}  // namespace
