/*
 * Converts car states to and from four compact wire formats. Each format is a table of fields, and
 * the writer, the reader and the text dump all walk that table, so a format is changed in one
 * place. A frame is a 32-bit header followed by records, each with a 16-bit header and its
 * format's payload; a state message wraps a frame in a type byte and an optional timing prefix.
 * The writers check their input before the first byte goes out, and the parsers refuse data that
 * is too short or too long.
 */
#include "NetClient/car_state_codec.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "NetClient/quantise.h"
#include "QS2/quat.h"

namespace {

using P = NetCarPacking;
using V = NetCarValue;

// The order of the entries is the order on the wire, for this table and those below.
constexpr NetCarField kFormat0[] = {
    {V::kX, P::kFloat32, 4}, {V::kY, P::kFloat32, 4},   {V::kZ, P::kFloat32, 4},
    {V::kQw, P::kS8, 1},     {V::kQx, P::kS8, 1},       {V::kQy, P::kS8, 1},
    {V::kQz, P::kS8, 1},     {V::kSteering, P::kS8, 1}, {V::kThrottle, P::kU8, 1},
};
// Steering and throttle are not sent here, so a reader sees their default values.
constexpr NetCarField kFormat1[] = {
    {V::kX, P::kF24, 3}, {V::kY, P::kF24, 3}, {V::kZ, P::kF24, 3}, {V::kQw, P::kS8, 1},
    {V::kQx, P::kS8, 1}, {V::kQy, P::kS8, 1}, {V::kQz, P::kS8, 1},
};
// Leaves out y as well; the receiver has to find the height some other way.
constexpr NetCarField kFormat2[] = {
    {V::kX, P::kF24, 3},
    {V::kZ, P::kF24, 3},
    {V::kQuaternion, P::kQuat16, 2},
};
// One entry that stands for three values: lap fraction, lateral and heading.
constexpr NetCarField kFormat3[] = {{V::kTrack, P::kTrack32, 4}};

template <size_t N>
constexpr size_t sum_bytes(const NetCarField (&fields)[N]) {
  size_t total = 0;
  for (const NetCarField& f : fields) total += f.bytes;
  return total;
}
template <size_t N>
constexpr bool widths_match(const NetCarField (&fields)[N]) {
  // The readers and writers use a fixed width for each packing and ignore the bytes field, so a
  // wrong entry would upset payload_bytes alone; this check catches it at compile time.
  for (const NetCarField& f : fields) {
    const uint8_t want = f.packing == P::kFloat32 || f.packing == P::kTrack32 ? 4
                         : f.packing == P::kF24                               ? 3
                         : f.packing == P::kQuat16                            ? 2
                                                                              : 1;
    if (f.bytes != want) return false;
  }
  return true;
}
// The tables cover the payloads exactly.
static_assert(sum_bytes(kFormat0) == 18 && widths_match(kFormat0));
static_assert(sum_bytes(kFormat1) == 13 && widths_match(kFormat1));
static_assert(sum_bytes(kFormat2) == 8 && widths_match(kFormat2));
static_assert(sum_bytes(kFormat3) == 4 && widths_match(kFormat3));

// Returns null for the two composite values. Their packings work on the whole state and do not
// touch the pointer, so a table must pair kQuaternion with kQuat16 and kTrack with kTrack32.
float* value_slot(NetCarState& s, NetCarValue v) {
  switch (v) {
    case V::kX: return &s.x;
    case V::kY: return &s.y;
    case V::kZ: return &s.z;
    case V::kQw: return &s.qw;
    case V::kQx: return &s.qx;
    case V::kQy: return &s.qy;
    case V::kQz: return &s.qz;
    case V::kSteering: return &s.steering;
    case V::kThrottle: return &s.throttle;
    case V::kQuaternion:
    case V::kTrack: break;
  }
  return nullptr;
}

// Lowest byte first: 0x123456 goes out as 56 34 12, and bits above the 24th are dropped.
void write_le24(ByteWriter& out, uint32_t v) {
  out.write_u8(uint8_t(v));
  out.write_u8(uint8_t(v >> 8));
  out.write_u8(uint8_t(v >> 16));
}
uint32_t read_le24(ByteReader& in) {
  // Three separate declarators fix the order of the reads; inside one expression the compiler
  // could call them in another order.
  const uint32_t lo = in.read_u8(), mid = in.read_u8(), hi = in.read_u8();
  return lo | mid << 8 | hi << 16;
}

uint32_t pack_track(const NetCarState& s) {
  // Fills the word exactly: lap fraction in bits 0 to 13, lateral in 14 to 24, heading in 25 to
  // 31. Lateral is divided by 4 and heading by pi to suit the quantisers, and unpack_track
  // multiplies them back.
  return quant_unit_to_u14(s.lap_fraction) | quant_float_to_f11(s.lateral / 4.0f) << 14 |
         quant_signed_to_s7(s.heading / std::numbers::pi_v<float>) << 25;
}
void unpack_track(uint32_t v, NetCarState& s) {
  s.lap_fraction = quant_u14_to_unit(v & 0x3FFF);
  s.lateral = quant_f11_to_float((v >> 14) & 0x7FF) * 4.0f;
  // No mask is needed: shifting an unsigned 32-bit word by 25 leaves just the 7 heading bits.
  s.heading = quant_s7_to_signed(v >> 25) * std::numbers::pi_v<float>;
}

// Takes the state by value because value_slot hands out pointers to non-const fields.
void write_payload(ByteWriter& out, const NetCarFormat& format, NetCarState s) {
  for (int i = 0; i < format.field_count; ++i) {
    const NetCarField& f = format.fields[i];
    const float* v = value_slot(s, f.value);
    switch (f.packing) {
      case P::kFloat32: out.write_le_f32(*v); break;
      case P::kF24: write_le24(out, quant_float_to_f24(*v)); break;
      case P::kS8: out.write_u8(uint8_t(quant_signed_to_s8(*v))); break;
      case P::kU8: out.write_u8(quant_unit_to_u8(*v)); break;
      // The packer takes x, y, z and then w, whereas the format tables list w first.
      case P::kQuat16: out.write_le16(uint16_t(quat_pack16(s.qx, s.qy, s.qz, s.qw))); break;
      case P::kTrack32: out.write_le32(pack_track(s)); break;
    }
  }
}

// False when a float32 is not finite.
bool read_payload(ByteReader& in, const NetCarFormat& format, NetCarState& s) {
  // Fields that the format does not carry keep these defaults instead of values from an earlier
  // record.
  s = NetCarState{};
  for (int i = 0; i < format.field_count; ++i) {
    const NetCarField& f = format.fields[i];
    float* v = value_slot(s, f.value);
    switch (f.packing) {
      case P::kFloat32: *v = in.read_le_f32_finite(); break;
      case P::kF24: *v = quant_f24_to_float(read_le24(in)); break;
      case P::kS8: *v = quant_s8_to_signed(in.read_s8()); break;
      case P::kU8: *v = quant_u8_to_unit(in.read_u8()); break;
      case P::kQuat16: quat_unpack16(in.read_le16(), &s.qx, &s.qy, &s.qz, &s.qw); break;
      case P::kTrack32: unpack_track(in.read_le32(), s); break;
    }
  }
  // One check after the loop covers every field, short data included.
  return in.ok();
}

// Holds each number to its share of the 16-bit header: 8, 2, 4 and 2 bits. A slot of 16 would
// otherwise spill into the format bits.
bool record_fits(const NetCarRecord& r) {
  return r.delta >= 0 && r.delta <= 255 && r.lag_class >= 0 && r.lag_class <= 3 && r.slot >= 0 &&
         r.slot <= 15 && r.format >= 0 && r.format < kNetCarFormatCount;
}

// The s8 quaternion of formats 0 and 1 must be near a rotation: its
// components are each within 1/127 of the sender's unit quaternion.
bool quaternion_usable(const NetCarRecord& r) {
  if (r.format > 1) return true;
  const NetCarState& s = r.state;
  // Asks for a length of at least 0.5, well below the 1 of a true rotation, so rounding passes
  // while four zeros are refused.
  return s.qw * s.qw + s.qx * s.qx + s.qy * s.qy + s.qz * s.qz >= 0.25f;
}

}  // namespace

