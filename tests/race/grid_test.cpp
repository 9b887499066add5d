// Grids, the rolling start and the yellow-flag formation on the demo oval:
// rows and columns behind the start line, the settings' checks, the
// controllers pulling cars to their slots, and the formation order.
#include "race/grid.h"

#include <cmath>
#include <string>
#include <vector>

#include "QS2/engine.h"
#include "catalogue/carlist.h"
#include "catalogue/tracklist.h"
#include "core/cleanup.h"
#include "race/car.h"
#include "race/lap_tracking.h"
#include "store/main_store.h"
#include "store/store.h"
#include "store/thread_context.h"
#include "tests/race/race_fixture.h"
#include "tests/support/case_names.h"
#include "tests/support/scene_driver.h"
#include "tests/support/scene_fixture.h"
#include "tools/demo/car_demo.h"
#include "tools/demo/lap_demo.h"
#include "tools/demo/qs2_demo.h"

namespace {

constexpr float kMass = 130.0f;
// Metres in world units.
constexpr float kM = kDemoUnitsPerMetre;

// The demo oval's sections with keys of the rolling start replaced (or
// removed when the value is empty).
std::string sections_with(std::initializer_list<std::pair<std::string, std::string>> changes) {
  std::string text = lap_demo_oval_start_sections();
  for (const auto& [key, value] : changes) {
    const size_t at = text.find("\n" + key + " = ");
    if (at != std::string::npos) text.erase(at + 1, text.find('\n', at + 1) - at);
    if (!value.empty()) text.insert(text.find("\n[yellow flag]"), "\n" + key + " = " + value);
  }
  return text;
}
std::string sections_with(const std::string& key, const std::string& value) {
  return sections_with({{key, value}});
}

class Grid : public RaceTest {
 protected:
  Grid() : saved_store(thread_context()->current_store) {
    thread_context()->current_store = main_store;
    cleanup_run_all();
    QS2_ResetEngineState();
    QS2_SetDriverRecord(0, scene_driver());
    QS2_Init();
    scene = scene_fixture_build(qs2_demo_oval_track(), dir.file("oval.qs2"));
    write("tracks/oval/oval.lt", lap_demo_oval_line());
    for (int slot = 0; slot < kCarSlots; ++slot) {
      const std::vector<uint8_t> bytes = car_demo_oval_grid_snapshot(slot);
      write("tracks/oval/record/car" + std::to_string(slot) + ".phy",
            std::string(bytes.begin(), bytes.end()));
    }
    LT_test_reset();
    race_event_grid_test_reset();
  }
  ~Grid() override {
    race_event_free_grid();
    race_event_grid_test_reset();
    LT_Kill();
    LT_test_reset();
    scene_fixture_free(scene);
    QS2_ResetEngineState();
    cleanup_run_all();
    thread_context()->current_store = saved_store;
  }
  // The race on the oval with these start sections and `count` cars of `car`.
  void start(int count, const std::string& sections = lap_demo_oval_start_sections(),
             const char* car = "demo") {
    write_store_sections("tracks/oval/track.str", sections);
    // A second start in one test begins afresh.
    race_event_free_grid();
    LT_Kill();
    carlist_free();
    tracklist_free();
    build_catalogues();
    choose_car(car);
    choose_track("oval");
    car_count = count;
    for (int i = 0; i < kCarSlots; ++i) {
      cars[i].mass = kMass;
      cars[i].inv_mass = 1.0f / kMass;
      cars[i].num_gears = 4;
    }
    LT_Init();
    race_event_prepare_grid();
  }
  // One physics frame of a point-mass stand-in for the car physics: the
  // collected force moves the momentum, the momentum the car; the car
  // faces where it goes. Then lap tracking.
  static void step_cars() {
    for (int i = 0; i < car_count; ++i) {
      CarState& c = cars[i];
      c.momentum = {c.momentum.x + c.force.x, 0.0f, c.momentum.z + c.force.z};
      c.force = c.torque = Vector3{};
      c.position = {c.position.x + c.momentum.x * c.inv_mass, c.position.y,
                    c.position.z + c.momentum.z * c.inv_mass};
      c.reference_point = c.position;
      Vector3 f = c.momentum;
      if (QS2_Normalise3(&f) > 0.0f) {
        c.forward = f;
        c.up = {0, 1, 0};
        QS2_Cross3(&c.right, &c.up, &c.forward);
      }
    }
    LT_Update();
  }
  Store* saved_store;
  SceneFixture* scene = nullptr;
};

struct WidthCase {
  const char* name;
  int width;
  int count;
};
void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.name; }

