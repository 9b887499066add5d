// The tuning pages: page units both ways, the stagger, the damper texts,
// the corner weights' adjustment and read, and the gear steps' bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "GameStructure/sif_tuning.h"
#include "career/career_hooks.h"
#include "career/garage.h"
#include "career/loadsave.h"
#include "shell/shell.h"
#include "store/store.h"
#include "tests/GameStructure/garage_pages_fixture.h"
#include "tests/support/fatal.h"

namespace {

// Checks how the tuning pages carry values between the garage car and the shell store's "tuning
// car" section. A test prepares a page, which writes the car's values there in page units, changes
// some as a player would, then calls an update, step or read function. The results are read from
// the section or from the car. Weight adjustment and reading work on plain arrays, with no page at
// all.
class SifTuning : public GaragePagesTest {
 protected:
  void set(const char* key, float v) {
    store_push_section(shell_store, "tuning car");
    store_set_float(shell_store, key, v);
    store_pop_section(shell_store);
  }
  float get(const char* key) {
    store_push_section(shell_store, "tuning car");
    // The default lies far from the values the tests expect, so a key the page never wrote fails
    // the comparison.
    const float v = store_get_float(shell_store, key, -99.0f);
    store_pop_section(shell_store);
    return v;
  }
};

TEST_F(SifTuning, PagesConvertTheCarsValuesBothWays) {
  start(0);
  GarageCar& g = car();
  g.wheels[1].compression = 0.5f;
  g.wheels[1].rebound = 1.0f;
  g.wheels[3].weight_share = 0.31f;
  sif_prepare_tuning_suspension();
  EXPECT_FLOAT_EQ(get("front right compression"), 0.5f);
  // The page shows dampers from 0.2 to 0.8 for a car value of 0 to 1: 0.2 + 0.6 * 1.0 = 0.8, while
  // 0.5 stays 0.5.
  EXPECT_FLOAT_EQ(get("front right rebound"), 0.8f);
  sif_prepare_tuning_chassis();
  EXPECT_FLOAT_EQ(get("rr weight"), 31.0f);
  set("front right compression", 0.9f);  // past the page's range
  sif_read_tuning_suspension();
  // Reading back gives (0.9 - 0.2) / 0.6 = 1.17, which is held to 1.
  EXPECT_NEAR(g.wheels[1].compression, 1.0f, 1e-6);
  EXPECT_NEAR(g.wheels[1].rebound, 1.0f, 1e-6);
  sif_prepare_tuning_wheels();
  set("rear left size", 99.0f);
  sif_read_tuning_wheels();
  EXPECT_FLOAT_EQ(g.wheels[2].tire_size, 99.0f);
  // A compound the car has is fitted, one it lacks is not (the fixture's
  // car has compounds 1 and 2).
  const auto fit = [&](int selected) {
    store_push_section(shell_store, "tuning car");
    // One number holds both wheel and compound, as wheel * 5 + compound: 17 is wheel 3 with
    // compound 2.
    store_set_int(shell_store, "compound selected", selected);
    store_pop_section(shell_store);
    sif_set_tyre_compound();
  };
  fit(3 * 5 + 2);
  EXPECT_EQ(g.wheels[3].compound, 2);
  fit(3 * 5 + 0);
  // Compound 0 is not among the car's, so the wheel keeps the one it had.
  EXPECT_EQ(g.wheels[3].compound, 2);
  fit(4 * 5 + 1);  // no fifth wheel
  // The toggle is 1 just for the compound now on the wheel, using the same wheel * 5 + compound
  // number.
  EXPECT_EQ(sif_tyre_compound_toggle(3 * 5 + 2), 1);
  EXPECT_EQ(sif_tyre_compound_toggle(3 * 5 + 1), 0);
}

TEST_F(SifTuning, StaggerNeverGoesNegative) {
  start(0);
  sif_prepare_tuning_wheels();
  set("rear left size", 106.0f);
  set("rear right size", 105.0f);
  // The left tyre may not be larger than the right. The side just changed keeps its size and the
  // other follows: here the right rises from 105 to 106.
  sif_update_stagger_lr();
  EXPECT_FLOAT_EQ(get("rear right size"), 106.0f);
  EXPECT_FLOAT_EQ(get("stagger"), 0.0f);
  set("rear right size", 100.0f);
  // Now the right was changed, so the left comes down to 100 instead of the right going back up.
  sif_update_stagger_rr();
  EXPECT_FLOAT_EQ(get("rear left size"), 100.0f);
}

TEST_F(SifTuning, DamperAndShockTexts) {
  start(0);
  CareerNeighbours texts{};
  texts.load_string = [](int id) -> const char* {
    // One text a number, each kept, as the language table keeps them.
    static std::map<int, std::string> kept;
    // A map's entries stay where they are as others are added, so pointers handed out earlier
    // remain valid. The text carries its number, which lets the checks below tell which one was
    // asked for.
    return kept.try_emplace(id, "T" + std::to_string(id)).first->second.c_str();
  };
  career_set_neighbours(texts);
  // Sets the front left wheel's two damper values, has the texts updated for wheel 0, and returns
  // the compression text followed by the shock type.
  const auto damper = [&](float compression, float rebound) {
    set("front left compression", compression);
    set("front left rebound", rebound);
    store_push_section(shell_store, "tuning car");
    store_set_int(shell_store, "wheel to set", 0);
    store_pop_section(shell_store);
    sif_update_compression_string();
    return shell_text("tuning car", "front left compression string") + " " +
           shell_text("tuning car", "front left shock type");
  };
  EXPECT_EQ(damper(0.4f, 0.4f), "T634 T653");    // v = 0.333: soft; both medium
  EXPECT_EQ(damper(0.41f, 0.41f), "T402 T653");  // v = 0.35: medium
  EXPECT_EQ(damper(0.8f, 0.2f), "T255 T184");    // hard bump, soft rebound
  EXPECT_EQ(damper(0.3f, 0.7f), "T634 T677");    // soft bump, hard rebound
  // The two texts divide the range differently: 0.34 is v = 0.233, soft for the compression text,
  // yet still medium for the shock type.
  EXPECT_EQ(damper(0.34f, 0.66f), "T634 T653");  // the bands' edges are medium
  EXPECT_EQ(damper(0.7f, 0.5f), "T255 T144");
  store_push_section(shell_store, "tuning car");
  // Wheels run from 0 to 3, so 4 is the first number refused.
  store_set_int(shell_store, "wheel to set", 4);
  store_pop_section(shell_store);
  EXPECT_FATAL(sif_update_compression_string(),
               "Unknown wheel passed to sif_update_compression_string.");
}

TEST_F(SifTuning, CornerWeightsSettleWithinTheirRange) {
  float p[4] = {31, 25, 25, 25};
  sif_adjust_weights(0, p);
  // The changed corner keeps its 31 and the other three share the rest: (100 - 31) / 3 = 23.
  for (int k = 1; k < 4; ++k) EXPECT_NEAR(p[k], 23.0f, 1e-4);
  // The tightest case: with corner 3 held at 40, the other three must all drop to the floor of 20
  // to make 100.
  float q[4] = {40, 40, 40, 40};
  sif_adjust_weights(3, q);
  EXPECT_NEAR(q[0] + q[1] + q[2] + q[3], 100.0f, 1e-3);
  for (float v : q) EXPECT_GE(v, 20.0f);
  float bad[4] = {NAN, 90, -5, 200};
  sif_adjust_weights(0, bad);
  EXPECT_NEAR(bad[0] + bad[1] + bad[2] + bad[3], 100.0f, 1e-3);
  // A NaN fails both comparisons, so this also shows that none is left in the result.
  for (float v : bad) EXPECT_TRUE(v >= 20.0f && v <= 40.0f) << v;

  struct ReadCase {
    float percent[4], share[4];
  };
  // Shares are each percentage over their sum, so four 40s give 40 / 160 = 0.25. In the last row
  // the sum is 20 + 75 = 95, making the shares 20 / 95 and 25 / 95.
  const ReadCase reads[] = {{{40, 40, 40, 40}, {0.25f, 0.25f, 0.25f, 0.25f}},
                            {{10, 10, 10, 10}, {0.25f, 0.25f, 0.25f, 0.25f}},
                            {{20, 20, 20, 40}, {0.2f, 0.2f, 0.2f, 0.4f}},
                            // Not a number counts as the floor, 20 percent.
                            {{NAN, 25, 25, 25}, {4 / 19.0f, 5 / 19.0f, 5 / 19.0f, 5 / 19.0f}}};
  for (const ReadCase& r : reads) {
    float share[4];
    sif_weights_from_percent(r.percent, share);
    float sum = 0;
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(share[k], r.share[k], 1e-4) << k;
      sum += share[k];
    }
    EXPECT_NEAR(sum, 1.0f, 1e-4);
  }
}

