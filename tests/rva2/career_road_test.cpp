// The player's road through a career event in one run of the program, in
// this process, headless, on the demo data: the main menu's Career, the
// season menu, the race menu, the series list, the event information and
// the entry, qualifying in a real race session, the heats and the mains
// (the player's in real race sessions, the others simulated), the prize
// pages, the appearance money, the event-over page and back to the season
// menu. The money is checked at every page: the entry cost comes off once,
// each prize is added once, and the winnings the event-over page shows
// are what the prize pages paid. With RVA2_TEST_FRAMES naming a folder,
// each page is written there as a PPM picture.
//
// On the way the road reads what the player reads: the event's outcome
// line after each stage and on the event-over page, each main's prize on
// its page against the prize it paid, the repair question (the car is
// damaged before the entry: asked once in the event), and on the event
// pages of the rest of the season the lap record the event's sessions set.
//
// The same event in the full format: a page before the practice, the
// practice page, and a starting grid before each of the player's races.
//
// Two more roads: after the event the rest of the season is skipped, and
// the new season shows the best-money table with the player's row marked
// and the season's prizes in it; and leaving the career asks first, yes
// showing the save page and no leaving the career.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "GameStructure/sif.h"
#include "career/garage.h"
#include "career/hiscores.h"
#include "career/prize.h"
#include "career/results.h"
#include "career/results_text.h"
#include "career/series.h"
#include "career/water.h"
#include "catalogue/carlist.h"
#include "catalogue/tracklist.h"
#include "platform/input.h"
#include "platform/window.h"
#include "race/car.h"
#include "race/car_params.h"
#include "race/race_event.h"
#include "rva2/program_loop.h"
#include "shell/message_box.h"
#include "shell/shell.h"
#include "shell/shell_meshes.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/rva2/shell_pages.h"
#include "tests/support/case_names.h"
#include "tests/support/demo_home.h"
#include "tests/support/fake_time.h"
#include "tests/support/fatal.h"
#include "tests/support/menu_walk.h"
#include "tests/support/probe_pixels.h"

