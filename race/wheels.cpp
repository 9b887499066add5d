/*
 * Turns the contact of the current car with the track into forces, torques and wheel spin. The
 * contact passes cast spheres for wheels, body points and roof, convert depth and approach speed
 * to pushes through the car's graphs, and leave ground normals, suspension forces and surface
 * codes on the car. The tyre pass reads these to work out slip, grip and steering, and its slip
 * speeds feed tyre wear. The rebound pass takes back part of the forces stored by the preceding
 * contact passes and clears them. The passes share the current-car globals and the cast's face and
 * penetration lists.
 */
#include "race/wheels.h"

#include <algorithm>
#include <cmath>

#include "QS2/collision.h"
#include "QS2/terrain.h"
#include "core/etrace.h"
#include "core/numeric.h"
#include "race/car.h"
#include "race/car_grip.h"
#include "race/car_physics_hooks.h"
#include "race/car_step.h"
#include "race/car_vec.h"
#include "race/graph.h"
#include "race/race_settings.h"

using namespace car_vec;

namespace {

constexpr float kCastLimit = 1e-5f;
// Spheres meet the contact graphs 1.7 units into their depth scale.
constexpr float kSphereDepthOffset = 1.7f;
// Contacts whose response exceeds these are impacts.
constexpr float kSphereImpactFloor = 1.2f;
constexpr float kWheelImpactFloor = 6.0f;
constexpr float kResponseMax = 100.0f;
// Tyre model constants: slip-angle scales, sliding scales, the drive
// response and the force-feedback gain.
constexpr float kFrontSlipAngleScale = 1.07f, kRearSlipAngleScale = 1.04f;
constexpr float kFrontSlidingScale = 1.09f, kRearSlidingScale = 1.03f;
constexpr float kSpinInertiaScale = 0.4849567f;
constexpr float kFeedbackGain = 600000.0f;
// Below this speed (units per step) the tyres hold a car with static
// friction.
constexpr float kCrawlSpeed = 0.05f;
// Face tracking of a car at rest: a face no better aligned is refused this often.
constexpr int kFaceHoldSteps = 8;

// Graphs are looked up by the current car's index, so the helpers that take a CarState must be
// given the current car, or they would mix two cars' data.
float graph(int g, float x) { return graph_lookup(car_current_index, g, x); }

bool is_computer(const CarState* c) { return c->control_source == kControlComputer; }

// The response model of the contacts: depth d, approach speed v (already
// made positive) and sign factor k.
float response(float d, float v, float k) {
  // The sign factor touches only the speed terms. With graph values 10, 4, 2 and 3, k = 1 gives 10
  // + 4 + 6 = 20 and k = -0.5 gives 5. Only the top is capped, so strong damping can make the
  // result negative.
  const float e = graph(kGraphWheelUnderGroundDD, d) + k * graph(kGraphWheelUnderGroundVV, v) +
                  k * graph(kGraphWheelUnderGroundDDV, d) * graph(kGraphWheelUnderGroundVDV, v);
  return std::fmin(e, kResponseMax);
}

// Approach speed and sign factor of a sphere: v = -(n . m); a separating
// point is damped by the rising damp.
void sphere_approach(const CarState* c, Vector3 n, Vector3 m, float* v, float* k) {
  *v = -dot(n, m);
  *k = 1.0f;
  // A negative v means the point is leaving the surface. The graphs are read with its size, and
  // the negative factor makes the speed terms weaken the push: a rising damp of 0.5 gives k =
  // -0.4, or -0.1 for a network car.
  if (*v < 0.0f) {
    *v = -*v;
    *k = -c->rising_damp * (c->control_source == kControlNetwork ? 0.2f : 0.8f);
  }
}

// Friction of a sphere sliding with tangential momentum t.
Vector3 sphere_friction(const CarState* c, Vector3 t) {
  // The first product fixes the direction, against the slide, and the graph's input; the rescaling
  // then replaces its length with the graph's value times 2.5. A sphere that does not slide keeps
  // zero force, which avoids dividing by zero.
  Vector3 f = t * (-33.0f * c->inv_mass);
  const float l = length(f);
  if (l > 0.0f) f = f * (graph(kGraphTraction0, l) * 2.5f / l);
  return f;
}

void offer_impact(CarState* c, float value, int source, int terrain) {
  // All contacts compete for one candidate, and on a tie the earlier one stays. The source tells
  // them apart: 1 for a body point, 0x80 plus the index for a roof sphere, 0x100 plus the index
  // for a wheel.
  if (value > c->impact_candidate) {
    c->impact_candidate = value;
    c->impact_source = source;
    c->impact_terrain = terrain;
  }
}

// The surface table entry of a terrain code; a contact without a surface
// grips as on the first.
const TerrainType& surface(int terrain) {
  return terrain_types[terrain >= 0 && terrain < kTerrainTypes ? terrain : 0];
}

// The area weight of a penetrating face: its longest edge times its height
// over that edge, each capped at 4 x radius.
float face_area_weight(const FaceContact& f, float radius, float* capped_area) {
  const Vector3 a = f.face->vertex[0]->position, b = f.face->vertex[1]->position,
                d = f.face->vertex[2]->position;
  const float e0 = length_sq(b - a), e1 = length_sq(d - b), e2 = length_sq(a - d);
  // Longest edge times height is twice the triangle's area; the caps stop one huge face from
  // outweighing the rest. A 3-4-5 triangle has a height of 2.4 and weighs 12, but with radius 0.5
  // both sides are capped at 2 and it weighs 4.
  const float longest = std::sqrt(std::fmax(e0, std::fmax(e1, e2)));
  const float doubled_area = length(cross(b - a, d - a));
  const float height = longest > 0.0f ? doubled_area / longest : 0.0f;
  const float cap = 4.0f * radius;
  *capped_area = std::fmin(longest, cap) * std::fmin(height, cap);
  return *capped_area;
}

// Faces of one plane: normals within about half a degree and plane offsets
// within this many world units.
constexpr float kCoplanarCos = 0.99996f;
constexpr float kCoplanarGap = 0.01f;

// How deep a sphere sits in the surface of the face the last cast chose. A
// face measures a sphere whose foot point lies off it from its nearest
// edge, so across the edge a flat surface's faces share (a wall's diagonal,
// the seam of two sections) the shallower reading would win and the depth
// would jump as the sphere crosses the edge: the surface's depth is the
// deepest reading of the penetrating faces in the chosen face's plane.
float sphere_surface_depth(const CarCast& cast) {
  // This reads the lists left by the cast, so it must be called before the next sphere is cast.
  const FaceContact& chosen = car_faces[cast.face];
  const Vector3 n = chosen.normal;
  const float offset = dot(n, chosen.face->vertex[0]->position);
  // Distances are negative inside a face. Starting from the chosen face's own reading means the
  // result is never shallower than the cast reported.
  float depth = -cast.distance;
  for (int i = 0; i < car_penetration_count; ++i) {
    const FaceContact& f = car_faces[car_penetrations[i].face];
    if (dot(f.normal, n) < kCoplanarCos) continue;
    if (std::fabs(dot(n, f.face->vertex[0]->position) - offset) > kCoplanarGap) continue;
    depth = std::fmax(depth, -car_penetrations[i].distance);
  }
  return depth;
}

// The contact normal and depth of a wheel from the last cast's penetrations.
void wheel_contact_normal(CarState* c, CarWheel& w) {
  // Without a penetration only the flag is cleared; normal and depth keep their old values, so
  // readers must test the flag first.
  if (car_penetration_count == 0) {
    w.contact.flag = 0;
    return;
  }
  Vector3 sum{0, 0, 0};
  float depth = -1e30f;
  for (int i = 0; i < car_penetration_count; ++i) {
    const FaceContact& f = car_faces[car_penetrations[i].face];
    const Vector3 n = f.normal;
    // A face tilted away from the car's up axis counts as deeper. With the normal at 60 degrees to
    // up and a travel of 10, the addition is 0.5 x 10 x 0.7 = 3.5; a face at right angles or
    // beyond adds the full 7.
    const float candidate = -car_penetrations[i].distance +
                            (1.0f - std::fmax(0.0f, dot(n, c->up))) * w.max_travel * 0.7f;
    depth = std::fmax(depth, candidate);
    float area;
    face_area_weight(f, w.radius, &area);
    // Small faces get a fixed weight. A larger one gains weight with the momentum driving the
    // wheel into it, so the surface being hit dominates the averaged normal.
    const float factor = area < 15.8f * w.radius * w.radius
                             ? 8.0f
                             : std::fmax(0.0f, -dot(w.point_momentum, n)) * 4.0f + 8.0f;
    sum += n * (area * factor);
    if (n.y > c->ground_normal_high.y) c->ground_normal_high = n;
    if (n.y < c->ground_normal_low.y) c->ground_normal_low = n;
  }
  // Faces that point in opposite directions can cancel out; the world's up then stands in, so that
  // a zero vector is never normalised.
  w.contact.normal = length_sq(sum) > 0.0f ? normalised(sum) : Vector3{0, 1, 0};
  w.contact.depth = depth;
  w.contact.flag = 1;
}

// Keeps following the wheel's face, or takes the new one.
void track_face(CarState* c, CarWheel& w, const FaceContact* found, float a) {
  // The tracked face is the one the suspension is measured against. Having no face counts as an
  // alignment of -2, below any real cosine, so a found face beats none at once.
  const Face* now = w.tracked_face.face;
  const float a_t = now ? dot(w.tracked_face.normal, c->up) : -2.0f;
  const Face* seen = found ? found->face : nullptr;
  if (seen == now) {
    w.face_hold = 0;
  } else if (length_sq(c->momentum) >= 10.0f || a > a_t || w.face_hold >= kFaceHoldSteps) {
    w.tracked_face = found ? *found : FaceContact{};
    w.face_hold = 0;
  } else {
    // A slow car keeps its face for eight refusals and takes the new one on the ninth. This stops
    // a resting wheel from flickering between neighbouring faces, while a moving car switches
    // immediately.
    ++w.face_hold;
  }
}

// The suspension force of a wheel in contact.
void suspension(CarState* c, int k, float extension) {
  CarWheel& w = c->wheels[k];
  const Vector3 n = w.contact.normal;
  // The front suspension factor applies to the front axle alone; wheels 0 and 1 are the front
  // pair.
  const float s = k < 2 ? c->front_suspension : 1.0f;
  const float d = std::fmax(0.0f, w.contact.depth) / w.max_travel;
  float v = -dot(w.point_momentum, n);
  float sign = 1.0f;
  if (v < 0.0f) {
    v = -v;
    sign = -c->rising_damp;
  }
  // The wheel's own damping settings count only below an approach speed of 5; faster hits use the
  // graph undiluted.
  const float damping = v < 5.0f ? (w.extending ? w.rebound_damping : w.bump_damping) : 1.0f;
  // The spring term runs from nothing at full extension to its whole value when bottomed: an
  // extension of 2 in a travel of 8 gives 0.75 x spring x 0.08. As in the sphere response, the
  // sign reverses just the speed terms.
  float f = (graph(kGraphWheelUnderGroundDD, d) * w.bump_stiffness +
             (1.0f - extension / w.max_travel) * w.spring * 0.08f +
             sign * graph(kGraphWheelUnderGroundVV, v) * damping +
             sign * graph(kGraphWheelUnderGroundDDV, d) * graph(kGraphWheelUnderGroundVDV, v)) *
            s;
  const float r = car_physics_neighbours().random_signed();
  // The random shake fades out below speed 2, so a parked car is not rattled. Both formulas give
  // 0.05 at exactly 2, which leaves no jump.
  f += c->speed > 2.0f ? r * 0.05f : r * c->speed * 0.025f;
  // Damping may outweigh the spring, but a suspension can only push, never pull the car towards
  // the ground.
  f = std::fmax(f, 0.0f);
  // The impact is taken before the force is capped, so very hard hits still differ. With the
  // normal along the car's up axis a force of 10 gives 7.65, which is 1.65 above the floor and
  // offers 1.32.
  float impact = (1.0f - dot(c->up, n) * 0.55f) * f * 1.7f;
  if (impact > kWheelImpactFloor) {
    impact = (impact - kWheelImpactFloor) * 0.8f;
    if (impact > c->impact_candidate) {
      c->impact_candidate = impact;
      c->impact_source = 0x100 + k;
    }
  }
  f = std::fmin(f, kResponseMax);
  w.suspension_force = f;
  const Vector3 force = n * f;
  car_add_force_at_point(c, w.contact_offset, force);
  // The vector is kept for the rebound pass, which compares it with the wheel's later motion.
  w.suspension_force_vector = force;
  c->impact_direction += force;
  if (k < 2) {
    // Forward push enters with opposite signs left and right, sideways push with the same sign.
    // With 10 forward and 5 sideways on both wheels the terms are 0.3 and -0.1, so only the
    // sideways 0.2 remains.
    const float a = dot(c->forward, force), side = dot(c->right, force);
    if (k == kWheelFrontLeft)
      c->steer_correction += (side + a) * 0.02f;
    else
      c->steer_correction -= (a - side) * 0.02f;
  }
}

// One wheel's ground contact; returns whether it pushes the car out.
bool wheel_contact(CarState* c, int k, bool pushing) {
  CarWheel& w = c->wheels[k];
  // The bounding sphere covers the suspension's travel in both the previous and the present
  // position, so a fast wheel still collects the faces it passed on the way.
  const Vector3 bound_centre = (w.travel_mid + w.prev_travel_mid) * 0.5f;
  const float bound_radius =
      length(w.travel_mid - w.prev_travel_mid) / 2.0f + w.max_travel / 2.0f + w.radius;
  const CarCast cast =
      car_sphere_cast(w.travel_bottom, w.radius, bound_centre, bound_radius, kCastLimit);
  const FaceContact* found = cast.face >= 0 ? &car_faces[cast.face] : nullptr;
  const float a = found ? dot(found->normal, c->up) : -2.0f;
  // The tracked face must be settled before the extension is measured, because the measurement
  // below uses that face and not the one just found.
  track_face(c, w, found, a);
  const float p = found ? -cast.distance : -2.0f * w.max_travel;

  bool pushes = false;
  w.push = {0, 0, 0};
  float e;
  const float a_t = w.tracked_face.face ? dot(w.tracked_face.normal, c->up) : -2.0f;
  if (!w.tracked_face.face) {
    // Twice the travel is simply a value past the end; the range test below turns it into full
    // extension.
    e = 2.0f * w.max_travel;
  } else if (a_t <= 0.0f) {
    // A plane that does not face the car's up axis gives no usable distance along it, so the wheel
    // stays where it was.
    e = w.prev_extension;
  } else {
    e = QS2_FacePlaneHitDistance(&w.tracked_face, &w.mount, &c->up, w.radius);
    if (e < 0.0f) {
      // The overrun is measured along the up axis; the cosine turns it into depth across the
      // plane, less a slack of 0.25. An overrun of 1 at a cosine of 0.8 gives 0.55.
      const float depth = -e * a_t - 0.25f;
      // Once an earlier wheel has failed to push, later ones are not recorded either: the car is
      // lifted out only when all its wheels are sunk.
      if (pushing && depth > 0.0f) {
        w.push = w.tracked_face.normal * depth;
        pushes = true;
      }
    }
  }
  if (e >= 0.0f && e < w.max_travel) {
    w.bump_stiffness = std::fmax(w.bump_stiffness * 0.8f, 1.0f);
  } else if (e >= w.max_travel) {
    e = w.max_travel;
    w.bump_stiffness = 1.0f;
  } else {
    e = 0.0f;
    w.bottomed = 1;
    // A bottomed wheel stiffens by 12 percent a step, reaching the limit of 4 from 1 in 13 steps.
    // Back within its travel it loses a fifth a step, and at full extension it returns to 1 at
    // once.
    w.bump_stiffness = std::fmin(w.bump_stiffness * 1.12f, 4.0f);
  }
  w.extending = e > w.prev_extension ? 1 : 0;
  w.extension = e;
  // The contact point hangs below the wheel's mount by the extension, so it can only be placed
  // after the extension has been limited.
  w.contact_offset = to_world({w.local_position.x, w.local_position.y - e, w.local_position.z},
                              c->right, c->up, c->forward);
  w.contact_world = w.contact_offset + c->position;

  // This reads the penetrations of the cast above; another cast placed in between would give the
  // wheel someone else's faces.
  wheel_contact_normal(c, w);
  // Only a wheel that really penetrates refreshes its saved offset, ground normal and tangential
  // momentum. The tyre pass relies on these whenever on_ground is set.
  if (found && p > 0.0f) {
    w.saved_contact_offset = w.contact_offset;
    w.ground_normal = found->normal;
    w.tangential_momentum = w.point_momentum - found->normal * dot(w.point_momentum, found->normal);
    w.on_ground = 1;
  }
  if (w.contact.flag)
    suspension(c, k, e);
  else
    w.suspension_force = 0.0f;

  if (found && p > 0.0f) {
    w.terrain = QS2_TerrainSurfaceAt(found, &w.contact_world, &w.surface_u, &w.surface_v);
    // The slip speed is the one the tyre pass stored last, so the dust follows earlier sliding.
    // Front wheels raise none.
    if (k >= kWheelRearLeft && w.terrain >= 0 && w.slip_speed > 10.0f)
      car_physics_neighbours().emit_dust(car_current_index, k);
  } else {
    w.terrain = -1;
  }
  return pushes;
}

}  // namespace

