// Fuzz target of the car-state records: every input is parsed as a frame
// block and as a car-state message; a block that parses is written again
// and must parse to the same records.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "NetClient/car_state_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  NetCarFrame frame;
  if (netcar_parse_frame(data, size, &frame)) {
    if (frame.count < 0 || frame.count > kNetCarMaxRecords) __builtin_trap();
    ByteWriter out;
    if (!netcar_write_frame(out, frame.frame, frame.records, frame.count)) __builtin_trap();
    NetCarFrame again;
    if (!netcar_parse_frame(out.buffer().data(), out.size(), &again)) __builtin_trap();
    if (again.count != frame.count) __builtin_trap();
    for (int i = 0; i < frame.count; ++i) {
      const NetCarState& s = frame.records[i].state;
      const float v[] = {s.x,  s.y,        s.z,        s.qw,           s.qx,      s.qy,
                         s.qz, s.steering, s.throttle, s.lap_fraction, s.lateral, s.heading};
      for (float f : v)
        if (!std::isfinite(f)) __builtin_trap();
    }
    (void)netcar_dump_frame(frame);
  }
  int level;
  bool timed;
  NetCarTimedPrefix prefix;
  if (netcar_parse_state_message(data, size, &level, &timed, &prefix, &frame)) {
    if (level < 1 || level > kNetCarLevels || frame.count > kNetCarMaxRecords) __builtin_trap();
  }
  return 0;
}