class GridWidths : public Grid, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(GridWidths, FrontRowStandsOnTheStartLineAtTheGreenFlag) {
  const WidthCase& w = GetParam();
  start(w.count, sections_with("car width", std::to_string(w.width)));
  ASSERT_EQ(race_event_grid_columns(), w.width);
  const float time = race_event_rolling_start_time();
  race_event_place_cars(1, time);
  for (int i = 0; i < w.count; ++i) {
    const int row = i / w.width, column = i % w.width;
    const float x = -12.0f * kM * float(row);  // the start line is at x = 0 on the south straight
    if (x < -70.0f * kM) break;                // rows further back near the west turn
    const float fraction = w.width == 1 ? 0.3f : 0.3f + 0.4f * float(column) / float(w.width - 1);
    const CarState& c = cars[i];
    EXPECT_NEAR(c.position.x, x, 0.3f * kM) << "car " << i;
    EXPECT_NEAR(c.position.z, (-68.0f + (1.0f - 2.0f * fraction) * 8.5f) * kM, 0.05f * kM)
        << "car " << i;
    EXPECT_NEAR(c.position.y, 4.3f, 1e-3f) << "car " << i;  // a Pro Stock's placement height
    EXPECT_NEAR(c.forward.x, 1.0f, 1e-3f);
    EXPECT_NEAR(c.up.y, 1.0f, 1e-4f);
    EXPECT_NEAR(c.right.z, -1.0f, 1e-3f);
  }
  // Slots from the car count on are never touched.
  if (w.count < kCarSlots) {
    EXPECT_EQ(cars[w.count].position.y, 0.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, GridWidths,
                         ::testing::Values(WidthCase{"single_file", 1, 8},
                                           WidthCase{"two_abreast", 2, 16},
                                           WidthCase{"three_abreast_eight_cars", 3, 8},
                                           WidthCase{"ten_abreast", 10, 16}),
                         case_name);

TEST_F(Grid, CarSevenOfThreeAbreastIsInRowTwoColumnOne) {
  start(16, sections_with("car width", "3"));
  race_event_place_cars(1, race_event_rolling_start_time());
  EXPECT_NEAR(cars[7].position.x, -24.0f * kM, 0.3f * kM);
  EXPECT_NEAR(cars[7].position.z, -68.0f * kM, 0.05f * kM);  // the middle column
}

TEST_F(Grid, FrontRowRollsUpToTheLineAtTheStartSpeed) {
  // A Concept Modified in slot 0 keeps the speed as written: with a time of
  // 5 and a speed of 60 the front row starts 300 behind the line.
  start(4, sections_with({{"speed", "60.0"}, {"time", "5.0"}}), "modified");
  EXPECT_FLOAT_EQ(race_event_rolling_start_speed(), 60.0f);
  const LapLine column = LT_offset_line(0.3f);
  const float lap = LT_total_length(LT_segment_lengths(column));
  float moved = race_event_slot_distance(0, 5.0f) - race_event_slot_distance(0, 0.0f);
  if (moved < 0.0f) moved += lap;
  EXPECT_NEAR(moved, 300.0f, 1e-2f);
  // Row 1 is one forward spacing behind row 0 at any time.
  EXPECT_NEAR(race_event_slot_distance(0, 2.0f) - race_event_slot_distance(2, 2.0f), 12.0f * kM,
              1e-3f * kM);
  race_event_place_cars(1, 5.0f);
  // Rolling at the start speed (per physics step), the wheels spinning with it.
  EXPECT_NEAR(QS2_Length3(&cars[0].momentum) * cars[0].inv_mass * 57.0f, 60.0f, 1e-3f);
  EXPECT_NEAR(cars[0].momentum.x * cars[0].inv_mass * 57.0f, 60.0f, 1e-2f);
  EXPECT_FLOAT_EQ(cars[0].wheels[2].spin, 60.0f * kMass * 0.0005316321f);
  EXPECT_EQ(cars[0].angular_momentum.y, 0.0f);
  EXPECT_NEAR(cars[0].position.y, 4.8f, 1e-3f);  // a Concept Modified's placement height
  EXPECT_NEAR(cars[0].position.x, 0.0f, 0.3f * kM);
}

TEST_F(Grid, ClassOfSlotZeroScalesBothSpeeds) {
  start(2, sections_with("speed", "100.0"));
  EXPECT_FLOAT_EQ(race_event_rolling_start_speed(), 65.0f);
  EXPECT_FLOAT_EQ(race_event_yellow_speed(), 40.0f * kM * 0.65f);
  race_event_free_grid();
  start(2, sections_with("speed", "100.0"), "latemodel");
  EXPECT_FLOAT_EQ(race_event_rolling_start_speed(), 80.0f);
}

TEST_F(Grid, YellowTimingComesFromTheGameStore) {
  store_push_section(main_store, "yellow flag info");
  store_set_float(main_store, "duration", 12.5f);
  store_pop_section(main_store);
  start(2);
  EXPECT_FLOAT_EQ(race_event_yellow_delay(), 1.0f);
  EXPECT_FLOAT_EQ(race_event_yellow_duration(), 12.5f);
}

struct BadStart {
  const char* name;
  std::string key, value;
  std::string message;
};
void PrintTo(const BadStart& b, std::ostream* os) { *os << b.name; }

class BadRollingStart : public Grid, public ::testing::WithParamInterface<BadStart> {};

TEST_P(BadRollingStart, IsFatalNamingTheTrack) {
  const BadStart& b = GetParam();
  EXPECT_FATAL(start(2, sections_with(b.key, b.value)), b.message);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, BadRollingStart,
    ::testing::Values(BadStart{"width_zero", "car width", "0",
                               "rolling start car width for track oval is invalid (found 0, must "
                               "be between 1 and 10)"},
                      BadStart{"width_eleven", "car width", "11",
                               "rolling start car width for track oval is invalid (found 11, must "
                               "be between 1 and 10)"},
                      BadStart{"width_missing", "car width", "",
                               "rolling start car width for track oval is invalid (found 0, must "
                               "be between 1 and 10)"},
                      BadStart{"speed_missing", "speed", "",
                               "rolling start speed for track oval missing or negative"},
                      BadStart{"speed_negative", "speed", "-3.0",
                               "rolling start speed for track oval missing or negative"},
                      BadStart{"time_missing", "time", "",
                               "rolling start time for track oval missing or negative"}),
    case_name);

TEST_F(Grid, RollingStartPullsEveryCarOntoItsMovingSlot) {
  start(6);
  race_event_place_cars(1, 0.0f);
  // Knock car 3 three metres off its slot, across the track.
  cars[3].position.z += 3.0f * kM;
  const LapLine columns[2] = {LT_offset_line(0.3f), LT_offset_line(0.7f)};
  const LapLengths lengths[2] = {LT_segment_lengths(columns[0]), LT_segment_lengths(columns[1])};
  float worst = 0;
  for (int frame = 0; frame < 6 * 57; ++frame) {
    race_event_place_cars(0, float(frame) / 57.0f);
    for (int i = 0; i < car_count; ++i) EXPECT_EQ(cars[i].force.y, 0.0f);
    step_cars();
    if (frame < 3 * 57) continue;
    for (int i = 0; i < car_count; ++i) {
      Vector3 slot, along;
      LT_pos_at_distance(&slot, &along, columns[i % 2], lengths[i % 2],
                         race_event_slot_distance(i, float(frame + 1) / 57.0f));
      const float dx = cars[i].position.x - slot.x, dz = cars[i].position.z - slot.z;
      worst = std::fmax(worst, std::sqrt(dx * dx + dz * dz));
    }
  }
  // Each car rides within a car length of its slot.
  EXPECT_LT(worst, 4.0f * kM);
  // At the green flag the front row crosses the line side by side.
  EXPECT_NEAR(cars[0].position.x, cars[1].position.x, 1.0f * kM);
  EXPECT_NEAR(cars[0].position.x, 0.0f, 4.0f * kM);
  EXPECT_GT(cars[0].position.x, cars[2].position.x + 8.0f * kM);
}

TEST_F(Grid, OrientationControllerTurnsTheCarTowardsItsLine) {
  start(2);
  race_event_place_cars(1, 0.0f);
  // Turned 20 degrees to the left (towards the infield) of the straight.
  CarState& c = cars[0];
  const float a = 20.0f * 3.14159265f / 180.0f;
  c.forward = {std::cos(a), 0.0f, std::sin(a)};
  c.up = {0, 1, 0};
  QS2_Cross3(&c.right, &c.up, &c.forward);
  c.torque = c.angular_momentum = Vector3{};
  race_event_place_cars(0, 0.0f);
  // A turn to the right about up: negative y with right = up x forward.
  EXPECT_LT(c.torque.y, 0.0f);
  EXPECT_NEAR(c.torque.x, 0.0f, std::fabs(c.torque.y) * 0.05f);
}

TEST_F(Grid, FormationFollowsRaceOrderWithoutRetiredCars) {
  start(5);
  race_event_place_cars(1, race_event_rolling_start_time());
  for (int frame = 0; frame < 57; ++frame) {
    race_event_place_cars(0, race_event_rolling_start_time());
    step_cars();
  }
  // Race order is grid order, car 1 (level with car 0) ahead of it.
  ASSERT_EQ(LT_GetCarInPosition(0), 1);
  ASSERT_EQ(LT_GetCarInPosition(4), 4);
  cars[2].retired = 1;
  race_event_build_formation();
  ASSERT_EQ(race_event_formation_count(), 4);
  // By distance along the yellow line, largest first: cars 0 and 1 are level
  // there, and of equal distances the earlier slot stays first.
  EXPECT_EQ(race_event_formation_car(0), 0);
  EXPECT_EQ(race_event_formation_car(1), 1);
  EXPECT_EQ(race_event_formation_car(2), 3);
  EXPECT_EQ(race_event_formation_car(3), 4);
  // A retired leader leaves the lead to the next car: car 0 leads, and
  // nobody is a lap down.
  cars[1].retired = 1;
  race_event_build_formation();
  ASSERT_EQ(race_event_formation_count(), 3);
  EXPECT_EQ(race_event_formation_car(0), 0);
  EXPECT_EQ(race_event_formation_car(2), 4);
  EXPECT_EQ(race_event_formation_car(-1), -1);
  EXPECT_EQ(race_event_formation_car(3), -1);
}

TEST_F(Grid, SingleCarHasNoFormation) {
  start(1);
  race_event_place_cars(1, 0.0f);
  step_cars();
  race_event_build_formation();
  EXPECT_EQ(race_event_formation_count(), 0);
}

TEST_F(Grid, FormationLinesTheCarsUpBehindTheLeaderUntilTheGreen) {
  start(4);
  const float green = race_event_rolling_start_time();
  race_event_place_cars(1, green);
  for (int frame = 0; frame < 57; ++frame) {
    race_event_place_cars(0, green);
    step_cars();
  }
  race_event_build_formation();
  ASSERT_EQ(race_event_formation_count(), 4);
  const float yellow_start = 20.0f;
  race_event_start_formation(yellow_start);
  EXPECT_EQ(race_event_is_yellow(), 1);
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(cars[race_event_formation_car(k)].control_source, kControlNone);
  EXPECT_FLOAT_EQ(race_event_yellow_countdown(yellow_start + 4.0f), -6.0f);

  for (int frame = 0; frame < 10 * 57; ++frame) {
    race_event_formation_step(yellow_start + float(frame) / 57.0f);
    step_cars();
  }
  // Single file on the middle of the track, 14 m apart in race order.
  const LapLine middle = LT_offset_line(0.5f);
  const LapLengths middle_lengths = LT_segment_lengths(middle);
  const float lap = LT_total_length(middle_lengths);
  for (int k = 1; k < 4; ++k) {
    const int ahead = race_event_formation_car(k - 1), car = race_event_formation_car(k);
    float gap = LT_distance_along_line(ahead, middle, middle_lengths) -
                LT_distance_along_line(car, middle, middle_lengths);
    if (gap < 0.0f) gap += lap;
    EXPECT_NEAR(gap, 14.0f * kM, 3.0f * kM) << "behind position " << k - 1;
    // Pursuing a point ahead, a car runs inside the middle line in the
    // turns, but stays on the racing surface.
    EXPECT_LT(std::fabs(LT_lateral_offset(car, middle)), 6.5f * kM) << "position " << k;
  }
  race_event_end_formation();
  EXPECT_EQ(race_event_is_yellow(), 0);
}

}  // namespace