void car_wheel_rebound() {
  CarState* c = car_current;
  for (CarWheel& w : c->wheels) {
    const Vector3 i = w.suspension_force_vector;
    const float e = dot(i, w.point_momentum);
    // A positive product means the wheel now moves the way it was pushed, so it is leaving the
    // ground, and part of the last push is taken back to limit the bounce.
    if (e > 0.0f) {
      const float b = dot(i, w.prev_point_momentum);
      // If the wheel was still approaching before, only the leaving share of the change counts: e
      // = 3 and b = -1 give 0.8 x 3 / 4 = 0.6. With e positive and b not, the divisor cannot be
      // zero.
      const float f = b > 0.0f ? 0.8f : 0.8f * e / (e - b);
      car_add_force_at_point(c, w.saved_contact_offset, i * -f);
    }
    w.prev_point_momentum = w.point_momentum;
    // Cleared so that each push is taken back once at most; a wheel that finds no new contact
    // leaves it at zero.
    w.suspension_force_vector = {0, 0, 0};
  }
  for (RoofSphere& s : c->roof_spheres) {
    const Vector3 i = s.force;
    const float e = dot(i, s.point_momentum);
    if (e > 0.0f) {
      const float b = dot(i, s.prev_point_momentum);
      const float f = b > 0.0f ? 0.8f : 0.8f * e / (e - b);
      car_add_force_at_point(c, s.contact_offset, i * -f);
    }
    s.prev_point_momentum = s.point_momentum;
    s.force = {0, 0, 0};
  }
}

