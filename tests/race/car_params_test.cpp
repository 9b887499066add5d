// Car parameter files, the simulation-level blends and car initialisation.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "core/path.h"
#include "race/car.h"
#include "race/car_hooks.h"
#include "race/car_params.h"
#include "race/car_step.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/race/race_fixture.h"
#include "tests/race/race_option.h"
#include "tests/support/demo_world.h"
#include "tools/demo/car_demo.h"

namespace {

// Each test starts from the catalogues with car "demo" on track "oval", rewrites parameter files
// where needed, calls car_load_params for a slot and then reads cars[slot]. Files must be written
// before the load, since it is the load that reads them.
class CarParams : public RaceTest {
 protected:
  CarParams() {
    build_catalogues();
    choose_car("demo");
    choose_track("oval");
  }
  // The global file with `extra` added and the keys named in `without` left
  // out, of the stocker's own file too (the demo's gives its wheel radii).
  void write_global(const std::vector<std::string>& without, const std::string& extra = "") {
    // A key counts as dropped only on an exact name match, so leaving out "body base 1" does not
    // touch any longer name that begins the same way.
    std::vector<CarDemoKey> keys;
    for (const CarDemoKey& k : car_demo_global_params()) {
      bool drop = false;
      for (const std::string& w : without) drop |= w == k.key;
      if (!drop) keys.push_back(k);
    }
    // `extra` goes after the kept keys, so a test can drop a key and put it back with another
    // value in one call.
    write("global_cars/params.str", car_demo_params_text(keys) + extra);
    const std::string own_path = "cars/demo/data/default/params.str";
    // The car's own file overrides the global one, so a key left in it would still be found and
    // the test would not see it missing.
    std::string own = demo_world_read(dir.path(), own_path), kept;
    for (size_t at = 0; at < own.size();) {
      // find returns npos when the last line has no newline; the min turns that into the last
      // index. With 20 characters and a line starting at 15, end becomes 19 + 1 = 20, so the line
      // is kept whole and the loop ends.
      const size_t end = std::min(own.find('\n', at), own.size() - 1) + 1;
      const std::string line = own.substr(at, end - at);
      bool drop = false;
      // rfind with position 0 tests only the start of the line. The " =" stops a key from matching
      // a longer one, and relies on the file having exactly one space before the sign.
      for (const std::string& w : without) drop |= line.rfind(w + " =", 0) == 0;
      if (!drop) kept += line;
      at = end;
    }
    write(own_path, kept);
  }
};

TEST_F(CarParams, DemoStockerFillsItsRecord) {
  car_load_params(0);
  const CarState& c = cars[0];
  // Lengths in the demo's data are in metres and the record holds game units, so the expected
  // lengths below are multiplied by this factor.
  constexpr float kM = kDemoUnitsPerMetre;
  EXPECT_FLOAT_EQ(c.mass, 33.0f);
  EXPECT_FLOAT_EQ(c.inv_mass, 1.0f / 33.0f);
  EXPECT_FLOAT_EQ(c.velocity_scale, 1.0f / 33.0f);
  EXPECT_FLOAT_EQ(c.acceleration_factor, 710.0f * 0.0005633803f);
  EXPECT_FLOAT_EQ(c.acceleration_reciprocal, 1.0f);
  EXPECT_EQ(c.max_gear, 4);
  EXPECT_EQ(c.num_gears, 4);
  // Left wheels and left roof spheres mirror the right ones.
  EXPECT_FLOAT_EQ(c.wheels[0].local_position.x, -0.8f * kM);
  // The wheel order used throughout is front left, front right, back left, back right: even
  // indexes have negative x, and 2 and 3 have negative z.
  EXPECT_FLOAT_EQ(c.wheels[1].local_position.x, 0.8f * kM);
  EXPECT_FLOAT_EQ(c.wheels[2].local_position.z, -1.35f * kM);
  EXPECT_FLOAT_EQ(c.roof_spheres[2].base.x, -0.6f * kM);
  // The scale maps full travel onto one byte: a wheel at its limit of 0.25 m gives 255.
  EXPECT_FLOAT_EQ(c.wheels[0].travel_byte_scale, 255.0f / (0.25f * kM));
  // Front wheels take 0.6 of the wheel inertia; the effective inertia uses all of it.
  const float inertia = 30.0f * kCarDemoMassRatio;
  EXPECT_FLOAT_EQ(c.wheels[0].wheel_inertia, 0.6f * inertia);
  EXPECT_FLOAT_EQ(c.wheels[0].effective_inertia, 0.33f * kM * 0.33f * kM * inertia * 0.7f);
  EXPECT_FLOAT_EQ(c.wheels[3].fwd_resist_width, 1.6f);
  EXPECT_FLOAT_EQ(c.ai_rolling_factor, 1.175f / 1.6f);
  EXPECT_EQ(c.body_point_count, 5);
  EXPECT_FLOAT_EQ(c.body_points[1].radius, 0.45f * kM);
  EXPECT_EQ(c.num_exhausts, 2);
  EXPECT_FLOAT_EQ(c.exhausts[1].z, 0.1f * kM);
  EXPECT_EQ(c.righting, 1);
  EXPECT_DOUBLE_EQ(c.conditions.part_conditions[7], 1.0);
  EXPECT_EQ(c.wheels[2].tyre_compound, 2);
  // The traction blend is one global, not a field of the car; loading slot 0 sets it.
  EXPECT_FLOAT_EQ(traction_blend, 0.6f);
  // The farthest point is the outside of a back roof sphere.
  const float reach = (std::sqrt(0.6f * 0.6f + 1.35f * 1.35f + 1.1f * 1.1f) + 0.3f) * kM;
  // The centre of that sphere lies sqrt(3.3925), about 1.842 m, from the origin; adding the 0.3 m
  // radius gives about 2.142 m before scaling. The tolerance allows for a different order of
  // rounding.
  EXPECT_NEAR(c.bounding_radius, reach, 1e-4f);
}

// With four gears, records 0 to 3 are the gears and record 4 is the final drive, so its place
// moves with the gear count.
TEST_F(CarParams, GearTableHoldsTheFinalDriveAfterTheLastGear) {
  car_load_params(0);
  const CarState& c = cars[0];
  const float radius = 0.33f * kDemoUnitsPerMetre;
  // A gear's speed factor divides the wheel radius by the product of the final drive and the
  // gear's own ratio, so a change to either must recompute it.
  EXPECT_FLOAT_EQ(c.gears[0].speed_factor, radius * 0.0018371887f / (4.7f * 2.47f));
  EXPECT_FLOAT_EQ(c.gears[3].speed_factor, radius * 0.0018371887f / (4.7f * 0.97f));
  EXPECT_FLOAT_EQ(c.gears[4].rev_ratio, 4.7f);
  EXPECT_FLOAT_EQ(c.gears[4].inertia, 0.4f * std::pow(4.7f, 0.8f));
  // The final drive is not a gear to be driven in, so it gets no speed of its own.
  EXPECT_FLOAT_EQ(c.gears[4].speed_factor, 0.0f);
  EXPECT_FLOAT_EQ(c.gears[2].change_up, 6800.0f);
  // Records past the last gear hold a shift point of 1000000, far above the 6800 of a real gear.
  EXPECT_FLOAT_EQ(c.gears[4].change_up, 1000000.0f);
  EXPECT_FLOAT_EQ(c.gears[9].change_down, 1000000.0f);
}

TEST_F(CarParams, CarFileOverridesTheGlobalDefaults) {
  // The late model is loaded into slot 3, so the test also shows that the record filled is the one
  // asked for and not slot 0.
  choose_car("latemodel");
  car_load_params(3);
  const CarState& c = cars[3];
  EXPECT_EQ(c.num_gears, 4);
  EXPECT_EQ(c.max_gear, 2);        // the plain Late Model class
  EXPECT_FLOAT_EQ(c.mass, 33.0f);  // inherited
  EXPECT_FLOAT_EQ(c.gears[0].rev_ratio, 1.39f);
  EXPECT_FLOAT_EQ(c.gears[4].rev_ratio, 4.7f);
  EXPECT_FLOAT_EQ(traction_blend, 0.0f);  // only car 0 sets it
}

// The level picks between the arcade values and the full simulation. At 0 the arcade figures apply
// in full, so the back tyre is 1.6 x 0.8 = 1.28 wide; the "percentage" is a plain fraction.
TEST_F(CarParams, BlendsFollowTheSimulationLevel) {
  write("cars/demo/data/default/params.str",
        "simulation level = 0.0\r\narcade move scale = 0.5\r\narcade tyre width percentage = "
        "0.8\r\n");
  car_load_params(0);
  EXPECT_FLOAT_EQ(cars[0].player_simulation_blend, 0.0f);
  EXPECT_FLOAT_EQ(cars[0].player_simulation_excess, 0.0f);
  EXPECT_FLOAT_EQ(cars[0].player_move_scale, 0.5f);
  EXPECT_FLOAT_EQ(cars[0].wheels[2].tyre_width, 1.6f * 0.8f);

  // This write replaces the whole file. At level 1 the tyre keeps its 1.6 although the arcade
  // width is still given.
  write("cars/demo/data/default/params.str",
        "simulation level = 1.0\r\narcade tyre width percentage = 0.8\r\n");
  car_load_params(0);
  EXPECT_FLOAT_EQ(cars[0].player_simulation_blend, 1.0f);
  EXPECT_FLOAT_EQ(cars[0].speed_blend, 1.0f);
  EXPECT_FLOAT_EQ(cars[0].player_simulation_excess, 1.0f);
  EXPECT_FLOAT_EQ(cars[0].player_move_scale, 1.0f);
  EXPECT_FLOAT_EQ(cars[0].wheels[2].tyre_width, 1.6f);
}

TEST_F(CarParams, PreparedDriveOptionsReplaceTheCarsLevelFromTheNextSession) {
  // The stored level (0.4) differs from the one handed to the session (0.5), so the checks can
  // tell which of the two reached the car.
  store_push_section(main_store, "drive options");
  store_set_float(main_store, "simulation level", 0.4f);
  store_pop_section(main_store);
  // Not prepared by the menu shell yet: the car's own level.
  race_settings_begin_session(0.5f);
  car_load_params(0);
  EXPECT_NE(cars[0].player_simulation_blend, 0.5f);
  // The flag has to be set before the session begins; the session is therefore begun again, and
  // the car loaded again, before the level is checked.
  car_drive_options_ready = 1;
  race_settings_begin_session(0.5f);
  car_load_params(0);
  EXPECT_FLOAT_EQ(cars[0].player_simulation_blend, 0.5f);
  // The game store is left in "drive options".
  EXPECT_FLOAT_EQ(store_get_float(main_store, "simulation level", -1.0f), 0.4f);
}

TEST_F(CarParams, ComputerDriversTakeFullSimulationBlends) {
  write("cars/demo/data/default/params.str", "simulation level = 0.2\r\n");
  // Loading fills the player's blends from the file, and choosing the control source then decides
  // which blends the car runs with, so the load comes first.
  car_load_params(1);
  car_set_control_source(1, kControlComputer, kMotionSimulated);
  EXPECT_FLOAT_EQ(cars[1].simulation_blend, 1.0f);
  EXPECT_FLOAT_EQ(cars[1].simulation_excess, 1.0f);
  EXPECT_FLOAT_EQ(cars[1].move_scale, 1.0f);
  car_set_control_source(1, kControlPlayer, kMotionSimulated);
  // The blend is not the level itself: a level of 0.2 gives a blend of 0.25.
  EXPECT_FLOAT_EQ(cars[1].simulation_blend, 0.25f);
  EXPECT_EQ(car_player, 1);
  // Another car taking the player's place leaves this one without controls.
  car_set_control_source(2, kControlPlayer, kMotionSimulated);
  EXPECT_EQ(cars[1].control_source, kControlNone5);
  EXPECT_EQ(car_player, 2);
}

TEST_F(CarParams, RecordedControlsPlaceTheCarFromItsSnapshot) {
  // The explicit length of 192 keeps the zero bytes of the binary snapshot; a string built from
  // the pointer alone would end at the first one.
  write("tracks/oval/record/car0.phy",
        std::string(reinterpret_cast<const char*>(car_demo_oval_grid_snapshot(0).data()), 192));
  std::vector<std::string> loaded;
  // The hook is a lambda without captures, so it can reach the local vector only through a static
  // pointer, which is set again on each run.
  static std::vector<std::string>* sink;
  sink = &loaded;
  CarNeighbours hooks{};
  hooks.control_record_load = [](const char* path, int) { sink->push_back(path); };
  car_set_neighbours(&hooks);
  car_load_params(0);
  car_set_control_source(0, kControlRecorded, kMotionSimulated);
  EXPECT_FLOAT_EQ(cars[0].forward.x, 1.0f);
  EXPECT_EQ(cars[0].gear, 1);
  // The assertion ends the test if nothing was loaded, so the next line does not index an empty
  // vector.
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0], "data\\tracks\\oval\\record\\car0.con");
}

