// The career's save and load pages and the best-times page on the player's
// road, in the program in this process (its own start-up, loop, wiring and
// shutdown, headless, on a fake clock) on the demo data:
// - a career is saved into slot 1 from the season menu's Save page, the
//   program quits, a second run of it loads slot 1 from the season menu's
//   Load page, and the loaded career is the saved one;
// - two quick races each offer the player's best lap to the records and
//   show the best-times page; the main menu's Best times then lists both
//   laps, and Reset clears them.
// With RVA2_TEST_FRAMES naming a folder, the pages are written there as
// PPM pictures at 640 x 480 and 1024 x 768.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameStructure/sif.h"
#include "career/garage.h"
#include "career/hiscores.h"
#include "career/saved_game.h"
#include "catalogue/carlist.h"
#include "catalogue/tracklist.h"
#include "platform/input.h"
#include "platform/window.h"
#include "presentation/escape_menu.h"
#include "race/car.h"
#include "race/car_params.h"
#include "race/race_event.h"
#include "rva2/program_loop.h"
#include "shell/message_box.h"
#include "shell/shell.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/rva2/shell_pages.h"
#include "tests/support/demo_home.h"
#include "tests/support/fake_time.h"
#include "tests/support/fatal.h"
#include "tests/support/menu_walk.h"
#include "tests/support/probe_pixels.h"

namespace {

constexpr int kDone = 43;  // the code the road quits with when it ends well
constexpr double kMenuStep = 0.02, kRaceStep = 0.25;  // game seconds a pass
constexpr int kMaxPasses = 40000;
constexpr uint32_t kKeyReturn = 0x1C, kKeyEscape = 0x01, kKeyUp = 0xC8;  // DirectInput codes
constexpr const char* kSaveName = "Mine";

void fail(const std::string& why);

struct Road {
  FakeTime* time = nullptr;
  int passes = 0;
  MenuWalk walk{fail};  // its keys
  std::string failure;
  std::string last;  // the page (or box) of the last pass
  int drawn = 0;     // passes it has been drawn
  bool acted = false;
  std::vector<std::string> reached;
  void (*on_page)(const std::string& page) = nullptr;
  int width = 640, height = 480;  // the window's size from the start
  int after_race_width = 640, after_race_height = 480;
  // The race: the player's car handed to a computer driver, then left.
  bool handed_over = false;
  int leaving = 0;
};
Road road;

void fail(const std::string& why) {
  if (road.failure.empty()) road.failure = why;
  plat::msg_post_quit(99);
}

// The open box's message, a long box's lines joined by line feeds.
std::string message_text() { return box_message("\n"); }

// A computer driver takes the player's car at the green flag; once the
// player's car has finished, the player leaves through the escape menu
// (Escape, Up to Exit, Return), one key a pass.
void in_race() {
  road.time->advance_seconds(kRaceStep);
  road.last.clear();
  const RaceState& state = race_event_state();
  if (!road.handed_over && state.started) {
    car_set_control_source(race_event_player_car(), kControlComputer, kMotionSimulated);
    road.handed_over = true;
  }
  if (!state.player_finished || road.leaving >= 3) return;
  // The menus after the race are drawn at the size the window has then.
  if (road.leaving == 0) menu_walk_hold_window(road.after_race_width, road.after_race_height);
  if (road.leaving > 0 && !escape_menu_is_open()) return;
  static const uint32_t kSteps[] = {kKeyEscape, kKeyUp, kKeyReturn};
  road.walk.key(kSteps[road.leaving++]);
}

// Each page (a box counts as the page "box") is drawn twice before the
// road acts on it, once.
void in_menus() {
  road.time->advance_seconds(kMenuStep);
  road.handed_over = false;
  road.leaving = 0;
  const std::string page = qsshell_message_box_up() ? "box" : qsshell_current_page_name();
  if (page != road.last) {
    road.last = page;
    road.drawn = 0;
    road.acted = false;
    return;
  }
  if (road.acted || ++road.drawn < 2) return;
  road.acted = true;
  road.reached.push_back(page);
  road.on_page(page);
}

void director() {
  if (++road.passes > kMaxPasses) return fail("the road did not end");
  if (road.passes == 1) {
    menu_walk_fake_waits(road.time);
    menu_walk_hold_window(road.width, road.height);
  }
  try {
    LeaksOfFatalPathIgnored fatal_path;
    if (race_event_is_running()) return in_race();
    if (qsshell_is_active()) return in_menus();
  } catch (const FatalError& e) {
    return fail(std::string("fatal error \"") + e.what() + "\"");
  }
  road.time->advance_seconds(kMenuStep);
}

// The program's whole run, in a window that keeps the size given (the
// screen follows it whenever the display mode is set).
int run_program(FakeTime* time, void (*on_page)(const std::string&), int width = 640,
                int height = 480) {
  road = Road();
  road.time = time;
  road.on_page = on_page;
  road.width = width;
  road.height = height;
  return menu_walk_run(director, "-nointro -nocredits -noexecheck");
}

std::string reached() {
  std::string s;
  for (const std::string& p : road.reached) s += p + " ";
  return s;
}

// The career as a file holds it, without the date of the save.
std::vector<uint8_t> career_bytes() {
  SavedGame g = loadsave_capture_game(kSaveName);
  g.saved_day = g.saved_month = g.saved_year = 0;
  return loadsave_encode_game(g);
}

class SavedGameRoad : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(demo_.built()) << demo_.builder_errors(); }
  DemoHome demo_{RVA2_MKDEMO_PATH};
};

