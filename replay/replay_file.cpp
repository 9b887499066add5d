#include "replay/replay_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "FilePacker/misc.h"
#include "core/etrace.h"
#include "core/path.h"
#include "platform/sysdirs.h"
#include "race/car.h"
#include "race/car_grip.h"
#include "replay/replay_camera.h"
#include "replay/replay_internal.h"

namespace {

// --- The keyframe record's fields ------------------------------------------------------

enum class Field : uint8_t { F32, U32, U8, S8 };

struct KeyframeField {
  const char* name;
  int offset;  // in the 96-byte file record
  Field kind;
  int count;
  size_t member;  // offsetof in ReplayKeyframe
};

#define KF(name, offset, kind, count) \
  KeyframeField { #name, offset, Field::kind, count, offsetof(ReplayKeyframe, name) }

// Bytes 38..39 and 57..59 are not written (zero).
constexpr std::array<KeyframeField, 23> kKeyframeFields = {{
    KF(position, 0, F32, 3),
    KF(orientation, 12, U32, 1),
    KF(car_place, 16, U8, 1),
    KF(front_spin, 17, S8, 1),
    KF(rear_spin, 18, S8, 1),
    KF(steer, 19, S8, 1),
    KF(wheel, 20, U8, 4),
    KF(frame_word24, 24, F32, 1),
    KF(frame_word25, 28, F32, 1),
    KF(frame_word26, 32, U8, 1),
    KF(frame_word28, 33, U8, 1),
    KF(frame_word27, 34, U8, 1),
    KF(frame_word33, 35, U8, 1),
    KF(rear_left_surface, 36, S8, 1),
    KF(rear_right_surface, 37, S8, 1),
    KF(rear_left_slide, 40, F32, 1),
    KF(rear_right_slide, 44, F32, 1),
    KF(frame_word32, 48, F32, 1),
    KF(frame_word34, 52, F32, 1),
    KF(engine, 56, U8, 1),
    KF(velocity, 60, F32, 3),
    KF(axis_x, 72, F32, 3),
    KF(axis_z, 84, F32, 3),
}};
#undef KF

constexpr int field_width(Field k) { return k == Field::F32 || k == Field::U32 ? 4 : 1; }

constexpr bool fields_cover_record() {
  // Every field starts where the previous ended, except the two gaps of
  // unwritten bytes, and the last ends at byte 96.
  int at = 0, unwritten = 0;
  for (const KeyframeField& f : kKeyframeFields) {
    if (f.offset < at) return false;
    unwritten += f.offset - at;
    at = f.offset + field_width(f.kind) * f.count;
  }
  return at == kReplayKeyframeBytes && unwritten == 5;
}
static_assert(fields_cover_record(), "the field table covers the 96-byte keyframe record");

uint32_t le32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
bool finite_bits(uint32_t bits) { return (bits & 0x7F800000u) != 0x7F800000u; }

void encode_field(const KeyframeField& f, const ReplayKeyframe& k, uint8_t* out) {
  const uint8_t* src = reinterpret_cast<const uint8_t*>(&k) + f.member;
  for (int i = 0; i < f.count; ++i) {
    if (field_width(f.kind) == 4) {
      uint32_t v;
      std::memcpy(&v, src + 4 * i, 4);
      put32(out + f.offset + 4 * i, v);
    } else {
      out[f.offset + i] = src[i];
    }
  }
}

// Field I of the table, its offsets known to the compiler (a replay holds
// tens of thousands of records); false when a float is not finite.
template <size_t I>
bool decode_field(const uint8_t* in, ReplayKeyframe* k) {
  constexpr KeyframeField f = kKeyframeFields[I];
  uint8_t* dst = reinterpret_cast<uint8_t*>(k) + f.member;
  if constexpr (field_width(f.kind) == 4) {
    bool ok = true;
    for (int i = 0; i < f.count; ++i) {
      const uint32_t v = le32(in + f.offset + 4 * i);
      if constexpr (f.kind == Field::F32) ok &= finite_bits(v);
      std::memcpy(dst + 4 * i, &v, 4);
    }
    return ok;
  } else {
    std::memcpy(dst, in + f.offset, size_t(f.count));
    return true;
  }
}
template <size_t... I>
bool decode_fields(const uint8_t* in, ReplayKeyframe* k, std::index_sequence<I...>) {
  // Every field is decoded, so no short-circuit.
  return (unsigned(decode_field<I>(in, k)) & ...) != 0;
}

// On a little-endian host, fields that follow each other in the file and in
// the record are copied together: the runs of the table where both
// offsets continue, found at compile time.
struct FieldRun {
  int offset, member, bytes;
};
constexpr int kMaxRuns = int(kKeyframeFields.size());
struct FieldRuns {
  FieldRun run[kMaxRuns];
  int count;
};
constexpr FieldRuns field_runs() {
  FieldRuns r{};
  for (const KeyframeField& f : kKeyframeFields) {
    const int bytes = field_width(f.kind) * f.count;
    FieldRun* last = r.count ? &r.run[r.count - 1] : nullptr;
    if (last && last->offset + last->bytes == f.offset &&
        size_t(last->member + last->bytes) == f.member)
      last->bytes += bytes;
    else
      r.run[r.count++] = FieldRun{f.offset, int(f.member), bytes};
  }
  return r;
}
constexpr FieldRuns kRuns = field_runs();

template <size_t R>
void copy_run(const uint8_t* in, ReplayKeyframe* k) {
  constexpr FieldRun run = kRuns.run[R];
  std::memcpy(reinterpret_cast<uint8_t*>(k) + run.member, in + run.offset, size_t(run.bytes));
}
template <size_t... R>
void copy_runs(const uint8_t* in, ReplayKeyframe* k, std::index_sequence<R...>) {
  (copy_run<R>(in, k), ...);
}
template <size_t I>
bool field_finite(const uint8_t* in) {
  constexpr KeyframeField f = kKeyframeFields[I];
  bool ok = true;
  if constexpr (f.kind == Field::F32)
    for (int i = 0; i < f.count; ++i) ok &= finite_bits(le32(in + f.offset + 4 * i));
  return ok;
}
template <size_t... I>
bool fields_finite(const uint8_t* in, std::index_sequence<I...>) {
  return (unsigned(field_finite<I>(in)) & ...) != 0;
}

// True when a record in memory is the file's 96 bytes as they stand (little-
// endian host, every field at its file offset, the unwritten bytes landing
// in padding): the keyframe block is then copied or read whole.
constexpr bool records_match_file() {
  if (std::endian::native != std::endian::little || sizeof(ReplayKeyframe) != kReplayKeyframeBytes)
    return false;
  for (const KeyframeField& f : kKeyframeFields)
    if (size_t(f.offset) != f.member) return false;
  return true;
}
constexpr bool kRecordsMatchFile = records_match_file();

// A decoded record seen as 32-bit words: per word, the exponent bits of a
// float field (0 for other words). A float is not finite when its exponent
// bits are all set; adding the exponent's lowest bit then carries into bit
// 31, so one OR over the words tests the whole record without a branch.
constexpr size_t kKeyframeWords = sizeof(ReplayKeyframe) / 4;
static_assert(sizeof(ReplayKeyframe) % 4 == 0);
struct FloatWords {
  uint32_t exponent[kKeyframeWords];
  uint32_t carry[kKeyframeWords];
};
constexpr FloatWords float_words() {
  FloatWords w{};
  for (const KeyframeField& f : kKeyframeFields)
    if (f.kind == Field::F32)
      for (int i = 0; i < f.count; ++i) {
        w.exponent[f.member / 4 + size_t(i)] = 0x7F800000u;
        w.carry[f.member / 4 + size_t(i)] = 0x00800000u;
      }
  return w;
}
constexpr FloatWords kFloatWords = float_words();

bool record_finite(const ReplayKeyframe& k) {
  uint32_t w[kKeyframeWords];
  std::memcpy(w, &k, sizeof w);
  uint32_t carried = 0;
  for (size_t i = 0; i < kKeyframeWords; ++i)
    carried |= (w[i] & kFloatWords.exponent[i]) + kFloatWords.carry[i];
  return (carried & 0x80000000u) == 0;
}

// --- Texts and paths ---------------------------------------------------------------------

void copy_text(char* dst, size_t field, const std::string& s) {
  const size_t n = std::min(s.size(), field - 1);
  std::memcpy(dst, s.data(), n);
  dst[n] = 0;
}

// The whole file, unread bytes not cleared first (a replay runs to
// megabytes).
struct FileBytes {
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
};

// The size of the open file `f` ("path" in messages), which is left at its
// start; false when it is missing, unreadable or over the size limit.
bool open_sized(std::FILE* f, const std::string& path, size_t* size, std::string* error) {
  if (!f) {
    *error = "cannot open " + path;
    return false;
  }
  const long end = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
  if (end < 0 || uint64_t(end) > kReplayMaxFileBytes || std::fseek(f, 0, SEEK_SET) != 0) {
    *error = end < 0 ? "cannot read " + path : "replay file too large: " + path;
    return false;
  }
  *size = size_t(end);
  return true;
}

bool read_whole_file(const std::string& path, FileBytes* out, std::string* error) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!open_sized(f.get(), path, &out->size, error)) return false;
  out->data = std::make_unique_for_overwrite<uint8_t[]>(out->size ? out->size : 1);
  if (out->size && std::fread(out->data.get(), 1, out->size, f.get()) != out->size) {
    *error = "cannot read " + path;
    return false;
  }
  return true;
}

