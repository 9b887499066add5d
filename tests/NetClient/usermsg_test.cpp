// User messages: every type round-trips through its encoder and its checked
// parser at the lengths the protocol fixes and with the bytes it has always
// sent (a CRC-32 per sample), and a table of broken messages is refused one
// fault at a time.
#include "NetClient/usermsg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "core/crc32.h"
#include "tests/support/case_names.h"

using namespace netproto;

namespace {

// A valid message with the size and checksum its encoding must have. The one sample with length 0
// skips the size check, but its CRC still pins every byte.
struct Sample {
  std::string name;
  UserMessage message;
  size_t length;  // 0: variable
  // The CRC-32 of its encoding: the bytes on the wire never change.
  uint32_t crc;
};
// gtest finds this overload by argument-dependent lookup and prints the name in a failure instead
// of dumping the struct's bytes.
void PrintTo(const Sample& s, std::ostream* os) { *os << s.name; }

PerSlot<float> ramp(float base) {
  PerSlot<float> a{};
  for (int i = 0; i < kSlotCount; ++i) a[size_t(i)] = base + float(i) * 0.5f;
  return a;
}

// One or more messages of each kind, filled with limits and per-slot values so that a wrong width,
// sign or field order shows in the CRC. A new message type needs an entry here, or the coverage
// test below fails.
std::vector<Sample> samples() {
  UmResults results;
  for (int i = 0; i < kSlotCount; ++i) {
    results.position[size_t(i)] = uint8_t(kSlotCount - i);
    results.laps[size_t(i)] = int8_t(i);
    // Stays within 0 to 2, since a role of 3 is refused. Each slot takes 16 bytes over the seven
    // arrays, so the message is 1 + 16 * 16 = 257 bytes.
    results.role[size_t(i)] = uint8_t(i % 3);
    results.points[size_t(i)] = -i * 1000;
    results.grid[size_t(i)] = int8_t(i + 1);
  }
  results.race_time = ramp(61.25f);
  results.best_lap = ramp(-1.0f);
  UmPoints points;
  for (int i = 0; i < kSlotCount; ++i) {
    // Starts at the largest int32 and counts down, so a narrower field or a detour through float
    // would lose digits. The size is 1 + 16 * 4 + 16 = 81.
    points.points[size_t(i)] = 2147483647 - i;
    points.grid[size_t(i)] = uint8_t(kSlotCount - i);
  }
  UmSlotList slots;
  // The first and last slots are set, so both ends of the array are seen to travel.
  slots.in_use[0] = slots.in_use[15] = 1;
  UmPingList pings;
  // Values from 65535 down to 65520 need all 16 bits, and would turn negative if read as signed.
  for (int i = 0; i < kSlotCount; ++i) pings.ping_ms[size_t(i)] = uint16_t(65535 - i);
  UmCarStateReply reply;
  reply.echo = {1, 2, 3, 4};
  reply.server_time = 12.5f;
  reply.lap_distance = ramp(100.0f);
  UmTableUpdate table;
  table.header[0] = 9;
  table.entries.resize(2);
  table.entries[1][0] = 48;
  UmTuneInfo tune;
  tune.slot = 15;
  tune.setup[0] = 1;
  tune.setup[271] = 255;
  UmCarSnapshot snapshot;
  snapshot.slot = 7;
  snapshot.orientation = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // Its size is a 17-byte head (type, two counts, two checksums), then the names with their NULs,
  // then 5 bytes a car (vehicle type and checksum) and 4 bytes a track. The parallel vectors must
  // match their names in number, or the encoder refuses the message.
  UmAvailabilityLocal local;
  local.track_data_checksum = 0xDEADBEEF;
  local.program_checksum = 0;
  local.tracks = {"oval", "Dirt Bowl"};
  local.cars = {"late", "pro", "concept"};
  local.vehicle_types = {1, 0, 2};
  local.car_checksums = {1, 2, 3};
  local.track_checksums = {0xFFFFFFFF, 0};
  UmAvailabilityCommon common;
  common.tracks = {"oval"};
  common.cars = {"late", "pro"};
  UmCarState car_state;
  // The level is not a field on the wire: it is folded into the type byte, so 40 bytes of records
  // make a message of 41.
  car_state.level = 6;
  car_state.records = Bytes(40, 7);
  UmCarStateTimed timed;
  timed.level = 1;
  timed.real_time = 3.5f;
  timed.ping_ms = 120;
  timed.lap_distance = 250.0f;
  // Fills the message to the 1000-byte limit: type 1, time 4, ping 2, lap distance 4, and 989 of
  // records. The car frame below gets there with 1 + 999.
  timed.records = Bytes(989, 1);
  UmCarFrame frame;
  frame.records = Bytes(999, 3);
  const std::string longest_line(kChatTextMax, 'x');

  // Lengths count the type byte and then the fields: SetStatus is 1 + 4 + 4 = 9, and SetPlayerName
  // is 1 + 21 + 4 + 4 = 30, where the 20-character name just leaves room for its NUL. A CRC may
  // change only when the sample itself does; otherwise the wire format has changed for every peer.
  return {
      {"Hello", UmHello{2}, 5, 0xFB0A9345},
      {"VersionRejected", UmVersionRejected{}, 1, 0x4AC9A203},
      {"SlotList", slots, 17, 0x46A0C85B},
      {"SetStatus", UmSetStatus{15, 2}, 9, 0x762572A3},
      {"SetPlayerName", UmSetPlayerName{"Twenty.characters...", 99, 15}, 30, 0x8FC83E62},
      {"HostIdNone", UmHostId{-1}, 5, 0xE9ED82E9},
      {"SetReady", UmSetReady{1, 0}, 9, 0xF4F77568},
      {"AvailabilityLocal", local, 17 + 5 + 10 + 5 + 4 + 8 + 5 * 3 + 4 * 2, 0xB8684C84},
      {"AvailabilityCommon", common, 17 + 5 + 5 + 4, 0x31C806F8},
      {"RequestAvailability", UmRequestAvailability{}, 1, 0x6800520C},
      {"Rejected", UmRejected{4}, 5, 0x33019712},
      {"TrackChoiceFromServer", UmTrackChoice{"oval", false, ""}, 6, 0x84A1594C},
      {"TrackChoiceFromHost", UmTrackChoice{"oval", true, "The Oval"}, 15, 0xC8CEC8D8},
      {"SetCarFromServer", UmSetCar{3, "red", "late", false, "", ""}, 14, 0xE11F98B6},
      {"SetCarFromClient", UmSetCar{3, "", "late", true, "Red", "Late Model"}, 0, 0xDEF2432E},
      {"ChatLongest", UmChat{16, longest_line}, 5 + kChatTextMax + 2, 0x60BB88CC},
      {"ChatWithoutSpareByte", UmChat{1, "hi", false, 0}, 8, 0xE2D66D15},
      {"SyncRequest", UmSyncRequest{1.5f, 80}, 9, 0x5A20FEAC},
      {"SyncReply", UmSyncReply{{9, 8, 7, 6}, 100.25f}, 9, 0xB6E6416B},
      {"StartRequest", UmStartRequest{RaceKind::kLastCarRunning}, 5, 0x21770D39},
      {"LoadRace", UmLoadRace{}, 1, 0x021964C4},
      {"Loaded", UmLoaded{}, 1, 0x06D87973},
      {"StartSim", UmStartSim{42.0f}, 5, 0xC13744E7},
      {"CarFrameLongest", frame, 1000, 0x2CE15C33},
      {"TableUpdate", table, 31 + 2 * 49, 0x7B5A6925},
      {"Results", results, 257, 0xFA85873B},
      {"CarPosition", UmCarPosition{1, -2, 3}, 13, 0x0149C705},
      {"CarSnapshot", snapshot, 53, 0x62E208FC},
      {"GetHost", UmGetHost{"tenletters"}, 12, 0x2424DD74},
      {"GetHostFailed", UmGetHostFailed{}, 1, 0x2952AFA5},
      {"SystemText", UmSystemText{"Server restarts"}, 17, 0x42D74668},
      {"SetCompression", UmSetCompression{6}, 2, 0x171511FB},
      {"FinishedRace", UmFinishedRace{300.0f, 20.5f, 255}, 10, 0xC4AE2B85},
      {"RaceDone", UmRaceDone{}, 1, 0xD62B0954},
      {"GameSettingsNoSeries", UmGameSettings{}, 28, 0xA84FC0D6},
      {"GameSettingsSeries", UmGameSettings{GameMode::kSeries, 100, 2, 1.0f, 1, 2, 3, 5, "Summer"},
       34, 0x62C67E1D},
      {"LastCarRunning", UmLastCarRunning{15}, 5, 0x33071348},
      {"CarStateLevel6", car_state, 41, 0x07DB1505},
      {"CarStateTimedLevel1Longest", timed, 1000, 0xC24DC336},
      {"ForceCompression", UmForceCompression{0}, 2, 0x3045C948},
      {"Kick", UmKick{15}, 2, 0xDA13B529},
      {"PingList", pings, 33, 0xDDACF708},
      {"LagSim", UmLagSim{1, 100, 5, 20, 3}, 18, 0xABA48F52},
      {"BestLap", UmBestLap{19.75f, 10}, 6, 0xCFC6B5E0},
      {"SetClientValue", UmSetClientValue{-7}, 5, 0x72A24101},
      {"TuneInfo", tune, 276, 0x85A03473},
      {"SetTuning", UmSetTuning{6, 65535}, 4, 0xD888A14C},
      {"Points", points, 81, 0xF0DD5052},
      {"RaceEnding", UmRaceEnding{}, 1, 0xB5B004F2},
      {"CheckeredFlag", UmCheckeredFlag{}, 1, 0xB1711945},
      {"RacePosition", UmRacePosition{16}, 2, 0xB33870C3},
      {"SessionOver", UmSessionOver{}, 1, 0xABF754F7},
      {"CarStateReply", reply, 73, 0x3A9101AB},
      {"KickBan", UmKickBan{0}, 2, 0x8DC2F460},
      {"ClearBans", UmClearBans{}, 1, 0x7A8ECFC3},
      {"SetPlayerLimit", UmSetPlayerLimit{10}, 2, 0xBC621F3B},
      {"QueryPlayerLimit", UmQueryPlayerLimit{}, 1, 0x730CF4AD},
      {"ResetPoints", UmResetPoints{}, 1, 0x77CDE91A},
      {"SetPoints", UmSetPoints{15, -5}, 6, 0x87A4274C},
      {"SetGridMode", UmSetGridMode{GridOrder::kReverseRank}, 2, 0xDF4ED32A},
      {"QueryGridMode", UmQueryGridMode{}, 1, 0x60088271},
      {"GiveHost", UmGiveHost{15}, 2, 0x4E71CBF6},
      {"CheckFailed", UmCheckFailed{0}, 5, 0x493ED849},
      {"SetDejitter", UmSetDejitter{kMaxDejitterRate}, 5, 0x1C2F6F4F},
      {"QueryDejitter", UmQueryDejitter{}, 1, 0x51C504A2},
  };
}

class UserMessageRoundTrip : public ::testing::TestWithParam<Sample> {};

TEST_P(UserMessageRoundTrip, EncodesAtItsLengthAndParsesBackEqual) {
  // Called in each case rather than once, because gtest can run a single case by itself or shuffle
  // the order.
  crc32_init();
  const Sample& s = GetParam();
  const Bytes bytes = um_encode_any(s.message);
  // An empty result is how the encoder refuses a message. It has to stop the test here, as
  // bytes[0] is read further down.
  ASSERT_FALSE(bytes.empty()) << "our encoder refused its own sample";
  if (s.length) {
    EXPECT_EQ(bytes.size(), s.length);
  }
  const uint32_t crc = crc32(bytes.data(), int64_t(bytes.size()));
  EXPECT_EQ(crc, s.crc) << std::hex << "the encoding changed: CRC-32 0x" << crc << ", expected 0x"
                        << s.crc;
  EXPECT_EQ(bytes[0], um_type_of(s.message));
  // Both availability messages travel under the same type byte with different layouts, and the
  // side tells um_decode which one to read. The other samples are read as coming from the server.
  const bool from_client = std::holds_alternative<UmAvailabilityLocal>(s.message);
  const auto back = um_decode(bytes, from_client ? UmSide::FromClient : UmSide::FromServer);
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(*back == s.message);
  // One byte more or one byte less is never the same message.
  Bytes longer = bytes;
  // The longer bytes may still decode, so the check is for inequality and not for refusal. Adding
  // a zero to ChatWithoutSpareByte, for example, gives a valid chat line that has its spare byte,
  // which must compare as a different message.
  longer.push_back(0);
  const auto side = from_client ? UmSide::FromClient : UmSide::FromServer;
  const auto from_longer = um_decode(longer, side);
  EXPECT_FALSE(from_longer && *from_longer == s.message);
  // A message of one byte would shrink to nothing; the empty input has its own case in broken().
  if (bytes.size() > 1) {
    const auto from_shorter = um_decode(ByteSpan(bytes).first(bytes.size() - 1), side);
    EXPECT_FALSE(from_shorter && *from_shorter == s.message);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryType, UserMessageRoundTrip, ::testing::ValuesIn(samples()),
                         case_name);

TEST(UserMessages, TheSamplesCoverEveryTypeOfTheCatalogueAndNoOtherTypeDecodes) {
  std::set<int> covered;
  for (const Sample& s : samples()) covered.insert(um_type_of(s.message));
  // Each compression level has its own type number, with level 1 at the base constant. The samples
  // hold just one level of each car state message, so the remaining numbers are added here.
  for (int level = 1; level <= kCompressionLevels; ++level) {
    covered.insert(UM_CAR_STATE - 1 + level);
    covered.insert(UM_CAR_STATE_TIMED - 1 + level);
  }
  // Gaps in the numbering: 0 to 75 is 76 numbers, and without these six 70 are left. A new type
  // must be taken out of this set or raise the 75 below.
  const std::set<int> missing_from_catalogue = {24, 25, 31, 35, 53, 72};
  for (int type = 0; type < 256; ++type) {
    const bool listed = type <= 75 && !missing_from_catalogue.count(type);
    // Works in both directions: a listed type without a sample fails, and so does a sample whose
    // type is not listed.
    EXPECT_EQ(covered.count(type) == 1, listed) << "type " << type;
    if (!listed) {
      // An unlisted type never decodes, whatever follows it.
      Bytes bytes(9, 0);
      bytes[0] = uint8_t(type);
      EXPECT_FALSE(um_decode(bytes, UmSide::FromServer)) << "type " << type;
      // The bare type byte is tried as well, since a message without a body would be accepted at
      // exactly that length.
      EXPECT_FALSE(um_decode(ByteSpan(bytes).first(1), UmSide::FromClient)) << "type " << type;
    }
  }
}

// Bytes the parser must refuse when they come from `side`. The side is part of the case, because
// it can decide which layout the bytes are checked against.
struct Broken {
  std::string name;
  Bytes bytes;
  UmSide side;
};
void PrintTo(const Broken& b, std::ostream* os) { *os << b.name; }

// Overwrites bytes from offset `at` in a copy, so one valid encoding can serve several cases. It
// never grows the message, and at() throws when an offset lies past the end instead of writing
// there.
Bytes with(Bytes b, size_t at, std::initializer_list<uint8_t> values) {
  for (uint8_t v : values) b.at(at++) = v;
  return b;
}
// Low byte first, as the messages carry their integers: 100000 is 0x186A0 and gives A0 86 01 00,
// and -2 gives FE FF FF FF.
Bytes le32(int32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(uint32_t(v) >> 24)};
}
// Joins a message from its parts by hand, for field values that the encoder itself would not let
// through.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<Broken> broken() {
  const auto S = UmSide::FromServer;
  const auto C = UmSide::FromClient;
  // The offsets patched below follow from the layout: the type is at 0, the slot at 1 to 4 and the
  // status at 5 to 8.
  const Bytes status = um_encode(UmSetStatus{1, 0});
  // The name fills bytes 1 to 21, the car number starts at 22 and the slot at 26. NameWithoutNul
  // overwrites all 21 name bytes, leaving no terminator inside the field.
  const Bytes name = um_encode(UmSetPlayerName{"Al", 7, 2});
  // Offsets used here are 1 for the mode, 5 for the laps, 13 for the wetness and 21 for the class.
  // The last byte is the NUL of the empty series name, so cutting it off leaves the text
  // unterminated.
  const Bytes settings = um_encode(UmGameSettings{});
  // A quiet NaN, low byte first. It needs cases of its own because every ordered comparison with
  // NaN is false, so a test for "below 0 or above 1" would let it through. SettingsWetnessAbove1
  // uses 2.0f.
  const Bytes nan = {0x00, 0x00, 0xC0, 0x7F};
  // Several cases claim more than they carry: TableUpdateCountBeyondBytes announces two 49-byte
  // entries and holds one, and CommonCountsBeyondBytes announces 0x7FFFFFFF tracks in a few bytes.
  // Counts have to be held against the bytes that are really there.
  return {
      {"Empty", {}, S},
      {"StatusShort", Bytes(status.begin(), status.end() - 1), S},
      {"StatusSlot16", with(status, 1, {16}), S},
      {"StatusSlotNegative", with(status, 1, {0xFF, 0xFF, 0xFF, 0xFF}), S},
      {"StatusValue3", with(status, 5, {3}), S},
      {"NameWithoutNul", with(name, 1, {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a',
                                        'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a'}),
       S},
      {"NameCarNumber100", with(name, 22, {100}), S},
      {"NameSlot17", with(name, 26, {17}), S},
      {"HostIdMinus2", cat({{UM_HOST_ID}, le32(-2)}), S},
      {"SlotListFlag2", with(um_encode(UmSlotList{}), 3, {2}), S},
      {"ChatWithoutNul", cat({{UM_CHAT}, le32(16), {'h', 'i'}}), S},
      {"ChatSender17", cat({{UM_CHAT}, le32(17), {'h', 0}}), S},
      {"ChatTooLong", cat({{UM_CHAT}, le32(1), Bytes(kChatTextMax + 1, 'x'), {0}}), S},
      {"ChatTwoBytesAfterTheText", cat({{UM_CHAT}, le32(1), {'h', 'i', 0, 0, 0}}), S},
      {"SetCarSlot16", cat({{UM_SET_CAR}, le32(16), {'s', 0, 'c', 0}}), S},
      {"SetCarOneDisplayName", cat({{UM_SET_CAR}, le32(1), {'s', 0, 'c', 0, 'd', 0}}), S},
      {"TrackNameTooLong", cat({{UM_TRACK_CHOICE}, Bytes(kNameTextMax + 1, 't'), {0}}), S},
      {"StartSimNaN", cat({{UM_START_SIM}, nan}), S},
      {"SettingsLaps0", with(settings, 5, {0}), S},
      {"SettingsWetnessNaN", with(settings, 13, {0x00, 0x00, 0xC0, 0x7F}), S},
      {"SettingsWetnessAbove1", with(settings, 13, {0x00, 0x00, 0x00, 0x40}), S},
      {"SettingsClass4", with(settings, 21, {4}), S},
      {"SettingsNoSeriesNul", Bytes(settings.begin(), settings.end() - 1), S},
      {"CompressionLevel0", {UM_SET_COMPRESSION, 0}, S},
      {"CompressionLevel7", {UM_SET_COMPRESSION, 7}, S},
      {"KickSlot16", {UM_KICK, 16}, C},
      {"TuneInfoSlot16", with(um_encode(UmTuneInfo{}), 1, {16}), S},
      {"TuningIndex0", {UM_SET_TUNING, 0, 1, 0}, S},
      {"TuningIndex7", {UM_SET_TUNING, 7, 1, 0}, S},
      {"PlayerLimit0", {UM_SET_PLAYER_LIMIT, 0}, C},
      {"PlayerLimit11", {UM_SET_PLAYER_LIMIT, 11}, C},
      {"DejitterAbove99999", cat({{UM_SET_DEJITTER}, le32(100000)}), C},
      {"RacePosition0", {UM_RACE_POSITION, 0}, S},
      {"CarStateReply49Bytes", with(Bytes(49, 0), 0, {UM_CAR_STATE_REPLY}), S},
      {"CarFrameOver1000", with(Bytes(1001, 0), 0, {UM_CAR_FRAME}), S},
      {"CarStateOver1000", with(Bytes(1001, 0), 0, {UM_CAR_STATE}), C},
      {"CarStateTimedHeaderShort", {UM_CAR_STATE_TIMED, 0, 0, 0}, C},
      {"TableUpdateCountBeyondBytes", with(Bytes(31 + 49, 0), 0, {UM_TABLE_UPDATE, 2}), S},
      {"ResultsRole3", with(um_encode(UmResults{}), 161, {3}), S},
      {"PointsGrid17", with(um_encode(UmPoints{}), 65, {17}), S},
      {"CommonCountsBeyondBytes",
       cat({{UM_AVAILABILITY}, le32(0x7FFFFFFF), le32(1), Bytes(8, 0), {'a', 0}}), S},
      {"CommonCountNegative", cat({{UM_AVAILABILITY}, le32(-1), le32(0), Bytes(8, 0)}), S},
      {"LocalCarsBeyondBytes",
       cat({{UM_AVAILABILITY}, le32(0), le32(1000000), Bytes(8, 0), {'c', 0, 1, 0, 0, 0, 0}}), C},
      {"LocalVehicleType3",
       cat({{UM_AVAILABILITY}, le32(0), le32(1), Bytes(8, 0), {'c', 0, 3, 0, 0, 0, 0}}), C},
      {"LocalChecksumsMissing", cat({{UM_AVAILABILITY}, le32(1), le32(0), Bytes(8, 0), {'t', 0}}),
       C},
  };
}