namespace {

constexpr double kMenuStep = 0.02, kRaceStep = 0.25;  // game seconds a pass
constexpr int kMaxPasses = 60000;

struct Seen {
  std::string page;
  int money;         // the career's money on the page
  std::string text;  // "player data"/"money" as the page shows it
};

// What each road does after the player's event.
enum class Plan {
  kOneEvent,      // back on the season menu: the end
  kSeason,        // the season's other events skipped, to the new season
  kLeave,         // no event: the season menu left, saving first, then not
  kFullEvent,     // one event in the full format: every session has its page
  kEscapePrizes,  // one event, each prize page left with Escape
  kRetire,        // no event: the garage's Retire, then every season page
  kEscapeShort,   // one event, Escape first on every page of it
  kEscapeFull,    // the same in the full format
};

bool full_format(Plan p) { return p == Plan::kFullEvent || p == Plan::kEscapeFull; }
bool escaping(Plan p) { return p == Plan::kEscapeShort || p == Plan::kEscapeFull; }

// The best-money page as the road found it.
struct BestMoneySeen {
  int rows_marked = 0;  // rows in colour set 2
  int marked = -1;      // the row in colour set 2
  std::string name, year, money, title;
  bool others_plain = true;  // every other row in colour set 1
};

void fail(const std::string& why);

struct Road {
  Plan plan = Plan::kOneEvent;
  FakeTime* time = nullptr;
  int passes = 0;
  MenuWalk walk{fail};  // its keys
  std::vector<Seen> pages;
  std::string failure;
  std::string last;  // the page of the last pass
  int drawn = 0;     // passes it has been drawn
  bool acted = false;
  int season_menus = 0;
  int races = 0;
  bool handed_over = false;
  int start_money = -1, cost = -1, paid = 0;
  std::vector<std::string> prizes;  // "prize money" texts of the prize pages
  std::string winnings_text, points_text;
  int points_gained = 0;
  int skips = 0;
  std::string box_answers;  // keys for the yes/no/cancel box, in turn
  size_t boxes_answered = 0;
  bool save_page = false;
  int garage_before_leaving = -1, garage_after_leaving = -1;
  BestMoneySeen best;
  int year_at_best = 0;
  // The outcome line as each stage left it, and the event-over page's.
  std::vector<std::pair<std::string, std::string>> outcomes;  // page, text
  std::string best_result;
  // Each main the player entered: its page's prize, the most it pays, and
  // the prize page's amount (-1 when none was shown).
  struct MainSeen {
    int main;
    std::string page_prize, expected;
    int paid = -1;
  };
  std::vector<MainSeen> mains;
  bool damaged = false;
  int repair_questions = 0;
  // The event pages' lap record against the records' own best, in turn.
  std::vector<std::pair<std::string, std::string>> lap_records;  // shown, expected
  // After Retire: the step of the walk, and what the pages showed.
  size_t retire_step = 0;
  int rows_after_retire = -1;          // series rows the season's lists showed
  int enabled_rows_after_retire = -1;  // of their buttons, enabled
  int garage_sections_after_retire = -1;
  int car_view_mesh_after_retire = -2;
  std::string enter_series_after_retire;
  int boxes_after_retire = 0;
  bool captions_checked = false;
  // Escape pressed on the page on show (the next key is the page's own),
  // and how many times in all.
  bool escaped_here = false;
  int escapes = 0;
  int events_entered = -1, next_event = -1;  // of the series, on the event-over page
  // The lap-times pages the Laps button opened from the player's results:
  // the page, its first row and the row the lap list says it shows.
  struct LapsSeen {
    std::string page, first_row, expected;
    int rows = 0;
  };
  std::vector<LapsSeen> laps;
  bool back_from_laps = false;  // the results page comes again: seen already
  // The full format's skip to the player's heat: the wetness before it and
  // at his heat, and the heats it simulated.
  float wet_before = -1, wet_after = -1;
  int heats_skipped = 0;
  std::string wetness_text_after, wetness_text_now;
  std::string practice_best;  // the full format's practice, driven
  // Each prize page's balance once counted up, against the money with it.
  int counting = 0;
  std::vector<std::pair<std::string, std::string>> counted;  // shown, expected
};
Road road;

void fail(const std::string& why) {
  if (road.failure.empty()) road.failure = why;
  plat::msg_post_quit(99);
}

void press_escape() {
  constexpr uint32_t kEscape = 0x01;  // the DirectInput code of Escape
  if (!plat::input_inject_key(kEscape, true) || !plat::input_inject_key(kEscape, false))
    fail("the queue refused Escape");
}

bool prize_page(const std::string& page) {
  return page.find("PrizeMoney") != std::string::npos || page == "AppearanceMoney";
}

void in_race() {
  road.time->advance_seconds(kRaceStep);
  road.last.clear();
  if (!road.handed_over && race_event_state().started) {
    // Nobody holds the wheel: a computer driver takes the player's car.
    car_set_control_source(race_event_player_car(), kControlComputer, kMotionSimulated);
    road.handed_over = true;
  }
}

// The key each page of the road answers with.
const std::map<std::string, const char*> kKeys = {
    {"RaceMenu", "e"},
    {"EnterEventSelectSeries", "1"},  // the first row: the lists count from 1
    {"EventInfo", "e"},
    {"QualifyingSession", "q"},
    {"PlayersQualifyingResults", "c"},
    {"OverallQualifyingResults", "c"},
    {"QualifyingPrizeMoney", "o"},
    {"PreEventInfo", "c"},
    {"PracticeSession", "c"},
    {"EventPracticeResults", "c"},
    {"HeatGrid", "r"},
    {"MainGrid", "r"},
    {"PlayerHeat", "r"},
    {"NonPlayerHeat", "c"},
    {"HeatResults", "c"},
    {"HeatPrizeMoney", "o"},
    {"PlayerMain", "r"},
    {"NonPlayerMain", "c"},
    {"MainResults", "c"},
    {"MainPrizeMoney", "o"},
    {"AppearanceMoney", "o"},
    {"EventOver", "c"},
    {"Sponsorship", "b"},
    {"BestTimes", "b"},  // a session's lap that entered the records: Continue
    {"SeriesOver", "c"},
    {"SeriesPrizeMoney", "o"},
};

// The results page of a race the player drove.
bool players_results(const std::string& page) {
  const Series* series = series_current();
  if (!series) return false;
  return (page == "HeatResults" && series->player.session_group == career.current_heat) ||
         (page == "MainResults" && series->player.session_group == career.current_main);
}

void read_lap_times(const std::string& page) {
  const bool heat = page == "HeatLapTimes";
  const PlayerLapList& list = heat ? heat_lap_list : main_lap_list;
  const char* section = heat ? "heat results" : "main results";
  Road::LapsSeen seen{page, shell_text(section, "time 0"), "", 0};
  if (list.count > 0) seen.expected = std::string("Lap 1 - ") + results_format_time(list.times[0]);
  for (int i = 0; i < 8; ++i)
    seen.rows += !shell_text(section, "time " + std::to_string(i)).empty();
  road.laps.push_back(seen);
}

// The pages of the event once it is entered, up to its event-over page.
bool in_the_event(const std::string& page) {
  return kKeys.count(page) && page != "RaceMenu" && page != "EnterEventSelectSeries" &&
         page != "EventInfo" && page != "Sponsorship";
}

int colour_of(const char* page, const std::string& control) {
  return qsshell_control(qsshell_find_control(qsshell_find_page(page), control.c_str())).colour_set;
}

void read_best_money() {
  BestMoneySeen& b = road.best;
  b.title = shell_text("best money", "page title");
  for (int r = 0; r < 8; ++r) {
    const std::string n = std::to_string(r);
    int marked = 0;
    for (const char* c : {"strBestMoneyName_", "strBestMoneyYear_", "strBestMoney_"}) {
      const int set = colour_of("BestMoney", c + n);
      marked += set == 2;
      if (set != 2 && set != 1) b.others_plain = false;
    }
    if (marked == 0) continue;
    if (marked != 3) b.others_plain = false;
    ++b.rows_marked;
    b.marked = r;
    b.name = shell_text("best money", "best money name_" + n);
    b.year = shell_text("best money", "best money year_" + n);
    b.money = shell_text("best money", "best money_" + n);
  }
  road.year_at_best = career.year;
}

// Skipping the season's other events: the event page stays up after each
// skip, so it is answered again once drawn.
bool skipping() { return road.plan == Plan::kSeason && road.season_menus >= 2; }

int dollars_of(const std::string& text) {
  int v = 0;
  for (char c : text)
    if (c >= '0' && c <= '9') v = v * 10 + (c - '0');
  return v;
}

void on_page(const std::string& page) {
  const std::string money = shell_text("player data", "money");
  road.pages.push_back({page, career.money, money});
  save_screen(("career_" + std::to_string(road.pages.size()) + "_" + page).c_str());
  if (prize_page(page)) {
    const char* section = page == "QualifyingPrizeMoney" ? "qualifying results"
                          : page == "HeatPrizeMoney"     ? "heat results"
                          : page == "MainPrizeMoney"     ? "main results"
                          : page == "SeriesPrizeMoney"   ? "series results"
                                                         : "appearance info";
    road.prizes.push_back(
        shell_text(section, page == "AppearanceMoney" ? "appearance money" : "prize money"));
  }
  if (page == "EventInfo" && road.cost < 0) {
    road.start_money = career.money;
    road.cost = -1;
    const std::string cost = shell_text("event info", "entry cost");
    int dollars = 0;
    for (char c : cost)
      if (c >= '0' && c <= '9') dollars = dollars * 10 + (c - '0');
    road.cost = dollars;
  }
  // The outcome line after each stage of the player's.
  const Series* series = series_current();
  if (page == "QualifyingSession" || page == "PlayerHeat" ||
      (page == "HeatResults" && series && series->player.session_group == career.current_heat) ||
      (page == "MainResults" && series && series->player.session_group == career.current_main))
    road.outcomes.push_back({page, results_outcome_text()});
  if (page == "PlayerMain") {
    const int m = career.current_main;
    const int best = prize_main_best(m);
    road.mains.push_back({m, shell_text("main info", "prize money"),
                          best >= kPrizeMinimum ? sif_format_money(best) : ""});
  }
  if (page == "MainPrizeMoney" && !road.mains.empty())
    road.mains.back().paid = dollars_of(shell_text("main results", "prize money"));
  if (page == "EventInfo") {
    // The record of the garage car's class on the event's track.
    const GarageCar* g = garage_current_car();
    const int car = g && g->car ? carlist_find_car(g->car) : -1;
    const int record =
        car >= 0 ? hiscores_track_record(carlist_get_class_name(carlist_get_class_index(car)),
                                         tracklist_find_track("oval"))
                 : kNoLapTime;
    road.lap_records.push_back({shell_text("event info", "lap record"),
                                record == kNoLapTime ? "--:--.--" : results_format_time(record)});
    // Before the first entry the car is damaged: the repair question comes.
    if (road.plan == Plan::kOneEvent && !road.damaged) {
      if (GarageCar* damaged = garage_current_car()) damaged->chassis_condition[7] = 0.05f;
      road.damaged = true;
    }
  }
  if (page == "EventOver") {
    road.best_result = shell_text("event info", "best result");
    road.winnings_text = shell_text("event info", "total winnings");
    road.points_text = shell_text("event info", "championship points");
    const Series* s = series_current();
    road.points_gained = s ? s->player.points - s->points_at_entry : -1;
    road.events_entered = s ? s->events_entered : -1;
    road.next_event = s ? s->next_event : -1;
  }
}

// The walk after Retire: the page each step expects and the key it types.
struct RetireStep {
  const char* page;
  const char* key;
};
const RetireStep kRetireSteps[] = {
    {"SeasonMenu", "g"},
    {"CarOptionsMenu", "x"},  // Retire; the question is answered yes
    {"SeasonMenu", "s"},
    {"RaceScheduleSelectSeries", "0"},  // a row that is not there: nothing
    {"RaceScheduleSelectSeries", "b"},
    {"SeasonMenu", "t"},
    {"PointsStandingsSelectSeries", "0"},
    {"PointsStandingsSelectSeries", "b"},
    {"SeasonMenu", "r"},  // no car: the race menu says so in a box
    {"SeasonMenu", "g"},
    {"CarOptionsMenu", "b"},
    {"SeasonMenu", nullptr},  // the end
};

int visible_series_rows(const char* page) {
  int rows = 0, enabled = 0;
  for (int i = 0; i < 8; ++i) {
    rows += !shell_text("series list", "series " + std::to_string(i)).empty();
    const int b =
        qsshell_find_button(qsshell_find_page(page), ("pbSeries" + std::to_string(i)).c_str());
    enabled += b >= 0 && !(qsshell_button(b).flags & kButtonDisabled);
  }
  road.enabled_rows_after_retire = std::max(road.enabled_rows_after_retire, enabled);
  return rows;
}

bool check_captions_on_the_way = false;
void check_captions();

void retire_walk(const std::string& page) {
  if (check_captions_on_the_way && !road.captions_checked) {
    check_captions();
    road.captions_checked = true;
  }
  if (road.retire_step >= std::size(kRetireSteps)) return fail("the walk ran on");
  const RetireStep& step = kRetireSteps[road.retire_step++];
  if (page != step.page) return fail("on " + page + " where the walk expected " + step.page);
  if (road.retire_step > 2) {
    if (page == "RaceScheduleSelectSeries" || page == "PointsStandingsSelectSeries")
      road.rows_after_retire = std::max(road.rows_after_retire, visible_series_rows(page.c_str()));
    if (page == "CarOptionsMenu") {
      Store* s = qsshell_store();
      int n = -1;
      store_push_section(s, "group sections");
      store_get_string_array(s, "garage cars", &n, nullptr);
      store_pop_section(s);
      road.garage_sections_after_retire = n;
      const int view = qsshell_find_control(qsshell_find_page("CarOptionsMenu"), "meshCar");
      road.car_view_mesh_after_retire = qsshell_mesh_view_mesh(view);
    }
    if (page == "SeasonMenu")
      road.enter_series_after_retire = shell_text("player data", "enter series message");
  }
  if (!step.key) return plat::msg_post_quit(1);  // the road's end
  road.walk.type(step.key);
  // A key that leaves the page where it is: the next step acts there once
  // the page is drawn again.
  if (road.retire_step < std::size(kRetireSteps) && page == kRetireSteps[road.retire_step].page &&
      page != "CarOptionsMenu" && std::string(step.key) != "r") {
    road.acted = false;
    road.drawn = -3;
  }
}

void in_menus() {
  road.time->advance_seconds(kMenuStep);
  road.handed_over = false;
  if (qsshell_message_box_up()) {
    if (++road.drawn < 5) return;  // drawn first (a changed frame shows one late)
    road.drawn = 0;
    road.last.clear();  // the page below counts as new once the box is gone
    const std::string box = qsshell_page_name(qsshell_message_box_page());
    // A question (the repair question, skipping an event) is answered yes,
    // a notice OK; the repair questions are counted.
    if (box == "_QuestionBox" || box == "_LongQuestionBox") {
      // A long box's lines read together, with a blank at each break.
      const std::string text = box_message(" ");
      if (text == "Your car needs repair. Race anyway?") ++road.repair_questions;
      return road.walk.type(menu_walk_box_key("ok text").c_str());  // its OK caption's key
    }
    if (road.retire_step > 2) ++road.boxes_after_retire;
    if (box != "_YesNoCancelBox") return road.walk.type("o");
    if (road.boxes_answered >= road.box_answers.size()) return fail("an unexpected question");
    save_screen(("career_question_" + std::to_string(road.boxes_answered)).c_str());
    const char key[2] = {road.box_answers[road.boxes_answered++], 0};
    road.walk.type(key);
    return;
  }
  const std::string page = qsshell_current_page_name();
  if (page != road.last) {
    road.last = page;
    road.drawn = 0;
    road.acted = false;
    road.escaped_here = false;
    return;
  }
  if (road.acted || ++road.drawn < 2) return;  // drawn once first; one key a page
  // A prize page counts its prize up into the balance it shows: the road
  // waits (at most 10 s) until the count is done and notes what it shows.
  if (road.plan == Plan::kOneEvent && prize_page(page) && prize_pending() > 0) {
    const int expected = career.money + prize_pending();
    const int shown = dollars_of(shell_text("player data", "money"));
    if (shown != expected && ++road.counting < 500) return;
    road.counted.push_back(
        {page + " " + shell_text("player data", "money"), page + " " + sif_format_money(expected)});
    road.counting = 0;
  }
  road.acted = true;
  const bool again = road.back_from_laps;
  road.back_from_laps = false;
  if (!road.escaped_here && !again) on_page(page);
  if (escaping(road.plan) && !road.escaped_here && in_the_event(page)) {
    // Escape first; a page that stays where it is gets its own key next.
    road.escaped_here = true;
    ++road.escapes;
    press_escape();
    road.acted = false;
    road.drawn = -3;
  } else if (road.plan == Plan::kFullEvent && page == "PracticeSession") {
    road.walk.type("p");  // the practice driven
  } else if (road.plan == Plan::kFullEvent && page == "EventPracticeResults") {
    road.practice_best = shell_text("practice results", "best lap time");
    road.walk.type("c");
  } else if (road.plan == Plan::kFullEvent && page == "NonPlayerHeat" && road.wet_before < 0) {
    // The first heat not the player's: skipped to his, the heats between
    // simulated, each drying the track.
    road.wet_before = water_wetness();
    road.heats_skipped = series_current()->player.session_group - career.current_heat;
    road.walk.type("s");
  } else if (road.plan == Plan::kFullEvent && page == "PlayerHeat" && road.wet_before >= 0 &&
             road.wet_after < 0) {
    road.wet_after = water_wetness();
    road.wetness_text_after = shell_text("heat info", "track wetness");
    road.wetness_text_now = water_career_wetness_text(water_wetness());
    road.walk.type("r");
  } else if (road.plan == Plan::kOneEvent && !again && players_results(page)) {
    road.walk.type("l");  // the player's lap times first
  } else if (page == "HeatLapTimes" || page == "MainLapTimes") {
    read_lap_times(page);
    road.back_from_laps = true;
    road.walk.type("b");
  } else if (road.plan == Plan::kRetire && page != "MainMenu") {
    retire_walk(page);
  } else if (page == "MainMenu") {
    if (road.season_menus > 0 && road.plan == Plan::kLeave) {
      road.garage_after_leaving = garage_count();
      return plat::msg_post_quit(1);  // the road's end
    }
    if (road.season_menus > 0) return fail("back on the main menu");
    road.walk.type("c");
  } else if (page == "SeasonMenu") {
    const int visit = road.season_menus++;
    if (road.plan == Plan::kLeave) {
      road.garage_before_leaving = garage_count();
      return road.walk.type("x");
    }
    const int last = road.plan == Plan::kSeason ? 2 : 1;
    if (visit >= last) return plat::msg_post_quit(1);  // the road's end
    road.walk.type("r");
  } else if (page == "RaceMenu" && skipping()) {
    road.walk.type("n");
  } else if (page == "EventInfo" && skipping()) {
    if (++road.skips > 40) return fail("the season did not end");
    road.walk.type("s");
    road.acted = false;
    road.drawn = 0;
  } else if (page == "BestMoney") {
    read_best_money();
    road.walk.type("c");
  } else if (page == "SaveGame") {
    road.save_page = true;
    qsshell_focus_edit_box(-1);  // the first slot takes the keys when the page opens
    road.walk.type("b");
  } else if (road.plan == Plan::kEscapePrizes && prize_page(page)) {
    press_escape();
  } else if (auto k = kKeys.find(page); k != kKeys.end()) {
    road.walk.type(k->second);
  } else {
    fail("an unexpected page: " + page);
  }
}

void director() {
  if (++road.passes > kMaxPasses) return fail("the road did not end");
  if (road.passes == 1) {
    store_push_section(main_store, "game logic options");
    store_set_int(main_store, "event format", full_format(road.plan) ? 1 : 0);
    store_pop_section(main_store);
    menu_walk_fake_waits(road.time);
  }
  if (race_event_is_running()) return in_race();
  if (qsshell_is_active()) return in_menus();
  road.time->advance_seconds(kMenuStep);
}

class CareerRoad : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(demo_.built()) << demo_.builder_errors(); }
  // Runs the program along the road of `plan`; its exit code.
  int run(Plan plan, const char* box_answers = "") {
    road = Road();
    road.plan = plan;
    road.box_answers = box_answers;
    road.time = &time_;
    return menu_walk_run(director, "-nointro -nocredits -noexecheck");
  }
  static std::string reached() {
    std::string out;
    for (const Seen& s : road.pages) out += s.page + " ";
    return out;
  }
  FakeTime time_;
  DemoHome demo_{RVA2_MKDEMO_PATH};
};

