/*
 * Binds the recorded driver to the engine inside a scratch game folder, and builds small meshes
 * and textures for it to load. SetUp enters the folder and opens the pack layer before the engine
 * starts, and TearDown undoes this in reverse, with meshes and scene freed first. The mesh
 * builders are free functions that touch no fixture state.
 */
#include "tests/support/engine_fixture.h"

#include <filesystem>
#include <fstream>

#include "FilePacker/pack.h"
#include "FilePacker/pack_int.h"
#include "QS2/engine.h"
#include "QS2DriverDirect3D8/d3d8_interface.h"
#include "QS2DriverDirect3D8/d3d8_loadmesh.h"
#include "QS2DriverDirect3D8/d3d8_mesh.h"
#include "core/cleanup.h"
#include "core/path.h"

void EngineDriverTest::SetUp() {
  DriverTest::SetUp();
  chdir_ = std::make_unique<ScopedChdir>(dir_.path());
  // Empty packs: every file of these tests is loose.
  pack_create("data.pf");
  pack_create("store.pf");
  fpi_init();
  QS2_ResetEngineState();
  d3d8_loadmesh_reset();
  d3d8_interface_reset();
  D3D8_FillRenderDriver(&record_);
  QS2_SetDriverRecord(0, &record_);
  // Runs after DriverTest::SetUp has reset the recorder and before the options are read and the
  // device starts, so a subclass's changes are neither wiped nor too late.
  configure();
  read_options();
  QS2_Init();  // binds the record (Create)
  start();
}

void EngineDriverTest::TearDown() {
  D3D8_FreeAllMeshes();
  d3d8_scene_reset();
  cleanup_run_all();
  QS2_ResetEngineState();
  d3d8_loadmesh_reset();
  d3d8_interface_reset();
  fpi_shutdown();
  chdir_.reset();
  DriverTest::TearDown();
}

void EngineDriverTest::write(const std::string& game_path, const std::string& bytes) {
  const std::filesystem::path host = dir_.path() + "/" + path_to_host(game_path);
  std::filesystem::create_directories(host.parent_path());
  // The temporary stream closes at the end of the statement, so the file is complete when the test
  // goes on to load it.
  std::ofstream(host, std::ios::binary) << bytes;
}

void EngineDriverTest::write(const std::string& game_path, const std::vector<uint8_t>& bytes) {
  write(game_path, std::string(bytes.begin(), bytes.end()));
}

void EngineDriverTest::load_textures() {
  // White but for a grey middle (two thirds of white, the shadow's grey),
  // R5G6B5.
  auto* pixels = static_cast<uint16_t*>(std::malloc(32 * 32 * 2));
  // The grey square covers columns and rows 8 to 23. 0xAD55 splits into 21 of 31, 42 of 63 and 21
  // of 31, about two thirds in each channel.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      pixels[y * 32 + x] = x >= 8 && x < 24 && y >= 8 && y < 24 ? 0xAD55 : 0xFFFF;
  D3D8_AddMemoryTexture("data\\qsii\\shadow_test.tex", pixels, 32, false, false);
  D3D8_LoadTextures();
  D3D8_CreateSceneResources();
  rec().clear_log();
}

AlpMesh alp_box(Vector3 lo, Vector3 hi, const std::string& texture) {
  AlpMesh m;
  // The bits of i choose the corner: 1 for x, 2 for y, 4 for z. Corner 5 is (hi.x, lo.y, hi.z).
  for (int i = 0; i < 8; ++i)
    m.verts.push_back({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
  m.tverts = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  AlpObject o;
  o.texture = texture;
  // Quads as corner lists, counter-clockwise seen from outside.
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                           {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  // Each quad is cut along its first and third corners: {0, 2, 3, 1} gives faces 0-2-3 and 0-3-1,
  // both keeping the quad's winding.
  for (const auto& q : quads) {
    o.faces.push_back({{q[0], q[1], q[2]}, {0, 1, 2}});
    o.faces.push_back({{q[0], q[2], q[3]}, {0, 2, 3}});
  }
  m.objects.push_back(o);
  return m;
}

AlpMesh alp_quad(Vector3 a, Vector3 b, const std::string& texture) {
  AlpMesh m;
  // x and z change together along the lower edge, so the quad may stand at a slant. The texture's
  // v runs from 1 at the bottom to 0 at the top.
  m.verts = {{a.x, a.y, a.z}, {b.x, a.y, b.z}, {b.x, b.y, b.z}, {a.x, b.y, a.z}};
  m.tverts = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  AlpObject o;
  o.texture = texture;
  o.faces.push_back({{0, 1, 2}, {0, 1, 2}});
  o.faces.push_back({{0, 2, 3}, {0, 2, 3}});
  m.objects.push_back(o);
  return m;
}