TEST_F(CarParams, NoDefaultBodyMeansNoPointsWithoutBases) {
  write_global(
      {"nodefbody", "body base 0", "body base 1", "body base 2", "body base 3", "body base 4"});
  car_load_params(0);
  // Without the "nodefbody" key and without bases, the car gets a single default point at the core
  // base with radius 3.5.
  EXPECT_EQ(cars[0].body_point_count, 1);
  EXPECT_FLOAT_EQ(cars[0].body_points[0].base.y, 0.6f * kDemoUnitsPerMetre);  // the core base
  EXPECT_FLOAT_EQ(cars[0].body_points[0].radius, 3.5f);
  // The global file is rebuilt from the full key list on each call, so "nodefbody" is back here
  // and suppresses the default point. The car's own file is filtered from its current contents, so
  // keys dropped from it earlier stay out.
  write_global({"body base 0", "body base 1", "body base 2", "body base 3", "body base 4"});
  car_load_params(0);
  EXPECT_EQ(cars[0].body_point_count, 0);
}

TEST_F(CarParams, RoofSphereRadiiFallBackToTheOuterRadius) {
  // The back radius is written as a raw 0.2, without the metre factor, and is expected back
  // unscaled; the front one is missing and takes the scaled outer radius.
  write_global({"roof front radius"}, "roof back radius = 0.2\r\n");
  car_load_params(0);
  EXPECT_FLOAT_EQ(cars[0].roof_spheres[0].radius, 0.3f * kDemoUnitsPerMetre);
  EXPECT_FLOAT_EQ(cars[0].roof_spheres[3].radius, 0.2f);
}

