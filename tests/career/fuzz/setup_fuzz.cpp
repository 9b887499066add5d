// Fuzz target of the set-up file's staged load: every input is a set-up
// file; one that is refused leaves the set-up as it was, one that is taken
// holds only finite numbers and a compound of 0 to 4.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "career/loadsave.h"
#include "tests/support/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz_scratch_file(data, size, ".str");
  fuzz_refusable([&] {
    CarSetup setup;
    setup.final_drive = 5.25f;
    if (loadsave_try_load_setup(path.c_str(), &setup) != nullptr) {
      if (setup.final_drive != 5.25f) __builtin_trap();
      return;
    }
    for (const WheelSetup& w : setup.wheels) {
      for (float v : {w.toe, w.offset, w.tire_size, w.brake_share, w.weight_share, w.travel,
                      w.torsion, w.compression, w.rebound, w.pressure})
        if (!std::isfinite(v)) __builtin_trap();
      if (w.compound < 0 || w.compound > 4) __builtin_trap();
    }
    for (float v : {setup.steering_lock, setup.gear_ratio[0], setup.gear_ratio[1],
                    setup.gear_ratio[2], setup.gear_ratio[3], setup.final_drive})
      if (!std::isfinite(v)) __builtin_trap();
  });
  return 0;
}
