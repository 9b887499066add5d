// Simulated results on the demo data: the oval's lap-time statistics, the
// drivers' pace and drawn laps, whole heats whose order follows ability
// over many seeds, the finish of the cars still running after the player's
// session, sorting with entries that have no time, the outcome texts with
// checked formats and the quick race's report.
#include "career/results.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "FilePacker/misc.h"
#include "GameStructure/sif.h"
#include "career/career_format.h"
#include "career/career_hooks.h"
#include "career/results_text.h"
#include "career/series.h"
#include "career/series_sessions.h"
#include "career/shop.h"
#include "catalogue/tracklist.h"
#include "core/random.h"
#include "store/main_store.h"
#include "store/own_file.h"
#include "store/store.h"
#include "tests/career/career_world.h"
#include "tests/support/case_names.h"
#include "tests/support/fatal.h"

namespace {

// Gives the tests two ways to feed the simulation: a list of drivers still to race, for the
// results_generate functions, or half-finished entries for results_complete_player_session(). Both
// take their drivers from the current series, so build_season() has to run before either is used.
// The result tables are globals shared between tests, so a test that fills one by hand first
// assigns an empty table. Sorting is a separate step that comes after the laps and times are
// final.
class Results : public CareerWorld {
 protected:
  // A heat of the first `n` drivers of the current series (with the
  // player at slot `player`, -1 none) as its session list.
  void heat_list(int n, int player = -1) {
    Series& s = *series_current();
    s.session_list.clear();
    // Counts only the series drivers used, so the player's slot skips none of them: heat_list(5,
    // 2) gives drivers 0 and 1, the player, then drivers 2 and 3. The list holds pointers into the
    // series, not copies.
    int next = 0;
    for (int i = 0; i < n; ++i)
      s.session_list.push_back(i == player ? &s.player : &s.drivers[size_t(next++)]);
  }
  static SessionResult running(const SeriesDriver* d, int laps, int32_t time_so_far,
                               int32_t lap_so_far, float position) {
    // Times are in hundredths of a second. A car still running has no race time or best lap yet,
    // so both hold kNoLapTime; its clock so far is kept in race_time_at_end until the session is
    // completed.
    SessionResult e{};
    e.race_time = kNoLapTime;
    e.best_lap = kNoLapTime;
    e.laps = laps;
    e.running = 1;
    e.race_time_at_end = time_so_far;
    e.current_lap_time = lap_so_far;
    e.race_progress = position;
    e.driver = d;
    return e;
  }
};

TEST_F(Results, TheOvalsStatisticsAndPaceGiveBelievableLaps) {
  results_load_ai_stats("oval");
  // The pace checks below rest on these figures: whatever the ability, a driver's mean lap has to
  // lie between the best mean of 30 s and the worst of 40 s.
  const TrackAiStats& s = results_ai_stats();
  EXPECT_FLOAT_EQ(s.best_mean, 30.0f);
  EXPECT_FLOAT_EQ(s.worst_mean, 40.0f);
  EXPECT_FLOAT_EQ(s.base_mean, 34.0f);
  EXPECT_FLOAT_EQ(s.race_difficulty, 1.0f);
  float fast = 0, fast_sd = 0, slow = 0, slow_sd = 0;
  // The escaped backslash makes this name end in a backslash and the digit 0; it is not a
  // terminating null. The second argument is the ability, where 1.0 must give a shorter lap than
  // 0.2.
  results_driver_pace("demo_red\\0", 1.0f, &fast, &fast_sd);
  results_driver_pace("demo_red\\0", 0.2f, &slow, &slow_sd);
  EXPECT_LT(fast, slow);
  EXPECT_GT(fast, 30.0f);
  EXPECT_LT(slow, 40.0f);
  EXPECT_GE(fast_sd, 0.4f);
  EXPECT_LE(slow_sd, 1.0f);
}

TEST_F(Results, AnEarlierGamesTrackScalesItsMeansAndAMissingDeviationStops) {
  // This is the track list's own store, not a copy, so the edits below are what
  // results_load_ai_stats() reads when it is called again.
  Store* track = tracklist_stores[size_t(tracklist_get_track_index("oval"))];
  store_push_section(track, "");
  store_set_int(track, "game", 2);  // a track of the second earlier game (ID 1)
  store_pop_section(track);
  store_push_section(track, "AI lap times");
  store_set_float(track, "best mean", 40.0f);
  store_set_float(track, "worst mean", 48.0f);
  store_pop_section(track);
  results_load_ai_stats("oval");
  // Worked through, 40 becomes 30.375 and 48 becomes 36.45. The base mean stays at 34, so the
  // scaling must not reach it.
  EXPECT_FLOAT_EQ(results_ai_stats().best_mean, 40.0f * 0.75f * 1.0125f);
  EXPECT_FLOAT_EQ(results_ai_stats().worst_mean, 48.0f * 0.75f * 1.0125f);
  EXPECT_FLOAT_EQ(results_ai_stats().base_mean, 34.0f);  // its own "base mean"
  store_push_section(track, "AI lap times");
  store_set_float(track, "worst std dev", -2.0f);
  store_pop_section(track);
  EXPECT_FATAL(results_load_ai_stats("oval"),
               "worst std dev AI time for track oval is missing or negative (-2)");
}

TEST_F(Results, DrawnLapsNeverFallBelowHalfTheMean) {
  random_seed(3);
  for (int i = 0; i < 2000; ++i) {
    // With a spread wider than the mean, many plain draws would land near or below zero. The floor
    // is half the mean: 15 s, or 1500 hundredths.
    const int32_t lap = results_draw_lap(30.0f, 40.0f);  // an absurd spread
    EXPECT_GE(lap, 1500);
  }
  EXPECT_EQ(results_draw_lap(-5.0f, 1.0f), 100);  // broken statistics: one second
}

TEST_F(Results, SimulatedHeatsFollowAbilityOverManySeeds) {
  build_season(1, 0, 2);
  Series& s = *series_current();
  // Eight drivers from the field's best to its worst.
  s.session_list.clear();
  // Steps of seven pick drivers 0, 7, 14 and so on up to 49, which spreads the abilities widely
  // enough for the order to show through the random laps.
  for (int i = 0; i < 8; ++i) s.session_list.push_back(&s.drivers[size_t(i * 7)]);
  double place_sum[8] = {};
  constexpr int kSeeds = 60;
  for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
    // Seeding before each heat makes the 60 runs repeatable, so the averages below cannot pass on
    // one run and fail on the next.
    series_seed_random(seed);
    results_generate_heat();
    results_sort_heat();
    for (int p = 0; p < 8; ++p) {
      // order[p] is the index of the entry in place p, not a driver number. The driver is found by
      // comparing pointers with the session list, which works because both point to the same
      // objects in the series.
      const SeriesDriver* d = heat_results.entries[heat_results.order[p]].driver;
      for (int i = 0; i < 8; ++i)
        if (d == s.session_list[size_t(i)]) place_sum[i] += p;
    }
    // The winner drove every lap; nobody drove more.
    const SessionResult& first = heat_results.entries[heat_results.order[0]];
    EXPECT_EQ(first.laps, series_heat_laps());
    for (int i = 0; i < 8; ++i) {
      EXPECT_LE(heat_results.entries[i].laps, series_heat_laps());
      EXPECT_GE(heat_results.entries[i].laps, series_heat_laps() - 1);
      EXPECT_NE(heat_results.entries[i].best_lap, kNoLapTime);
    }
  }
  // Abilities fall from driver 0 to driver 49: the mean places rise.
  for (int i = 1; i < 8; ++i) EXPECT_LT(place_sum[i - 1], place_sum[i]) << i;
  // Places count from 0, so an average below 1.0 means that the best driver finishes, on average,
  // ahead of second place.
  EXPECT_LT(place_sum[0] / kSeeds, 1.0);
}