TEST_F(CareerRoad, FromTheMainMenuThroughAWholeEventBackToTheSeasonMenu) {
  const int code = run(Plan::kOneEvent);
  const std::string reached = CareerRoad::reached();
  ASSERT_EQ(road.failure, "") << reached;
  EXPECT_EQ(code, 1);
  // The pages of the road, in order, with the sessions the player drove.
  const auto index = [&](const std::string& page) {
    for (size_t i = 0; i < road.pages.size(); ++i)
      if (road.pages[i].page == page) return int(i);
    return -1;
  };
  for (const char* page :
       {"SeasonMenu", "RaceMenu", "EnterEventSelectSeries", "EventInfo", "QualifyingSession",
        "PlayersQualifyingResults", "OverallQualifyingResults", "PlayerHeat", "HeatResults",
        "AppearanceMoney", "EventOver"})
    EXPECT_GE(index(page), 0) << page << " not reached: " << reached;
  EXPECT_LT(index("EventInfo"), index("QualifyingSession"));
  EXPECT_LT(index("PlayerHeat"), index("HeatResults"));
  EXPECT_LT(index("HeatResults"), index("EventOver"));
  // A player who reached a main drove it; one who did not saw every main
  // simulated.
  if (index("PlayerMain") >= 0) {
    EXPECT_GT(index("MainResults"), index("PlayerMain"));
  }
  ASSERT_EQ(road.pages.back().page, "SeasonMenu");

  // The money: the entry cost once, then each prize page's amount once.
  ASSERT_GT(road.cost, 0);
  const int after_entry = road.pages[size_t(index("QualifyingSession"))].money;
  EXPECT_EQ(after_entry, road.start_money - road.cost);
  int prizes = 0;
  for (const std::string& p : road.prizes) prizes += dollars_of(p);
  EXPECT_EQ(road.pages.back().money, after_entry + prizes) << reached;
  EXPECT_EQ(dollars_of(road.winnings_text), prizes);
  // Every page shows the money the career holds (prize pages count it up).
  for (const Seen& s : road.pages) {
    if (s.page.find("Prize") == std::string::npos && s.page != "AppearanceMoney" &&
        s.page != "MainMenu") {
      EXPECT_EQ(dollars_of(s.text), s.money) << s.page;
    }
  }
  EXPECT_EQ(std::to_string(road.points_gained), road.points_text);
  EXPECT_GT(road.points_gained, 0);

  // The outcome line: entered, qualified, the heat's place, the main's;
  // the event-over page shows the last.
  ASSERT_GE(road.outcomes.size(), 3u) << reached;
  EXPECT_EQ(road.outcomes[0],
            std::make_pair(std::string("QualifyingSession"), std::string("Entered the event")));
  EXPECT_EQ(road.outcomes[1].second.rfind("Qualified ", 0), 0u) << road.outcomes[1].second;
  EXPECT_EQ(road.outcomes[2].first, "HeatResults");
  EXPECT_NE(road.outcomes[2].second.find(" in heat "), std::string::npos)
      << road.outcomes[2].second;
  for (size_t i = 3; i < road.outcomes.size(); ++i)
    EXPECT_NE(road.outcomes[i].second.find(" main"), std::string::npos) << road.outcomes[i].second;
  EXPECT_EQ(road.best_result, road.outcomes.back().second);

  // Each prize page counts its prize up to the balance the career will hold.
  ASSERT_FALSE(road.counted.empty()) << reached;
  for (const auto& [shown, expected] : road.counted) EXPECT_EQ(shown, expected);

  // The Laps button of each of the player's results pages showed his laps.
  ASSERT_FALSE(road.laps.empty()) << reached;
  EXPECT_EQ(road.laps.front().page, "HeatLapTimes");
  for (const Road::LapsSeen& l : road.laps) {
    SCOPED_TRACE(l.page);
    EXPECT_NE(l.expected, "");
    EXPECT_EQ(l.first_row, l.expected);
    EXPECT_GT(l.rows, 0);
  }

  // The car was damaged before the entry: one repair question the event.
  EXPECT_EQ(road.repair_questions, 1);

  // Each main's page shows the most it pays (nothing for a main that pays
  // no prize), and its prize page no more.
  for (const Road::MainSeen& m : road.mains) {
    SCOPED_TRACE("main " + std::to_string(m.main));
    EXPECT_EQ(m.page_prize, m.expected);
    EXPECT_NE(m.page_prize, "$0");
    if (m.paid >= 0) {
      EXPECT_LE(m.paid, dollars_of(m.expected));
    }
  }
}

