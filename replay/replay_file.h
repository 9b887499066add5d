// The replay file: one recorded race, as "<name>.rec" in the replays
// folder; the recording stream "race.tmp" has the same layout. Little-
// endian; texts are 8-bit characters ended by a 0 byte. Blocks in order:
//
//   header    version i32 (13), game i32 (4), date text (<= 11 characters),
//             track text (<= 255), network i32, car count i32 (1..16), then
//             per car: driver name (<= 20), skin (<= 50), number i32,
//             sponsor (<= 127)
//   keyframes count n i32, then n keyframes of car-count 96-byte records
//             (ReplayKeyframe; the low 4 bits of car_place hold the
//             record's index within its keyframe)
//   damage    starting damage, car count x 8 hits of 36 bytes (car 0
//             sections 0..7, car 1 ...; free entries have section -1), hit
//             count h i32, h hits; a hit's keyframe counts from the file's
//             first keyframe
//   cuts      cut count i32, then the cuts: start, end, pause i32, type,
//             camera, car u8, path count i32, path points (position 3 x f32,
//             packed orientation u32); ticks count from the file's first
//             keyframe. A cut list that does not check is read as none: the
//             replay then plays its default cut.
//
// A hit of 36 bytes: section i32, keyframe i32, car i32, magnitude f32,
// impulse 3 x f32, strength f32, seed i32.
//
// Replay files are outside input (players share them). The reader checks
// every count and size against the bytes left before it allocates, every
// text against its field, every index used later (a hit's section, car and
// keyframe, the car-place nibble, surface and terrain bytes) and every
// float for finiteness, and refuses the whole file with a message that
// names the fault; a refused file changes nothing in the recorder.
//
// Writers build the whole file in memory and write it to a temporary name
// in the replays folder that is then renamed over the target. Main thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "replay/replay.h"
#include "replay/replay_camera.h"

constexpr int32_t kReplayFileVersion = 13;
constexpr int32_t kReplayFileGame = 4;
// Larger files are refused unread (an hour of 16 cars is some 66 MB).
constexpr size_t kReplayMaxFileBytes = size_t(256) << 20;

// A parsed replay file.
struct ReplayData {
  ReplayInfo info = {};
  int32_t game = 0;
  int32_t network = 0;
  int32_t num_cars = 0;
  ReplayCar cars[kReplayMaxCars] = {};  // entries 0 .. num_cars - 1, registered
  int32_t keyframe_count = 0;
  ReplayKeyframes keyframes;              // keyframe_count x num_cars
  std::vector<ReplayDamageHit> starting;  // num_cars x 8
  std::vector<ReplayDamageHit> hits;
  std::vector<ReplayCut> cuts;  // empty: the default cut
};

// The header from `info`, the registered slots of `cars` (exactly
// `num_cars` of them) and the network flag; false when the table does not
// hold exactly num_cars registered slots or a text does not fit its field.
bool replay_write_header(ByteWriter& out, const ReplayInfo& info, const ReplayCar* table,
                         int num_cars, int network);
// One keyframe record; `index` >= 0 replaces the low 4 bits of car_place.
void replay_write_keyframe(ByteWriter& out, const ReplayKeyframe& k, int index);
void replay_write_hit(ByteWriter& out, const ReplayDamageHit& h, int32_t keyframe);
// One cut with its camera path; `start` and `end` are the ticks as the file holds them.
void replay_write_cut(ByteWriter& out, const ReplayCut& c, int32_t start, int32_t end);
// Decodes one 96-byte record from `p` (at least 96 bytes); false when a
// float is not finite.
bool replay_read_keyframe(const uint8_t* p, ReplayKeyframe* out);

// The recorder's blocks: keyframes from the ring (head up to tail), the
// damage block, the cut list.
void replay_save_keyframes(ByteWriter& out);
void replay_save_damage(ByteWriter& out);
void replay_cut_list_save(ByteWriter& out);
// The whole file from the recorder's ring; empty when the header cannot be
// written.
std::vector<uint8_t> replay_build_file();
// Writes `bytes` to `path` through "<path>.part" and a rename; false (and
// nothing left behind) on failure.
bool replay_write_file_atomic(const std::string& path, const std::vector<uint8_t>& bytes);
// Saves the recorder's replay as "<name>.rec" in the replays folder; false
// when the name is unsafe or the file cannot be written.
bool record_save_record(const char* name);

// Parses a whole file. `header_only` stops after the cars and does not test
// the version word. On failure `error` names the fault and `out` is
// unspecified.
bool replay_parse(const uint8_t* data, size_t size, ReplayData* out, std::string* error,
                  bool header_only = false);
// The header of "<name>.rec" (a name ending in ".rec" loses it), in one
// shared record overwritten by each call; null when the file is missing,
// unsafe, its game word is not 4 or its header is broken.
const ReplayInfo* replay_get_replay_info(const char* name);
// Loads "<name>.rec" into the recorder (ring, pools, car table, info) and
// puts playback at its first tick in PAUSE; null, with the recorder as it
// was, when the file is refused (replay_last_error says why).
const ReplayInfo* replay_load_record(const char* name);
// The same from bytes in memory (the fuzz target and tests).
const ReplayInfo* replay_load_bytes(const char* name, const uint8_t* data, size_t size);
const std::string& replay_last_error();
// Reads "<name>.rec" whole, as the loader would, and leaves the recorder
// as it is; false with the reader's reason when it would be refused.
bool replay_check_record(const char* name, std::string* reason);

// Today's date text (buf of at least 12 bytes) in the default order.
void replay_get_date(char* buf);
// The date text: `order` 1 day month year, 2 year month day, else month
// day year; "%d%s%02d%s%02d" with the separator; year as its last 2 digits.
std::string replay_format_date(int day, int month, int year, int order, const char* separator);
