// The best-times page's commands on a catalogue of three tracks, one of
// them another game's: the shown class and track and their steps, the rows
// filled from the records, Reset clearing the shown class only, and the
// track-record texts written for every track.
#include "GameStructure/sif_lap_records.h"

#include <gtest/gtest.h>

#include <string>

#include "FilePacker/pack.h"
#include "FilePacker/pack_int.h"
#include "GameStructure/hiscores.h"
#include "core/catalogue/carlist.h"
#include "core/catalogue/tracklist.h"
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

}  // namespace