// Escape on a page that counts a prize up pays it as the page's OK does:
// the event goes on, each prize is added once, and the balance every later
// page shows is the career's (the garage pages read the same text).
TEST_F(CareerRoad, EscapeOnAPrizePagePaysThePrizeAndTheEventGoesOn) {
  const int code = run(Plan::kEscapePrizes);
  const std::string reached = CareerRoad::reached();
  ASSERT_EQ(road.failure, "") << reached;
  EXPECT_EQ(code, 1);
  ASSERT_EQ(road.pages.back().page, "SeasonMenu") << reached;
  int prize_pages = 0, after_entry = -1;
  for (const Seen& s : road.pages) {
    prize_pages += prize_page(s.page);
    if (s.page == "QualifyingSession" && after_entry < 0) after_entry = s.money;
  }
  ASSERT_GT(prize_pages, 0) << reached;
  EXPECT_NE(reached.find("EventOver"), std::string::npos) << reached;
  int prizes = 0;
  for (const std::string& p : road.prizes) prizes += dollars_of(p);
  EXPECT_EQ(road.pages.back().money, after_entry + prizes) << reached;
  EXPECT_EQ(dollars_of(road.winnings_text), prizes);
  for (const Seen& s : road.pages)
    if (!prize_page(s.page) && s.page != "MainMenu") {
      EXPECT_EQ(dollars_of(s.text), s.money) << s.page;
    }
}