void car_wheel_contacts() {
  CarState* c = car_current;
  // The start heights of 2 and -2 lie outside the range of a unit normal, so the first face found
  // replaces both.
  c->ground_normal_low = {0, 2, 0};
  c->ground_normal_high = {0, -2, 0};
  bool all_push = true;
  for (int k = 0; k < kCarWheels; ++k)
    if (!wheel_contact(c, k, all_push)) all_push = false;

  Vector3 offset{0, 0, 0};
  if (!all_push) {
    c->ground_offset_sum *= 0.999f;
  } else {
    Vector3 sum{0, 0, 0};
    for (const CarWheel& w : c->wheels) sum += w.push;
    const Vector3 u = normalised(sum);
    // The lift follows the summed direction but only as far as the least sunk wheel needs, so no
    // corner is thrown clear. Projections of 0.6, 0.9, 1.2 and 0.6 give 0.1, and a wheel pushing
    // the other way gives none.
    float least = dot(c->wheels[0].push, u);
    for (const CarWheel& w : c->wheels) least = std::fmin(least, dot(w.push, u));
    offset = u * (least >= 0.0f ? least / 6.0f : 0.0f);
  }
  Vector3& slot = c->ground_offset_ring[c->ground_offset_index];
  // The sum is updated by swapping the oldest entry for the new one, so the old slot must be read
  // before it is overwritten.
  c->ground_offset_sum += offset - slot;
  slot = offset;
  c->ground_offset_index = (c->ground_offset_index + 1) % kCarGroundOffsetRing;
}