struct GearCase {
  const char* name;
  float previous, gear, next;  // -1: none
  float step, result;
};
const GearCase kGears[] = {
    {"UpToBelowThePrevious", 1.5f, 1.42f, 0.5f, 0.05f, 1.45f},
    {"DownToAboveTheNext", 1.5f, 0.1f, 0.5f, -0.05f, 0.55f},
    {"FirstStopsAtFour", -1, 4.0f, 2.0f, 0.05f, 4.0f},
    {"FourthStopsAtTheFloor", 1.0f, 0.1f, -1, -0.05f, 0.1f},
    {"PlainStep", 2.0f, 1.5f, 1.0f, 0.05f, 1.55f},
};

TEST_F(SifTuning, GearStepsKeepEachRatioBelowTheOneBefore) {
  start(0);
  sif_prepare_tuning_performance();
  for (const GearCase& c : kGears) {
    set("first", c.previous);
    set("second", c.gear);
    set("third", c.next);
    // A negative neighbour in the table becomes a null key, which tells the step that there is no
    // gear on that side.
    tunecar_step_gear_ratio(c.previous < 0 ? nullptr : "first", "second",
                            c.next < 0 ? nullptr : "third", c.step);
    EXPECT_NEAR(get("second"), c.result, 1e-5) << c.name;
  }
  set("final drive", 5.98f);
  // Less than a full step remains, so the drive lands on 6.0 exactly.
  sif_final_drive_up();
  EXPECT_FLOAT_EQ(get("final drive"), 6.0f);
}