TEST_F(CareerRoad, TheFullFormatLeadsThroughEverySessionsPageAndItsGrids) {
  const int code = run(Plan::kFullEvent);
  const std::string reached = CareerRoad::reached();
  ASSERT_EQ(road.failure, "") << reached;
  EXPECT_EQ(code, 1);
  // The pages in this order, each the first of its name after the one
  // before (the heats before the player's have results pages of their own).
  size_t at = 0;
  for (const char* page : {"EventInfo", "PreEventInfo", "PracticeSession", "QualifyingSession",
                           "PlayerHeat", "HeatGrid", "HeatResults", "EventOver"}) {
    while (at < road.pages.size() && road.pages[at].page != page) ++at;
    EXPECT_LT(at, road.pages.size()) << page << " not reached in order: " << reached;
  }
  // A player in a main meets its grid before its results.
  if (reached.find(" PlayerMain ") != std::string::npos) {
    EXPECT_NE(reached.find(" PlayerMain MainGrid "), std::string::npos) << reached;
  }
  EXPECT_EQ(road.pages.back().page, "SeasonMenu") << reached;
  // The outcome line: the practice (driven), qualified, the heat; the
  // event-over page shows the last.
  ASSERT_GE(road.outcomes.size(), 3u) << reached;
  EXPECT_EQ(road.outcomes[0].second, "Practice completed");
  EXPECT_EQ(road.outcomes[1].second.rfind("Qualified ", 0), 0u) << road.outcomes[1].second;
  EXPECT_NE(road.outcomes[2].second.find(" in heat "), std::string::npos)
      << road.outcomes[2].second;
  EXPECT_EQ(road.best_result, road.outcomes.back().second);
  for (const Road::MainSeen& m : road.mains) EXPECT_EQ(m.page_prize, m.expected) << m.main;
  // The practice was driven: its page shows the best lap.
  const size_t practice = reached.find("PracticeSession ");
  const size_t results = reached.find("EventPracticeResults ");
  ASSERT_NE(results, std::string::npos) << reached;
  EXPECT_LT(practice, results);
  EXPECT_LT(results, reached.find("QualifyingSession "));
  EXPECT_NE(road.practice_best, "");
  EXPECT_NE(road.practice_best, "DNF");
  // Skipping to the player's heat simulated the heats before it, and each
  // dried the track; his heat's page reads the track as it is now.
  ASSERT_GE(road.wet_before, 0.0f) << reached;
  ASSERT_GT(road.heats_skipped, 0) << reached;
  EXPECT_LT(road.wet_after, road.wet_before);
  EXPECT_EQ(road.wetness_text_after, road.wetness_text_now);
}