void car_body_contacts() {
  CarState* c = car_current;
  for (int i = 0; i < c->body_point_count && i < kCarBodyPoints; ++i) {
    BodyPoint& b = c->body_points[i];
    Vector3 o = to_world(b.base, c->right, c->up, c->forward);
    b.world = o + c->position;
    // The bound spans the path since the last step, so faces crossed by a fast point are gathered
    // too.
    const Vector3 bound_centre = (b.prev_world + b.world) * 0.5f;
    const float bound_radius = length(b.world - b.prev_world) / 2.0f + b.radius;
    const CarCast cast = car_sphere_cast(b.world, b.radius, bound_centre, bound_radius, kCastLimit);
    if (cast.face < 0 || -cast.distance <= 0.0f) continue;
    const float d = sphere_surface_depth(cast);
    // On an upright car the force acts 2 units lower than the point itself, which changes the
    // lever arm and so the turning effect. The cast has already been made from the true position.
    if (c->up.y > 0.1f) o -= c->up * 2.0f;
    const FaceContact& face = car_faces[cast.face];
    float u, v;
    const int terrain = QS2_TerrainSurfaceAt(&face, &b.world, &u, &v);
    // A face without a surface code gives no force to the body, even when the point is inside it.
    if (terrain < 0) continue;
    const Vector3 n = face.normal;
    // A body point has no stored momentum, so it is derived from the distance moved since the
    // previous position, times the car's mass.
    const Vector3 m = (b.world - b.prev_world) * c->mass;
    const Vector3 f = sphere_friction(c, m - n * dot(m, n));
    float speed, k;
    sphere_approach(c, n, m, &speed, &k);
    const float e = response(d + kSphereDepthOffset, speed, k);
    if (e > kSphereImpactFloor) offer_impact(c, (e - kSphereImpactFloor) * 0.8f, 1, terrain);
    const Vector3 force = n * e + f;
    c->impact_direction += force;
    car_add_force_at_point(c, o, force);
    ++car_contact_count;
  }
}

void car_roof_contacts() {
  CarState* c = car_current;
  for (int k = 0; k < kCarRoofSpheres; ++k) {
    RoofSphere& s = c->roof_spheres[k];
    // Reset before the cast, so that a sphere that leaves early reads as untouched and not as its
    // last contact.
    s.face = nullptr;
    s.in_contact = 0;
    s.terrain = -1;
    const Vector3 bound_centre = (s.prev_world + s.world) * 0.5f;
    const float bound_radius = length(s.world - s.prev_world) / 2.0f + s.radius;
    const CarCast cast = car_sphere_cast(s.world, s.radius, bound_centre, bound_radius, kCastLimit);
    if (cast.face < 0) continue;
    const FaceContact& face = car_faces[cast.face];
    // This points into the shared face list instead of copying the entry as a wheel's tracked face
    // does, so it is good only until that list is refilled.
    s.face = &face;
    s.face_found = 1;
    s.face_normal = face.normal;
    // Positive values are depth and negative ones a gap. The deeper reading over coplanar faces is
    // sought only when the sphere is inside.
    s.penetration = s.face_penetration =
        -cast.distance > 0.0f ? sphere_surface_depth(cast) : -cast.distance;
    if (!(s.penetration > 0.0f)) continue;
    s.contact_offset = s.offset;
    if (c->up.y > 0.1f) s.contact_offset -= c->up * 2.0f;
    float u, v;
    const int terrain = QS2_TerrainSurfaceAt(&face, &s.world, &u, &v);
    if (terrain < 0) continue;
    s.terrain = terrain;
    const Vector3 n = face.normal;
    s.normal = n;
    s.tangential_momentum = s.point_momentum - n * dot(s.point_momentum, n);
    s.in_contact = 1;
    const Vector3 f = sphere_friction(c, s.tangential_momentum);
    float speed, sign;
    sphere_approach(c, n, s.point_momentum, &speed, &sign);
    const float e = response(s.penetration + kSphereDepthOffset, speed, sign);
    if (e > kSphereImpactFloor) offer_impact(c, (e - kSphereImpactFloor) * 0.8f, 0x80 + k, terrain);
    s.response = e;
    // Stored for the rebound pass, which treats the roof spheres like the wheels.
    s.force = n * e + f;
    c->impact_direction += s.force;
    car_add_force_at_point(c, s.contact_offset, s.force);
    ++car_contact_count;
  }
}