// "<name>" without a trailing ".rec".
std::string strip_rec(const char* name) {
  std::string s = name ? name : "";
  if (s.size() >= 4 && s.compare(s.size() - 4, 4, ".rec") == 0) s.resize(s.size() - 4);
  return s;
}

std::string last_error;
ReplayInfo shared_info;

bool fail(std::string* error, const std::string& why) {
  *error = why;
  return false;
}

// Surface and terrain bytes index the terrain table.
bool surface_ok(int8_t s) { return s == -1 || (s >= 0 && s < kTerrainTypes); }
bool terrain_byte_ok(uint8_t t) { return t == 99 || t < kTerrainTypes; }

bool read_hit(ByteReader& r, ReplayDamageHit* h) {
  h->section = r.read_le_s32();
  h->keyframe = r.read_le_s32();
  h->car = r.read_le_s32();
  h->magnitude = r.read_le_f32();
  h->impulse.x = r.read_le_f32();
  h->impulse.y = r.read_le_f32();
  h->impulse.z = r.read_le_f32();
  h->strength = r.read_le_f32();
  h->seed = r.read_le_s32();
  h->table_seed = 0;
  return r.ok() && std::isfinite(h->magnitude) && std::isfinite(h->impulse.x) &&
         std::isfinite(h->impulse.y) && std::isfinite(h->impulse.z) && std::isfinite(h->strength);
}

}  // namespace