TEST_F(CareerRoad, TheRestOfTheSeasonSkippedShowsItsEarningsOnTheBestMoneyPage) {
  const int code = run(Plan::kSeason);
  ASSERT_EQ(road.failure, "") << reached();
  EXPECT_EQ(code, 1);
  EXPECT_GT(road.skips, 0);
  ASSERT_GE(road.year_at_best, 1) << "no best-money page: " << reached();
  // The player's row alone is marked, with the season's prizes.
  int prizes = 0;
  for (const std::string& p : road.prizes) prizes += dollars_of(p);
  ASSERT_GT(prizes, 0);
  EXPECT_EQ(road.best.rows_marked, 1) << reached();
  EXPECT_TRUE(road.best.others_plain);
  EXPECT_EQ(road.best.name, career.player_name);
  EXPECT_EQ(road.best.year, std::to_string(road.year_at_best - 1));
  EXPECT_EQ(road.best.money, sif_format_money(prizes));
  EXPECT_EQ(road.best.title, "Best season earnings");
  EXPECT_EQ(career.season_earnings, 0);
  // The event pages show the lap record of the car's class; after the
  // event the player's sessions had set one.
  ASSERT_GE(road.lap_records.size(), 2u);
  for (const auto& [shown, expected] : road.lap_records) EXPECT_EQ(shown, expected);
  EXPECT_NE(road.lap_records.back().first, "--:--.--");
}