TEST_F(Results, AHeatOfThePlayerAloneIsBrokenAndALongListIsRefused) {
  build_season(1);
  // The one slot goes to the player, which leaves no other driver to simulate. The second list has
  // 17 drivers and no player, and is refused for its length alone.
  heat_list(1, 0);
  EXPECT_FATAL(results_generate_heat(), "results_generate_heat() is broken");
  heat_list(17);
  EXPECT_FATAL(results_generate_main(), "results_generate_main() is broken");
}

TEST_F(Results, QualifyingTakesThePlayersFasterTimedLap) {
  build_season(1);
  heat_list(5, 2);
  // The smallest value, 1000, comes first and must not win: only the two after it count as timed
  // laps, and 2990 beats 3010.
  qualify_record = QualifyRecord{{1000, 3010, 2990}, 0};
  results_generate_qualifying();
  ASSERT_EQ(qualifying_results.count, 5);
  EXPECT_EQ(series_current()->player.qualifying_time, 2990);
  EXPECT_EQ(qualifying_results.entries[qualifying_results.player_place].time, 2990);
  // The time is stored twice, in the table and on the driver, and the two must agree for the
  // simulated drivers as well as for the player.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(qualifying_results.entries[i].driver->qualifying_time,
              qualifying_results.entries[i].time);
}

