#include "NetClient/usermsg.h"

namespace netproto {

namespace {

// Reads `count` texts; each takes at least its NUL, so the count was
// already bounded by the bytes left.
void read_names(UmReader& f, int32_t count, std::vector<std::string>& out) {
  out.clear();
  out.reserve(size_t(count));
  for (int32_t i = 0; i < count && f.ok(); ++i) {
    std::string s;
    f.text(s, kNameTextMax);
    out.push_back(std::move(s));
  }
}

void write_names(UmWriter& f, const std::vector<std::string>& names) {
  for (const auto& s : names) f.text(s, kNameTextMax);
}

int32_t list_count(UmWriter& f, size_t size) {
  if (size > size_t(std::numeric_limits<int32_t>::max())) f.fail();
  return int32_t(size);
}

}  // namespace

void UmAvailabilityLocal::fields(UmReader& f, UmAvailabilityLocal& m) {
  int32_t t = 0, n = 0;
  f.i32(t, 0);
  f.i32(n, 0);
  f.u32(m.track_data_checksum);
  f.u32(m.program_checksum);
  // Each track takes its name's NUL and a checksum; each car its NUL, a
  // type byte and a checksum.
  ByteReader& r = f.reader();
  if (!f.ok() || uint64_t(t) * 5 + uint64_t(n) * 6 > r.remaining()) {
    f.fail();
    return;
  }
  read_names(f, t, m.tracks);
  read_names(f, n, m.cars);
  m.vehicle_types.assign(size_t(n), 0);
  for (auto& v : m.vehicle_types) f.u8(v, 0, 2);
  m.car_checksums.assign(size_t(n), 0);
  for (auto& v : m.car_checksums) f.u32(v);
  m.track_checksums.assign(size_t(t), 0);
  for (auto& v : m.track_checksums) f.u32(v);
}

void UmAvailabilityLocal::fields(UmWriter& f, const UmAvailabilityLocal& m) {
  const size_t n = m.cars.size();
  if (m.vehicle_types.size() != n || m.car_checksums.size() != n ||
      m.track_checksums.size() != m.tracks.size())
    f.fail();
  f.i32(list_count(f, m.tracks.size()), 0);
  f.i32(list_count(f, n), 0);
  f.u32(m.track_data_checksum);
  f.u32(m.program_checksum);
  write_names(f, m.tracks);
  write_names(f, m.cars);
  for (auto v : m.vehicle_types) f.u8(v, 0, 2);
  for (auto v : m.car_checksums) f.u32(v);
  for (auto v : m.track_checksums) f.u32(v);
}

void UmAvailabilityCommon::fields(UmReader& f, UmAvailabilityCommon& m) {
  int32_t t = 0, n = 0;
  f.i32(t, 0);
  f.i32(n, 0);
  f.reader().skip(8);
  if (!f.ok() || uint64_t(t) + uint64_t(n) > f.reader().remaining()) {
    f.fail();
    return;
  }
  read_names(f, t, m.tracks);
  read_names(f, n, m.cars);
}

void UmAvailabilityCommon::fields(UmWriter& f, const UmAvailabilityCommon& m) {
  f.i32(list_count(f, m.tracks.size()), 0);
  f.i32(list_count(f, m.cars.size()), 0);
  for (int i = 0; i < 8; ++i) f.u8(0);
  write_names(f, m.tracks);
  write_names(f, m.cars);
}

void UmTableUpdate::fields(UmReader& f, UmTableUpdate& m) {
  uint8_t n = 0;
  f.u8(n);
  f.raw(m.header);
  if (!f.ok() || !f.reader().check_count(n, kTableEntryBytes)) {
    f.fail();
    return;
  }
  m.entries.assign(n, {});
  for (auto& e : m.entries) f.raw(e);
}

void UmTableUpdate::fields(UmWriter& f, const UmTableUpdate& m) {
  if (m.entries.size() > 255) f.fail();
  f.u8(uint8_t(m.entries.size()));
  f.raw(m.header);
  for (const auto& e : m.entries) f.raw(e);
}

Bytes um_encode(const UmCarState& m) {
  if (m.level < 1 || m.level > kCompressionLevels) return {};
  UmWriter w(uint8_t(UM_CAR_STATE - 1 + m.level));
  w.rest(m.records, kMaxUserMessageBytes - 1);
  return w.take();
}

Bytes um_encode(const UmCarStateTimed& m) {
  if (m.level < 1 || m.level > kCompressionLevels) return {};
  UmWriter w(uint8_t(UM_CAR_STATE_TIMED - 1 + m.level));
  w.f32(m.real_time);
  w.u16(m.ping_ms);
  w.f32(m.lap_distance);
  w.rest(m.records, kMaxUserMessageBytes - 11);
  return w.take();
}

template <>
std::optional<UmCarState> um_parse<UmCarState>(ByteSpan bytes) {
  if (bytes.empty() || bytes[0] < UM_CAR_STATE || bytes[0] >= UM_CAR_STATE + kCompressionLevels)
    return std::nullopt;
  UmCarState m;
  m.level = uint8_t(bytes[0] - UM_CAR_STATE + 1);
  UmReader r(bytes.subspan(1));
  r.rest(m.records, kMaxUserMessageBytes - 1);
  if (!r.ok()) return std::nullopt;
  return m;
}

template <>
std::optional<UmCarStateTimed> um_parse<UmCarStateTimed>(ByteSpan bytes) {
  if (bytes.empty() || bytes[0] < UM_CAR_STATE_TIMED ||
      bytes[0] >= UM_CAR_STATE_TIMED + kCompressionLevels)
    return std::nullopt;
  UmCarStateTimed m;
  m.level = uint8_t(bytes[0] - UM_CAR_STATE_TIMED + 1);
  UmReader r(bytes.subspan(1));
  r.f32(m.real_time);
  r.u16(m.ping_ms);
  r.f32(m.lap_distance);
  r.rest(m.records, kMaxUserMessageBytes - 11);
  if (!r.ok()) return std::nullopt;
  return m;
}

namespace {

template <typename M>
std::optional<UserMessage> as_message(ByteSpan bytes) {
  auto m = um_parse<M>(bytes);
  if (!m) return std::nullopt;
  return UserMessage(std::move(*m));
}

}  // namespace

std::optional<UserMessage> um_decode(ByteSpan bytes, UmSide side) {
  if (bytes.empty()) return std::nullopt;
  const uint8_t type = bytes[0];
  if (type >= UM_CAR_STATE && type < UM_CAR_STATE + kCompressionLevels)
    return as_message<UmCarState>(bytes);
  if (type >= UM_CAR_STATE_TIMED && type < UM_CAR_STATE_TIMED + kCompressionLevels)
    return as_message<UmCarStateTimed>(bytes);
  switch (type) {
    case UM_HELLO: return as_message<UmHello>(bytes);
    case UM_VERSION_REJECTED: return as_message<UmVersionRejected>(bytes);
    case UM_SLOT_LIST: return as_message<UmSlotList>(bytes);
    case UM_SET_STATUS: return as_message<UmSetStatus>(bytes);
    case UM_SET_PLAYER_NAME: return as_message<UmSetPlayerName>(bytes);
    case UM_HOST_ID: return as_message<UmHostId>(bytes);
    case UM_SET_READY: return as_message<UmSetReady>(bytes);
    case UM_AVAILABILITY:
      return side == UmSide::FromClient ? as_message<UmAvailabilityLocal>(bytes)
                                        : as_message<UmAvailabilityCommon>(bytes);
    case UM_REQUEST_AVAILABILITY: return as_message<UmRequestAvailability>(bytes);
    case UM_REJECTED: return as_message<UmRejected>(bytes);
    case UM_TRACK_CHOICE: return as_message<UmTrackChoice>(bytes);
    case UM_SET_CAR: return as_message<UmSetCar>(bytes);
    case UM_CHAT: return as_message<UmChat>(bytes);
    case UM_SYNC_REQUEST: return as_message<UmSyncRequest>(bytes);
    case UM_SYNC_REPLY: return as_message<UmSyncReply>(bytes);
    case UM_START_REQUEST: return as_message<UmStartRequest>(bytes);
    case UM_LOAD_RACE: return as_message<UmLoadRace>(bytes);
    case UM_LOADED: return as_message<UmLoaded>(bytes);
    case UM_START_SIM: return as_message<UmStartSim>(bytes);
    case UM_CAR_FRAME: return as_message<UmCarFrame>(bytes);
    case UM_TABLE_UPDATE: return as_message<UmTableUpdate>(bytes);
    case UM_RESULTS: return as_message<UmResults>(bytes);
    case UM_CAR_POSITION: return as_message<UmCarPosition>(bytes);
    case UM_CAR_SNAPSHOT: return as_message<UmCarSnapshot>(bytes);
    case UM_GETHOST: return as_message<UmGetHost>(bytes);
    case UM_GETHOST_FAILED: return as_message<UmGetHostFailed>(bytes);
    case UM_SYSTEM_TEXT: return as_message<UmSystemText>(bytes);
    case UM_SET_COMPRESSION: return as_message<UmSetCompression>(bytes);
    case UM_FINISHED_RACE: return as_message<UmFinishedRace>(bytes);
    case UM_RACE_DONE: return as_message<UmRaceDone>(bytes);
    case UM_GAME_SETTINGS: return as_message<UmGameSettings>(bytes);
    case UM_LAST_CAR_RUNNING: return as_message<UmLastCarRunning>(bytes);
    case UM_FORCE_COMPRESSION: return as_message<UmForceCompression>(bytes);
    case UM_KICK: return as_message<UmKick>(bytes);
    case UM_PING_LIST: return as_message<UmPingList>(bytes);
    case UM_LAGSIM: return as_message<UmLagSim>(bytes);
    case UM_BEST_LAP: return as_message<UmBestLap>(bytes);
    case UM_SET_CLIENT_VALUE: return as_message<UmSetClientValue>(bytes);
    case UM_TUNE_INFO: return as_message<UmTuneInfo>(bytes);
    case UM_SET_TUNING: return as_message<UmSetTuning>(bytes);
    case UM_POINTS: return as_message<UmPoints>(bytes);
    case UM_RACE_ENDING: return as_message<UmRaceEnding>(bytes);
    case UM_CHECKERED_FLAG: return as_message<UmCheckeredFlag>(bytes);
    case UM_RACE_POSITION: return as_message<UmRacePosition>(bytes);
    case UM_SESSION_OVER: return as_message<UmSessionOver>(bytes);
    case UM_CAR_STATE_REPLY: return as_message<UmCarStateReply>(bytes);
    case UM_KICKBAN: return as_message<UmKickBan>(bytes);
    case UM_CLEAR_BANS: return as_message<UmClearBans>(bytes);
    case UM_SET_PLAYER_LIMIT: return as_message<UmSetPlayerLimit>(bytes);
    case UM_QUERY_PLAYER_LIMIT: return as_message<UmQueryPlayerLimit>(bytes);
    case UM_RESET_POINTS: return as_message<UmResetPoints>(bytes);
    case UM_SET_POINTS: return as_message<UmSetPoints>(bytes);
    case UM_SET_GRID_MODE: return as_message<UmSetGridMode>(bytes);
    case UM_QUERY_GRID_MODE: return as_message<UmQueryGridMode>(bytes);
    case UM_GIVE_HOST: return as_message<UmGiveHost>(bytes);
    case UM_CHECK_FAILED: return as_message<UmCheckFailed>(bytes);
    case UM_SET_DEJITTER: return as_message<UmSetDejitter>(bytes);
    case UM_QUERY_DEJITTER: return as_message<UmQueryDejitter>(bytes);
    default: return std::nullopt;
  }
}

Bytes um_encode_any(const UserMessage& m) {
  return std::visit([](const auto& v) { return um_encode(v); }, m);
}

uint8_t um_type_of(const UserMessage& m) {
  return std::visit(
      [](const auto& v) -> uint8_t {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, UmCarState>)
          return uint8_t(UM_CAR_STATE - 1 + v.level);
        else if constexpr (std::is_same_v<T, UmCarStateTimed>)
          return uint8_t(UM_CAR_STATE_TIMED - 1 + v.level);
        else
          return T::kType;
      },
      m);
}

}  // namespace netproto