TEST_F(CarParams, WingPositionDefaultsToTheOrigin) {
  write_global({"wing pos"});
  // The slot starts with a non-zero position, so the check fails if the loader merely leaves the
  // field alone when the key is absent.
  cars[0].wing_pos = {1, 2, 3};
  car_load_params(0);
  EXPECT_FLOAT_EQ(cars[0].wing_pos.y, 0.0f);
}

TEST_F(CarParams, GearCountsAndArraySizesAreChecked) {
  // The helper writes `n` gears with freely chosen array lengths. A valid file needs n + 1 ratios,
  // the last being the final drive, but only n change-up and n change-down points.
  auto gears = [&](int n, int ratios, int ups, int downs) {
    auto array = [](int count, const char* value) {
      std::string s = "{";
      for (int i = 0; i < count; ++i) s += std::string(i ? "," : "") + value;
      return s + "}";
    };
    write("cars/demo/data/default/params.str",
          "num gears = " + std::to_string(n) + "\r\nrev ratio = " + array(ratios, "1.5") +
              "\r\nchange up = " + array(ups, "6000.0") +
              "\r\nchange down = " + array(downs, "3000.0") + "\r\n");
  };
  // Ten gears is the most allowed; the final drive then sits at index 10, so the table needs
  // eleven records.
  gears(10, 11, 10, 10);
  car_load_params(0);
  EXPECT_EQ(cars[0].num_gears, 10);
  EXPECT_FLOAT_EQ(cars[0].gears[10].rev_ratio, 1.5f);
  // The arrays have the right sizes for eleven gears, so only the count itself can cause the stop.
  gears(11, 12, 11, 11);
  EXPECT_FATAL(car_load_params(0), "number of gears (11) exceeds maximum (10)");
  // Four ratios for four gears leave out the final drive. In each case from here only one array
  // has the wrong size, so the message must name that one.
  gears(4, 4, 4, 4);
  EXPECT_FATAL(car_load_params(0),
               "Size of rev ratio array (4) different from number of gears (4)");
  gears(4, 5, 3, 4);
  EXPECT_FATAL(car_load_params(0),
               "Size of change up array (3) different from number of gears (4)");
  gears(4, 5, 4, 5);
  EXPECT_FATAL(car_load_params(0),
               "Size of change down array (5) different from number of gears (4)");
  // A gear count of zero is reported in the same way as an absent one.
  write("cars/demo/data/default/params.str", "num gears = 0\r\n");
  EXPECT_FATAL(car_load_params(0), "car parameters registry error:\nmissing 'num gears'");
}