namespace {

// The blends of arcade and simulation handling at the car's speed.
void blend_handling(CarState* c) {
  float t;
  if (c->speed < c->sim_start_transition)
    t = 0.0f;
  else if (c->speed > c->sim_end_transition)
    t = 1.0f;
  else
    t = c->sim_end_transition > c->sim_start_transition
            ? (c->speed - c->sim_start_transition) /
                  (c->sim_end_transition - c->sim_start_transition)
            : 1.0f;
  const float blend = c->simulation_blend;
  // With full simulation the arcade power is exactly 1; less simulation lets in the low-speed and
  // high-speed arcade values, mixed by t.
  c->arcade_power =
      (1.0f - blend) * ((1.0f - t) * c->low_speed_arcade_power + t * c->high_speed_arcade_power) +
      blend;
  // A start proportion of 0.4, a simulation blend of 0.5 and t = 0.5 give (0.2 + 0.5) x 0.5 =
  // 0.35. The result weighs simulation against arcade in the values below.
  c->speed_blend = ((1.0f - t) * c->sim_start_proportion + t) * blend;
  const float sb = c->speed_blend;
  c->align_const = c->simulation_align_const * sb + (1.0f - sb) * c->arcade_align_const;
  // Lifting off the throttle keeps 60 percent of the simulation share for the steering slope; full
  // throttle uses all of it.
  const float u = (c->throttle * 0.4f + 0.6f) * sb;
  c->wheel_align_slope =
      u * c->simulation_wheel_align_slope + (1.0f - u) * c->arcade_wheel_align_slope;
  c->front_drive_share =
      c->simulation_front_wheel_drive * sb + (1.0f - sb) * c->arcade_front_wheel_drive;
  c->dynamic_friction_multiplier = c->simulation_dynamic_friction_multiplier * sb +
                                   (1.0f - sb) * c->arcade_dynamic_friction_multiplier;
  // The arcade value shrinks steeply as simulation grows: it is divided by 1 at a blend of 0, by
  // about 3.2 at 0.25 and by 10000 at 1. The small addend keeps the term from vanishing.
  c->velocity_dependent_friction =
      c->arcade_velocity_dependent_friction / std::pow(100.0f, 2.0f * std::pow(sb, 1.5f)) +
      0.00004f;
  // Each wheel adds its share to these sums, so they have to be zeroed before the first tyre is
  // worked out.
  c->front_slip_sum = c->rear_slip_sum = 0.0f;
}

// x^p keeping the sign of x.
float signed_pow(float x, float p) { return x < 0.0f ? -std::pow(-x, p) : std::pow(x, p); }

// The longitudinal slip of a tyre spinning at c over a ground speed v.
float longitudinal_slip(const CarState* car, float c, float v, float slide_grip, float width) {
  float den = v * car->inv_mass + 0.0015f;
  // A tyre rolling backwards exactly at the offset would divide by zero.
  if (den == 0.0f) den = 1e-9f;
  // Slip is zero when the wheel matches the ground speed and grows with the ratio: 10 percent
  // faster gives about 0.11 x grip x width. The small offset in the divisor keeps a standing car's
  // slip finite.
  float kappa = (c / den - 1.0f) * slide_grip * width * 1.1f;
  const float lim = 0.85f * slide_grip;
  // Small slips are raised so that grip builds quickly: half of the limit becomes about 0.57 of
  // it. At the limit the curve meets the straight line without a step.
  if (lim > 0.0f && std::fabs(kappa) < lim) kappa = signed_pow(kappa / lim, 0.8f) * lim;
  return kappa;
}

// Working values of one tyre pass. The caller fills in traction, grip and the lateral share before
// the loop; the wheels add the sums, the largest slides and the best ground normal, which the
// caller uses afterwards.
struct TyrePass {
  float traction_front, traction_rear;
  float grip_front, grip_rear;
  float lateral;   // l
  float sum_grip;  // the sum of slide grip x mu over the wheels
  float left_slide, right_slide;
  int count;
  float best_normal_y;
  Vector3 best_normal;
  int dominant_priority;
};

void tyre(CarState* c, int k, TyrePass& pass) {
  const CarPhysicsNeighbours& hooks = car_physics_neighbours();
  CarWheel& w = c->wheels[k];
  const bool front = k < 2, left = (k == kWheelFrontLeft || k == kWheelRearLeft);
  const bool ai = is_computer(c);
  float width = w.tyre_width;
  if (ai && !front) width *= c->ai_rolling_factor;
  if (!w.on_ground) {
    // A wheel in the air only loses 0.8 percent of its spin a step. It adds no force and no grip,
    // and its slip speed stays at the last value.
    w.spin *= 0.992f;
    return;
  }
  ++pass.count;
  if (w.terrain >= 0 && w.terrain < kTerrainTypes &&
      terrain_types[w.terrain].priority > pass.dominant_priority) {
    pass.dominant_priority = terrain_types[w.terrain].priority;
    c->dominant_terrain = w.terrain;
  }
  const Vector3 n = w.ground_normal;
  if (n.y > pass.best_normal_y) {
    pass.best_normal_y = n.y;
    pass.best_normal = n;
  }
  const float weight = gravity_force * c->mass;
  // The force is compared with a quarter of the car's weight, so a wheel carrying exactly its
  // share reads the graph at 1: weight 40 and force 10.
  float tau =
      graph(kGraphSuspensionTraction, weight > 0.0f ? w.suspension_force * 4.0f / weight : 0.0f);

  float spin_used = 0.0f;
  if ((n.y > 0.15f && dot(c->up, n) > 0.6f) || n.y > 0.6f) {
    // On ground that is flat enough the real spin counts. On steep faces a player's wheel is
    // treated as not turning, so engine power cannot drive the car up a wall.
    spin_used = w.spin;
  } else if (c->wheels_on_ground > 0) {
    if (ai) {
      spin_used = w.spin;
    } else {
      // Applied once for each such wheel, so the loss of momentum grows with the number of wheels
      // on the steep face.
      c->momentum *= 0.991f;
      tau *= 0.001f;
    }
    // The turning push falls from 16 at rest to 4 from speed 0.75 on. Its sign differs between
    // left and right, so with both sides affected it cancels.
    const float m = std::fmax(16.0f - 16.0f * c->speed, 4.0f);
    c->torque += c->up * (left ? -m : m);
  }

  // The heading is laid into the ground plane before it is turned by the steering angle, so that
  // the tyre's force stays along the surface.
  const Vector3 d = normalised(c->forward - n * dot(c->forward, n));
  const Vector3 h = d * std::cos(w.steer_angle) + cross(d, n) * std::sin(w.steer_angle);
  const Vector3 tm = w.tangential_momentum;
  // This is the slip: the wheel's rolling speed minus the car's speed over the ground, zero for a
  // freely rolling wheel. The factor 33 is divided out again in the crawl limit further down.
  const Vector3 sigma = (h * spin_used - tm * c->inv_mass) * 33.0f;
  if (race_settings().tyre_wear && !ai) {
    tau *= w.wear_grip;
    if (race_settings().tyre_compounds_affect_traction) tau *= w.tyre_grip_scale;
  }
  // Stored before the track's grip and the axle's traction are applied, so wear and dust depend on
  // load and tyre condition but not on those.
  w.slip_speed = length(sigma) * tau;
  if (front) {
    tau *= pass.grip_front * pass.traction_front;
  } else {
    c->rear_tyre_force += sigma;
    tau *= pass.grip_rear * pass.traction_rear;
  }
  const float mu = ai ? tau * hooks.ai_speed_scale(car_current_index) : tau;

  const TerrainType& ground = surface(w.terrain);
  const Vector3 sigma_h = h * dot(sigma, h);
  const Vector3 sigma_s = sigma - sigma_h;
  const float tml = length(tm);
  const float vh = dot(tm, h);
  const float sg = vh >= 0.0f ? 1.0f : -1.0f;
  const float r = vh / (tml + 0.001f);
  const float rho = sg * r;
  // This is 1 while the car travels close to the wheel's direction, from a cosine of 0.75, and 0
  // below about 0.42. It decides how much spin a rear wheel loses at the end.
  const float beta = clamp01((rho + 0.25f) * 3.0f - 2.0f);
  const float fr = (sg * w.fwd_resist_width * r + (1.0f - rho) * w.wheel_side_resist) *
                   ground.rolling_drag * mu / std::sqrt((tml + 0.001f) * c->inv_mass);
  const Vector3 rolling = tm * (-c->inv_mass * fr);

  const float slide = ground.slide_grip;
  // The clamp keeps rounding from pushing the cosine outside the range of acos, which would give
  // not a number.
  float alpha = std::acos(std::clamp(r, -1.0f, 1.0f)) *
                    (front ? kFrontSlipAngleScale : kRearSlipAngleScale) * ground.peak_grip +
                0.001f;
  const float lim = 0.85f * ground.peak_grip;
  if (alpha < lim && lim > 0.0f) alpha = signed_pow(alpha / lim, 0.85f) * lim;
  const float kappa = longitudinal_slip(c, spin_used, vh, slide, width);
  const float psr = ground.peak_slide_ratio;
  // Sideways and lengthwise slip are combined like the axes of an ellipse, so using up one leaves
  // less for the other. A zero divisor drops its term.
  const float s = std::sqrt((psr != 0.0f ? alpha * alpha / (psr * psr) : 0.0f) +
                            (width != 0.0f ? kappa * kappa / (width * width * 1.21f) : 0.0f));
  // Grip carries a bonus of 1.4 up to a fifth of the slide limit, falling to 1 at 0.85 of it. With
  // a limit of 1, a slip of 0.525 gives 1.2.
  const float g =
      1.4f - 0.4f * (slide > 0.0f ? clamp01((s - 0.2f * slide) / (0.65f * slide)) : 1.0f);

  const Vector3 ell = cross(h, c->up);
  const bool inward = dot(tm, ell) <= 0.0f;
  float a = inward ? -0.6f * pass.grip_rear : 0.6f * pass.grip_rear;
  if (front) c->front_slide_side = inward ? 1.0f : -1.0f;
  if (a > 1.0f) a *= 0.5f;
  float align = (a + 1.0f) * fr *
                (front ? c->align_power_front : (1.0f - c->throttle) * 0.6f + c->align_power_rear);
  if (inward) align = -align;
  const float yaw = dot(c->angular_momentum, c->up);
  // Aligning torque that would speed up the present yaw is weakened as the yaw grows, so the car
  // does not wind itself into a spin; torque against the yaw keeps its full size.
  if (yaw * align > 0.0f) align /= std::fabs(yaw * c->inv_mass) * 5.0f + 1.0f;
  const Vector3 tau_a = c->up * align;
  const float q = fr / (length(sigma_s) + 0.0001f);

  float lambda;
  Vector3 force;
  Vector3 align_torque;
  // The part of the force that grows with the slip (the sliding friction's
  // velocity-dependent term): the rest stays bounded however large the slip.
  Vector3 viscous{0, 0, 0};
  // Three ranges follow: up to a fifth of the slide limit the tyre grips, from 0.85 it slides, and
  // between them the two forces are mixed by lambda. With a limit of 1, a slip of 0.46 gives
  // lambda 0.4.
  if (s <= 0.2f * slide) {
    lambda = 0.0f;
    const float kp = longitudinal_slip(c, spin_used, sg * tml, slide, width);
    align_torque = tau_a * (c->align_const + 1.0f);
    force = (h * kp + sigma_s * q) * mu;
  } else {
    const float fs = (1.0f / (length(sigma) + 0.0001f) + c->velocity_dependent_friction) *
                     ground.slide_grip_b * c->dynamic_friction_multiplier * mu *
                     (front ? kFrontSlidingScale : kRearSlidingScale);
    const float z = dot(sigma, h) * fs;
    const Vector3 sliding = (sigma * fs - h * z) * psr + h * (z * width);
    const float vdf = c->velocity_dependent_friction;
    const Vector3 sliding_viscous = sliding * (vdf / (1.0f / (length(sigma) + 0.0001f) + vdf));
    // Lambda is not capped here: a slip of 1.5 with a limit of 1 gives 2. Later uses limit it as
    // they need.
    lambda = (s - 0.2f * slide) / (0.65f * slide);
    if (s >= 0.85f * slide) {
      force = sliding;
      viscous = sliding_viscous;
      align_torque = tau_a * c->align_const;
    } else {
      viscous = sliding_viscous * lambda;
      const float kpp =
          longitudinal_slip(c, spin_used, vh * lambda + sg * tml * (1.0f - lambda), slide, width);
      // Lambda is below 1 in this branch, so the base of the power stays positive.
      align_torque = tau_a * (std::pow(1.0f - lambda, c->align_slope) + c->align_const);
      force = sliding * lambda + (h * kpp + sigma_s * q) * ((1.0f - lambda) * mu);
    }
  }
  if (pass.grip_rear > 0.67f) {
    const Vector3 pull = sigma_h * (mu * 0.0003f * (pass.grip_rear - 0.67f) *
                                    (1.0f - 0.5f * std::fabs(pass.lateral)));
    force += pull;
    viscous += pull;
  }

  if (front)
    c->front_slip_sum += lambda * 0.5f;
  else
    c->rear_slip_sum += lambda * 0.5f;
  float lc = std::fmin(lambda, 2.5f);
  // Near standstill the slide counts by throttle, so wheelspin at the start is noticed but rolling
  // to a stop is not. At speed 0.25 in gear a slide of 1 counts 0.5 without throttle and 1 at full
  // throttle.
  if (c->speed < 0.5f)
    lc = c->gear == 0 ? 2.0f * lc * c->speed
                      : lc * (2.0f * (1.0f - c->throttle) * c->speed + c->throttle);
  if (left)
    pass.left_slide = std::fmax(pass.left_slide, lc);
  else
    pass.right_slide = std::fmax(pass.right_slide, lc);
  pass.sum_grip += slide * mu;

  // Static friction of a stopped or crawling car: the tyre takes out at
  // most its wheel's share of the slip in one step, and its aligning torque
  // shrinks with its force. Without the limit the tyres of a car at rest
  // overshoot from step to step, their force flips sign every step and the
  // car creeps, turns and pitches on the chatter.
  Vector3 applied = (rolling + force) * g;
  // Sigma divided by 33 is the slip speed, and times the mass it is the momentum needed to stop
  // the slip; each wheel gets a quarter.
  const float most = c->mass * length(sigma) / (33.0f * float(kCarWheels));
  const float pushed = length(applied);
  if (c->speed < kCrawlSpeed && pushed > most) {
    const float keep = most / pushed;
    applied *= keep;
    force *= keep;
    viscous *= keep;
    align_torque *= keep;
  }
  c->torque += align_torque;

  // A gripping tyre acts on the wheel with its whole force, signed by direction, while a sliding
  // one acts only with the part along the wheel; lambda moves between the two.
  const float l1 = std::fmin(lambda, 1.0f);
  const float fh = dot(force, h);
  const float phi =
      l1 * fh + (1.0f - l1) * length(force) * (fh > 0.0f ? 1.0f : (fh < 0.0f ? -1.0f : 0.0f));
  if (front) c->steer_correction += dot(ell, force) * 0.02f;
  car_add_force_at_point(c, w.saved_contact_offset, applied);

  // A wheel whose spin was set aside on a steep face skips the drive part, so its spin is left
  // alone.
  if (spin_used == w.spin) {
    const float share = front ? c->front_drive_share : 1.0f - c->front_drive_share;
    // Reverse, neutral and out-of-range gears use the first gear's record. The final drive sits
    // right after the last gear in the same array.
    const GearRecord& gear = c->gears[(c->gear >= 1 && c->gear <= c->num_gears ? c->gear : 1) - 1];
    const GearRecord& final_drive = c->gears[c->num_gears];
    // Inertia seen through gearing grows with the square of the ratio: 2 behind a ratio of 3 acts
    // as 18. Low gears therefore make the wheels slower to change speed.
    float j = ((gear.inertia + c->engine_inertia) * gear.rev_ratio * gear.rev_ratio +
               final_drive.inertia) *
              share * final_drive.rev_ratio * final_drive.rev_ratio * 0.1f;
    if (ai) j *= c->rev_ratio_scale * c->rev_ratio_scale;
    const float a2 = std::fmin(lc, 1.5f) * width * 0.04f;
    const float m = phi * w.spin <= 0.0f ? 1.0f - a2 : 1.0f + a2;
    // The minus sign makes it the reaction: a tyre driving the car forward slows its wheel.
    float turn = -w.radius * w.radius * phi * m / ((j + w.effective_inertia) * kSpinInertiaScale);
    // The same static friction on the wheel's side: the tyre turns the
    // wheel at most half way to the ground's speed in one step, so that
    // wheel and car together never overshoot it.
    const float slip = spin_used - vh * c->inv_mass;
    if (c->speed < kCrawlSpeed) {
      if (turn * slip < 0.0f && std::fabs(turn) > 0.5f * std::fabs(slip)) turn = -0.5f * slip;
    } else if (fh != 0.0f) {
      // The share of the turn that grows with the slip: when it alone turns
      // the wheel past the ground's speed by more than the slip it met, it
      // hands the slip back reversed and larger, the next step larger
      // again, and the tyre's force with it. That share then brings the
      // wheel to the ground's speed; the rest of the turn, bounded however
      // large the slip, is kept.
      const float turn_viscous = turn * clamp01(dot(viscous, h) / fh);
      // With a slip of 1 and a turn of -5, of which -4 grows with the slip, the turn becomes -2:
      // the bounded -1 plus the -1 that closes the slip.
      if (turn_viscous * slip < 0.0f && std::fabs(turn_viscous) > 2.0f * std::fabs(slip))
        turn += -slip - turn_viscous;
    }
    w.spin += turn;
    if (!front) w.spin *= beta * 0.001f + 0.999f;
    const float blend = c->simulation_blend;
    // Drive force pitches the car in proportion to the throttle, braking force regardless of it.
    // Without simulation a quarter of the effect remains.
    const float k2 =
        phi <= 0.0f ? blend * blend * 0.75f + 0.25f : (blend * 0.75f + 0.25f) * c->throttle;
    c->torque += c->right * (k2 * phi * 2.22f);
  }
}

}  // namespace

