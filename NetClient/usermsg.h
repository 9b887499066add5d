// User messages: one struct per user message type that the game and the
// server exchange above the transport, each with one field list that both
// its encoder and its checked parser follow.
//
// A user message is byte 0 the type (UmType), then the body; integers and
// floats little-endian. Every struct names its type (`kType`) and lists its
// fields once in `fields(visitor, message)`, in wire order, with the range
// each field must fall in: the parser (`um_parse<M>`) refuses a message of
// the wrong type, the wrong length, with a field out of range, a float that
// is not finite, or a text longer than its bound or without its NUL; the
// encoder (`um_encode`) returns an empty vector when a value of ours does not
// fit, so a broken message never reaches a peer.
//
// `um_decode` parses any message into the `UserMessage` variant; the
// transport's receive side calls it, so message handlers see only checked
// values. The car-state messages (19, 36..47) carry their records as checked
// bytes; the records themselves are decoded by the car-state codec.
// Pure functions; any thread.
#pragma once
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "NetClient/frame.h"
#include "core/bytes.h"

namespace netproto {

enum UmType : uint8_t {
  UM_HELLO = 0,
  UM_VERSION_REJECTED = 1,
  UM_SLOT_LIST = 2,
  UM_SET_STATUS = 3,
  UM_SET_PLAYER_NAME = 4,
  UM_HOST_ID = 5,
  UM_SET_READY = 6,
  UM_AVAILABILITY = 7,
  UM_REQUEST_AVAILABILITY = 8,
  UM_REJECTED = 9,
  UM_TRACK_CHOICE = 10,
  UM_SET_CAR = 11,
  UM_CHAT = 12,
  UM_SYNC_REQUEST = 13,
  UM_SYNC_REPLY = 14,
  UM_START_REQUEST = 15,
  UM_LOAD_RACE = 16,
  UM_LOADED = 17,
  UM_START_SIM = 18,
  UM_CAR_FRAME = 19,
  UM_TABLE_UPDATE = 20,
  UM_RESULTS = 21,
  UM_CAR_POSITION = 22,
  UM_CAR_SNAPSHOT = 23,
  UM_GETHOST = 26,
  UM_GETHOST_FAILED = 27,
  UM_SYSTEM_TEXT = 28,
  UM_SET_COMPRESSION = 29,
  UM_FINISHED_RACE = 30,
  UM_RACE_DONE = 32,
  UM_GAME_SETTINGS = 33,
  UM_LAST_CAR_RUNNING = 34,
  UM_CAR_STATE = 36,        // 36..41: level type - 35
  UM_CAR_STATE_TIMED = 42,  // 42..47: level type - 41
  UM_FORCE_COMPRESSION = 48,
  UM_KICK = 49,
  UM_PING_LIST = 50,
  UM_LAGSIM = 51,
  UM_BEST_LAP = 52,
  UM_SET_CLIENT_VALUE = 54,
  UM_TUNE_INFO = 55,
  UM_SET_TUNING = 56,
  UM_POINTS = 57,
  UM_RACE_ENDING = 58,
  UM_CHECKERED_FLAG = 59,
  UM_RACE_POSITION = 60,
  UM_SESSION_OVER = 61,
  UM_CAR_STATE_REPLY = 62,
  UM_KICKBAN = 63,
  UM_CLEAR_BANS = 64,
  UM_SET_PLAYER_LIMIT = 65,
  UM_QUERY_PLAYER_LIMIT = 66,
  UM_RESET_POINTS = 67,
  UM_SET_POINTS = 68,
  UM_SET_GRID_MODE = 69,
  UM_QUERY_GRID_MODE = 70,
  UM_GIVE_HOST = 71,
  UM_CHECK_FAILED = 73,
  UM_SET_DEJITTER = 74,
  UM_QUERY_DEJITTER = 75,
};

// Bounds of the texts (characters before the NUL).
inline constexpr size_t kNameTextMax = 259;     // track, car and skin names
inline constexpr size_t kPlayerNameField = 21;  // char[21]: 20 characters
inline constexpr size_t kPasswordField = 11;    // char[11]: 10 characters
inline constexpr size_t kChatTextMax = 995;     // a chat or system line
inline constexpr size_t kSeriesNameMax = 255;
inline constexpr int kCompressionLevels = 6;    // car-state levels 1..6
inline constexpr size_t kTuneSetupBytes = 272;  // the set-up of a tune-info message
inline constexpr size_t kTableHeaderBytes = 29;
inline constexpr size_t kTableEntryBytes = 49;
inline constexpr uint32_t kMaxDejitterRate = 99999;
inline constexpr int32_t kHelloVersion = 2;

template <typename T>
using PerSlot = std::array<T, kSlotCount>;

// ---- the named values some messages carry as numbers ----
//
// Code on both sides speaks of these by name; only the field visitors below
// turn them into the numbers of the wire and back (`um_to_wire`,
// `um_from_wire`; the latter is false for a number the field may not carry).

// The lobby's game mode (UM_GAME_SETTINGS: int32 0, 1, 2).
enum class GameMode { kSingleRace, kSeries, kLastCarRunning };
// How a network race ends: at the checkered flag, or once one car is left
// running. UM_START_REQUEST carries it as an int32: 1 is last car running,
// every other number a race to the flag.
enum class RaceKind { kRaceToFlag, kLastCarRunning };
// The order in which the server puts the clients on the grid
// (UM_SET_GRID_MODE: uint8 0 random, 1 by rank, 2 by reverse rank).
enum class GridOrder { kRandom, kRank, kReverseRank };

constexpr int32_t um_to_wire(GameMode m) {
  return m == GameMode::kSeries ? 1 : m == GameMode::kLastCarRunning ? 2 : 0;
}
constexpr bool um_from_wire(int32_t n, GameMode* m) {
  if (n < 0 || n > 2) return false;
  *m = n == 1 ? GameMode::kSeries : n == 2 ? GameMode::kLastCarRunning : GameMode::kSingleRace;
  return true;
}
constexpr int32_t um_to_wire(RaceKind k) { return k == RaceKind::kLastCarRunning ? 1 : 0; }
constexpr bool um_from_wire(int32_t n, RaceKind* k) {
  *k = n == 1 ? RaceKind::kLastCarRunning : RaceKind::kRaceToFlag;
  return true;
}
constexpr uint8_t um_to_wire(GridOrder o) {
  return o == GridOrder::kRank ? 1 : o == GridOrder::kReverseRank ? 2 : 0;
}
constexpr bool um_from_wire(uint8_t n, GridOrder* o) {
  if (n > 2) return false;
  *o = n == 1 ? GridOrder::kRank : n == 2 ? GridOrder::kReverseRank : GridOrder::kRandom;
  return true;
}

// ---- visitors: one reads and checks, one checks and writes ----

class UmReader {
 public:
  explicit UmReader(ByteSpan body) : r_(body.data(), body.size()) {}
  bool ok() const { return r_.ok(); }
  bool at_end() const { return r_.at_end(); }
  void fail() { r_.fail(); }

