// Fuzz target of the terrain-map reader: the first byte picks the engine's
// cell width (4, 8, 16 or 32 bits), the rest is the map file.
#include <cstddef>
#include <cstdint>

#include "QS2/terrain.h"
#include "tests/support/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string path = fuzz_scratch_file(data + 1, size - 1, ".tex");
  fuzz_refusable([&] {
    QS2_SetTerrainCellFormat(data[0] & 3, 0);
    QS2_FreeTerrainMap(QS2_LoadTerrainMap(path.c_str()));
  });
  return 0;
}