void car_tyre_forces() {
  CarState* c = car_current;
  const CarPhysicsNeighbours& hooks = car_physics_neighbours();
  const bool ai = is_computer(c);
  // Must come first, because each tyre reads the blended friction, alignment and drive values.
  blend_handling(c);

  TyrePass pass{};
  const CarWheel& fl = c->wheels[kWheelFrontLeft];
  const float steer =
      ai ? fl.steer_angle * 1.11111116f
         : (c->steeringfarangleradians != 0.0f ? fl.steer_angle / c->steeringfarangleradians
                                               : 0.0f);
  // The turn counts as complete at turn_finish: with 0.5 there, a steering share of 0.25 gives
  // 0.5, half way from low to high traction.
  const float f = c->turn_finish > 0.0f ? std::fmin(1.0f, std::fabs(steer) / c->turn_finish) : 1.0f;
  const float e = (1.0f - traction_blend) * c->low_front_traction * -0.11f;
  const float hold = std::fmax(float(car_step_controls.handbrake), car_step_controls.brake);
  // The traction shift and the braking term enter with opposite signs on the two axles, so full
  // brake or handbrake takes 0.06 from the rear and gives it to the front.
  pass.traction_rear =
      c->low_rear_traction - e + (c->high_rear_traction - c->low_rear_traction) * f - 0.06f * hold;
  pass.traction_front = c->low_front_traction + e +
                        (c->high_front_traction - c->low_front_traction) * f + 0.06f * hold;

  c->rear_tyre_force = {0, 0, 0};
  const float p = length(c->momentum);
  // A car at rest points where it heads and slides nowhere.
  float alignment = 1.0f;
  pass.lateral = 0.0f;
  if (p > 0.0f) {
    alignment = std::fabs(dot(c->forward, c->momentum)) / p;
    pass.lateral = dot(c->momentum, c->right) / p;
  }
  if (c->speed < 1.0f) pass.lateral *= c->speed;
  float x = 0.0f;
  if (alignment < 0.78f) {
    alignment = std::fmax(alignment, 0.55f);
    // A car sliding well off its heading loses grip. The floor of 0.55 limits x to 0.0805 at full
    // simulation, which costs about 16 percent.
    x = (0.78f - alignment) * c->simulation_blend * 0.35f;
    if (c->speed < 4.0f) x *= c->speed * 0.25f;
  }
  c->heading_alignment = alignment;

  const float grip = car_track_grip() * (1.0f - 2.0f * x);
  pass.grip_front = grip;
  // The rear axle gets only half of any grip above 1: a track grip of 1.2 leaves 1.2 in front and
  // 1.1 behind.
  pass.grip_rear = grip <= 1.0f ? grip : (grip + 1.0f) / 2.0f;
  pass.best_normal_y = -1e30f;
  pass.dominant_priority = -1000;
  for (int k = 0; k < kCarWheels; ++k) tyre(c, k, pass);

  // Written after the loop, so during it the tyres still see the previous pass's count.
  c->wheels_on_ground = pass.count;
  if (c->ground_align && pass.best_normal_y > -1.0f)
    car_align_torque(pass.best_normal, c->up, 4.0f);
  c->skid_level = (pass.left_slide + pass.right_slide) / 2.0f;
  c->last_speed = c->speed;

  const float u0 = dot(c->angular_momentum, c->up) * 0.013f;
  float constant = c->wheel_align_constant;
  if (ai) constant *= hooks.ai_race_wheel_align();
  // The car turns towards the yaw that the steering asks for: the slope acts on the difference,
  // and the constant pushes in the same direction even when the difference is small.
  float y0 =
      (c->steer_input - u0) * c->wheel_align_slope + (c->steer_input > u0 ? constant : -constant);
  if (c->gear == -1) y0 *= -1.0f - 2.0f * std::sqrt(c->speed);
  if (dot(c->momentum, c->right) * u0 < 0.0f) y0 -= 4.0f * u0;
  // Scaled by the grip of the wheels on the ground, so steering has no effect on this term in the
  // air.
  y0 *= pass.sum_grip;
  const float sl = pass.lateral > 0.0f ? 1.0f : (pass.lateral < 0.0f ? -1.0f : 0.0f);
  const float l2 = std::fmin(pass.lateral * pass.lateral, 0.25f);
  const float side = sl * l2 * 0.925f;
  c->torque += Vector3{y0 * c->up.x - side, y0 * c->up.y - side, y0 * c->up.z - side};

  const float fp = dot(c->forward, c->momentum);
  if (fp > 0.0f) {
    c->momentum += c->forward * (std::pow(fp / p, c->direction_to_velocity_sensitivity) *
                                 c->direction_to_velocity_magnitude * pass.sum_grip);
    // The nudge towards the heading may change only the direction; the length is put back to the
    // one measured before the tyres ran.
    c->momentum = normalised(c->momentum) * p;
  }
  if (c->wheels[kWheelRearLeft].on_ground && c->wheels[kWheelRearRight].on_ground)
    c->rear_tyre_force *= 0.5f;

  if (c->control_source == kControlPlayer && hooks.force_feedback_active()) {
    car_feedback_ring[car_feedback_index] = c->steer_correction * 0.1f;
    car_feedback_index = (car_feedback_index + 1) % kCarFeedbackRing;
    // Every step is sampled but only every fifth sends an update, summed over the whole ring,
    // which smooths the force at the wheel.
    if (car_feedback_index % 5 == 0) {
      float sum = 0.0f;
      for (float sample : car_feedback_ring) sum += sample;
      hooks.force_feedback_set(clamp_to_int(std::round(sum * kFeedbackGain)));
    }
  }
  if (!ai && c->launch_timer > 0) --c->launch_timer;
}