  void i32(int32_t& v, int32_t lo = std::numeric_limits<int32_t>::min(),
           int32_t hi = std::numeric_limits<int32_t>::max()) {
    v = r_.read_le_s32();
    if (v < lo || v > hi) r_.fail();
  }
  void u32(uint32_t& v, uint32_t hi = std::numeric_limits<uint32_t>::max()) {
    v = r_.read_le32();
    if (v > hi) r_.fail();
  }
  void u16(uint16_t& v) { v = r_.read_le16(); }
  void u8(uint8_t& v, uint8_t lo = 0, uint8_t hi = 255) {
    v = r_.read_u8();
    if (v < lo || v > hi) r_.fail();
  }
  // A named value carried as an int32 or a uint8 (um_from_wire).
  template <typename E>
  requires std::is_enum_v<E>
  void i32(E& v) {
    if (!um_from_wire(int32_t(r_.read_le_s32()), &v)) r_.fail();
  }
  template <typename E>
  requires std::is_enum_v<E>
  void u8(E& v) {
    if (!um_from_wire(uint8_t(r_.read_u8()), &v)) r_.fail();
  }
  void s8(int8_t& v, int8_t lo = -128, int8_t hi = 127) {
    v = r_.read_s8();
    if (v < lo || v > hi) r_.fail();
  }
  // Floats must be finite; with bounds, also inside them.
  void f32(float& v) { v = r_.read_le_f32_finite(); }
  void f32(float& v, float lo, float hi) {
    v = r_.read_le_f32_finite();
    if (!(v >= lo && v <= hi)) r_.fail();
  }
  // A NUL-terminated text of at most `max_len` characters.
  void text(std::string& s, size_t max_len) { s = r_.read_cstring(max_len); }
  // A char[field] holding a NUL-terminated text.
  void fixed_text(std::string& s, size_t field) {
    std::string_view v = r_.read_view(field);
    const size_t nul = v.find('\0');
    if (nul == std::string_view::npos) {
      r_.fail();
      return;
    }
    s = std::string(v.substr(0, nul));
  }
  template <size_t N>
  void raw(std::array<uint8_t, N>& a) {
    r_.read_bytes(a.data(), N);
  }
  // Everything that is left, at most `max` bytes.
  void rest(Bytes& out, size_t max) {
    if (r_.remaining() > max) {
      r_.fail();
      return;
    }
    const std::string_view v = r_.read_view(r_.remaining());
    out.assign(v.begin(), v.end());
  }
  // Optional trailing fields: present when bytes are left.
  template <typename Fn>
  void optional(bool& present, Fn&& fn) {
    present = ok() && !at_end();
    if (present) fn();
  }
  ByteReader& reader() { return r_; }

