// Lap records of a track and class and the best-money table: the order of
// rows, ties, full tables, refused entries, clearing, and that every change
// is in the store file afterwards.
#include "career/hiscores.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "FilePacker/misc.h"
#include "FilePacker/pack.h"
#include "FilePacker/pack_int.h"
#include "catalogue/tracklist.h"
#include "core/path.h"
#include "race/race_results.h"
#include "store/own_file.h"
#include "store/store.h"
#include "tests/GameStructure/career_fixture.h"
#include "tests/support/fatal.h"

namespace {

class Hiscores : public CareerTest {
 protected:
  Hiscores() {
    pack_create("data.pf");
    pack_create("store.pf");
    fpi_init();
    add_track("oval", "Oval", true, true);
    tracklist_init();
    hiscores_load();
  }
  ~Hiscores() override {
    hiscores_test_reset();
    tracklist_free();
    fpi_shutdown();
  }
  // The times of the class as the track's file holds them.
  std::string times_in_file() {
    Store* s = store_create();
    store_set_filename(s, "data\\tracks\\oval\\track.str");
    EXPECT_EQ(store_load(s), 0);
    store_push_section(s, "high scores Pro Stock");
    int n = 0;
    const int* v = store_get_int_array(s, "times", &n, nullptr);
    std::string out;
    for (int i = 0; v && i < n; ++i) out += std::to_string(v[i]) + " ";
    store_free(s);
    return out;
  }
};

TEST_F(Hiscores, LapRecordsKeepTheEightFastestWithTiesAfterTheOlderLap) {
  const int oval = tracklist_find_track("oval");
  ASSERT_GE(oval, 0);
  EXPECT_EQ(hiscores_track_record("Pro Stock", oval), kNoLapTime);
  EXPECT_EQ(hiscores_has_lap_records("Pro Stock", oval), 0);
  EXPECT_EQ(hiscores_insert_lap_record("Pro Stock", oval, "A", "Red", kNoLapTime), -1);
  EXPECT_EQ(hiscores_insert_lap_record("Pro Stock", oval, "A", "Red", 1800), 0);
  // The same time goes after the existing record.
  EXPECT_EQ(hiscores_insert_lap_record("Pro Stock", oval, "B", "Blue", 1800), 1);
  EXPECT_EQ(hiscores_insert_lap_record("Pro Stock", oval, "C", "Red", 1700), 0);
  EXPECT_STREQ(hiscores_record_name("Pro Stock", oval, 2), "B");
  EXPECT_STREQ(hiscores_record_skin("Pro Stock", oval, 2), "Blue");
  EXPECT_STREQ(hiscores_record_name("Pro Stock", oval, 3), "");
  for (int t = 1900; t < 1900 + 5; ++t)
    EXPECT_GE(hiscores_insert_lap_record("Pro Stock", oval, "D", "Red", t), 3);
  // Full: slower than the last row is refused, faster drops it.
  EXPECT_EQ(hiscores_insert_lap_record("Pro Stock", oval, "E", "Red", 2000), -1);
  EXPECT_EQ(hiscores_insert_lap_record("Pro Stock", oval, "F", "Red", 1850), 3);
  EXPECT_EQ(times_in_file(), "1700 1800 1800 1850 1900 1901 1902 1903 ");
  EXPECT_EQ(hiscores_track_record("Pro Stock", oval), 1700);
  EXPECT_EQ(hiscores_track_record("Late Model", oval), kNoLapTime);
  hiscores_clear_lap_records("Pro Stock", oval);
  EXPECT_EQ(hiscores_has_lap_records("Pro Stock", oval), 0);
  EXPECT_EQ(times_in_file(), "");
}

TEST_F(Hiscores, SeasonEarningsKeepTheEightLargest) {
  EXPECT_EQ(hiscores_insert_season_earnings("Zero", 2002, 0), -1);
  EXPECT_EQ(hiscores_insert_season_earnings("A", 2002, 5000), 0);
  EXPECT_EQ(hiscores_insert_season_earnings("B", 2003, 5000), 1);
  EXPECT_EQ(hiscores_insert_season_earnings("C", 2004, 9000), 0);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(hiscores_insert_season_earnings("D", 2005, 100), 3 + k);
  EXPECT_EQ(hiscores_insert_season_earnings("E", 2006, 100), -1);
  EXPECT_EQ(hiscores_insert_season_earnings("F", 2007, 200), 3);
  EXPECT_STREQ(hiscores_money_name(2), "B");
  EXPECT_EQ(hiscores_money_year(2), 2003);
  EXPECT_EQ(hiscores_money_amount(0), 9000);
  EXPECT_EQ(hiscores_money_amount(8), -1);
  // The table is in its file: a new start reads it back.
  hiscores_save_and_free();
  EXPECT_TRUE(fpi_file_exists("data\\misc\\hiscores.str"));
  hiscores_load();
  EXPECT_EQ(hiscores_money_amount(3), 200);
  EXPECT_STREQ(hiscores_money_name(0), "C");
}

// A full disk: the new row cannot be saved, which is told in words, once
// for every file of the game, and the old file stays as it was; at exit the
// same. Once there is room
// again the table is saved whole.
TEST_F(Hiscores, AFullDiskIsToldInWordsAndTheOldTableIsKept) {
  ASSERT_EQ(hiscores_insert_season_earnings("A", 2002, 5000), 0);
  const std::string file = path_to_host("data\\misc\\hiscores.str");
  const std::string before = read_file_text(file);
  own_file_test_reset();
  MsgBoxCapture boxes;
  misc_test_set_write_fault(ENOSPC);
  EXPECT_EQ(hiscores_insert_season_earnings("B", 2003, 9000), 0);
  EXPECT_EQ(hiscores_insert_season_earnings("C", 2004, 7000), 1);
  hiscores_save_and_free();
  misc_test_set_write_fault(0);
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].text,
            "The disk is full: settings and saves cannot be kept.\n"
            "The old files are kept, and the game goes on.");
  EXPECT_EQ(read_file_text(file), before);
  hiscores_load();
  EXPECT_STREQ(hiscores_money_name(0), "A");
  EXPECT_EQ(hiscores_insert_season_earnings("B", 2003, 9000), 0);
  hiscores_save_and_free();
  hiscores_load();
  EXPECT_STREQ(hiscores_money_name(1), "A");
}

