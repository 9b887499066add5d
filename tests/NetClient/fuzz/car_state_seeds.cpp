// Seeds of the car-state fuzz target: blocks of every format from our own
// writer, empty and full, and car-state messages plain and timed.
#include "NetClient/car_state_codec.h"
#include "tests/support/fuzz/fuzz_support.h"

// Writes the starting inputs for the car-state fuzz target through SeedFolder, first frame blocks
// and then one plain and one timed message per level. All records share one state.
int main(int argc, char** argv) {
  SeedFolder seeds(argc, argv);
  NetCarState s{};
  s.x = 100.5f;
  s.y = 2.0f;
  s.z = -300.25f;
  // 0.8 and 0.6 make a unit quaternion, since 0.64 + 0.36 = 1.
  s.qw = 0.8f;
  s.qy = 0.6f;
  s.steering = 0.3f;
  s.throttle = 1.0f;
  s.lap_fraction = 0.25f;
  s.lateral = 12.0f;
  s.heading = 1.0f;
  for (int count : {0, 1, 3, 15}) {
    NetCarRecord records[kNetCarMaxRecords];
    // The index also picks the format, so blocks of 15 mix all four.
    for (int i = 0; i < count; ++i)
      records[i] =
          NetCarRecord{.delta = i, .lag_class = i % 4, .slot = i, .format = i % 4, .state = s};
    ByteWriter out;
    netcar_write_frame(out, 1000u + unsigned(count), records, count);
    seeds.write("frame", out.buffer());
  }
  for (int level = 1; level <= kNetCarLevels; ++level) {
    // The format has to come from the level, because the writer refuses any other.
    const NetCarRecord r{
        .delta = 0, .lag_class = 1, .slot = 3, .format = netcar_level_format(level), .state = s};
    const NetCarTimedPrefix prefix{5.5f, 40, 2.5f};
    ByteWriter plain, timed;
    netcar_write_state_message(plain, level, nullptr, 500, r);
    netcar_write_state_message(timed, level, &prefix, 500, r);
    seeds.write("state", plain.buffer());
    seeds.write("timed", timed.buffer());
  }
  return seeds.done();
}