 private:
  ByteReader r_;
};

class UmWriter {
 public:
  explicit UmWriter(uint8_t type) { w_.write_u8(type); }
  bool ok() const { return ok_; }
  void fail() { ok_ = false; }
  Bytes take() { return ok_ ? std::move(w_.buffer()) : Bytes(); }

  void i32(int32_t v, int32_t lo = std::numeric_limits<int32_t>::min(),
           int32_t hi = std::numeric_limits<int32_t>::max()) {
    check(v >= lo && v <= hi);
    w_.write_le_s32(v);
  }
  void u32(uint32_t v, uint32_t hi = std::numeric_limits<uint32_t>::max()) {
    check(v <= hi);
    w_.write_le32(v);
  }
  void u16(uint16_t v) { w_.write_le16(v); }
  void u8(uint8_t v, uint8_t lo = 0, uint8_t hi = 255) {
    check(v >= lo && v <= hi);
    w_.write_u8(v);
  }
  template <typename E>
  requires std::is_enum_v<E>
  void i32(E v) { w_.write_le_s32(int32_t(um_to_wire(v))); }
  template <typename E>
  requires std::is_enum_v<E>
  void u8(E v) { w_.write_u8(uint8_t(um_to_wire(v))); }
  void s8(int8_t v, int8_t lo = -128, int8_t hi = 127) {
    check(v >= lo && v <= hi);
    w_.write_u8(uint8_t(v));
  }
  void f32(float v) {
    check(std::isfinite(v));
    w_.write_le_f32(v);
  }
  void f32(float v, float lo, float hi) {
    check(v >= lo && v <= hi);
    w_.write_le_f32(v);
  }
  void text(const std::string& s, size_t max_len) {
    check(s.size() <= max_len && s.find('\0') == std::string::npos);
    w_.write_cstring(s);
  }
  void fixed_text(const std::string& s, size_t field) {
    check(s.find('\0') == std::string::npos);
    check(w_.write_fixed_string(s, field));
  }
  template <size_t N>
  void raw(const std::array<uint8_t, N>& a) {
    w_.write_bytes(a.data(), N);
  }
  void rest(const Bytes& b, size_t max) {
    check(b.size() <= max);
    w_.write_bytes(b.data(), b.size());
  }
  template <typename Fn>
  void optional(bool present, Fn&& fn) {
    if (present) fn();
  }
  ByteWriter& writer() { return w_; }