class UserMessageRefused : public ::testing::TestWithParam<Broken> {};

TEST_P(UserMessageRefused, ParserReturnsNothing) {
  // Only the refusal is seen, not its cause. A new case must therefore be valid apart from its one
  // fault, or it could pass for another reason.
  EXPECT_FALSE(um_decode(GetParam().bytes, GetParam().side).has_value());
}

INSTANTIATE_TEST_SUITE_P(OneFaultEach, UserMessageRefused, ::testing::ValuesIn(broken()),
                         case_name);

// The named values some messages carry, each at every number of its field:
// the number a name travels as, and the name each number is read as.
struct NamedNumber {
  std::string name;
  Bytes bytes;
  std::optional<UserMessage> read;  // nothing: the parser refuses the number
};
void PrintTo(const NamedNumber& n, std::ostream* os) { *os << n.name; }

std::vector<NamedNumber> named_numbers() {
  auto settings = [](GameMode mode) {
    UmGameSettings m;
    m.mode = mode;
    return m;
  };
  // Patches the number into bytes 1 to 4 of a valid message, just after the type byte, because 3
  // and -1 have no GameMode name to encode from.
  auto settings_bytes = [](int32_t mode) {
    Bytes b = um_encode(UmGameSettings{});
    const Bytes n = le32(mode);
    std::copy(n.begin(), n.end(), b.begin() + 1);
    return b;
  };
  // Unknown numbers are treated in two ways: the game mode and the grid order refuse them, while
  // the race kind reads 2 or -7 as a race to the flag.
  return {
      {"SingleRaceIs0", settings_bytes(0), settings(GameMode::kSingleRace)},
      {"SeriesIs1", settings_bytes(1), settings(GameMode::kSeries)},
      {"LastCarRunningIs2", settings_bytes(2), settings(GameMode::kLastCarRunning)},
      {"GameMode3Refused", settings_bytes(3), std::nullopt},
      {"GameModeNegativeRefused", settings_bytes(-1), std::nullopt},
      {"RaceToFlagIs0", cat({{UM_START_REQUEST}, le32(0)}), UmStartRequest{RaceKind::kRaceToFlag}},
      {"LastCarRunningKindIs1", cat({{UM_START_REQUEST}, le32(1)}),
       UmStartRequest{RaceKind::kLastCarRunning}},
      // The server takes every other number for a race to the flag.
      {"RaceKind2IsToTheFlag", cat({{UM_START_REQUEST}, le32(2)}),
       UmStartRequest{RaceKind::kRaceToFlag}},
      {"RaceKindNegativeIsToTheFlag", cat({{UM_START_REQUEST}, le32(-7)}),
       UmStartRequest{RaceKind::kRaceToFlag}},
      {"RandomGridIs0", {UM_SET_GRID_MODE, 0}, UmSetGridMode{GridOrder::kRandom}},
      {"RankGridIs1", {UM_SET_GRID_MODE, 1}, UmSetGridMode{GridOrder::kRank}},
      {"ReverseRankGridIs2", {UM_SET_GRID_MODE, 2}, UmSetGridMode{GridOrder::kReverseRank}},
      {"GridOrder3Refused", {UM_SET_GRID_MODE, 3}, std::nullopt},
  };
}