void car_apply_pending_spin() {
  for (CarWheel& w : car_current->wheels) {
    float a = w.spin;
    const float p = w.pending_spin;
    // Pending spin can only slow a wheel down to a stop: spin 3 with -5 pending ends at 0, not -2.
    // Pending spin in the direction of the present spin is dropped.
    if (a <= 0.0f && p > 0.0f) {
      a += p;
      if (a > 0.0f) a = 0.0f;
    } else if (a > 0.0f && p < 0.0f) {
      a += p;
      if (a < 0.0f) a = 0.0f;
    }
    w.spin = a;
    w.pending_spin = 0.0f;
  }
}

void car_tyre_wear() {
  CarState* c = car_current;
  const RaceSettings& s = race_settings();
  if (!s.tyre_wear || (is_computer(c) && !s.tyre_wear_affects_ai)) return;
  for (int k = 0; k < kCarWheels; ++k) {
    CarWheel& w = c->wheels[k];
    if (w.slip_speed > 30.0f) {
      // Only slip above 30 wears the tyre: a slip of 40 at grip 1 adds 0.08 in front and 0.035 at
      // the rear.
      w.wear += double((w.slip_speed - 30.0f) * w.tyre_grip * (k < 2 ? 0.008f : 0.0035f));
      w.wear = std::fmin(w.wear, double(float(w.wear_max) * race_length_factor));
    }
    // Refreshed even when no wear was added; the tyre pass multiplies a player's grip by it.
    w.wear_grip = car_physics_neighbours().tyre_grip_factor(c, k);
  }
}