// --- Writers -------------------------------------------------------------------------------

bool replay_write_header(ByteWriter& out, const ReplayInfo& info, const ReplayCar* table,
                         int num_cars, int network) {
  int registered = 0;
  for (int i = 0; i < kReplayMaxCars; ++i) registered += table[i].registered ? 1 : 0;
  if (num_cars < 0 || num_cars > kReplayMaxCars || registered != num_cars) return false;
  const size_t date = strnlen(info.date, sizeof info.date);
  const size_t track = strnlen(info.track, 256);
  if (date >= sizeof info.date || track > 255) return false;
  out.write_le_s32(kReplayFileVersion);
  out.write_le_s32(kReplayFileGame);
  out.write_cstring(std::string_view(info.date, date));
  out.write_cstring(std::string_view(info.track, track));
  out.write_le_s32(network);
  out.write_le_s32(num_cars);
  for (int i = 0; i < kReplayMaxCars; ++i) {
    const ReplayCar& c = table[i];
    if (!c.registered) continue;
    out.write_cstring(std::string_view(c.name, strnlen(c.name, 20)));
    out.write_cstring(std::string_view(c.skin, strnlen(c.skin, 50)));
    out.write_le_s32(c.number);
    out.write_cstring(std::string_view(c.sponsor, strnlen(c.sponsor, 127)));
  }
  return true;
}

void replay_write_keyframe(ByteWriter& out, const ReplayKeyframe& k, int index) {
  uint8_t record[kReplayKeyframeBytes] = {};
  for (const KeyframeField& f : kKeyframeFields) encode_field(f, k, record);
  if (index >= 0) record[16] = uint8_t((record[16] & 0xF0) | (index & 0x0F));
  out.write_bytes(record, sizeof record);
}

bool replay_read_keyframe(const uint8_t* p, ReplayKeyframe* out) {
  constexpr auto fields = std::make_index_sequence<kKeyframeFields.size()>();
  if constexpr (std::endian::native == std::endian::little) {
    copy_runs(p, out, std::make_index_sequence<size_t(kRuns.count)>());
    return fields_finite(p, fields);
  } else {
    return decode_fields(p, out, fields);
  }
}

void replay_write_hit(ByteWriter& out, const ReplayDamageHit& h, int32_t keyframe) {
  out.write_le_s32(h.section);
  out.write_le_s32(keyframe);
  out.write_le_s32(h.car);
  out.write_le_f32(h.magnitude);
  out.write_le_f32(h.impulse.x);
  out.write_le_f32(h.impulse.y);
  out.write_le_f32(h.impulse.z);
  out.write_le_f32(h.strength);
  out.write_le_s32(h.seed);
}

namespace {

// A cut's play mode as the file stores it: one byte, 0 NORMAL, 1 PAUSE,
// 2 REVERSE, 3 FASTFWD, 4 SLOW-MO (a single step is never a cut's mode).
constexpr ReplayPlayMode kCutModes[] = {ReplayPlayMode::kNormal, ReplayPlayMode::kPause,
                                        ReplayPlayMode::kReverse, ReplayPlayMode::kFastForward,
                                        ReplayPlayMode::kSlowMotion};
uint8_t cut_mode_byte(ReplayPlayMode mode) {
  for (uint8_t n = 0; n < std::size(kCutModes); ++n)
    if (kCutModes[n] == mode) return n;
  return 0;
}
bool cut_mode_of_byte(uint8_t n, ReplayPlayMode* mode) {
  if (n >= std::size(kCutModes)) return false;
  *mode = kCutModes[n];
  return true;
}

}  // namespace

void replay_write_cut(ByteWriter& out, const ReplayCut& c, int32_t start, int32_t end) {
  out.write_le_s32(start);
  out.write_le_s32(end);
  out.write_le_s32(c.pause);
  out.write_u8(cut_mode_byte(c.type));
  out.write_u8(c.camera);
  out.write_u8(c.car);
  out.write_le_s32(int32_t(c.path.size()));
  for (const ReplayCameraPathPoint& p : c.path) {
    out.write_le_f32(p.position.x);
    out.write_le_f32(p.position.y);
    out.write_le_f32(p.position.z);
    out.write_le32(p.orientation);
  }
}

