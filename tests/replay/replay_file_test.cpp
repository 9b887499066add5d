// The replay file: what the writers save from a ring, the header reader,
// the loader, the date text, and a table of damaged files that the loader
// refuses with its message, leaving the recorder as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/path.h"
#include "race/car.h"
#include "race/damage.h"
#include "replay/replay.h"
#include "replay/replay_file.h"
#include "replay/replay_hud.h"
#include "tests/replay/replay_fixture.h"
#include "tests/support/case_names.h"
#include "tests/support/fatal.h"

namespace {

// Saves replays through the recorder and loads them back, from bytes in memory and from a real
// file, and compares what the recorder then holds with what went in. Tests either record a ring
// with record_ring or build a file with replay_fixture_file, edit bytes at known offsets, and put
// it on disk with write_replay. The recorder, cars and damage are global state, so the fixture
// resets them before and after each test. Data passes on through the loader, the getters and the
// save function, and read_all fetches the saved bytes for comparison.
class ReplayFile : public ::testing::Test {
 protected:
  ReplayFile() : chdir_(dir_.path()) {
    // The setting ends in a backslash while mkdir below makes the folder with a slash. The tests
    // count on both naming the same folder, since write_replay builds its own path and the loader
    // must find the file there.
    data_dir = "data\\";
    mkdir((dir_.path() + "/data").c_str(), 0777);
    replay_test_reset();
    car_test_reset();
    damage_test_reset();
  }
  // The same resets as in the constructor, so that a replay loaded by the last test does not
  // remain in the globals for whatever runs next in the process.
  ~ReplayFile() override {
    replay_test_reset();
    car_test_reset();
    damage_test_reset();
  }
  // The results of mkdir are not looked at, because a test may write several files and the folders
  // then exist already. ASSERT_NE returns from this helper only, not from the calling test, and
  // needs the helper to return void.
  void write_replay(const std::string& file, const std::vector<uint8_t>& bytes) {
    std::string folder = dir_.path() + "/data";
    mkdir(folder.c_str(), 0777);
    folder += "/replays";
    mkdir(folder.c_str(), 0777);
    std::FILE* f = std::fopen((folder + "/" + file).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  // A ring recorder of `seconds` for `count` cars (slots 0..count-1).
  void record_ring(int count, float seconds) {
    // Names are set between replay_preinit and replay_init. Slot 0 is always "JOE", which a test
    // later looks for in the saved file; the other slots have empty names.
    replay_preinit(count);
    for (int i = 0; i < count; ++i) replay_set_car_name(i, i == 0 ? "JOE" : "");
    replay_init("oval", count, seconds, 0, nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0);
  }
  // dir_ must stay declared before chdir_: members are built in declaration order and chdir_ takes
  // its path from dir_. They are destroyed in reverse, so chdir_ goes before the folder object
  // does.
  TempDir dir_;
  ScopedChdir chdir_;
};

// A file that cannot be opened gives an empty vector, the same as a file without bytes. Callers
// that expect contents therefore compare with known bytes or parse the result.
std::vector<uint8_t> read_all(const std::string& path) {
  std::vector<uint8_t> out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

// A ring of 1440 keyframes that wrapped: what is saved starts at head and
// holds record_length - 1 keyframes; a hit's keyframe counts from head.
TEST_F(ReplayFile, AWrappedRingSavesFromHeadAndCountsHitsFromIt) {
  // 120 seconds make 1440 ring rows, so 12 keyframes a second.
  record_ring(1, 120.0f);
  ASSERT_EQ(replay_record_length(), 1440);
  replay_start_recording();
  // 1840 keyframes go into 1440 rows, so the last 400 overwrite rows 0 to 399 and the tail stops
  // at 1840 - 1440 = 400. The head stands one past the tail, which leaves row 400 out of what is
  // saved: x runs from 401 to 1839, 1439 values.
  for (int k = 0; k < 1840; ++k) {
    // The keyframe's own number is stored as the car's x, so the positions read back tell which
    // keyframes were saved and in what order.
    cars[0].reference_point.x = float(k);
    // The hit is recorded before keyframe 1445 is written, while the tail is 1445 - 1440 = 5, and
    // so belongs to row 5. Moved below the next call it would belong to row 6.
    if (k == 1445) replay_record_hit(0, 2, {1, 0, 0}, 0.5f, 7, 99);
    replay_record_keyframe(5 * k);
  }
  EXPECT_EQ(replay_tail(), 400);
  EXPECT_EQ(replay_head(), 401);
  ASSERT_TRUE(record_save_record("wrapped"));
  const std::vector<uint8_t> bytes = read_all(replay_folder() + "wrapped.rec");
  ReplayData data;
  std::string error;
  ASSERT_TRUE(replay_parse(bytes.data(), bytes.size(), &data, &error)) << error;
  ASSERT_EQ(data.keyframe_count, 1439);
  EXPECT_EQ(data.keyframes.front().position.x, 401.0f);
  EXPECT_EQ(data.keyframes.back().position.x, 1839.0f);
  ASSERT_EQ(data.hits.size(), 1u);
  // Ring index 5 (keyframe 1445) with head 401: 5 - 401 + 1440.
  EXPECT_EQ(data.hits[0].keyframe, 1044);
  EXPECT_EQ(std::string(data.cars[0].name), "JOE");
  // The temporary name does not stay behind.
  EXPECT_TRUE(read_all(replay_folder() + "wrapped.rec.part").empty());
}

TEST_F(ReplayFile, HeaderInfoListsAnyVersionButTheLoaderWantsThirteen) {
  std::vector<uint8_t> bytes = replay_fixture_file(SyntheticReplay{});
  // The version is a little-endian word at the start of the file, so changing its lowest byte from
  // 13 to 12 is enough. The header reader must still list the track and date, while the loader
  // names the version it refuses.
  bytes[0] = 12;
  write_replay("old.rec", bytes);
  const ReplayInfo* info = replay_get_replay_info("old");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->version, 12);
  EXPECT_STREQ(info->track, "oval");
  EXPECT_STREQ(info->date, "3/05/01");
  EXPECT_EQ(replay_load_record("old"), nullptr);
  EXPECT_NE(replay_last_error().find("unknown replay version 12"), std::string::npos);
  // "abc.rec" names the file abc.rec.rec and the replay abc.
  write_replay("abc.rec.rec", replay_fixture_file(SyntheticReplay{}));
  info = replay_get_replay_info("abc.rec");
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->name, "abc");
  // Names that leave the folder never reach a path.
  EXPECT_EQ(replay_get_replay_info("../old"), nullptr);
  EXPECT_EQ(replay_load_record("../old"), nullptr);
}

TEST_F(ReplayFile, LoadingFillsTheRecorderAndTheFirstNamedCarIsThePlayers) {
  SyntheticReplay r;
  r.cars = 3;
  r.names = {"", "JOE", ""};
  write_replay("three.rec", replay_fixture_file(r));
  const ReplayInfo* info = replay_load_record("three");
  ASSERT_NE(info, nullptr) << replay_last_error();
  EXPECT_STREQ(info->name, "three");
  EXPECT_EQ(replay_num_cars(), 3);
  EXPECT_EQ(replay_record_length(), 100);
  EXPECT_EQ(replay_head(), 0);
  // After a load the tail equals the record length, one past the last row, and the head is 0. All
  // 100 keyframes count, unlike in a ring that has wrapped, where one row is left out.
  EXPECT_EQ(replay_tail(), 100);
  EXPECT_STREQ(replay_get_car(1)->name, "JOE");
  EXPECT_EQ(replay_get_car(2)->registered, 1);
  EXPECT_EQ(replay_get_car(3)->registered, 0);
  EXPECT_EQ(replay_slot_of_index(2), 2);
  // No hits: no hit pool.
  EXPECT_EQ(replay_hit_pool_length(), 0);
  EXPECT_EQ(replay_get_play_mode(), ReplayPlayMode::kPause);
  // The last row, 99, and the last car in it are looked at, so a wrong row or car stride would
  // show as another position.
  const ReplayKeyframe* row = replay_ring_row(99);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row[2].position.x, replay_fixture_position(99, 2).x);
}

TEST_F(ReplayFile, ASavedReplayLoadsBackTheSame) {
  SyntheticReplay r;
  r.cars = 2;
  // The second hit is at keyframe 100 of a 100-keyframe replay, one past the last row. That is
  // still taken; the damaged files below show 101 refused.
  r.hits = {replay_fixture_hit(1, 5, 2, 0.7f), replay_fixture_hit(0, 100, 0, 0.2f)};
  r.starting = {replay_fixture_hit(1, 0, 4, 0.9f)};
  const std::vector<uint8_t> bytes = replay_fixture_file(r);
  ASSERT_NE(replay_load_bytes("first", bytes.data(), bytes.size()), nullptr) << replay_last_error();
  // The loaded replay saved again (the editor's SAVE) gives the same bytes,
  // its date and all.
  ASSERT_TRUE(record_save_record("again"));
  EXPECT_EQ(read_all(replay_folder() + "again.rec"), bytes);
}

// From disk the keyframes are read in steps straight into the ring: a file
// that fits the first read whole, and one of several steps, load back to
// the same bytes; a fault in a late step is found with its place.
TEST_F(ReplayFile, FilesOfAnySizeLoadAsTheirBytesDo) {
  struct Size {
    int cars, keyframes;
  };
  // The small file has one record of 96 bytes. The large one has 300 x 16 x 96 = 460800 bytes of
  // keyframes, enough to need several read steps.
  for (const Size size : {Size{1, 1}, Size{16, 300}}) {
    SyntheticReplay r;
    r.cars = size.cars;
    r.keyframes = size.keyframes;
    // The hit lies on the last keyframe, which is keyframe 0 in the one-keyframe file. It comes
    // after the keyframe block, so it is read correctly only if the stepped read ends at the right
    // byte.
    r.hits = {replay_fixture_hit(0, size.keyframes - 1, 3, 0.4f)};
    const std::vector<uint8_t> bytes = replay_fixture_file(r);
    write_replay("sized.rec", bytes);
    ASSERT_NE(replay_load_record("sized"), nullptr) << replay_last_error();
    EXPECT_EQ(replay_record_length(), size.keyframes);
    EXPECT_GT(replay_hit_pool_length(), 0);
    ASSERT_TRUE(record_save_record("sized_again"));
    EXPECT_EQ(read_all(replay_folder() + "sized_again.rec"), bytes)
        << size.cars << " cars, " << size.keyframes << " keyframes";
  }
  SyntheticReplay r;
  r.cars = 16;
  r.keyframes = 300;
  std::vector<uint8_t> bytes = replay_fixture_file(r);
  // Keyframe 290 car 5's velocity y; the keyframe block ends 16 x 8 hits
  // and the hit count before the end of the file.
  const size_t block_end = bytes.size() - 4 - 16 * 8 * 36 - 4;
  // Record 290 x 16 + 5 = 4645 of 4800 begins 155 records of 96 bytes before the block's end, and
  // the velocity's y is 64 bytes into it. Counting from the end keeps the sum independent of the
  // length of the header's texts.
  const size_t at = block_end - (4800 - (290 * 16 + 5)) * 96 + 64;
  const float nan = std::nanf("");
  std::memcpy(&bytes[at], &nan, 4);
  write_replay("late.rec", bytes);
  EXPECT_EQ(replay_load_record("late"), nullptr);
  EXPECT_NE(replay_last_error().find("keyframe 290 car 5: a value is not finite"),
            std::string::npos)
      << replay_last_error();
}

struct DateCase {
  const char* name;
  // 0 puts the month first, 1 the day and 2 the year. The first number is written without a
  // leading zero and the other two with two digits, so in year order 2001 becomes a plain 1.
  int order;
  const char* separator;
  const char* text;
};
// gtest finds this overload by argument-dependent lookup and prints the case's name in a failure
// instead of the bytes of the struct.
void PrintTo(const DateCase& c, std::ostream* os) { *os << c.name; }
class ReplayDate : public ::testing::TestWithParam<DateCase> {};
TEST_P(ReplayDate, OrderAndSeparator) {
  const DateCase& c = GetParam();
  EXPECT_EQ(replay_format_date(5, 3, 2001, c.order, c.separator), c.text);
}
INSTANTIATE_TEST_SUITE_P(Replay, ReplayDate,
                         ::testing::Values(DateCase{"day_first", 1, ".", "5.03.01"},
                                           DateCase{"defaults", 0, "/", "3/05/01"},
                                           DateCase{"year_first", 2, "-", "1-03-05"}),
                         case_name);

// --- Damaged files ----------------------------------------------------------------------

// The good file: 2 cars "" with skin "demo_red", 100 keyframes, one hit.
// Header 59 bytes; keyframe count at 59; keyframes from 63, 192 bytes each.
constexpr size_t kCarsAt = 29, kCountAt = 59, kKeyframesAt = 63, kKeyframeRow = 192;
// 63 + 100 x 192 = 19263.
constexpr size_t kStartingAt = kKeyframesAt + 100 * kKeyframeRow;
// Starting damage is a fixed block of 8 entries of 36 bytes for each car, 576 bytes for two cars,
// present even when no car starts damaged. The hit count is therefore at 19839 and the first hit
// at 19843.
constexpr size_t kHitCountAt = kStartingAt + 2 * 8 * 36;
constexpr size_t kHitAt = kHitCountAt + 4;

// Writes a little-endian word, as the file has it. The at() call throws on an offset past the end,
// so a wrong constant fails the test instead of writing outside the vector.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + size_t(i)) = uint8_t(v >> (8 * i));
}
void putf(std::vector<uint8_t>& b, size_t at, float v) { put32(b, at, std::bit_cast<uint32_t>(v)); }
// Inserts n copies of c and moves all that follows, so the offsets behind the insertion no longer
// hold. The long-text cases use it to lengthen a text while its ending zero stays in place.
void splice(std::vector<uint8_t>& b, size_t at, size_t n, char c) {
  b.insert(b.begin() + long(at), n, uint8_t(c));
}