TEST_F(CareerRoad, LeavingTheCareerAsksToSaveFirstThenLeaves) {
  // Yes: the save page, then back to the season menu; no: the career left.
  const int code = run(Plan::kLeave, "yn");
  ASSERT_EQ(road.failure, "") << reached();
  EXPECT_EQ(code, 1);
  EXPECT_EQ(road.boxes_answered, 2u);
  EXPECT_TRUE(road.save_page) << reached();
  EXPECT_EQ(road.season_menus, 2) << reached();
  EXPECT_GT(road.garage_before_leaving, 0);
  EXPECT_EQ(road.garage_after_leaving, 0);
}

// Every number an event's pages show stands beside its caption: a label
// left of it on its row.
struct CaptionCase {
  const char* name;
  const char* page;
  const char* value;  // the control after "str"; its caption "txt" ... "Caption"
};
constexpr CaptionCase kCaptioned[] = {
    {"event_info_number", "EventInfo", "event_number"},
    {"event_info_cost", "EventInfo", "entry_cost"},
    {"event_info_prize", "EventInfo", "prize_money"},
    {"event_info_length", "EventInfo", "track_length"},
    {"event_info_record", "EventInfo", "lap_record"},
    {"qualifying_prize", "QualifyingSession", "prize_money"},
    {"practice_laps", "PracticeSession", "num_laps"},
    {"your_heat_number", "PlayerHeat", "heat_number"},
    {"your_heat_laps", "PlayerHeat", "num_laps"},
    {"your_heat_prize", "PlayerHeat", "prize_money"},
    {"heat_laps", "NonPlayerHeat", "num_laps"},
    {"your_main_laps", "PlayerMain", "num_laps"},
    {"your_main_prize", "PlayerMain", "prize_money"},
    {"main_laps", "NonPlayerMain", "num_laps"},
    {"event_over_winnings", "EventOver", "total_winnings"},
    {"event_over_points", "EventOver", "championship_points"},
    {"series_over_points", "SeriesOver", "series_points"},
    {"sponsorship_offer", "Sponsorship", "SponsorNumber"},
    {"sponsorship_events", "Sponsorship", "NumEvents"},
    {"sponsorship_money", "Sponsorship", "Money"},
};

