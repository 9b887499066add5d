// Fuzz target of the physics snapshot reader (".phy"): every input is one
// snapshot file.
#include <cstddef>
#include <cstdint>

#include "race/car_snapshot.h"
#include "tests/support/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz_scratch_file(data, size, ".phy");
  fuzz_refusable([&] {
    CarSnapshot snapshot;
    car_read_physics_snapshot(path.c_str(), &snapshot);
  });
  return 0;
}
