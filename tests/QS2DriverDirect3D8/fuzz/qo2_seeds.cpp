// Seeds of the ".qo2" fuzz target: optimised mesh files from our own mesh
// writer, with plain and lit entries, textures by index and by name.
#include "QS2DriverDirect3D8/d3d8_mesh.h"
#include "tests/support/fuzz/fuzz_support.h"

namespace {

CRenderEntry entry(int type, int corners, const char* texture) {
  CRenderEntry e;
  e.type = type;
  e.texture_name = texture;
  for (int i = 0; i < corners; ++i) {
    const float f = float(i);
    e.vertices.push_back(MeshVertex{f, f * 0.5f, -f, 0xFF808080u, 0, 1, 0, f / 4, 1 - f / 4});
    e.weld_map.push_back(uint32_t(i));
  }
  for (int i = 0; i + 2 < corners; i += 3)
    e.triangles.push_back(MeshTriangle{{uint16_t(i), uint16_t(i + 1), uint16_t(i + 2)}});
  return e;
}

std::vector<uint8_t> file(const std::vector<CD3D8Mesh>& meshes) {
  ByteWriter w;
  w.write_le32(uint32_t(meshes.size()));
  for (const CD3D8Mesh& m : meshes) m.WriteOptimized(w);
  return w.buffer();
}

}  // namespace

int main(int argc, char** argv) {
  SeedFolder seeds(argc, argv);
  CD3D8Mesh plain;
  plain.entries.push_back(entry(1, 3, ""));
  plain.total = 1;
  CD3D8Mesh lit;
  lit.entries.push_back(entry(2, 6, "wall.tex"));
  lit.entries.push_back(entry(1, 3, ""));
  lit.total = 3;
  lit.box_max = {4, 4, 4};
  seeds.write("qo2", file({}));
  seeds.write("qo2", file({plain}));
  seeds.write("qo2", file({lit, plain, lit}));
  return seeds.done();
}