int replay_saved_keyframe_count() {
  if (rec.record_length <= 0) return 0;
  // A loaded or read-back ring never wraps: its tail is its length.
  if (rec.tail == rec.record_length) return rec.record_length - rec.head;
  int n = (rec.tail - rec.head) % rec.record_length;
  if (n < 0) n += rec.record_length;
  return n;
}

void replay_save_keyframes(ByteWriter& out) {
  const int n = replay_saved_keyframe_count();
  out.write_le_s32(n);
  for (int k = 0, row = rec.head; k < n; ++k, row = (row + 1) % rec.record_length)
    for (int j = 0; j < rec.num_cars; ++j)
      replay_write_keyframe(out, rec.ring[size_t(row) * size_t(rec.num_cars) + size_t(j)], j);
}

void replay_save_damage(ByteWriter& out) {
  // A ring's hit keyframes count from head; a stream's from its first keyframe.
  auto file_keyframe = [](int32_t k) {
    if (rec.stream_only || rec.record_length <= 0) return k;
    int32_t v = k - rec.head;
    if (v < 0) v += rec.record_length;
    return v;
  };
  for (int i = 0; i < rec.num_cars * kReplayDamageSections; ++i) {
    const ReplayDamageHit& h = rec.starting[size_t(i)];
    replay_write_hit(out, h, h.section < 0 ? h.keyframe : file_keyframe(h.keyframe));
  }
  int used = 0;
  for (const ReplayDamageHit& h : rec.hits) used += h.section >= 0 ? 1 : 0;
  out.write_le_s32(used);
  for (const ReplayDamageHit& h : rec.hits)
    if (h.section >= 0) replay_write_hit(out, h, file_keyframe(h.keyframe));
}

// A cut: start, end, pause (i32), type, camera, car (u8), path count (i32),
// then its path points (position 3 x f32, packed orientation u32).
void replay_cut_list_save(ByteWriter& out) {
  // A tick of the ring counts from its oldest kept keyframe in the file.
  // (As a hit's keyframe: a stream's count from its first keyframe already.)
  auto file_tick = [](int32_t tick) {
    if (rec.stream_only || rec.record_length <= 0 || tick < 0) return tick;
    int32_t k = tick / kReplayKeyframeStep - rec.head;
    if (k < 0) k += rec.record_length;
    return k * kReplayKeyframeStep + tick % kReplayKeyframeStep;
  };
  out.write_le_s32(replay_cut_count());
  for (int i = 0; i < replay_cut_count(); ++i) {
    const ReplayCut& c = *replay_cut(i);
    replay_write_cut(out, c, file_tick(c.start), file_tick(c.end));
  }
}

std::vector<uint8_t> replay_build_file() {
  ByteWriter out;
  ReplayCar table[kReplayMaxCars];
  replay_cars_in_index_order(table);
  if (!replay_write_header(out, rec.info, table, rec.num_cars, rec.network)) return {};
  replay_save_keyframes(out);
  replay_save_damage(out);
  replay_cut_list_save(out);
  return std::move(out.buffer());
}

bool replay_write_file_atomic(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Through a temporary file that a killed write leaves for the start-up's
  // sweep; errno holds the cause of a failure.
  return misc_host_write_replace(path, bytes.data(), bytes.size()) == 0;
}

bool record_save_record(const char* name) {
  const std::string n = strip_rec(name);
  if (!path_name_is_safe(n) || !plat::make_folders(replay_folder())) return false;
  const std::vector<uint8_t> bytes = replay_build_file();
  if (bytes.empty()) return false;
  return replay_write_file_atomic(replay_folder() + n + ".rec", bytes);
}

// --- Readers -------------------------------------------------------------------------------

