// Looking up, opening and reading a 4 KiB entry of a pack of 10,000 entries
// (all in one folder) through the pack-file layer, beside fopen + fread of
// the same bytes as a loose file. Both read from the page cache.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FilePacker/pack.h"
#include "FilePacker/pack_int.h"

namespace {

constexpr int kEntries = 10000;
constexpr size_t kEntryBytes = 4096;
constexpr int kLooseCopies = 256;  // entries also written as loose files

std::string entry_name(int i) { return "data\\big\\f" + std::to_string(i) + ".bin"; }
std::string loose_name(int i) { return "loose/f" + std::to_string(i) + ".bin"; }

// A scratch folder holding data.pf, store.pf and the loose copies, mounted
// for the whole run and removed at exit.
struct Scratch {
  std::string folder;
  std::filesystem::path old_dir = std::filesystem::current_path();

  Scratch() {
    char pattern[] = "/tmp/rva2-bench-XXXXXX";
    folder = mkdtemp(pattern);
    std::filesystem::current_path(folder);
    std::filesystem::create_directories("loose");
    std::vector<char> bytes(kEntryBytes);
    pack_create("data.pf");
    Pack* pack = pack_open("data.pf");
    pack_begin_update(pack);
    for (int i = 0; i < kEntries; ++i) {
      for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = char(i * 31 + int(k));
      pack_add_data(pack, bytes.data(), bytes.size(), entry_name(i).c_str(), 0);
      if (i < kLooseCopies) {
        FILE* f = std::fopen(loose_name(i).c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
      }
    }
    pack_write_index(pack);
    pack_commit_update(pack);
    pack_free(pack);
    pack_create("store.pf");
    fpi_init();
  }
  ~Scratch() {
    fpi_shutdown();
    std::filesystem::current_path(old_dir);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

std::vector<std::string> names(std::string (*make)(int)) {
  std::vector<std::string> out;
  for (int i = 0; i < kLooseCopies; ++i) out.push_back(make(i));
  return out;
}

void BM_PackEntryOpenRead(benchmark::State& state) {
  scratch();
  std::vector<std::string> paths = names(entry_name);
  char buf[kEntryBytes];
  size_t i = 0;
  for (auto _ : state) {
    FILE* f = fpi_fopen(paths[i++ % paths.size()].c_str(), "rb");
    size_t n = std::fread(buf, 1, sizeof buf, f);
    benchmark::DoNotOptimize(n);
    fpi_fclose(f);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntryBytes));
}
BENCHMARK(BM_PackEntryOpenRead);

void BM_LooseFileOpenRead(benchmark::State& state) {
  scratch();
  std::vector<std::string> paths = names(loose_name);
  char buf[kEntryBytes];
  size_t i = 0;
  for (auto _ : state) {
    FILE* f = std::fopen(paths[i++ % paths.size()].c_str(), "rb");
    size_t n = std::fread(buf, 1, sizeof buf, f);
    benchmark::DoNotOptimize(n);
    std::fclose(f);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntryBytes));
}
BENCHMARK(BM_LooseFileOpenRead);

// The lookup alone: hashing each component, no file opened.
void BM_PackLookup(benchmark::State& state) {
  scratch();
  Pack* pack = fpi_packs(kFpiDataList)[0];
  std::vector<std::string> paths = names(entry_name);
  size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(pack_find_file(pack, paths[i++ % paths.size()].c_str()));
}
BENCHMARK(BM_PackLookup);

}  // namespace
