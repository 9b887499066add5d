/*
 * Turns user messages into bytes and back for the cases a single shared field list can't cover:
 * counted lists, and car states whose type byte also holds a level. For decoding, um_decode passes
 * the bytes to decode_into, which picks the struct from the type byte and runs its um_parse. For
 * encoding, um_encode_any picks the um_encode overload for the message held. Field code may run on
 * after a failure, because the reader or writer remembers it and the caller tests it at the end.
 * The reading and writing halves of a message must keep the same field order.
 */
#include "NetClient/usermsg.h"

namespace netproto {

namespace {

// Reads `count` texts; each takes at least its NUL, so the count was
// already bounded by the bytes left.
void read_names(UmReader& f, int32_t count, std::vector<std::string>& out) {
  out.clear();
  // The count must not be negative, or the cast would make it huge; both callers read it with a
  // lower bound of 0 and leave on failure.
  out.reserve(size_t(count));
  for (int32_t i = 0; i < count && f.ok(); ++i) {
    std::string s;
    f.text(s, kNameTextMax);
    out.push_back(std::move(s));
  }
}

// Writes no count: both counts go out before the first list, so callers send them beforehand
// through list_count.
void write_names(UmWriter& f, const std::vector<std::string>& names) {
  for (const auto& s : names) f.text(s, kNameTextMax);
}

// An oversized list still yields a truncated number, but the writer is marked failed by then and
// take() returns an empty vector.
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
  // Two tracks and three cars need at least 2 * 5 + 3 * 6 = 28 bytes. The 64-bit sums cannot wrap
  // for any int32 counts, and testing ok() first keeps a negative count out of the casts.
  if (!f.ok() || uint64_t(t) * 5 + uint64_t(n) * 6 > r.remaining()) {
    // Returning without fail() would let a message that claims one track but ends after the
    // checksums pass um_parse as one with empty lists.
    f.fail();
    return;
  }
  read_names(f, t, m.tracks);
  read_names(f, n, m.cars);
  // Sized from the count rather than from the names read, which may be fewer after a failure; the
  // size check above limits the allocation.
  m.vehicle_types.assign(size_t(n), 0);
  for (auto& v : m.vehicle_types) f.u8(v, 0, 2);
  m.car_checksums.assign(size_t(n), 0);
  for (auto& v : m.car_checksums) f.u32(v);
  m.track_checksums.assign(size_t(t), 0);
  for (auto& v : m.track_checksums) f.u32(v);
}

void UmAvailabilityLocal::fields(UmWriter& f, const UmAvailabilityLocal& m) {
  const size_t n = m.cars.size();
  // The wire has one count for all per-car lists and one for the per-track lists. With three cars
  // but two car checksums, the reader would take the first track checksum as the third car's.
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
  // These bytes are skipped unchecked, so their values are lost when a message is decoded and
  // encoded again.
  f.reader().skip(8);
  // No checksums follow here, so a name's NUL is the only minimum: four tracks and five cars need
  // at least 9 bytes.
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
  // Fills the gap the reader skips; without it the reader would lose the first eight bytes of the
  // names.
  for (int i = 0; i < 8; ++i) f.u8(0);
  write_names(f, m.tracks);
  write_names(f, m.cars);
}

void UmTableUpdate::fields(UmReader& f, UmTableUpdate& m) {
  uint8_t n = 0;
  f.u8(n);
  f.raw(m.header);
  // The count comes before the header but is checked after it, when only entries should be left.
  // Three entries make a message of 1 + 1 + 29 + 3 * 49 = 178 bytes.
  if (!f.ok() || !f.reader().check_count(n, kTableEntryBytes)) {
    f.fail();
    return;
  }
  m.entries.assign(n, {});
  for (auto& e : m.entries) f.raw(e);
}

void UmTableUpdate::fields(UmWriter& f, const UmTableUpdate& m) {
  // The count is a single byte, so 256 entries would be announced as 0.
  if (m.entries.size() > 255) f.fail();
  f.u8(uint8_t(m.entries.size()));
  f.raw(m.header);
  for (const auto& e : m.entries) f.raw(e);
}

// Preferred over the um_encode template, which needs a kType and a fields function that this
// struct lacks. Level 3 gives type 36 - 1 + 3 = 38.
Bytes um_encode(const UmCarState& m) {
  // Level 7 would give type 42, which is a timed car state.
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
  // The 11 bytes taken off are the type byte, two 4-byte floats and the 2-byte ping; um_parse uses
  // the same limit.
  w.rest(m.records, kMaxUserMessageBytes - 11);
  return w.take();
}

// Accepts six type bytes where the general um_parse accepts one, and recovers the level from them:
// 38 gives 38 - 36 + 1 = 3.
template <>
std::optional<UmCarState> um_parse<UmCarState>(ByteSpan bytes) {
  if (bytes.empty() || bytes[0] < UM_CAR_STATE || bytes[0] >= UM_CAR_STATE + kCompressionLevels)
    return std::nullopt;
  UmCarState m;
  m.level = uint8_t(bytes[0] - UM_CAR_STATE + 1);
  UmReader r(bytes.subspan(1));
  r.rest(m.records, kMaxUserMessageBytes - 1);
  // No at_end() test is needed, since rest() either takes all remaining bytes or fails.
  if (!r.ok()) return std::nullopt;
  return m;
}

// Works like the untimed parser after three fixed fields: type 45 gives level 4, and a body of
// exactly 10 bytes leaves the records empty.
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

// Parses a message of type M into `out`, in place: no message variant is
// moved or copied on the way.
template <typename M>
bool parse_into(ByteSpan bytes, std::optional<UserMessage>& out) {
  std::optional<M> m = um_parse<M>(bytes);
  // `out` is touched only on success, so a refused message leaves it empty.
  if (m) out.emplace(std::in_place_type<M>, std::move(*m));
  return m.has_value();
}

// Reads the type byte at once, so `bytes` must not be empty; um_decode checks that.
bool decode_into(ByteSpan bytes, UmSide side, std::optional<UserMessage>& out) {
  const uint8_t type = bytes[0];
  // The enum names only the first type of each car-state range, so a switch case would catch level
  // 1 alone.
  if (type >= UM_CAR_STATE && type < UM_CAR_STATE + kCompressionLevels)
    return parse_into<UmCarState>(bytes, out);
  if (type >= UM_CAR_STATE_TIMED && type < UM_CAR_STATE_TIMED + kCompressionLevels)
    return parse_into<UmCarStateTimed>(bytes, out);
  // A new message needs a case here as well as a place in UserMessageVariant; without the case it
  // decodes to nullopt.
  switch (type) {
    case UM_HELLO: return parse_into<UmHello>(bytes, out);
    case UM_VERSION_REJECTED: return parse_into<UmVersionRejected>(bytes, out);
    case UM_SLOT_LIST: return parse_into<UmSlotList>(bytes, out);
    case UM_SET_STATUS: return parse_into<UmSetStatus>(bytes, out);
    case UM_SET_PLAYER_NAME: return parse_into<UmSetPlayerName>(bytes, out);
    case UM_HOST_ID: return parse_into<UmHostId>(bytes, out);
    case UM_SET_READY: return parse_into<UmSetReady>(bytes, out);
    case UM_AVAILABILITY:
      // Both forms have the same type byte, so only the sender's side tells them apart.
      return side == UmSide::FromClient ? parse_into<UmAvailabilityLocal>(bytes, out)
                                        : parse_into<UmAvailabilityCommon>(bytes, out);
    case UM_REQUEST_AVAILABILITY: return parse_into<UmRequestAvailability>(bytes, out);
    case UM_REJECTED: return parse_into<UmRejected>(bytes, out);
    case UM_TRACK_CHOICE: return parse_into<UmTrackChoice>(bytes, out);
    case UM_SET_CAR: return parse_into<UmSetCar>(bytes, out);
    case UM_CHAT: return parse_into<UmChat>(bytes, out);
    case UM_SYNC_REQUEST: return parse_into<UmSyncRequest>(bytes, out);
    case UM_SYNC_REPLY: return parse_into<UmSyncReply>(bytes, out);
    case UM_START_REQUEST: return parse_into<UmStartRequest>(bytes, out);
    case UM_LOAD_RACE: return parse_into<UmLoadRace>(bytes, out);
    case UM_LOADED: return parse_into<UmLoaded>(bytes, out);
    case UM_START_SIM: return parse_into<UmStartSim>(bytes, out);
    case UM_CAR_FRAME: return parse_into<UmCarFrame>(bytes, out);
    case UM_TABLE_UPDATE: return parse_into<UmTableUpdate>(bytes, out);
    case UM_RESULTS: return parse_into<UmResults>(bytes, out);
    case UM_CAR_POSITION: return parse_into<UmCarPosition>(bytes, out);
    case UM_CAR_SNAPSHOT: return parse_into<UmCarSnapshot>(bytes, out);
    case UM_GETHOST: return parse_into<UmGetHost>(bytes, out);
    case UM_GETHOST_FAILED: return parse_into<UmGetHostFailed>(bytes, out);
    case UM_SYSTEM_TEXT: return parse_into<UmSystemText>(bytes, out);
    case UM_SET_COMPRESSION: return parse_into<UmSetCompression>(bytes, out);
    case UM_FINISHED_RACE: return parse_into<UmFinishedRace>(bytes, out);
    case UM_RACE_DONE: return parse_into<UmRaceDone>(bytes, out);
    case UM_GAME_SETTINGS: return parse_into<UmGameSettings>(bytes, out);
    case UM_LAST_CAR_RUNNING: return parse_into<UmLastCarRunning>(bytes, out);
    case UM_FORCE_COMPRESSION: return parse_into<UmForceCompression>(bytes, out);
    case UM_KICK: return parse_into<UmKick>(bytes, out);
    case UM_PING_LIST: return parse_into<UmPingList>(bytes, out);
    case UM_LAGSIM: return parse_into<UmLagSim>(bytes, out);
    case UM_BEST_LAP: return parse_into<UmBestLap>(bytes, out);
    case UM_SET_CLIENT_VALUE: return parse_into<UmSetClientValue>(bytes, out);
    case UM_TUNE_INFO: return parse_into<UmTuneInfo>(bytes, out);
    case UM_SET_TUNING: return parse_into<UmSetTuning>(bytes, out);
    case UM_POINTS: return parse_into<UmPoints>(bytes, out);
    case UM_RACE_ENDING: return parse_into<UmRaceEnding>(bytes, out);
    case UM_CHECKERED_FLAG: return parse_into<UmCheckeredFlag>(bytes, out);
    case UM_RACE_POSITION: return parse_into<UmRacePosition>(bytes, out);
    case UM_SESSION_OVER: return parse_into<UmSessionOver>(bytes, out);
    case UM_CAR_STATE_REPLY: return parse_into<UmCarStateReply>(bytes, out);
    case UM_KICKBAN: return parse_into<UmKickBan>(bytes, out);
    case UM_CLEAR_BANS: return parse_into<UmClearBans>(bytes, out);
    case UM_SET_PLAYER_LIMIT: return parse_into<UmSetPlayerLimit>(bytes, out);
    case UM_QUERY_PLAYER_LIMIT: return parse_into<UmQueryPlayerLimit>(bytes, out);
    case UM_RESET_POINTS: return parse_into<UmResetPoints>(bytes, out);
    case UM_SET_POINTS: return parse_into<UmSetPoints>(bytes, out);
    case UM_SET_GRID_MODE: return parse_into<UmSetGridMode>(bytes, out);
    case UM_QUERY_GRID_MODE: return parse_into<UmQueryGridMode>(bytes, out);
    case UM_GIVE_HOST: return parse_into<UmGiveHost>(bytes, out);
    case UM_CHECK_FAILED: return parse_into<UmCheckFailed>(bytes, out);
    case UM_SET_DEJITTER: return parse_into<UmSetDejitter>(bytes, out);
    case UM_QUERY_DEJITTER: return parse_into<UmQueryDejitter>(bytes, out);
    // Reached by the gaps in UmType, such as 24, 31 and 72, and by everything above 75.
    default: return false;
  }
}

}  // namespace