// The pages' bounds and steps are the set-up table's rows.
TEST_F(SifTuning, PageLimitsAndStepsAreTheSetUpTablesRows) {
  // Expected values come from the table's rows rather than literals, so a page that kept its own
  // copy of a bound or step would fail once the table changed.
  const SetupRange& gears = loadsave_setup_range(SetupValue::kGearRatio);
  const SetupRange& drive = loadsave_setup_range(SetupValue::kFinalDrive);
  const SetupRange& weight = loadsave_setup_range(SetupValue::kWeightShare);
  start(0);
  sif_prepare_tuning_performance();
  set("final drive", 5.0f);
  sif_final_drive_up();
  EXPECT_FLOAT_EQ(get("final drive"), 5.0f + drive.step);
  sif_final_drive_down();
  // Two steps down undo the step up and go one below the start.
  sif_final_drive_down();
  EXPECT_FLOAT_EQ(get("final drive"), 5.0f - drive.step);
  set("final drive", drive.low[0]);
  sif_final_drive_down();
  EXPECT_FLOAT_EQ(get("final drive"), drive.low[0]);
  set("final drive", drive.high[0]);
  sif_final_drive_up();
  EXPECT_FLOAT_EQ(get("final drive"), drive.high[0]);
  // A lone gear steps by the row's step and stops at its bounds.
  set("second", 2.0f);
  // With both neighbours null, only the row's own bounds can stop the gear.
  tunecar_step_gear_ratio(nullptr, "second", nullptr, gears.step);
  EXPECT_FLOAT_EQ(get("second"), 2.0f + gears.step);
  set("second", gears.high[0]);
  tunecar_step_gear_ratio(nullptr, "second", nullptr, gears.step);
  EXPECT_FLOAT_EQ(get("second"), gears.high[0]);
  // A corner's weight stays within the row, in percent.
  float p[4] = {5, 25, 25, 25};
  sif_adjust_weights(0, p);
  // The row holds shares of one and the page uses percent, hence the factor of 100.
  EXPECT_FLOAT_EQ(p[0], weight.low[0] * 100.0f);
  float q[4] = {90, 25, 25, 25};
  sif_adjust_weights(0, q);
  EXPECT_FLOAT_EQ(q[0], weight.high[0] * 100.0f);
}

}  // namespace