class NamedNumbers : public ::testing::TestWithParam<NamedNumber> {};

TEST_P(NamedNumbers, ReadAsTheirNameAndTheNameSentAsItsNumber) {
  const NamedNumber& n = GetParam();
  const auto read = um_decode(n.bytes, UmSide::FromClient);
  // Both must be refused or both read; the early return then keeps the refused cases away from the
  // empty optionals.
  ASSERT_EQ(read.has_value(), n.read.has_value());
  if (!read) return;
  EXPECT_TRUE(*read == *n.read);
  // A name goes out as its own number (the race kind: 1 or 0).
  const Bytes sent = um_encode_any(*n.read);
  const auto again = um_decode(sent, UmSide::FromClient);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(*again == *n.read);
  // Race kinds 2 and -7 are read as a race to the flag and go out again as 0, so their bytes
  // cannot match. The case's name selects this exception, so renaming a case can change what is
  // checked; RaceToFlagIs0 does not contain the text and is still compared.
  if (n.name.find("IsToTheFlag") == std::string::npos) {
    EXPECT_EQ(sent, n.bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(EachNumber, NamedNumbers, ::testing::ValuesIn(named_numbers()), case_name);

TEST(UserMessages, ChatLineEndsWithOneSpareByteAndIsTakenWithOrWithoutIt) {
  const Bytes sent = um_encode(UmChat{2, "hello"});
  EXPECT_EQ(sent, cat({{UM_CHAT}, le32(2), {'h', 'e', 'l', 'l', 'o', 0, 0}}));
  // Three endings of one line: 12 bytes with a zero spare byte, 11 without it, and 12 with a spare
  // byte that is not zero. Only line and sender are compared, since the message also keeps whether
  // the spare byte was there.
  for (const Bytes& bytes : {sent, Bytes(sent.begin(), sent.end() - 1),
                             cat({{UM_CHAT}, le32(2), {'h', 'e', 'l', 'l', 'o', 0, 0x5A}})}) {
    const auto chat = um_parse<UmChat>(bytes);
    ASSERT_TRUE(chat.has_value()) << bytes.size();
    EXPECT_EQ(chat->line, "hello");
    EXPECT_EQ(chat->sender, 2);
  }
}

TEST(UserMessages, EncoderRefusesValuesThatDoNotFitTheirFields) {
  // The field is 21 bytes with its NUL, so 20 characters are the most that fit.
  EXPECT_TRUE(um_encode(UmSetPlayerName{std::string(21, 'n'), 1, 1}).empty());
  EXPECT_TRUE(um_encode(UmSetStatus{16, 0}).empty());
  EXPECT_TRUE(um_encode(UmChat{0, std::string(kChatTextMax + 1, 'c')}).empty());
  // The explicit length keeps the NUL inside the string. Sent as it is, the text would end at that
  // NUL and be read back as "a".
  EXPECT_TRUE(um_encode(UmChat{0, std::string("a\0b", 3)}).empty());
  EXPECT_TRUE(um_encode(UmGameSettings{GameMode::kSingleRace, 101, 0, 0, 0, 0, 0, 0, ""}).empty());
  // Levels end at 6, and the level is added to the type number, so 7 would produce a number beyond
  // this message's own range.
  EXPECT_TRUE(um_encode(UmCarState{7, {}}).empty());
  // With the type byte this makes 1001, one more than the limit that the longest car frame sample
  // just reaches.
  EXPECT_TRUE(um_encode(UmCarFrame{Bytes(1000, 0)}).empty());
  UmAvailabilityLocal unmatched;
  unmatched.cars = {"car"};  // no vehicle type or checksum for it
  EXPECT_TRUE(um_encode(unmatched).empty());
}

}  // namespace
