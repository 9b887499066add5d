/*
 * Folds the cars' state into one 64-bit number by feeding typed fields, one after another, through
 * a small running hash. Both entry points build a fresh hasher and share the same per-car walk,
 * which in turn walks the wheels, so nothing is kept between calls. The order of the fields is
 * part of the result: adding, removing or moving one changes the hashes, and values stored earlier
 * no longer compare.
 */
#include "race/race_state_hash.h"

#include <bit>

#include "race/car.h"

namespace {

constexpr uint64_t kFnvOffset = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

class Fnv {
 public:
  explicit Fnv(uint64_t start = kFnvOffset) : h_(start) {}
  // Takes the low `count` bytes of `v`, lowest first, by shifting rather than by reading memory,
  // so the result does not depend on the machine's byte order. For 0x0102 and a count of 4 the
  // bytes are 02, 01, 00, 00.
  void bytes(uint64_t v, int count) {
    for (int i = 0; i < count; ++i) {
      h_ ^= (v >> (8 * i)) & 0xFF;
      h_ *= kFnvPrime;
    }
  }
  void add(int v) { bytes(uint32_t(v), 4); }
  // The bits are hashed, not a converted value: a cast to an integer would drop the fraction and
  // hide small drifts.
  void add(float v) { bytes(std::bit_cast<uint32_t>(v), 4); }
  void add(double v) { bytes(std::bit_cast<uint64_t>(v), 8); }
  void add(const Vector3& v) {
    add(v.x);
    add(v.y);
    add(v.z);
  }
  uint64_t value() const { return h_; }

 private:
  uint64_t h_;
};

void add_wheel(Fnv& f, const CarWheel& w) {
  f.add(w.local_position);
  f.add(w.radius);
  f.add(w.point_momentum);
  f.add(w.prev_point_momentum);
  f.add(w.contact_offset);
  f.add(w.contact_world);
  f.add(w.extension);
  f.add(w.prev_extension);
  f.add(w.steer_angle);
  f.add(w.spin);
  f.add(w.pending_spin);
  f.add(w.bottomed);
  f.add(w.terrain);
  f.add(w.tangential_momentum);
  f.add(w.ground_normal);
  f.add(w.on_ground);
  f.add(w.suspension_force);
  f.add(w.contact.flag);
  f.add(w.contact.normal);
  f.add(w.contact.depth);
  f.add(w.push);
  f.add(w.face_hold);
  f.add(w.lateral_offset);
  f.add(w.toe);
  f.add(w.slip_speed);
  f.add(w.wear);
  f.add(w.wear_grip);
  f.add(w.tyre_grip);
  f.add(w.tyre_grip_scale);
  f.add(w.extending);
}

void add_car(Fnv& f, const CarState& c) {
  f.add(c.control_source);
  f.add(c.motion_mode);
  f.add(c.right);
  f.add(c.up);
  f.add(c.forward);
  f.add(c.position);
  f.add(c.prev_position);
  f.add(c.core_world);
  f.add(c.core_fraction);
  f.add(c.angular_momentum);
  f.add(c.prev_momentum);
  f.add(c.momentum);
  f.add(c.torque);
  f.add(c.force);
  f.add(c.spin_momentum);
  f.add(c.reference_point);
  for (const CarWheel& w : c.wheels) add_wheel(f, w);
  for (const RoofSphere& s : c.roof_spheres) {
    f.add(s.in_contact);
    f.add(s.face_found);
  }
  f.add(c.engine_rpm);
  f.add(c.impact);
  f.add(c.skid_level);
  f.add(c.dominant_terrain);
  f.add(c.suspension_activity);
  f.add(c.last_speed);
  f.add(c.faces_collected);
  f.add(c.draft);
  f.add(c.steer_correction);
  f.add(c.steer_kick);
  f.add(c.gear);
  f.add(c.last_shift_frame);
  f.add(c.automatic);
  f.add(c.launch_timer);
  f.add(c.rollover_counter);
  f.add(c.speed);
  f.add(c.ground_offset_sum);
  f.add(c.ground_offset_index);
  f.add(c.throttle);
  f.add(c.steer_input);
  f.add(c.front_slip_sum);
  f.add(c.rear_slip_sum);
  f.add(c.front_slide_side);
  f.add(c.simulation_blend);
  for (float d : c.part_damage) f.add(d);
  f.add(c.retired);
  f.add(c.impact_now);
  f.add(c.engine_power);
  f.add(c.engine_damage);
  f.add(c.gearbox_wear);
  f.add(c.wheels_on_ground);
  f.add(c.overrev_counter);
  f.add(c.righting);
  f.add(c.heading_alignment);
}

}  // namespace

uint64_t race_state_hash_car(int car) {
  Fnv f;
  // A slot out of range adds nothing, so the result is the bare starting value, not 0.
  if (car >= 0 && car < kCarSlots) add_car(f, cars[car]);
  return f.value();
}

uint64_t race_state_hash() {
  Fnv f;
  // The count goes in first, so the number of cars is itself part of the hash. The loop's second
  // bound keeps a count above `kCarSlots` from reading past the array.
  f.add(car_count);
  for (int i = 0; i < car_count && i < kCarSlots; ++i) add_car(f, cars[i]);
  return f.value();
}