std::vector<std::string> g_caption_faults;
// Run on the menus the program loaded.
void check_captions() {
  for (const CaptionCase& c : kCaptioned) {
    const std::string value = std::string("str") + c.value;
    std::string caption = std::string("txt") + c.value + "Caption";
    if (std::string(c.page) == "Sponsorship" && std::string(c.value) == "Money")
      caption = "txtSponsorMoneyCaption";
    if (!qsshell_page_has_control(c.page, value.c_str()) ||
        !qsshell_page_has_control(c.page, caption.c_str())) {
      g_caption_faults.push_back(std::string(c.name) + ": no " + caption);
      continue;
    }
    const int page = qsshell_find_page(c.page);
    const FractionRect v = qsshell_control_text(qsshell_find_control(page, value.c_str())).rect;
    const FractionRect t = qsshell_control_text(qsshell_find_control(page, caption.c_str())).rect;
    if (!(t.right <= v.left && t.top < v.bottom && v.top < t.bottom))
      g_caption_faults.push_back(std::string(c.name) + ": the caption is not left of it");
  }
}

TEST_F(CareerRoad, EveryNumberOfTheEventPagesHasItsCaption) {
  g_caption_faults.clear();
  check_captions_on_the_way = true;
  const int code = run(Plan::kRetire);
  check_captions_on_the_way = false;
  ASSERT_EQ(road.failure, "") << reached();
  EXPECT_EQ(code, 1);
  EXPECT_EQ(road.captions_checked, true);
  for (const std::string& f : g_caption_faults) ADD_FAILURE() << f;
}

// Retire ends the career: every season page runs on with no series to
// list, the race menu says there is no car, and the garage shows none.
TEST_F(CareerRoad, AfterRetireEverySeasonPageRunsOnWithoutTheCareer) {
  const int code = run(Plan::kRetire);
  ASSERT_EQ(road.failure, "") << reached();
  EXPECT_EQ(code, 1);
  EXPECT_EQ(road.retire_step, std::size(kRetireSteps)) << reached();
  EXPECT_EQ(road.rows_after_retire, 0);
  EXPECT_EQ(road.enabled_rows_after_retire, 0);
  EXPECT_EQ(road.garage_sections_after_retire, 0);
  EXPECT_EQ(road.car_view_mesh_after_retire, -1);
  EXPECT_EQ(road.enter_series_after_retire, "You have not entered a series yet.");
  EXPECT_EQ(career.entered_series, -1);
  EXPECT_EQ(garage_count(), 0);
  EXPECT_EQ(road.boxes_after_retire, 1);  // the race menu's "no car"
}

// Escape on every page of a running event, in both formats: each page
// takes it as its Continue or stays where it is, and the event ends on its
// event-over page with its points and money, once entered and once paid.
struct EscapeCase {
  const char* name;
  Plan plan;
};
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class CareerRoadEscape : public CareerRoad, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(CareerRoadEscape, EscapeOnEveryPageOfTheEventEndsItWithItsPointsAndMoney) {
  const int code = run(GetParam().plan);
  const std::string reached = CareerRoad::reached();
  ASSERT_EQ(road.failure, "") << reached;
  EXPECT_EQ(code, 1);
  ASSERT_EQ(road.pages.back().page, "SeasonMenu") << reached;
  EXPECT_GT(road.escapes, 8) << reached;
  // One entry, and from it to the event-over page no page outside the event.
  int entries = 0, after_entry = -1;
  bool in_event = false, over = false;
  for (const Seen& s : road.pages) {
    entries += s.page == "EventInfo";
    if (s.page == "QualifyingSession" || s.page == "PreEventInfo") {
      if (after_entry < 0) after_entry = s.money;
      in_event = true;
    }
    if (s.page == "EventOver") {
      over = true;
      in_event = false;
    }
    if (in_event) {
      EXPECT_TRUE(in_the_event(s.page)) << s.page << " during the event: " << reached;
    }
  }
  EXPECT_EQ(entries, 1) << reached;
  EXPECT_TRUE(over) << reached;
  EXPECT_NE(reached.find("HeatResults"), std::string::npos) << reached;
  int prizes = 0;
  for (const std::string& p : road.prizes) prizes += dollars_of(p);
  EXPECT_EQ(road.pages.back().money, after_entry + prizes) << reached;
  EXPECT_EQ(dollars_of(road.winnings_text), prizes);
  EXPECT_GT(road.points_gained, 0);
  EXPECT_EQ(std::to_string(road.points_gained), road.points_text);
  EXPECT_EQ(road.events_entered, 1);
  EXPECT_EQ(road.next_event, 1);
}

INSTANTIATE_TEST_SUITE_P(BothFormats, CareerRoadEscape,
                         ::testing::Values(EscapeCase{"short_format", Plan::kEscapeShort},
                                           EscapeCase{"full_format", Plan::kEscapeFull}),
                         case_name);

}  // namespace
