/*
 * Turns a car's recorded start state into a live car and back into bytes. Reading parses into a
 * local record and hands it over only after the whole file has passed its checks; applying then
 * copies it into the car, clearing the old motion first and placing the contact points once axes
 * and position are set. Loading and restarting chain these two steps for a slot of the global car
 * array.
 */
#include "race/car_snapshot.h"

#include <algorithm>
#include <cstdio>

#include "FilePacker/pack_int.h"
#include "core/bytes.h"
#include "core/etrace.h"
#include "race/car_hooks.h"
#include "race/car_params.h"

void car_read_physics_snapshot(const char* path, CarSnapshot* snapshot) {
  FILE* file = fpi_fopen(path, "rb");
  if (!file) ETRACE_FATAL("Couldn't find physics snapshot file %s.", path);
  // One byte more than a snapshot holds tells a long file from a good one.
  uint8_t bytes[kCarSnapshotFileSize + 1];
  size_t got = 0;
  // fread may deliver less than asked, so reading goes on until the buffer is full or a call
  // returns nothing.
  while (got < sizeof bytes) {
    const size_t n = std::fread(bytes + got, 1, sizeof bytes - got, file);
    if (n == 0) break;
    got += n;
  }
  fpi_fclose(file);
  if (got != kCarSnapshotFileSize)
    ETRACE_FATAL("Physics snapshot file %s is not 192 bytes long.", path);

  ByteReader in(bytes, kCarSnapshotFileSize);
  CarSnapshot s{};
  in.read_le32();
  for (Vector3& v : s.vectors) {
    v.x = in.read_le_f32_sane();
    v.y = in.read_le_f32_sane();
    v.z = in.read_le_f32_sane();
  }
  in.skip(8);
  // Stored one below the gear number: all bits set is neutral.
  const int64_t stored = in.read_le_s32();
  // Widened to 64 bits so that adding 1 to the largest stored value cannot overflow. Stored -1
  // becomes 0, stored 2 becomes gear 3; the car's own gear count is applied later.
  s.gear = int(std::clamp<int64_t>(stored + 1, -1, kCarMaxGears));
  for (auto& wheel : s.wheels) {
    for (float& value : wheel) value = in.read_le_f32_sane();
    in.skip(8);
  }
  if (!in.ok())
    ETRACE_FATAL("Physics snapshot file %s holds a value that is not a number or out of range.",
                 path);
  *snapshot = s;
}

void car_apply_physics_snapshot(CarState* car, const CarSnapshot* snapshot) {
  car_clear_dynamics(car);
  const Vector3* v = snapshot->vectors;
  car->right = v[0];
  car->up = v[1];
  car->forward = v[2];
  car->position = car->prev_position = v[3];
  car->angular_momentum = v[4];
  car->momentum = v[5];
  car->torque = v[6];
  car->force = v[7];
  const Vector3 at = car->position;
  // Previous and current places are made equal, so the next step sees no movement from wherever
  // the car was before.
  car->prev_core_world = car->core_world = at;
  car_place_contact_points(car);
  car->gear = std::clamp(snapshot->gear, -1, car->num_gears);
  for (int k = 0; k < kCarWheels; ++k) {
    CarWheel& w = car->wheels[k];
    w.extension = w.prev_extension = snapshot->wheels[k][0];
    w.steer_angle = snapshot->wheels[k][1];
    w.spin = snapshot->wheels[k][2];
    w.travel_mid = w.contact_world = w.prev_travel_mid = at;
    w.bump_stiffness = 1.0f;
    w.suspension_force = 0.0f;
    w.suspension_force_vector = {0, 0, 0};
    w.pending_spin = 0.0f;
  }
  for (RoofSphere& sphere : car->roof_spheres) sphere.force = {0, 0, 0};
  car->launch_timer = 0;
  car->suspension_activity = 0.0f;
  for (Vector3& offset : car->ground_offset_ring) offset = {0, 0, 0};
  car->ground_offset_index = 0;
  car->ground_offset_sum = {0, 0, 0};
}

void car_load_physics_snapshot(int file_number, int car) {
  const std::string path = car_track_record_path(file_number, "phy");
  car_read_physics_snapshot(path.c_str(), &cars[car].snapshot);
  car_apply_physics_snapshot(&cars[car], &cars[car].snapshot);
}

void car_restart_from_snapshot(int car) {
  car_neighbours().ai_reset_car(car);
  car_load_physics_snapshot(car, car);
}

std::vector<uint8_t> car_snapshot_encode(const CarSnapshot& snapshot) {
  ByteWriter out;
  out.write_le32(0);
  for (const Vector3& v : snapshot.vectors) {
    out.write_le_f32(v.x);
    out.write_le_f32(v.y);
    out.write_le_f32(v.z);
  }
  out.write_le32(0);
  out.write_le32(0);
  // Inverse of the reader's + 1: neutral 0 wraps to 0xFFFFFFFF and gear -1 to 0xFFFFFFFE.
  out.write_le32(uint32_t(snapshot.gear - 1));
  for (const auto& wheel : snapshot.wheels) {
    for (float value : wheel) out.write_le_f32(value);
    out.write_le32(0);
    out.write_le32(0);
  }
  return out.buffer();
}
