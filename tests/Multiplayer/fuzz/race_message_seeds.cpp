// Seeds of the race-message fuzz target: a tune-info record from our own
// writer and clock-sync replies.
#include "Multiplayer/tune_info.h"
#include "tests/support/fuzz/fuzz_support.h"

int main(int argc, char** argv) {
  SeedFolder seeds(argc, argv);
  TuneInfo t{};
  for (int w = 0; w < 4; ++w) {
    t.wheels[w].radius_factor = 1.0f;
    t.wheels[w].pressure = 12.0f;
    t.wheels[w].compound = w;
  }
  t.steering_lock = 0.35f;
  t.final_drive = 5.0f;
  ByteWriter tune;
  tune_info_write(tune, 3, t);
  seeds.write("tune", tune.buffer());
  for (float server : {10.0f, 1000.5f}) {
    ByteWriter reply;
    reply.write_u8(14);
    reply.write_le_f32(1.25f);
    reply.write_le_f32(server);
    seeds.write("reply", reply.buffer());
  }
  return seeds.done();
}
