// One frame of 2,000 indexed draws of 100 lit triangles each, at 640 x 480,
// through the driver's scene (shared pool buffers, a world matrix per
// draw) on the OpenGL device, headless on Mesa's software rasteriser.
//
// Run under `perf record` and `perf report --sort dso` to see the share of
// CPU time spent in this program's own code against the GL driver's.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_scene.h"
#include "QS2DriverDirect3D8/d3d8_settings.h"

namespace gfx = plat::gfx;

namespace {

// The render options and the game store live in memory: the benchmark reads
// and leaves no file.
D3D8MemorySettings g_game;
D3D8Settings* open_options(const char*, std::string*) { return new D3D8MemorySettings(); }
D3D8Settings* game_store() { return &g_game; }
const D3D8StoreLink kLink = {open_options, game_store};

constexpr int kDraws = 2000;
constexpr int kMeshes = 50;
constexpr int kColumns = 10, kRows = 5;  // 10 x 5 quads = 100 triangles

struct LitVertex {
  float x, y, z, nx, ny, nz;
  uint32_t colour;
  float u, v;
};

struct Mesh {
  int vb, ib;
  uint32_t first_vertex, first_index;
};

std::vector<Mesh> build_meshes() {
  CScene& scene = D3D8_Scene();
  std::vector<Mesh> meshes;
  const uint32_t nv = (kColumns + 1) * (kRows + 1), ni = kColumns * kRows * 6;
  for (int m = 0; m < kMeshes; ++m) {
    Mesh mesh{};
    scene.AllocVertexSpace(0x152, nv, &mesh.vb, &mesh.first_vertex);
    scene.AllocIndexSpace(ni, &mesh.ib, &mesh.first_index);
    uint8_t* p = scene.VertexPoolBuffer(mesh.vb)->Lock(mesh.first_vertex, nv, false);
    auto* v = reinterpret_cast<LitVertex*>(p);
    for (int y = 0; y <= kRows; ++y)
      for (int x = 0; x <= kColumns; ++x)
        *v++ = {
            float(x) * 0.2f,     float(y) * 0.2f, 0.0f, 0, 0, -1, 0xFF000000u | uint32_t(m * 5000),
            float(x) / kColumns, float(y) / kRows};
    scene.VertexPoolBuffer(mesh.vb)->Unlock();
    auto* idx = reinterpret_cast<uint16_t*>(
        scene.IndexPoolBuffer(mesh.ib)->Lock(mesh.first_index, ni, false));
    for (int y = 0; y < kRows; ++y)
      for (int x = 0; x < kColumns; ++x) {
        uint16_t a = uint16_t(y * (kColumns + 1) + x), b = uint16_t(a + 1),
                 c = uint16_t(a + kColumns + 1), d = uint16_t(c + 1);
        uint16_t quad[6] = {a, c, b, b, c, d};
        std::memcpy(idx, quad, sizeof quad);
        idx += 6;
      }
    scene.IndexPoolBuffer(mesh.ib)->Unlock();
    meshes.push_back(mesh);
  }
  return meshes;
}

void BM_Frame2000Draws(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  D3D8_SetStoreLink(&kLink);
  D3D8_ReadOptions();
  D3D8Settings* options = D3D8_GetOptionsStore();
  options->set_int("filtering", "setting", 2);  // not a first run: 640 x 480 stays
  options->set_int("display", "colour depth", 32);
  D3D8_InitGraphSystem(0);
  D3D8_CreateSceneResources();
  std::vector<Mesh> meshes = build_meshes();
  Vector3 eye{0, 0, -12}, target{0, 0, 0}, up{0, 1, 0};
  Vector3 light_pos{0, 0, -5}, white{1, 1, 1};
  D3D8_AddLight(&light_pos, &white, 100.0f);
  std::vector<Matrix4> worlds(kDraws);
  for (int i = 0; i < kDraws; ++i) {
    worlds[size_t(i)] = Matrix4{
        {{1, 0, 0, 0},
         {0, 1, 0, 0},
         {0, 0, 1, 0},
         {float(i % 40) * 0.5f - 10.0f, float(i / 40 % 50) * 0.3f - 7.5f, float(i % 7), 1}}};
  }
  int width = 0, height = 0;
  D3D8_GetScreenSize(&width, &height);
  std::vector<char> rgb(size_t(width) * height * 3);
  for (auto _ : state) {
    D3D8_SetState(kStateBeginScene);
    D3D8_ClearScreen();
    D3D8_SetViewLookAt(&eye, &target, &up);
    D3D8_Scene().SetRenderType(2);
    D3D8_SelectLights(0, 0, 0, 0);
    for (int i = 0; i < kDraws; ++i) {
      const Mesh& m = meshes[size_t(i % kMeshes)];
      D3D8_SetWorldMatrix(&worlds[size_t(i)]);
      D3D8_Scene().DrawEntry(m.vb, gfx::PT_TRIANGLELIST, m.first_vertex, kColumns * kRows * 2, m.ib,
                             (kColumns + 1) * (kRows + 1), m.first_index);
    }
    D3D8_SetState(kStateEndScene);
  }
  LFBRead(rgb.data());  // waits for the last frame
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  D3D8_KillGraphSystem();
  D3D8_ReleaseDirect3D();
  D3D8_FreeOptions();
}
BENCHMARK(BM_Frame2000Draws)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
