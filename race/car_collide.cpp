/*
 * Turns overlaps between cars into pushes, damage and slipstream. car_collide_cars runs the pair
 * pass, then the slipstream pass, and last stores each car's impact_now in its history. A pair is
 * handled from one side at a time: car_collide_pair changes only its first car, so two simulated
 * cars that touch are worked out twice with the roles swapped. The cars must already have been
 * stepped, since the pass reads their poses and momenta and adds to impacts recorded during the
 * step.
 */
#include "race/car_collide.h"

#include <cmath>

#include "race/car.h"
#include "race/car_frame.h"
#include "race/car_physics_hooks.h"
#include "race/car_step.h"
#include "race/car_vec.h"
#include "race/graph.h"

using namespace car_vec;

namespace {

// Slipstream: cars within 65 units, a cone from cos 0.7 at 10 units to cos 1
// at 65, at most 0.8.
constexpr float kDraftRangeSq = 4225.0f;
constexpr float kDraftMax = 0.8f;
constexpr float kDamageThreshold = 0.5f;

// The closest approach of the two cars' sphere chains: the largest T - W of
// the nine sphere pairs closer than the threshold, or a negative value.
float sphere_depth(Vector3 ca, Vector3 fa, float ka, Vector3 cb, Vector3 fb, float kb, float t) {
  const Vector3 sa[3] = {ca + fa * ka, ca, ca - fa * ka};
  const Vector3 sb[3] = {cb + fb * kb, cb, cb - fb * kb};
  // Depth is a difference of squared distances, not a length: with t = 9, a pair whose squared
  // distance is 4 gives 5. The start value of -1 survives when no pair is close enough, which the
  // caller tests for.
  float depth = -1.0f;
  for (const Vector3& p : sa)
    for (const Vector3& q : sb) {
      const float w = length_sq(q - p);
      if (w < t) depth = std::fmax(depth, t - w);
    }
  return depth;
}

}  // namespace

void car_collide_pair(int ia, int ib) {
  CarState& a = cars[ia];
  const CarState& b = cars[ib];
  if (a.motion_mode == kMotionOut || b.motion_mode == kMotionOut) return;
  const CarPhysicsNeighbours& hooks = car_physics_neighbours();

  const Vector3 ca = a.reference_point + a.up * a.sphere_lift;
  const Vector3 pa = a.momentum;
  Vector3 point_b = b.reference_point, pb = b.momentum;
  // A car on a path is not stepped by the physics, so its place and velocity are asked for here
  // and the velocity is turned into a momentum to compare with a's.
  if (b.motion_mode == kMotionPath) {
    Vector3 velocity;
    hooks.path_predict(ib, &point_b, &velocity);
    pb = velocity * b.mass;
  }
  const Vector3 cb = point_b + b.up * b.sphere_lift;

  // A cheap rejection on the whole cars: first each axis alone, then the distance, before the nine
  // sphere pairs are tried.
  const float reach = a.collision_radius + b.collision_radius - 1.0f;
  const Vector3 delta = cb - ca;
  if (std::fabs(delta.x) > reach || std::fabs(delta.y) > reach || std::fabs(delta.z) > reach ||
      length_sq(delta) >= reach * reach)
    return;
  // Taking the offsets off the radii leaves the reach of a single sphere pair. Radii of 8 and
  // offsets of 3 give 16 - 6 - 1 = 9, so the squared threshold is 81.
  const float inner =
      a.collision_radius + b.collision_radius - a.collision_offset - b.collision_offset - 1.0f;
  const float depth = sphere_depth(ca, a.forward, a.collision_offset, cb, b.forward,
                                   b.collision_offset, inner * inner);
  if (depth < 0.0f) return;

  // From b towards a. Two cars whose centres coincide are parted sideways,
  // the lower slot to its left.
  const float gap = length(delta);
  const Vector3 n = gap > 0.0f ? delta * (-1.0f / gap) : (ia < ib ? -a.right : a.right);
  // The midpoint between the two middle spheres, relative to a's reference point rather than in
  // world coordinates.
  const Vector3 point = a.up * a.sphere_lift + delta * 0.5f;

  // The damage code is given b's place and relative velocity in a's own axes, so both are
  // projected on right, up and forward.
  const Vector3 gw = b.reference_point - a.reference_point;
  const Vector3 g{dot(gw, a.right), dot(gw, a.up), dot(gw, a.forward)};
  const Vector3 vw = (pb - pa) * a.inv_mass;
  const Vector3 v{dot(vw, a.right), dot(vw, a.up), dot(vw, a.forward)};
  // Negative when the cars approach. With g = (0, 0, 4) and v = (0, 0, -2) it is -8, and dividing
  // by the length 4 below gives an approach speed of 2.
  const float closing = dot(v, g);
  const float g_length = length(g);
  if (closing >= 0.0f || g_length == 0.0f) {
    a.impact_now = 0.0f;
  } else {
    hooks.damage_apply_impact(&a, &g, &v, -closing / g_length, kDamageThreshold);
    if (a.control_source != kControlNetwork) hooks.damage_hit(&a, &g, length(v));
  }

  const Vector3 dp = pb - pa;
  // n points from b to a, so a positive s means the cars are closing. When they part, s becomes
  // 0.8 of its size and k turns the velocity terms against the depth push: -10 becomes s = 8 with
  // k = -1.
  float s = dot(dp, n);
  float k = 1.0f;
  if (s < 0.0f) {
    k = -1.0f;
    s = -0.8f * s;
  }
  const float dp_length = length(dp);
  const Vector3 u = dp_length > 0.0f ? dp * (1.0f / dp_length) : Vector3{0, 0, 0};
  // Leans the push towards the relative motion, by at most 0.6. Cars parting straight along n get
  // w = 0.48 and u = -n, which leaves 0.04 n, so the direction does not flip.
  const float w = dp_length > 0.0f ? 0.6f * s / dp_length : 0.0f;
  const Vector3 nn = normalised(n * (1.0f - w) + u * w);

  float f =
      graph_lookup(ia, kGraphCollisionDD, depth) +
      k * (graph_lookup(ia, kGraphCollisionVV, s) +
           graph_lookup(ia, kGraphCollisionVDV, s) * graph_lookup(ia, kGraphCollisionDDV, depth));
  // The lower limit matters for parting cars, whose velocity terms may outweigh the depth term:
  // the contact can push but never pull.
  f = f < 0.0f ? 0.0f : (f > 100.0f ? 100.0f : f);

  // Only the strongest impact is kept. The car's frame record was written during its step, so a
  // stronger hit has to be copied into it here as well.
  if (f > a.impact) {
    a.impact = f;
    a.impact_direction = nn;
    a.impact_terrain = -1;
    if (PhysicsFrame* slot = car_frame_slot()) {
      FrameCarRecord& r = slot->cars[ia];
      r.impact = f;
      r.impact_terrain = -1;
      r.impact_direction = nn;
    }
  }
  car_add_force_at_point_scaled(&a, point, nn * f, a.car_collision_rotation);
  a.steer_kick = dot(a.right, nn * f) * 0.02f;
}