struct DamagedCase {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> damage;
  // Part of the expected message, not the whole: the test searches for it in replay_last_error.
  const char* message;
};
void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }

class ReplayDamagedFile : public ReplayFile, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(ReplayDamagedFile, IsRefusedWithItsMessageAndNothingLoaded) {
  SyntheticReplay good;
  good.hits = {replay_fixture_hit(1, 5, 2, 0.7f)};
  const std::vector<uint8_t> bytes = replay_fixture_file(good);
  // One hit of 36 bytes and a cut count of 4 end the file. If the fixture's layout changes, this
  // stops the test before the fixed offsets damage some other field.
  ASSERT_EQ(bytes.size(), kHitAt + 36 + 4);
  // A replay already loaded stays as it is.
  SyntheticReplay before;
  // Three cars, 7 keyframes and no hits differ from the damaged file's two cars, 100 keyframes and
  // one hit, so anything the refused load wrote into the recorder shows in the checks at the end.
  before.cars = 3;
  before.keyframes = 7;
  const std::vector<uint8_t> first = replay_fixture_file(before);
  ASSERT_NE(replay_load_bytes("before", first.data(), first.size()), nullptr);

  std::vector<uint8_t> damaged = bytes;
  GetParam().damage(damaged);
  EXPECT_EQ(replay_load_bytes("damaged", damaged.data(), damaged.size()), nullptr);
  EXPECT_NE(replay_last_error().find(GetParam().message), std::string::npos)
      << "got \"" << replay_last_error() << "\", expected \"" << GetParam().message << "\"";
  // The same file on disk, which the loader reads its own way, is refused
  // with the same message.
  const std::string from_bytes = replay_last_error();
  // The replay has the same name as in the load from bytes, so the two messages can be compared
  // whole.
  write_replay("damaged.rec", damaged);
  EXPECT_EQ(replay_load_record("damaged"), nullptr);
  EXPECT_EQ(replay_last_error(), from_bytes);
  std::string reason;
  // The check reports only the reason, so it is looked for inside the loader's longer message. The
  // recorder is examined after this call too, which covers all three ways of reading the file.
  EXPECT_FALSE(replay_check_record("damaged", &reason));
  EXPECT_NE(from_bytes.find(reason), std::string::npos)
      << "got \"" << reason << "\", expected the end of \"" << from_bytes << "\"";
  EXPECT_STREQ(replay_get_info().name, "before");
  EXPECT_EQ(replay_num_cars(), 3);
  EXPECT_EQ(replay_record_length(), 7);
  EXPECT_EQ(replay_hit_pool_length(), 0);
}