TEST_F(Results, ThePlayersSessionIsCompletedAndSortedWithTheCarsThatNeverStarted) {
  build_season(1);
  const Series& s = *series_current();
  SessionResultTable& t = heat_results;
  t = SessionResultTable{};
  t.count = 5;
  // The player finished all 6 laps; a car a lap down 40 % into its lap;
  // a car on the lead lap; one that never crossed the line; one retired.
  t.entries[0] = running(&s.player, 6, 0, 0, 6.0f);
  t.entries[0].running = 0;
  t.entries[0].race_time = 18000;
  t.entries[1] = running(&s.drivers[1], 4, 17000, 1200, 5.4f);
  t.entries[2] = running(&s.drivers[2], 5, 17500, 2500, 5.9f);
  // A lap count of -1 marks a car that has not yet crossed the start line. Completion turns it
  // into 0 laps, and the car still ends up without a race time or best lap.
  t.entries[3] = running(&s.drivers[3], -1, 17500, 0, 0.0f);
  t.entries[4] = running(&s.drivers[4], 3, 12000, 0, 3.0f);
  t.entries[4].running = 0;
  t.entries[4].race_time = 12000;
  series_seed_random(5);
  // Has to come before the sort, which compares laps and race times that the running cars only
  // receive here. The retired car is not running, so it keeps its 3 laps.
  results_complete_player_session(t.entries, t.count, 6);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(t.entries[i].running, 0) << i;
  EXPECT_EQ(t.entries[1].laps, 5);  // finishes its lap, stays a lap down
  EXPECT_EQ(t.entries[2].laps, 6);
  EXPECT_GT(t.entries[2].race_time, 17500);
  EXPECT_EQ(t.entries[3].laps, 0);
  results_sort_heat();
  // Cars 0 and 2 both have 6 laps, so the drawn end of car 2's last lap decides. On a tie at 18000
  // the player stays in front as the earlier entry, hence the strict comparison.
  EXPECT_EQ(t.player_place, t.entries[2].race_time < 18000 ? 1 : 0);
  EXPECT_EQ(t.order[2], 1);
  EXPECT_EQ(t.order[3], 4);
  EXPECT_EQ(t.order[4], 3);  // behind every car that completed a lap
  EXPECT_EQ(t.entries[3].race_time, kNoLapTime);
  EXPECT_EQ(t.entries[3].best_lap, kNoLapTime);
}

TEST_F(Results, APlayerWhoLeftEarlyLeavesTheFieldToDriveOnLapByLap) {
  build_season(1);
  const Series& s = *series_current();
  SessionResult e[3];
  e[0] = running(&s.player, 1, 0, 0, 1.5f);
  e[0].running = 0;
  e[1] = running(&s.drivers[0], 2, 7500, 1500, 2.5f);
  e[2] = running(&s.drivers[1], 0, 7500, 900, 0.3f);  // two laps down
  series_seed_random(2);
  // The player stopped after 1 of 8 laps, so the finish is set by the leading car, which drives on
  // to lap 8. The other car, two laps behind it, gets only as far as that time allows, hence a
  // range of 5 to 7 laps.
  results_complete_player_session(e, 3, 8);
  EXPECT_EQ(e[1].laps, 8);
  EXPECT_GE(e[2].laps, 5);
  EXPECT_LE(e[2].laps, 7);
  EXPECT_EQ(e[0].laps, 1);
  // Eight laps of 25 s make 20000 hundredths. The oval's best mean is 30 s, so a total at or below
  // that would mean that laps were left out of the time.
  EXPECT_GT(e[1].race_time, 8 * 2500);
}

TEST_F(Results, EqualLapsAndTimesKeepTheEarlierEntryInFront) {
  build_season(1);
  const Series& s = *series_current();
  SessionResultTable& t = main_results;
  t = SessionResultTable{};
  t.count = 4;
  // Laps decide before time: entry 2 wins with 6 laps in spite of the longest time. Of the cars on
  // 5 laps, entry 3 leads with 8000, and entries 0 and 1 tie at 9000 and keep their order.
  const int laps[4] = {5, 5, 6, 5};
  const int32_t times[4] = {9000, 9000, 9500, 8000};
  for (int i = 0; i < 4; ++i) {
    t.entries[i].driver = &s.drivers[size_t(i)];
    t.entries[i].laps = laps[i];
    t.entries[i].race_time = times[i];
    t.entries[i].best_lap = 1700;
  }
  results_sort_main();
  EXPECT_EQ(t.order[0], 2);
  EXPECT_EQ(t.order[1], 3);
  EXPECT_EQ(t.order[2], 0);
  EXPECT_EQ(t.order[3], 1);
  // None of the entries belongs to the player, which is reported as -1 and not as place 0, the
  // winner.
  EXPECT_EQ(t.player_place, -1);
}