 private:
  void check(bool c) {
    if (!c) ok_ = false;
  }
  ByteWriter w_;
  bool ok_ = true;
};

// ---- the messages ----

// A message without a body.
template <uint8_t Type>
struct UmEmpty {
  static constexpr uint8_t kType = Type;
  static void fields(auto&, auto&) {}
  bool operator==(const UmEmpty&) const = default;
};
using UmVersionRejected = UmEmpty<UM_VERSION_REJECTED>;
using UmRequestAvailability = UmEmpty<UM_REQUEST_AVAILABILITY>;
using UmLoadRace = UmEmpty<UM_LOAD_RACE>;
using UmLoaded = UmEmpty<UM_LOADED>;
using UmGetHostFailed = UmEmpty<UM_GETHOST_FAILED>;
using UmRaceDone = UmEmpty<UM_RACE_DONE>;
using UmRaceEnding = UmEmpty<UM_RACE_ENDING>;
using UmCheckeredFlag = UmEmpty<UM_CHECKERED_FLAG>;
using UmSessionOver = UmEmpty<UM_SESSION_OVER>;
using UmClearBans = UmEmpty<UM_CLEAR_BANS>;
using UmQueryPlayerLimit = UmEmpty<UM_QUERY_PLAYER_LIMIT>;
using UmResetPoints = UmEmpty<UM_RESET_POINTS>;
using UmQueryGridMode = UmEmpty<UM_QUERY_GRID_MODE>;
using UmQueryDejitter = UmEmpty<UM_QUERY_DEJITTER>;

// A message of one int32 field with its range.
template <uint8_t Type, int32_t Lo = std::numeric_limits<int32_t>::min(),
          int32_t Hi = std::numeric_limits<int32_t>::max()>
struct UmInt {
  static constexpr uint8_t kType = Type;
  int32_t value = 0;
  static void fields(auto& f, auto& m) { f.i32(m.value, Lo, Hi); }
  bool operator==(const UmInt&) const = default;
};
using UmHello = UmInt<UM_HELLO>;                         // protocol version (2)
using UmHostId = UmInt<UM_HOST_ID, -1, kSlotCount - 1>;  // host slot, -1 none
using UmRejected = UmInt<UM_REJECTED>;                   // reason 1..4 (others shown)
using UmLastCarRunning = UmInt<UM_LAST_CAR_RUNNING, 0, kSlotCount - 1>;
using UmSetClientValue = UmInt<UM_SET_CLIENT_VALUE>;
using UmCheckFailed = UmInt<UM_CHECK_FAILED>;

// A message of one uint8 field with its range.
template <uint8_t Type, uint8_t Lo, uint8_t Hi>
struct UmByte {
  static constexpr uint8_t kType = Type;
  uint8_t value = Lo;
  static void fields(auto& f, auto& m) { f.u8(m.value, Lo, Hi); }
  bool operator==(const UmByte&) const = default;
};
using UmForceCompression = UmByte<UM_FORCE_COMPRESSION, 0, kCompressionLevels>;  // 0 = own
using UmKick = UmByte<UM_KICK, 0, kSlotCount - 1>;
using UmKickBan = UmByte<UM_KICKBAN, 0, kSlotCount - 1>;
using UmSetPlayerLimit = UmByte<UM_SET_PLAYER_LIMIT, 1, 10>;

// The host asks for the race to start.
struct UmStartRequest {
  static constexpr uint8_t kType = UM_START_REQUEST;
  RaceKind kind = RaceKind::kRaceToFlag;
  static void fields(auto& f, auto& m) { f.i32(m.kind); }
  bool operator==(const UmStartRequest&) const = default;
};
// The host sets the grid's order.
struct UmSetGridMode {
  static constexpr uint8_t kType = UM_SET_GRID_MODE;
  GridOrder order = GridOrder::kRandom;
  static void fields(auto& f, auto& m) { f.u8(m.order); }
  bool operator==(const UmSetGridMode&) const = default;
};

// A message of one int8 field with its range.
template <uint8_t Type, int8_t Lo, int8_t Hi>
struct UmSByte {
  static constexpr uint8_t kType = Type;
  int8_t value = Lo;
  static void fields(auto& f, auto& m) { f.s8(m.value, Lo, Hi); }
  bool operator==(const UmSByte&) const = default;
};
using UmSetCompression = UmSByte<UM_SET_COMPRESSION, 1, kCompressionLevels>;
using UmRacePosition = UmSByte<UM_RACE_POSITION, 1, kSlotCount>;  // 1 = first
using UmGiveHost = UmSByte<UM_GIVE_HOST, 0, kSlotCount - 1>;

struct UmSlotList {
  static constexpr uint8_t kType = UM_SLOT_LIST;
  PerSlot<uint8_t> in_use{};  // 0 or 1 per slot
  static void fields(auto& f, auto& m) {
    for (auto& v : m.in_use) f.u8(v, 0, 1);
  }
  bool operator==(const UmSlotList&) const = default;
};

// What a client is doing, as the status messages number it; the server and
// the clients keep it as this, the message as its number.
enum class ClientStatus : int32_t { kChatting = 0, kRacing = 1, kWatching = 2 };

struct UmSetStatus {
  static constexpr uint8_t kType = UM_SET_STATUS;
  int32_t slot = 0;
  int32_t status = 0;  // a ClientStatus: 0 chatting, 1 racing, 2 watching
  static void fields(auto& f, auto& m) {
    f.i32(m.slot, 0, kSlotCount - 1);
    f.i32(m.status, 0, 2);
  }
  bool operator==(const UmSetStatus&) const = default;
};

struct UmSetPlayerName {
  static constexpr uint8_t kType = UM_SET_PLAYER_NAME;
  std::string name;  // char[21]
  int32_t car_number = 0;
  int32_t slot = 0;  // filled by the server
  static void fields(auto& f, auto& m) {
    f.fixed_text(m.name, kPlayerNameField);
    f.i32(m.car_number, 0, 99);
    f.i32(m.slot, 0, kSlotCount - 1);
  }
  bool operator==(const UmSetPlayerName&) const = default;
};

struct UmSetReady {
  static constexpr uint8_t kType = UM_SET_READY;
  int32_t ready = 0;
  int32_t slot = 0;  // filled by the server
  static void fields(auto& f, auto& m) {
    f.i32(m.ready, 0, 1);
    f.i32(m.slot, 0, kSlotCount - 1);
  }
  bool operator==(const UmSetReady&) const = default;
};

// UM_AVAILABILITY from a client: the local tracks and cars with their
// checksums. Counts are bounded by the bytes that follow before anything
// is allocated.
struct UmAvailabilityLocal {
  static constexpr uint8_t kType = UM_AVAILABILITY;
  uint32_t track_data_checksum = 0;
  uint32_t program_checksum = 0;  // 0 when the program check is off
  std::vector<std::string> tracks;
  std::vector<std::string> cars;
  std::vector<uint8_t> vehicle_types;  // per car: 0..2
  std::vector<uint32_t> car_checksums;
  std::vector<uint32_t> track_checksums;
  static void fields(UmReader& f, UmAvailabilityLocal& m);
  static void fields(UmWriter& f, const UmAvailabilityLocal& m);
  bool operator==(const UmAvailabilityLocal&) const = default;
};

// UM_AVAILABILITY from the server: the common lists (8 unused bytes at +9).
struct UmAvailabilityCommon {
  static constexpr uint8_t kType = UM_AVAILABILITY;
  std::vector<std::string> tracks;
  std::vector<std::string> cars;
  static void fields(UmReader& f, UmAvailabilityCommon& m);
  static void fields(UmWriter& f, const UmAvailabilityCommon& m);
  bool operator==(const UmAvailabilityCommon&) const = default;
};

// From the host: the folder name and its display name; from the server the
// folder name alone.
struct UmTrackChoice {
  static constexpr uint8_t kType = UM_TRACK_CHOICE;
  std::string folder;
  bool has_display = false;
  std::string display;
  static void fields(auto& f, auto& m) {
    f.text(m.folder, kNameTextMax);
    f.optional(m.has_display, [&] { f.text(m.display, kNameTextMax); });
  }
  bool operator==(const UmTrackChoice&) const = default;
};

// From a client with both display names; the server's own copies carry
// only the skin and car names. An empty skin for the local slot means the
// server refused the car.
struct UmSetCar {
  static constexpr uint8_t kType = UM_SET_CAR;
  int32_t slot = 0;
  std::string skin;
  std::string car;
  bool has_display = false;
  std::string skin_display;
  std::string car_display;
  static void fields(auto& f, auto& m) {
    f.i32(m.slot, 0, kSlotCount - 1);
    f.text(m.skin, kNameTextMax);
    f.text(m.car, kNameTextMax);
    f.optional(m.has_display, [&] {
      f.text(m.skin_display, kNameTextMax);
      f.text(m.car_display, kNameTextMax);
    });
  }
  bool operator==(const UmSetCar&) const = default;
};

struct UmChat {
  static constexpr uint8_t kType = UM_CHAT;
  int32_t sender = 0;  // 16 = a line of the server
  std::string line;
  // One spare byte follows the text (sent as 0); a line without it is taken
  // too, from peers that leave it out.
  bool has_spare = true;
  uint8_t spare = 0;
  static void fields(auto& f, auto& m) {
    f.i32(m.sender, 0, kServerSlot);
    f.text(m.line, kChatTextMax);
    f.optional(m.has_spare, [&] { f.u8(m.spare); });
  }
  bool operator==(const UmChat&) const = default;
};

struct UmSyncRequest {
  static constexpr uint8_t kType = UM_SYNC_REQUEST;
  float real_time = 0;  // the client's real time, seconds
  int32_t ping_ms = 0;
  static void fields(auto& f, auto& m) {
    f.f32(m.real_time);
    f.i32(m.ping_ms);
  }
  bool operator==(const UmSyncRequest&) const = default;
};

struct UmSyncReply {
  static constexpr uint8_t kType = UM_SYNC_REPLY;
  std::array<uint8_t, 4> echo{};  // the request's real-time bytes, unchanged
  float server_time = 0;          // seconds
  static void fields(auto& f, auto& m) {
    f.raw(m.echo);
    f.f32(m.server_time);
  }
  bool operator==(const UmSyncReply&) const = default;
};

struct UmStartSim {
  static constexpr uint8_t kType = UM_START_SIM;
  float start_time = 0;  // server time of physics frame 0, seconds
  static void fields(auto& f, auto& m) { f.f32(m.start_time); }
  bool operator==(const UmStartSim&) const = default;
};

// The other cars' states of one server tick, as the car-state codec wrote them.
struct UmCarFrame {
  static constexpr uint8_t kType = UM_CAR_FRAME;
  Bytes records;
  static void fields(auto& f, auto& m) { f.rest(m.records, kMaxUserMessageBytes - 1); }
  bool operator==(const UmCarFrame&) const = default;
};

struct UmTableUpdate {
  static constexpr uint8_t kType = UM_TABLE_UPDATE;
  std::array<uint8_t, kTableHeaderBytes> header{};
  // Each entry's first byte is its index in the receiver's table.
  std::vector<std::array<uint8_t, kTableEntryBytes>> entries;
  static void fields(UmReader& f, UmTableUpdate& m);
  static void fields(UmWriter& f, const UmTableUpdate& m);
  bool operator==(const UmTableUpdate&) const = default;
};

struct UmResults {
  static constexpr uint8_t kType = UM_RESULTS;
  PerSlot<uint8_t> position{};  // 1 = first, 0 = none
  PerSlot<float> race_time{};   // seconds
  PerSlot<float> best_lap{};    // seconds, negative = none
  PerSlot<int8_t> laps{};
  PerSlot<uint8_t> role{};  // 0 finished, 1 running, 2 watcher or free
  PerSlot<int32_t> points{};
  PerSlot<int8_t> grid{};
  static void fields(auto& f, auto& m) {
    for (auto& v : m.position) f.u8(v, 0, kSlotCount);
    for (auto& v : m.race_time) f.f32(v);
    for (auto& v : m.best_lap) f.f32(v);
    for (auto& v : m.laps) f.s8(v);
    for (auto& v : m.role) f.u8(v, 0, 2);
    for (auto& v : m.points) f.i32(v);
    for (auto& v : m.grid) f.s8(v);
  }
  bool operator==(const UmResults&) const = default;
};

struct UmCarPosition {
  static constexpr uint8_t kType = UM_CAR_POSITION;
  float x = 0, y = 0, z = 0;
  static void fields(auto& f, auto& m) {
    f.f32(m.x);
    f.f32(m.y);
    f.f32(m.z);
  }
  bool operator==(const UmCarPosition&) const = default;
};

struct UmCarSnapshot {
  static constexpr uint8_t kType = UM_CAR_SNAPSHOT;
  int32_t slot = 0;
  float x = 0, y = 0, z = 0;
  std::array<float, 9> orientation{};  // 3x3, row by row
  static void fields(auto& f, auto& m) {
    f.i32(m.slot, 0, kSlotCount - 1);
    f.f32(m.x);
    f.f32(m.y);
    f.f32(m.z);
    for (auto& v : m.orientation) f.f32(v);
  }
  bool operator==(const UmCarSnapshot&) const = default;
};

struct UmGetHost {
  static constexpr uint8_t kType = UM_GETHOST;
  std::string password;  // char[11]
  static void fields(auto& f, auto& m) { f.fixed_text(m.password, kPasswordField); }
  bool operator==(const UmGetHost&) const = default;
};

struct UmSystemText {
  static constexpr uint8_t kType = UM_SYSTEM_TEXT;
  std::string line;
  static void fields(auto& f, auto& m) { f.text(m.line, kChatTextMax); }
  bool operator==(const UmSystemText&) const = default;
};

struct UmFinishedRace {
  static constexpr uint8_t kType = UM_FINISHED_RACE;
  float race_time = 0;  // seconds
  float best_lap = 0;   // seconds
  uint8_t laps = 0;
  static void fields(auto& f, auto& m) {
    f.f32(m.race_time);
    f.f32(m.best_lap);
    f.u8(m.laps);
  }
  bool operator==(const UmFinishedRace&) const = default;
};

struct UmGameSettings {
  static constexpr uint8_t kType = UM_GAME_SETTINGS;
  GameMode mode = GameMode::kSingleRace;
  int32_t laps = 10;
  int32_t damage = 0;
  float wetness = 0;
  int32_t tyre_wear = 0;
  int32_t vehicle_class = 3;  // 0..2 a class, 3 every class
  int8_t event_index = 0;
  int8_t event_count = 0;
  std::string series_name;
  static void fields(auto& f, auto& m) {
    f.i32(m.mode);
    f.i32(m.laps, 1, 100);
    f.i32(m.damage, 0, 2);
    f.f32(m.wetness, 0.0f, 1.0f);
    f.i32(m.tyre_wear, 0, 1);
    f.i32(m.vehicle_class, 0, 3);
    f.s8(m.event_index);
    f.s8(m.event_count);
    f.text(m.series_name, kSeriesNameMax);
  }
  bool operator==(const UmGameSettings&) const = default;
};

// 36..41: the own car's states at level type - 35.
struct UmCarState {
  uint8_t level = 1;  // 1..6
  Bytes records;
  bool operator==(const UmCarState&) const = default;
};

// 42..47: timed car states at level type - 41.
struct UmCarStateTimed {
  uint8_t level = 1;    // 1..6
  float real_time = 0;  // the client's real time, seconds
  uint16_t ping_ms = 0;
  float lap_distance = 0;
  Bytes records;
  bool operator==(const UmCarStateTimed&) const = default;
};

struct UmPingList {
  static constexpr uint8_t kType = UM_PING_LIST;
  PerSlot<uint16_t> ping_ms{};
  static void fields(auto& f, auto& m) {
    for (auto& v : m.ping_ms) f.u16(v);
  }
  bool operator==(const UmPingList&) const = default;
};

struct UmLagSim {
  static constexpr uint8_t kType = UM_LAGSIM;
  uint8_t enable = 0;
  int32_t base_lag_ms = 0;
  int32_t loss_percent = 0;
  int32_t spread_percent = 0;
  int32_t bunchiness = 0;
  static void fields(auto& f, auto& m) {
    f.u8(m.enable);
    f.i32(m.base_lag_ms);
    f.i32(m.loss_percent);
    f.i32(m.spread_percent);
    f.i32(m.bunchiness);
  }
  bool operator==(const UmLagSim&) const = default;
};

struct UmBestLap {
  static constexpr uint8_t kType = UM_BEST_LAP;
  float best_lap = 0;  // seconds
  uint8_t laps = 0;
  static void fields(auto& f, auto& m) {
    f.f32(m.best_lap);
    f.u8(m.laps);
  }
  bool operator==(const UmBestLap&) const = default;
};

// The car's set-up bytes as the tune-info codec wrote them; bytes +2, +3 unused.
struct UmTuneInfo {
  static constexpr uint8_t kType = UM_TUNE_INFO;
  uint8_t slot = 0;
  std::array<uint8_t, 2> unused{};
  std::array<uint8_t, kTuneSetupBytes> setup{};
  static void fields(auto& f, auto& m) {
    f.u8(m.slot, 0, kSlotCount - 1);
    f.raw(m.unused);
    f.raw(m.setup);
  }
  bool operator==(const UmTuneInfo&) const = default;
};

struct UmSetTuning {
  static constexpr uint8_t kType = UM_SET_TUNING;
  uint8_t index = 1;   // 1..6 of the send-step table
  uint16_t value = 0;  // hundredths of a physics tick
  static void fields(auto& f, auto& m) {
    f.u8(m.index, 1, 6);
    f.u16(m.value);
  }
  bool operator==(const UmSetTuning&) const = default;
};

struct UmPoints {
  static constexpr uint8_t kType = UM_POINTS;
  PerSlot<int32_t> points{};
  PerSlot<uint8_t> grid{};  // grid position, 1 = front; 0 = none
  static void fields(auto& f, auto& m) {
    for (auto& v : m.points) f.i32(v);
    for (auto& v : m.grid) f.u8(v, 0, kSlotCount);
  }
  bool operator==(const UmPoints&) const = default;
};

// The answer to a timed car state: 73 bytes.
struct UmCarStateReply {
  static constexpr uint8_t kType = UM_CAR_STATE_REPLY;
  std::array<uint8_t, 4> echo{};  // the timed state's real-time bytes, unchanged
  float server_time = 0;
  PerSlot<float> lap_distance{};
  static void fields(auto& f, auto& m) {
    f.raw(m.echo);
    f.f32(m.server_time);
    for (auto& v : m.lap_distance) f.f32(v);
  }
  bool operator==(const UmCarStateReply&) const = default;
};

struct UmSetPoints {
  static constexpr uint8_t kType = UM_SET_POINTS;
  uint8_t slot = 0;
  int32_t points = 0;
  static void fields(auto& f, auto& m) {
    f.u8(m.slot, 0, kSlotCount - 1);
    f.i32(m.points);
  }
  bool operator==(const UmSetPoints&) const = default;
};

struct UmSetDejitter {
  static constexpr uint8_t kType = UM_SET_DEJITTER;
  uint32_t rate = 0;  // bytes per second, 0 = off
  static void fields(auto& f, auto& m) { f.u32(m.rate, kMaxDejitterRate); }
  bool operator==(const UmSetDejitter&) const = default;
};

// ---- encoding and parsing ----

template <typename M>
Bytes um_encode(const M& m) {
  UmWriter w(M::kType);
  M::fields(w, m);
  return w.take();
}

template <typename M>
std::optional<M> um_parse(ByteSpan bytes) {
  if (bytes.empty() || bytes[0] != M::kType) return std::nullopt;
  UmReader r(bytes.subspan(1));
  M m{};
  M::fields(r, m);
  if (!r.ok() || !r.at_end()) return std::nullopt;
  return m;
}

Bytes um_encode(const UmCarState& m);
Bytes um_encode(const UmCarStateTimed& m);
template <>
std::optional<UmCarState> um_parse<UmCarState>(ByteSpan bytes);
template <>
std::optional<UmCarStateTimed> um_parse<UmCarStateTimed>(ByteSpan bytes);

// Any user message. UM_AVAILABILITY decodes as the form its sender uses:
// the server receives a client's local lists, a client the common lists.
enum class UmSide { FromClient, FromServer };

using UserMessageVariant = std::variant<
    UmHello, UmVersionRejected, UmSlotList, UmSetStatus, UmSetPlayerName, UmHostId, UmSetReady,
    UmAvailabilityLocal, UmAvailabilityCommon, UmRequestAvailability, UmRejected, UmTrackChoice,
    UmSetCar, UmChat, UmSyncRequest, UmSyncReply, UmStartRequest, UmLoadRace, UmLoaded, UmStartSim,
    UmCarFrame, UmTableUpdate, UmResults, UmCarPosition, UmCarSnapshot, UmGetHost, UmGetHostFailed,
    UmSystemText, UmSetCompression, UmFinishedRace, UmRaceDone, UmGameSettings, UmLastCarRunning,
    UmCarState, UmCarStateTimed, UmForceCompression, UmKick, UmPingList, UmLagSim, UmBestLap,
    UmSetClientValue, UmTuneInfo, UmSetTuning, UmPoints, UmRaceEnding, UmCheckeredFlag,
    UmRacePosition, UmSessionOver, UmCarStateReply, UmKickBan, UmClearBans, UmSetPlayerLimit,
    UmQueryPlayerLimit, UmResetPoints, UmSetPoints, UmSetGridMode, UmQueryGridMode, UmGiveHost,
    UmCheckFailed, UmSetDejitter, UmQueryDejitter>;

// The variant with its copies, moves and destruction compiled once, in
// usermsg_variant.cpp: inline, each of them is a walk over every
// alternative, and every file that passed messages around paid seconds of
// compile time for them. std::visit, std::get_if and std::holds_alternative
// take it as the variant it is.
struct UserMessage : UserMessageVariant {
  using UserMessageVariant::UserMessageVariant;
  UserMessage() noexcept = default;
  UserMessage(const UserMessage& other);
  UserMessage(UserMessage&& other) noexcept;
  UserMessage& operator=(const UserMessage& other);
  UserMessage& operator=(UserMessage&& other) noexcept;
  ~UserMessage();
};

// Parses one user message (from its type byte); nullopt for a type the
// protocol does not list or a message its parser refuses.
std::optional<UserMessage> um_decode(ByteSpan bytes, UmSide side);
// Encodes whichever message the variant holds.
Bytes um_encode_any(const UserMessage& m);

// The type byte of a message (the car-state variants give their own type).
uint8_t um_type_of(const UserMessage& m);

}  // namespace netproto
