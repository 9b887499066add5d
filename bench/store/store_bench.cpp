// Load and save of a generated store of 500 sections x 20 keys, with the
// same file parsed by libinih beside it for comparison. In BM_StoreLoad,
// `x_libinih` is libinih's time over the store's time in the same run (goal:
// at least 1.5): each iteration times one libinih parse and one store load in
// the thread's CPU time, so other work on a busy machine does not count.
#include <benchmark/benchmark.h>
#include <ini.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "store/store.h"

namespace {

constexpr int kSections = 500;
constexpr int kKeys = 20;

// A store of the kinds of keys the game keeps: ints, floats, names, quoted
// texts and short arrays.
Store* make_store() {
  Store* store = store_create();
  for (int s = 0; s < kSections; ++s) {
    store_set_section(store, ("car setup " + std::to_string(s)).c_str());
    for (int k = 0; k < kKeys; ++k) {
      std::string key = "parameter " + std::to_string(k);
      switch (k % 5) {
        case 0: store_set_int(store, key.c_str(), s * 1000 + k); break;
        case 1: store_set_float(store, key.c_str(), float(s) * 0.25f + float(k)); break;
        case 2:
          store_set_string(store, key.c_str(), ("skin name " + std::to_string(s)).c_str());
          break;
        case 3: {
          const int values[] = {s, k, 3, 4};
          store_set_int_array(store, key.c_str(), values, 4);
          break;
        }
        default: {
          const float values[] = {0.5f, float(k), 2.25f};
          store_set_float_array(store, key.c_str(), values, 3);
        }
      }
    }
  }
  return store;
}

// The generated file, written once per run into a folder of its own and
// removed at exit. CR LF line ends, as the game's stores have on disk.
const std::string& store_file() {
  static const std::string path = [] {
    std::string folder = (std::filesystem::temp_directory_path() / "rva2-store-XXXXXX").string();
    if (!mkdtemp(folder.data())) std::abort();
    std::string p = folder + "/bench.str";
    Store* store = make_store();
    std::ofstream(p, std::ios::binary) << store_write_text(store, true);
    store_free(store);
    // The path outlives this string: exit handlers run after static strings go.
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

int64_t file_bytes() { return int64_t(std::filesystem::file_size(store_file())); }

int count_entry(void* user, const char*, const char*, const char*) {
  ++*static_cast<int*>(user);
  return 1;
}

double thread_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void BM_StoreLoad(benchmark::State& state) {
  const std::string& path = store_file();
  double inih = 0, loading = 0;
  for (auto _ : state) {
    double t0 = thread_seconds();
    int entries = 0;
    if (ini_parse(path.c_str(), count_entry, &entries) != 0) state.SkipWithError("inih failed");
    benchmark::DoNotOptimize(entries);
    double t1 = thread_seconds();
    Store* store = store_create();
    if (store_load_file(store, path.c_str()) != 0) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(store);
    store_free(store);
    double t2 = thread_seconds();
    inih += t1 - t0;
    loading += t2 - t1;
  }
  state.counters["x_libinih"] = inih / loading;
  state.counters["load_us"] = loading / double(state.iterations()) * 1e6;
  state.counters["inih_us"] = inih / double(state.iterations()) * 1e6;
  state.counters["load_bytes_per_second"] = double(state.iterations() * file_bytes()) / loading;
}
BENCHMARK(BM_StoreLoad)->Unit(benchmark::kMicrosecond);

void BM_InihParse(benchmark::State& state) {
  const std::string& path = store_file();
  for (auto _ : state) {
    int entries = 0;
    if (ini_parse(path.c_str(), count_entry, &entries) != 0) state.SkipWithError("inih failed");
    benchmark::DoNotOptimize(entries);
  }
  state.SetBytesProcessed(state.iterations() * file_bytes());
}
BENCHMARK(BM_InihParse)->Unit(benchmark::kMicrosecond);

void BM_StoreSave(benchmark::State& state) {
  Store* store = store_create();
  store_load_file(store, store_file().c_str());
  std::string out = store_file() + ".saved";
  store_set_filename(store, out.c_str());
  for (auto _ : state)
    if (store_save(store) != 0) state.SkipWithError("save failed");
  state.SetBytesProcessed(state.iterations() * int64_t(std::filesystem::file_size(out)));
  store_free(store);
  std::remove(out.c_str());
}
BENCHMARK(BM_StoreSave)->Unit(benchmark::kMicrosecond);

}  // namespace
