// Prize money, sponsors and track wetness on the demo career: the prize
// tables at each place and level, the count-up and the one payment of a
// prize, the offers and contracts of sponsors over a season, and the track
// drying out and the water truck.
#include "career/prize.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "GameStructure/sif.h"
#include "career/career_hooks.h"
#include "career/series.h"
#include "career/sponsor.h"
#include "career/water.h"
#include "core/random.h"
#include "store/store.h"
#include "tests/career/career_world.h"

namespace {

class Prize : public CareerWorld {
 protected:
  Prize() {
    prize_test_reset();
    water_test_reset();
  }
  ~Prize() override {
    prize_test_reset();
    water_test_reset();
  }
  // Sets an integer of the current event's section.
  void event_key(const char* key, int value) {
    Store* s = series_store(career.current_series);
    store_push_section(s, ("event " + std::to_string(career.current_event)).c_str());
    store_set_int(s, key, value);
    store_pop_section(s);
  }
};

TEST_F(Prize, HeatPrizesHalveThenFallLinearlyToNothing) {
  build_season(1);
  event_key("heat money maximum", 1000);
  const int eight[8] = {1000, 500, 250, 200, 150, 100, 50, 0};
  for (int p = 0; p < 8; ++p) EXPECT_EQ(prize_heat(p, 8), eight[p]) << p;
  // A heat of 12: a ninth of a quarter less a place after the third.
  for (int p = 3; p < 12; ++p) EXPECT_EQ(prize_heat(p, 12), 250 - (p - 2) * 250 / 9) << p;
  EXPECT_EQ(prize_heat(11, 12), 0);
  // Heats too small for the falling part pay nothing there.
  EXPECT_EQ(prize_heat(3, 3), 0);
  event_key("heat money maximum", -1);
  EXPECT_FATAL(prize_heat(0, 8),
               "heat money maximum for event 0 in series stock_cup is missing or negative");
}

TEST_F(Prize, MainPrizesByPlaceAndLevelAndNothingForThePromoted) {
  build_season(1, 0);
  event_key("A main money maximum", 10000);
  EXPECT_EQ(prize_main(0, 0), 10000);
  EXPECT_EQ(prize_main(0, 1), 8500);
  EXPECT_EQ(prize_main(0, 2), int(0.8 * std::pow(53.0 / 55.0, 2.5) * 10000));
  EXPECT_EQ(prize_main(1, 0), 0);  // the B main's winner went up
  EXPECT_EQ(prize_main(1, 1), int(0.8 * std::pow(46.0 / 55.0, 2.5) * 10000));
  // The most a main pays: its winner's prize in the A main, the first
  // finisher not promoted in a lower one.
  EXPECT_EQ(prize_main_best(0), 10000);
  EXPECT_EQ(prize_main_best(1), prize_main(1, 1));
  career.opponent_level = 2;
  EXPECT_EQ(prize_main(1, 3), 0);
  EXPECT_EQ(prize_main(1, 4), int(0.8 * std::pow(27.0 / 47.0, 2.5) * 10000));
  EXPECT_EQ(prize_main_best(1), prize_main(1, 4));
  // The last place of the field pays nothing and no place pays less: the
  // D main of the largest field pays no prize at all.
  EXPECT_EQ(prize_main(3, 15), 0);
  EXPECT_EQ(prize_main_best(3), 0);
  EXPECT_EQ(prize_main_best(4), 0);
}

TEST_F(Prize, SeriesPrizesRoundToFivesAndSmallAmountsAreNotPaid) {
  build_season(1);
  Store* s = series_store(0);
  store_push_section(s, "awards");
  store_set_int(s, "position 1 money", 1003);
  store_set_int(s, "position 2 money", 1002);
  store_set_int(s, "position 3 money", 18);
  store_pop_section(s);
  EXPECT_EQ(prize_series(0), 5000);
  EXPECT_EQ(prize_series(1), 1005);
  EXPECT_EQ(prize_series(2), 1000);
  EXPECT_EQ(prize_series(3), 0);
  EXPECT_EQ(prize_series(4), 0);
  event_key("appearance money", 15);
  EXPECT_EQ(prize_appearance(), 0);
  event_key("cost", -3);
  EXPECT_FATAL(prize_entry_cost(),
               "entry cost for event 0 in series stock_cup is negative or missing (-3)");
}

TEST_F(Prize, TheCountUpWaitsASecondNeverPassesTheAmountAndSurvivesLongPauses) {
  EXPECT_EQ(prize_count_up_shown(5000, 999), 0);
  EXPECT_EQ(prize_count_up_shown(5000, 2000), 1000);  // 5 s for amounts from 5000
  EXPECT_EQ(prize_count_up_shown(80, 2000), 80);      // 1 s for 100 and less
  EXPECT_EQ(prize_count_up_shown(2000000000, 4000000000u), 2000000000);
  int last = 0;
  for (uint32_t ms = 0; ms < 20000; ms += 37) {
    const int shown = prize_count_up_shown(2500, ms);
    EXPECT_GE(shown, last);
    EXPECT_LE(shown, 2500);
    last = shown;
  }
  EXPECT_EQ(last, 2500);
}

TEST_F(Prize, APendingPrizeIsPaidOnceWhicheverWayThePageIsLeft) {
  build_season(1);
  career.money = 100;
  career.event_winnings = 0;
  career.season_earnings = 50;
  prize_hold(700);
  EXPECT_EQ(prize_pending(), 700);
  EXPECT_EQ(prize_pay_pending(), 700);
  EXPECT_EQ(prize_pay_pending(), 0);
  EXPECT_EQ(career.money, 800);
  EXPECT_EQ(career.event_winnings, 700);
  EXPECT_EQ(career.season_earnings, 750);
  // A second prize started over an unpaid one pays the first.
  prize_hold(10);
  prize_hold(20);
  EXPECT_EQ(career.money, 810);
  prize_pay_pending();
  EXPECT_EQ(career.money, 830);
  career.money = INT_MAX - 5;
  prize_add_money(100);
  EXPECT_EQ(career.money, INT_MAX);
  prize_add_money(INT_MIN);
  EXPECT_EQ(career.money, 0);
}

// --- Sponsors ------------------------------------------------------------------

class Sponsors : public Prize {
 protected:
  Sponsors() {
    // Six sponsors of our own, paying 100 .. 600 for a Pro Stock, the
    // cheapest with the lowest threshold.
    sponsor_init();
    for (int i = 0; i < 6; ++i) {
      Store* s = store_create();
      store_set_float(s, "threshold", 0.1f * float(i));
      store_set_float(s, "commitment", 2.0f);
      store_set_int(s, "Pro Stock series money", 100 * (i + 1));
      sponsor_add(("Sponsor " + std::to_string(i)).c_str(), s);
    }
    career.sponsor[0] = -1;
    career.commitment[0] = 0;
  }
  ~Sponsors() override { sponsor_release(); }
};

TEST_F(Sponsors, OffersFollowTheAppealAndTheRichestFiveAreOffered) {
  career.appeal[0] = 0.0f;
  sponsor_build_offers(0);
  ASSERT_EQ(sponsor_offers().size(), 1u);
  EXPECT_EQ(sponsor_offers()[0].name, "Sponsor 0");
  EXPECT_EQ(sponsor_offers()[0].events, 2);  // (0 - 0 + 1) x 2
  career.appeal[0] = 1.0f;
  sponsor_build_offers(0);
  ASSERT_EQ(sponsor_offers().size(), 5u);
  EXPECT_EQ(sponsor_offers()[0].name, "Sponsor 1");  // the cheapest of six is left out
  EXPECT_EQ(sponsor_offers()[4].name, "Sponsor 5");
  for (size_t i = 1; i < 5; ++i)
    EXPECT_GE(sponsor_offers()[i].events, sponsor_offers()[i - 1].events);
  EXPECT_LE(sponsor_offers()[4].events, 12);
  // Below every threshold but the first: only that one.
  career.appeal[0] = -1.0f;
  sponsor_build_offers(0);
  EXPECT_TRUE(sponsor_offers().empty());
}

TEST_F(Sponsors, TheCurrentSponsorIsOfferedOnceFirstWithItsCommitmentAndTheContractRunsOut) {
  career.appeal[0] = 1.0f;
  career.sponsor[0] = 5;
  career.commitment[0] = 3;
  sponsor_build_offers(0);
  ASSERT_EQ(sponsor_offers().size(), 5u);
  EXPECT_EQ(sponsor_offers()[0].sponsor, 5);
  EXPECT_EQ(sponsor_offers()[0].events, 3);
  for (size_t i = 1; i < sponsor_offers().size(); ++i) EXPECT_NE(sponsor_offers()[i].sponsor, 5);
  sponsor_snapshot_offers(0);
  EXPECT_EQ(sponsor_offers_changed(0), 0);
  career.commitment[0] = 0;
  sponsor_end_of_contract(0);
  EXPECT_EQ(career.sponsor[0], -1);
  EXPECT_EQ(sponsor_offers_changed(0), 1);
}

TEST_F(Sponsors, AppealDecaysByTheDayAndGrowsWithAnAMainPlacing) {
  build_season(1, 0);
  career.appeal[0] = 0.5f;
  sponsor_decay_appeal(40, 0);
  EXPECT_FLOAT_EQ(career.appeal[0], 0.3f);
  sponsor_decay_appeal(400, 0);
  EXPECT_FLOAT_EQ(career.appeal[0], 0.0f);
  Series& s = *series_current();
  career.current_main = 0;
  s.player.session_group = 0;
  main_results = SessionResultTable{};
  main_results.player_place = 0;
  sponsor_award_appeal();
  EXPECT_FLOAT_EQ(career.appeal[0], 0.4f);  // the demo's sponsor appeal, in full for a win
  main_results.player_place = 7;
  sponsor_award_appeal();
  EXPECT_NEAR(career.appeal[0], 0.4f + 0.4f * (1.0f - 0.75f * 7.0f / 14.0f), 1e-6f);
  // Promoted out of the B main: nothing.
  career.current_main = 1;
  s.player.session_group = 1;
  main_results.player_place = 0;
  const float before = career.appeal[0];
  sponsor_award_appeal();
  EXPECT_FLOAT_EQ(career.appeal[0], before);
}

// --- Wetness and wind ----------------------------------------------------------

TEST_F(Prize, TheTrackDriesByCarsLapsAndWindAndTheWaterTruckWetsIt) {
  water_set(0.5f, 0.0f, 0.0f);
  water_dry_track(8, 10);
  EXPECT_NEAR(water_wetness(), 0.492f, 1e-6f);
  water_set(0.5f, 1.0f, 1.0f);
  water_dry_track(8, 10);
  EXPECT_NEAR(water_wetness(), 0.468f, 1e-6f);
  water_dry_track(100000, 100);
  EXPECT_EQ(water_wetness(), 0.0f);
  random_seed(4);
  for (int i = 0; i < 200; ++i) {
    water_truck(nullptr);
    EXPECT_LE(water_wetness(), 1.0f);
    EXPECT_GT(water_wetness(), 0.85f);
  }
  build_season(1);
  water_init_event();
  EXPECT_EQ(water_wetness(), 0.0f);
  EXPECT_GE(water_wind(), 0.0f);
  EXPECT_LE(water_wind(), 1.0f);
}

TEST_F(Prize, WetnessAndWindTextsTakeTheNearestEndOutsideTheirRange) {
  CareerNeighbours n{};
  n.load_string = [](int id) -> const char* {
    switch (id) {
      case 82: return "calm";
      case 727: return "gale";
      case 726: return "dry";
      case 179: return "damp";
      case 746: return "soaked";
      default: return "?";
    }
  };
  career_set_neighbours(n);
  water_load_texts();
  EXPECT_STREQ(water_wind_text(-3.0f), "calm");
  EXPECT_STREQ(water_wind_text(1.0f), "gale");
  EXPECT_STREQ(water_career_wetness_text(1.5f), "soaked");
  EXPECT_STREQ(water_career_wetness_text(0.25f), "damp");
  EXPECT_STREQ(water_career_wetness_text(-0.5f), "dry");
  EXPECT_FATAL(water_wind_text(std::nanf("")), "invalid wind value nan");
  EXPECT_FATAL(water_career_wetness_text(std::nanf("")), "invalid wetness value nan");
  career_set_neighbours(CareerNeighbours{});
}

}  // namespace
