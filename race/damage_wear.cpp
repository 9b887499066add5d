// Mechanical damage, tyre wear and conditions of cars (see damage.h).
#include <algorithm>
#include <cmath>

#include "race/car_physics_hooks.h"
#include "race/car_setup.h"
#include "race/damage.h"
#include "race/race_settings.h"
#include "race/session_cars.h"

// Declared here by hand rather than in damage.h, so a change to its parameters in damage.cpp shows
// up only at link time.
void damage_visual_test_reset();  // damage.cpp

namespace {

// An impact's strength x kStrengthScale must pass kImpactThreshold; the part
// damage is the excess to the power kImpactExponent.
constexpr float kStrengthScale = 1.1f;
constexpr float kImpactThreshold = 0.45f;
// Worked through damage_hit: strength 1.0 scales to 1.1, the excess is 0.65, and 0.65 to the power
// 1.3 gives a damage of about 0.57.
constexpr float kImpactExponent = 1.3f;
// Bent wheels: the offset lost per unit of f / tolerance (never below
// kMinWheelOffset) and the toe per unit, front and rear.
constexpr float kOffsetLoss = 0.5f;
constexpr float kMinWheelOffset = -0.5f;
constexpr float kFrontToe = 0.35f;
constexpr float kRearToe = 0.15f;
// Engine damage per unit of f / tolerance; power falls from half damage.
constexpr double kEngineLoss = 0.75;
// Pressures (psi) the grip depends on.
constexpr float kLowPressure = 4.0f;
constexpr float kHighPressure = 20.0f;

// Shared by every car. damage_hit tests damage_on before it touches the car, so switching damage
// off also leaves impact_now at its last value.
int damage_on = 1;
int engine_wear_on = 1;
int session_kind = 0;

bool wheel_ok(int w) { return w >= 0 && w < kCarWheels; }

// f / tolerance; a part without tolerance fails outright.
float over_tolerance(float f, float tolerance) { return tolerance > 0.0f ? f / tolerance : 1.0f; }

// Bends wheel w: less offset, toe against its steering.
void bend_wheel(CarState* car, int w, float ratio, float toe) {
  // The new offset starts from the current one, so repeated hits add up: with a ratio of 0.4 an
  // offset of 0 goes to -0.2, then -0.4, then stops at -0.5.
  float offset = 0.0f;
  if (!car_get_wheel_offset(car, w, &offset)) return;
  car_bend_wheel(car, w, std::fmax(offset - kOffsetLoss * ratio, kMinWheelOffset),
                 car->wheels[w].steer_angle > 0.0f ? -toe * ratio : toe * ratio);
}

// The wear a tyre may take before it is worn out; 0 for a tyre without a limit.
double wear_span(const CarWheel& w) { return double(float(w.wear_max) * race_length_factor); }

// 1 - wear / span, with a tyre without a span new until it wears at all.
double life_raw(const CarWheel& w) {
  // Not clamped: wear of 500 on a span of 400 gives -0.25. damage_get_tyre_life cuts that to 0,
  // while damage_tyre_life_raw passes it on. The negated test also sends a NaN span down the
  // no-limit path, away from the division.
  const double span = wear_span(w);
  if (!(span > 0.0)) return w.wear > 0.0 ? 0.0 : 1.0;
  return 1.0 - w.wear / span;
}

}  // namespace

// --- Session and network calls -------------------------------------------------------

void damage_set_session_kind(int kind) { session_kind = kind; }
int damage_get_flag() { return 0; }
DamageNode* damage_get_node() { return nullptr; }
void damage_node_flag_on(DamageNode* node) {
  if (node) node->flag = 1;
}
void damage_node_flag_off(DamageNode* node) {
  if (node) node->flag = 0;
}

void damage_set_enabled(int on) { damage_on = on; }
int damage_enabled() { return damage_on; }
void damage_set_engine_wear_enabled(int on) { engine_wear_on = on; }
int damage_engine_wear_enabled() { return engine_wear_on; }

// --- Impacts -------------------------------------------------------------------------------

