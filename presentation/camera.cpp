/*
 * Works out where the camera stands and which way it faces for each physics frame. camera_update
 * lets the current mode write the shared g_pose, turns the result for a sideways glance and copies
 * it into the frame. Input does not move the camera directly: events and zoom buttons add to mouse
 * motion, button flags and velocities that a later update uses up. Because g_pose, g_target and
 * the chase trail persist between updates, the chase and orbit views ease from their last values,
 * and entering a mode resets what they start from. camera_init has to load the tuning first, since
 * its damping and gains are zero until then.
 */
#include "presentation/camera.h"
#include "core/hook_record.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "FilePacker/pack_int.h"
#include "QS2/collision.h"
#include "QS2DriverDirect3D8/d3d8_cockpit.h"
#include "catalogue/tracklist.h"
#include "core/clock.h"
#include "core/etrace.h"
#include "core/game_rand.h"
#include "core/path.h"
#include "race/car.h"
#include "store/main_store.h"
#include "store/store.h"

// The chopper mode flies this pose about; the TrakCam and FixedCam modes take just its position as
// their standpoint. It therefore carries over when switching between those modes.
CameraPose camera_free_pose;
// Positive glances toward the pose's right, negative toward its left, 0 ahead. A change of value
// restarts the ease in apply_look_aside.
int camera_look_direction = 0;
// Nonzero makes camera_enter_mode keep the yaw, pitch, distance and velocities;
// kCameraExternalView1 still sets its own angles and distance.
int camera_keep_look = 0;
// Radians from the world +x axis toward +z, so yaw 0 looks along +x and pi/2 along +z.
float look_yaw = 0;
float look_pitch = 0;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// Marks "no car" in the pose's uint8_t car fields, so 255 can't serve as a car index.
constexpr uint8_t kNoCar = 255;
constexpr float kMaxLookDistance = 200.0f;
// Just under pi/2 (1.5708): the orbit direction never becomes quite vertical, where look_at could
// not derive a right axis from world up.
constexpr float kMaxPitch = 1.57f;
constexpr float kChopperTurn = 0.01f;  // radians per unit of mouse motion
constexpr float kChopperAccel = 0.1f;  // speed change per update
constexpr float kLookEaseSeconds = 0.25f;
constexpr int kChaseCasts = 15;
constexpr float kChaseReachExtra = 7.0f;  // beyond the ray length
constexpr float kChaseCloseSq = 100.0f;   // eye within 10 units: inside the car
constexpr float kChaseTrail = 50.0f;      // trail point behind the car
constexpr float kBlend = 0.8f;

// --- vectors ---------------------------------------------------------------------

