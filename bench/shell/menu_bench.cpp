// Loading a large compiled menu file: 200 pages, 4000 controls, 2000 buttons
// and 50,000 script words. `x_plain_read` is the load's time over a plain
// read of the same file's bytes in the same run (goal: at most 5). Both are
// timed in the thread's CPU time, one plain read beside each load, so that
// other work on a busy machine does not count.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "FilePacker/pack_int.h"
#include "shell/menu_file.h"
#include "shell/menu_writer.h"

namespace {

constexpr int kPages = 200, kControlsPerPage = 20, kButtonsPerPage = 10;
constexpr int kScriptWords = 50000;

MenuSource large_menu() {
  MenuSource src;
  src.folders = {"shell\\textures\\", "shell\\sounds\\", "shell\\fonts\\", "shell\\"};
  // Scripts of 2200 owners (pages and buttons) share the words: each op
  // "set_int key n" is 3 words, plus the end word.
  const int owners = kPages * (1 + kButtonsPerPage);
  const int ops_per_script = (kScriptWords / owners - 1) / 3;
  auto fill = [&](MenuScript& s, int n) {
    for (int i = 0; i < ops_per_script; ++i) s.set_int("key" + std::to_string((n + i) % 50), i);
  };
  for (int p = 0; p < kPages; ++p) {
    MenuSourcePage page;
    page.name = "Page" + std::to_string(p);
    if (p) page.background = {"Page0"};
    fill(page.script, p);
    for (int c = 0; c < kControlsPerPage; ++c) {
      MenuSourceControl ctl;
      ctl.type = c % 2 ? kControlLabel : kControlImage;
      ctl.name = "ctl" + std::to_string(c);
      ctl.rect = {0.1f, 0.05f * float(c % 18), 0.9f, 0.05f * float(c % 18 + 1)};
      ctl.fields.texts[0] = c % 2 ? "menufont.gff" : "buttons.tex";
      ctl.fields.words = {uint32_t(c), 2, 10};
      ctl.fields.floats = {0, 0, 1, 1};
      page.controls.push_back(ctl);
    }
    for (int b = 0; b < kButtonsPerPage; ++b) {
      MenuSourceButton btn;
      btn.name = "btn" + std::to_string(b);
      btn.focus = uint32_t(b + 1);
      btn.press_sound = "press.wav";
      btn.hover_sound = "hover.wav";
      btn.fields.texts[0] = std::string(1, char('A' + b));
      btn.controls = {"ctl" + std::to_string(2 * b), "ctl" + std::to_string(2 * b + 1)};
      fill(btn.script, b);
      page.buttons.push_back(btn);
    }
    src.pages.push_back(std::move(page));
  }
  return src;
}

std::string write_fixture() {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!menu_writer_write(large_menu(), &bytes, &error)) {
    std::fprintf(stderr, "menu fixture refused: %s\n", error.c_str());
    std::abort();
  }
  std::string path = "/tmp/rva2_bench_menu_" + std::to_string(::getpid()) + ".ex";
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

double thread_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void plain_read(const std::string& path, std::vector<uint8_t>* bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  std::fseek(f, 0, SEEK_END);
  bytes->resize(size_t(std::ftell(f)));
  std::fseek(f, 0, SEEK_SET);
  if (std::fread(bytes->data(), 1, bytes->size(), f) != bytes->size()) std::abort();
  std::fclose(f);
  benchmark::DoNotOptimize(bytes->data());
}

void BM_LoadLargeMenuFile(benchmark::State& state) {
  const std::string path = write_fixture();
  std::vector<uint8_t> bytes;
  double plain = 0, loading = 0;
  for (auto _ : state) {
    double t0 = thread_seconds();
    plain_read(path, &bytes);
    double t1 = thread_seconds();
    LoadedMenu menu;
    menu_file_load(path.c_str(), &menu);
    double t2 = thread_seconds();
    plain += t1 - t0;
    loading += t2 - t1;
    benchmark::DoNotOptimize(menu.pages.data());
  }
  state.counters["x_plain_read"] = loading / plain;
  state.counters["load_us"] = loading / double(state.iterations()) * 1e6;
  state.counters["plain_us"] = plain / double(state.iterations()) * 1e6;
  std::remove(path.c_str());
}
BENCHMARK(BM_LoadLargeMenuFile)->Unit(benchmark::kMillisecond);

}  // namespace
