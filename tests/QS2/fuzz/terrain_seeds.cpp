// Seeds of the terrain-map fuzz target: maps from our own writer at every
// cell width, odd and even sizes, and the demo oval's maps. Each seed starts
// with the cell-width byte the target reads first.
#include "QS2/terrain_writer.h"
#include "tests/support/fuzz/fuzz_support.h"
#include "tools/demo/qs2_demo.h"

namespace {

void add(SeedFolder& seeds, const TerrainMapImage& image) {
  std::vector<uint8_t> bytes;
  if (!terrain_write(image, &bytes)) std::exit(1);
  const int code = image.cell_bits == 4    ? 0
                   : image.cell_bits == 8  ? 1
                   : image.cell_bits == 16 ? 2
                                           : 3;
  bytes.insert(bytes.begin(), uint8_t(code));
  seeds.write("terrain", bytes);
}

}  // namespace

int main(int argc, char** argv) {
  SeedFolder seeds(argc, argv);
  for (int bits : {4, 8, 16, 32}) {
    for (auto [w, h] : {std::pair{1, 1}, std::pair{3, 5}, std::pair{16, 8}}) {
      TerrainMapImage image = terrain_uniform(w, h, 3);
      image.cell_bits = bits;
      for (size_t i = 0; i < image.codes.size(); ++i) image.codes[i] = uint32_t(i % 13);
      add(seeds, image);
    }
  }
  for (const Qs2DemoTerrainMap& t : qs2_demo_oval_terrain_maps()) add(seeds, t.map);
  return seeds.done();
}
