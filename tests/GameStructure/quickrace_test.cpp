// The quick race's car and track pages, paid practice and the results
// pages, on a small shop and track list with the pages' buttons loaded.
#include "GameStructure/sif_quickrace.h"

#include <map>
#include <string>
#include <vector>

#include "GameStructure/sif.h"
#include "GameStructure/sif_quickrace_track.h"
#include "GameStructure/sif_shell_groups.h"
#include "GameStructure/sif_yard.h"
#include "career/career_hooks.h"
#include "career/garage.h"
#include "career/results_text.h"
#include "career/shop.h"
#include "shell/shell.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/GameStructure/career_fixture.h"
#include "tests/support/hook_fixture.h"

namespace {

// Calls the quick-race functions directly and checks what they leave in three shared places: the
// garage's current car, the main store's remembered choices, and the shell store's group indexes
// and texts. Apart from the time format test, each test first builds a shop and loads the pages,
// with standard() or with its own cars and tracks, and then runs the page's init or prepare
// function before stepping. Where a race session or language texts are needed, the test installs
// harmless hooks and replaces the few it cares about.
class QuickRace : public CareerTest {
 protected:
  // Quick-race cars in catalogue order: "a\0", "a\1" (Pro Stock, own gears
  // 3, 2, 1.5, 1.2 with final drive 5), "l\0" (Late Model, final drive 4.8).
  void standard() {
    add_shop_model("stock", "Pro Stock", "Stocker");
    add_shop_model("late", "Late Model", "Late", "rev ratio = {2.0,1.0,1.0,1.0,4.8}\r\n");
    add_skin_for("a", "stock", "A");
    add_skin_for("l", "late", "L");
    add_shop_car("a", 0, "rqm");
    add_shop_car("a", 1, "rqm", {{"cost", "20000"}});
    add_shop_car("l", 0, "rqm");
    add_track("oval", "Oval", true, true);
    add_track("old", "Old Oval", true, true, "game = 1\r\n");
    add_track("dirt", "Dirt", false, true);
    // The catalogues are built from everything added above, so cars and tracks must be added
    // before this call, and the pages are loaded over the finished catalogues.
    build();
    load_pages();
  }
  void set_root_text(const char* key, const char* text) {
    // The store keeps a current section, so each push needs its pop; otherwise later reads and
    // writes would go to the wrong section.
    store_push_section(main_store, "");
    store_set_string(main_store, key, text);
    store_pop_section(main_store);
  }
  void set_shell_int(const char* section, const char* key, int value) {
    store_push_section(shell_store, section);
    store_set_int(shell_store, key, value);
    store_pop_section(shell_store);
  }
  // Names the car in the garage, not the one at the yard's position, so tests can compare the two.
  // The form is skin folder, backslash, shop car number: a\1 is the second car of skin a.
  std::string current_name() { return sif_shop_car_name(garage_current_car()->shop_entry); }
  std::string track_group_section() {
    return group_current_section(shell_store, "quick race track");
  }
};

TEST_F(QuickRace, ResetTuningBuildsAFreshCarOnceThenModelStepsKeepTheTuning) {
  standard();
  sif_car_selection_init();
  ASSERT_EQ(garage_count(), 1);
  EXPECT_EQ(current_name(), "a\\0");
  // The flag is cleared once the fresh car is built, which is why the second init below leaves the
  // tuning alone.
  EXPECT_EQ(shell_int("quick race info", "reset tuning"), 0);
  // A toe of 4 serves as a marker: it survives as long as the car is kept and is lost when the car
  // is built afresh.
  garage_current_car()->wheels[0].toe = 4.0f;

  // Entering again keeps the tuned car (only its identity follows the yard).
  sif_next_yard_car();
  sif_car_selection_init();
  EXPECT_EQ(current_name(), "a\\1");
  EXPECT_FLOAT_EQ(garage_current_car()->wheels[0].toe, 4.0f);

  // A model step builds the new car afresh, with its own final drive.
  sif_next_yard_car();
  // With shop cars the model step does not move by itself: it builds the car at the yard's
  // position, so the yard has to be stepped first. The position goes from 1 to 2 here, and from 2
  // round to 0 in the next pair of calls.
  sif_car_selection_next_model();
  EXPECT_EQ(garage_count(), 1);
  EXPECT_EQ(current_name(), "l\\0");
  // Both values come from the late model's "rev ratio" line: the first entry is first gear and the
  // fifth is the final drive.
  EXPECT_FLOAT_EQ(garage_current_car()->final_drive, 4.8f);
  EXPECT_FLOAT_EQ(garage_current_car()->gear_ratio[0], 2.0f);
  sif_next_yard_car();
  sif_car_selection_next_model();
  EXPECT_EQ(current_name(), "a\\0");
  EXPECT_FLOAT_EQ(garage_current_car()->final_drive, 5.0f);
}

TEST_F(QuickRace, ClassStepsFindTheNextOtherClassOrStay) {
  standard();
  sif_car_selection_init();
  // Positions 0 and 1 are Pro Stock and 2 is Late Model. From 0 the step passes over 1 to reach 2,
  // the next one wraps to 0, and the step back from 0 wraps to 2.
  sif_car_selection_next_class();
  EXPECT_EQ(sif_yard_position(), 2);
  EXPECT_EQ(current_name(), "l\\0");
  sif_car_selection_next_class();
  EXPECT_EQ(sif_yard_position(), 0);
  sif_car_selection_prev_class();
  EXPECT_EQ(sif_yard_position(), 2);
}

TEST_F(QuickRace, OneClassListRebuildsTheSameCar) {
  add_shop_model("stock", "Pro Stock", "Stocker");
  add_skin_for("a", "stock", "A");
  add_shop_car("a", 0, "rqm");
  add_shop_car("a", 1, "rqm");
  build();
  load_pages();
  sif_car_selection_init();
  sif_next_yard_car();
  sif_car_selection_next_model();
  garage_current_car()->wheels[0].toe = 4.0f;
  // No other class exists, so the search comes back to position 1. The car is still built again:
  // the toe of 4 is gone and the factory 0.5 is back.
  sif_car_selection_next_class();
  EXPECT_EQ(sif_yard_position(), 1);
  EXPECT_EQ(current_name(), "a\\1");
  EXPECT_FLOAT_EQ(garage_current_car()->wheels[0].toe, 0.5f);
}

TEST_F(QuickRace, EnteringThePageShowsTheRememberedCarWithItsKeptSetUp) {
  standard();
  // The capital L is deliberate in the check: the remembered name is matched to skin l without
  // regard to case.
  set_root_text("quick race shop car", "L\\0");
  sif_car_selection_init();
  sif_prepare_quick_race_car();
  EXPECT_EQ(sif_yard_position(), 2);
  EXPECT_EQ(current_name(), "l\\0");

  // Leaving for the saved cars remembers the car and its set-up.
  garage_current_car()->wheels[2].toe = -3.0f;
  // The same call switches both ways, from shop cars to saved cars and back again further down.
  // The set-up kept here is applied when the car page is prepared again.
  sif_change_car_selection_mode();
  EXPECT_EQ(sif_car_selection_mode(), CarSelectionMode::kSavedCars);
  EXPECT_EQ(sif_setup_kept(), 1);
  EXPECT_EQ(shell_text("group sections", "caryard cars"), "(none)");  // a list, not a text
  // Skin steps with saved cars change nothing.
  sif_car_selection_next_skin();
  sif_car_selection_prev_skin();
  EXPECT_EQ(garage_count(), 1);
  sif_change_car_selection_mode();
  EXPECT_EQ(sif_car_selection_mode(), CarSelectionMode::kShopCars);
  sif_prepare_quick_race_car();
  EXPECT_EQ(current_name(), "l\\0");
  EXPECT_FLOAT_EQ(garage_current_car()->wheels[2].toe, -3.0f);

  // A remembered car that no longer exists gives the first car.
  set_root_text("quick race shop car", "gone\\3");
  sif_prepare_quick_race_car();
  EXPECT_EQ(sif_yard_position(), 0);
}

TEST_F(QuickRace, RememberedTrackOutOfRangeSelectsTheFirstAndStoresZero) {
  standard();
  sif_car_selection_init();
  // The three tracks have indexes 0 to 2, so 3 is the first value too high. A bad number is also
  // replaced in the store, so that the stored number and the group's index agree; the valid 1 is
  // left as it is.
  set_shell_int("quick race info", "quick race number", 3);  // the number of tracks
  sif_prepare_quick_race_track();
  EXPECT_EQ(shell_int("group index", "quick race track"), 0);
  EXPECT_EQ(shell_int("quick race info", "quick race number"), 0);
  set_shell_int("quick race info", "quick race number", 1);
  sif_prepare_quick_race_track();
  EXPECT_EQ(shell_int("group index", "quick race track"), 1);
  set_shell_int("quick race info", "quick race number", -5);
  sif_prepare_quick_race_track();
  EXPECT_EQ(shell_int("group index", "quick race track"), 0);
  EXPECT_EQ(shell_int("quick race info", "quick race number"), 0);
}

TEST_F(QuickRace, TrackStepsSkipEarlierGamesTracks) {
  standard();
  sif_car_selection_init();
  // Preparing the page does not skip an earlier game's track; only the steps do. The remembered
  // index 0 therefore shows "old" at first, and once left it is not reached again by stepping.
  sif_prepare_quick_race_track();
  // Tracks with a terrain file come first, by name: the old oval (an
  // earlier game's), the oval, the dirt.
  EXPECT_EQ(track_group_section(), "old");
  sif_next_quick_race_track();
  EXPECT_EQ(track_group_section(), "oval");
  sif_next_quick_race_track();
  EXPECT_EQ(track_group_section(), "dirt");
  EXPECT_EQ(shell_int("quick race info", "quick race number"), 2);
  // From index 2 the step wraps to 0, skips "old" and stops at 1. The step back from 1 skips 0 as
  // well and wraps to 2.
  sif_next_quick_race_track();
  EXPECT_EQ(track_group_section(), "oval");
  sif_prev_quick_race_track();
  EXPECT_EQ(track_group_section(), "dirt");
}

TEST_F(QuickRace, OneOwnTrackStaysPut) {
  add_shop_model("stock", "Pro Stock", "Stocker");
  add_skin_for("a", "stock", "A");
  add_shop_car("a", 0, "rqm");
  add_track("oval", "Oval", true, true);
  add_track("old", "Old Oval", true, true, "game = 2\r\n");
  build();
  load_pages();
  sif_prepare_quick_race_track();
  // The old track is listed ahead of the oval, so the oval is the one place where a step can stop.
  // Stepping back from it passes the old track and comes round to the oval again.
  sif_next_quick_race_track();
  EXPECT_EQ(track_group_section(), "oval");
  sif_prev_quick_race_track();
  EXPECT_EQ(track_group_section(), "oval");
}

TEST_F(QuickRace, PracticeCostsMoneyWhenThereIsEnough) {
  add_shop_model("stock", "Pro Stock", "Stocker");
  add_skin_for("a", "stock", "A");
  add_shop_car("a", 0, "rqm");
  add_track("oval", "Oval", true, true, "practice cost = 500\r\n");
  build();
  load_pages();
  // Static, so that the lambda below can count without a capture.
  static int notices = 0;
  CareerNeighbours n = harmless_hooks<CareerNeighbours>();
  // Adds 1 only when both the text and the button number match, so a different notice would leave
  // the count at 0.
  n.notice = [](int text, int button) { notices += text == 769 && button == 441; };
  career_set_neighbours(n);
  // One dollar short: the notice appears and nothing is taken. With exactly 500 the practice is
  // allowed and the money falls to 0.
  career.money = 499;
  sif_enter_non_event_practice();
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(career.money, 499);
  career.money = 500;
  sif_enter_non_event_practice();
  EXPECT_EQ(career.money, 0);
  EXPECT_EQ(shell_text("player data", "money"), "$0");
  EXPECT_STREQ(qsshell_current_page_name(), "PracticeMenu");
  store_push_section(main_store, "");
  EXPECT_STREQ(store_get_string(main_store, "track choice", ""), "oval");
  store_pop_section(main_store);
}

TEST_F(QuickRace, NegativePracticeCostIsRefused) {
  add_shop_model("stock", "Pro Stock", "Stocker");
  add_skin_for("a", "stock", "A");
  add_shop_car("a", 0, "rqm");
  add_track("oval", "Oval", true, true, "practice cost = -100\r\n");
  build();
  load_pages();
  career.money = 10;
  // Subtracting a cost of -100 would raise the money from 10 to 110. The fatal error comes before
  // the money is touched, as the last check shows.
  EXPECT_FATAL(sif_enter_non_event_practice(), "practice cost for track oval is negative (-100)");
  EXPECT_EQ(career.money, 10);
}

TEST_F(QuickRace, WetnessBeyondTheSliderIsClampedBeforeItBecomesText) {
  standard();
  static std::vector<int> asked;
  CareerNeighbours n = harmless_hooks<CareerNeighbours>();
  n.load_string = [](int id) -> const char* {
    asked.push_back(id);
    return "text";
  };
  career_set_neighbours(n);
  store_push_section(shell_store, "quick race info");
  // Past the slider's end. Without the clamp the value would reach water_wetness_text, which stops
  // with a fatal error when it is out of range, as the last check shows with 1.5.
  store_set_float(shell_store, "track wetness", 150.0f);
  store_pop_section(shell_store);
  sif_quick_race_wetness();
  ASSERT_FALSE(asked.empty());
  // Only the last request is compared, since the call may ask for other texts first.
  EXPECT_EQ(asked.back(), 746);
  EXPECT_FATAL(water_wetness_text(1.5f), "invalid wetness value 1.500000");
}

// Ten results, the player tenth; the results come from the race session.
struct Row {
  int race_time, best_lap, laps;
};
const Row kRows[10] = {{9000, 2900, 3}, {9100, 2950, 3}, {9200, 2990, 3}, {9300, 3000, 3},
                       {9400, 3010, 3}, {9500, 3020, 3}, {9600, 3030, 3}, {9700, 3040, 3},
                       {9800, 3050, 3}, {0, 0, 0}};

TEST_F(QuickRace, ResultsStartSoThePlayersRowShowsAndNoLapIsADnf) {
  standard();
  CareerNeighbours n = harmless_hooks<CareerNeighbours>();
  n.quick_race_result_count = [] { return 10; };
  n.quick_race_player_row = [] { return 9; };
  n.quick_race_result = [](int r, int* race_time, int* best_lap, int* laps, const char** name,
                           int* number) {
    // Rows outside the list are refused without touching the outputs.
    if (r < 0 || r >= 10) return false;
    *race_time = kRows[r].race_time;
    *best_lap = kRows[r].best_lap;
    *laps = kRows[r].laps;
    *name = r == 9 ? "Player" : "Driver";
    *number = r + 10;
    return true;
  };
  career_set_neighbours(n);
  sif_prepare_quick_race_results();
  // The page shows eight rows, so ten results can start at row 2 at the latest. That start puts
  // the player, row 9, on the last line, numbered 7.
  EXPECT_EQ(sif_quick_race_results_first(), 2);
  EXPECT_EQ(shell_text("quick race results", "pos 0"), "3");
  EXPECT_EQ(shell_text("quick race results", "race time 0"), "1:32.00");
  EXPECT_EQ(shell_text("quick race results", "best lap 0"), "29.90");
  EXPECT_EQ(shell_text("quick race results", "driver 7"), "Player (19)");
  EXPECT_EQ(shell_text("quick race results", "best lap 7"), "DNF");
  EXPECT_EQ(shell_text("quick race results", "race time 7"), "DNF");
  // Already at the last possible start, so going down changes nothing. Of the three steps up, two
  // reach 0 and the third stays there.
  sif_quick_race_results_down();
  EXPECT_EQ(sif_quick_race_results_first(), 2);
  for (int k = 0; k < 3; ++k) sif_quick_race_results_up();
  EXPECT_EQ(sif_quick_race_results_first(), 0);
  EXPECT_EQ(shell_text("quick race results", "driver 0"), "Driver (10)");
}

// The results page offers the winner's trophy to a player who won only.
TEST_F(QuickRace, TheWinnersTrophyIsOfferedToTheWinnerOnly) {
  standard();
  static int player_row = 0, player_time = 0;
  CareerNeighbours n = harmless_hooks<CareerNeighbours>();
  n.quick_race_result_count = [] { return 3; };
  n.quick_race_player_row = [] { return player_row; };
  n.quick_race_result = [](int r, int* race_time, int* best_lap, int* laps, const char** name,
                           int* number) {
    if (r < 0 || r >= 3) return false;
    *race_time = r == player_row ? player_time : 9000 + r;
    *best_lap = *race_time ? 2900 : 0;
    *laps = *race_time ? 3 : 0;
    *name = "Driver";
    *number = r;
    return true;
  };
  career_set_neighbours(n);
  // The third case is in first place but has no time, so place alone does not earn the trophy. The
  // winning case comes first, which means the second one has to disable a button that was enabled.
  const struct {
    const char* name;
    int row, race_time;
    bool offered;
  } cases[] = {
      {"Won", 0, 8900, true}, {"Second", 1, 9050, false}, {"FirstWithoutATime", 0, 0, false}};
  const int trophy =
      qsshell_find_button(qsshell_find_page("QuickRaceResults"), "pbWinningAnimation");
  for (const auto& c : cases) {
    player_row = c.row;
    player_time = c.race_time;
    // The button's flag is set while the page is prepared, so this runs again for each case.
    sif_prepare_quick_race_results();
    EXPECT_EQ((qsshell_button(trophy).flags & kButtonDisabled) == 0, c.offered) << c.name;
  }
}

TEST_F(QuickRace, LapTimeRowsAndEmptyRowsPastTheLastLap) {
  standard();
  CareerNeighbours n = harmless_hooks<CareerNeighbours>();
  n.load_string = [](int id) -> const char* { return id == 292 ? "Lap" : ""; };
  n.quick_race_lap_count = [] { return 9; };
  // Laps count from 0 here and from 1 on the page: lap 1, which has no time, becomes "Lap 2 -
  // DNF", and lap 8 gives 2908, shown as 29.08.
  n.quick_race_lap_time = [](int lap) { return lap == 1 ? kNoTime : 2900 + lap; };
  career_set_neighbours(n);
  sif_prepare_quick_race_lap_times();
  EXPECT_EQ(shell_text("quick race results", "time 0"), "Lap 1 - 29.00");
  EXPECT_EQ(shell_text("quick race results", "time 1"), "Lap 2 - DNF");
  sif_quick_race_lap_times_down();
  sif_quick_race_lap_times_down();
  // Nine laps on eight lines leave room for one step down, so the second has no effect and the
  // last line shows lap 9.
  EXPECT_EQ(sif_quick_race_lap_times_first(), 1);
  EXPECT_EQ(shell_text("quick race results", "time 7"), "Lap 9 - 29.08");
}

TEST_F(QuickRace, TimeTexts) {
  EXPECT_STREQ(results_format_time(0), "0.00");
  EXPECT_STREQ(results_format_time(4567), "45.67");
  EXPECT_STREQ(results_format_time(6000), "1:00.00");
  // 123456 hundredths are 1234.56 seconds: 20 minutes take 1200 and leave 34.56. Minutes appear
  // from 6000 on and hours from 360000, and the leading part is not padded with a zero.
  EXPECT_STREQ(results_format_time(123456), "20:34.56");
  EXPECT_STREQ(results_format_time(360000), "1:00:00.00");
}

const char* numbered_text(int id) {
  // One text a number, each kept, as the language table keeps them.
  static std::map<int, std::string> kept;
  // The caller gets a pointer into the stored string. It stays valid because a map does not move
  // its entries when others are added, and try_emplace leaves an existing entry untouched.
  return kept.try_emplace(id, "T" + std::to_string(id)).first->second.c_str();
}

TEST_F(QuickRace, NetworkNamePageClampsTheHandlingAndWritesItsTexts) {
  standard();
  CareerNeighbours n = harmless_hooks<CareerNeighbours>();
  n.load_string = numbered_text;
  career_set_neighbours(n);
  store_push_section(main_store, "game logic options");
  // Above the highest level, 3: preparing the page writes 3 back to the store and takes its texts
  // from that level, which has no second text. Level 1 has two, and the full text joins them with
  // a space.
  store_set_int(main_store, "handling difficulty", 7);
  store_pop_section(main_store);
  sif_prepare_net_enter_name();
  store_push_section(main_store, "game logic options");
  EXPECT_EQ(store_get_int(main_store, "handling difficulty", -1), 3);
  store_set_int(main_store, "handling difficulty", 1);
  store_pop_section(main_store);
  EXPECT_EQ(shell_text("game options", "handling difficulty"), "T144");
  EXPECT_EQ(shell_text("game options", "handling difficulty 2"), "");
  sif_prepare_net_enter_name();
  EXPECT_EQ(shell_text("game options", "handling difficulty"), "T36");
  EXPECT_EQ(shell_text("game options", "handling difficulty 2"), "T39");
  EXPECT_EQ(shell_text("game options", "handling difficulty full"), "T36 T39");
}

TEST_F(QuickRace, NetworkStepsWalkTheMultiplayerCarsByClassModelAndSkin) {
  add_shop_model("stock", "Pro Stock", "Stocker");
  add_shop_model("other", "Pro Stock", "Stocker Two");
  add_shop_model("late", "Late Model", "Late", "rev ratio = {2.0,1.0,1.0,1.0,4.8}\r\n");
  add_skin_for("a", "stock", "A");
  add_skin_for("b", "other", "B");
  add_skin_for("l", "late", "L");
  add_shop_car("a", 0, "rqm");
  add_shop_car("a", 1, "rqm");
  add_shop_car("b", 0, "rqm");
  add_shop_car("l", 0, "rqm");
  build();
  load_pages();
  // Multiplayer cars in catalogue order: a\0, a\1, b\0, l\0.
  sif_car_selection_net_init();
  ASSERT_EQ(current_name(), "a\\0");
  // In network mode the steps move along the list themselves, with no yard step before them. A
  // second shop car of the same skin counts as a skin step, so a\0 leads to a\1.
  sif_car_selection_next_skin();
  EXPECT_EQ(current_name(), "a\\1");
  sif_car_selection_next_model();
  EXPECT_EQ(current_name(), "b\\0");
  EXPECT_EQ(sif_yard_position(), 2);
  sif_car_selection_next_skin();  // no other skin of that car
  EXPECT_EQ(current_name(), "b\\0");
  sif_car_selection_next_class();
  EXPECT_EQ(current_name(), "l\\0");
  store_push_section(main_store, "");
  // The network step also stores its choice at once, without a separate save.
  EXPECT_STREQ(store_get_string(main_store, "quick race shop car", ""), "l\\0");
  store_pop_section(main_store);
  sif_car_selection_next_model();  // no other model of its class
  EXPECT_EQ(current_name(), "l\\0");
  // Going back stops at the nearest car of another class, b\0, and not at the first car of that
  // class.
  sif_car_selection_prev_class();
  EXPECT_EQ(current_name(), "b\\0");
  // Each step replaces the car in the garage, so there is still one after all of them.
  EXPECT_EQ(garage_count(), 1);
}

TEST_F(QuickRace, SavedQuickRaceCarComesBackWithItsSetUpButNotFromSavedCars) {
  standard();
  sif_car_selection_init();
  sif_next_yard_car();
  sif_car_selection_next_model();
  garage_current_car()->wheels[1].toe = 2.5f;
  sif_save_quick_race_car();
  EXPECT_EQ(sif_setup_kept(), 1);
  store_push_section(main_store, "");
  EXPECT_STREQ(store_get_string(main_store, "quick race shop car", ""), "a\\1");
  store_pop_section(main_store);
  sif_restore_quick_race_car();
  EXPECT_EQ(current_name(), "a\\1");
  EXPECT_FLOAT_EQ(garage_current_car()->wheels[1].toe, 2.5f);

  // In the saved-car modes the remembered car stays as it was.
  sif_change_car_selection_mode();
  // Written after the mode change, because that change remembers the current car itself and would
  // overwrite this text.
  set_root_text("quick race shop car", "l\\0");
  sif_save_quick_race_car();
  store_push_section(main_store, "");
  EXPECT_STREQ(store_get_string(main_store, "quick race shop car", ""), "l\\0");
  store_pop_section(main_store);
}

}  // namespace

TEST_F(QuickRace, TrackTextsAreWrittenAgainInANewLanguage) {
  standard();
  // The length ends with a text of the language, which is empty until the hook below supplies one;
  // hence the trailing space.
  EXPECT_EQ(shell_text("oval", "track length"), "0.5 mile ");
  CareerNeighbours n = harmless_hooks<CareerNeighbours>();
  n.load_string = [](int id) -> const char* {
    return id == 358 ? "Meilen" : id == 155 ? "Grad" : "";
  };
  career_set_neighbours(n);
  store_push_section(shell_store, "oval");
  // The changed cost works as a marker: had the update written every track text again, "$7" would
  // be gone.
  store_set_string(shell_store, "track cost", "$7");  // not a text of the language: kept
  store_pop_section(shell_store);
  sif_update_track_texts();
  EXPECT_EQ(shell_text("oval", "track length"), "0.5 mile Meilen");
  EXPECT_EQ(shell_text("dirt", "track banking"), "0 Grad");
  EXPECT_EQ(shell_text("old", "track name"), "Old Oval");
  EXPECT_EQ(shell_text("oval", "track cost"), "$7");
}
