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
#include <string>
#include <vector>

#include "GameStructure/garage.h"
#include "GameStructure/hiscores.h"
#include "GameStructure/prize.h"
#include "GameStructure/results.h"
#include "GameStructure/results_text.h"
#include "GameStructure/series.h"
#include "GameStructure/sif.h"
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
#include "store/main_store.h"
#include "store/store.h"
#include "tests/rva2/shell_pages.h"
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
};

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
    {"EnterEventSelectSeries", "0"},
    {"EventInfo", "e"},
    {"QualifyingSession", "q"},
    {"PlayersQualifyingResults", "c"},
    {"OverallQualifyingResults", "c"},
    {"QualifyingPrizeMoney", "o"},
    {"PreEventInfo", "c"},
    {"PracticeSession", "c"},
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
      // A message too long for the short box is wrapped on the long box's
      // lines: read together, with a blank at each break.
      std::string text;
      if (box == "_LongQuestionBox") {
        for (int line = 0; line < 4; ++line) {
          const std::string part =
              shell_text("message box", "message text " + std::to_string(line));
          if (part.empty()) continue;
          text += (text.empty() ? "" : " ") + part;
        }
      } else {
        text = shell_text("message box", "message text");
      }
      if (text == "Your car needs repair. Race anyway?") ++road.repair_questions;
      return road.walk.type("y");
    }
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
    return;
  }
  if (road.acted || ++road.drawn < 2) return;  // drawn once first; one key a page
  road.acted = true;
  on_page(page);
  if (page == "MainMenu") {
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
    store_set_int(main_store, "event format", road.plan == Plan::kFullEvent ? 1 : 0);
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
  // The outcome line as in the short format: entered (practice skipped),
  // qualified, the heat; the event-over page shows the last.
  ASSERT_GE(road.outcomes.size(), 3u) << reached;
  EXPECT_EQ(road.outcomes[0].second, "Entered the event");
  EXPECT_EQ(road.outcomes[1].second.rfind("Qualified ", 0), 0u) << road.outcomes[1].second;
  EXPECT_NE(road.outcomes[2].second.find(" in heat "), std::string::npos)
      << road.outcomes[2].second;
  EXPECT_EQ(road.best_result, road.outcomes.back().second);
  for (const Road::MainSeen& m : road.mains) EXPECT_EQ(m.page_prize, m.expected) << m.main;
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

}  // namespace
