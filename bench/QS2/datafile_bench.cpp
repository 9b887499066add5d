// Reading a generated 50,000-face engine data file, against a plain read of
// the same bytes into memory. In BM_LoadDataFile `x_plain_read` is the load's
// time over a plain read of the same file in the same run (goal: under 2.5).
// Both are timed in the thread's CPU time, one plain read beside each load,
// so that other work on a busy machine does not count.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "FilePacker/pack_int.h"
#include "QS2/qs2_writer.h"
#include "QS2/qs_func.h"

namespace {

constexpr int kMeshes = 10;
constexpr int kGrid = 50;  // 50 x 50 quads, two faces each: 5000 faces a mesh

// Ten terrain patches in a row: prelit faces, a collision tree each, a view
// hierarchy of one leaf per patch and a single visibility cell.
Qs2Model big_model() {
  Qs2Model m;
  m.version = 6;
  m.vis_cells = {{0, {0}, 0, 0}};
  Matrix4 id;
  QS2_MatrixIdentity(&id);
  m.transform_root.matrix = id;
  m.texture_names = {"dirt.tex"};
  m.terrain_names = {"dirt.tex"};
  m.view_root = {{0, 0, 0}, {float(kMeshes * kGrid), 1, float(kGrid)}, 0, {}};
  for (int mesh = 0; mesh < kMeshes; ++mesh) {
    Qs2Mesh patch;
    patch.name = "patch " + std::to_string(mesh);
    uint16_t base = uint16_t(m.geo_vertices.size());
    for (int i = 0; i <= kGrid; ++i)
      for (int j = 0; j <= kGrid; ++j) {
        float x = float(mesh * kGrid + i), z = float(j);
        m.geo_vertices.push_back({x, 0.01f * float((i * 7 + j * 13) % 29), z});
        m.prelit_vertices.push_back({x / 8, z / 8, 200, 180, 150, 255});
      }
    auto at = [&](int i, int j) { return uint16_t(base + i * (kGrid + 1) + j); };
    for (int i = 0; i < kGrid; ++i)
      for (int j = 0; j < kGrid; ++j) {
        uint16_t a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
        patch.faces.push_back({{a, b, d}, {a, b, d}, 1});
        patch.faces.push_back({{b, c, d}, {b, c, d}, 1});
      }
    patch.tree = qs2_collision_tree(m.geo_vertices, patch.faces);
    m.meshes.push_back(std::move(patch));
    Qs2ViewNode leaf{};
    auto box = qs2_faces_box(m.geo_vertices, m.meshes.back().faces);
    std::copy(box.begin(), box.begin() + 3, leaf.min);
    std::copy(box.begin() + 3, box.end(), leaf.max);
    leaf.mesh = uint32_t(mesh);
    m.view_root.children.push_back(leaf);
  }
  return m;
}

// The file, written once per run into a fresh temporary folder.
const std::string& big_file() {
  static std::string path = [] {
    char folder[] = "/tmp/qs2benchXXXXXX";
    if (!mkdtemp(folder)) std::abort();
    std::string p = std::string(folder) + "/big.qs2";
    if (!qs2_save(big_model(), p)) std::abort();
    // Exit handlers run after static strings go: the names are kept in arrays.
    static char file_at_exit[256], folder_at_exit[256];
    std::snprintf(file_at_exit, sizeof file_at_exit, "%s", p.c_str());
    std::snprintf(folder_at_exit, sizeof folder_at_exit, "%s", folder);
    std::atexit([] {
      std::remove(file_at_exit);
      rmdir(folder_at_exit);
    });
    return p;
  }();
  return path;
}

double thread_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The whole file into a fresh buffer through the pack-file layer.
size_t plain_read(const char* path) {
  FILE* f = fpi_fopen(path, "rb");
  std::vector<uint8_t> bytes(size_t(fpi_file_size(path)));
  size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
  fpi_fclose(f);
  benchmark::DoNotOptimize(bytes.data());
  return got;
}

void BM_PlainRead(benchmark::State& state) {
  const char* path = big_file().c_str();
  size_t total = 0;
  for (auto _ : state) total += plain_read(path);
  state.SetBytesProcessed(int64_t(total));
}

void BM_LoadDataFile(benchmark::State& state) {
  const char* path = big_file().c_str();
  int64_t size = fpi_file_size(path);
  int faces = 0;
  double plain = 0, loading = 0;
  // The plain read of each pair runs just before its load, with the
  // benchmark's own clock paused, so that its time stays the load's alone.
  double t0 = thread_seconds();
  plain_read(path);
  plain += thread_seconds() - t0;
  for (auto _ : state) {
    double t1 = thread_seconds();
    DataFile* f = QS_LoadDataFile(path);
    loading += thread_seconds() - t1;
    state.PauseTiming();
    faces = 0;
    for (DataFileMesh* m = QS_GetFirstMesh(f); m; m = QS_GetNextMesh(m)) {
      faces += QS_GetMeshFaceCount(m);
      QS2_FreeCollisionTree(QS_GetMeshCollisionTree(m));
    }
    QS_FreeDataFile(f);
    t0 = thread_seconds();
    plain_read(path);
    plain += thread_seconds() - t0;
    state.ResumeTiming();
  }
  // One plain read more than loads: scale to the loads' count.
  plain *= double(state.iterations()) / double(state.iterations() + 1);
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["faces"] = faces;
  state.counters["file_bytes"] = double(size);
  state.counters["x_plain_read"] = loading / plain;
  state.counters["load_us"] = loading / double(state.iterations()) * 1e6;
  state.counters["plain_us"] = plain / double(state.iterations()) * 1e6;
}

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDataFile)->Unit(benchmark::kMillisecond);

}  // namespace