const float kNaN = std::nanf("");
const float kInf = INFINITY;

// Each case changes one thing in an otherwise good file, so that its own test is the one that
// refuses it. A few numbers: cut_in_cars ends the file at byte 49, inside the skin text of car 1,
// which starts at 44; cut_in_hits leaves 20 of a hit's 36 bytes; hit_car gives car 2 where only 0
// and 1 exist. The negative counts are large unsigned words that the loader must read as signed.
INSTANTIATE_TEST_SUITE_P(
    Replay, ReplayDamagedFile,
    ::testing::Values(
        DamagedCase{"cut_in_header", [](auto& b) { b.resize(6); }, "too short for its header"},
        DamagedCase{"wrong_game", [](auto& b) { put32(b, 4, 5); }, "game word"},
        DamagedCase{"wrong_version", [](auto& b) { put32(b, 0, 14); }, "unknown replay version 14"},
        DamagedCase{"long_date", [](auto& b) { splice(b, 8, 5, '1'); }, "date text"},
        DamagedCase{"long_track", [](auto& b) { splice(b, 16, 252, 'x'); }, "track text"},
        DamagedCase{"no_cars", [](auto& b) { put32(b, 25, 0); }, "car count 0 outside 1..16"},
        DamagedCase{"seventeen_cars", [](auto& b) { put32(b, 25, 17); }, "car count 17"},
        DamagedCase{"long_name", [](auto& b) { splice(b, kCarsAt, 21, 'a'); }, "car 0: text"},
        DamagedCase{"long_skin", [](auto& b) { splice(b, kCarsAt + 1, 43, 's'); }, "car 0: text"},
        DamagedCase{"long_sponsor", [](auto& b) { splice(b, kCarsAt + 14, 128, 'p'); },
                    "car 0: text"},
        DamagedCase{"cut_in_cars", [](auto& b) { b.resize(kCarsAt + 20); }, "car 1: text"},
        DamagedCase{"no_keyframes", [](auto& b) { put32(b, kCountAt, 0); },
                    "count 0 is not positive"},
        DamagedCase{"negative_keyframes", [](auto& b) { put32(b, kCountAt, 0xFFFFFFFFu); },
                    "count -1 is not positive"},
        DamagedCase{"forged_keyframes", [](auto& b) { put32(b, kCountAt, 0x7FFFFFFF); },
                    "exceeds the file"},
        DamagedCase{"nan_position", [](auto& b) { putf(b, kKeyframesAt, kNaN); },
                    "keyframe 0 car 0: a value is not finite"},
        DamagedCase{"infinite_velocity",
                    [](auto& b) { putf(b, kKeyframesAt + kKeyframeRow + 96 + 64, kInf); },
                    "keyframe 1 car 1: a value is not finite"},
        DamagedCase{"nan_slide", [](auto& b) { putf(b, kKeyframesAt + 40, kNaN); },
                    "a value is not finite"},
        DamagedCase{"car_index", [](auto& b) { b[kKeyframesAt + 96 + 16] = 0x32; },
                    "keyframe 0 car 1: car index out of range"},
        DamagedCase{"surface", [](auto& b) { b[kKeyframesAt + 36] = 20; }, "surface out of range"},
        DamagedCase{"terrain", [](auto& b) { b[kKeyframesAt + 34] = 50; }, "surface out of range"},
        DamagedCase{"cut_in_starting_damage", [](auto& b) { b.resize(kStartingAt + 100); },
                    "file ends in the starting damage"},
        DamagedCase{"starting_damage_out_of_place", [](auto& b) { put32(b, kStartingAt, 3); },
                    "starting damage entry 0 out of place"},
        DamagedCase{"starting_damage_nan",
                    [](auto& b) {
                      // The first word of entry 0 must be 0, or the entry is refused as out of
                      // place, as the case above shows with 3. Setting it makes sure that the NaN
                      // is what gets reported.
                      put32(b, kStartingAt, 0);
                      putf(b, kStartingAt + 16, kNaN);
                    },
                    "starting damage: a value is not finite"},
        DamagedCase{"forged_hit_count", [](auto& b) { put32(b, kHitCountAt, 1000000); },
                    "hit count 1000000 exceeds the file"},
        DamagedCase{"negative_hit_count", [](auto& b) { put32(b, kHitCountAt, 0x80000000u); },
                    "exceeds the file"},
        DamagedCase{"hit_section", [](auto& b) { put32(b, kHitAt, 8); }, "hit 0: section"},
        DamagedCase{"hit_car", [](auto& b) { put32(b, kHitAt + 8, 2); }, "hit 0: car"},
        DamagedCase{"hit_keyframe", [](auto& b) { put32(b, kHitAt + 4, 101); }, "hit 0: keyframe"},
        DamagedCase{"hit_nan", [](auto& b) { putf(b, kHitAt + 20, kNaN); },
                    "hit 0: a value is not finite"},
        DamagedCase{"cut_in_hits", [](auto& b) { b.resize(kHitAt + 20); },
                    "hit count 1 exceeds the file"}),
    case_name);

