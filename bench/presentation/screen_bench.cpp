// Full-screen pictures of the race presentation at 1024 x 768 under the
// recording driver: one escape-menu frame (the tinted backdrop turned into
// 16-bit pixels, four lines blended over it, the picture written), and a
// whole loading bar filled in 120 steps of the three phases after the
// picture was prepared.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/tga_writer.h"
#include "presentation/escape_menu.h"
#include "presentation/loading.h"
#include "tests/support/quad_recorder.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;

void write_tga(const std::string& path, int width, int height, int bits) {
  std::vector<uint8_t> px(size_t(width) * size_t(height) * size_t(bits / 8));
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 31 + 7);
  const std::vector<uint8_t> bytes = tga_write(width, height, bits, px);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
}

// A scratch folder with the pictures, entered for the life of the object.
struct Folder {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("rva2_screen_bench_" + std::to_string(getpid()));
  std::filesystem::path before = std::filesystem::current_path();
  Folder() {
    std::filesystem::create_directories(path / "data/misc/loading");
    std::filesystem::current_path(path);
    write_tga("data/misc/escape_font.tga", 192, 192, 32);
    write_tga("data/misc/loading/Load_Screen_Stock.tga", 800, 600, 24);
    write_tga("data/misc/loading/bar_scroll.tga", 800, 100, 32);
  }
  ~Folder() {
    std::filesystem::current_path(before);
    std::filesystem::remove_all(path);
  }
};

void BM_EscapeMenuFrame(benchmark::State& state) {
  Folder folder;
  quad_recorder_install(kWidth, kHeight);
  escape_menu_init();
  for (const char* line : {"resume", "restart", "replay", "exit"})
    escape_menu_add_line(line, nullptr);
  escape_menu_open();
  for (auto _ : state) escape_menu_frame();
  escape_menu_free();
}
BENCHMARK(BM_EscapeMenuFrame)->Unit(benchmark::kMillisecond);

void BM_LoadingBarFill(benchmark::State& state) {
  Folder folder;
  quad_recorder_install(kWidth, kHeight);
  set_loading_screen_id(kLoadingScreenStock);
  for (auto _ : state) {
    state.PauseTiming();
    show_loading_screen();
    state.ResumeTiming();
    for (int phase = 0; phase < 3; ++phase)
      for (int step = 0; step < 40; ++step) update_loading_bar(phase, step, 40);
  }
  free_loading_screen();
}
BENCHMARK(BM_LoadingBarFill)->Unit(benchmark::kMillisecond);

}  // namespace