// --- Save, quit, start again, load ----------------------------------------

struct SaveLoad {
  int season_menus = 0;
  std::vector<uint8_t> saved;   // the career when it was saved
  std::vector<uint8_t> loaded;  // the career after the load
  std::string save_question, load_question, slot_text;
  std::string series_message;  // the season menu's after the load
  int money = 0, day = 0;
  float pressure = 0.0f;
} sl;

// The first run: a new career, changed as a season would change it, saved
// into slot 1 by the name typed there.
void saving(const std::string& page) {
  if (page == "MainMenu") {
    if (sl.season_menus > 0) return fail("back on the main menu");
    road.walk.type("c");
  } else if (page == "SeasonMenu") {
    if (sl.season_menus++ > 0) return plat::msg_post_quit(kDone);
    career.money = 54321;
    career.day = 77;
    career.entered_series = 0;  // entered in the first series
    career.highlights.push_back("1998 - 2nd in the demo series");
    if (GarageCar* car = garage_current_car()) car->wheels[0].pressure = 12.5f;
    road.walk.type("v");
  } else if (page == "SaveGame") {
    save_screen("save_page_640");
    const int page_index = qsshell_current_page();
    qsshell_focus_edit_box(qsshell_find_button(page_index, "ebSave1"));
    road.walk.type(kSaveName);
    road.walk.key(kKeyReturn);
    sl.saved = career_bytes();
  } else if (page == "box") {
    sl.save_question = message_text();
    save_screen("save_question_640");
    road.walk.type(menu_walk_box_key("ok text").c_str());  // the question's OK
  } else {
    fail("an unexpected page: " + page);
  }
}

// The second run: a new career, then slot 1 loaded over it.
void loading(const std::string& page) {
  if (page == "MainMenu") {
    if (sl.season_menus > 0) return fail("back on the main menu");
    road.walk.type("c");
  } else if (page == "SeasonMenu") {
    if (sl.season_menus++ > 0) {
      sl.loaded = career_bytes();
      sl.money = career.money;
      sl.day = career.day;
      sl.series_message = shell_text("player data", "enter series message");
      if (const GarageCar* car = garage_current_car()) sl.pressure = car->wheels[0].pressure;
      save_screen("season_after_load_640");
      return plat::msg_post_quit(kDone);
    }
    road.walk.type("l");
  } else if (page == "LoadGame") {
    sl.slot_text = shell_text("saved games", "save game 1");
    save_screen("load_page_640");
    road.walk.type("1");
  } else if (page == "box") {
    sl.load_question = message_text();
    save_screen("load_question_640");
    road.walk.type(menu_walk_box_key("ok text").c_str());  // the question's OK
  } else {
    fail("an unexpected page: " + page);
  }
}

TEST_F(SavedGameRoad, ACareerSavedInSlotOneLoadsAsItWasAfterTheGameStartsAgain) {
  FakeTime time;
  sl = SaveLoad();
  EXPECT_EQ(run_program(&time, saving), kDone);
  ASSERT_EQ(road.failure, "") << reached();
  EXPECT_EQ(sl.save_question, "Save the career in this slot?");
  ASSERT_FALSE(sl.saved.empty());
  std::string description;
  ASSERT_TRUE(loadsave_read_description(0, &description)) << reached();
  EXPECT_EQ(description, kSaveName);

  sl.season_menus = 0;
  EXPECT_EQ(run_program(&time, loading), kDone);
  ASSERT_EQ(road.failure, "") << reached();
  EXPECT_EQ(sl.slot_text, kSaveName);
  EXPECT_EQ(sl.load_question, "Load this career?\nThe career you have now is lost.");
  EXPECT_EQ(sl.money, 54321);
  EXPECT_EQ(sl.day, 77);
  EXPECT_EQ(sl.pressure, 12.5f);
  // The season menu says the loaded career is in a series.
  EXPECT_EQ(sl.series_message, "You are entered in a series.");
  // Everything a saved game holds is as it was saved.
  EXPECT_EQ(sl.loaded, sl.saved);
}

// --- Best times after two quick races, and Reset ---------------------------

struct Records {
  int races = 0;
  std::vector<std::string> titles;  // the best-times page's title after each race
  std::vector<std::string> rows;    // the names, skins and times of the last page shown
  std::string class_name, track_name, reset_question;
  std::string car_class, chosen_track;  // the class of the car raced, the track's name
  int records_before = 0, records_after = 0;
  bool reset_enabled_before = false, reset_enabled_after = true;
  bool reset_done = false;
  bool save_seen = false, pages_seen = false;
} rec;