// Each byte the loader tests, at its bounds, in a record in the middle of
// the good file (keyframe 50, car 1), loaded from bytes and from disk.
struct RecordByteCase {
  const char* name;
  // Counted from the start of the record. The test adds 63 + 50 x 192 + 96 = 9759, so offset 16 is
  // byte 9775 of the file.
  size_t offset;  // in the 96-byte record
  uint8_t value;
  bool loads;
};
void PrintTo(const RecordByteCase& c, std::ostream* os) { *os << c.name; }
class ReplayRecordByte : public ReplayFile, public ::testing::WithParamInterface<RecordByteCase> {};
TEST_P(ReplayRecordByte, IsTakenOrRefusedAtItsBound) {
  const RecordByteCase& c = GetParam();
  std::vector<uint8_t> bytes = replay_fixture_file(SyntheticReplay{});
  bytes.at(kKeyframesAt + 50 * kKeyframeRow + 96 + c.offset) = c.value;
  const bool from_bytes = replay_load_bytes("bytes", bytes.data(), bytes.size()) != nullptr;
  EXPECT_EQ(from_bytes, c.loads) << replay_last_error();
  write_replay("disk.rec", bytes);
  EXPECT_EQ(replay_load_record("disk") != nullptr, c.loads) << replay_last_error();
  // The message must name the keyframe and the car, which shows that the loader found the changed
  // record and did not fail on something else.
  if (!c.loads) {
    EXPECT_NE(replay_last_error().find("keyframe 50 car 1: "), std::string::npos)
        << replay_last_error();
  }
}
// Only the low four bits of byte 16 are the car index: with two cars 0x31 is car 1 and loads, 0x32
// is car 2 and is refused. Bytes 33 and 34 take 0 to 13 or 99 for none; the surfaces at 36 and 37
// take 0 to 13 or 0xFF, which is -1. Byte 38 may hold anything.
INSTANTIATE_TEST_SUITE_P(Replay, ReplayRecordByte,
                         ::testing::Values(RecordByteCase{"last_car", 16, 0x31, true},
                                           RecordByteCase{"car_past_the_field", 16, 0x32, false},
                                           RecordByteCase{"crash_terrain_last", 33, 13, true},
                                           RecordByteCase{"crash_terrain_past", 33, 14, false},
                                           RecordByteCase{"crash_terrain_none", 33, 99, true},
                                           RecordByteCase{"crash_terrain_98", 33, 98, false},
                                           RecordByteCase{"terrain_last", 34, 13, true},
                                           RecordByteCase{"terrain_past", 34, 14, false},
                                           RecordByteCase{"terrain_none", 34, 99, true},
                                           RecordByteCase{"terrain_255", 34, 255, false},
                                           RecordByteCase{"left_surface_none", 36, 0xFF, true},
                                           RecordByteCase{"left_surface_minus_two", 36, 0xFE,
                                                          false},
                                           RecordByteCase{"left_surface_last", 36, 13, true},
                                           RecordByteCase{"right_surface_past", 37, 14, false},
                                           RecordByteCase{"right_surface_none", 37, 0xFF, true},
                                           RecordByteCase{"unwritten_byte", 38, 0xFF, true}),
                         case_name);

