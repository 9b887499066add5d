#include "Multiplayer/remote_car.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Multiplayer/net_car_state.h"
#include "Multiplayer/sample_buffer.h"
#include "QS2/collision.h"
#include "race/car.h"
#include "race/car_params.h"
#include "race/car_step.h"
#include "race/lap_tracking.h"

namespace {

constexpr NcTuning kDefaultTuning{
    .translational_spring = 2.4f,
    .translational_gain_limit = 1.2f,
    .torsional_spring = 2.4f,
    .torsional_damping_scale = 1.1f,
    .variable_spring_constants = 1.0f,
    .maximum_age_scaling = 40.0f,
    .frustration_threshold = 90.0f,
    .curvature_scale = 1.3f,
    .curvature_switch = 0.0f,
    .interpolation_rate = 1.0f,
    .retro_frame_delay_target = 18.0f,
    .include_y_tether = 0.0f,
};
NcTuning tuning = kDefaultTuning;

// The scale of the correction's torques: the angular momentum per unit of
// angular velocity the gains are tuned for.
constexpr float kInertia = 1900.0f;
// Frames without a new prediction sample after which correction stops (4 s).
constexpr int kGiveUpFrames = 228;
constexpr float kTorqueLimit = 1000.0f;
// How far past its newest sample a prediction is carried (frames): four
// times the mean step between the samples it holds plus how late they come,
// within these limits. Past it the samples say nothing of the car: the
// owner's game may be stalled (its car stands still through the frames its
// physics gave up on), or the server frozen. Carried on for seconds, the
// extrapolation leaves the track at the next bend and its orientation spins
// on, and the copy, placed or pulled there, is thrown about when the samples
// return. So past the limit the prediction's orientation and spin are held
// as they were at it (turned only with the track it is carried along), and
// only its position carries on along the path. (It
// is not brought to rest either: a copy standing on the racing line is a
// wall for the cars coming up behind it at race speed.)
constexpr float kMinLead = 8.0f;
constexpr float kMaxLead = 60.0f;
// The circle the newest samples give holds for about as long as samples
// come late (the late window's mean, within the same limits): past that the
// prediction's position follows the track instead. The circle's curvature
// is the mean over the eight newest samples, two seconds of the path at
// level 5, made 1.3 times tighter, and its start is the newest interval's
// chord: carried further (half a send step at the sparse levels; seconds
// through a stall of the owner's game or a freeze of the server) it leaves
// the track at every entry to a bend and exit from one, metres off within a
// second at race speed, and the copy pulled or placed there with it.

struct RemoteCar {
  float delay_estimate;   // frames
  Vector3 curvature;      // per frame squared
  Vector3 unit_velocity;  // the newest prediction interval's velocity
  Vector3 last_position;
  Vector3 velocity;  // per frame, from the two newest state samples
  int rough;
  int last_frame;  // 0 after reset
  int new_data;
  float frustration;
  int teleport_pending;
  int teleports;
  // The frame of the last drive; -1 before the first. A later drive more
  // than one frame after it follows frames the physics skipped.
  int last_driven = -1;
  // The last drive's prediction was held (its samples stale).
  int held = 0;
  // Frames a placement at the prediction has waited for its spot to clear.
  int place_waiting = 0;
  // How far the springs' target stands from the prediction, along the
  // owner's line, clear of another car on it (world units, level).
  Vector3 clear_shift{0, 0, 0};
  // A prediction carried on along the track: where it is, its velocity,
  // the frame it is for, the newest sample's frame it was carried on from,
  // and the lap line segment it was last found beside (-1 unknown).
  int track_holding = 0;
  Vector3 track_position{0, 0, 0}, track_velocity{0, 0, 0};
  float track_frame = 0.0f, track_sample = -1.0f;
  int track_segment = -1;
  // How far the carried velocity has turned about the vertical since the
  // carry began (radians, left positive as the heading's atan2(x, z)), and
  // its turn in the last step (radians a frame).
  float track_turn = 0.0f, track_rate = 0.0f;
};
Vector3 operator+(Vector3 a, Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 operator-(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 operator*(Vector3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(Vector3 a) { return std::sqrt(dot(a, a)); }
// `v` made level and of unit length; false when it has no level part.
bool level_unit(Vector3* v) {
  v->y = 0.0f;
  const float l = length(*v);
  if (!(l > 0.0f)) return false;
  *v = *v * (1.0f / l);
  return true;
}
// How near two cars' middles come side by side before they touch: the
// radii of their spheres, each the collision radius less its offset.
float touch_distance(const CarState& a, const CarState& b) {
  return a.collision_radius - a.collision_offset + b.collision_radius - b.collision_offset;
}

// How long a placement waits for another car to leave its spot (frames, 1 s)
// before the copy is corrected from where it is instead.
constexpr int kPlaceWaitFrames = 57;

// Whether a car put at `at` heading along `forward` would be inside
// another car of the race: the physics' shape of a car, three spheres on
// its forward axis (the middle one at the car, the others the collision
// offset ahead and behind, each the collision radius less that offset
// across). A bound round the whole car in its place would count a car
// racing beside the copy, a metre clear of it, as in its spot.
int car_in_spot(int slot, Vector3 at, Vector3 forward) {
  const CarState& a = cars[slot];
  const float ka = a.collision_offset;
  const Vector3 sa[3] = {at + forward * ka, at, at - forward * ka};
  for (int i = 0; i < car_count; ++i) {
    const CarState& b = cars[i];
    if (i == slot || b.motion_mode == kMotionOut) continue;
    const float kb = b.collision_offset;
    const float touch = touch_distance(a, b);
    const Vector3 sb[3] = {b.position + b.forward * kb, b.position, b.position - b.forward * kb};
    for (const Vector3& p : sa)
      for (const Vector3& q : sb)
        if (dot(q - p, q - p) < touch * touch) return i;
  }
  return -1;
}
bool spot_taken(int slot, Vector3 at, Vector3 forward) {
  return car_in_spot(slot, at, forward) >= 0;
}

// The spot nearest `at` along the level line through it in `heading`'s
// direction where the copy, heading along `forward`, stands in no other
// car, looked for first on the side of `at` where `from` (the copy) is;
// false when there is none within two car lengths either way, or no
// heading. Two cars racing on one line stand in each other's spot for as
// long as they race so: each game sees the other's car where its own is,
// the other's data late or stalled. The owner's car is then just behind or
// ahead of the local car, on its own line.
bool clear_spot_along(int slot, Vector3 at, Vector3 heading, Vector3 forward, Vector3 from,
                      Vector3* out) {
  if (!level_unit(&heading)) return false;
  const float first = dot(from - at, heading) <= 0.0f ? -1.0f : 1.0f;
  float reach = 0.0f;
  for (int i = 0; i < car_count; ++i)
    if (i != slot) reach = std::fmax(reach, cars[slot].collision_radius + cars[i].collision_radius);
  constexpr float kStep = 6.0f;  // world units, a metre
  // A count of steps, bounded: a car file's collision radius is any finite
  // number.
  constexpr float kMostSteps = 32.0f;
  const int steps = int(std::fmin(2.0f * reach / kStep, kMostSteps));
  for (int n = 1; n <= steps; ++n)
    for (const float side : {first, -first}) {
      const float d = float(n) * kStep;
      const Vector3 spot = at + heading * (d * side);
      if (!spot_taken(slot, spot, forward)) {
        *out = spot;
        return true;
      }
    }
  return false;
}
// Two samples further apart than this (frames) span a gap: the sparsest
// level sends one every 16 frames.
constexpr float kSampleGapFrames = 16.0f;
// How fast the springs' target moves to a spot clear of another car, or
// back (world units a frame, 5 m/s).
constexpr float kClearShiftRate = 0.5f;
// Whether car `other` stands on the line through `at` along `heading`:
// nearer to it across the heading than half the distance at which the two
// cars touch side by side.
bool on_owners_line(int slot, int other, Vector3 at, Vector3 heading) {
  if (!level_unit(&heading)) return true;
  Vector3 d = cars[other].position - at;
  d.y = 0.0f;
  const Vector3 across = d - heading * dot(d, heading);
  return length(across) < 0.5f * touch_distance(cars[slot], cars[other]);
}
// A copy further than this from the prediction when the samples flow again
// after a hold is placed there (world units, 2 m): the springs would throw
// it across that gap.
constexpr float kResumePlaceDistance = 12.0f;
RemoteCar remote[kCarSlots];
ControlSample control_table[kCarSlots];

Quaternion hamilton(const Quaternion& a, const Quaternion& b) {
  return {
      a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
      a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}
Quaternion conjugate(const Quaternion& q) { return {q.w, -q.x, -q.y, -q.z}; }
float qdot(const Quaternion& a, const Quaternion& b) {
  return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
}
// The rotation's axis times its angle (radians). The shared
// quat_to_rotation_vector leaves the vector part undivided by its length,
// about half the angle squared for small turns, which the placement
// controllers' gains are tuned for; the springs here are linear in the
// angle: with the squared form their stiffness vanished for the errors they
// meet (a copy turned 0.1 rad was pulled round with a twentieth of the
// torque), and a spin taken from two samples came out near zero (0.0002 in
// place of 0.02 per frame for a car yawing 0.02 rad a frame), so the
// damping held every copy against turning into a bend.
Vector3 rotation_vector(const Quaternion& q) {
  const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
  const float k = n >= 0.00001f ? 2.0f * std::atan2(n, q.w) / n : 2.0f;
  return {k * q.x, k * q.y, k * q.z};
}

// The spin that turns `from` into `to` in a frame, as the car physics
// turns a car by its angular momentum (and as the torsional spring turns
// the copy towards its prediction): the rotation vector of from x
// conjugate(to). Angular momentum up (+y) turns a car's heading from +z
// towards -x. Taken the other way round, to x conjugate(from), every spin
// came out reversed: a copy placed in a bend was set yawing out of it, and
// the damping, pulling the copy's turn towards the reversed one, held it
// against every bend, the harder the older the samples (the damping falls
// with the age, the spring with its square), and the copy carried on past
// its samples ran metres wide.
Vector3 spin_between(const Quaternion& from, const Quaternion& to) {
  return rotation_vector(hamilton(from, conjugate(to)));
}

// The car's inertia about a unit axis, from its principal moments about its
// rows, as its physics turns it.
float axis_inertia(const CarState& c, Vector3 axis) {
  const float a = dot(axis, c.right), b = dot(axis, c.up), f = dot(axis, c.forward);
  return a * a * c.moment_of_inertia.x + b * b * c.moment_of_inertia.y +
         f * f * c.moment_of_inertia.z;
}
// The angular momentum that turns the car at `spin` (radians a frame about
// its axis), as its physics integrates it. A fixed inertia in its place is
// no axis's of the car: a copy placed with the roll of a car tumbling off a
// wall span nearly twice as fast as the owner's, and the springs' damping
// pulled every copy's turn towards a rate of its own.
Vector3 momentum_for_spin(const CarState& c, Vector3 spin) {
  const float l = length(spin);
  if (l <= 0.00001f || c.move_scale <= 0.0f) return Vector3{0, 0, 0};
  return spin * (axis_inertia(c, spin * (1.0f / l)) / c.move_scale);
}

Vector3 sample_position(const NcStateSample& s) { return {s.x, s.y, s.z}; }
Quaternion sample_quaternion(const NcStateSample& s) { return {s.qw, s.qx, s.qy, s.qz}; }

// A quaternion's forward axis (the third row of its matrix).
Vector3 forward_of(const Quaternion& q) {
  Matrix3 m;
  quat_to_matrix(&m, &q);
  return {m.m[2][0], m.m[2][1], m.m[2][2]};
}

Quaternion car_quaternion(const CarState& c) {
  const Matrix3 m{{{c.right.x, c.right.y, c.right.z},
                   {c.up.x, c.up.y, c.up.z},
                   {c.forward.x, c.forward.y, c.forward.z}}};
  Quaternion q;
  quat_from_matrix(&q, &m);
  return q;
}

// Steps 2 and 3 of a prediction: the newest controls, the state samples'
// velocity, and the newest sample remembered.
void take_controls_and_velocity(int slot, NcCarReceive& in, NcPrediction* out) {
  RemoteCar& rc = remote[slot];
  if (tsbuf_count(in.controls) > 0) {
    while (tsbuf_count(in.controls) > 1) tsbuf_remove(in.controls, tsbuf_oldest(in.controls));
    const NcControlSample c = tsbuf_get<NcControlSample>(tsbuf_newest(in.controls));
    out->steering = c.steering;
    out->throttle = c.throttle;
  }
  TsbufRecord* newest = tsbuf_newest(in.states);
  if (!newest) return;
  const NcStateSample n = tsbuf_get<NcStateSample>(newest);
  const float nf = tsbuf_key(newest);
  if (TsbufRecord* prev = tsbuf_older(in.states, newest)) {
    const float pf = tsbuf_key(prev);
    if (nf - pf > 0.0f)
      rc.velocity = (sample_position(n) - sample_position(tsbuf_get<NcStateSample>(prev))) *
                    (1.0f / (nf - pf));
  } else if (rc.last_frame != 0 && float(rc.last_frame) != nf) {
    rc.velocity = (sample_position(n) - rc.last_position) * (1.0f / (nf - float(rc.last_frame)));
  }
  rc.last_position = sample_position(n);
  rc.last_frame = int(nf);
  rc.rough = n.rough;
}

// Re-estimates the path's curvature from the prediction buffer.
void estimate_curvature(RemoteCar& rc, const Tsbuf* buffer) {
  Vector3 sum{0, 0, 0};
  const TsbufRecord* a = tsbuf_oldest(buffer);
  const TsbufRecord* b = a ? tsbuf_newer(buffer, a) : nullptr;
  Vector3 newest_velocity{0, 0, 0};
  for (const TsbufRecord* c = b ? tsbuf_newer(buffer, b) : nullptr; c;
       a = b, b = c, c = tsbuf_newer(buffer, c)) {
    const float fa = tsbuf_key(a), fb = tsbuf_key(b), fc = tsbuf_key(c);
    const Vector3 pa = sample_position(tsbuf_get<NcStateSample>(a));
    const Vector3 pb = sample_position(tsbuf_get<NcStateSample>(b));
    const Vector3 pc = sample_position(tsbuf_get<NcStateSample>(c));
    const Vector3 v1 = (pb - pa) * (1.0f / (fb - fa));
    const Vector3 v2 = (pc - pb) * (1.0f / (fc - fb));
    sum = sum + (v2 - v1) * (2.0f / (fc - fa));
    newest_velocity = v2;
  }
  Vector3 curvature = sum * (1.0f / float(tsbuf_count(buffer) - 2));
  rc.unit_velocity = newest_velocity;
  const float v2 = dot(newest_velocity, newest_velocity);
  if (std::sqrt(v2) >= 0.00001f)
    curvature = curvature - newest_velocity * (dot(curvature, newest_velocity) / v2);
  rc.curvature = curvature * tuning.curvature_scale;
}

// The horizontal unit direction of the lap line beside `at`, turned to
// point along `heading`, from the segment nearest to it; `segment` is where
// to look first (its neighbours; the whole line when it is -1) and becomes
// the segment found. False without a lap line.
bool track_direction(Vector3 at, Vector3 heading, int* segment, Vector3* out) {
  const int n = LT_GetPointCount();
  const LapLine& line = LT_GetLine();
  if (n <= 0 || line.size() < size_t(n + 3)) return false;
  const bool near = *segment >= 0 && *segment < n;
  const int from = near ? *segment - 1 : 0, to = near ? *segment + 1 : n - 1;
  float best = 1e30f, best_t = 0.0f;
  int best_k = -1;
  for (int i = from; i <= to; ++i) {
    const int k = (i % n + n) % n;
    const Vector3* p = &line[size_t(k)];
    Vector3 a, b, q;
    LT_spline_pos(&a, p, 0.0f);
    LT_spline_pos(&b, p, 1.0f);
    const float t = LT_nearest_param(&a, &b, 0.0f, 1.0f, p, &at);
    LT_spline_pos(&q, p, t);
    const float d = (q.x - at.x) * (q.x - at.x) + (q.z - at.z) * (q.z - at.z);
    if (d < best) {
      best = d;
      best_t = t;
      best_k = k;
    }
  }
  if (best_k < 0) return false;
  Vector3 tangent;
  LT_spline_tangent(&tangent, &line[size_t(best_k)], best_t);
  if (!level_unit(&tangent)) return false;
  if (dot(tangent, heading) < 0.0f) tangent = tangent * -1.0f;
  *segment = best_k;
  *out = tangent;
  return true;
}

// Whether the track has ground straight below (or a little above) `at`,
// and its height there.
bool ground_below(Vector3 at, float* height) {
  const Vector3 from{at.x, at.y + 200.0f, at.z};
  const Vector3 down{0.0f, -1000000.0f, 0.0f};
  Face* face = nullptr;
  Vector3 hit{};
  QS2_RayCast(&from, &down, &face, &hit);
  *height = hit.y;
  return face != nullptr;
}

// A face steeper than this (the vertical part of its unit normal) is a wall.
constexpr float kWallNormalY = 0.5f;
// Above the ground at which a wall is looked for (world units, half a
// metre: below the top of the lowest wall a car meets, above the bumps).
constexpr float kWallLookHeight = 3.0f;
// How far from a wall's face a prediction stops (world units, 1 m).
constexpr float kWallClearance = 6.0f;

// Keeps a prediction run on from `from` (where the owner's car was, or
// where the prediction stood a step before) to `to` on the track: where a
// wall stands between them, or no ground lies below `to`, no car can be
// there. A copy pulled to it is driven into the wall and climbs it (it is
// no higher than a car's roof), and goes over. So the prediction stops a
// little short of the wall, and its velocity loses its part into the wall.
// The wall is looked for at a height above the ground under each end, as
// the track rises and falls between them (the prediction's own height is
// no data past the samples).
void keep_off_walls(Vector3 from, Vector3* to, Vector3* velocity) {
  float ground_from = 0.0f, ground_to = 0.0f;
  if (!ground_below(from, &ground_from)) return;  // no track to keep to
  const bool on_ground = ground_below(*to, &ground_to);
  Vector3 at{from.x, ground_from + kWallLookHeight, from.z};
  const Vector3 end{to->x, (on_ground ? ground_to : ground_from) + kWallLookHeight, to->z};
  // Past the faces of the ground it grazes, at most a few.
  for (int pass = 0; pass < 4; ++pass) {
    const Vector3 d = end - at;
    if (!(dot(d, d) > 0.0f)) break;
    Face* face = nullptr;
    Vector3 hit{};
    QS2_RayCast(&at, &d, &face, &hit);
    if (!face) break;
    Vector3 n;
    QS2_FaceNormal(face, &n);
    if (std::fabs(n.y) >= kWallNormalY) {
      at = hit + d * (0.01f / length(d));
      continue;
    }
    n = Vector3{n.x, 0.0f, n.z};
    const float nl = length(n);
    if (!(nl > 0.0f)) break;
    n = n * (1.0f / nl);
    if (dot(n, d) > 0.0f) n = n * -1.0f;  // facing where the prediction came from
    *to = Vector3{hit.x + n.x * kWallClearance, to->y, hit.z + n.z * kWallClearance};
    const float into = dot(*velocity, n);
    if (into < 0.0f) *velocity = *velocity - n * into;
    return;
  }
  if (!on_ground) *to = Vector3{from.x, to->y, from.z};
}

// A level heading's angle, atan2(x, z), and an angle brought into -pi..pi.
float heading_angle(Vector3 v) { return std::atan2(v.x, v.z); }
float wrapped(float a) { return std::remainder(a, 2.0f * std::numbers::pi_v<float>); }

// `q` turned `angle` radians about the vertical, as the heading's angle
// grows: each of its rows turned so.
Quaternion turned_about_up(const Quaternion& q, float angle) {
  Matrix3 m;
  quat_to_matrix(&m, &q);
  const float c = std::cos(angle), s = std::sin(angle);
  for (auto& row : m.m) {
    const float x = row[0], z = row[2];
    row[0] = x * c + z * s;
    row[2] = z * c - x * s;
  }
  Quaternion out;
  quat_from_matrix(&out, &m);
  return out;
}

// Carries the prediction on along the track from where it stood at the
// track lead (`from`, moving at `velocity`, for frame `from_frame`) to the
// prediction frame, a frame at a time, keeping its speed and its place
// across the track (it moves beside the lap line). False without a lap line.
bool carry_along_track(RemoteCar& rc, float sample, Vector3 from, Vector3 velocity,
                       float from_frame, NcPrediction* out) {
  if (!rc.track_holding || rc.track_sample != sample) {
    rc.track_holding = 1;
    rc.track_sample = sample;
    rc.track_position = from;
    rc.track_velocity = {velocity.x, 0.0f, velocity.z};
    rc.track_frame = from_frame;
    rc.track_segment = -1;
    rc.track_turn = rc.track_rate = 0.0f;
  }
  const float speed = length(rc.track_velocity);
  // At most as many steps as the frames after which correction stops; a
  // longer carry (a car silent for longer) takes longer ones.
  const float left = out->prediction_frame - rc.track_frame;
  const float step = std::fmax(1.0f, left / float(kGiveUpFrames));
  while (rc.track_frame + 0.001f < out->prediction_frame) {
    Vector3 along;
    if (!track_direction(rc.track_position, rc.track_velocity, &rc.track_segment, &along)) {
      rc.track_holding = 0;
      return false;
    }
    const float dt = std::fmin(step, out->prediction_frame - rc.track_frame);
    const float before = heading_angle(rc.track_velocity);
    rc.track_velocity = along * speed;
    Vector3 next = rc.track_position + rc.track_velocity * dt;
    keep_off_walls(rc.track_position, &next, &rc.track_velocity);
    const float turn = wrapped(heading_angle(rc.track_velocity) - before);
    rc.track_turn += turn;
    rc.track_rate = turn / dt;
    rc.track_position = next;
    rc.track_frame += dt;
  }
  out->position = rc.track_position;
  out->velocity = rc.track_velocity;
  return true;
}

// The prediction for a frame before the older of the two newest samples:
// between the two samples either side of it (the oldest the buffer holds,
// for a frame before them all). The delay the prediction runs behind the
// frame follows how late the samples come over two seconds: after a
// freeze of the server its burst of late samples holds it at up to fifty
// frames for seconds while fresh samples come in on time, and the two
// newest samples' line, run back that far, left the track through every
// bend (their circle is for frames past them): the springs drew the copy
// across the bend and up its banking, off which it flew.
void interpolate_held_samples(RemoteCar& rc, const Tsbuf* buffer, const TsbufRecord* from,
                              NcPrediction* out) {
  const TsbufRecord* lo = from;
  while (tsbuf_key(lo) > out->prediction_frame)
    if (const TsbufRecord* o = tsbuf_older(buffer, lo))
      lo = o;
    else
      break;
  const TsbufRecord* hi = tsbuf_newer(buffer, lo);
  const NcStateSample a = tsbuf_get<NcStateSample>(lo), c = tsbuf_get<NcStateSample>(hi);
  const float ka = tsbuf_key(lo), span = std::fmax(tsbuf_key(hi) - ka, 0.5f);
  const float t = std::clamp((out->prediction_frame - ka) / span, 0.0f, 1.0f);
  const Quaternion qa = sample_quaternion(a);
  Quaternion qc = sample_quaternion(c);
  if (qdot(qa, qc) < 0.0f) qc = {-qc.w, -qc.x, -qc.y, -qc.z};
  out->position = sample_position(a) * (1.0f - t) + sample_position(c) * t;
  out->velocity = (sample_position(c) - sample_position(a)) * (1.0f / span);
  quat_slerp(&out->orientation, &qa, t, &qc);
  out->angular_velocity = spin_between(qa, qc) * (1.0f / span);
  out->rough = a.rough || c.rough ? 1 : 0;
  out->held = 0;
  rc.track_holding = 0;
}

}  // namespace

NcTuning& nc_tuning() { return tuning; }

void nc_predict(int slot, int frame, NcPrediction* out) {
  *out = NcPrediction{};
  out->sample_frame = -1;
  NcCarReceive* in = nc_receive_state(slot);
  if (!in) return;
  RemoteCar& rc = remote[slot];
  const float late = float(stat_window_stats(in->late).mean);
  rc.delay_estimate = 0.995f * rc.delay_estimate +
                      0.005f * (late * kNcFramesPerSecond - tuning.retro_frame_delay_target);
  out->prediction_frame = float(frame) - std::fmax(rc.delay_estimate, 0.0f);
  take_controls_and_velocity(slot, *in, out);

  // Samples that are due move into the prediction buffer.
  while (TsbufRecord* oldest = tsbuf_oldest(in->states)) {
    if (!(tsbuf_key(oldest) <= float(frame) + 1.5f)) break;
    const NcStateSample s = tsbuf_get<NcStateSample>(oldest);
    tsbuf_push_window_b(in->prediction, &s, tsbuf_key(oldest));
    tsbuf_remove(in->states, oldest);
    rc.new_data = 1;
  }

  Tsbuf* buffer = tsbuf_window_buffer(in->prediction);
  // Equal keys are refused on the way in; a newest sample too close to the
  // one before it is dropped rather than divided by.
  while (tsbuf_count(buffer) >= 2 &&
         tsbuf_key(tsbuf_newest(buffer)) - tsbuf_key(tsbuf_older(buffer, tsbuf_newest(buffer))) <
             0.5f)
    tsbuf_remove(buffer, tsbuf_newest(buffer));
  // The delay follows how late the samples came over two seconds: after a
  // freeze of the server its burst of late samples pushed it up for
  // seconds, to fifty frames, while fresh samples came on time. The
  // prediction, slowed to three quarters of the owner's pace, braked the
  // copy, and a copy placed at the newest sample was pulled back across
  // those fifty frames and thrown. Behind the older of the two newest
  // samples the delay buys no sample to go on.
  if (tsbuf_count(buffer) >= 2) {
    const float bf = tsbuf_key(tsbuf_older(buffer, tsbuf_newest(buffer)));
    if (rc.delay_estimate > float(frame) - bf) {
      rc.delay_estimate = std::fmax(float(frame) - bf, 0.0f);
      out->prediction_frame = float(frame) - rc.delay_estimate;
    }
  }
  TsbufRecord* newest = tsbuf_newest(buffer);
  if (!newest) return;  // no information for this car yet
  const NcStateSample n = tsbuf_get<NcStateSample>(newest);
  const float nf = tsbuf_key(newest);
  out->sample_frame = int(nf);
  out->rough = n.rough;
  if (tsbuf_count(buffer) == 1) {
    out->position = sample_position(n);
    out->orientation = sample_quaternion(n);
    out->velocity = out->angular_velocity = Vector3{0, 0, 0};
    return;
  }
  const TsbufRecord* older = tsbuf_older(buffer, newest);
  if (out->prediction_frame < tsbuf_key(older)) {
    interpolate_held_samples(rc, buffer, older, out);
    return;
  }
  const NcStateSample b = tsbuf_get<NcStateSample>(older);
  const float bf = tsbuf_key(older);
  const Quaternion qb = sample_quaternion(b);
  Quaternion qn = sample_quaternion(n);
  if (qdot(qb, qn) < 0.0f) qn = {-qn.w, -qn.x, -qn.y, -qn.z};
  const float r = 1.0f / (nf - bf);
  // Turned at most the lead limit past the newest sample.
  const float interval = (nf - tsbuf_key(tsbuf_oldest(buffer))) / float(tsbuf_count(buffer) - 1);
  const float lead_limit =
      std::fmin(kMaxLead, std::fmax(kMinLead, 4.0f * interval + late * kNcFramesPerSecond));
  const bool held = out->prediction_frame - nf > lead_limit;
  const float u = out->prediction_frame - bf;
  const float turned = held ? nf + lead_limit - bf : u;
  quat_slerp(&out->orientation, &qb, r * tuning.interpolation_rate * turned, &qn);
  out->angular_velocity =
      held ? Vector3{0, 0, 0} : spin_between(qb, qn) * (r * tuning.interpolation_rate);
  const bool curved = tsbuf_count(buffer) > 2 && tuning.curvature_switch == 0.0f;
  if (curved && u > 6.0f && rc.new_data) {
    rc.new_data = 0;
    estimate_curvature(rc, buffer);
  }
  // The position and velocity at frame bf + at: along the line of the two
  // newest samples, or past 6 frames on the circle the path bends on.
  const auto extrapolate = [&](float at, Vector3* position, Vector3* velocity) {
    const float t = r * at;
    *position = sample_position(b) * (1.0f - t) + sample_position(n) * t;
    *velocity = (sample_position(n) - sample_position(b)) * r;
    if (!curved || !(at > 6.0f)) return;
    const float speed = length(rc.unit_velocity);
    const float k = length(rc.curvature);
    if (speed >= 0.00001f && k >= 0.00001f) {
      const float angle = k * (at - (nf - bf)) / speed;
      const float s = std::sin(angle), c = std::cos(angle);
      *position = sample_position(n) + rc.curvature * (speed * speed * (1.0f - c) / (k * k)) +
                  rc.unit_velocity * (speed * s / k);
      *velocity = rc.curvature * (speed * s / k) + rc.unit_velocity * c;
    }
  };
  extrapolate(u, &out->position, &out->velocity);
  if (out->prediction_frame > nf)
    keep_off_walls(sample_position(n), &out->position, &out->velocity);
  const float track_lead = std::fmin(kMaxLead, std::fmax(kMinLead, late * kNcFramesPerSecond));
  if (out->prediction_frame - nf > track_lead) {
    // From the track lead on the prediction goes on along the track, at its
    // speed there and its place across the track; its height is no data.
    Vector3 from, velocity;
    extrapolate(nf + track_lead - bf, &from, &velocity);
    keep_off_walls(sample_position(n), &from, &velocity);
    if (carry_along_track(rc, nf, from, velocity, nf + track_lead, out)) {
      out->rough = 1;
      // The car turns with the track it is carried along: as it stood at
      // the track lead, turned since as the carried heading, at the carry's
      // rate. Held as it was, or turned on at the samples' spin, its nose
      // points off the bend, and the springs that turn it back drive the
      // copy wide, metres off the owner's line through a bend.
      Quaternion lead;
      quat_slerp(&lead, &qb, r * tuning.interpolation_rate * (nf + track_lead - bf), &qn);
      out->orientation = turned_about_up(lead, rc.track_turn);
      out->angular_velocity =
          spin_between(out->orientation, turned_about_up(out->orientation, rc.track_rate));
      out->carried = 1;
    }
  } else {
    rc.track_holding = 0;
  }
  out->held = held ? 1 : 0;
}

void nc_correction_forces(int slot, int t, NcPrediction* p) {
  NcCarReceive* in = nc_receive_state(slot);
  if (!in) return;
  const RemoteCar& rc = remote[slot];
  const CarState& car = cars[slot];
  float age_t = 10.0f;
  if (tuning.variable_spring_constants != 0.0f) {
    age_t = float(stat_window_stats(in->late).mean) * kNcFramesPerSecond;
    if (rc.delay_estimate > 0.0f) age_t -= 0.5f * rc.delay_estimate;
    age_t += float(stat_window_stats(in->interval).mean) * kNcFramesPerSecond;
    age_t = std::fmax(age_t, p->age);
    age_t += in->clock_error;
    age_t = std::fmin(age_t, tuning.maximum_age_scaling);
  }
  float k = std::fmin(tuning.translational_spring / age_t, tuning.translational_gain_limit);
  if (t >= 1) {
    const float left = float(t < 60 ? t : 60);
    k *= std::fmax(0.0f, 1.0f - left / 30.0f);
  }
  const float s = k * k / 4.0f;
  const float m = 0.1f * k;
  const float l = m * m / 4.0f;
  const Vector3 pe = p->position_error, ve = p->velocity_error;
  p->correction_acceleration = pe * s + ve * k;
  if (p->age < 5.0f) {
    p->correction_force = p->correction_acceleration;
  } else if (p->contact_count >= 2) {
    const Vector3 n = p->ground_normal;
    const Vector3 pen = n * dot(pe, n), ven = n * dot(ve, n);
    const Vector3 pet = pe - pen, vet = ve - ven;
    const float w = p->contact_count <= 4 ? float(p->contact_count) / 4.0f : 1.0f;
    p->correction_force = pet * (w * s) + vet * (w * k) + pen * l + ven * m;
  } else {
    p->correction_force = pe * l + ve * m;
  }

  const Quaternion q = car_quaternion(car);
  Quaternion target = p->orientation;
  if (qdot(target, q) < 0.0f) target = {-target.w, -target.x, -target.y, -target.z};
  const Quaternion d = hamilton(q, conjugate(target));
  const Vector3 r = rotation_vector(d);
  // The damping pulls the copy's angular momentum towards the one that
  // turns it at the predicted spin, both taken in the gains' units.
  const Vector3 w = car.angular_momentum * (1.0f / kInertia);
  const Quaternion a{0.0f, p->angular_velocity.x, p->angular_velocity.y, p->angular_velocity.z};
  const Quaternion turned = hamilton(hamilton(d, a), conjugate(d));
  const Vector3 asked =
      momentum_for_spin(car, Vector3{turned.x, turned.y, turned.z}) * (1.0f / kInertia);
  const Vector3 rate = (asked - w) * 0.5f;
  // The rotational age has the translational age's upper limit. Carried
  // along the track for seconds past its samples, a prediction's age grows
  // to a hundred frames and more: the torsional spring, falling with its
  // square, let go of the copy's heading, which relaxed to the copy's own
  // slip through a bend (a sliding owner's nose points further in), and the
  // copy ran metres wide of the line it was carried on.
  const float rot_age = tuning.variable_spring_constants == 0.0f
                            ? 1.0f
                            : std::fmin(p->age, std::fmax(tuning.maximum_age_scaling, 1.0f));
  const float g = tuning.torsional_spring / rot_age;
  const float damping = tuning.torsional_damping_scale * g;
  p->correction_torque = (r * (g * g / 4.0f) + rate * damping) * kInertia;
}

int nc_update_frustration(int slot, const NcPrediction* p) {
  RemoteCar& rc = remote[slot];
  const float e2 = dot(p->position_error, p->position_error);
  float change = -1.0f;
  if (e2 > 900.0f * p->age * p->age) {
    change = 2.0f;
  } else if (e2 > 64.0f) {
    const Vector3 x = p->correction_acceleration;
    const float xn = dot(x, p->ground_normal);
    const float x2 = dot(x, x);
    if (xn < 0.0f && x2 > 0.0f && xn * xn / x2 > 0.5f && x2 > 9.0f * gravity_force * gravity_force)
      change = 1.0f;
  }
  rc.frustration = std::fmax(0.0f, rc.frustration + change);
  if (tuning.frustration_threshold > 0.0f && rc.frustration > tuning.frustration_threshold) {
    rc.frustration = 0.0f;
    return 1;
  }
  return 0;
}

namespace {
// Puts the car at `position` moving at `velocity` (per frame), never
// upwards: a velocity differenced from two samples a frame apart across a
// bounce, or across a reset of the owner's car, threw the copy into the
// air. A rough sample's height is the copy's own, so its vertical motion
// is no data: the car is set on the ground below, moving level.
void place_car(int slot, Vector3 position, Vector3 velocity, bool rough) {
  CarState& car = cars[slot];
  velocity.y = std::fmin(velocity.y, 0.0f);
  if (rough) velocity.y = 0.0f;
  car.momentum = velocity * car.mass;
  car.position = position;
  if (rough) {
    const Vector3 from{position.x, car.position.y + 200.0f, position.z};
    const Vector3 down{0.0f, -1000000.0f, 0.0f};
    Face* face = nullptr;
    Vector3 hit{};
    QS2_RayCast(&from, &down, &face, &hit);
    if (face) car.position = {hit.x, hit.y + 3.0f, hit.z};
  }
  car_reset_motion(&car);
}
}  // namespace

void nc_place_on_ground(int slot) {
  place_car(slot, remote[slot].last_position, remote[slot].velocity, remote[slot].rough != 0);
}

void nc_apply_controls(int slot, const NcPrediction* p, int frame) {
  CarState& car = cars[slot];
  NcCarReceive* in = nc_receive_state(slot);
  car.automatic = 1;
  const float input = p->age >= 6.0f ? -dot(car.right, p->scaled_force) : p->steering;
  if (in) stat_window_add(in->steering, float(frame), input);
  const float lock = car.steeringfarangleradians;
  float angle = in ? float(stat_window_stats(in->steering).mean) : input;
  angle = std::fmax(-lock, std::fmin(lock, angle));
  control_table[slot].steering = lock > 0.0f ? angle / lock : 0.0f;
  control_table[slot].throttle = p->throttle;
}

void nc_drive_remote_car(int frame, int slot) {
  if (slot < 0 || slot >= kCarSlots) return;
  CarState& car = cars[slot];
  if (car.control_source != kControlNetwork) return;
  NcCarReceive* in = nc_receive_state(slot);
  if (!in) return;
  RemoteCar& rc = remote[slot];
  // After a stall the physics gives up on the frames it cannot catch up
  // with: the copy stood still through them while the prediction went on.
  const bool skipped = rc.last_driven >= 0 && frame - rc.last_driven > 1;
  rc.last_driven = frame;
  NcPrediction p;
  nc_predict(slot, frame, &p);
  if (p.sample_frame < 0 || frame - p.sample_frame > kGiveUpFrames) return;
  p.age = std::fmax(p.prediction_frame - float(p.sample_frame), 2.0f);
  p.car_velocity = car.momentum * car.inv_mass;
  if (p.rough) {
    // The receiver gave a rough sample the copy's own height: its height
    // and vertical motion (the copy's own, differenced) are nothing to
    // correct towards or to place the copy with.
    p.position.y = car.position.y;
    p.velocity.y = p.car_velocity.y;
  }
  // Where the prediction stands in another car, the owner's car is just
  // behind or ahead of it on the owner's line: the springs pulled the copy
  // into that car, and up onto its roof, and a placement there would throw
  // the two apart. A placement goes straight to the clear spot along the
  // line. The springs' target moves towards it at most kClearShiftRate a
  // frame, and only for a car on the owner's line: the spot found steps a
  // metre at a time, to the side the copy stands on, and for two cars
  // racing side by side it stood metres ahead of the owner's car or behind
  // it, and changed sides from frame to frame; the springs, strongest on
  // fresh samples, threw the copy metres forwards and back within three
  // frames, and it bucked off the track into the air. A car beside the
  // owner's line is the physics' to push apart.
  const Vector3 facing = forward_of(p.orientation);
  Vector3 shift{0, 0, 0}, clear{};
  const int blocker = car_in_spot(slot, p.position, facing);
  if (blocker >= 0) {
    const Vector3 side_from =
        length(rc.clear_shift) > 0.0f ? p.position + rc.clear_shift : car.position;
    if (clear_spot_along(slot, p.position, p.velocity, facing, side_from, &clear))
      shift = clear - p.position;
  }
  Vector3 target_shift = shift;
  if (blocker >= 0 && !on_owners_line(slot, blocker, p.position, p.velocity))
    target_shift = Vector3{0, 0, 0};
  const Vector3 step = target_shift - rc.clear_shift;
  const float step_length = length(step);
  rc.clear_shift = step_length > kClearShiftRate
                       ? rc.clear_shift + step * (kClearShiftRate / step_length)
                       : target_shift;
  const Vector3 predicted = p.position;
  p.position = predicted + rc.clear_shift;
  p.position_error = p.position - car.position;
  p.velocity_error = p.velocity - p.car_velocity;
  Vector3 normals{0, 0, 0};
  int contacts = 0;
  for (const CarWheel& w : car.wheels)
    if (w.contact.flag) {
      normals = normals + w.contact.normal;
      ++contacts;
    }
  for (const RoofSphere& s : car.roof_spheres)
    if (s.in_contact) {
      normals = normals + s.normal;
      ++contacts;
    }
  const float nl = length(normals);
  p.ground_normal = nl > 0.0f ? normals * (1.0f / nl) : normals;
  p.contact_count = contacts;
  nc_correction_forces(slot, in->timeout_frame - frame > 0 ? in->timeout_frame - frame : 0, &p);
  p.scaled_force = p.correction_force * car.mass;

  bool teleport = false, to_prediction = false;
  if (rc.teleport_pending) {
    if (rc.last_frame > 0) {
      rc.teleport_pending = 0;
      car_set_control_source(slot, kControlNetwork, kMotionSimulated);
      teleport = true;
    }
  } else if (skipped || rc.place_waiting > 0 ||
             (rc.held && !p.held && length(p.position_error) > kResumePlaceDistance)) {
    // The error of frames the physics skipped, or of a gap in the samples,
    // is not the correction's to pull out: the copy goes straight to the
    // prediction and is corrected from there. After a gap the newest two
    // samples span it and their velocity is no car's: the copy goes on at
    // its own speed along the owner's heading. Never into another car: the
    // prediction was moved clear of any on the owner's line above; with no
    // clear spot near, the placement waits, for a while.
    p.position = predicted + shift;
    rc.clear_shift = shift;
    if (spot_taken(slot, p.position, facing) && rc.place_waiting < kPlaceWaitFrames) {
      ++rc.place_waiting;
      nc_apply_controls(slot, &p, frame);
      return;
    }
    const bool place = rc.place_waiting < kPlaceWaitFrames;
    rc.place_waiting = 0;
    // A prediction run on past its samples may stand where no car can:
    // beyond a wall, with no ground below. The copy goes to the newest
    // sample instead, where the owner's car was. Its height and vertical
    // motion past that sample are a guess as well: carried on up a bounce
    // off a wall they would throw the copy into the air, placement after
    // placement. It stands no higher above the ground than the newest
    // sample did, and place_car never sets it moving upwards.
    const TsbufRecord* newest = tsbuf_newest(tsbuf_window_buffer(in->prediction));
    if (place && newest) {
      const NcStateSample n = tsbuf_get<NcStateSample>(newest);
      const Vector3 sampled{n.x, n.rough ? car.position.y : n.y, n.z};
      float ground = 0.0f, sampled_ground = 0.0f;
      if (!ground_below(p.position, &ground)) {
        p.position = sampled;
      } else if (!p.rough && ground_below(sampled, &sampled_ground)) {
        p.position.y = std::fmin(p.position.y, ground + std::fmax(n.y - sampled_ground, 0.0f));
      }
    }
    teleport = to_prediction = place;
    rc.frustration = 0.0f;
    if ((rc.held || p.held) && !p.carried && newest) {
      // The turn of the newest two samples, carried on past them, is no
      // data either: a nose lifting over a bump between them, turned on for
      // a second, aims the copy at the sky. It stands as the newest sample
      // did and goes on level along that heading, unless the samples flow
      // again, two of them close together: their velocity is the car's. A
      // car sliding through a bend points its nose metres off the way it
      // goes within a second (after a freeze of the server, its springs
      // held weak for two seconds more by the late burst), and the copy
      // sent along its nose ran up the banking and over the wall.
      const TsbufRecord* before = tsbuf_older(tsbuf_window_buffer(in->prediction), newest);
      const bool flowing =
          !p.held && before && tsbuf_key(newest) - tsbuf_key(before) <= kSampleGapFrames;
      p.orientation = sample_quaternion(tsbuf_get<NcStateSample>(newest));
      Matrix3 m;
      quat_to_matrix(&m, &p.orientation);
      const Vector3 heading{m.m[2][0], 0.0f, m.m[2][2]};
      const float l = length(heading);
      if (!flowing)
        p.velocity = l > 0.0f ? heading * (length(p.car_velocity) / l) : Vector3{0, 0, 0};
      p.angular_velocity = Vector3{0, 0, 0};
    }
  } else if (nc_update_frustration(slot, &p) &&
             !spot_taken(slot, remote[slot].last_position, car.forward)) {
    teleport = true;
  } else {
    Vector3 force = p.scaled_force;
    if (tuning.include_y_tether == 0.0f) force.y = 0.0f;
    const Vector3 at = car.forward * 2.0f;  // the car-local point (0, 0, 2)
    car_add_force_at_point(&car, at, force);
    Vector3 torque = p.correction_torque;
    const float tl = length(torque);
    if (tl > kTorqueLimit) torque = torque * (kTorqueLimit / tl);
    car_add_torque(&car, torque);
    car.prev_momentum = car.momentum;
  }
  if (teleport) {
    Matrix3 m;
    quat_to_matrix(&m, &p.orientation);
    car.right = {m.m[0][0], m.m[0][1], m.m[0][2]};
    car.up = {m.m[1][0], m.m[1][1], m.m[1][2]};
    car.forward = {m.m[2][0], m.m[2][1], m.m[2][2]};
    car.angular_momentum = momentum_for_spin(car, p.angular_velocity);
    if (to_prediction)
      place_car(slot, p.position, p.velocity, p.rough != 0);
    else
      nc_place_on_ground(slot);
    ++rc.teleports;
  }
  rc.held = p.held;
  nc_apply_controls(slot, &p, frame);
}

void nc_prediction_reset() {
  for (int i = 0; i < kCarSlots; ++i) {
    RemoteCar& rc = remote[i];
    if (NcCarReceive* in = nc_receive_state(i)) tsbuf_clear(tsbuf_window_buffer(in->prediction));
    // The last race's steering and throttle would drive the copy until the
    // first controls of this race arrive.
    control_table[i] = ControlSample{};
    rc.frustration = 0.0f;
    rc.last_frame = 0;
    rc.new_data = 1;
    rc.unit_velocity = Vector3{0, 0, 0};
    rc.teleport_pending = 0;
    rc.teleports = 0;
    rc.last_driven = -1;
    rc.held = 0;
    rc.place_waiting = 0;
    rc.track_holding = 0;
    rc.clear_shift = Vector3{0, 0, 0};
  }
  const float tether = tuning.include_y_tether;
  tuning = kDefaultTuning;
  tuning.include_y_tether = tether;
}

void nc_watch_remote_cars() {
  for (int i = 0; i < car_count; ++i) {
    if (cars[i].control_source != kControlNetwork) continue;
    remote[i].teleport_pending = 1;
    car_set_control_source(i, kControlNetwork, kMotionOut);
  }
}

void nc_network_controls(int slot, CarControls* out) {
  *out = CarControls{};
  if (slot < 0 || slot >= kCarSlots) return;
  out->throttle = control_table[slot].throttle;
  out->steering = control_table[slot].steering;
}

const ControlSample& nc_network_control(int slot) { return control_table[slot & 15]; }
float nc_frustration(int slot) { return remote[slot & 15].frustration; }
int nc_teleports(int slot) { return remote[slot & 15].teleports; }

void nc_remote_test_reset() {
  for (RemoteCar& rc : remote) rc = RemoteCar{};
  for (ControlSample& c : control_table) c = ControlSample{};
  tuning = kDefaultTuning;
}
