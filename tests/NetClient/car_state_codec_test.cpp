// The car-state records: every format round-trips within its packings'
// bounds, the levels choose their formats and sizes, and forged blocks and
// messages are refused whole.
#include "NetClient/car_state_codec.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "tests/support/case_names.h"

namespace {

// A unit quaternion turned 0.7 rad about a tilted axis.
NetCarState sample_state() {
  // A quaternion holds half the turn: its w is cos(0.35) and its vector part is the axis times
  // sin(0.35).
  const float half = 0.35f;
  const float ax = 0.2f, ay = 0.95f, az = -0.24f;
  // The axis is only nearly of unit length (its squares add up to 1.0001), so dividing by n is
  // what makes the quaternion a unit one.
  const float n = std::sqrt(ax * ax + ay * ay + az * az);
  NetCarState s{};
  s.x = 1234.567f;
  s.y = -12.25f;
  s.z = -876.5f;
  s.qw = std::cos(half);
  s.qx = std::sin(half) * ax / n;
  s.qy = std::sin(half) * ay / n;
  s.qz = std::sin(half) * az / n;
  s.steering = -0.42f;
  s.throttle = 0.8f;
  // The last three fields are track coordinates. Format 3 sends these in place of position and
  // rotation, so one sample serves all four formats.
  s.lap_fraction = 0.3712f;
  s.lateral = -17.3f;
  s.heading = 2.1f;
  return s;
}

// Writes a whole frame block: a 4-byte header, then for each record a 2-byte head and the payload
// of its format.
std::vector<uint8_t> frame_bytes(uint32_t frame, const std::vector<NetCarRecord>& records) {
  ByteWriter out;
  EXPECT_TRUE(netcar_write_frame(out, frame, records.data(), int(records.size())));
  return out.buffer();
}

// Angle between two rotations (radians); b need not be of unit length (the
// byte packings truncate every component toward zero).
float rotation_angle(const NetCarState& a, const NetCarState& b) {
  // Only b is normalised; a is expected to be a unit quaternion, as sample_state returns.
  const float n = std::sqrt(b.qw * b.qw + b.qx * b.qx + b.qy * b.qy + b.qz * b.qz);
  // The absolute value is needed because q and -q describe the same rotation; without it a flipped
  // sign would look like a full turn.
  const float d = std::fabs(a.qw * b.qw + a.qx * b.qx + a.qy * b.qy + a.qz * b.qz) / n;
  // Rounding can push d slightly above 1, where acos returns NaN, so it is capped first.
  return 2.0f * std::acos(std::fmin(1.0f, d));
}

struct FormatCase {
  const char* name;
  int format;
  // Bytes of packed state alone, without the record's 2-byte head.
  size_t payload;
  float position_relative;  // |dx| / |x| allowed (0: exact)
  float angle;              // rotation error allowed (radians)
};
// gtest finds this by argument-dependent lookup and prints the case's name in place of its raw
// bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class Formats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Formats, RoundTripWithinThePackingsBounds) {
  const FormatCase& c = GetParam();
  const NetCarState s = sample_state();
  // Every head field is non-zero and different from the others, so bits packed into the wrong
  // field show up.
  const NetCarRecord r{.delta = 3, .lag_class = 2, .slot = 11, .format = c.format, .state = s};
  // The same record goes in twice and the second copy is the one checked, so a reader that steps
  // over the first by a wrong size is caught. The frame number fills all 24 bits with three
  // different bytes.
  const std::vector<uint8_t> bytes = frame_bytes(0xABCDEF, {r, r});
  // For format 0 this is 4 + 2 * (2 + 18) = 44 bytes, for format 3 it is 4 + 2 * (2 + 4) = 16.
  ASSERT_EQ(bytes.size(), 4 + 2 * (2 + c.payload));
  NetCarFrame f;
  ASSERT_TRUE(netcar_parse_frame(bytes.data(), bytes.size(), &f)) << c.name;
  ASSERT_EQ(f.count, 2);
  EXPECT_EQ(f.frame, 0xABCDEFu);
  const NetCarRecord& back = f.records[1];
  EXPECT_EQ(back.delta, 3);
  EXPECT_EQ(back.lag_class, 2);
  EXPECT_EQ(back.slot, 11);
  EXPECT_EQ(back.format, c.format);
  const NetCarState& b = back.state;
  if (c.format == 3) {
    // The allowed errors come to about 0.00006 of a lap, 0.27 for a lateral of -17.3 and 0.05 rad
    // of heading.
    EXPECT_NEAR(b.lap_fraction, s.lap_fraction, 4.0f / 65535);
    EXPECT_NEAR(b.lateral, s.lateral, std::fabs(s.lateral) / 64);
    EXPECT_NEAR(b.heading, s.heading, 2 * std::numbers::pi_v<float> / 127);
    // Format 3 carries no position or rotation, so the comparisons below do not apply to it.
    return;
  }
  // Format 0 has a relative error of 0, which makes this an exact comparison. For the compact
  // formats x = 1234.567 may be off by about 0.0094.
  EXPECT_NEAR(b.x, s.x, std::fabs(s.x) * c.position_relative);
  EXPECT_NEAR(b.z, s.z, std::fabs(s.z) * c.position_relative);
  if (c.format < 2) {
    EXPECT_NEAR(b.y, s.y, std::fabs(s.y) * c.position_relative);
  } else {
    EXPECT_EQ(b.y, 0.0f);  // no height: the receiver keeps its own
  }
  EXPECT_LT(rotation_angle(s, b), c.angle) << c.name;
  if (c.format == 0) {
    EXPECT_NEAR(b.steering, s.steering, 1.0f / 127);
    EXPECT_NEAR(b.throttle, s.throttle, 1.0f / 255);
  } else {
    // Only format 0 has room for the controls; the other formats read them back as zero.
    EXPECT_EQ(b.steering, 0.0f);
    EXPECT_EQ(b.throttle, 0.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Records, Formats,
    ::testing::Values(FormatCase{"FullFloats", 0, 18, 0.0f, 0.03f},
                      FormatCase{"CompactPosition", 1, 13, 1.0f / (1 << 17), 0.03f},
                      FormatCase{"FlatWithPackedQuaternion", 2, 8, 1.0f / (1 << 17), 0.12f},
                      FormatCase{"TrackCoordinates", 3, 4, 0.0f, 0.0f}),
    case_name);

TEST(Levels, ChooseFormatsSendStepsAndMessageSizes) {
  // Levels 1 and 2 share format 0, and 3 and 4 share format 1; within each pair only the send step
  // differs.
  const int formats[] = {0, 0, 1, 1, 2, 3};
  const float steps[] = {1, 2, 4, 8, 16, 19};
  const NetCarState s = sample_state();
  for (int level = 1; level <= 6; ++level) {
    EXPECT_EQ(netcar_level_format(level), formats[level - 1]) << level;
    EXPECT_EQ(kNetCarDefaultSendSteps[level - 1], steps[level - 1]);
    const NetCarRecord r{
        .delta = 0, .lag_class = 0, .slot = 1, .format = formats[level - 1], .state = s};
    ByteWriter plain, timed;
    ASSERT_TRUE(netcar_write_state_message(plain, level, nullptr, 77, r));
    const NetCarTimedPrefix prefix{12.5f, 48, 3.25f};
    ASSERT_TRUE(netcar_write_state_message(timed, level, &prefix, 77, r));
    // Plain messages use types 36 to 41 and timed ones 42 to 47, so the type byte alone gives both
    // the level and whether a prefix follows.
    EXPECT_EQ(plain.buffer()[0], 35 + level);
    EXPECT_EQ(timed.buffer()[0], 41 + level);
    // Type byte, frame header, record head and payload: 25 bytes at level 1 and 11 at level 6.
    EXPECT_EQ(plain.size(), 1 + 4 + 2 + netcar_payload_bytes(formats[level - 1]));
    // The prefix adds 10 bytes: two 4-byte floats and two bytes for the ping.
    EXPECT_EQ(timed.size(), plain.size() + 10);
    // Starts with values that are wrong for every level here, so the parser has to set both
    // outputs itself.
    int got_level = 0;
    bool got_timed = false;
    NetCarTimedPrefix got_prefix{};
    NetCarFrame f;
    ASSERT_TRUE(netcar_parse_state_message(timed.buffer().data(), timed.size(), &got_level,
                                           &got_timed, &got_prefix, &f));
    EXPECT_EQ(got_level, level);
    EXPECT_TRUE(got_timed);
    // Exact comparison is right because the prefix times travel as whole floats and are not
    // packed.
    EXPECT_EQ(got_prefix.real_time, 12.5f);
    EXPECT_EQ(got_prefix.ping_ms, 48);
    EXPECT_EQ(got_prefix.lap_distance, 3.25f);
    ASSERT_EQ(f.count, 1);
    EXPECT_EQ(f.frame, 77u);
    // A record of another format is not at this level.
    NetCarRecord other = r;
    // The modulo keeps the format valid but always different, so the writer can refuse it only for
    // not matching the level.
    other.format = (r.format + 1) % 4;
    ByteWriter wrong;
    EXPECT_FALSE(netcar_write_state_message(wrong, level, nullptr, 77, other));
  }
  EXPECT_EQ(netcar_level_format(0), -1);
  EXPECT_EQ(netcar_level_format(7), -1);
  // Level 1 sends 18 payload bytes; level 6 four.
  EXPECT_EQ(netcar_payload_bytes(0), 18u);
  EXPECT_EQ(netcar_payload_bytes(3), 4u);
}

TEST(Writer, RefusesValuesThatDoNotFitTheirFields) {
  const NetCarRecord good{
      .delta = 0, .lag_class = 0, .slot = 0, .format = 0, .state = sample_state()};
  struct Bad {
    const char* what;
    NetCarRecord record;
    uint32_t frame;
    int count;
  };
  NetCarRecord delta = good, cls = good, slot = good, format = good;
  // Each copy breaks one field by the smallest step past its width: 8 bits for delta, 2 for the
  // class, 4 for the slot and 2 for the format, which together fill the 2-byte head.
  delta.delta = 256;
  cls.lag_class = 4;
  slot.slot = 16;
  format.format = 4;
  for (const Bad& b :
       {Bad{"delta", delta, 1, 1}, Bad{"class", cls, 1, 1}, Bad{"slot", slot, 1, 1},
        Bad{"format", format, 1, 1}, Bad{"frame", good, 0x1000000, 1}, Bad{"count", good, 1, 16}}) {
    // Holds as many real records as the count claims, so the case with 16 does not read past the
    // array.
    std::vector<NetCarRecord> records(size_t(b.count), b.record);
    ByteWriter out;
    EXPECT_FALSE(netcar_write_frame(out, b.frame, records.data(), b.count)) << b.what;
    // A refused frame must leave the output empty; a half-written block could otherwise be sent
    // on.
    EXPECT_EQ(out.size(), 0u) << b.what;
  }
}

struct ForgedCase {
  const char* name;
  std::vector<uint8_t> bytes;
};
void PrintTo(const ForgedCase& c, std::ostream* os) { *os << c.name; }

// Works on its own copy, so one good block can serve many cases. at() throws if a patch would run
// past the end, which stops a wrong offset from going unnoticed.
std::vector<uint8_t> with(std::vector<uint8_t> b, size_t at, std::vector<uint8_t> patch) {
  for (size_t i = 0; i < patch.size(); ++i) b.at(at + i) = patch[i];
  return b;
}
std::vector<uint8_t> float_bytes(float f) {
  const uint32_t u = std::bit_cast<uint32_t>(f);
  // Lowest byte first, the order of floats in the records, whatever the host's own byte order.
  return {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
}

std::vector<ForgedCase> forged_frames() {
  const NetCarRecord r0{
      .delta = 0, .lag_class = 0, .slot = 2, .format = 0, .state = sample_state()};
  NetCarRecord r2 = r0;
  r2.format = 2;
  // Offsets in this 24-byte block: header 0, record head 4, x 6, y 10, z 14, the four quaternion
  // bytes 18, then the two controls.
  const std::vector<uint8_t> one = frame_bytes(100, {r0});
  // The format 2 record takes 2 + 8 bytes after the header, so the second record starts at 14 and
  // its x at 16.
  const std::vector<uint8_t> two = frame_bytes(100, {r2, r0});
  std::vector<uint8_t> trailing = one;
  trailing.push_back(0);
  std::vector<uint8_t> claims_more = one;
  claims_more[3] = 0x02;  // two records claimed, one present
  return {
      {"Empty", {}},
      {"ShortHeader", {1, 2, 3}},
      {"ClaimsMoreRecordsThanItHolds", claims_more},
      {"CutInsideAPayload", std::vector<uint8_t>(one.begin(), one.end() - 1)},
      {"TrailingByte", trailing},
      {"NanPosition", with(one, 6, float_bytes(std::numeric_limits<float>::quiet_NaN()))},
      {"InfiniteHeight", with(one, 10, float_bytes(std::numeric_limits<float>::infinity()))},
      {"ZeroQuaternion", with(one, 18, {0, 0, 0, 0})},
      // The second record of a good first one is broken: nothing is kept.
      {"SecondRecordBroken",
       with(two, 4 + 10 + 2, float_bytes(-std::numeric_limits<float>::infinity()))},
  };
}

class ForgedFrames : public ::testing::TestWithParam<ForgedCase> {};

TEST_P(ForgedFrames, AreRefusedWhole) {
  const ForgedCase& c = GetParam();
  NetCarFrame f;
  // A leftover count that the parser has to clear, so a caller who overlooks the result finds no
  // records.
  f.count = 9;
  EXPECT_FALSE(netcar_parse_frame(c.bytes.data(), c.bytes.size(), &f)) << c.name;
  EXPECT_EQ(f.count, 0) << c.name;
  // As the body of a car-state message too.
  std::vector<uint8_t> message{36};
  // 36 is the plain level 1 type, whose body is a frame block, so the same damage must be caught
  // on this path too.
  message.insert(message.end(), c.bytes.begin(), c.bytes.end());
  int level;
  bool timed;
  NetCarTimedPrefix prefix;
  EXPECT_FALSE(
      netcar_parse_state_message(message.data(), message.size(), &level, &timed, &prefix, &f))
      << c.name;
  EXPECT_EQ(f.count, 0);
}

INSTANTIATE_TEST_SUITE_P(Records, ForgedFrames, ::testing::ValuesIn(forged_frames()), case_name);

TEST(StateMessages, UnknownTypesAndBadPrefixesAreRefused) {
  const NetCarRecord r{.delta = 0, .lag_class = 0, .slot = 2, .format = 0, .state = sample_state()};
  ByteWriter timed;
  const NetCarTimedPrefix prefix{1.0f, 0, 2.0f};
  ASSERT_TRUE(netcar_write_state_message(timed, 1, &prefix, 5, r));
  int level;
  bool is_timed;
  NetCarTimedPrefix got;
  NetCarFrame f;
  // 35 and 48 lie directly on either side of the valid types 36 to 47. The rest of the message
  // stays valid, so the type alone decides.
  for (uint8_t type : {uint8_t(35), uint8_t(48), uint8_t(0), uint8_t(255)}) {
    std::vector<uint8_t> m = timed.buffer();
    m[0] = type;
    EXPECT_FALSE(netcar_parse_state_message(m.data(), m.size(), &level, &is_timed, &got, &f))
        << int(type);
  }
  // The prefix starts right after the type byte, with its real time first.
  std::vector<uint8_t> nan_time =
      with(timed.buffer(), 1, float_bytes(std::numeric_limits<float>::quiet_NaN()));
  EXPECT_FALSE(
      netcar_parse_state_message(nan_time.data(), nan_time.size(), &level, &is_timed, &got, &f));
  EXPECT_FALSE(netcar_parse_state_message(nullptr, 0, &level, &is_timed, &got, &f));
}

TEST(Dump, NamesEveryRecordsFields) {
  const NetCarRecord r{.delta = 1, .lag_class = 3, .slot = 4, .format = 3, .state = sample_state()};
  const std::vector<uint8_t> bytes = frame_bytes(9, {r});
  NetCarFrame f;
  ASSERT_TRUE(netcar_parse_frame(bytes.data(), bytes.size(), &f));
  const std::string text = netcar_dump_frame(f);
  EXPECT_NE(text.find("frame 9, 1 records"), std::string::npos) << text;
  // The check stops at "lap=" because the number after it has been through the packing and need
  // not print as 0.3712.
  EXPECT_NE(text.find("slot 4 frame-1 class 3 format 3: lap="), std::string::npos) << text;
}

}  // namespace