TEST_F(CarParams, TooManyExhaustsStop) {
  write("cars/demo/data/default/params.str", "num exhausts = 5\r\n");
  EXPECT_FATAL(car_load_params(0), "car parameters registry error:\n'num exhausts' to large");
}

TEST_F(CarParams, MissingFilesAndUnknownCarsStop) {
  choose_car("../demo");
  EXPECT_FATAL(car_load_params(0),
               "Car parameters file does not exist for car "
               "../demo:\n'data\\cars\\../demo\\data\\default\\params.str'");
  // This car is known, but its file is removed, so the stop comes from the missing file and not
  // from the name.
  choose_car("modified");
  remove("cars/modified/data/default/params.str");
  EXPECT_FATAL(car_load_params(0),
               "Car parameters file does not exist for car "
               "modified:\n'data\\cars\\modified\\data\\default\\params.str'");
  // The chosen car's own file is still missing, yet the message names the global file: that one is
  // checked first.
  remove("global_cars/params.str");
  EXPECT_FATAL(
      car_load_params(0),
      "Car global default parameters file does not exist:\n'data\\global_cars\\params.str'");
}

TEST_F(CarParams, MiscConstantsLoadAndAreRequired) {
  car_load_misc();
  EXPECT_FLOAT_EQ(gravity_force, 0.00302f * kDemoUnitsPerMetre);
  EXPECT_FLOAT_EQ(anti_strobe_spin_max, 1.0f);
  // The new file has only one of the required constants; the message must give both the file and
  // the key it lacks.
  write("misc/car_misc.str", "gravity force = 0.1\r\n");
  EXPECT_FATAL(car_load_misc(),
               "registry error in file data\\misc\\car_misc.str:\nmissing 'anti strobe spin max'");
}