// Every 32-bit word of a record with its exponent bits set: refused where
// the word is a float field, taken where it is not (the packed orientation,
// the byte fields, the unwritten bytes).
TEST_F(ReplayFile, OnlyFloatFieldsAreTestedForFiniteness) {
  // Word numbers are byte offsets divided by 4: word 10 is the slide at byte 40, word 16 the
  // velocity's y at byte 64. Words 3, 4, 5, 8, 9 and 14 are left out because they hold no float.
  const std::set<size_t> floats = {0,  1,  2,  6,  7,  10, 11, 12, 13,
                                   15, 16, 17, 18, 19, 20, 21, 22, 23};
  for (size_t word = 0; word < 24; ++word) {
    // Infinity's bytes are 0, 0, 0x80, 0x7F: in word 8 byte 34 would be a
    // terrain byte of 0x80, refused on its own (above).
    if (word == 8) continue;
    std::vector<uint8_t> bytes = replay_fixture_file(SyntheticReplay{});
    const size_t at = kKeyframesAt + 70 * kKeyframeRow + 4 * word;
    // This is positive infinity. Its two low bytes are 0, so in word 4 the car index becomes 0 and
    // in word 9 both surfaces become 0. Those are valid values, and the file still loads.
    put32(bytes, at, 0x7F800000u);
    const bool loads = replay_load_bytes("word", bytes.data(), bytes.size()) != nullptr;
    EXPECT_EQ(loads, !floats.count(word)) << "word " << word << ": " << replay_last_error();
    write_replay("word.rec", bytes);
    EXPECT_EQ(replay_load_record("word") != nullptr, !floats.count(word)) << "word " << word;
  }
}

}  // namespace

