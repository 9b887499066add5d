// The recorder: ring and pool sizes, when keyframes are taken, the car
// table, dents kept and folded into the starting damage, the stream and
// what the end of a session leaves in the replays folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "FilePacker/misc.h"
#include "core/path.h"
#include "platform/sysdirs.h"
#include "race/car.h"
#include "race/damage.h"
#include "replay/replay.h"
#include "replay/replay_file.h"
#include "tests/support/case_names.h"
#include "tests/support/fatal.h"

namespace {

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
bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

class ReplayRecord : public ::testing::Test {
 protected:
  ReplayRecord() : chdir_(dir_.path()) {
    data_dir = "data\\";
    mkdir((dir_.path() + "/data").c_str(), 0777);
    replay_test_reset();
    car_test_reset();
    damage_test_reset();
  }
  ~ReplayRecord() override {
    replay_test_reset();
    car_test_reset();
    damage_test_reset();
  }
  void cars_named(int count) {
    replay_preinit(count);
    for (int i = 0; i < count; ++i) replay_set_car_name(i, i == 0 ? "JOE" : "");
  }
  void ring(int count, float seconds) {
    cars_named(count);
    replay_init("oval", count, seconds, 0, nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0);
  }
  void stream(int count) {
    cars_named(count);
    replay_init("oval", count, 0.0f, 0, nullptr, nullptr, nullptr, 1, 0, nullptr, 0, 0);
  }
  ReplayData parse(const std::string& path) {
    const std::vector<uint8_t> bytes = read_all(path);
    ReplayData data;
    std::string error;
    EXPECT_TRUE(replay_parse(bytes.data(), bytes.size(), &data, &error)) << error;
    return data;
  }
  TempDir dir_;
  ScopedChdir chdir_;
};

TEST_F(ReplayRecord, ARingOf120SecondsKeeps1439KeyframesAnd72HitsPerCar) {
  ring(2, 120.0f);
  EXPECT_EQ(replay_record_length(), 1440);
  EXPECT_EQ(replay_hit_pool_length(), 144);
  for (int k = 0; k < 1500; ++k) replay_record_keyframe(5 * k);
  EXPECT_EQ(replay_keyframes_written(), 1500);
  EXPECT_EQ((replay_tail() - replay_head() + 1440) % 1440, 1439);
}

TEST_F(ReplayRecord, NoLengthAndNoStreamRecordsNothing) {
  ring(2, 0.0f);
  EXPECT_EQ(replay_record_length(), 0);
  EXPECT_EQ(replay_hit_pool_length(), 0);
  replay_record_keyframe(0);
  replay_record_keyframe(5);
  EXPECT_EQ(replay_keyframes_written(), 0);
  replay_close(1);
  EXPECT_FALSE(exists(replay_race_tmp_path()));
}

// Keyframes at frames 0, 5, 10; a jump from 12 to 20 records one at 20 and
// the next at 25.
TEST_F(ReplayRecord, AKeyframeIsTakenAtTheFirstFrameFiveAfterThePrevious) {
  ring(1, 10.0f);
  std::vector<int> taken;
  for (int frame : {0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 20, 21, 24, 25}) {
    const int before = replay_keyframes_written();
    replay_record_keyframe(frame);
    if (replay_keyframes_written() != before) taken.push_back(frame);
  }
  EXPECT_EQ(taken, (std::vector<int>{0, 5, 10, 20, 25}));
}

TEST_F(ReplayRecord, ASlotBeyondTheCarCountIsNotRegistered) {
  cars_named(4);
  replay_set_car_name(7, "EXTRA");
  EXPECT_EQ(replay_get_car(7)->registered, 0);
  EXPECT_STREQ(replay_get_car(7)->name, "");
  replay_set_car_name(2, "A NAME LONGER THAN TWENTY");
  EXPECT_EQ(replay_get_car(2)->registered, 1);
  EXPECT_STREQ(replay_get_car(2)->name, "A NAME LONGER THAN T");
  replay_set_car_sponsor(2, nullptr);
  EXPECT_STREQ(replay_get_car(2)->sponsor, "");
}

TEST_F(ReplayRecord, FewerRegisteredSlotsThanCarsRecordNothingAndTooManyCarsIsFatal) {
  replay_preinit(3);
  replay_set_car_name(0, "JOE");
  replay_init("oval", 3, 10.0f, 0, nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0);
  EXPECT_EQ(replay_record_length(), 0);
  replay_record_keyframe(0);
  EXPECT_EQ(replay_keyframes_written(), 0);
  EXPECT_FATAL(replay_init("oval", 17, 10.0f, 0, nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0),
               "Too many cars in replay!!");
}

// A keyframe that falls out of the ring gives its dents to the starting
// damage: a stronger one replaces what is there, a weaker one is dropped.
TEST_F(ReplayRecord, DentsOfAKeyframeThatFallsOutGoToTheStartingDamage) {
  ring(2, 2.0f);  // 24 keyframes, one hit per car
  replay_start_recording();
  replay_record_hit(1, 3, {2, 0, 0}, 0.5f, 4, 9);  // keyframe 0
  int frame = 0;
  replay_record_keyframe(frame);
  replay_record_hit(1, 3, {1, 0, 0}, 0.5f, 5, 9);  // keyframe 1, weaker
  for (int k = 1; k < 24; ++k) replay_record_keyframe(frame += 5);
  const ReplayDamageHit& start = replay_starting_damage()[1 * 8 + 3];
  EXPECT_EQ(start.section, 3);
  EXPECT_EQ(start.car, 1);
  EXPECT_FLOAT_EQ(start.magnitude, 2.0f);
  EXPECT_EQ(start.seed, 4);
  replay_record_keyframe(frame += 5);  // keyframe 1 falls out
  EXPECT_FLOAT_EQ(replay_starting_damage()[1 * 8 + 3].magnitude, 2.0f);
  for (int i = 0; i < replay_hit_pool_length(); ++i)
    EXPECT_EQ(replay_hit_pool()[i].section, -1) << "hit " << i << " still used";
}

TEST_F(ReplayRecord, DentsOfUnregisteredSlotsAreSkippedAndAFullPoolLosesItsWeakest) {
  ring(2, 5.0f);  // 3 hits per car: 6 entries
  replay_start_recording();
  replay_record_hit(5, 0, {9, 0, 0}, 1.0f, 0, 0);
  replay_record_hit(16, 0, {9, 0, 0}, 1.0f, 0, 0);
  replay_record_hit(-1, 0, {9, 0, 0}, 1.0f, 0, 0);
  for (int i = 0; i < replay_hit_pool_length(); ++i) EXPECT_EQ(replay_hit_pool()[i].section, -1);
  const float magnitudes[] = {3, 1, 4, 1.5f, 5, 9, 2};
  for (float m : magnitudes) replay_record_hit(0, 1, {m, 0, 0}, 1.0f, 0, 0);
  std::vector<float> kept;
  for (int i = 0; i < replay_hit_pool_length(); ++i) kept.push_back(replay_hit_pool()[i].magnitude);
  EXPECT_EQ(kept, (std::vector<float>{3, 2, 4, 1.5f, 5, 9}));
}

// The stream is written under a temporary name and becomes "race.tmp" at
// the end; its keyframe count is patched in place, so a name set after
// the header was written cannot shift the keyframes.
TEST_F(ReplayRecord, TheStreamBecomesAWholeRaceTmpAtTheEnd) {
  stream(2);
  replay_start_recording();
  for (int k = 0; k < 10; ++k) {
    cars[1].reference_point = {float(k), 0, 0};
    if (k == 4) replay_record_hit(1, 6, {1, 1, 0}, 0.25f, 11, 7);
    replay_record_keyframe(5 * k);
  }
  EXPECT_FALSE(exists(replay_race_tmp_path()));
  replay_set_car_name(0, "A LATER NAME");
  replay_close(0);  // keep 0 still completes a stream
  EXPECT_FALSE(exists(replay_folder() + "race.tmp.stream"));
  const ReplayData data = parse(replay_race_tmp_path());
  ASSERT_EQ(data.keyframe_count, 10);
  EXPECT_STREQ(data.cars[0].name, "JOE");
  EXPECT_EQ(data.keyframes[9 * 2 + 1].position.x, 9.0f);
  EXPECT_EQ(data.keyframes[9 * 2 + 1].car_place & 0x0F, 1);
  ASSERT_EQ(data.hits.size(), 1u);
  EXPECT_EQ(data.hits[0].keyframe, 4);
  EXPECT_EQ(data.hits[0].car, 1);
  EXPECT_EQ(data.hits[0].section, 6);
  EXPECT_EQ(data.hits[0].seed, 11);
}

TEST_F(ReplayRecord, ARestartBeginsTheStreamAgain) {
  stream(1);
  for (int k = 0; k < 6; ++k) replay_record_keyframe(5 * k);
  replay_clear_record();
  for (int k = 0; k < 3; ++k) replay_record_keyframe(1000 + 5 * k);
  replay_close(1);
  EXPECT_EQ(parse(replay_race_tmp_path()).keyframe_count, 3);
}

TEST_F(ReplayRecord, ARingIsWrittenToRaceTmpOnlyWhenKept) {
  ring(1, 2.0f);
  for (int k = 0; k < 5; ++k) replay_record_keyframe(5 * k);
  replay_close(0);
  EXPECT_FALSE(exists(replay_race_tmp_path()));
  ring(1, 2.0f);
  for (int k = 0; k < 5; ++k) replay_record_keyframe(5 * k);
  replay_close(1);
  EXPECT_EQ(parse(replay_race_tmp_path()).keyframe_count, 5);
  // Closing frees the car table.
  EXPECT_EQ(replay_get_car(0)->registered, 0);
}

// A network race's replay: marked a network replay, its own car recorded
// as car 0 (the car a network replay is watched from) with its name, its
// positions and its dents; the other cars follow in slot order. A watcher
// (no own car) records the slots in their order.
struct NetworkCase {
  const char* name;
  bool entire;             // the whole race in the stream, else a ring
  int own;                 // the local player's slot, -1 watching
  std::vector<int> order;  // the slots of replay cars 0, 1, 2
};
void PrintTo(const NetworkCase& c, std::ostream* os) { *os << c.name; }
class ReplayNetworkRecord : public ReplayRecord,
                            public ::testing::WithParamInterface<NetworkCase> {};

TEST_P(ReplayNetworkRecord, RecordsItsFlagAndItsOwnCarFirst) {
  const NetworkCase& c = GetParam();
  const char* names[3] = {"HOST", "GUEST", "THIRD"};
  replay_preinit(3);
  for (int i = 0; i < 3; ++i) replay_set_car_name(i, names[i]);
  replay_set_own_car(c.own);
  replay_init("oval", 3, c.entire ? 0.0f : 2.0f, 0, nullptr, nullptr, nullptr, c.entire ? 1 : 0, 1,
              nullptr, 0, 0);
  replay_start_recording();
  for (int k = 0; k < 6; ++k) {
    for (int s = 0; s < 3; ++s) cars[s].reference_point = {float(k), 0, float(s)};
    if (k == 2) replay_record_hit(2, 5, {1, 0, 0}, 0.5f, 3, 7);
    replay_record_keyframe(5 * k);
  }
  replay_close(1);
  const ReplayData data = parse(replay_race_tmp_path());
  EXPECT_EQ(data.network, 1);
  ASSERT_EQ(data.num_cars, 3);
  ASSERT_EQ(data.keyframe_count, 6);
  for (int i = 0; i < 3; ++i) {
    const int slot = c.order[size_t(i)];
    EXPECT_STREQ(data.cars[i].name, names[slot]) << i;
    EXPECT_EQ(data.keyframes[5 * 3 + size_t(i)].position.z, float(slot)) << i;
    EXPECT_EQ(data.keyframes[5 * 3 + size_t(i)].car_place & 0x0F, i) << i;
  }
  ASSERT_EQ(data.hits.size(), 1u);
  EXPECT_EQ(c.order[size_t(data.hits[0].car)], 2);
  // Loaded, it is watched from replay car 0.
  const std::vector<uint8_t> bytes = read_all(replay_race_tmp_path());
  ASSERT_NE(replay_load_bytes("net", bytes.data(), bytes.size()), nullptr) << replay_last_error();
  EXPECT_EQ(car_get_view_car(), 0);
  EXPECT_STREQ(replay_get_car(0)->name, names[c.order[0]]);
}

INSTANTIATE_TEST_SUITE_P(Replay, ReplayNetworkRecord,
                         ::testing::Values(NetworkCase{"ring_guest", false, 1, {1, 0, 2}},
                                           NetworkCase{"stream_guest", true, 2, {2, 0, 1}},
                                           NetworkCase{"ring_host", false, 0, {0, 1, 2}},
                                           NetworkCase{"stream_watcher", true, -1, {0, 1, 2}}),
                         case_name);

// A replays folder that takes nothing (a full disk): the player is told
// that this race's replay was not kept, and the last race's "race.tmp" is
// not left to stand for it. A race's start forgets the last race's
// recording whether it records or not.
struct FullFolderCase {
  const char* name;
  bool entire;  // the whole race in the stream, else a ring
};
void PrintTo(const FullFolderCase& c, std::ostream* os) { *os << c.name; }
class ReplayFullFolder : public ReplayRecord,
                         public ::testing::WithParamInterface<FullFolderCase> {};

TEST_P(ReplayFullFolder, TellsTheReplayWasNotKeptAndLeavesNoOtherRacesReplay) {
  MsgBoxCapture boxes;
  // The last race's replay, then this race's on a full disk.
  ring(1, 2.0f);
  for (int k = 0; k < 5; ++k) replay_record_keyframe(5 * k);
  replay_close(1);
  ASSERT_TRUE(exists(replay_race_tmp_path()));
  misc_test_set_write_fault(ENOSPC);
  if (GetParam().entire)
    stream(2);
  else
    ring(2, 2.0f);
  replay_start_recording();
  for (int k = 0; k < 5; ++k) replay_record_keyframe(5 * k);
  replay_close(1);
  misc_test_set_write_fault(0);
  EXPECT_FALSE(exists(replay_race_tmp_path()));
  EXPECT_FALSE(exists(replay_folder() + "race.tmp.stream"));
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].text, "The replay of this race could not be kept: the disk is full.");
  // The next race on a disk with room keeps its own again, told nothing.
  if (GetParam().entire)
    stream(1);
  else
    ring(1, 2.0f);
  for (int k = 0; k < 3; ++k) replay_record_keyframe(5 * k);
  replay_close(1);
  EXPECT_EQ(parse(replay_race_tmp_path()).keyframe_count, 3);
  EXPECT_EQ(boxes.boxes().size(), 1u);
  replay_forget_last_race();
  EXPECT_FALSE(exists(replay_race_tmp_path()));
}

INSTANTIATE_TEST_SUITE_P(Replay, ReplayFullFolder,
                         ::testing::Values(FullFolderCase{"ring", false},
                                           FullFolderCase{"stream", true}),
                         case_name);

// What a killed race or export left goes at the start; the replays and
// files of other names stay.
TEST_F(ReplayRecord, TheStartRemovesAKilledRacesStreamAndAnExportsSoundFiles) {
  ASSERT_TRUE(plat::make_folders(replay_folder()));
  const std::vector<std::string> gone = {"race.tmp.stream", "sound_0.tmp", "sound_12.tmp"};
  const std::vector<std::string> kept = {"race.tmp", "mine.rec", "sound_.tmp", "sound_a.tmp",
                                         "race.tmp.stream.rec"};
  for (const auto& names : {gone, kept})
    for (const std::string& n : names) std::fclose(std::fopen((replay_folder() + n).c_str(), "wb"));
  replay_remove_stale_files();
  for (const std::string& n : gone) EXPECT_FALSE(exists(replay_folder() + n)) << n;
  for (const std::string& n : kept) EXPECT_TRUE(exists(replay_folder() + n)) << n;
}

}  // namespace