TEST(ResultsText, TimesAndNoTime) {
  EXPECT_STREQ(results_format_time(0), "0.00");
  EXPECT_STREQ(results_format_time(6000), "1:00.00");
  // 123456 hundredths are 1234.56 s: 20 minutes take 1200 s and leave 34.56.
  EXPECT_STREQ(results_format_time(123456), "20:34.56");
  EXPECT_STREQ(results_format_time(kNoLapTime), "--:--.--");
}

TEST(ResultsText, LapListsRefuseALapBeyondTheirCapacity) {
  PlayerLapList list{};
  results_clear_lap_list(&list, 0);
  // Each lap is faster than the one before, so the best is in the last slot. The refused lap of 1
  // would beat them all if it had been stored.
  for (int i = 0; i < kLapListSize; ++i) ASSERT_TRUE(results_add_lap(&list, 3000 - i));
  EXPECT_FALSE(results_add_lap(&list, 1));
  EXPECT_EQ(list.count, kLapListSize);
  EXPECT_EQ(results_find_best_lap_index(&list), kLapListSize - 1);
  // The old laps remain in the array, so the search has to go by the count and not by what the
  // slots contain.
  list.count = 0;
  EXPECT_EQ(results_find_best_lap_index(&list), -1);
}

struct FormatCase {
  const char* name;
  const char* format;
  bool formatted;
  const char* text;
};
// GoogleTest calls this to print a case by name instead of as raw bytes. It finds the function
// through the parameter's type, so it must stay in the same namespace as FormatCase.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }
class OutcomeFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(OutcomeFormat, ATranslationWithOtherDirectivesIsShownAsItStands) {
  const FormatCase& c = GetParam();
  char out[64];
  // The arguments are fixed as number, text, number. A format whose directives differ in kind or
  // count returns false and is copied out unchanged, so no directive ever reads an argument of the
  // wrong type.
  EXPECT_EQ(career_format(out, sizeof out, c.format, {CareerArg(3), CareerArg("rd"), CareerArg(2)}),
            c.formatted);
  EXPECT_STREQ(out, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OutcomeFormat,
    ::testing::Values(FormatCase{"Matching", "%d%s in heat %d", true, "3rd in heat 2"},
                      FormatCase{"Width", "%3d%s|%-2d|%%", true, "  3rd|2 |%"},
                      FormatCase{"WrongKind", "%s%s in heat %d", false, "%s%s in heat %d"},
                      FormatCase{"TooFew", "%d%s", false, "%d%s"},
                      FormatCase{"TooMany", "%d%s %d %d", false, "%d%s %d %d"},
                      FormatCase{"Unknown", "%d%s %f", false, "%d%s %f"}),
    case_name);

TEST_F(Results, OutcomeTextsTakeThePlacesAndTheMainLetter) {
  CareerNeighbours n{};
  n.load_string = [](int id) -> const char* {
    switch (id) {
      case 166: return "Entered";
      case 459: return "%d%s in heat %d";
      case 460: return "%d%s in the %c main";
      case 495: return "Qualified %s";  // a faulty translation
      default: return "";
    }
  };
  career_set_neighbours(n);
  // The texts are fetched through the neighbours' load_string, so the replacement must be
  // installed before this call.
  results_load_texts();
  results_note_event_entered();
  EXPECT_STREQ(results_outcome_text(), "Entered");
  // The heat comes first and the place second, both counted from 1. For a main the first number
  // counts from 0, so 1 gives the letter B.
  results_note_heat_place(3, 12);
  EXPECT_STREQ(results_outcome_text(), "12th in heat 3");
  results_note_main_place(1, 1);
  EXPECT_STREQ(results_outcome_text(), "1st in the B main");
  results_note_qualifying_place(2);
  EXPECT_STREQ(results_outcome_text(), "Qualified %s");
  career_set_neighbours(CareerNeighbours{});
}

// The added 3723 s are 3600 + 120 + 3. A fixed clock lets the test compare the report's date line
// exactly.
std::time_t fixed_clock() { return 1041379200 + 3723; }  // 1st January 2003, 01:02:03 UTC

TEST_F(Results, TheQuickRaceReportIsAppendedWithItsRowsAndLaps) {
  // The date line is checked as UTC, so the zone is set here, and tzset() makes the C library take
  // it up before the report is written.
  setenv("TZ", "UTC", 1);
  tzset();
  results_set_clock(fixed_clock);
  store_push_section(main_store, "");
  store_set_string(main_store, "track data source", "oval");
  store_pop_section(main_store);
  QuickRaceResultTable& q = quick_race_results;
  q = QuickRaceResultTable{};
  q.count = 2;
  const int entry = shop_get_car("demo_red\\0");
  // No race time and no best lap make both columns read DNF, while the 2 laps driven are still
  // listed.
  q.entries[0] = QuickRaceResult{
      {kNoLapTime, kNoLapTime, 2, 0, 0, 0, 2.0f, nullptr}, 0.0f, "Player", 7, entry};
  q.entries[1] =
      QuickRaceResult{{9000, 2900, 3, 0, 0, 0, 3.0f, nullptr}, 0.5f, "Bo Baker", 12, entry};
  // Baker is entry 1 but finished first, so the rows must follow order and not the position in the
  // table.
  q.order[0] = 1;
  q.order[1] = 0;
  q.player_place = 1;
  // Reports are appended, so a file left by an earlier run would spoil both the check of the first
  // line and the count of reports.
  std::remove("qr_results.txt");
  results_clear_lap_list(&quick_race_lap_list, 0);
  results_add_lap(&quick_race_lap_list, 3100);
  results_add_lap(&quick_race_lap_list, kNoLapTime);
  results_write_quick_race_report();
  results_write_quick_race_report();
  // Binary mode keeps the carriage returns, which the comparisons below include.
  std::ifstream in("qr_results.txt", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string report = text.str();
  // Searching backwards from position 0 can only match at the very start, so this checks what the
  // file begins with.
  EXPECT_EQ(report.rfind(std::string(80, '*') + "\r\n\r\nQuick race session ended at: Wed Jan  1 "
                                                "01:02:03 2003\r\n",
                         0),
            0u);
  EXPECT_NE(report.find("Name   : Demo Oval\r\n"), std::string::npos);
  EXPECT_NE(report.find("Number : 7\r\nCar    : Red Stocker\r\n"), std::string::npos);
  EXPECT_NE(report.find("  1 | Bo Baker (12)        | Red Stocker          |    29.00 |    "
                        "1:30.00 |   3\r\n"),
            std::string::npos);
  EXPECT_NE(report.find("  2 | Player (7)           | Red Stocker          |      DNF |        "
                        "DNF |   2\r\n"),
            std::string::npos);
  EXPECT_NE(report.find("  1 |      31.00\r\n  2 |        DNF\r\n"), std::string::npos);
  // Two reports after the first line of stars.
  size_t reports = 0;
  for (size_t at = report.find("Quick race session"); at != std::string::npos;
       at = report.find("Quick race session", at + 1))
    ++reports;
  EXPECT_EQ(reports, 2u);
  unsetenv("TZ");
  tzset();
}

// On a full disk the report cannot grow: the player is told once, the old
// report stays whole and the game goes on (it was fatal).
TEST_F(Results, AFullDiskKeepsTheOldQuickRaceReportAndTellsIt) {
  QuickRaceResultTable& q = quick_race_results;
  q = QuickRaceResultTable{};
  q.count = 1;
  q.entries[0] = QuickRaceResult{
      {3000, 3000, 1, 0, 0, 0, 1.0f, nullptr}, 0.0f, "Player", 7, shop_get_car("demo_red\\0")};
  std::remove("qr_results.txt");
  results_write_quick_race_report();
  std::ifstream before_in("qr_results.txt", std::ios::binary);
  std::stringstream before;
  before << before_in.rdbuf();
  // Without this check, two empty strings would compare equal at the end and the test would prove
  // nothing.
  ASSERT_FALSE(before.str().empty());
  own_file_test_reset();
  // Must exist before the failing write, so that the message is captured for the checks below.
  MsgBoxCapture boxes;
  misc_test_set_write_fault(ENOSPC);
  results_write_quick_race_report();
  // The write fault stays in force until it is cleared, and would otherwise reach writes made
  // after this test.
  misc_test_set_write_fault(0);
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].text,
            "The disk is full: settings and saves cannot be kept.\n"
            "The old files are kept, and the game goes on.");
  std::ifstream after_in("qr_results.txt", std::ios::binary);
  std::stringstream after;
  after << after_in.rdbuf();
  EXPECT_EQ(after.str(), before.str());
}

}  // namespace