// Damaged best-money tables and lap records: kept aside, told once, and
// the table starts empty.
TEST_F(Hiscores, ADamagedTableIsKeptAsideAndStartsEmpty) {
  const char* damaged[] = {
      "names = {\"a\",\n",
      "[season earnings]\r\nnames = {\"A\", \"B\"}\r\nyears = {1}\r\nmoney = {5, 4}\r\n",
      "[season earnings]\r\nnames = {\"A\"}\r\nyears = {1}\r\nmoney = \"x\"\r\n",
  };
  std::filesystem::create_directories("data/misc");
  const std::string file = path_to_host("data\\misc\\hiscores.str");
  for (const char* bytes : damaged) {
    SCOPED_TRACE(bytes);
    hiscores_test_reset();
    write_file_text(file, bytes);
    std::filesystem::remove(file + ".damaged");
    own_file_test_reset();
    MsgBoxCapture boxes;
    hiscores_load();
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text.find("The file data\\misc\\hiscores.str was damaged ("), 0u)
        << boxes.boxes()[0].text;
    EXPECT_EQ(read_file_text(file + ".damaged"), bytes);
    EXPECT_EQ(hiscores_money_amount(0), -1);
    EXPECT_EQ(hiscores_insert_season_earnings("New", 2002, 10), 0);
    EXPECT_EQ(boxes.boxes().size(), 1u);
  }
  // A file far larger than the table could be is not read at all.
  hiscores_test_reset();
  write_file_text(file, "k = \"" + std::string(5 << 20, 'x') + "\"\r\n");
  own_file_test_reset();
  {
    MsgBoxCapture boxes;
    hiscores_load();
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_NE(boxes.boxes()[0].text.find("(it is far too large)"), std::string::npos);
    EXPECT_EQ(hiscores_money_amount(0), -1);
  }
  // Lap records whose arrays differ: copied aside with the track's store,
  // and the class starts again; the rest of the store stays.
  Store* track = tracklist_stores[0];
  store_push_section(track, "high scores Late Model");
  const int times[] = {100, 200};
  store_set_int_array(track, "times", times, 2);
  store_pop_section(track);
  own_file_test_reset();
  MsgBoxCapture boxes;
  EXPECT_EQ(hiscores_track_record("Late Model", 0), kNoLapTime);
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_NE(boxes.boxes()[0].text.find("The file data\\tracks\\oval\\track.str was damaged"),
            std::string::npos);
  EXPECT_EQ(hiscores_insert_lap_record("Late Model", 0, "n", "s", 300), 0);
  EXPECT_EQ(boxes.boxes().size(), 1u);
}

}  // namespace