int damage_hit(CarState* car, const Vector3* point, float strength) {
  const RaceSettings& settings = race_settings();
  if (!damage_on || settings.car_damage == 0) return 0;
  if (car->control_source == kControlComputer && !settings.ai_damage) return 0;
  if (car->control_source == kControlNetwork) return 0;
  // Damage is summed into part_damage, so a single NaN or infinite strength let through would stay
  // there for good.
  if (!std::isfinite(strength)) return 0;
  const int s = damage_section_of(*point);
  const float tolerance = car->damage_tolerance;
  const float e = strength * kStrengthScale;
  // Passing this test also keeps the base of the power positive; a negative base with a fractional
  // exponent would give NaN.
  if (e > kImpactThreshold) {
    float f = std::pow(e - kImpactThreshold, kImpactExponent);
    // The factor comes after the threshold, so it changes how much damage a computer car takes but
    // not which impacts count.
    if (car->control_source == kControlComputer) f *= settings.ai_damage_factor;
    car->impact_now = f;
    car->part_damage[s] += f;
    // The ratio is taken from this hit alone, not from the part's total: f = 0.5 against a
    // tolerance of 2 gives 0.25. Wheels and engine therefore suffer per hit, while retirement
    // below looks at the sum.
    const float ratio = over_tolerance(f, tolerance);
    switch (s) {
      case 0: bend_wheel(car, kWheelFrontRight, ratio, kFrontToe); break;
      case 3: bend_wheel(car, kWheelFrontLeft, ratio, kFrontToe); break;
      case 4: bend_wheel(car, kWheelRearLeft, ratio, kRearToe); break;
      case 5:
      case 6:
      case 7: bend_wheel(car, kWheelRearRight, ratio, kRearToe); break;
      default: {  // 1, 2: the engine
        // A ratio of 0.4 adds 0.3 engine damage, and the sum stops at 1. Power stays full up to
        // 0.5, is 0.6 at 0.75 and bottoms out at 0.2 when the engine is fully damaged.
        car->engine_damage = std::min(car->engine_damage + kEngineLoss * double(ratio), 1.0);
        car->engine_power =
            car->engine_damage > 0.5 ? float(1.0 - 1.6 * (car->engine_damage - 0.5)) : 1.0f;
        car->engine_damage_level = float(car->engine_damage);
        break;
      }
    }
  } else {
    // A weak hit clears impact_now, so the field describes the latest impact handled rather than
    // the latest damaging one.
    car->impact_now = 0.0f;
  }
  // Strictly greater: a part exactly at its tolerance still holds. damage_apply_part_conditions
  // relies on this, since a condition of 0 restores exactly the tolerance.
  if (car->part_damage[s] > tolerance) {
    car->retired = 1;
    // The pointer difference gives the car's slot, so `car` must point into the `cars` table and
    // not at a copy.
    car->control_source = car - cars == car_player ? kControlPlayerRetired : kControlOtherRetired;
  }
  return 0;
}

// --- Display readers ------------------------------------------------------------------

float damage_get_wheel_health(const CarState* car, int corner) {
  // Corner 1 is read from sections 1 and 2, where damage_hit harms the engine instead of bending a
  // wheel; its health can fall while the wheel there stays straight.
  constexpr int kSections[kCarWheels][2] = {{0, 7}, {1, 2}, {3, 4}, {5, 6}};
  if (!wheel_ok(corner)) return 0.0f;
  const float worst =
      std::fmax(car->part_damage[kSections[corner][0]], car->part_damage[kSections[corner][1]]);
  const float tolerance = car->damage_tolerance;
  // Tested before the tolerance itself, so that a part without tolerance reads 0 once it has taken
  // damage and the division below never sees a zero.
  if (worst > tolerance) return 0.0f;
  if (!(tolerance > 0.0f)) return 1.0f;  // no damage and no tolerance
  return 1.0f - worst / tolerance;
}

float damage_get_engine_health(const CarState* car) { return float(1.0 - car->engine_damage); }
// Reads the stored condition, not the running gearbox_wear, so it follows wear only as far as
// damage_store_gearbox_condition has copied it.
float damage_get_gearbox_condition(const CarState* car) {
  return float(car->conditions.gearbox_condition);
}

float damage_get_tyre_life(const CarState* car, int wheel) {
  if (!wheel_ok(wheel)) return 0.0f;
  return float(std::max(0.0, life_raw(car->wheels[wheel])));
}

// --- Tyres ---------------------------------------------------------------------------------

float damage_get_tyre_grip_factor(const CarState* car, int wheel) {
  if (!wheel_ok(wheel)) return 1.0f;
  const CarWheel& w = car->wheels[wheel];
  const double lo = double(float(w.wear_min) * race_length_factor);
  const double hi = wear_span(w);
  const float worn = w.tyre_grip_scale > 0.0f ? w.min_grip / w.tyre_grip_scale : w.min_grip;
  if (w.wear < lo) return 1.0f;
  // An empty wear range counts as worn out from the lower limit on, which also keeps the division
  // below from a zero width.
  if (w.wear > hi || !(hi > lo)) return worn;
  const float f = float((w.wear - lo) / (hi - lo));
  return f * worn + (1.0f - f);
}

// The inverse of life_raw: condition 0.75 on a span of 400 gives wear 100, which reads back as
// life 0.75. A tyre without a limit gets wear 0 and so counts as new whatever its condition.
double damage_wear_from_tyre_condition(const CarState* car, int wheel) {
  if (!wheel_ok(wheel)) return 0.0;
  const CarWheel& w = car->wheels[wheel];
  return (1.0 - w.tyre_condition) * wear_span(w);
}

