// Fuzz target of the TGA picture reader: the first byte picks the load
// (the checked square load, or the fixed-size 24-bit or 32-bit load of the
// demo's 64 x 64 pictures); the rest is the file.
#include <cstddef>
#include <cstdint>

#include "catalogue/tga.h"
#include "tests/support/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string path = fuzz_scratch_file(data + 1, size - 1, ".tga");
  fuzz_refusable([&] {
    int width = 0, height = 0, bits = 0;
    switch (data[0] % 3) {
      case 0: load_tga_checked(path.c_str(), &width, &height, &bits); break;
      case 1: load_tga24(path.c_str(), 64, 64); break;
      default: load_tga32(path.c_str(), 64, 64); break;
    }
  });
  return 0;
}
