/*
 * Drives the cars in formation along lanes beside the lap line so that the front row reaches the
 * start line at the configured time. Setup reads the track's "rolling start" section, checks it
 * and builds the lanes into one shared state, which the other functions read. For a slot and a
 * time, the distance function gives a spot along its lane; the car function finds the ground there
 * and either places the car outright or applies one step of spring and damper forces towards it.
 * Setup must come first: without lanes the distance is 0 and cars are left alone.
 */
#include "Multiplayer/net_rolling_start.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "FilePacker/pack_int.h"
#include "QS2/collision.h"
#include "QS2/quat.h"
#include "catalogue/tracklist.h"
#include "core/etrace.h"
#include "core/hook_record.h"
#include "race/car.h"
#include "race/car_params.h"
#include "race/car_snapshot.h"
#include "race/car_step.h"
#include "race/lap_tracking.h"
#include "store/store.h"

namespace {

// The defaults give slot 0 grid position 1, slot 1 position 2 and so on, and count a slot below
// `car_count` as racing.
int slot_plus_one(int slot) { return slot + 1; }
int slot_in_race(int slot) { return slot >= 0 && slot < car_count; }

const NetRollingStartNeighbours kDefaults{
    .grid_position = slot_plus_one,
    .slot_racing = slot_in_race,
};
NetRollingStartNeighbours hooks = kDefaults;

constexpr float kPerFrame = 0.017543859f;  // 1 / 57: speed per physics frame
constexpr float kRollingSpin = 0.0005316321f;
// The ground ray starts this far above the lane point, so a point lying a little under the surface
// still finds it.
constexpr float kRayRise = 100.0f;
constexpr float kRayLength = 1000000.0f;
// Critically damped gains per physics frame: 0.24 and 0.36 squared and doubled.
constexpr float kMoveSpring = 0.0576f, kMoveDamping = 0.48f;
constexpr float kTurnSpring = 0.1296f, kTurnDamping = 0.72f;
// The second value is the inverse of the first, 1 / 4000; one scales the torque, the other turns
// angular momentum into a turning rate.
constexpr float kTurnInertia = 4000.0f, kTurnInverse = 0.00025f;
constexpr int kMaxLanes = 10;
constexpr int kMaxGridPosition = 16;

// A line offset from the lap line, with its segment lengths and their sum. `to_start` is the
// distance along this lane at which the start line lies, within 0 .. `total`.
struct Lane {
  LapLine line;
  LapLengths lengths;
  float total = 0;
  float to_start = 0;
};

// The defaults for `speed`, `time` and `lanes` are deliberately outside the accepted ranges, so a
// track that lacks them fails the checks in setup.
struct Params {
  float left = 0, right = 1, spacing = 30, speed = -1, time = -1;
  int lanes = 0;
  float move_ahead = 100, face_ahead = 300, ride_height = 3;
};

// One race's rolling start, set up whole with one assignment.
struct RollingStart {
  Params params;
  std::vector<Lane> lanes;
  int snapshots = 0;  // snapshot files car0.phy .. the track has
};
RollingStart g_start;

Vector3 cross(Vector3 a, Vector3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero vector comes back unchanged, which avoids a division by zero.
Vector3 unit(Vector3 v) {
  const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return l > 0.0f ? Vector3{v.x / l, v.y / l, v.z / l} : v;
}

// d wrapped into 0 .. total (total > 0, checked at set-up).
float wrap(float d, float total) {
  // With a total of 1000, -30 becomes 970. The second fmod is needed for exact multiples: -1000
  // first becomes 1000 and then 0.
  if (d < 0.0f) d = std::fmod(d, total) + total;
  return std::fmod(d, total);
}

Lane make_lane(float fraction, int index, const std::string& track) {
  Lane lane;
  lane.line = LT_offset_line(fraction);
  lane.lengths = LT_segment_lengths(lane.line);
  lane.total = LT_total_length(lane.lengths);
  // Written as a negated comparison so that NaN is refused too; `wrap` divides by this length.
  if (!(lane.total > 0.0f) || !std::isfinite(lane.total))
    ETRACE_FATAL("rolling start lane %d of track %s has no length", index, track.c_str());
  // The offset line's segment s - 1 runs beside the lap line's segment s,
  // which begins at the start line: its start is one segment short of the
  // lap line's own length to the start.
  const int s = LT_GetStartSegment();
  lane.to_start = wrap(LT_length_to_start(lane.lengths) - lane.lengths[size_t(s)], lane.total);
  return lane;
}

int count_snapshots() {
  // Counting stops at the first gap: with files for 0, 1 and 3 the result is 2. That keeps every
  // row below the count backed by a file.
  int n = 0;
  while (n < kMaxGridPosition && fpi_file_exists(car_track_record_path(n, "phy").c_str())) ++n;
  return n;
}

// The row of a slot's grid position, held to 1..16 and the snapshots.
int row_of(int slot) {
  // Rows count from 0. With 4 snapshots, grid position 7 is row 6, held to row 3.
  int row = std::clamp(hooks.grid_position(slot), 1, kMaxGridPosition) - 1;
  if (g_start.snapshots > 0) row = std::min(row, g_start.snapshots - 1);
  return row;
}

// The ground below p (ray from 100 above): the hit point and face normal.
bool ground(Vector3 p, Vector3* hit, Vector3* normal) {
  const Vector3 from{p.x, p.y + kRayRise, p.z};
  const Vector3 down{0.0f, -kRayLength, 0.0f};
  // Stays null when the ray meets nothing, which is how a miss is told; `normal` is then left
  // unwritten.
  Face* face = nullptr;
  QS2_RayCast(&from, &down, &face, hit);
  if (!face) return false;
  if (normal) QS2_FaceNormal(face, normal);
  return true;
}

// Height is dropped, so the direction is horizontal; it is zero when the car is exactly above or
// below p.
Vector3 flat_towards(const CarState& car, Vector3 p) {
  return unit(Vector3{p.x - car.position.x, 0.0f, p.z - car.position.z});
}

Quaternion hamilton(const Quaternion& a, const Quaternion& b) {
  return {
      a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
      a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

// Sets the pose and motion directly, with no regard to where the car was. `up` begins as the
// ground normal and is computed again from forward and right, so that it ends perpendicular to
// both on sloping ground.
void place_car(CarState& car, Vector3 hit, Vector3 normal, Vector3 d) {
  car.position = {hit.x, hit.y + g_start.params.ride_height, hit.z};
  car.up = normal;
  car.forward = d;
  car.right = cross(car.up, car.forward);
  car.up = cross(car.forward, car.right);
  car_reset_motion(&car);
  // Momentum is mass times distance per physics frame: a speed of 114 moves the car 2 units a
  // frame.
  const float per_frame = g_start.params.speed * car.mass * kPerFrame;
  car.momentum = {d.x * per_frame, d.y * per_frame, d.z * per_frame};
  car.angular_momentum = car.force = car.torque = Vector3{0, 0, 0};
  for (CarWheel& w : car.wheels) w.spin = g_start.params.speed * car.mass * kRollingSpin;
}

// Steers by force and torque only, so the car still goes through the normal physics. The spring
// pulls towards the lane point and the damper towards the formation velocity along `move`. A car
// 10 units behind, already at the right velocity, gets 0.0576 x 10 = 0.576 units per frame
// squared. The vertical force is zero, which leaves height to the rest of the car physics.
void formation_step(CarState& car, Vector3 hit, Vector3 move, Vector3 face) {
  const Vector3 target{hit.x, hit.y + g_start.params.ride_height, hit.z};
  const float tvx = move.x * g_start.params.speed * kPerFrame,
              tvz = move.z * g_start.params.speed * kPerFrame;
  const float vx = car.momentum.x * car.inv_mass, vz = car.momentum.z * car.inv_mass;
  car_add_force(
      &car,
      {car.mass * (kMoveSpring * (target.x - car.position.x) + kMoveDamping * (tvx - vx)), 0.0f,
       car.mass * (kMoveSpring * (target.z - car.position.z) + kMoveDamping * (tvz - vz))});
  // The wanted orientation shares the car's present up axis, so its pitch and roll are not taken
  // from the flat `face` direction alone.
  const Vector3 up = unit(cross(car.forward, car.right));
  const Vector3 right = cross(up, face);
  const Matrix3 now{{{car.right.x, car.right.y, car.right.z},
                     {car.up.x, car.up.y, car.up.z},
                     {car.forward.x, car.forward.y, car.forward.z}}};
  const Matrix3 want{{{right.x, right.y, right.z}, {up.x, up.y, up.z}, {face.x, face.y, face.z}}};
  Quaternion q, p;
  quat_from_matrix(&q, &now);
  quat_from_matrix(&p, &want);
  // A quaternion and its negative describe the same rotation. Flipping one when the dot product is
  // negative makes the car turn the short way round.
  if (q.w * p.w + q.x * p.x + q.y * p.y + q.z * p.z < 0.0f) p = {-p.w, -p.x, -p.y, -p.z};
  // The product with the conjugate of p is the rotation between the present and the wanted
  // orientation; its vector part, `r[1]` to `r[3]`, drives the three torque axes.
  const Quaternion d = hamilton(q, {p.w, -p.x, -p.y, -p.z});
  float r[4];
  quat_to_rotation_vector(r, &d);
  const Vector3& am = car.angular_momentum;
  // s = -w / 2 with w = angular momentum x 0.00025.
  car_add_torque(&car,
                 {kTurnInertia * (kTurnSpring * r[1] - kTurnDamping * am.x * kTurnInverse / 2),
                  kTurnInertia * (kTurnSpring * r[2] - kTurnDamping * am.y * kTurnInverse / 2),
                  kTurnInertia * (kTurnSpring * r[3] - kTurnDamping * am.z * kTurnInverse / 2)});
}

}  // namespace

void nre_rolling_start_set_neighbours(const NetRollingStartNeighbours* neighbours) {
  hook_record_install("NetRollingStartNeighbours", &hooks, neighbours, kDefaults);
}

// Everything is read, checked and built in locals, and `g_start` is replaced in one assignment at
// the end, so lanes and parameters of two tracks do not mix.
void nre_rolling_start_setup() {
  const std::string track = car_track_name();
  Store* store = tracklist_stores[size_t(tracklist_get_track_index(track.c_str()))];
  Params p;
  store_push_section(store, "rolling start");
  p.left = store_get_float(store, "left fraction", 0.0f);
  p.right = store_get_float(store, "right fraction", 1.0f);
  p.spacing = store_get_float(store, "forward spacing", 30.0f);
  p.speed = store_get_float(store, "speed", -1.0f);
  p.time = store_get_float(store, "time", -1.0f);
  p.lanes = store_get_int(store, "car width", 0);
  p.move_ahead = store_get_float(store, "movement lookahead", 100.0f);
  p.face_ahead = store_get_float(store, "facing lookahead", 300.0f);
  p.ride_height = store_get_float(store, "car ride height", 3.0f);
  store_pop_section(store);
  // The negated test catches NaN as well as the -1 that stands for a missing value.
  if (!(p.speed >= 0.0f) || !std::isfinite(p.speed))
    ETRACE_FATAL("rolling start speed for track %s missing or negative", track.c_str());
  if (!(p.time >= 0.0f) || !std::isfinite(p.time))
    ETRACE_FATAL("rolling start time for track %s missing or negative", track.c_str());
  // At least one lane is needed because rows are divided by the lane count later.
  if (p.lanes < 1 || p.lanes > kMaxLanes)
    ETRACE_FATAL(
        "rolling start car width for track %s is invalid (found %d, must be between 1 and 10)",
        track.c_str(), p.lanes);
  std::vector<Lane> lanes;
  for (int i = 0; i < p.lanes; ++i) {
    // A single lane runs down the middle of the two fractions.
    const float f = p.lanes == 1 ? (p.left + p.right) / 2.0f
                                 : p.left + float(i) / float(p.lanes - 1) * (p.right - p.left);
    lanes.push_back(make_lane(f, i, track));
  }
  g_start = RollingStart{p, std::move(lanes), count_snapshots()};
}

// Rows fill the lanes side by side, then go one rank back: with 2 lanes, row 5 is lane 1 at depth
// 2. At speed 50, time 10, t 4 and spacing 30 that is 300 + 60 = 360 before the start; with the
// start at 100 on a lane of 1000, the result wraps from -260 to 740.
float nre_rolling_start_distance(int slot, float t) {
  if (g_start.lanes.empty()) return 0.0f;
  const int row = row_of(slot);
  const Lane& lane = g_start.lanes[size_t(row % g_start.params.lanes)];
  const int depth = row / g_start.params.lanes;
  return wrap(lane.to_start - (g_start.params.time - t) * g_start.params.speed -
                  float(depth) * g_start.params.spacing,
              lane.total);
}

// A nonzero `place` sets the car on its spot for time t; zero applies the forces of one physics
// step towards it. Bad slots and times that are not finite are ignored.
void nre_rolling_start_car(int place, int slot, float t) {
  if (g_start.lanes.empty() || slot < 0 || slot >= kCarSlots || !std::isfinite(t)) return;
  const int row = row_of(slot);
  const Lane& lane = g_start.lanes[size_t(row % g_start.params.lanes)];
  CarState& car = cars[slot];
  const bool racing = hooks.slot_racing(slot) != 0;
  // Loaded before `place_car`, which then overwrites position, orientation and momentum with those
  // of the formation. `row_of` has already held the row to the snapshots counted.
  if (place && racing && g_start.snapshots > 0) car_load_physics_snapshot(row, slot);
  const float d = nre_rolling_start_distance(slot, t);
  Vector3 p, dir;
  LT_pos_at_distance(&p, &dir, lane.line, lane.lengths, d);
  Vector3 move{0, 0, 0}, face{0, 0, 0};
  // Two points further along the lane steer the car: the nearer, by default, for its movement and
  // the farther for its facing. Both are wrapped, since they may lie past the end of the lap.
  if (!place) {
    Vector3 p1, p2, unused;
    LT_pos_at_distance(&p1, &unused, lane.line, lane.lengths,
                       wrap(d + g_start.params.move_ahead, lane.total));
    LT_pos_at_distance(&p2, &unused, lane.line, lane.lengths,
                       wrap(d + g_start.params.face_ahead, lane.total));
    // Taken from the car's real position, not its ideal spot, so a car beside its lane is aimed
    // back at it.
    move = flat_towards(car, p1);
    face = flat_towards(car, p2);
  }
  Vector3 hit, normal;
  // Without ground below the lane point the car is neither placed nor pushed in this call.
  if (!ground(p, &hit, &normal)) return;
  if (place)
    place_car(car, hit, normal, dir);
  else
    formation_step(car, hit, move, face);
}

// Gives the lanes' memory back but keeps the parameters, so `nre_rolling_start_time` still
// answers. The empty list also switches the distance and car functions off.
void nre_rolling_start_free() {
  g_start.lanes.clear();
  g_start.lanes.shrink_to_fit();
}

int nre_rolling_start_lanes() { return int(g_start.lanes.size()); }
// Reads -1 until a setup has succeeded.
float nre_rolling_start_time() { return g_start.params.time; }

void nre_rolling_start_test_reset() {
  g_start = RollingStart{};
  hooks = kDefaults;
}
