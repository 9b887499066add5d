// Loading and playing a long replay: 16 cars over 5 minutes (3600 keyframes,
// 57,600 keyframe records, some 5.5 MB) with 200 dents.
//
// BM_ReplayLoad: `x_plain_read` is the load's time over a plain read of the
// same file's bytes in the same run (goal: at most 2); each iteration times
// one read and one load in the thread's CPU time.
// BM_ReplayPlaybackFrame: one playback frame of the 16 cars; `budget_percent`
// is its share of a 17.5 ms displayed frame (goal: below 1).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "core/path.h"
#include "race/framering.h"
#include "replay/replay.h"
#include "replay/replay_file.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/replay/replay_fixture.h"

namespace {

constexpr int kCars = 16;
constexpr int kKeyframes = 5 * 60 * 60 / 5;  // 5 minutes at 12 keyframes a second
constexpr double kFrameBudgetSeconds = 0.0175;

double thread_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The replay written once per run as "data/replays/bench.rec" in a folder
// of its own, which becomes the working folder; removed at exit.
const std::string& replay_file() {
  static const std::string path = [] {
    std::string folder = (std::filesystem::temp_directory_path() / "rva2-replay-XXXXXX").string();
    if (!mkdtemp(folder.data())) std::abort();
    std::filesystem::create_directories(folder + "/data/replays");
    if (chdir(folder.c_str()) != 0) std::abort();
    data_dir = "data\\";
    SyntheticReplay r;
    r.cars = kCars;
    r.keyframes = kKeyframes;
    for (int i = 0; i < 200; ++i)
      r.hits.push_back(replay_fixture_hit(i % kCars, (i * 17) % kKeyframes, i % 8, 0.5f));
    const std::vector<uint8_t> bytes = replay_fixture_file(r);
    const std::string p = folder + "/data/replays/bench.rec";
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
    static char removed_at_exit[4096];
    std::snprintf(removed_at_exit, sizeof removed_at_exit, "%s", folder.c_str());
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(removed_at_exit, ec);
    });
    return p;
  }();
  return path;
}

void BM_ReplayLoad(benchmark::State& state) {
  const std::string& path = replay_file();
  std::vector<uint8_t> plain(std::filesystem::file_size(path));
  double reading = 0, loading = 0;
  for (auto _ : state) {
    const double t0 = thread_seconds();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f || std::fread(plain.data(), 1, plain.size(), f) != plain.size())
      state.SkipWithError("read failed");
    if (f) std::fclose(f);
    benchmark::DoNotOptimize(plain.data());
    const double t1 = thread_seconds();
    if (!replay_load_record("bench")) state.SkipWithError(replay_last_error().c_str());
    const double t2 = thread_seconds();
    reading += t1 - t0;
    loading += t2 - t1;
  }
  state.counters["x_plain_read"] = loading / reading;
  state.counters["load_ms"] = loading / double(state.iterations()) * 1e3;
  state.counters["read_ms"] = reading / double(state.iterations()) * 1e3;
  replay_test_reset();
}
BENCHMARK(BM_ReplayLoad)->Unit(benchmark::kMillisecond);

void BM_ReplayPlaybackFrame(benchmark::State& state) {
  replay_file();
  if (!main_store) main_store = store_create();
  if (!replay_load_record("bench")) state.SkipWithError(replay_last_error().c_str());
  static PhysicsFrame frame;
  replay_playback_begin(&frame);
  replay_set_play_mode(ReplayPlayMode::kNormal);
  double playing = 0;
  for (auto _ : state) {
    if (replay_get_play_mode() != ReplayPlayMode::kNormal) {
      state.PauseTiming();
      replay_seek_fraction(0.0f);
      replay_set_play_mode(ReplayPlayMode::kNormal);
      state.ResumeTiming();
    }
    const double t0 = thread_seconds();
    replay_playback_frame(&frame);
    playing += thread_seconds() - t0;
    benchmark::DoNotOptimize(frame.cars[15].position);
  }
  const double per_frame = playing / double(state.iterations());
  state.counters["budget_percent"] = per_frame / kFrameBudgetSeconds * 100.0;
  state.counters["frame_us"] = per_frame * 1e6;
  replay_test_reset();
}
BENCHMARK(BM_ReplayPlaybackFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
