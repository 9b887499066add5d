/*
 * Moves cars that are not being driven: onto and along their moving slots before a rolling start,
 * and in line behind the leader under the yellow flag. race_event_prepare_grid has to run first,
 * with the lap line loaded, because it fills the one shared grid record with the settings and
 * offset lines the other functions read. Both phases work alike: a distance along a line becomes a
 * point and a direction, the ground is found by a ray, and push_towards and turn_towards add a
 * force and a torque to the car. A yellow flag goes through build, start, one step per physics
 * frame, then end; the start relies on the list the build left behind.
 */
#include "race/grid.h"

#include <cmath>
#include <string>
#include <vector>

#include "QS2/collision.h"
#include "QS2/quat.h"
#include "catalogue/tracklist.h"
#include "core/etrace.h"
#include "race/car.h"
#include "race/car_hooks.h"
#include "race/car_params.h"
#include "race/car_snapshot.h"
#include "race/car_step.h"
#include "race/lap_tracking.h"
#include "store/main_store.h"
#include "store/store.h"

namespace {

// Car momentum holds mass x distance per physics step, so a speed per second is divided by this
// before it is used: 57 per second is 1 unit per step.
constexpr float kStepsPerSecond = 57.0f;
// The ground is found by a ray from 100 above the point, 1 000 000 long.
constexpr float kRayRise = 100.0f;
constexpr float kRayLength = 1000000.0f;
// Wheel spin of a rolling car: rim speed per (speed x mass).
constexpr float kRollingSpin = 0.0005316321f;
// Controllers: position gain, velocity gain; orientation gains and the
// inertia scale of the angular momentum.
constexpr float kPositionGain = 0.0576f;
// 0.48 is 2 x sqrt(0.0576), the critical damping of a unit-mass spring of that stiffness, so the
// two gains have to be changed together.
constexpr float kVelocityGain = 0.48f;
// Scales only the turning part of the torque: turn_towards divides it out of the spin part again.
constexpr float kTurnScale = 4000.0f;
// In both pairs the spin gain is the square root of the turn gain (0.36 x 0.36 = 0.1296, 0.225 x
// 0.225 = 0.050625); the yellow-flag pair is the softer one.
constexpr float kStartTurnGain = 0.1296f, kStartSpinGain = 0.36f;
constexpr float kYellowTurnGain = 0.050625f, kYellowSpinGain = 0.225f;
// A car's "speed" figure from its velocity (units per step).
constexpr float kSpeedFigure = 54.15f;

// A line and the measurements taken from it. Distances count along this line's own length, so they
// cannot be carried from one column to another.
struct Column {
  LapLine line;
  LapLengths lengths;
  float lap_length = 0;
  float length_to_start = 0;
};

// The formation arrays are indexed by place in the formation, 0 at the front, not by car slot; the
// first count entries are in use.
struct Grid {
  // Rolling start.
  float left = 0, right = 1, forward_spacing = 30;
  float speed = 0, time = 0;
  // 0 until a rolling start has been read; the slot functions return early on it, which also keeps
  // them from dividing by it.
  int columns = 0;
  float movement_lookahead = 100, facing_lookahead = 300;
  float placement_height = 4.3f;
  std::vector<Column> lines;
  // Yellow flag.
  float yellow_fraction = 0.5f, yellow_spacing = 40, yellow_speed = 50;
  float yellow_movement_lookahead = 100, yellow_facing_lookahead = 300;
  Column yellow;
  float delay = 1, duration = 10;
  // Formation.
  int active = 0;
  int count = 0;
  int car[kCarSlots] = {};
  float distance[kCarSlots] = {};
  // Times the car has passed the end of the yellow line since the formation started; wraps x lap
  // length + distance keeps growing across that end.
  int wraps[kCarSlots] = {};
  // How far from the line the car was when the formation started, without sign: the widest offset
  // it may keep.
  float lateral[kCarSlots] = {};
  float target[kCarSlots] = {};
  float speed_of[kCarSlots] = {};
  float leader_start = 0;
  float start_time = 0;
};

Grid grid;

int cars_in_race() { return car_count < 0 ? 0 : car_count > kCarSlots ? kCarSlots : car_count; }

// A distance brought into 0 .. lap.
float wrap_distance(float d, float lap) {
  // The negated test also answers 0 for a NaN lap, which fmod would pass on.
  if (!(lap > 0.0f)) return 0.0f;
  // fmod keeps the sign of d: on a lap of 1000, -30 stays -30 and becomes 970. A d of -1000
  // becomes 1000 here, which the last fmod turns into 0.
  if (d < 0.0f) d = std::fmod(d, lap) + lap;
  return std::fmod(d, lap);
}

Column make_column(float fraction) {
  Column c;
  c.line = LT_offset_line(fraction);
  c.lengths = LT_segment_lengths(c.line);
  c.lap_length = LT_total_length(c.lengths);
  // An offset line's segment s - 1 runs beside the lap line's segment s,
  // which begins at the start line: its start is one segment short of the
  // lap line's own length to the start.
  const int n = LT_GetPointCount();
  const int s = LT_GetStartSegment();
  // With s = 0 the difference is minus the last segment's length, and the wrap turns it into the
  // lap length less that segment.
  if (n > 0)
    c.length_to_start =
        wrap_distance(LT_length_to_start(c.lengths) - c.lengths[size_t(s)], c.lap_length);
  return c;
}

// The point and horizontal direction at distance d (wrapped) of a line.
void at_distance(const Column& c, float d, Vector3* point, Vector3* direction) {
  // The wrap is required, not a convenience: LT_pos_at_distance stops the program on a distance
  // outside the line, and callers pass look-ahead distances past its end.
  LT_pos_at_distance(point, direction, c.line, c.lengths, wrap_distance(d, c.lap_length));
}

// The ground below p, raised by the placement height; false without ground.
bool ground_below(const Vector3& p, Vector3* target, Vector3* normal) {
  const Vector3 from{p.x, p.y + kRayRise, p.z};
  const Vector3 down{0.0f, -kRayLength, 0.0f};
  Face* face = nullptr;
  Vector3 hit{};
  QS2_RayCast(&from, &down, &face, &hit);
  // Without a face under the point both outputs stay unwritten, so callers must not read them
  // after false.
  if (!face) return false;
  *target = {hit.x, hit.y + grid.placement_height, hit.z};
  if (normal) QS2_FaceNormal(face, normal);
  return true;
}

// The horizontal unit vector from the car to p (zero length left as it is).
Vector3 flat_towards(const CarState& car, const Vector3& p) {
  Vector3 d{p.x - car.position.x, 0.0f, p.z - car.position.z};
  QS2_Normalise3(&d);
  return d;
}

// Pulls the car horizontally towards target at the target velocity.
void push_towards(CarState& car, const Vector3& target, const Vector3& target_velocity) {
  const Vector3 v{car.momentum.x * car.inv_mass, car.momentum.y * car.inv_mass,
                  car.momentum.z * car.inv_mass};
  // Spring and damper on the horizontal error. The factor mass makes the acceleration the same for
  // heavy and light cars, and the vertical part is left at zero.
  car_add_force(&car, {car.mass * (kPositionGain * (target.x - car.position.x) +
                                   kVelocityGain * (target_velocity.x - v.x)),
                       0.0f,
                       car.mass * (kPositionGain * (target.z - car.position.z) +
                                   kVelocityGain * (target_velocity.z - v.z))});
}

Quaternion hamilton(const Quaternion& a, const Quaternion& b) {
  return {
      a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
      a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

// Turns the car towards facing dF (horizontal) with its own up kept.
void turn_towards(CarState& car, const Vector3& facing, float turn_gain, float spin_gain) {
  Vector3 up;
  QS2_Cross3(&up, &car.forward, &car.right);
  QS2_Normalise3(&up);
  Vector3 right;
  QS2_Cross3(&right, &up, &facing);
  const Matrix3 now = {{{car.right.x, car.right.y, car.right.z},
                        {car.up.x, car.up.y, car.up.z},
                        {car.forward.x, car.forward.y, car.forward.z}}};
  const Matrix3 want = {
      {{right.x, right.y, right.z}, {up.x, up.y, up.z}, {facing.x, facing.y, facing.z}}};
  Quaternion qc, qd;
  quat_from_matrix(&qc, &now);
  quat_from_matrix(&qd, &want);
  // q and -q are the same rotation; flipping the sign when the dot product is negative makes the
  // car turn the short way round.
  if (qd.w * qc.w + qd.x * qc.x + qd.y * qc.y + qd.z * qc.z < 0.0f)
    qd = {-qd.w, -qd.x, -qd.y, -qd.z};
  // The conjugate of the wanted rotation is its inverse, so e is the difference between the two
  // orientations and vanishes when they agree.
  const Quaternion e = hamilton(qc, {qd.w, -qd.x, -qd.y, -qd.z});
  float r[4];
  quat_to_rotation_vector(r, &e);
  const Vector3& am = car.angular_momentum;
  car_add_torque(&car, {kTurnScale * (turn_gain * r[1] - spin_gain * am.x / kTurnScale),
                        kTurnScale * (turn_gain * r[2] - spin_gain * am.y / kTurnScale),
                        kTurnScale * (turn_gain * r[3] - spin_gain * am.z / kTurnScale)});
}

float class_speed_scale() {
  const int type = car_neighbours().slot_vehicle_type(0);
  return type == 0 ? 0.65f : type == 1 ? 0.8f : 1.0f;
}

float height_for_type(int type) { return type == 0 ? 4.3f : type == 1 ? 2.9f : 4.8f; }

void read_rolling_start(Store* track_store, const std::string& track) {
  store_push_section(track_store, "rolling start");
  grid.left = store_get_float(track_store, "left fraction", 0.0f);
  grid.right = store_get_float(track_store, "right fraction", 1.0f);
  grid.forward_spacing = store_get_float(track_store, "forward spacing", 30.0f);
  // The defaults of speed, time and car width lie outside their allowed ranges, so an absent key
  // ends in the same fatal error as a bad value.
  grid.speed = store_get_float(track_store, "speed", -1.0f);
  grid.time = store_get_float(track_store, "time", -1.0f);
  const int columns = store_get_int(track_store, "car width", 0);
  grid.movement_lookahead = store_get_float(track_store, "movement lookahead", 100.0f);
  grid.facing_lookahead = store_get_float(track_store, "facing lookahead", 300.0f);
  store_pop_section(track_store);
  if (!(grid.speed >= 0.0f) || !std::isfinite(grid.speed))
    ETRACE_FATAL("rolling start speed for track %s missing or negative", track.c_str());
  if (!(grid.time >= 0.0f) || !std::isfinite(grid.time))
    ETRACE_FATAL("rolling start time for track %s missing or negative", track.c_str());
  if (columns < 1 || columns > kGridMaxColumns)
    ETRACE_FATAL(
        "rolling start car width for track %s is invalid (found %d, must be between 1 and 10)",
        track.c_str(), columns);
  grid.columns = columns;
}

void read_yellow_flag(Store* track_store) {
  store_push_section(track_store, "yellow flag");
  grid.yellow_fraction = store_get_float(track_store, "fraction", 0.5f);
  grid.yellow_spacing = store_get_float(track_store, "spacing", 40.0f);
  grid.yellow_speed = store_get_float(track_store, "speed", 50.0f);
  grid.yellow_movement_lookahead = store_get_float(track_store, "movement lookahead", 100.0f);
  grid.yellow_facing_lookahead = store_get_float(track_store, "facing lookahead", 300.0f);
  store_pop_section(track_store);
}

}  // namespace

// The settings come first because the column count and fractions shape the lines, and the class
// scale is applied last, to values just read, so a second call does not scale twice.
void race_event_prepare_grid() {
  const std::string track = car_track_name();
  Store* track_store = tracklist_stores[size_t(tracklist_get_track_index(track.c_str()))];
  read_rolling_start(track_store, track);
  grid.lines.clear();
  for (int k = 0; k < grid.columns; ++k) {
    // One column has no spread: it runs at the left fraction.
    const float f = grid.columns == 1
                        ? grid.left
                        : grid.left + (grid.right - grid.left) * float(k) / float(grid.columns - 1);
    grid.lines.push_back(make_column(f));
  }
  grid.placement_height =
      height_for_type(car_neighbours().slot_vehicle_type(car_player >= 0 ? car_player : 0));

  read_yellow_flag(track_store);
  grid.yellow = make_column(grid.yellow_fraction);

  store_push_section(main_store, "yellow flag info");
  grid.delay = store_get_float(main_store, "delay", 1.0f);
  grid.duration = store_get_float(main_store, "duration", 10.0f);
  store_pop_section(main_store);

  const float scale = class_speed_scale();
  grid.speed *= scale;
  grid.yellow_speed *= scale;
  grid.active = 0;
  grid.count = 0;
}

void race_event_free_grid() {
  grid.lines.clear();
  grid.lines.shrink_to_fit();
  grid.yellow = Column{};
  grid.active = 0;
  grid.count = 0;
}

// Car 5 with 2 columns stands in column 1, row 2. With 2000 to the start line, time 10, t 4, speed
// 50 and spacing 30 its slot is at 2000 - 6 x 50 - 2 x 30 = 1640.
float race_event_slot_distance(int car, float t) {
  if (grid.columns < 1 || car < 0 || car >= kCarSlots) return 0.0f;
  const Column& c = grid.lines[size_t(car % grid.columns)];
  const int row = car / grid.columns;
  const float d =
      c.length_to_start - (grid.time - t) * grid.speed - float(row) * grid.forward_spacing;
  return wrap_distance(d, c.lap_length);
}

void race_event_place_cars(int initial, float t) {
  if (grid.columns < 1) return;
  const int count = cars_in_race();
  // Snapshots are loaded before any placing, since the placing below overwrites the position, axes
  // and motion they bring.
  if (initial)
    for (int i = 0; i < count; ++i) car_load_physics_snapshot(i, i);
  // The bound takes in one more row than the whole division gives, for a last row that is only
  // partly filled; slots past the car count are skipped.
  for (int row = 0; row <= kCarSlots / grid.columns; ++row) {
    for (int k = 0; k < grid.columns; ++k) {
      const int i = row * grid.columns + k;
      if (i >= count) continue;
      CarState& car = cars[i];
      const Column& line = grid.lines[size_t(k)];
      const float d = race_event_slot_distance(i, t);
      Vector3 p, dir;
      at_distance(line, d, &p, &dir);
      if (initial) {
        Vector3 at, normal;
        // Without ground the car keeps the pose and motion of its snapshot.
        if (!ground_below(p, &at, &normal)) continue;
        car.position = at;
        car.up = normal;
        car.forward = dir;
        // The ground normal is square to the horizontal direction only on level ground, so right
        // is made from both and up is then rebuilt square to forward and right.
        QS2_Cross3(&car.right, &car.up, &car.forward);
        QS2_Cross3(&car.up, &car.forward, &car.right);
        car_reset_motion(&car);
        const float per_step = grid.speed / kStepsPerSecond;
        // Set after car_reset_motion, so that the rolling speed is what remains.
        car.momentum = {dir.x * car.mass * per_step, dir.y * car.mass * per_step,
                        dir.z * car.mass * per_step};
        car.angular_momentum = car.torque = car.force = Vector3{};
        for (CarWheel& w : car.wheels) w.spin = grid.speed * car.mass * kRollingSpin;
        continue;
      }
      Vector3 m, f, unused;
      // The car is pulled to the slot itself, but its velocity and nose aim at points further
      // along the line, measured from where the car really is.
      at_distance(line, d + grid.movement_lookahead, &m, &unused);
      at_distance(line, d + grid.facing_lookahead, &f, &unused);
      const Vector3 dm = flat_towards(car, m);
      const Vector3 df = flat_towards(car, f);
      Vector3 target;
      if (!ground_below(p, &target, nullptr)) continue;
      const float per_step = grid.speed / kStepsPerSecond;
      push_towards(car, target, {dm.x * per_step, 0.0f, dm.z * per_step});
      turn_towards(car, df, kStartTurnGain, kStartSpinGain);
    }
  }
}

// The count is cleared first, so each early return leaves an empty formation.
void race_event_build_formation() {
  grid.count = 0;
  const int count = cars_in_race();
  if (count <= 1) return;
  int leader = -1;
  for (int position = 0; position < count; ++position) {
    const int c = LT_GetCarInPosition(position);
    if (c < 0) break;
    if (!cars[c].retired) {
      leader = c;
      break;
    }
  }
  if (leader < 0) return;
  const Column& y = grid.yellow;
  const float lead = LT_distance_along_line(leader, y.line, y.lengths);
  float distance[kCarSlots];
  for (int i = 0; i < count; ++i) {
    if (cars[i].retired) continue;
    float d = i == leader ? lead : LT_distance_along_line(i, y.line, y.lengths);
    // Cars that seem to be ahead of the leader are moved back by whole laps: on a lap of 1000 with
    // the leader at 50, a car at 980 becomes -20, 70 behind. A lap length of 0 would loop forever,
    // hence the test.
    if (i != leader && y.lap_length > 0.0f)
      while (d > lead) d -= y.lap_length;
    grid.car[grid.count] = i;
    distance[grid.count] = d;
    ++grid.count;
  }
  // Largest distance first; of equal distances the earlier stays first.
  for (int i = 0; i + 1 < grid.count; ++i) {
    int best = i;
    for (int j = i + 1; j < grid.count; ++j)
      if (distance[j] > distance[best]) best = j;
    std::swap(distance[i], distance[best]);
    std::swap(grid.car[i], grid.car[best]);
  }
}

void race_event_start_formation(float t) {
  const Column& y = grid.yellow;
  for (int k = 0; k < grid.count; ++k) {
    const int c = grid.car[k];
    // Measured afresh and not moved behind the leader as in the build; race_event_formation_step
    // makes that correction itself.
    grid.distance[k] = LT_distance_along_line(c, y.line, y.lengths);
    grid.wraps[k] = 0;
    grid.lateral[k] = std::fabs(LT_lateral_offset(c, y.line));
    const Vector3& m = cars[c].momentum;
    grid.speed_of[k] =
        std::sqrt(m.x * m.x + m.y * m.y + m.z * m.z) * cars[c].inv_mass * kSpeedFigure;
    cars[c].control_source = kControlNone;
  }
  grid.start_time = t;
  grid.leader_start = grid.count > 0 ? grid.distance[0] : 0.0f;
  for (int k = 0; k < grid.count; ++k)
    grid.target[k] = grid.leader_start - float(k) * grid.yellow_spacing;
  grid.active = 1;
}

void race_event_end_formation() { grid.active = 0; }

void race_event_formation_step(float t) {
  const Column& y = grid.yellow;
  // Guards the division by the lap length below.
  if (!(y.lap_length > 0.0f)) return;
  float reference = 0.0f;
  for (int k = 0; k < grid.count; ++k) {
    const int c = grid.car[k];
    CarState& car = cars[c];
    // Closes 1% of the gap to the yellow speed each step: from 150 towards 50 the first step gives
    // 149.
    grid.speed_of[k] = grid.speed_of[k] * 0.99f + grid.yellow_speed * 0.01f;
    // With the leader's start at 500, spacing 40, k = 2, 10 s gone and speed 50 the goal is 500 -
    // 80 + 500 = 920.
    const float goal = grid.leader_start - float(k) * grid.yellow_spacing +
                       (t - grid.start_time) * grid.speed_of[k];
    const float d = LT_distance_along_line(c, y.line, y.lengths);
    // Far behind the last distance: the car crossed the line's end.
    if (d < grid.distance[k] - 0.2f * y.lap_length) ++grid.wraps[k];
    grid.distance[k] = d;
    float at = float(grid.wraps[k]) * y.lap_length + d;
    // The front car has to be handled first, since the others are compared with it. With the
    // leader just over the line's end at 1020, a car at 1980 really is at 980.
    if (k == 0)
      reference = at;
    else if (at > reference)
      at -= y.lap_length;

    // The correction grows with the share of a lap the car is off its goal: 100 behind on a lap of
    // 2000 gives 0.05 x 10 + 1 = 1.5 times the speed. The limits below keep it moving forward and
    // cap the catching up.
    float v = ((goal - at) / y.lap_length * 10.0f + 1.0f) * grid.speed_of[k];
    const float top = std::fmax(grid.speed_of[k] + 20.0f, 100.0f);
    if (v < 1.0f) v = 1.0f;
    if (v > top) v = top;

    const float offset = LT_lateral_offset(c, y.line);
    // The offset is held within its starting width and then cut to 0.75, so the aim lies nearer
    // the line than the car and draws it in gradually: 30 off after starting 20 off aims at 15.
    const float side = 0.75f * std::fmin(std::fmax(offset, -grid.lateral[k]), grid.lateral[k]);
    Vector3 m, tangent, f, unused;
    at_distance(y, at + grid.yellow_movement_lookahead, &m, &tangent);
    // This normal points to the side on which LT_lateral_offset is positive; turned round, it
    // would send cars to the wrong side of the line.
    Vector3 normal{-tangent.z, 0.0f, tangent.x};
    QS2_Normalise3(&normal);
    m = {m.x + normal.x * side, m.y, m.z + normal.z * side};
    const Vector3 dm = flat_towards(car, m);
    at_distance(y, at + grid.yellow_facing_lookahead, &f, &unused);
    const Vector3 df = flat_towards(car, f);

    const float per_step = v / kStepsPerSecond;
    // The target is one step ahead of the car itself, not its goal place, so gaps close through
    // the speed v alone.
    const Vector3 ahead{car.position.x + dm.x * per_step, car.position.y,
                        car.position.z + dm.z * per_step};
    Vector3 target;
    // No push this frame, but the distance and wraps above are already up to date.
    if (!ground_below(ahead, &target, nullptr)) continue;
    push_towards(car, target, {dm.x * per_step, 0.0f, dm.z * per_step});
    turn_towards(car, df, kYellowTurnGain, kYellowSpinGain);
  }
}

int race_event_is_yellow() { return grid.active ? 1 : 0; }
float race_event_yellow_countdown(float t) { return t - grid.start_time - grid.duration; }
float race_event_yellow_delay() { return grid.delay; }
float race_event_yellow_duration() { return grid.duration; }

int race_event_grid_columns() { return grid.columns; }
float race_event_rolling_start_time() { return grid.time; }
float race_event_rolling_start_speed() { return grid.speed; }
float race_event_yellow_speed() { return grid.yellow_speed; }
int race_event_formation_count() { return grid.count; }
int race_event_formation_car(int k) { return k >= 0 && k < grid.count ? grid.car[k] : -1; }

void race_event_grid_test_reset() { grid = Grid{}; }