namespace {

// The header, cars and keyframe count take at most this many bytes: version,
// game, date (12), track (256), network, car count, 16 cars of 21 + 51 + 4 +
// 128 bytes, keyframe count.
constexpr size_t kReplayMaxHeaderBytes = 4 + 4 + 12 + 256 + 4 + 4 + 16 * (21 + 51 + 4 + 128) + 4;
// What the file reader reads first: the whole header of any file.
constexpr size_t kReplayHeadReadBytes = 4096;
static_assert(kReplayHeadReadBytes >= kReplayMaxHeaderBytes);

// The header and the cars; `r` is left at the keyframe count.
bool parse_header(ByteReader& r, ReplayData* out, std::string* error, bool header_only) {
  out->info.version = r.read_le_s32();
  out->game = r.read_le_s32();
  if (!r.ok()) return fail(error, "file too short for its header");
  if (out->game != kReplayFileGame) return fail(error, "not a replay (game word)");
  if (!header_only && out->info.version != kReplayFileVersion)
    return fail(error, "unknown replay version " + std::to_string(out->info.version));
  const std::string date = r.read_cstring(11);
  if (!r.ok()) return fail(error, "date text longer than 11 characters or cut off");
  const std::string track = r.read_cstring(255);
  if (!r.ok()) return fail(error, "track text longer than 255 characters or cut off");
  copy_text(out->info.date, sizeof out->info.date, date);
  copy_text(out->info.track, sizeof out->info.track, track);
  if (header_only) return true;
  out->network = r.read_le_s32();
  out->num_cars = r.read_le_s32();
  if (!r.ok()) return fail(error, "file ends in the header");
  if (out->num_cars < 1 || out->num_cars > kReplayMaxCars)
    return fail(error, "car count " + std::to_string(out->num_cars) + " outside 1..16");
  for (int i = 0; i < out->num_cars; ++i) {
    ReplayCar& c = out->cars[i];
    const std::string name = r.read_cstring(20);
    const std::string skin = r.read_cstring(50);
    c.number = r.read_le_s32();
    const std::string sponsor = r.read_cstring(127);
    if (!r.ok()) return fail(error, "car " + std::to_string(i) + ": text too long or cut off");
    c.registered = 1;
    copy_text(c.name, sizeof c.name, name);
    copy_text(c.skin, sizeof c.skin, skin);
    copy_text(c.sponsor, sizeof c.sponsor, sponsor);
  }
  return true;
}

// The keyframe count read from the file, against the `left` bytes that
// follow it; on success the records are allocated (not yet filled).
bool take_keyframe_count(int32_t n, size_t left, ReplayData* out, std::string* error) {
  if (n <= 0) return fail(error, "keyframe count " + std::to_string(n) + " is not positive");
  const uint64_t records = uint64_t(n) * uint64_t(out->num_cars);
  if (records > left / kReplayKeyframeBytes)
    return fail(error, "keyframe count " + std::to_string(n) + " exceeds the file");
  out->keyframe_count = n;
  out->keyframes.resize(size_t(records));
  return true;
}

// Records first .. first + count - 1 from the keyframe block at `block`.
void fill_keyframes(const uint8_t* block, size_t first, size_t count, ReplayData* out) {
  const uint8_t* p = block + first * kReplayKeyframeBytes;
  if constexpr (kRecordsMatchFile) {
    std::memcpy(out->keyframes.data() + first, p, count * kReplayKeyframeBytes);
  } else {
    for (size_t i = 0; i < count; ++i, p += kReplayKeyframeBytes)
      replay_read_keyframe(p, &out->keyframes[first + i]);  // finiteness: check_keyframes
  }
}

// Records per step of the loaders: a step is checked while its records are
// still in the cache (192 KB).
constexpr size_t kKeyframeStepRecords = 2048;

// A record's car index is one of the file's cars; its surface and terrain
// bytes index the terrain table or say none.
bool record_in_range(const ReplayKeyframe& k, int n_cars) { return (k.car_place & 0x0F) < n_cars; }
bool record_surfaces_ok(const ReplayKeyframe& k) {
  return surface_ok(k.rear_left_surface) && surface_ok(k.rear_right_surface) &&
         terrain_byte_ok(k.frame_word27) && terrain_byte_ok(k.frame_word28);
}

// The same tests over `count` records with no branch per record. With
// SSE2 a record is six 16-byte vectors: the float words of all records are
// ORed together (see FloatWords) and the tested bytes kept as their largest
// value per lane (the car index; the surfaces plus one, so that -1 is 0;
// the terrain bytes with 99 as 0), all tested once at the end.
bool keyframes_pass(const ReplayKeyframe* k, size_t count, int n_cars) {
#if defined(__SSE2__)
  {
    static_assert(sizeof(ReplayKeyframe) == 96 && offsetof(ReplayKeyframe, car_place) == 16 &&
                  offsetof(ReplayKeyframe, frame_word28) == 33 &&
                  offsetof(ReplayKeyframe, frame_word27) == 34 &&
                  offsetof(ReplayKeyframe, rear_left_surface) == 36 &&
                  offsetof(ReplayKeyframe, rear_right_surface) == 37);
    __m128i exponent[6], carry[6];
    for (int i = 0; i < 6; ++i) {
      exponent[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFloatWords.exponent) + i);
      carry[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFloatWords.carry) + i);
    }
    // The car index in vector 1 (bytes 16..31); the terrain bytes and the
    // surfaces in vector 2 (bytes 32..47).
    const __m128i place_bits = _mm_setr_epi8(0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i terrain_lanes = _mm_setr_epi8(0, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i tested_lanes = _mm_setr_epi8(0, -1, -1, 0, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i surface_one = _mm_setr_epi8(0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i none = _mm_set1_epi8(99);
    __m128i carried = _mm_setzero_si128(), places = _mm_setzero_si128(),
            bytes = _mm_setzero_si128();
    const __m128i* v = reinterpret_cast<const __m128i*>(k);
    for (size_t r = 0; r < count; ++r, v += 6) {
      __m128i t[6];
#pragma GCC unroll 6
      for (int i = 0; i < 6; ++i)
        t[i] = _mm_add_epi32(_mm_and_si128(_mm_loadu_si128(v + i), exponent[i]), carry[i]);
      // As a tree, so that records depend on each other through one OR.
      const __m128i record = _mm_or_si128(_mm_or_si128(_mm_or_si128(t[0], t[1]), t[2]),
                                          _mm_or_si128(_mm_or_si128(t[3], t[4]), t[5]));
      carried = _mm_or_si128(carried, record);
      places = _mm_max_epu8(places, _mm_and_si128(_mm_loadu_si128(v + 1), place_bits));
      const __m128i b = _mm_loadu_si128(v + 2);
      const __m128i unset = _mm_and_si128(_mm_cmpeq_epi8(b, none), terrain_lanes);
      const __m128i shifted = _mm_and_si128(_mm_add_epi8(b, surface_one), tested_lanes);
      bytes = _mm_max_epu8(bytes, _mm_andnot_si128(unset, shifted));
    }
    uint8_t place[16], byte[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(place), places);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(byte), bytes);
    // Bit 31 of a word is bit 7 of its byte 3.
    const bool finite = (_mm_movemask_epi8(carried) & 0x8888) == 0;
    return finite && place[0] < n_cars && byte[1] < kTerrainTypes && byte[2] < kTerrainTypes &&
           byte[4] <= kTerrainTypes && byte[5] <= kTerrainTypes;
  }
#endif
  for (size_t r = 0; r < count; ++r)
    if (!record_finite(k[r]) || !record_in_range(k[r], n_cars) || !record_surfaces_ok(k[r]))
      return false;
  return true;
}

// Records first .. first + count - 1: finite floats, their car index,
// their surface and terrain bytes; the message names the first at fault.
bool check_keyframes(const ReplayData& data, size_t first, size_t count, std::string* error) {
  const int n_cars = data.num_cars;
  const ReplayKeyframe* k = data.keyframes.data() + first;
  if (keyframes_pass(k, count, n_cars)) return true;
  // The first record at fault, for the message.
  for (size_t i = 0; i < count; ++i, ++k) {
    const bool finite = record_finite(*k);
    const bool in_range = record_in_range(*k, n_cars);
    const bool surfaces = record_surfaces_ok(*k);
    if (finite && in_range && surfaces) continue;
    const size_t at = first + i;
    const std::string where = "keyframe " + std::to_string(at / size_t(n_cars)) + " car " +
                              std::to_string(at % size_t(n_cars));
    if (!finite) return fail(error, where + ": a value is not finite");
    if (!in_range) return fail(error, where + ": car index out of range");
    return fail(error, where + ": surface out of range");
  }
  return fail(error, "keyframe records refused");  // both tests agree: not reached
}

// The damage block that follows the keyframes.
bool parse_damage(ByteReader& r, ReplayData* out, std::string* error) {
  const int n_cars = out->num_cars;
  const int starting = n_cars * kReplayDamageSections;
  if (!r.check_count(uint64_t(starting), kReplayDamageHitBytes))
    return fail(error, "file ends in the starting damage");
  out->starting.resize(size_t(starting));
  for (int i = 0; i < starting; ++i) {
    ReplayDamageHit& h = out->starting[size_t(i)];
    if (!read_hit(r, &h))
      return fail(error, r.ok() ? "starting damage: a value is not finite"
                                : "file ends in the starting damage");
    const bool free_entry = h.section == -1;
    if (!free_entry &&
        (h.section != i % kReplayDamageSections || h.car != i / kReplayDamageSections))
      return fail(error, "starting damage entry " + std::to_string(i) + " out of place");
  }
  const int32_t h_count = r.read_le_s32();
  if (!r.ok()) return fail(error, "file ends before the hit count");
  if (h_count < 0 || !r.check_count(uint64_t(h_count), kReplayDamageHitBytes))
    return fail(error, "hit count " + std::to_string(h_count) + " exceeds the file");
  out->hits.resize(size_t(h_count));
  const int32_t n = out->keyframe_count;
  for (int i = 0; i < h_count; ++i) {
    ReplayDamageHit& h = out->hits[size_t(i)];
    auto where = [i] { return "hit " + std::to_string(i); };
    if (!read_hit(r, &h))
      return fail(error, where() + (r.ok() ? ": a value is not finite" : ": file ends in it"));
    if (h.section < 0 || h.section >= kReplayDamageSections)
      return fail(error, where() + ": section out of range");
    if (h.car < 0 || h.car >= n_cars) return fail(error, where() + ": car out of range");
    // A dent after the last keyframe belongs to keyframe n, never shown.
    if (h.keyframe < 0 || h.keyframe > n) return fail(error, where() + ": keyframe out of range");
  }
  return true;
}

// The cut list after the damage block. It is the editor's work, not the
// race: a list that does not check (cut off, a count past the file, a tick
// outside the replay, an unknown type, camera or car, a path longer than
// its cut's, a float that is not finite) is dropped and the replay plays
// its default cut. One cut of a single tick is the default cut not yet
// set, written by a race: it is dropped too.
void parse_cuts(ByteReader& r, ReplayData* out) {
  constexpr size_t kCutBytes = 4 + 4 + 4 + 1 + 1 + 1 + 4;
  constexpr size_t kPathPointBytes = 16;
  constexpr int32_t kMaxPauseTicks = 57 * 60 * 60;  // an hour
  const int64_t ticks = int64_t(out->keyframe_count) * kReplayKeyframeStep;
  std::vector<ReplayCut> cuts;
  const int32_t count = r.read_le_s32();
  if (!r.ok() || count < 1 || !r.check_count(uint64_t(count), kCutBytes)) return;
  cuts.reserve(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    ReplayCut c{};
    c.start = r.read_le_s32();
    c.end = r.read_le_s32();
    c.pause = r.read_le_s32();
    const bool known_mode = cut_mode_of_byte(r.read_u8(), &c.type);
    c.camera = r.read_u8();
    c.car = r.read_u8();
    const int32_t points = r.read_le_s32();
    if (!r.ok() || c.start < 0 || c.start >= ticks || c.end < 0 || c.end >= ticks || c.pause < 0 ||
        c.pause > kMaxPauseTicks || !known_mode || c.camera >= kReplayCameraKinds ||
        c.car >= out->num_cars || points < 0 || points > replay_cut_path_length(c) ||
        !r.check_count(uint64_t(points), kPathPointBytes))
      return;
    c.path.resize(size_t(points));
    for (ReplayCameraPathPoint& p : c.path) {
      p.position.x = r.read_le_f32();
      p.position.y = r.read_le_f32();
      p.position.z = r.read_le_f32();
      p.orientation = r.read_le32();
      if (!std::isfinite(p.position.x) || !std::isfinite(p.position.y) ||
          !std::isfinite(p.position.z))
        return;
    }
    if (!r.ok()) return;
    cuts.push_back(std::move(c));
  }
  if (cuts.size() == 1 && cuts[0].start == cuts[0].end && cuts[0].path.empty()) return;
  out->cuts = std::move(cuts);
}

enum class FileRead { kLoaded, kUnreadable, kRefused };

// Reads and parses "<path>" as replay_parse would its bytes (kRefused with
// the same message). Where the records hold the file's layout, the keyframe
// block is read straight into them and checked there, so its megabytes are
// not copied a second time: the header comes from the file's first bytes
// (it fits them whole), the damage block from a small buffer.
FileRead read_replay_file(const std::string& path, ReplayData* out, std::string* error) {
  if constexpr (!kRecordsMatchFile) {
    FileBytes bytes;
    if (!read_whole_file(path, &bytes, error)) return FileRead::kUnreadable;
    return replay_parse(bytes.data.get(), bytes.size, out, error) ? FileRead::kLoaded
                                                                  : FileRead::kRefused;
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  size_t size = 0;
  if (!open_sized(f.get(), path, &size, error)) return FileRead::kUnreadable;
  const auto read = [&](uint8_t* dst, size_t n) {
    return n == 0 || std::fread(dst, 1, n, f.get()) == n || fail(error, "cannot read " + path);
  };
  uint8_t head[kReplayHeadReadBytes];
  const size_t head_size = std::min(size, sizeof head);
  if (!read(head, head_size)) return FileRead::kUnreadable;
  ByteReader r(head, head_size);
  if (!parse_header(r, out, error, false)) return FileRead::kRefused;
  const int32_t n = r.read_le_s32();
  if (!r.ok()) {
    *error = "file ends before the keyframe count";
    return FileRead::kRefused;
  }
  const size_t block_at = head_size - r.remaining();
  if (!take_keyframe_count(n, size - block_at, out, error)) return FileRead::kRefused;
  // The block's first bytes, and in a short file the damage block's, are
  // in `head` already.
  const size_t block = out->keyframes.size() * kReplayKeyframeBytes;
  uint8_t* records = reinterpret_cast<uint8_t*>(out->keyframes.data());
  const size_t from_head = std::min(r.remaining(), block);
  if (from_head) std::memcpy(records, r.cursor(), from_head);
  r.skip(from_head);
  // The rest of the block in steps, each checked as it arrives.
  for (size_t first = 0; first < out->keyframes.size(); first += kKeyframeStepRecords) {
    const size_t count = std::min(kKeyframeStepRecords, out->keyframes.size() - first);
    const size_t begin = std::max(first * kReplayKeyframeBytes, from_head);
    const size_t end = (first + count) * kReplayKeyframeBytes;
    if (begin < end && !read(records + begin, end - begin)) return FileRead::kUnreadable;
    if (!check_keyframes(*out, first, count, error)) return FileRead::kRefused;
  }
  std::vector<uint8_t> rest(size - block_at - block);
  if (r.remaining()) std::memcpy(rest.data(), r.cursor(), r.remaining());
  if (!read(rest.data() + r.remaining(), rest.size() - r.remaining())) return FileRead::kUnreadable;
  ByteReader tail(rest.data(), rest.size());
  if (!parse_damage(tail, out, error)) return FileRead::kRefused;
  parse_cuts(tail, out);
  return FileRead::kLoaded;
}

}  // namespace

bool replay_parse(const uint8_t* data, size_t size, ReplayData* out, std::string* error,
                  bool header_only) {
  ByteReader r(data, size);
  if (!parse_header(r, out, error, header_only)) return false;
  if (header_only) return true;
  const int32_t n = r.read_le_s32();
  if (!r.ok()) return fail(error, "file ends before the keyframe count");
  if (!take_keyframe_count(n, r.remaining(), out, error)) return false;
  for (size_t first = 0; first < out->keyframes.size(); first += kKeyframeStepRecords) {
    const size_t count = std::min(kKeyframeStepRecords, out->keyframes.size() - first);
    fill_keyframes(r.cursor(), first, count, out);
    if (!check_keyframes(*out, first, count, error)) return false;
  }
  r.skip(out->keyframes.size() * kReplayKeyframeBytes);
  if (!parse_damage(r, out, error)) return false;
  parse_cuts(r, out);
  return true;
}

const ReplayInfo* replay_get_replay_info(const char* name) {
  const std::string n = strip_rec(name);
  if (!path_name_is_safe(n)) return nullptr;
  FileBytes bytes;
  std::string error;
  ReplayData data;
  if (!read_whole_file(replay_folder() + (name ? name : "") + ".rec", &bytes, &error) ||
      !replay_parse(bytes.data.get(), bytes.size, &data, &error, true))
    return nullptr;
  shared_info = data.info;
  copy_text(shared_info.name, sizeof shared_info.name, n);
  return &shared_info;
}

namespace {

const ReplayInfo* refuse_replay(const char* name, const std::string& error) {
  last_error = std::string("replay ") + (name ? name : "") + " refused: " + error;
  etrace_queue_line("%s\n", last_error.c_str());
  return nullptr;
}

// A whole, checked file into the recorder.
const ReplayInfo* install_replay(const char* name, ReplayData& data) {
  last_error.clear();
  // Only a whole, checked file reaches the recorder.
  rec.network = data.network;
  rec.own_slot = -1;  // a file's cars are in its own order
  rec.num_cars = data.num_cars;
  for (int i = 0; i < kReplayMaxCars; ++i) rec.cars[i] = data.cars[i];
  rec.info = data.info;
  copy_text(rec.info.name, sizeof rec.info.name, strip_rec(name));
  rec.ring = std::move(data.keyframes);
  rec.record_length = data.keyframe_count;
  rec.head = 0;
  rec.tail = data.keyframe_count;
  rec.keyframes_written = data.keyframe_count;
  rec.starting = std::move(data.starting);
  rec.hits = std::move(data.hits);
  rec.hits_have_table_seed = 0;
  rec.stream_only = 0;
  rec.ring_base = 0;
  rec.ring_from_stream = 0;
  // The player's car: car 0 in a network replay, else the first named car.
  rec.player_car = 0;
  if (!rec.network)
    for (int i = 0; i < rec.num_cars; ++i)
      if (rec.cars[i].name[0]) {
        rec.player_car = i;
        break;
      }
  replay_build_slot_tables();
  // The replay is watched from its own player's car.
  car_set_view_car(std::max(0, replay_slot_of_index(rec.player_car)));
  rec.current_keyframe = rec.head;
  rec.sub_tick = 0;
  rec.keyframe_offset = 0;
  rec.elapsed_ticks = 0;
  rec.play_mode = ReplayPlayMode::kPause;
  rec.lit_mode.reset();
  rec.hud_active = 1;
  // The cuts it was saved with, or the default cut over the whole replay.
  if (!data.cuts.empty()) replay_cut_list_take(std::move(data.cuts));
  return &rec.info;
}

}  // namespace

const ReplayInfo* replay_load_bytes(const char* name, const uint8_t* bytes, size_t size) {
  ReplayData data;
  std::string error;
  if (!replay_parse(bytes, size, &data, &error)) return refuse_replay(name, error);
  return install_replay(name, data);
}

const ReplayInfo* replay_load_record(const char* name) {
  const std::string n = strip_rec(name);
  if (!path_name_is_safe(n)) {
    last_error = "replay name refused";
    return nullptr;
  }
  ReplayData data;
  std::string error;
  switch (read_replay_file(replay_folder() + (name ? name : "") + ".rec", &data, &error)) {
    case FileRead::kLoaded: return install_replay(name, data);
    case FileRead::kRefused: return refuse_replay(name, error);
    case FileRead::kUnreadable: break;
  }
  last_error = error;
  return nullptr;
}

const std::string& replay_last_error() { return last_error; }

bool replay_check_record(const char* name, std::string* reason) {
  const std::string n = strip_rec(name);
  if (!path_name_is_safe(n)) {
    *reason = "replay name refused";
    return false;
  }
  ReplayData data;
  return read_replay_file(replay_folder() + n + ".rec", &data, reason) == FileRead::kLoaded;
}

std::string replay_format_date(int day, int month, int year, int order, const char* separator) {
  const char* s = separator && *separator ? separator : "/";
  const int a = order == 1 ? day : order == 2 ? year % 100 : month;
  const int b = order == 1 ? month : order == 2 ? month : day;
  const int c = order == 1 ? year % 100 : order == 2 ? day : year % 100;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d%.1s%02d%.1s%02d", a, s, b, s, c);
  return buf;
}

void replay_get_date(char* buf) {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  // No profile holds a date order here: the default order and separator.
  const std::string d = replay_format_date(t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, 0, "/");
  copy_text(buf, 12, d);
}