TEST_F(CarParams, RaceStartResetsTheSlotsInUse) {
  // The player of the session before left the race steering and on the
  // throttle.
  for (int i = 0; i < 10; ++i) car_filter_keyboard_steering(1.0f);
  car_ramp_throttle(1.0f, 0.0f);
  // Slots 0 to 2 are in the race. Slot 3 gets the same engine power as slot 2 to show that the
  // reset stops at the count.
  car_count = 3;
  cars[2].engine_power = 0.2f;
  cars[2].part_damage[4] = 5.0f;
  cars[3].engine_power = 0.2f;
  car_player = 1;
  // The hooks are lambdas without captures and so need statics. The mode starts at -1 so that a
  // call with 0 can be told from no call.
  static int camera_mode = -1, ai_loads = 0;
  CarNeighbours hooks{};
  hooks.camera_select_mode = [](int mode) { camera_mode = mode; };
  hooks.ai_load_params = [] { ++ai_loads; };
  car_set_neighbours(&hooks);
  car_init_race();
  EXPECT_EQ(cars[2].motion_mode, kMotionOut);
  EXPECT_FLOAT_EQ(cars[2].engine_power, 1.0f);
  EXPECT_FLOAT_EQ(cars[2].part_damage[4], 0.0f);
  EXPECT_FLOAT_EQ(cars[2].lateral_grip_fraction, 0.5f);
  EXPECT_FLOAT_EQ(cars[2].wheels[1].rebound_damping, 1.0f);
  EXPECT_FLOAT_EQ(cars[3].engine_power, 0.2f);  // not in the race
  EXPECT_EQ(car_player, -1);
  EXPECT_EQ(camera_mode, 0);
  EXPECT_EQ(ai_loads, 1);
  // The player's controls are at rest: no key held keeps the wheel centred.
  EXPECT_EQ(car_filter_keyboard_steering(0.0f), 0.0f);
  EXPECT_EQ(car_pedal_throttle, 0.0f);
}

