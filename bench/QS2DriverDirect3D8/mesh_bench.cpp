// Building a 20,000-face object (welding and sorting) against reading its
// optimised record, both including the upload into the shared pool buffers,
// on the recording device.
#include <benchmark/benchmark.h>

#include <vector>

#include "QS2/engine.h"
#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_mesh.h"
#include "QS2DriverDirect3D8/d3d8_scene.h"
#include "QS2DriverDirect3D8/d3d8_settings.h"
#include "platform/gfx_record.h"
#include "platform/window.h"

namespace gfx = plat::gfx;

namespace {

constexpr int kSide = 100;

D3D8MemorySettings g_game;
D3D8Settings* open_options(const char*, std::string*) { return new D3D8MemorySettings(); }
D3D8Settings* game_store() { return &g_game; }
const D3D8StoreLink kLink = {open_options, game_store};  // 100 x 100 quads = 20,000 faces

MeshSource make_object(int base) {
  MeshSource s;
  s.texture_count = 2;
  s.has_normals = true;
  // The result depends on x and z alone, so faces meeting at a grid point give identical corners
  // for welding to merge: 60,000 corners come from 101 x 101 = 10,201 points.
  auto c = [](int x, int z) {
    return MeshSourceCorner{float(x),         float((x * z) % 7) * 0.25f, float(z),
                            float(x) / kSide, float(z) / kSide,           0xFFFFFFFF,
                            0x00007F00u};
  };
  for (int z = 0; z < kSide; ++z) {
    for (int x = 0; x < kSide; ++x) {
      // A checkerboard of 10 x 10 quad tiles, so the texture changes every 20 faces along a row
      // and sorting has work to do: x = 25, z = 10 gives (2 + 1) & 1 = 1, slot base + 1.
      const int32_t slot = base + ((x / 10 + z / 10) & 1);
      s.faces.push_back({slot, {c(x, z), c(x + 1, z), c(x + 1, z + 1)}});
      // Shares the diagonal with the face above and keeps its winding.
      s.faces.push_back({slot, {c(x, z), c(x + 1, z + 1), c(x, z + 1)}});
    }
  }
  return s;
}

struct Setup {
  plat::Window* window;
  int base;
  Setup() {
    gfx::recorder_reset();
    gfx::backend_set(gfx::backend_recording());
    D3D8_SetStoreLink(&kLink);
    window = plat::window_create("bench", nullptr, 0, 0, 64, 64, false);
    D3D8_ReadOptions();
    D3D8_InitGraphSystem(0);
    D3D8_CreateSceneResources();
    // Off before the timed loops, so they don't pay for logging.
    gfx::recorder().logging = false;
    QS2_AllocNameTables();
    // Read before the two textures are registered: `make_object` uses base and base + 1 as their
    // slots.
    base = QS2_GetTextureNameTable()->mesh_textures.count;
    QS2_RegisterTexture("a.tex", 0);
    QS2_RegisterTexture("b.tex", 0);
  }
  // The store link, backend and window go last, after the driver that was set up on them.
  ~Setup() {
    QS2_FreeNameTables();
    D3D8_KillGraphSystem();
    D3D8_ReleaseDirect3D();
    D3D8_FreeOptions();
    D3D8_SetStoreLink(nullptr);
    gfx::backend_set(nullptr);
    plat::window_destroy(window);
  }
};

// Run untimed after each pass, so uploads don't pile up in the shared pools from one pass to the
// next.
void reset_pools() {
  D3D8_Scene().FreeAll();
  D3D8_CreateSceneResources();
}

void BM_BuildFromObject(benchmark::State& state) {
  Setup setup;
  const MeshSource src = make_object(setup.base);
  for (auto _ : state) {
    // Destroyed at the end of the pass, after timing resumes, so its destructor is timed too.
    CD3D8Mesh m;
    m.BuildFromObject(src, setup.base);
    benchmark::DoNotOptimize(m.total);
    state.PauseTiming();
    reset_pools();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BuildFromObject)->Unit(benchmark::kMillisecond);

void BM_LoadFromOptimized(benchmark::State& state) {
  Setup setup;
  ByteWriter w;
  {
    // Scoped so that only the written bytes outlive the mesh when the pools are reset.
    CD3D8Mesh m;
    m.BuildFromObject(make_object(setup.base), setup.base);
    m.WriteOptimized(w);
  }
  reset_pools();
  for (auto _ : state) {
    // A new reader each pass starts again at the record's first byte.
    ByteReader r(w.buffer().data(), w.size());
    CD3D8Mesh m;
    m.LoadFromOptimized(r, setup.base, false, "bench.qo2");
    benchmark::DoNotOptimize(m.total);
    state.PauseTiming();
    reset_pools();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.size()));
}
BENCHMARK(BM_LoadFromOptimized)->Unit(benchmark::kMillisecond);

}  // namespace