double damage_tyre_life_raw(const CarState* car, int wheel) {
  if (!wheel_ok(wheel)) return 0.0;
  return life_raw(car->wheels[wheel]);
}

// Falls from 1.0 at 4 psi through 0.95 at 12 to 0.9 at 20, where it meets the constant used above.
// A NaN pressure is taken as 4 psi, because fmax returns its other argument.
float damage_pressure_grip(float p) {
  p = std::fmax(p, kLowPressure);
  return p > kHighPressure ? 0.9f : 1.0f - (p - kLowPressure) * 0.00625f;
}

// Maps 4 .. 20 psi to 0 .. 1 and compares that with x. A match gives 1.005; 12 psi maps to 0.5, so
// x = 0 there gives 1.0, and a full mismatch gives 0.995.
float damage_pressure_fit(float x, float p) {
  const float q = (std::clamp(p, kLowPressure, kHighPressure) - kLowPressure) * 0.0625f;
  return 1.005f - std::fabs(q - x) * 0.01f;
}

// --- Conditions ---------------------------------------------------------------------------

void damage_store_engine_condition(CarState* car) {
  car->conditions.engine_condition = std::max(0.0, 1.0 - car->engine_damage);
}
void damage_store_gearbox_condition(CarState* car) {
  car->conditions.gearbox_condition = std::max(0.0, 1.0 - car->gearbox_wear);
}
// Damage beyond the tolerance is lost here, because the condition stops at 0. A part without
// tolerance is stored as 0 even when undamaged.
void damage_store_part_conditions(CarState* car) {
  for (int i = 0; i < kCarDamageSections; ++i)
    car->conditions.part_conditions[i] =
        std::max(0.0, 1.0 - double(over_tolerance(car->part_damage[i], car->damage_tolerance)));
}
void damage_apply_engine_condition(CarState* car) {
  car->engine_damage = 1.0 - car->conditions.engine_condition;
  car->engine_damage_level = float(car->engine_damage);
}
void damage_apply_gearbox_condition(CarState* car) {
  car->gearbox_wear = 1.0 - car->conditions.gearbox_condition;
}
// With a tolerance of 2, a condition of 0.75 becomes damage 0.5. It overwrites the running damage,
// and needs damage_tolerance to be set on the car beforehand.
void damage_apply_part_conditions(CarState* car) {
  for (int i = 0; i < kCarDamageSections; ++i)
    car->part_damage[i] =
        float(double(car->damage_tolerance) * (1.0 - car->conditions.part_conditions[i]));
}

// --- Wiring into the physics and the set-up ------------------------------------------

void damage_physics_hit(CarState* car, const Vector3* point, float strength) {
  damage_hit(car, point, strength);
}
float damage_physics_grip_factor(CarState* car, int wheel) {
  return damage_get_tyre_grip_factor(car, wheel);
}

namespace {
// The slot functions check this before forming an address in `cars`, so a bad slot number never
// becomes a pointer.
bool slot_ok(int car) { return car >= 0 && car < kCarSlots; }
}  // namespace

double damage_slot_wear(int car, int wheel) {
  return slot_ok(car) ? damage_wear_from_tyre_condition(&cars[car], wheel) : 0.0;
}
void damage_slot_engine(int car) {
  if (slot_ok(car)) damage_apply_engine_condition(&cars[car]);
}
void damage_slot_gearbox(int car) {
  if (slot_ok(car)) damage_apply_gearbox_condition(&cars[car]);
}
void damage_slot_parts(int car) {
  if (slot_ok(car)) damage_apply_part_conditions(&cars[car]);
}
// The dents are derived from the part damage, so damage_slot_parts has to run first for
// carried-over damage to show on the body.
void damage_slot_redent(int car, int push) {
  if (slot_ok(car)) damage_redent_from_parts(&cars[car], push);
}
void damage_slot_reset(int car) {
  if (slot_ok(car)) damage_reset_car(&cars[car], 1);
}

// Sets only these four slots; whatever else the record holds keeps the value the caller gave it.
void damage_fill_car_physics(CarPhysicsNeighbours* h) {
  h->damage_apply_impact = damage_apply_impact;
  h->damage_hit = damage_physics_hit;
  h->engine_wear_enabled = damage_engine_wear_enabled;
  h->tyre_grip_factor = damage_physics_grip_factor;
}

void damage_fill_session_cars(SessionCarNeighbours* h) {
  h->wear_from_tyre_condition = damage_slot_wear;
  h->apply_engine_condition = damage_slot_engine;
  h->apply_gearbox_condition = damage_slot_gearbox;
  h->apply_part_conditions = damage_slot_parts;
  h->redent_from_parts = damage_slot_redent;
  h->reset_damage = damage_slot_reset;
}

void damage_test_reset() {
  damage_on = 1;
  engine_wear_on = 1;
  session_kind = 0;
  damage_visual_test_reset();
}