Vector3 add(Vector3 a, Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 sub(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 mul(Vector3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3 cross(Vector3 a, Vector3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float len_sq(Vector3 a) { return dot(a, a); }
// a / |a|; a zero vector stays zero.
Vector3 unit(Vector3 a) {
  const float l = std::sqrt(dot(a, a));
  return l > 0 ? mul(a, 1.0f / l) : a;
}
// Turns a point in the car's own axes (x right, y up, z forward) into a world position.
Vector3 local_point(const FrameCarRecord& v, Vector3 q) {
  return add(v.position, add(mul(v.right, q.x), add(mul(v.up, q.y), mul(v.forward, q.z))));
}
// Rounding can leave a unit vector's component slightly above 1, for which acos would give NaN.
float safe_acos(float x) { return std::acos(std::clamp(x, -1.0f, 1.0f)); }
// The angle in [-pi, pi]; a value that is not finite becomes 0.
float wrap_angle(float a) {
  if (!std::isfinite(a)) return 0;
  // Picks the nearest equivalent angle: 3.5 becomes 3.5 - 6.283 = -2.783.
  return std::remainder(a, 2 * kPi);
}

// --- state -----------------------------------------------------------------------

struct Tuning {
  // The damping values multiply a velocity once per update, not per second: 0 stops it after one
  // step, 1 would keep it forever. The two follow values are the fraction of the remaining gap
  // closed in each update.
  float ev1_pitch = 0, ev1_distance = 0, ev1_look_ahead = 0, ev1_height = 0;
  float yaw_damping = 0, pitch_damping = 0, distance_damping = 0;
  float mouse_yaw_gain = 0, mouse_pitch_gain = 0, zoom_step = 0;
  float target_height_follow = 0, heading_follow = 0;
};

// State of the ExternalView2 camera. camera_set_chase_preset fills the geometry, and chase_update
// carries the trail and previous forward from one update to the next.
struct Chase {
  float distance = 31, height = 8;
  float position_blend = kBlend, axis_blend = kBlend, heading_factor = 0.125f;
  Vector3 reference{0, 0, 0};  // the view car's core base
  float ray_length = 0;
  // Radians by which the view is raised from the straight line to the car; rotate() about the
  // right axis lifts the forward vector for a positive angle.
  float pitch_down = 0;
  Vector3 trail{0, 0, 0};
  Vector3 previous_forward{0, 0, 1};
  // Nonzero makes the next chase_update jump to its result without blending, then clears itself.
  int snap = 1;
};

// An ease between two glance angles in degrees. It stays active after the direction returns to 0
// until the angle has come back to 0 as well.
struct LookAside {
  int last_direction = 0;
  float start = 0, target = 0;
  double start_time = 0;
  int active = 0;
};

void default_table(CameraPose* out, int) {
  *out = CameraPose{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, kNoCar, kNoCar};
}
int default_playback_frame() { return 0; }
const CameraNeighbours kDefaults = {default_table, default_playback_frame, clock_get_game_time};
CameraNeighbours g_hooks = kDefaults;

Tuning g_tuning;
CameraPose g_pose;
int g_mode = kCameraCar;
int g_preset = 0;
int g_carsee_variant = 0;
float g_look_follow_yaw = 0, g_look_distance = 30;
float g_yaw_velocity = 0, g_pitch_velocity = 0, g_distance_velocity = 0;
Vector3 g_target{0, 0, 0};
float g_chopper_speed = 0;
int g_chopper_forward = 0, g_chopper_backward = 0;
float g_mouse_x = 0, g_mouse_y = 0;
int g_button_held[2] = {0, 0};
LookAside g_aside;
float g_shake[2] = {0, 0};
Chase g_chase;

CameraPose start_free_pose() {
  return CameraPose{{0, 20, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, kNoCar, kNoCar};
}

// Callers fill `values` with the current settings first, because reading stops at the first entry
// that is not a number: earlier entries are replaced, later ones keep what they held.
void read_floats(const char* name, float* values, int count, const char* trace) {
  const std::string path = std::string(data_dir) + name;
  FILE* f = fpi_fopen(path.c_str(), "r");
  if (!f) ETRACE_FATAL("Couldn't find data file %s", path.c_str());
  for (int i = 0; i < count; ++i) {
    float v;
    if (std::fscanf(f, "%f", &v) != 1) {
      debug_print("%s", trace);
      break;
    }
    values[i] = v;
  }
  fpi_fclose(f);
}

// --- the inner operations ----------------------------------------------------

void look_at() {
  Vector3 f = unit(sub(g_target, g_pose.position));
  // The eye sits exactly on the target, so there is no direction to take; +z stands in to keep the
  // axes usable.
  if (len_sq(f) == 0) f = {0, 0, 1};
  Vector3 r = unit(cross({0, 1, 0}, f));
  // Looking straight up or down makes the cross product with world up vanish, so a fixed right
  // axis is used.
  if (len_sq(r) == 0) r = {1, 0, 0};
  Vector3 u = cross(f, r);
  if (u.y < 0) {
    u = mul(u, -1);
    r = mul(r, -1);
  }
  g_pose.right = r;
  g_pose.up = u;
  g_pose.forward = f;
}

Vector3 orbit_direction() {
  return {std::cos(look_pitch) * std::cos(look_yaw), std::sin(look_pitch),
          std::cos(look_pitch) * std::sin(look_yaw)};
}

void orbit(const FrameCarRecord& v, float ahead) {
  g_target.x = v.position.x + ahead * v.forward.x;
  g_target.z = v.position.z + ahead * v.forward.z;
  // Height closes only part of its gap in each update while x and z follow the car at once, which
  // smooths bumps out of the view.
  g_target.y += (v.position.y - g_target.y) * g_tuning.target_height_follow;
  g_pose.position = sub(g_target, mul(orbit_direction(), g_look_distance));
  look_at();
}

// Advances the look by one update: velocities are applied first and damped afterwards. An impulse
// of 0.1 with damping 0.5 therefore moves 0.1 + 0.05 + 0.025 and so on, about 0.2 in total.
void update_look() {
  look_yaw += g_yaw_velocity;
  look_pitch += g_pitch_velocity;
  g_look_distance += g_distance_velocity;
  if (!(g_look_distance >= 0)) g_look_distance = 0;  // NaN too
  if (g_look_distance > kMaxLookDistance) {
    g_look_distance = kMaxLookDistance;
    // Without this, velocity built up against the far limit would have to be worked off before
    // zooming back in had an effect.
    g_distance_velocity = 0;
  }
  look_yaw = wrap_angle(look_yaw);
  look_pitch = std::isfinite(look_pitch) ? std::clamp(look_pitch, -kMaxPitch, kMaxPitch) : 0;
  g_yaw_velocity *= g_tuning.yaw_damping;
  g_pitch_velocity *= g_tuning.pitch_damping;
  g_distance_velocity *= g_tuning.distance_damping;
}

void heading_follow(const FrameCarRecord& v) {
  // Wrapping the difference takes the short way round: from -3.0 to 3.0 the raw gap of 6.0 becomes
  // -0.283.
  float d = wrap_angle(std::atan2(v.forward.z, v.forward.x) - g_look_follow_yaw);
  d *= g_tuning.heading_follow;
  g_look_follow_yaw = wrap_angle(g_look_follow_yaw + d);
  // The look gets the same step as the followed heading, so the offset the player has dialled in
  // with the mouse survives the car's turns.
  look_yaw += d;
}

// Splits v into the part along k, which stays, and the part across it, which turns. k must be a
// unit vector. The sign matters to callers: a positive angle about world up takes forward (0,0,1)
// toward -x, and one about the right axis (1,0,0) takes it toward +y.
Vector3 rotate(Vector3 v, Vector3 k, float angle) {
  const Vector3 p = mul(k, dot(k, v));
  const Vector3 q = sub(v, p);
  return unit(sub(add(p, mul(q, std::cos(angle))), mul(cross(k, v), std::sin(angle))));
}

void chopper() {
  CameraPose& f = camera_free_pose;
  const Vector3 world_up{0, 1, 0};
  const float turn = kChopperTurn * g_mouse_x;
  // Turning about world up, and tilting about the camera's own right axis below, keeps mouse
  // motion from rolling the horizon.
  f.right = rotate(f.right, world_up, turn);
  f.up = rotate(f.up, world_up, turn);
  f.forward = rotate(f.forward, world_up, turn);
  const float tilt = kChopperTurn * g_mouse_y;
  const Vector3 axis = f.right;
  f.right = rotate(f.right, axis, tilt);
  f.up = rotate(f.up, axis, tilt);
  f.forward = rotate(f.forward, axis, tilt);
  // The motion gathered since the last update is used up here; leaving it would turn the camera
  // again in the next one.
  g_mouse_x = g_mouse_y = 0;
  // The axes were rotated one by one, so right is rebuilt from the other two to stop rounding
  // drift from skewing it.
  f.right = cross(f.up, f.forward);
  g_chopper_speed += float(g_chopper_forward - g_chopper_backward) * kChopperAccel;
  // Backward only brakes: the speed falls by 0.1 per update until it reaches 0, and the camera
  // does not fly in reverse.
  if (g_chopper_speed < 0) g_chopper_speed = 0;
  f.position = add(f.position, mul(f.forward, g_chopper_speed));
  g_pose = f;
  g_pose.follow_car = g_pose.interior_car = kNoCar;
}

// The 2-D coordinates of a point on the plane that drops the normal's
// largest component, in the order that keeps the face's winding.
Vector2 project(Vector3 p, Vector3 n) {
  // Dropping the largest component keeps the triangle from collapsing to a line in 2-D. A negative
  // normal swaps the two coordinates.
  const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  if (ax > ay && ax > az) return n.x > 0 ? Vector2{p.y, p.z} : Vector2{p.z, p.y};
  if (ay > az) return n.y > 0 ? Vector2{p.z, p.x} : Vector2{p.x, p.z};
  return n.z > 0 ? Vector2{p.x, p.y} : Vector2{p.y, p.x};
}

float dist2(Vector2 a, Vector2 b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}

// Slides the ray along the faces it meets so that the eye keeps out of the
// walls; returns the eye and sets *close when it came within 10 units of R.
Vector3 chase_eye(Vector3 r, Vector3 d, float reach, float ray, int* close) {
  // Room for one entry per cast, and each cast adds at most one, so the list can't overflow.
  const Face* hits[kChaseCasts];
  int hit_count = 0;
  Vector3 last_hit{0, 0, 0};
  bool hit_any = false;
  for (int cast = 0; cast < kChaseCasts; ++cast) {
    Face* face = nullptr;
    Vector3 p{0, 0, 0};
    const Vector3 seg = mul(d, reach);
    QS2_RayCast(&r, &seg, &face, &p);
    // The way is free, perhaps after some slides: the eye goes at the plain ray length along the
    // current direction, not at the longer cast reach.
    if (!face) return add(r, mul(d, ray));
    hit_any = true;
    last_hit = p;
    if (hit_count == 0 || hits[hit_count - 1] != face) {
      bool bounce = false;
      // Meeting the last face again is allowed, but meeting an earlier one means the ray swings
      // between walls, as in a corner, and further casts would just repeat that.
      for (int i = 0; i < hit_count - 1; ++i) bounce = bounce || hits[i] == face;
      if (bounce) break;
      hits[hit_count++] = face;
    }
    Vector3 n;
    QS2_FaceNormal(face, &n);
    const Vector3 k1 = face->vertex[0]->position, k2 = face->vertex[1]->position,
                  k3 = face->vertex[2]->position;
    // s is the distance from r to the face's plane and q the foot of that perpendicular. The
    // points of the plane at `reach` from r form a circle round q with radius rho: reach 39 and s
    // 15 give sqrt(1521 - 225) = 36.
    const float s = std::fabs(dot(n, r) - dot(n, k1));
    const Vector3 q = sub(r, mul(n, s));
    const float rho = std::sqrt(std::max(0.0f, reach * reach - s * s));
    Vector3 u = sub(p, q);
    // The ray met the face almost head on, within 0.1 units of the foot, so there is no direction
    // to slide in.
    if (len_sq(u) < 0.01f) break;
    u = unit(u);
    // Slid along the wall to the full reach, which keeps the camera distance while swinging it
    // aside.
    Vector3 t = add(q, mul(u, rho));
    const Vector2 pp = project(p, n), tp = project(t, n);
    const Vector2 edges[3][2] = {{project(k1, n), project(k3, n)},
                                 {project(k3, n), project(k2, n)},
                                 {project(k2, n), project(k1, n)}};
    for (const auto& e : edges) {
      Vector2 x;
      if (!camera_segments_cross(e[0], e[1], pp, tp, &x)) continue;
      const float whole = dist2(pp, tp);
      const float lambda = whole > 0 ? dist2(pp, x) / whole : 0;
      // The slide would leave the triangle here, so it is cut at the edge crossing plus half a
      // unit; the next cast then aims just past this face at whatever lies beyond.
      const Vector3 m = add(add(p, mul(sub(t, p), lambda)), mul(u, 0.5f));
      // The cut may only shorten the slide; half a unit past the edge could otherwise lie beyond
      // t.
      if (len_sq(sub(p, t)) > len_sq(sub(p, m))) t = m;
      break;
    }
    const Vector3 nd = unit(sub(t, r));
    if (len_sq(nd) == 0) break;
    d = nd;
  }
  if (!hit_any) return add(r, mul(d, ray));
  // No free direction was found, so the eye is drawn back 7 units from the last hit toward r.
  const Vector3 e = sub(last_hit, mul(unit(sub(last_hit, r)), kChaseReachExtra));
  // A last hit nearer than 17 units leaves the eye under 10 from r, and chase_update then names
  // the view car as interior_car.
  if (len_sq(sub(e, r)) < kChaseCloseSq) *close = 1;
  return e;
}

// One step of the chase view: find a smoothed heading, place the ideal eye behind and above the
// car, let chase_eye move it clear of walls, then blend the old pose toward the result.
void chase_update(const FrameCarRecord& v, int view) {
  Chase& c = g_chase;
  const Vector3 p = v.position, f = v.forward;
  Vector3 g;
  if (c.snap) {
    // After a preset change the trail belongs to an older situation, so the car's own heading is
    // used.
    g = f;
  } else {
    // The trail point lies 50 units behind where the car was, so this direction lags behind the
    // car's turns and swings the camera round gently.
    g = unit(sub(p, c.trail));
    float change = std::fabs(safe_acos(c.previous_forward.y) - safe_acos(f.y));
    // A steady pitch gives the strongest pull toward the car's heading: 0.125 * 2 / (100 * 0.01 +
    // 1) = 0.125. A pitch change of 0.09 weakens it to 0.025, so crests and landings hardly swing
    // the camera.
    if (change < 0.01f) change = 0.01f;
    g.x += c.heading_factor * 2 * f.x / (100 * change + 1);
    g.z += c.heading_factor * 2 * f.z / (100 * change + 1);
  }
  g.y = 0;
  // With the height removed nothing may be left to normalise, so an arbitrary level heading is
  // used.
  if (g.x == 0 && g.z == 0)
    g = {1, 0, 0};
  else
    g = unit(g);
  c.previous_forward = f;
  c.trail = {p.x - kChaseTrail * g.x, p.y, p.z - kChaseTrail * g.z};

  const Vector3 ideal{p.x - c.distance * g.x, p.y + c.height, p.z - c.distance * g.z};
  const Vector3 ref = local_point(v, c.reference);
  Vector3 dir = unit(sub(ideal, ref));
  if (len_sq(dir) == 0) dir = {0, 1, 0};
  int close = 0;
  const Vector3 eye = chase_eye(ref, dir, c.ray_length + kChaseReachExtra, c.ray_length, &close);
  g_pose.interior_car = close ? uint8_t(view) : kNoCar;

  Vector3 fw = unit(sub(p, eye));
  if (len_sq(fw) == 0) fw = {0, 0, 1};
  Vector3 side = unit(Vector3{fw.z, 0, -fw.x});
  if (len_sq(side) == 0) side = {1, 0, 0};
  // Lifts the view off the car toward the road ahead; see the angle worked out in
  // camera_set_chase_preset.
  fw = unit(rotate(fw, side, c.pitch_down));
  Vector3 right = unit(Vector3{fw.z, 0, -fw.x});
  if (len_sq(right) == 0) right = {1, 0, 0};
  const Vector3 up = cross(fw, right);
  if (c.snap) {
    g_pose.position = eye;
    g_pose.right = right;
    g_pose.up = up;
    g_pose.forward = fw;
    g_target = p;
    c.snap = 0;
    return;
  }
  // Closes 80% of the gap in each update: 10 units become 2, then 0.4. The rate is tied to the
  // update rate, not to elapsed time.
  g_pose.position = add(g_pose.position, mul(sub(eye, g_pose.position), c.position_blend));
  g_target = add(g_target, mul(sub(p, g_target), c.position_blend));
  g_pose.up = add(g_pose.up, mul(sub(up, g_pose.up), c.axis_blend));
  g_pose.forward = unit(add(g_pose.forward, mul(sub(fw, g_pose.forward), c.axis_blend)));
  // Blended axes are no longer at right angles. Right comes from the blended up and the new
  // forward, then up from those two, so this order restores a square set.
  g_pose.right = unit(cross(g_pose.up, g_pose.forward));
  g_pose.up = unit(cross(g_pose.forward, g_pose.right));
}

// Angle in degrees at time t, starting slowly and growing with the square of time over 0.25 s:
// halfway through, at 0.125 s, a glance toward 45 has reached 11.25.
float eased(double t) {
  const float k = std::min(1.0f, float((t - g_aside.start_time) * (t - g_aside.start_time)) /
                                     (kLookEaseSeconds * kLookEaseSeconds));
  return g_aside.start + (g_aside.target - g_aside.start) * k;
}

// Turns g_pose in place, so it must run after the mode has set the axes. `angle` is the full
// glance in degrees for that mode.
void apply_look_aside(float angle) {
  const double t = g_hooks.game_time();
  // Cleared first so that the early returns below leave the cockpit straight.
  D3D8_SetCockpitAngle(0);
  if (camera_look_direction != g_aside.last_direction) {
    // Starting from the angle reached so far keeps the view from jumping when the direction
    // changes in mid-glance.
    g_aside.start = g_aside.active ? eased(t) : 0;
    g_aside.target = camera_look_direction > 0 ? angle : camera_look_direction < 0 ? -angle : 0;
    g_aside.active = 1;
    g_aside.start_time = t;
    g_aside.last_direction = camera_look_direction;
  } else if (!g_aside.active) {
    return;
  }
  const float e = eased(t);
  if (g_aside.last_direction == 0 && e == 0) {
    g_aside.active = 0;
    return;
  }
  // A linear mix rather than a true rotation: 45 degrees gives a = 0.5 and k = 0.5, halfway
  // between forward and right. The two axes stay perpendicular but shorten, here to about 0.71.
  const float a = e / 90.0f;
  const float k = 1 - std::fabs(a);
  const Vector3 f = g_pose.forward;
  g_pose.forward = add(mul(f, k), mul(g_pose.right, a));
  // Needs the forward saved in f, because g_pose.forward has already been overwritten.
  g_pose.right = sub(mul(g_pose.right, k), mul(f, a));
  D3D8_SetCockpitAngle(a);
}

void shake(int view) {
  int on = 0;
  if (main_store) {
    store_push_section(main_store, "");
    on = store_get_int(main_store, "cockpit jitter", 0);
    store_pop_section(main_store);
  }
  if (!on) {
    g_shake[0] = g_shake[1] = 0;
    return;
  }
  // Serves as both strength and smoothing weight: 0 up to speed 2, 0.5 at 22, 1 from 42. Slow cars
  // let the old shake linger and add little new; at full weight each update replaces it.
  const float f = std::clamp(cars[view].speed * 0.025f - 0.05f, 0.0f, 1.0f);
  const float r1 = float(game_rand() - 16383) * 1.0172836e-5f;
  const float r2 = float(game_rand() - 16383) * 1.1737889e-5f;
  g_shake[0] = (1 - f) * g_shake[0] + f * r1;
  g_shake[1] = (1 - f) * g_shake[1] + f * r2;
}

void reset_chopper_speed() { g_chopper_speed = 0; }

}  // namespace

void camera_set_neighbours(const CameraNeighbours* n) {
  hook_record_install("CameraNeighbours", &g_hooks, n, kDefaults);
}

void camera_init() {
  // Seeded with the current values, which read_floats leaves in place for entries a short file
  // lacks.
  float ev1[4] = {g_tuning.ev1_pitch, g_tuning.ev1_distance, g_tuning.ev1_look_ahead,
                  g_tuning.ev1_height};
  read_floats("graphs\\camera.txt", ev1, 4, "Problem with FnameCameraTxt.");
  g_tuning.ev1_pitch = ev1[0];
  g_tuning.ev1_distance = ev1[1];
  g_tuning.ev1_look_ahead = ev1[2];
  g_tuning.ev1_height = ev1[3];
  Tuning& t = g_tuning;
  float ttf[8] = {t.yaw_damping,      t.pitch_damping, t.distance_damping,     t.mouse_yaw_gain,
                  t.mouse_pitch_gain, t.zoom_step,     t.target_height_follow, t.heading_follow};
  read_floats("graphs\\ttf.txt", ttf, 8, "Contents of ttf props file incorrect.");
  t.yaw_damping = ttf[0];
  t.pitch_damping = ttf[1];
  t.distance_damping = ttf[2];
  t.mouse_yaw_gain = ttf[3];
  t.mouse_pitch_gain = ttf[4];
  t.zoom_step = ttf[5];
  t.target_height_follow = ttf[6];
  t.heading_follow = ttf[7];
  g_pose.position = {0, 20, 0};
  camera_free_pose = start_free_pose();
  g_chopper_speed = 0;
  g_chopper_forward = g_chopper_backward = 0;
}

// Writes the pose for the car being viewed into frame->camera. A null frame returns before
// anything moves, so gathered mouse motion waits for the next update.
void camera_update(PhysicsFrame* frame) {
  if (!frame) return;
  const int view = car_get_view_car();
  shake(view);
  const FrameCarRecord& v = frame->cars[view];
  const uint8_t vb = uint8_t(view);
  const Vector3 eye_point = cars[view].cockpit;
  float angle = 33.75f;
  switch (g_mode) {
    case kCameraCar:
    case kCameraCarSee:
      g_pose.position = local_point(v, eye_point);
      g_pose.right = v.right;
      g_pose.up = v.up;
      g_pose.forward = v.forward;
      g_pose.follow_car = vb;
      // The two cockpit modes share one pose and differ just here, in whether the view car is
      // marked as the interior car.
      g_pose.interior_car = g_mode == kCameraCar ? vb : kNoCar;
      angle = 45;
      break;
    case kCameraChopper: chopper(); break;
    case kCameraTheatre:
      g_hooks.camera_table_get(&g_pose, g_hooks.playback_frame());
      // A zero angle switches the sideways glance off for recorded cameras.
      angle = 0;
      break;
    case kCameraTrakCam:
      g_target = v.position;
      g_pose.position = camera_free_pose.position;
      look_at();
      g_pose.follow_car = g_pose.interior_car = kNoCar;
      break;
    case kCameraFixedRelCam:
    case kCameraRelRelCam:
      update_look();
      if (g_mode == kCameraRelRelCam) heading_follow(v);
      orbit(v, 0);
      g_pose.follow_car = vb;
      g_pose.interior_car = kNoCar;
      break;
    case kCameraFixedCam:
      update_look();
      g_pose.position = camera_free_pose.position;
      g_target = add(g_pose.position, orbit_direction());
      look_at();
      g_pose.follow_car = g_pose.interior_car = kNoCar;
      angle = 45;
      break;
    case kCameraCarSeeBehind:
      // Five units above and fifteen behind the cockpit point in the car's axes, so this eye
      // pitches and rolls with the car.
      g_pose.position = local_point(v, add(eye_point, Vector3{0, 5, -15}));
      g_target = v.position;
      look_at();
      g_pose.follow_car = vb;
      g_pose.interior_car = kNoCar;
      angle = 45;
      break;
    case kCameraExternalView1:
      update_look();
      heading_follow(v);
      orbit(v, g_tuning.ev1_look_ahead);
      g_pose.position.y += g_tuning.ev1_height;
      g_pose.follow_car = vb;
      g_pose.interior_car = kNoCar;
      break;
    case kCameraExternalView2:
    default:
      chase_update(v, view);
      g_pose.follow_car = vb;
      angle = 27.9f;
      break;
  }
  apply_look_aside(angle);
  frame->camera = g_pose;
}

void camera_select_mode(int mode) {
  g_mode = mode;
  camera_enter_mode(mode);
}

void camera_set_mode(int mode) {
  reset_chopper_speed();
  camera_select_mode(mode);
}

int camera_get_mode() { return g_mode; }

// Prepares the state a mode starts from without storing the mode itself; camera_select_mode does
// that first.
void camera_enter_mode(int mode) {
  if (!camera_keep_look) {
    look_yaw = g_look_follow_yaw = look_pitch = 0;
    g_yaw_velocity = g_pitch_velocity = g_distance_velocity = 0;
    g_look_distance = 30;
  }
  // The target's height eases from the current eye in the orbit views, instead of from wherever an
  // earlier mode left it.
  g_target = g_pose.position;
  if (mode == kCameraExternalView1) {
    look_pitch = g_tuning.ev1_pitch;
    g_look_distance = g_tuning.ev1_distance;
    const Vector3& f = cars[car_get_view_car()].forward;
    // Both yaws start at the car's heading, so heading_follow has no gap to close on the first
    // update.
    look_yaw = g_look_follow_yaw = wrap_angle(std::atan2(f.z, f.x));
  } else if (mode == kCameraExternalView2) {
    camera_set_chase_preset(0);
  }
}

// Sets the near (0) or far (1) chase geometry for the current view car; other numbers are clamped.
// The core base is copied here, so a change of view car is not picked up until this runs again.
void camera_set_chase_preset(int preset) {
  g_preset = std::clamp(preset, 0, 1);
  Chase& c = g_chase;
  c.distance = g_preset == 0 ? 31.0f : 45.0f;
  c.height = g_preset == 0 ? 8.0f : 11.0f;
  c.position_blend = c.axis_blend = kBlend;
  c.heading_factor = 0.125f;
  c.snap = 1;
  c.reference = cars[car_get_view_car()].core_base;
  // Distance from the core base to the ideal eye in the car's axes; with the base at the origin
  // the near preset gives sqrt(8² + 31²) = 32.0.
  c.ray_length = std::sqrt(len_sq(sub(Vector3{0, c.height, -c.distance}, c.reference)));
  // The second term levels the view that points down at the car; the first aims it at a point 9.5
  // high and 10 units beyond the car. For the near preset that is 0.037 + 0.253 = 0.289 radians.
  c.pitch_down = std::atan2(9.5f - c.height, c.distance + 10) + std::atan2(c.height, c.distance);
}

int camera_get_chase_preset() { return g_preset; }

void camera_chopper_stop() {
  g_chopper_speed = 0;
  g_chopper_forward = g_chopper_backward = 0;
}

void camera_handle_event(int kind, int value) {
  // Recorded in every mode, so a button already held when an orbit mode begins zooms there.
  if ((kind == kCameraButtonDown || kind == kCameraButtonUp) && (value == 0 || value == 1))
    g_button_held[value] = kind == kCameraButtonDown;
  const float v = float(value);
  switch (g_mode) {
    case kCameraChopper:
      // Subtracted because rotate() turns toward the left for positive angles; a positive motion
      // thus turns the chopper right.
      if (kind == kCameraMouseX) g_mouse_x -= v;
      if (kind == kCameraMouseY) g_mouse_y += v;
      if (kind == kCameraButtonDown || kind == kCameraButtonUp) {
        const int on = kind == kCameraButtonDown;
        if (value == 0) g_chopper_forward = on;
        if (value == 1) g_chopper_backward = on;
      }
      break;
    case kCameraFixedRelCam:
    case kCameraRelRelCam:
    case kCameraFixedCam:
      if (kind == kCameraMouseX)
        g_yaw_velocity += (g_mode == kCameraFixedCam ? -v : v) * g_tuning.mouse_yaw_gain;
      if (kind == kCameraMouseY) g_pitch_velocity += v * g_tuning.mouse_pitch_gain;
      break;
    default: break;
  }
}

// Button 0 zooms in and button 1 out by adding to a velocity, so each call counts and the distance
// itself changes in the next update_look.
void camera_apply_zoom_keys() {
  if (g_mode != kCameraFixedRelCam && g_mode != kCameraRelRelCam) return;
  if (g_button_held[0]) g_distance_velocity -= g_tuning.zoom_step;
  if (g_button_held[1]) g_distance_velocity += g_tuning.zoom_step;
}

namespace {
// Cycles near chase, far chase, in-car, `cockpit_mode` and back to near chase; any mode outside
// the cycle also goes to near chase.
void change_view(int cockpit_mode) {
  if (g_mode == kCameraExternalView2 && g_preset == 0) {
    camera_set_chase_preset(1);
  } else if (g_mode == kCameraExternalView2) {
    camera_set_mode(kCameraCar);
  } else if (g_mode == kCameraCar) {
    camera_set_mode(cockpit_mode);
  } else {
    camera_set_mode(kCameraExternalView2);
  }
}
}  // namespace

void camera_change_view() { change_view(kCameraCarSee); }
void camera_change_view_alt() { change_view(kCameraRelRelCam); }

int camera_get_view() {
  switch (g_mode) {
    case kCameraCar: return kViewInCar;
    case kCameraCarSee: return kViewCockpit + g_carsee_variant;
    case kCameraExternalView2: return g_preset;
    // The remaining modes have no view number of their own and report the far chase.
    default: return kViewChaseFar;
  }
}

void camera_set_view(int view) {
  if (view < 0 || view > 4) view = kViewChaseFar;
  if (view <= kViewChaseFar) {
    camera_set_mode(kCameraExternalView2);
    // Must follow camera_set_mode, because entering the chase mode selects preset 0.
    camera_set_chase_preset(view);
  } else if (view == kViewInCar) {
    camera_set_mode(kCameraCar);
  } else {
    camera_set_mode(kCameraCarSee);
    g_carsee_variant = view - kViewCockpit;
  }
}

void camera_init_victory_lap() {
  store_set_section(main_store, "");
  const std::string track = store_get_string(main_store, "track data source", "");
  Store* ts = tracklist_stores[size_t(tracklist_get_track_index(track.c_str()))];
  store_push_section(ts, "victory lap info");
  int count = 0;
  const float* pos = store_get_float_array(ts, "finish camera pos", &count, nullptr);
  float at[3] = {0, 0, 0};
  const bool have = pos && count == 3;
  // Copied out before the section is popped, so the pose does not depend on the store's own array.
  // Anything but exactly three numbers falls back to the default free pose.
  if (have) std::copy(pos, pos + 3, at);
  store_pop_section(ts);
  camera_set_free_pose(have ? at : nullptr);
  camera_look_direction = 0;
  // Drops a glance in progress, so the lap starts looking straight ahead instead of easing back.
  g_aside = LookAside{};
}

void camera_set_free_pose(const float* p) {
  if (!p) {
    camera_free_pose = start_free_pose();
    return;
  }
  camera_free_pose.position = {p[0], p[1], p[2]};
  // Faces the world origin but stays level: from (30, 10, 40) forward is (-0.6, 0, -0.8).
  camera_free_pose.forward = unit(Vector3{-p[0], 0, -p[2]});
  camera_free_pose.up = {0, 1, 0};
  camera_free_pose.right = cross(camera_free_pose.up, camera_free_pose.forward);
}

void null_function_arg(int) {}

const CameraPose& camera_get_pose() { return g_pose; }

void camera_get_shake(float* first, float* second) {
  *first = g_shake[0];
  *second = g_shake[1];
}

// Returns 1 and the crossing point when segments A-B and P-T meet, touching ends included;
// otherwise 0 with x untouched. The bounding boxes are compared first to reject distant pairs
// cheaply.
int camera_segments_cross(const Vector2& a, const Vector2& b, const Vector2& p, const Vector2& t,
                          Vector2* x) {
  if (std::max(a.x, b.x) < std::min(p.x, t.x) || std::max(p.x, t.x) < std::min(a.x, b.x)) return 0;
  if (std::max(a.y, b.y) < std::min(p.y, t.y) || std::max(p.y, t.y) < std::min(a.y, b.y)) return 0;
  const float ex = b.x - a.x, ey = b.y - a.y, fx = t.x - p.x, fy = t.y - p.y;
  const float den = ex * fy - ey * fx;
  // Parallel segments count as not crossing, even when they overlap on one line.
  if (den == 0) return 0;
  const float gx = p.x - a.x, gy = p.y - a.y;
  // Both fractions must lie in 0 to 1. For A (0,0), B (4,0), P (1,-1), T (1,3), den is 16 and s
  // and u are both 0.25, so the crossing is (1,0).
  const float s = (gx * fy - gy * fx) / den;  // along A-B
  const float u = (gx * ey - gy * ex) / den;  // along P-T
  if (s < 0 || s > 1 || u < 0 || u > 1) return 0;
  *x = {a.x + ex * s, a.y + ey * s};
  return 1;
}

void camera_test_reset() {
  g_hooks = kDefaults;
  g_tuning = Tuning{};
  g_pose = CameraPose{{0, 20, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0, 0};
  camera_free_pose = start_free_pose();
  // Set directly rather than through camera_set_mode, which would depend on camera_keep_look and
  // copy the current eye into the target.
  g_mode = kCameraCar;
  g_preset = g_carsee_variant = 0;
  look_yaw = look_pitch = g_look_follow_yaw = 0;
  g_look_distance = 30;
  g_yaw_velocity = g_pitch_velocity = g_distance_velocity = 0;
  g_target = {0, 0, 0};
  camera_chopper_stop();
  g_mouse_x = g_mouse_y = 0;
  g_button_held[0] = g_button_held[1] = 0;
  camera_look_direction = 0;
  camera_keep_look = 0;
  g_aside = LookAside{};
  g_shake[0] = g_shake[1] = 0;
  g_chase = Chase{};
}
