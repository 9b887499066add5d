// Fuzz target of the two recording readers: the first byte picks the
// control recording (".con", even) or the path recording (".ply", odd); the
// rest is the file. A refused file leaves the car without a recording; an
// accepted one is played through once.
#include <cstddef>
#include <cstdint>

#include "race/control_record.h"
#include "race/playback.h"
#include "tests/support/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool path_file = data[0] & 1;
  const std::string file = fuzz_scratch_file(data + 1, size - 1, path_file ? ".ply" : ".con");
  fuzz_refusable([&] {
    if (path_file) {
      playback_init();
      playback_load(file.c_str(), 0);
      for (int i = 0; i < playback_count(0) && i < 64; ++i) playback_advance();
      playback_free_all();
    } else {
      control_record_init();
      control_record_load(file.c_str(), 0);
      ControlSample sample{};
      for (int i = 0; i < control_record_count(0) && i < 64; ++i) {
        control_record_play(&sample, 0);
        control_record_advance();
      }
      control_record_free_all();
    }
  });
  return 0;
}