std::string row_text(int r) {
  const std::string n = std::to_string(r);
  return shell_text("best time", "best time name_" + n) + "|" +
         shell_text("best time", "best time skin_" + n) + "|" +
         shell_text("best time", "best time_" + n);
}

int record_count() {
  int n = 0;
  while (n < kHiscoreRows && !shell_text("best time", "best time_" + std::to_string(n)).empty())
    ++n;
  return n;
}

bool reset_enabled() {
  const int page = qsshell_find_page("BestTimes");
  const int button = qsshell_find_button(page, "pbReset");
  return (qsshell_button(button).flags & kButtonDisabled) == 0;
}

void racing(const std::string& page) {
  if (page == "MainMenu") {
    if (rec.pages_seen) {
      road.walk.type("x");
    } else if (rec.reset_done) {
      road.walk.type("c");  // the career's save and load pages, drawn at 1024 x 768
    } else if (rec.races < 2) {
      road.walk.type("q");
    } else {
      road.walk.type("e");  // Extras, where Best times is
    }
  } else if (page == "ExtrasMenu") {
    road.walk.type(rec.reset_done ? "b" : "t");
  } else if (page == "SeasonMenu") {
    if (rec.pages_seen) return road.walk.type("b");
    road.walk.type(rec.save_seen ? "l" : "v");
  } else if (page == "SaveGame" || page == "LoadGame") {
    save_screen(page == "SaveGame" ? "save_page_1024" : "load_page_1024");
    qsshell_focus_edit_box(-1);  // the first slot takes the keys when the page opens
    (page == "SaveGame" ? rec.save_seen : rec.pages_seen) = true;
    road.walk.type("b");
  } else if (page == "QuickRaceCar") {
    road.walk.type("r");
  } else if (page == "QuickRaceTrack") {
    Store* s = qsshell_store();
    store_push_section(s, "quick race info");
    store_set_int(s, "quick race laps", 2);
    store_set_int(s, "quick race opponents", 1);
    store_pop_section(s);
    ++rec.races;
    road.walk.type("r");
  } else if (page == "QuickRaceResults") {
    road.walk.type("c");
  } else if (page == "BestTimes") {
    rec.car_class = carlist_get_class_name(garage_car_class(garage_current_index()));
    store_push_section(main_store, "");
    rec.chosen_track = tracklist_get_display_name(
        tracklist_find_track(store_get_string(main_store, "track choice", "")));
    store_pop_section(main_store);
    rec.class_name = shell_text("best time", "class");
    rec.track_name = shell_text("best time", "track name");
    if (rec.titles.size() < size_t(rec.races)) {
      // The page the race's new record brought up: after the first race at
      // 640 x 480, after the second at 1024 x 768.
      rec.titles.push_back(shell_text("best time", "page title"));
      save_screen(("best_times_after_race_" + std::to_string(rec.races)).c_str());
      road.after_race_width = 1024;
      road.after_race_height = 768;
      road.walk.type("b");
    } else if (!rec.reset_done) {
      rec.records_before = record_count();
      for (int r = 0; r < rec.records_before; ++r) rec.rows.push_back(row_text(r));
      rec.reset_enabled_before = reset_enabled();
      save_screen("best_times_1024");
      road.walk.type("r");
    } else {
      rec.records_after = record_count();
      rec.reset_enabled_after = reset_enabled();
      save_screen("best_times_reset_1024");
      road.walk.type("b");
    }
  } else if (page == "box") {
    if (rec.reset_done || rec.races < 2) {
      road.walk.type("y");  // the quit question
      return;
    }
    rec.reset_question = message_text();
    save_screen("best_times_reset_question_1024");
    rec.reset_done = true;
    road.walk.type(menu_walk_box_key("ok text").c_str());  // the question's OK
  } else {
    fail("an unexpected page: " + page);
  }
}

TEST_F(SavedGameRoad, BestTimesAfterTwoQuickRacesListBothLapsAndResetClearsThem) {
  FakeTime time;
  rec = Records();
  run_program(&time, racing);
  ASSERT_EQ(road.failure, "") << reached();
  ASSERT_EQ(rec.races, 2) << reached();
  ASSERT_EQ(rec.titles.size(), 2u) << reached();
  for (const std::string& t : rec.titles) EXPECT_EQ(t, "New lap record!");
  EXPECT_EQ(rec.class_name, rec.car_class);
  EXPECT_EQ(rec.track_name, rec.chosen_track);
  // Both races' best laps, fastest first, each with the player's name.
  ASSERT_EQ(rec.records_before, 2) << reached();
  ASSERT_EQ(rec.rows.size(), 2u);
  for (const std::string& r : rec.rows) EXPECT_EQ(r.substr(0, r.find('|')), "Player") << r;
  EXPECT_LE(rec.rows[0].substr(rec.rows[0].rfind('|')), rec.rows[1].substr(rec.rows[1].rfind('|')));
  EXPECT_TRUE(rec.reset_enabled_before);
  EXPECT_EQ(rec.reset_question, "Clear these best times?");
  EXPECT_EQ(rec.records_after, 0);
  EXPECT_FALSE(rec.reset_enabled_after);
}

}  // namespace
