/*
 * Fills a car's state from parameter stores and decides what drives a car. car_load_params loads
 * the shared defaults and then the car's own file into one store and runs the readers over it.
 * Their order matters, because later ones use earlier results: the blends set the rear tyre width,
 * the mass scales the velocity factor, and the rear wheel radius enters the gear speeds.
 * car_init_race puts the cars and the shared race state at their starting values, with no player,
 * and car_set_control_source then gives a car its source and motion mode. Bad required values are
 * fatal.
 */
#include "race/car_params.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "FilePacker/pack_int.h"
#include "catalogue/carlist.h"
#include "catalogue/tracklist.h"
#include "core/etrace.h"
#include "core/path.h"
#include "race/car.h"
#include "race/car_grip.h"
#include "race/car_hooks.h"
#include "race/car_snapshot.h"
#include "race/car_step.h"
#include "race/race_settings.h"
#include "store/main_store.h"
#include "store/store.h"
#include "store/thread_context.h"

namespace {

// 2 pi / (60 x 57): wheel rim travel per step per rpm, per unit of radius.
constexpr float kRimPerRpm = 0.0018371887f;
// Shift rpm stored in the records past the last gear, for changing up and down alike.
constexpr float kNoGear = 1000000.0f;

// Also called for values that are present but unusable, such as a mass of 0 or a gear count below
// 1.
[[noreturn]] void missing(const char* name) {
  ETRACE_FATAL("car parameters registry error:\nmissing '%s'", name);
}

void load_into(Store* store, const char* path) {
  if (store_load_file(store, path) != 0)
    ETRACE_FATAL("registry restore error restoring file '%s':\n%s", path,
                 store_fault_text(store).c_str());
}

// A float key; a missing or non-finite value gives `def`.
float optional_float(Store* store, const char* key, float def) {
  // kCarMissing marks an absent key, so a file that holds exactly that number is treated as if it
  // had no such key.
  const float v = store_get_float(store, key, kCarMissing);
  return (v == kCarMissing || !std::isfinite(v)) ? def : v;
}

// `name` is only the label in the fatal message; related keys can share one, as the two front
// brakes do.
float required_float(Store* store, const char* key, const char* name) {
  const float v = store_get_float(store, key, kCarMissing);
  if (v == kCarMissing || !std::isfinite(v)) missing(name);
  return v;
}

float required_float(Store* store, const char* key) { return required_float(store, key, key); }

// A vector key of three floats (an array with fewer values counts as missing).
bool read_vector(Store* store, const char* key, Vector3* out) {
  int count = 0;
  const float* v = store_get_float_array(store, key, &count, nullptr);
  // *out is written only after all three values pass, so on failure the caller's earlier value
  // stands. read_extras relies on this for its zeroed exhausts.
  if (!v || count < 3) return false;
  for (int i = 0; i < 3; ++i)
    if (!std::isfinite(v[i])) return false;
  *out = {v[0], v[1], v[2]};
  return true;
}

Vector3 required_vector(Store* store, const char* key) {
  Vector3 v;
  if (!read_vector(store, key, &v)) missing(key);
  return v;
}

// A float array key with at least `at_least` finite values.
const float* required_array(Store* store, const char* key, int at_least, int* count) {
  const float* v = store_get_float_array(store, key, count, nullptr);
  if (!v || *count < at_least) missing(key);
  // The whole array is checked, not just the first `at_least` values, so a non-finite third wheel
  // radius is fatal although only two are used.
  for (int i = 0; i < *count; ++i)
    if (!std::isfinite(v[i])) missing(key);
  return v;
}

float length(Vector3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// 1 / v, or 0 for a zero v (a parameter that switches its term off).
float reciprocal_or_zero(float numerator, float v) { return v != 0.0f ? numerator / v : 0.0f; }

// The name is copied into a string before the section is popped, and is empty when the key is
// absent.
std::string car_data_source() {
  store_push_section(main_store, "");
  std::string name = store_get_string(main_store, "car data source", "");
  store_pop_section(main_store);
  return name;
}

// The simple float keys in the order of the parameter table.
struct FloatKey {
  const char* key;
  const char* name;  // the name a missing key's message gives
  // A pointer to member, so that a table row names the field that the loop fills through
  // c.*k.field.
  float CarState::*field;
};

void read_blends(Store* store, CarState& c) {
  float level = required_float(store, "simulation level");
  // A race setting of 0 or more replaces the file's level and a negative one leaves it. The key
  // must be in the store either way.
  if (race_settings().simulation_level >= 0.0f) level = race_settings().simulation_level;
  const float move = optional_float(store, "arcade move scale", 1.0f);
  // The blend reaches 1 at level 0.8, where the excess starts to rise from 0. Level 0.6 gives
  // blend 0.75 and excess 0; level 0.9 gives blend 1 and excess 0.5.
  c.player_simulation_blend = std::fmin(1.0f, 1.25f * level);
  c.speed_blend = c.player_simulation_blend;
  c.player_simulation_excess = std::fmax(0.0f, (level - 0.8f) * 5.0f);
  // Goes from the arcade scale at level 0 to 1 at level 1: level 0.6 with a scale of 1.5 gives 0.6
  // + 1.5 x 0.4 = 1.2.
  c.player_move_scale = level + move * (1.0f - level);
}

// Needs the blend from read_blends, and leaves the rear width factor that read_wheels multiplies
// in.
void read_handling(Store* store, CarState& c) {
  static const FloatKey kKeys[] = {
      {"low speed arcade power", nullptr, &CarState::low_speed_arcade_power},
      {"high speed arcade power", nullptr, &CarState::high_speed_arcade_power},
  };
  for (const FloatKey& k : kKeys) c.*k.field = required_float(store, k.key);
  const float width = required_float(store, "arcade tyre width percentage");
  const float blend = c.player_simulation_blend;
  // Full simulation keeps the true width and lower blends move towards the arcade percentage:
  // blend 0.75 and width 0.8 give 0.75 + 0.25 x 0.8 = 0.95.
  c.rear_tyre_width_factor = blend + (1.0f - blend) * width;
  static const FloatKey kMore[] = {
      {"sim start transition", nullptr, &CarState::sim_start_transition},
      {"sim end transition", nullptr, &CarState::sim_end_transition},
      {"sim start proportion", nullptr, &CarState::sim_start_proportion},
      {"simulation align const", nullptr, &CarState::simulation_align_const},
      {"arcade align const", nullptr, &CarState::arcade_align_const},
      {"arcade front wheel drive", nullptr, &CarState::arcade_front_wheel_drive},
      {"simulation front wheel drive", nullptr, &CarState::simulation_front_wheel_drive},
      {"arcade dynamic friction multiplier", nullptr,
       &CarState::arcade_dynamic_friction_multiplier},
      {"simulation dynamic friction multiplier", nullptr,
       &CarState::simulation_dynamic_friction_multiplier},
      {"arcade velocity dependent friction", nullptr,
       &CarState::arcade_velocity_dependent_friction},
      {"wheel align constant", nullptr, &CarState::wheel_align_constant},
      {"arcade wheel align slope", nullptr, &CarState::arcade_wheel_align_slope},
      {"simulation wheel align slope", nullptr, &CarState::simulation_wheel_align_slope},
      {"direction to velocity magnitude", nullptr, &CarState::direction_to_velocity_magnitude},
      {"direction to velocity sensitivity", nullptr, &CarState::direction_to_velocity_sensitivity},
  };
  for (const FloatKey& k : kMore) c.*k.field = required_float(store, k.key);
}

void read_body(Store* store, CarState& c) {
  const Vector3 front = required_vector(store, "roof front");
  const Vector3 back = required_vector(store, "roof back");
  // The file gives one point per end, and the other is its mirror image in x. Spheres 0 and 1 are
  // the front pair, 2 and 3 the back pair; read_forces sets their radii by the same order.
  c.roof_spheres[0].base = {-front.x, front.y, front.z};
  c.roof_spheres[1].base = front;
  c.roof_spheres[2].base = {-back.x, back.y, back.z};
  c.roof_spheres[3].base = back;

  static const char* const kTravel[kCarWheels] = {"max travel fl", "max travel fr", "max travel rl",
                                                  "max travel rr"};
  for (int k = 0; k < kCarWheels; ++k) {
    CarWheel& w = c.wheels[k];
    w.max_travel = required_float(store, kTravel[k], "max travel");
    // Maps a travel of 0 .. max_travel to 0 .. 255: a maximum of 0.5 gives 510, and 0.5 x 510 =
    // 255. A wheel without travel gets 0 instead of a division by zero.
    w.travel_byte_scale = reciprocal_or_zero(255.0f, w.max_travel);
  }

  c.cockpit = required_vector(store, "cockpit");
  c.mass = required_float(store, "mass");
  // Zero and negative masses must stop here, because the next line divides by the mass and
  // read_forces uses the result again.
  if (!(c.mass > 0.0f)) missing("mass");
  c.inv_mass = 1.0f / c.mass;
  c.moment_of_inertia = required_vector(store, "moment of inertia");
  c.car_collision_rotation = required_vector(store, "car collision rotation");
  c.centre_of_gravity = c.centre_of_gravity_base = required_vector(store, "centre of gravity");
  c.sphere_lift = optional_float(store, "sphere lift", 0.0f);
  c.core_base = required_vector(store, "core base");

  // One body point at the core unless "nodefbody"; "body base %d" keys
  // replace points in order from 0 until the first absent one.
  if (store_get_int(store, "nodefbody", 0) == 0) {
    // This point is a default that "body base 0" overwrites, not an extra one: with that key alone
    // the count stays 1.
    c.body_point_count = 1;
    c.body_points[0].base = c.core_base;
    c.body_points[0].radius = 3.5f;
  } else {
    c.body_point_count = 0;
  }
  for (int d = 0; d < kCarBodyPoints; ++d) {
    char key[32], radius[32];
    std::snprintf(key, sizeof key, "body base %d", d);
    std::snprintf(radius, sizeof radius, "body radius %d", d);
    Vector3 base;
    // A vector that is too short or not finite also ends the list quietly, and later numbers are
    // then not looked at.
    if (!read_vector(store, key, &base)) break;
    c.body_points[d].base = base;
    c.body_points[d].radius = optional_float(store, radius, 3.5f);
    c.body_point_count = d + 1;
  }
}

void read_wheels(Store* store, CarState& c) {
  const Vector3 front = required_vector(store, "wheelbase front");
  const Vector3 back = required_vector(store, "wheelbase back");
  // Mirrored in x like the roof points. The wheel order is front left, front right, rear left,
  // rear right, matching the travel keys in read_body.
  c.wheels[0].base_position = {-front.x, front.y, front.z};
  c.wheels[1].base_position = front;
  c.wheels[2].base_position = {-back.x, back.y, back.z};
  c.wheels[3].base_position = back;
  // The wheels start at their base places; set_start_values measures the car's reach from these
  // local positions.
  for (CarWheel& w : c.wheels) w.local_position = w.base_position;

  int count = 0;
  const float* radii = required_array(store, "wheel radii", 2, &count);
  const float* widths = required_array(store, "tyre width", 2, &count);
  const float rf = radii[0], rr = radii[1];
  // Only the rear width takes the arcade factor, so the rear effective inertia, the rear forward
  // resistance and the computer drivers' rolling factor below all follow the simulation level.
  const float wf = widths[0], wr = widths[1] * c.rear_tyre_width_factor;
  const float inertia = required_float(store, "wheel inertia");
  const float fwd = required_float(store, "wheel fwd resist");
  const float side = required_float(store, "wheel side resist");
  c.ai_rolling_factor = reciprocal_or_zero(1.175f, wr);
  for (int k = 0; k < kCarWheels; ++k) {
    CarWheel& w = c.wheels[k];
    const bool is_front = k < 2;
    w.radius = is_front ? rf : rr;
    w.tyre_width = is_front ? wf : wr;
    w.wheel_inertia = is_front ? 0.6f * inertia : inertia;
    // Radius squared x inertia x width, from the file's inertia without the front wheels' 0.6. A
    // front radius of 0.5, inertia 2 and width 0.4 give 0.25 x 2 x 0.4 = 0.2, while wheel_inertia
    // is 1.2.
    w.effective_inertia = is_front ? rf * rf * inertia * wf : rr * rr * wr * inertia;
    w.wheel_fwd_resist = fwd;
    w.fwd_resist_width = fwd * (is_front ? wf : wr);
    w.wheel_side_resist = side;
  }
}

void read_forces(Store* store, CarState& c) {
  c.collision_radius = required_float(store, "collision radius");
  // An absent offset is reported as "collision radius". The brakes and align keys below likewise
  // share labels, so the message may not name the exact key.
  c.collision_offset = required_float(store, "collision offset", "collision radius");
  c.air_density_rotation = required_float(store, "air density rotation");
  c.y_axis_air_density_rotation = required_float(store, "y-axis air density rotation");
  c.air_density_translation = required_float(store, "air density translation");
  c.brake_front_left = required_float(store, "brake front left", "front brake");
  c.brake_front_right = required_float(store, "brake front right", "front brake");
  c.brake_back_left = required_float(store, "brake back left", "back brake");
  c.brake_back_right = required_float(store, "brake back right", "back brake");
  c.transmission_drag = required_float(store, "transmission drag");
  // Stored already divided by the mass, so read_body must have run for this car.
  c.velocity_scale = required_float(store, "velocity scale") * c.inv_mass;
  c.rising_damp = required_float(store, "rising damp");
  c.diff_slip = required_float(store, "diff slip");
  c.turn_finish = required_float(store, "turn finish");
  c.low_front_traction = required_float(store, "low front traction");
  c.high_front_traction = required_float(store, "high front traction");
  c.low_rear_traction = required_float(store, "low rear traction");
  c.high_rear_traction = required_float(store, "high rear traction");
  c.align_power_front = required_float(store, "align power front", "align power");
  c.align_power_rear = required_float(store, "align power rear", "align power");
  c.align_slope = required_float(store, "align slope", "align power");

  const float outer = required_float(store, "roof outer sphere radius");
  // All four spheres get the outer radius first, so that it is the fallback for the optional front
  // and back radii read next.
  for (RoofSphere& s : c.roof_spheres) s.radius = outer;
  const float front = optional_float(store, "roof front radius", c.roof_spheres[0].radius);
  c.roof_spheres[0].radius = c.roof_spheres[1].radius = front;
  const float back = optional_float(store, "roof back radius", c.roof_spheres[2].radius);
  c.roof_spheres[2].radius = c.roof_spheres[3].radius = back;
  c.roof_position_force = required_float(store, "roof position force");
  c.roof_velocity_force = required_float(store, "roof velocity force");
  c.front_suspension = required_float(store, "front suspension");

  const float acceleration = required_float(store, "acceleration factor");
  // A file value of 710 gives a factor of about 0.4 and a reciprocal of exactly 1. A value of 0
  // gives 0 for both, without a division.
  c.acceleration_factor = acceleration * 0.0005633803f;
  c.acceleration_reciprocal = reciprocal_or_zero(710.0f, acceleration);
  c.engine_inertia = required_float(store, "engine inertia");
  c.idle_revs_start = required_float(store, "idle revs start");
  c.idle_revs_end = required_float(store, "idle revs end");
}

// The gear table: gear g at index g - 1, the final drive right after the
// last gear, the unused records past it.
void read_gears(Store* store, CarState& c) {
  // The default of -1 makes an absent key fail the test below, together with zero and negative
  // counts.
  const int n = store_get_int(store, "num gears", -1);
  if (n < 1) missing("num gears");
  if (n > kCarMaxGears)
    ETRACE_FATAL("number of gears (%0d) exceeds maximum (%0d)", n, kCarMaxGears);
  c.num_gears = n;
  for (GearRecord& g : c.gears) g = GearRecord{};

  int count = 0;
  const float* ratios = store_get_float_array(store, "rev ratio", &count, nullptr);
  if (!ratios) missing("rev ratio");
  // The array holds one ratio per gear and then the final drive, so a car with 4 gears needs
  // exactly 5 values.
  if (count != n + 1)
    ETRACE_FATAL("Size of rev ratio array (%0d) different from number of gears (%0d)", count, n);
  // Ratios must be above 0, because they are divisors in the speed factors and bases of a
  // fractional power.
  for (int i = 0; i <= n; ++i)
    if (!std::isfinite(ratios[i]) || !(ratios[i] > 0.0f)) missing("rev ratio");
  c.rev_ratio_scale = 1.0f;
  const float rr = c.wheels[kWheelRearLeft].radius;
  const float final_drive = ratios[n];
  for (int i = 0; i < n; ++i) {
    c.gears[i].rev_ratio = ratios[i];
    // Rim travel per step for each engine rpm. Radius 1, final drive 4 and ratio 2.5 give
    // 0.0018371887 / 10 = 0.00018372, or about 1.10 units per step at 6000 rpm.
    c.gears[i].speed_factor = rr * kRimPerRpm / (final_drive * ratios[i]);
    c.gears[i].inertia = 0.4f * std::pow(ratios[i], 0.8f);
  }
  c.gears[n].rev_ratio = final_drive;
  c.gears[n].inertia = 0.4f * std::pow(final_drive, 0.8f);
  // The first gear's inertia includes rev_ratio_scale. With the scale just set to 1 this equals
  // the loop's value.
  c.gears[0].inertia = 0.4f * std::pow(ratios[0] * c.rev_ratio_scale, 0.8f);

  const char* const kShift[2] = {"change up", "change down"};
  for (int s = 0; s < 2; ++s) {
    const float* rpm = store_get_float_array(store, kShift[s], &count, nullptr);
    if (!rpm) missing(kShift[s]);
    // Unlike the ratios, the shift arrays have no entry for the final drive, so their length is
    // the gear count itself.
    if (count != n)
      ETRACE_FATAL("Size of %s array (%0d) different from number of gears (%0d)", kShift[s], count,
                   n);
    // Runs over the whole table, so the records behind the last gear, the final drive's included,
    // get kNoGear rather than the 0 of a cleared record.
    for (int i = 0; i < kCarMaxGears; ++i) {
      const float v = i < n ? rpm[i] : kNoGear;
      if (!std::isfinite(v)) missing(kShift[s]);
      (s == 0 ? c.gears[i].change_up : c.gears[i].change_down) = v;
    }
  }
  c.steeringfarangleradians = required_float(store, "steeringfarangleradians");
  c.brake_strength = optional_float(store, "brake strength", 1.0f);
}

// Nothing is required here: absent keys take defaults, and only too many exhausts are fatal.
void read_extras(Store* store, CarState& c) {
  // Without a wing position the wings act at the car's origin.
  if (!read_vector(store, "wing pos", &c.wing_pos)) c.wing_pos = {0, 0, 0};
  c.side_wing_angle = optional_float(store, "side wing angle", 0.0f);
  c.side_wing_size = optional_float(store, "side wing size", 0.0f);
  c.top_wing_angle = optional_float(store, "top wing angle", 0.0f);
  c.top_wing_size = optional_float(store, "top wing size", 0.0f);
  c.static_weight = optional_float(store, "static weight", 0.5f);

  const int exhausts = store_get_int(store, "num exhausts", 0);
  if (exhausts > kCarMaxExhausts)
    ETRACE_FATAL("car parameters registry error:\n'num exhausts' to large");
  // A negative count is taken as no exhausts.
  c.num_exhausts = exhausts < 0 ? 0 : exhausts;
  for (int i = 0; i < kCarMaxExhausts; ++i) {
    // Unused places are cleared too, so nothing stays from a car loaded into this slot before.
    c.exhausts[i] = {0, 0, 0};
    if (i >= c.num_exhausts) continue;
    char key[32];
    // The keys count from 1 and the array from 0: "exhaust1" fills exhausts[0]. A counted exhaust
    // whose key is absent stays at the origin.
    std::snprintf(key, sizeof key, "exhaust%i", i + 1);
    read_vector(store, key, &c.exhausts[i]);
  }
  c.exhaust_high_rpm = optional_float(store, "exhaust high rpm", 6000.0f);
  c.exhaust_low_rpm = optional_float(store, "exhaust low rpm", 4750.0f);
  c.exhaust_high_to_low_time_needed = store_get_int(store, "exhaust high to low time needed", 60);
}

// Runs last, because the bounding radius needs the wheel places, radii and travel as well as the
// final roof radii.
void set_start_values(CarState& c) {
  for (CarWheel& w : c.wheels) {
    w.toe = 0.0f;
    w.tyre_condition = 1.0;
    w.tyre_compound = 2;
  }
  CarConditions& k = c.conditions;
  k.engine_condition = 1.0;
  k.gearbox_condition = 1.0;
  for (double& part : k.part_conditions) part = 1.0;
  k.engine_damage_resistance = k.gearbox_damage_resistance = k.chassis_damage_resistance = 1.0f;
  k.brakes_level = 0;
  k.suspension_kind = 0;
  c.retired = 0;
  c.righting = 1;
  c.ground_align = 0;

  float reach = 0.0f;
  for (const CarWheel& w : c.wheels) {
    const Vector3 p = w.local_position;
    // Each wheel is measured at its local place and lowered by its full travel, since either may
    // be farther from the origin. A centre at (3, 0, 0) with radius 1 and travel 4 reaches 4 at
    // rest and 5 + 1 = 6 lowered.
    reach = std::fmax(reach, length(p) + w.radius);
    reach = std::fmax(reach, length({p.x, p.y - w.max_travel, p.z}) + w.radius);
  }
  for (const RoofSphere& s : c.roof_spheres) reach = std::fmax(reach, length(s.base) + s.radius);
  c.bounding_radius = reach;
}

}  // namespace

// Both values go into globals shared by all cars, and either one missing is fatal. The store is
// needed only while reading.
void car_load_misc() {
  Store* store = store_create();
  const std::string path = format_temp("%smisc\\car_misc.str", data_dir);
  load_into(store, path.c_str());
  // The key's first letter picks the global that receives the value, so another key in this list
  // would need a test of its own.
  for (const char* key : {"gravity force", "anti strobe spin max"}) {
    const float v = store_get_float(store, key, kCarMissing);
    if (v == kCarMissing || !std::isfinite(v))
      ETRACE_FATAL("registry error in file %s:\nmissing '%s'", path.c_str(), key);
    (key[0] == 'g' ? gravity_force : anti_strobe_spin_max) = v;
  }
  store_free(store);
}

// `car` must be a valid index into cars. The slot only chooses where the values go: the car itself
// is the one named by "car data source", whichever slot is loaded.
void car_load_params(int car) {
  CarState& c = cars[car];
  Store* store = store_create();
  const std::string global = format_temp("%sglobal_cars\\params.str", data_dir);
  if (!fpi_file_exists(global.c_str()))
    ETRACE_FATAL("Car global default parameters file does not exist:\n'%s'", global.c_str());
  load_into(store, global.c_str());

  const std::string name = car_data_source();
  const std::string own =
      format_temp("%scars\\%s\\data\\default\\params.str", data_dir, name.c_str());
  // Only a catalogue car's name becomes part of a path.
  if (!path_name_is_safe(name) || carlist_find_car(name.c_str()) < 0 ||
      !fpi_file_exists(own.c_str()))
    ETRACE_FATAL("Car parameters file does not exist for car %s:\n'%s'", name.c_str(), own.c_str());
  load_into(store, own.c_str());

  const int model = carlist_find_car_or_first(name.c_str());
  const int type = carlist_get_vehicle_type(model);
  // Depends on the catalogue class alone, not on the file's "num gears": 2 for base-type Late
  // Models and Concept Modifieds, 4 for all others.
  c.max_gear =
      (carlist_class_is_base_type(model) && (type == kLateModel || type == kConceptModified)) ? 2
                                                                                              : 4;

  read_blends(store, c);
  read_handling(store, c);
  read_body(store, c);
  read_wheels(store, c);
  read_forces(store, c);
  read_gears(store, c);
  read_extras(store, c);
  set_start_values(c);
  // A global rather than a field of the car, so it is set once, with slot 0.
  if (car == 0) traction_blend = 0.6f;
  store_free(store);
  // The main store is left in "drive options" on return, unlike the push and pop pairs elsewhere
  // here, which put the section back.
  store_set_section(main_store, "drive options");
}

void car_init_race() {
  car_load_grip();
  car_set_view_car(0);
  car_neighbours().camera_select_mode(0);
  // There is no player until car_set_control_source names one.
  car_player = -1;
  for (float& sample : car_feedback_ring) sample = 0.0f;
  car_feedback_index = 0;
  race_length_factor = 1.0f;

  for (int i = 0; i < car_count; ++i) {
    CarState& c = cars[i];
    // Until car_set_control_source is called for it, a car has no control and its motion mode is
    // kMotionOut.
    c.control_source = kControlNone;
    c.motion_mode = kMotionOut;
    c.automatic = 1;
    c.engine_rpm = 0.0f;
    c.driver = nullptr;
    c.front_spin_angle = c.rear_spin_angle = 0.0f;
    for (float& part : c.part_damage) part = 0.0f;
    c.engine_power = 1.0f;
    c.overrev_counter = 0;
    c.last_shift_frame = 0;
    // Halfway between the inner and outer radius, until car_track_grip writes the real fraction.
    c.lateral_grip_fraction = 0.5f;
    for (CarWheel& w : c.wheels) {
      w.wear = 0.0;
      w.wear_grip = 1.0f;
      w.tyre_grip = 1.0f;
      w.tyre_grip_scale = 1.0f;
      w.extending = 0;
      w.spring = w.bump_damping = w.rebound_damping = 1.0f;
    }
  }
  // The player's controls of the session before must not steer this one.
  car_reset_player_controls();
  car_neighbours().ai_load_params();
}

std::string car_track_name() {
  store_push_section(main_store, "");
  // The null default tells an absent key from an empty name. The text is copied and the section
  // popped before the fatal test.
  const char* found = store_get_string(main_store, "track data source", nullptr);
  std::string track = found ? found : "";
  store_pop_section(main_store);
  if (!found) ETRACE_FATAL("track data source is missing");
  // Only a catalogue track's name becomes part of a path.
  tracklist_get_track_index(track.c_str());
  if (!path_name_is_safe(track)) ETRACE_FATAL("Track '%s' does not exist", track.c_str());
  return track;
}

// Number 3 with "ply" gives the track's record\car3.ply.
std::string car_track_record_path(int number, const char* extension) {
  const std::string track = car_track_name();
  return format_temp("%stracks\\%s\\record\\car%d.%s", data_dir, track.c_str(), number, extension);
}

// Changes both the source and the motion mode of a car, keeps car_player in step, and loads the
// recordings that the new settings need from the track's record folder.
void car_set_control_source(int car, int source, int motion_mode) {
  const CarNeighbours& hooks = car_neighbours();
  CarState& c = cars[car];
  if (source == kControlPlayer) {
    const int p = car_player;
    // There is one player at a time, so another car that holds the place loses its control first,
    // though its motion mode stays. If it follows a path, its recording is loaded again after the
    // reset.
    if (p >= 0 && p != car) {
      const int old_source = cars[p].control_source;
      cars[p].control_source = kControlNone5;
      if (old_source == kControlPlayer) car_player = -1;
      hooks.control_record_reset();
      hooks.playback_reset();
      if (cars[p].motion_mode == kMotionPath)
        hooks.playback_load(car_track_record_path(p, "ply").c_str(), p);
    }
  }
  // Computer cars always run with full blends of 1, while the other sources use the player values
  // that read_blends derived from the simulation level.
  if (source == kControlComputer) {
    hooks.ai_reset_car(car);
    c.simulation_blend = c.simulation_excess = c.move_scale = 1.0f;
  } else {
    c.simulation_blend = c.player_simulation_blend;
    c.simulation_excess = c.player_simulation_excess;
    c.move_scale = c.player_move_scale;
    if (source == kControlPlayer && hooks.digital_pedals()) car_pedal_throttle = 1.0f;
  }
  // Clears the place first, so that a player's car given another source leaves no player behind;
  // the last line sets it again for a player.
  if (car_player == car) car_player = -1;
  c.control_source = source;
  c.motion_mode = motion_mode;
  // The resets come before the loads below. The control recordings share one play index, so this
  // rewinds them for other cars too.
  hooks.control_record_reset();
  hooks.playback_reset();
  if (source == kControlRecorded) {
    hooks.ai_reset_car(car);
    // The snapshot is read into the car's own record and applied from there, before the control
    // recording is loaded.
    car_read_physics_snapshot(car_track_record_path(car, "phy").c_str(), &c.snapshot);
    car_apply_physics_snapshot(&c, &c.snapshot);
    hooks.control_record_load(car_track_record_path(car, "con").c_str(), car);
  }
  // Depends on the motion mode alone, so a car with any control source can follow a path
  // recording.
  if (motion_mode == kMotionPath)
    hooks.playback_load(car_track_record_path(car, "ply").c_str(), car);
  if (source == kControlPlayer) car_player = car;
}