// Indexed by the format number in a record's header, so the order here is part of the protocol.
const NetCarFormat kNetCarFormats[kNetCarFormatCount] = {
    {kFormat0, int(std::size(kFormat0)), sum_bytes(kFormat0)},
    {kFormat1, int(std::size(kFormat1)), sum_bytes(kFormat1)},
    {kFormat2, int(std::size(kFormat2)), sum_bytes(kFormat2)},
    {kFormat3, int(std::size(kFormat3)), sum_bytes(kFormat3)},
};

size_t netcar_payload_bytes(int format) {
  return format >= 0 && format < kNetCarFormatCount ? kNetCarFormats[format].payload_bytes : 0;
}

int netcar_level_format(int level) {
  // Levels count from 1. The -1 for an unknown level matches no format that record_fits accepts.
  return level >= 1 && level <= kNetCarLevels ? kNetCarLevelFormat[level - 1] : -1;
}

bool netcar_write_frame(ByteWriter& out, uint32_t frame, const NetCarRecord* records, int count) {
  if (frame > kNetCarMaxFrame || count < 0 || count > kNetCarMaxRecords) return false;
  // All records are checked before the header is written, so a refusal leaves out unchanged.
  for (int i = 0; i < count; ++i)
    if (!record_fits(records[i])) return false;
  out.write_le32(frame | uint32_t(count) << 24);
  for (int i = 0; i < count; ++i) {
    const NetCarRecord& r = records[i];
    // Delta 5, class 1, slot 3 and format 2 give 5 + 256 + 3072 + 32768 = 0x8D05.
    out.write_le16(uint16_t(r.delta | r.lag_class << 8 | r.slot << 10 | r.format << 14));
    write_payload(out, kNetCarFormats[r.format], r.state);
  }
  return true;
}

