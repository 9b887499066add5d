// Seeds of the ".tex" fuzz target: level files of the smallest level from our
// own writer, one for each alpha kind.
#include <vector>

#include "QS2DriverDirect3D8/d3d8_texfile.h"
#include "tests/support/fuzz/fuzz_support.h"

int main(int argc, char** argv) {
  SeedFolder seeds(argc, argv);
  const uint32_t side = TextureLevelSize[kTextureLevels - 1];
  std::vector<uint32_t> argb(side * side);
  for (size_t i = 0; i < argb.size(); ++i) argb[i] = uint32_t(i * 2654435761u);
  std::vector<uint16_t> rgb565(side * side);
  for (size_t i = 0; i < rgb565.size(); ++i) rgb565[i] = uint16_t(i * 40503u);
  seeds.write("tex", tex_encode_level(0, side, rgb565.data()));
  for (int kind = 1; kind <= 3; ++kind)
    seeds.write("tex", tex_encode_level(kind, side, argb.data()));
  return seeds.done();
}