#include "replay/replay_list.h"

namespace {

// Names typed in the menus never leave the replays folder.
struct NameCase {
  const char* name;
  const char* text;
  int ok;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }
class ReplayName : public ::testing::TestWithParam<NameCase> {};
TEST_P(ReplayName, IsTakenOnlyInsideTheReplaysFolder) {
  // The result is compared as an int, so the function must give exactly 1 or 0.
  EXPECT_EQ(replay_list_name_ok(GetParam().text), GetParam().ok) << GetParam().text;
}
INSTANTIATE_TEST_SUITE_P(
    Replay, ReplayName,
    ::testing::Values(NameCase{"plain", "my race", 1}, NameCase{"empty", "", 0},
                      NameCase{"leading_dot", ".hidden", 0}, NameCase{"parent", "..", 0},
                      NameCase{"slash", "a/b", 0}, NameCase{"backslash", "a\\b", 0},
                      NameCase{"drive", "c:race", 0}, NameCase{"control", "tab\there", 0}),
    case_name);

}  // namespace

// --- The cut list ----------------------------------------------------------------------

namespace {

// Two cuts of a 100-keyframe replay (ticks 0..499): the editor's work.
std::vector<ReplayCut> two_cuts() {
  return {ReplayCut{0, 294, 0, ReplayPlayMode::kNormal, kReplayCockpit, 0, {}},
          ReplayCut{442, 497, 0, ReplayPlayMode::kSlowMotion, kReplayChase, 1,
                    std::vector<ReplayCameraPathPoint>(4, {{1.0f, 2.0f, 3.0f}, 7u})}};
}

// The byte offset of the cut list in the two-car, 100-keyframe file with
// one hit, and of each field of the first cut.
constexpr size_t kCutCountAt = kHitAt + 36;
// A cut takes 19 bytes: start at 0, end at 4, pause at 8, then one byte each for type at 12,
// camera at 13 and car at 14, and the path's point count at 15. Its path points follow, 16 bytes
// each.
constexpr size_t kCut0At = kCutCountAt + 4;
// This holds only while the first cut of two_cuts has no path; points there would push the second
// cut back by 16 bytes each.
constexpr size_t kCut1At = kCut0At + 19;

struct CutListCase {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> damage;  // null: the file as written
  int cuts;  // cuts read back: 2, or 0 when the default cut stays
};
void PrintTo(const CutListCase& c, std::ostream* os) { *os << c.name; }

class ReplayCutList : public ReplayFile, public ::testing::WithParamInterface<CutListCase> {};

}  // namespace