std::optional<UserMessage> um_decode(ByteSpan bytes, UmSide side) {
  std::optional<UserMessage> out;
  // The returned bool can be ignored because `out` holds a value exactly when parsing succeeded.
  if (!bytes.empty()) decode_into(bytes, side, out);
  return out;
}

Bytes um_encode_any(const UserMessage& m) {
  return std::visit([](const auto& v) { return um_encode(v); }, m);
}

namespace {

// The type byte of each message by its place in the variant: a table, where
// a visit would compile one function per message. The car states' entries
// are their first type; their level picks theirs (um_type_of).
template <typename M>
constexpr uint8_t kTypeByte = M::kType;
// The car states have no kType, so the primary template could not be instantiated for them.
template <>
constexpr uint8_t kTypeByte<UmCarState> = UM_CAR_STATE;
template <>
constexpr uint8_t kTypeByte<UmCarStateTimed> = UM_CAR_STATE_TIMED;

// The pointer serves only to deduce the list of alternatives and is never dereferenced. Expanding
// the pack in order puts each type byte at its alternative's variant index.
template <typename... M>
constexpr std::array<uint8_t, sizeof...(M)> type_bytes(const std::variant<M...>*) {
  return {kTypeByte<M>...};
}

constexpr auto kTypeBytes = type_bytes(static_cast<const UserMessageVariant*>(nullptr));

}  // namespace

uint8_t um_type_of(const UserMessage& m) {
  // A valueless variant's index is variant_npos, which would read far outside the table below.
  if (m.valueless_by_exception()) throw std::bad_variant_access();
  // Matches the byte um_encode writes, so level 4 gives 39; expects a level from 1 to 6.
  if (const auto* s = std::get_if<UmCarState>(&m)) return uint8_t(UM_CAR_STATE - 1 + s->level);
  if (const auto* s = std::get_if<UmCarStateTimed>(&m))
    return uint8_t(UM_CAR_STATE_TIMED - 1 + s->level);
  return kTypeBytes[m.index()];
}

}  // namespace netproto
