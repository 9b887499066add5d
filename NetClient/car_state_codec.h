// The car-state stream's records, shared by the game (its own car up, the
// other cars down) and the server (which re-packs them): the frame block,
// the record header, the four payload formats and the six compression
// levels, with one writer and one checked parser.
//
// Frame block (little-endian, packed):
//   +0  uint32  bits 0..23 frame number F; bits 24..27 record count n
//               (0..15); bits 28..31 written 0, ignored when read
//   +4  n records
// Record:
//   +0  uint16  bits 0..7 frame delta d (the record is frame F - d);
//               bits 8..9 the sender's clock-lag class; bits 10..13 the
//               car slot; bits 14..15 the payload format
//   +2  payload:
//     format 0 (18 bytes): float32 x, y, z; s8 quaternion w, x, y, z; s8
//              steering (fraction of the car's lock); u8 throttle
//     format 1 (13 bytes): x, y, z as 24-bit compact floats (3 bytes
//              each); s8 quaternion w, x, y, z
//     format 2 (8 bytes):  x, z as 24-bit compact floats; the quaternion
//              as 16 bits (quat_pack16)
//     format 3 (4 bytes):  uint32 track coordinates: bits 0..13 lap
//              fraction (u14), bits 14..24 lateral offset / 4 (f11),
//              bits 25..31 heading / pi (s7)
// The payload layouts are tables of fields (kNetCarFormats) that the
// writer, the parser and the dump share.
//
// Levels 1..6 give formats 0, 0, 1, 1, 2, 3 and default send steps 1, 2,
// 4, 8, 16, 19 physics frames.
//
// What the parser checks, before anything is kept: the block's length
// equals the header plus the records it claims (a short or an over-long
// block is refused whole); every float32 is finite; a quaternion of s8
// components is not degenerate (length at least 0.5). A refused block
// yields no record at all. Slots, the local car and racing status are the
// receiver's checks. The writer refuses values that do not fit their
// fields (frame number, delta, class, slot, format, count).
//
// Any thread; nothing here keeps state.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/bytes.h"

constexpr int kNetCarLevels = 6;
constexpr int kNetCarFormatCount = 4;
constexpr int kNetCarMaxRecords = 15;
constexpr uint32_t kNetCarMaxFrame = 0xFFFFFF;
constexpr size_t kNetCarFrameHeaderBytes = 4;
constexpr size_t kNetCarRecordHeaderBytes = 2;
// The largest record: its header and format 0's payload.
constexpr size_t kNetCarMaxRecordBytes = 2 + 18;

// Format of each level (index level - 1) and the default send steps in
// physics frames.
inline constexpr int kNetCarLevelFormat[kNetCarLevels] = {0, 0, 1, 1, 2, 3};
inline constexpr float kNetCarDefaultSendSteps[kNetCarLevels] = {1, 2, 4, 8, 16, 19};

// What one record says about one car in one physics frame. Which fields a
// format carries is its field table; the others decode as 0.
struct NetCarState {
  float x, y, z;         // position, world units
  float qw, qx, qy, qz;  // orientation
  float steering;        // -1..1, fraction of the car's steering lock
  float throttle;        // 0..1
  float lap_fraction;    // 0..1 (format 3)
  float lateral;         // signed offset from the lap line (format 3)
  float heading;         // radians, -pi..pi (format 3)
};

struct NetCarRecord {
  int delta;      // 0..255 frames before the block's frame
  int lag_class;  // 0..3
  int slot;       // 0..15
  int format;     // 0..3
  NetCarState state;
};

struct NetCarFrame {
  uint32_t frame;  // F
  int count;       // records 0..15
  NetCarRecord records[kNetCarMaxRecords];
};

// How a payload field is packed, and which state value(s) it carries.
enum class NetCarPacking : uint8_t { kFloat32, kF24, kS8, kU8, kQuat16, kTrack32 };
enum class NetCarValue : uint8_t {
  kX,
  kY,
  kZ,
  kQw,
  kQx,
  kQy,
  kQz,
  kSteering,
  kThrottle,
  kQuaternion,  // all four components (16-bit packing)
  kTrack,       // lap fraction, lateral, heading (32-bit track coordinates)
};
struct NetCarField {
  NetCarValue value;
  NetCarPacking packing;
  uint8_t bytes;
};
struct NetCarFormat {
  const NetCarField* fields;
  int field_count;
  size_t payload_bytes;
};
extern const NetCarFormat kNetCarFormats[kNetCarFormatCount];

// Payload bytes of a format 0..3, 0 for any other.
size_t netcar_payload_bytes(int format);
// The format of level 1..6, -1 for any other.
int netcar_level_format(int level);

// Appends the frame header and the records. False (nothing appended) when
// a value does not fit its field.
bool netcar_write_frame(ByteWriter& out, uint32_t frame, const NetCarRecord* records, int count);
// Parses a whole block (the body after a message's type byte and any
// prefix). False, with out->count 0, when any check fails.
bool netcar_parse_frame(const uint8_t* data, size_t size, NetCarFrame* out);

// The prefix of a timed car state (UM_CAR_STATE_TIMED): the client's real
// time (s), its ping estimate (ms) and its lap distance.
struct NetCarTimedPrefix {
  float real_time;
  uint16_t ping_ms;
  float lap_distance;
};
constexpr size_t kNetCarTimedPrefixBytes = 10;
constexpr int kNetCarStateType = 35;       // + level: UM_CAR_STATE
constexpr int kNetCarStateTimedType = 41;  // + level: UM_CAR_STATE_TIMED
// A whole car-state message: the type byte (level + 35, or level + 41 with
// the prefix), the prefix and the block. False when the level is outside
// 1..6, the record's format is not the level's, or the block does not fit.
bool netcar_write_state_message(ByteWriter& out, int level, const NetCarTimedPrefix* timed,
                                uint32_t frame, const NetCarRecord& record);

// Parses a car-state message from its type byte: *level 1..6 from the
// type, *timed set and *prefix filled for a timed one (its real time and
// lap distance finite), the block into *frame. False when any check fails.
bool netcar_parse_state_message(const uint8_t* data, size_t size, int* level, bool* timed,
                                NetCarTimedPrefix* prefix, NetCarFrame* frame);

// One line per record, for traces and test failures.
std::string netcar_dump_frame(const NetCarFrame& frame);
