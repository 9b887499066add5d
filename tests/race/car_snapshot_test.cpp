// Physics snapshots: reading, applying and refusing bad files.
#include <cstring>
#include <string>
#include <vector>

#include "race/car.h"
#include "race/car_hooks.h"
#include "race/car_snapshot.h"
#include "tests/race/race_fixture.h"
#include "tools/demo/car_demo.h"

namespace {

// Tests that a recorded physics snapshot becomes a car's live state, and that damaged files stop
// with a fatal error. Most tests build a snapshot in memory, encode it to bytes, write those as a
// numbered .phy file and load it into cars[1]; one applies the struct directly. The constructor
// must run first, because it picks the track whose record folder is used and gives car 1 the four
// gears and two body points that later checks rely on.
class Snapshot : public RaceTest {
 protected:
  Snapshot() {
    build_catalogues();
    choose_track("oval");
    cars[1].num_gears = 4;
    cars[1].body_point_count = 2;
  }
  // The explicit size keeps zero bytes in the binary data; a plain C string would end at the first
  // one.
  void write_snapshot(int number, const std::vector<uint8_t>& bytes) {
    write("tracks/oval/record/car" + std::to_string(number) + ".phy",
          std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  // Fields not set here stay zero through the empty initialiser. Extensions differ by wheel (0,
  // 0.1, 0.2, 0.3), so a mix-up between wheels shows.
  static CarSnapshot sample(int gear) {
    CarSnapshot s{};
    s.vectors[0] = {1, 0, 0};
    s.vectors[1] = {0, 1, 0};
    s.vectors[2] = {0, 0, 1};
    s.vectors[3] = {5, 1, -7};
    s.vectors[5] = {3, 0, 4};
    s.vectors[7] = {0, -0.5f, 0};
    s.gear = gear;
    for (int k = 0; k < kCarWheels; ++k) {
      s.wheels[k][0] = 0.1f * float(k);
      s.wheels[k][1] = 0.05f;
      s.wheels[k][2] = 2.0f;
    }
    return s;
  }
};

TEST_F(Snapshot, LoadPutsTheCarAtItsRecordedPlace) {
  write_snapshot(4, car_snapshot_encode(sample(2)));
  // These four fields are dirtied first, so the checks below show that loading resets them and not
  // merely that they began at their defaults.
  cars[1].wheels[2].bump_stiffness = 3.0f;
  cars[1].roof_spheres[1].force = {1, 1, 1};
  cars[1].ground_offset_sum = {1, 2, 3};
  cars[1].launch_timer = 90;
  // The first argument picks the file, the second the car: car4.phy goes into cars[1].
  car_load_physics_snapshot(4, 1);
  const CarState& c = cars[1];
  EXPECT_FLOAT_EQ(c.position.z, -7.0f);
  EXPECT_FLOAT_EQ(c.prev_position.x, 5.0f);
  EXPECT_FLOAT_EQ(c.momentum.z, 4.0f);
  EXPECT_FLOAT_EQ(c.force.y, -0.5f);
  EXPECT_EQ(c.gear, 2);
  EXPECT_FLOAT_EQ(c.wheels[3].extension, 0.3f);
  EXPECT_FLOAT_EQ(c.wheels[3].prev_extension, 0.3f);
  EXPECT_FLOAT_EQ(c.wheels[0].spin, 2.0f);
  EXPECT_FLOAT_EQ(c.wheels[2].bump_stiffness, 1.0f);
  EXPECT_EQ(c.launch_timer, 0);
  EXPECT_FLOAT_EQ(c.ground_offset_sum.y, 0.0f);
  EXPECT_FLOAT_EQ(c.roof_spheres[1].force.x, 0.0f);
  EXPECT_EQ(c.wheels[1].face_hold, 999999);
  // Every point that the next step moves to its place sits at the car's position.
  EXPECT_FLOAT_EQ(c.body_points[1].prev_world.z, -7.0f);
  EXPECT_FLOAT_EQ(c.wheels[2].contact_world.x, 5.0f);
  EXPECT_FLOAT_EQ(c.roof_spheres[3].prev_world.y, 1.0f);
  EXPECT_FLOAT_EQ(c.core_world.z, -7.0f);
}

TEST_F(Snapshot, ApplyingTwiceGivesTheSameState) {
  const CarSnapshot s = sample(3);
  car_apply_physics_snapshot(&cars[1], &s);
  CarState once = cars[1];
  // Changed between the two calls: the byte comparison fails if applying leaves either of them as
  // it stands.
  cars[1].wheels[0].contact.flag = 1;
  cars[1].faces_collected = 1;
  car_apply_physics_snapshot(&cars[1], &s);
  EXPECT_EQ(std::memcmp(&once, &cars[1], sizeof once), 0);
}

TEST_F(Snapshot, StoredGearIsOneBelowAndClampedToTheCar) {
  struct Case {
    // The file holds the gear minus one as a signed value: 0xFFFFFFF0 is -16, giving -15, which is
    // held at reverse, -1. The largest, 0x7FFFFFFF, must end at 4 without wrapping when one is
    // added.
    uint32_t stored;
    int gear;
  } cases[] = {{0, 1}, {0xFFFFFFFFu, 0}, {0xFFFFFFF0u, -1}, {3, 4}, {7, 4}, {0x7FFFFFFFu, 4}};
  for (const Case& k : cases) {
    std::vector<uint8_t> bytes = car_snapshot_encode(sample(1));
    // The gear sits at byte 108, lowest byte first.
    for (int b = 0; b < 4; ++b) bytes[size_t(108 + b)] = uint8_t(k.stored >> (8 * b));
    write_snapshot(0, bytes);
    car_load_physics_snapshot(0, 1);
    EXPECT_EQ(cars[1].gear, k.gear) << "stored " << k.stored;
  }
}

TEST_F(Snapshot, BadFilesAreRefused) {
  std::vector<uint8_t> bytes = car_snapshot_encode(sample(1));
  bytes.pop_back();
  write_snapshot(0, bytes);
  EXPECT_FATAL(car_load_physics_snapshot(0, 1),
               "Physics snapshot file data\\tracks\\oval\\record\\car0.phy is not 192 bytes long.");
  // One byte was removed above, leaving 191; adding two makes 193, so both sides of the exact
  // length are tried.
  bytes.push_back(0);
  bytes.push_back(0);
  write_snapshot(0, bytes);
  EXPECT_FATAL(car_load_physics_snapshot(0, 1),
               "Physics snapshot file data\\tracks\\oval\\record\\car0.phy is not 192 bytes long.");
  bytes = car_snapshot_encode(sample(1));
  // Position is the fourth vector, after a 4-byte start and three vectors of 12 bytes, so its x
  // begins at byte 40 and its top byte is 43.
  bytes[4 + 3 * 12 + 3] = 0x7F;  // position x: exponent all ones
  bytes[4 + 3 * 12 + 2] = 0xC0;
  write_snapshot(0, bytes);
  EXPECT_FATAL(car_load_physics_snapshot(0, 1),
               "Physics snapshot file data\\tracks\\oval\\record\\car0.phy holds a value that is "
               "not a number or out of range.");
  // Finite, but beyond any track: 1e23 (0x65A96816) as position x.
  bytes = car_snapshot_encode(sample(1));
  bytes[4 + 3 * 12 + 0] = 0x16;
  bytes[4 + 3 * 12 + 1] = 0x68;
  bytes[4 + 3 * 12 + 2] = 0xA9;
  bytes[4 + 3 * 12 + 3] = 0x65;
  write_snapshot(0, bytes);
  EXPECT_FATAL(car_load_physics_snapshot(0, 1),
               "Physics snapshot file data\\tracks\\oval\\record\\car0.phy holds a value that is "
               "not a number or out of range.");
  // The demo oval has a file for every slot: slot 9's goes.
  remove("tracks/oval/record/car9.phy");
  EXPECT_FATAL(car_load_physics_snapshot(9, 1),
               "Couldn't find physics snapshot file data\\tracks\\oval\\record\\car9.phy.");
}

TEST_F(Snapshot, RestartResetsTheDriverThenReadsTheSlotsFile) {
  write_snapshot(1, car_snapshot_encode(sample(2)));
  // Static, so the lambda can set it without a capture.
  static int reset_car = -1;
  CarNeighbours hooks{};
  hooks.ai_reset_car = [](int car) { reset_car = car; };
  car_set_neighbours(&hooks);
  car_restart_from_snapshot(1);
  EXPECT_EQ(reset_car, 1);
  EXPECT_FLOAT_EQ(cars[1].position.x, 5.0f);
}

}  // namespace
