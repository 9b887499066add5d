// The seed writer shared by the fuzz targets of the demo's file formats: the
// demo data builder's writers make the whole demo loose into a scratch
// folder, and every file whose name ends with one of the given endings
// (compared without regard to case) becomes a seed, whole and cut short at
// its middle, so the corpus holds exactly what the game reads.
//
//   demo_seeds FOLDER [--prefix N]... ENDING...
//
// With --prefix each seed is written once per N with the byte N in front
// (the targets whose first byte chooses the reader).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/etrace.h"
#include "tests/support/fuzz/fuzz_support.h"
#include "tools/mkdemo/demo.h"

namespace fs = std::filesystem;

namespace {

constexpr void (*kWriters[])(DemoContext&) = {
    demo_write_pack_layer, demo_write_core,    demo_write_engine, demo_write_driver,
    demo_write_catalogue,  demo_write_race,    demo_write_scene,  demo_write_race_scene,
    demo_write_ai,         demo_write_sound,   demo_write_movie,  demo_write_menus,
    demo_write_laps,       demo_write_hud,     demo_write_career, demo_write_damage,
    demo_write_languages,  demo_write_session, demo_write_skins,  demo_write_effects,
    demo_write_winning,
};

void print_fatal(const char* message, const char*, int) {
  std::fprintf(stderr, "demo_seeds: %s\n", message);
  std::exit(1);
}

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool ends_with(const std::string& name, const std::string& ending) {
  return name.size() >= ending.size() &&
         name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  etrace_set_fatal_hook(print_fatal);
  if (argc < 3) {
    std::fprintf(stderr, "usage: demo_seeds FOLDER [--prefix N]... ENDING...\n");
    return 2;
  }
  std::vector<int> prefixes;
  std::vector<std::string> endings;
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "--prefix" && i + 1 < argc)
      prefixes.push_back(std::atoi(argv[++i]) & 0xFF);
    else
      endings.push_back(lower(argv[i]));
  }
  char* folder_argv[] = {argv[0], argv[1], nullptr};
  SeedFolder seeds(2, folder_argv);
  const fs::path demo = fs::path(argv[1]) / "demo";
  fs::remove_all(demo);
  DemoContext ctx;
  demo_begin_loose(ctx, demo.string());
  for (auto writer : kWriters) writer(ctx);
  demo_finish(ctx);

  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(demo))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    const std::string name = lower(file.filename().string());
    const bool wanted = std::any_of(endings.begin(), endings.end(),
                                    [&](const std::string& e) { return ends_with(name, e); });
    if (!wanted) continue;
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Large files (movies, pictures) are kept once and not cut: the fuzzer
    // mutates within its own length limit.
    for (const std::string& b : {bytes, bytes.substr(0, bytes.size() / 2)}) {
      if (prefixes.empty()) {
        seeds.write(name, b);
      } else {
        for (int p : prefixes) seeds.write(name, std::string(1, char(p)) + b);
      }
      if (bytes.size() > 65536) break;
    }
  }
  fs::remove_all(demo);
  return seeds.done();
}