namespace {

constexpr float kCompoundGrip[5] = {1.1f, 1.07f, 1.04f, 1.01f, 0.98f};
// Per compound and wetness band (0.2 wide): the grip factor at the band's
// start and end.
constexpr float kWetness[5][5][2] = {
    {{4, 3}, {3, 2}, {2, 1.5f}, {1.5f, 1}, {1, 1}},
    {{3, 2}, {2, 1.5f}, {1.5f, 1}, {1, 0.6f}, {0.6f, 0.6f}},
    {{2, 1.5f}, {1.5f, 1}, {1, 0.6f}, {0.6f, 0.45f}, {0.45f, 0.5f}},
    {{1.5f, 1}, {1, 0.6f}, {0.6f, 0.45f}, {0.45f, 0.35f}, {0.35f, 0.35f}},
    {{1, 0.8f}, {0.8f, 0.6f}, {0.6f, 0.35f}, {0.35f, 0.25f}, {0.25f, 0.25f}},
};

float pressure_grip(float p) {
  p = std::fmax(p, 4.0f);
  // Grip falls evenly from 1 at pressure 4 to 0.9 at 20, so 12 gives 0.95; outside that range the
  // end values hold.
  return p > 20.0f ? 0.9f : 1.0f - (p - 4.0f) * 0.00625f;
}

float pressure_fit(float x, float p) {
  // Pressures from 4 to 20 map to 0 to 1 and are compared with the wetness, so a wetness of 0.5
  // suits 12 best. The effect is small, from 1.005 down to 0.995.
  const float q = (std::clamp(p, 4.0f, 20.0f) - 4.0f) * 0.0625f;
  return 1.005f - std::fabs(q - x) * 0.01f;
}

}  // namespace

// The factors are multiplied into the stored grip, so this must run once on freshly set-up wheels;
// a second call would apply them all again.
void ground_plane_interaction(int count) {
  const float w = std::clamp(race_settings().track_wetness, 0.0f, 1.0f);
  // A wetness of 1 would give band 5, so it is held in the last band, where t reaches 1. Wetness
  // 0.3 lies half way through band 1, which gives compound 0 a factor of 2.5.
  const int band = std::min(int(w * 5.0f), 4);
  const float t = (w - 0.2f * float(band)) * 5.0f;
  for (int i = 0; i < count && i < kCarSlots; ++i) {
    for (CarWheel& wheel : cars[i].wheels) {
      const int compound = wheel.tyre_compound;
      // Checked before the compound indexes either table, since both have exactly five rows.
      if (compound < 0 || compound > 4) {
        etrace_set_location("race/car.cpp", __LINE__);
        etrace_fatal("ground_plane_interaction: Invalid tyre_compound %d,", compound);
      }
      wheel.tyre_grip *= kCompoundGrip[compound];
      const float a = kWetness[compound][band][0], b = kWetness[compound][band][1];
      wheel.tyre_grip *= a + (b - a) * t;
      wheel.tyre_grip *= pressure_grip(wheel.tyre_pressure);
      wheel.tyre_grip_scale *= pressure_fit(w, wheel.tyre_pressure);
    }
  }
}
