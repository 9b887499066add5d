/*
 * Holds the car slots and the shared values of the physics, with the routines that bring a record
 * to a known state. car_clear_record empties a slot; once the car is posed, car_clear_dynamics
 * drops old contacts and car_place_contact_points works out the sphere positions. That last
 * routine reads the position and the three axes, so they must be set first.
 */
#include "race/car.h"

#include <cstring>

#include "race/car_vec.h"

CarState cars[kCarSlots];
int car_count = 1;
float race_length_factor = 1.0f;
float anti_strobe_spin_max = 0.0f;
float gravity_force = 0.0f;
int car_player = -1;
float traction_blend = 0.0f;
int car_drive_options_ready = 0;
float car_feedback_ring[kCarFeedbackRing];
int car_feedback_index = 0;
float car_pedal_throttle = 0.0f;
float car_pedal_brake = 0.0f;
int car_current_index = 0;
CarState* car_current = &cars[0];

namespace {
int view_car = 0;
}  // namespace

int car_get_view_car() { return view_car; }

void car_set_view_car(int car) {
  // Clamps instead of rejecting: with four cars, a request for 9 selects slot 3 and one for -1
  // selects slot 0.
  if (car < 0)
    view_car = 0;
  else if (car >= car_count)
    view_car = car_count - 1;
  else
    view_car = car;
}

void car_clear_record(CarState* car) {
  // Taken before the wipe, because the assignment below also zeroes the list pointers and counts.
  const CarVisualDamage old = car->visual_damage;
  *car = CarState{};
  // The damage code's allocations, which it frees or replaces itself.
  CarVisualDamage& d = car->visual_damage;
  d.damage_points = old.damage_points;
  d.damage_point_count = old.damage_point_count;
  for (int s = 0; s < kCarDamageSections; ++s) {
    d.damage_sections[s] = old.damage_sections[s];
    d.damage_section_counts[s] = old.damage_section_counts[s];
  }
}

void car_clear_dynamics(CarState* car) {
  car->faces_collected = 0;
  car->core_fraction = 0.5f;
  car->prev_momentum = {0, 0, 0};
  for (RoofSphere& sphere : car->roof_spheres) sphere.face_found = 0;
  for (CarWheel& wheel : car->wheels) {
    wheel.contact.flag = 0;
    wheel.tracked_face = FaceContact{};
    wheel.face_hold = 999999;
  }
}

void car_place_contact_points(CarState* car) {
  using namespace car_vec;
  // The second bound keeps a count above the array size from running past body_points.
  for (int i = 0; i < car->body_point_count && i < kCarBodyPoints; ++i) {
    BodyPoint& b = car->body_points[i];
    b.world = b.prev_world = to_world(b.base, car->right, car->up, car->forward) + car->position;
  }
  for (RoofSphere& s : car->roof_spheres) {
    s.offset = to_world(s.base, car->right, car->up, car->forward);
    s.world = s.prev_world = s.offset + car->position;
  }
}

void car_test_reset() {
  // Unlike car_clear_record, this zeroes the damage-point lists as well.
  std::memset(static_cast<void*>(cars), 0, sizeof cars);
  car_count = 1;
  race_length_factor = 1.0f;
  anti_strobe_spin_max = 0.0f;
  gravity_force = 0.0f;
  car_current_index = 0;
  car_current = &cars[0];
  view_car = 0;
  car_player = -1;
  traction_blend = 0.0f;
  car_drive_options_ready = 0;
  std::memset(car_feedback_ring, 0, sizeof car_feedback_ring);
  car_feedback_index = 0;
  car_pedal_throttle = car_pedal_brake = 0.0f;
}