void car_collide_pairs() {
  const CarPhysicsNeighbours& hooks = car_physics_neighbours();
  for (int a = 0; a < car_count; ++a) {
    if (cars[a].motion_mode != kMotionSimulated) continue;
    for (int b = 0; b < car_count; ++b) {
      if (b == a || cars[b].motion_mode == kMotionOut) continue;
      if (cars[a].control_source == kControlPlayer && cars[b].control_source == kControlComputer)
        hooks.ai_push_cars(a, b);
      car_collide_pair(a, b);
    }
  }
}

void car_draft() {
  // Cleared for every car first, so a car that is not simulated or has nobody ahead ends with no
  // slipstream.
  for (int i = 0; i < car_count; ++i) cars[i].draft = 0.0f;
  for (int i = 0; i < car_count; ++i) {
    CarState& c = cars[i];
    if (c.motion_mode != kMotionSimulated) continue;
    for (int j = 0; j < car_count; ++j) {
      const CarState& lead = cars[j];
      if (j == i || lead.motion_mode == kMotionOut) continue;
      const Vector3 d = lead.position - c.position;
      const float d2 = length_sq(d);
      if (!(d2 < kDraftRangeSq)) continue;
      const float dist = std::sqrt(d2);
      const float lead_p = length(lead.momentum);
      const float t = dist * lead_p;
      // Skips a lead car that stands still or shares this car's position, where the division below
      // would be by zero.
      if (!(t > 0.0f)) continue;
      // Runs from 0 at 10 units to 1 at 65. At 37.5 units it is 0.5, so the cosine between the
      // lead car's motion and the line to it must exceed 0.85.
      const float a = (std::fmax(dist, 10.0f) - 10.0f) * 0.0181818176f;
      const float u = dot(lead.momentum, d) / t - (a + (1.0f - a) * 0.7f);
      if (u > 0.0f) c.draft = std::fmax(c.draft, std::fmin(u * lead_p * 0.025f, kDraftMax));
    }
  }
}

void car_collide_cars() {
  bool simulated = false;
  for (int i = 0; i < car_count; ++i)
    simulated = simulated || cars[i].motion_mode == kMotionSimulated;
  if (simulated) {
    car_collide_pairs();
    car_draft();
  }
  // The second modulo keeps the index in range for a negative frame number: -1 gives 29.
  const int slot = ((car_frame_number % kCarImpactHistory) + kCarImpactHistory) % kCarImpactHistory;
  for (int i = 0; i < car_count; ++i) cars[i].impact_history[slot] = cars[i].impact_now;
}