// A replay opens with the cut list it was saved with; a damaged list is
// dropped (the replay loads, with the default cut) and never read past
// the file's end.
TEST_P(ReplayCutList, ComesBackWhenItChecksElseTheDefaultCut) {
  SyntheticReplay r;
  r.hits = {replay_fixture_hit(1, 5, 2, 0.7f)};
  r.cuts = two_cuts();
  std::vector<uint8_t> bytes = replay_fixture_file(r);
  ASSERT_EQ(bytes.size(), kCut1At + 19 + 4 * 16);
  if (GetParam().damage) GetParam().damage(bytes);
  for (const bool from_disk : {false, true}) {
    SCOPED_TRACE(from_disk ? "from the file" : "from the bytes");
    // Both passes start from an empty recorder set up for playback, so the cuts read from the
    // bytes cannot make the pass from the file succeed.
    replay_test_reset();
    replay_preinit(0);
    replay_init(nullptr, 0, 0.0f, 1, nullptr, nullptr, nullptr, 0, 0, nullptr, 15, 85);
    const ReplayInfo* info = nullptr;
    if (from_disk) {
      write_replay("cuts.rec", bytes);
      info = replay_load_record("cuts");
    } else {
      info = replay_load_bytes("cuts", bytes.data(), bytes.size());
    }
    // The load must succeed in every case, even with a damaged cut list: only the cuts are given
    // up, not the replay.
    ASSERT_NE(info, nullptr) << replay_last_error();
    if (GetParam().cuts == 0) {
      // The one cut that remains is the default, and the pending flag tells it from a single cut
      // read from the file.
      EXPECT_EQ(replay_cut_count(), 1);
      EXPECT_EQ(replay_hud_default_cut_pending(), 1);
      continue;
    }
    ASSERT_EQ(replay_cut_count(), 2);
    EXPECT_EQ(replay_hud_default_cut_pending(), 0);
    EXPECT_EQ(replay_selected_cut(), 0);
    const std::vector<ReplayCut> want = two_cuts();
    for (int i = 0; i < 2; ++i) {
      const ReplayCut& c = *replay_cut(i);
      EXPECT_EQ(c.start, want[size_t(i)].start) << i;
      EXPECT_EQ(c.end, want[size_t(i)].end) << i;
      EXPECT_EQ(c.type, want[size_t(i)].type) << i;
      EXPECT_EQ(c.camera, want[size_t(i)].camera) << i;
      EXPECT_EQ(c.car, want[size_t(i)].car) << i;
      EXPECT_EQ(c.path.size(), want[size_t(i)].path.size()) << i;
    }
    // The last of the four points is checked, so a wrong point size or a path cut short would
    // show.
    EXPECT_EQ(replay_cut(1)->path[3].position.y, 2.0f);
    EXPECT_EQ(replay_cut(1)->path[3].orientation, 7u);
  }
}