bool netcar_parse_frame(const uint8_t* data, size_t size, NetCarFrame* out) {
  // The count stays 0 until the whole block has passed, so after a failure the caller sees no
  // records, even though some entries may have been filled.
  out->count = 0;
  ByteReader in(data, size);
  const uint32_t header = in.read_le32();
  if (!in.ok()) return false;
  // Four bits, so at most 15 records; the top four bits of the header are ignored.
  const int count = int((header >> 24) & 0xF);
  out->frame = header & kNetCarMaxFrame;
  for (int i = 0; i < count; ++i) {
    NetCarRecord& r = out->records[i];
    const uint16_t h = in.read_le16();
    if (!in.ok()) return false;
    r.delta = h & 0xFF;
    r.lag_class = (h >> 8) & 3;
    r.slot = (h >> 10) & 0xF;
    // Two bits are left, giving 0 to 3, so the lookup in kNetCarFormats below needs no range
    // check.
    r.format = h >> 14;
    if (!read_payload(in, kNetCarFormats[r.format], r.state) || !quaternion_usable(r)) return false;
  }
  // The block holds exactly the records it claims.
  if (!in.at_end()) return false;
  out->count = count;
  return true;
}

bool netcar_write_state_message(ByteWriter& out, int level, const NetCarTimedPrefix* timed,
                                uint32_t frame, const NetCarRecord& record) {
  // The receiver derives the expected format from the level, so a record in another format has to
  // be refused here.
  if (netcar_level_format(level) != record.format || !record_fits(record) ||
      frame > kNetCarMaxFrame)
    return false;
  // The type byte carries both the level and the variant: the base for timed or plain messages
  // plus the level.
  out.write_u8(uint8_t(level + (timed ? kNetCarStateTimedType : kNetCarStateType)));
  // The prefix takes 10 bytes: 4 for the time, 2 for the ping and 4 for the lap distance.
  if (timed) {
    out.write_le_f32(timed->real_time);
    out.write_le16(timed->ping_ms);
    out.write_le_f32(timed->lap_distance);
  }
  return netcar_write_frame(out, frame, &record, 1);
}

bool netcar_parse_state_message(const uint8_t* data, size_t size, int* level, bool* timed,
                                NetCarTimedPrefix* prefix, NetCarFrame* frame) {
  // Cleared first, so that a refusal before the frame is parsed also leaves no records.
  frame->count = 0;
  ByteReader in(data, size);
  const int type = in.read_u8();
  if (!in.ok()) return false;
  *timed = type > kNetCarStateTimedType;
  *level = type - (*timed ? kNetCarStateTimedType : kNetCarStateType);
  if (*level < 1 || *level > kNetCarLevels) return false;
  *prefix = NetCarTimedPrefix{};
  if (*timed) {
    prefix->real_time = in.read_le_f32_finite();
    prefix->ping_ms = in.read_le16();
    prefix->lap_distance = in.read_le_f32_finite();
    if (!in.ok()) return false;
  }
  // The frame gets all the remaining bytes and must use them up, which rules out trailing data.
  if (!netcar_parse_frame(in.cursor(), in.remaining(), frame)) return false;
  // Every record of the message is at the message's level.
  for (int i = 0; i < frame->count; ++i) {
    if (frame->records[i].format != netcar_level_format(*level)) {
      // netcar_parse_frame has already set the count by now, so it is taken back to keep the
      // no-records rule on failure.
      frame->count = 0;
      return false;
    }
  }
  return true;
}

std::string netcar_dump_frame(const NetCarFrame& frame) {
  std::string text;
  char line[256];
  std::snprintf(line, sizeof line, "frame %u, %d records\n", frame.frame, frame.count);
  text += line;
  for (int i = 0; i < frame.count; ++i) {
    const NetCarRecord& r = frame.records[i];
    std::snprintf(line, sizeof line, "  slot %d frame-%d class %d format %d:", r.slot, r.delta,
                  r.lag_class, r.format);
    text += line;
    // Uses the format as an index unchecked, so the frame should come from the parser or hold
    // formats 0 to 3.
    const NetCarFormat& f = kNetCarFormats[r.format];
    NetCarState s = r.state;
    for (int k = 0; k < f.field_count; ++k) {
      const NetCarValue v = f.fields[k].value;
      // The composite values are handled first, since value_slot returns null for them and the
      // last branch dereferences its result.
      if (v == V::kQuaternion)
        std::snprintf(line, sizeof line, " q=(%g %g %g %g)", s.qw, s.qx, s.qy, s.qz);
      else if (v == V::kTrack)
        std::snprintf(line, sizeof line, " lap=%g lateral=%g heading=%g", s.lap_fraction, s.lateral,
                      s.heading);
      else
        std::snprintf(line, sizeof line, " %g", *value_slot(s, v));
      text += line;
    }
    text += "\n";
  }
  return text;
}
