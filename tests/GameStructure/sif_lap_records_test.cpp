// The best-times page's commands on a catalogue of three tracks, one of
// them another game's: the shown class and track and their steps, the rows
// filled from the records, Reset clearing the shown class only, and the
// track-record texts written for every track; the best-money rows and the
// offer of a season's earnings.
#include "GameStructure/sif_lap_records.h"

#include <gtest/gtest.h>

#include <string>

#include "FilePacker/pack.h"
#include "FilePacker/pack_int.h"
#include "career/hiscores.h"
#include "catalogue/carlist.h"
#include "catalogue/tracklist.h"
#include "shell/shell.h"
#include "store/store.h"
#include "tests/GameStructure/career_fixture.h"

namespace {

class LapRecordsPage : public CareerTest {
 protected:
  LapRecordsPage() {
    pack_create("data.pf");
    pack_create("store.pf");
    fpi_init();
    add_track("alpha", "Alpha Oval", true, true);
    add_track("beta", "Beta Oval", true, true, "game = 1\n");  // an earlier game's track
    add_track("gamma", "Gamma Oval", true, true);
    tracklist_init();
    hiscores_load();
    carlist_classes = {"Pro Stock", "Late Model", "Concept Modified"};
    shell_store = store_create();
    qsshell_set_store(shell_store);
    sif_lap_records_test_reset();
    alpha = tracklist_find_track("alpha");
    beta = tracklist_find_track("beta");
    gamma = tracklist_find_track("gamma");
  }
  ~LapRecordsPage() override {
    qsshell_set_store(nullptr);
    store_free(shell_store);
    shell_store = nullptr;
    carlist_classes.clear();
    hiscores_test_reset();
    tracklist_free();
    fpi_shutdown();
  }
  std::string shown() {
    return shell_text("best time", "track name") + " / " + shell_text("best time", "class");
  }
  int alpha = -1, beta = -1, gamma = -1;
};

TEST_F(LapRecordsPage, StepsSkipOtherGamesTracksAndWrapTracksAndClasses) {
  ASSERT_EQ(tracklist_count, 3);
  sif_prepare_lap_records();
  EXPECT_EQ(shown(), std::string(tracklist_get_display_name(0)) + " / Pro Stock");
  // Forwards through this game's two tracks and round again, never the other game's.
  std::string seen;
  for (int i = 0; i < 4; ++i) {
    sif_next_lap_records_track();
    seen += shell_text("best time", "track name") + ",";
  }
  EXPECT_EQ(seen.find("Beta"), std::string::npos) << seen;
  sif_prev_lap_records_track();
  sif_prev_lap_records_track();
  EXPECT_EQ(shell_text("best time", "track name"), tracklist_get_display_name(0));
  // Classes wrap both ways, and the track stays while the class steps.
  sif_next_lap_records_track();
  const std::string track = shell_text("best time", "track name");
  sif_prev_lap_record_class();
  EXPECT_EQ(shown(), track + " / Concept Modified");
  sif_next_lap_record_class();
  sif_next_lap_record_class();
  EXPECT_EQ(shown(), track + " / Late Model");
}

TEST_F(LapRecordsPage, RowsShowTheShownClassAndResetClearsOnlyIt) {
  hiscores_insert_lap_record("Pro Stock", alpha, "Ann", "Blue car", 4321);
  hiscores_insert_lap_record("Pro Stock", alpha, "Bob", "Red car", 4100);
  hiscores_insert_lap_record("Late Model", alpha, "Cy", "Green car", 3900);
  sif_prepare_lap_records();
  while (shell_text("best time", "track name") != "Alpha Oval") sif_next_lap_records_track();
  EXPECT_EQ(shell_text("best time", "best time name_0"), "Bob");
  EXPECT_EQ(shell_text("best time", "best time skin_0"), "Red car");
  EXPECT_EQ(shell_text("best time", "best time_0"), "41.00");
  EXPECT_EQ(shell_text("best time", "best time name_1"), "Ann");
  EXPECT_EQ(shell_text("best time", "best time_2"), "");

  sif_reset_lap_records_confirmed();
  EXPECT_EQ(shell_text("best time", "best time name_0"), "");
  EXPECT_EQ(hiscores_has_lap_records("Pro Stock", alpha), 0);
  EXPECT_EQ(hiscores_track_record("Late Model", alpha), 3900);
}

TEST_F(LapRecordsPage, TrackRecordTextsForEveryTrackAndVehicleType) {
  hiscores_insert_lap_record("Pro Stock", gamma, "Ann", "Blue car", 4321);
  hiscores_insert_lap_record("Concept Modified", gamma, "Cy", "Green car", 3950);
  sif_export_track_records();
  EXPECT_EQ(shell_text("gamma", "track record lap"), "43.21");
  EXPECT_EQ(shell_text("gamma", "track record 0"), "Pro Stock: 43.21");
  EXPECT_EQ(shell_text("gamma", "track record 1"), "Late Model: --.--");
  EXPECT_EQ(shell_text("gamma", "track record 2"), "Concept Modified: 39.50");
  EXPECT_EQ(shell_text("alpha", "track record lap"), "--.--");
  EXPECT_EQ(shell_text("beta", "track record 0"), "Pro Stock: --.--");
}

// The table as a file holds it, largest first: the money texts around
// each comma boundary, and empty rows past the table's six.
TEST_F(LapRecordsPage, BestMoneyRowsShowDollarsWithThousandsCommas) {
  hiscores_test_reset();
  write("misc/hiscores.str",
        "[season earnings]\r\nnames = {\"A\",\"B\",\"C\",\"D\",\"E\",\"F\"}\r\n"
        "years = {2001,2002,2003,2004,2005,2006}\r\n"
        "money = {1234567890,1000000,999999,1000,999,0}\r\n");
  hiscores_load();
  sif_fill_best_money_page();
  const char* expected[kHiscoreRows] = {"$1,234,567,890", "$1,000,000", "$999,999", "$1,000",
                                        "$999",           "$0",         "",         ""};
  for (int r = 0; r < kHiscoreRows; ++r) {
    const std::string n = std::to_string(r);
    EXPECT_EQ(shell_text("best money", ("best money_" + n).c_str()), expected[r]) << "row " << r;
    EXPECT_EQ(shell_text("best money", ("best money name_" + n).c_str()),
              r < 6 ? std::string(1, char('A' + r)) : "")
        << "row " << r;
    EXPECT_EQ(shell_text("best money", ("best money year_" + n).c_str()),
              r < 6 ? std::to_string(2001 + r) : "")
        << "row " << r;
  }
}

// Earnings that enter take their row and fill the page; a full table they
// do not beat, and a season without earnings, leave it as it was.
TEST_F(LapRecordsPage, SeasonEarningsOfferedEnterByAmountOrLeaveThePage) {
  EXPECT_EQ(sif_offer_season_earnings("Ann", 2002, 0), -1);
  EXPECT_EQ(shell_text("best money", "best money_0"), "(none)");
  for (int k = 0; k < kHiscoreRows; ++k)
    ASSERT_EQ(sif_offer_season_earnings("Bob", 2002 + k, 5000 + k), 0);
  EXPECT_EQ(shell_text("best money", "best money_0"), "$5,007");
  EXPECT_EQ(sif_offer_season_earnings("Cy", 2010, 5003), 5);  // after the equal amount
  EXPECT_EQ(shell_text("best money", "best money name_5"), "Cy");
  EXPECT_EQ(shell_text("best money", "best money year_5"), "2010");
  EXPECT_EQ(shell_text("best money", "best money_7"), "$5,001");
  EXPECT_EQ(sif_offer_season_earnings("Dee", 2011, 5001), -1);  // ties the last row
  EXPECT_EQ(shell_text("best money", "best money name_7"), "Bob");
}

}  // namespace