// The first cases change the count or the file's length, the later ones a single field of a cut.
// Ticks run from 0 to 499, so a start of 500 is just outside. In path_longer_than_its_cut the file
// grows by the 996 added points, so nothing is missing and only the length is wrong: 55 ticks in
// slow motion are 110 frames, or 22 points, against 1000.
INSTANTIATE_TEST_SUITE_P(
    Replay, ReplayCutList,
    ::testing::Values(
        CutListCase{"as_saved", nullptr, 2},
        CutListCase{"trailing_bytes_ignored", [](auto& b) { b.resize(b.size() + 7, 0); }, 2},
        CutListCase{"count_negative", [](auto& b) { put32(b, kCutCountAt, 0xA5A5A5A4u); }, 0},
        CutListCase{"count_past_the_file", [](auto& b) { put32(b, kCutCountAt, 0x7FFFFFFF); }, 0},
        CutListCase{"count_zero", [](auto& b) { put32(b, kCutCountAt, 0); }, 0},
        CutListCase{"no_cut_list", [](auto& b) { b.resize(kCutCountAt); }, 0},
        CutListCase{"cut_off_in_a_cut", [](auto& b) { b.resize(kCut1At + 10); }, 0},
        CutListCase{"cut_off_in_a_path", [](auto& b) { b.resize(b.size() - 5); }, 0},
        CutListCase{"start_past_the_end", [](auto& b) { put32(b, kCut0At, 500); }, 0},
        CutListCase{"end_negative", [](auto& b) { put32(b, kCut0At + 4, 0xFFFFFFFFu); }, 0},
        CutListCase{"pause_negative", [](auto& b) { put32(b, kCut0At + 8, 0x80000000u); }, 0},
        CutListCase{"unknown_type", [](auto& b) { b.at(kCut0At + 12) = 5; }, 0},
        CutListCase{"unknown_camera", [](auto& b) { b.at(kCut0At + 13) = 6; }, 0},
        CutListCase{"car_past_the_cars", [](auto& b) { b.at(kCut0At + 14) = 2; }, 0},
        CutListCase{"path_count_negative", [](auto& b) { put32(b, kCut1At + 15, 0xFFFFFFFFu); }, 0},
        CutListCase{"path_longer_than_its_cut",
                    [](auto& b) { put32(b, kCut1At + 15, 1000), b.resize(b.size() + 996 * 16); },
                    0},
        CutListCase{"path_not_finite", [](auto& b) { putf(b, kCut1At + 19 + 4, kNaN); }, 0},
        CutListCase{"one_unset_cut",
                    [](auto& b) {
                      // A list with one cut from 0 to 0 counts as not set, though each field is
                      // within its range, and the default cut stays. The first cut already starts
                      // at 0, so only its end is changed, and the file is ended where the second
                      // cut began.
                      put32(b, kCutCountAt, 1);
                      put32(b, kCut0At + 4, 0);
                      b.resize(kCut1At);
                    },
                    0}),
    case_name);