// --- every required key -------------------------------------------------------

struct RequiredKey {
  // `key` is the name in the file and `message_name` the one the loader puts in its error; the two
  // can differ.
  std::string key;
  std::string message_name;
};

// The key as a plain identifier (spaces become '_'), as the case names have it.
std::string plain_key(const std::string& key) {
  std::string name;
  // isalnum is undefined for negative values, hence the cast. "body base 0" becomes "body_base_0",
  // which GoogleTest accepts as part of a test name.
  for (char ch : key) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

// GoogleTest calls this to describe a failing case.
void PrintTo(const RequiredKey& k, std::ostream* os) { *os << plain_key(k.key); }

// Arrays and the gear count are missing only when absent; every other
// required key also when it holds -1000.
std::vector<RequiredKey> required_keys(bool scalars_only) {
  std::vector<RequiredKey> out;
  // A null `required_as` marks an optional key; otherwise it is the name expected in the message.
  for (const CarDemoKey& k : car_demo_global_params())
    if (k.required_as &&
        !(scalars_only && (k.value[0] == '{' || std::string(k.key) == "num gears")))
      out.push_back({k.key, k.required_as});
  return out;
}

std::string key_case_name(const ::testing::TestParamInfo<RequiredKey>& param_info) {
  return plain_key(param_info.param.key);
}

// There are two fixtures because the two tests run over different key lists; both inherit the file
// helpers of CarParams.
class RequiredParam : public CarParams, public ::testing::WithParamInterface<RequiredKey> {};
class RequiredScalar : public CarParams, public ::testing::WithParamInterface<RequiredKey> {};

TEST_P(RequiredParam, MissingKeyStopsNamingIt) {
  write_global({GetParam().key});
  EXPECT_FATAL(car_load_params(0),
               "car parameters registry error:\nmissing '" + GetParam().message_name + "'");
}

TEST_P(RequiredScalar, ValueOfMinusOneThousandCountsAsMissing) {
  const std::string& key = GetParam().key;
  // The key is removed from both files first, so the -1000 added to the global file is the only
  // value the loader can find.
  write_global({key}, key + " = -1000.0\r\n");
  EXPECT_FATAL(car_load_params(0),
               "car parameters registry error:\nmissing '" + GetParam().message_name + "'");
}

INSTANTIATE_TEST_SUITE_P(EveryKey, RequiredParam, ::testing::ValuesIn(required_keys(false)),
                         key_case_name);
INSTANTIATE_TEST_SUITE_P(EveryKey, RequiredScalar, ::testing::ValuesIn(required_keys(true)),
                         key_case_name);

}  // namespace
