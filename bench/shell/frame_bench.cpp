// One shell frame of a page of 100 controls (50 pictures and 50 store
// texts, 25 of them in buttons) under the recording driver: the pointer
// poll, the buttons' hit tests and updates, every control drawn, the cursor.
// The counter `quads` is what one frame hands the driver.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "presentation/font.h"
#include "presentation/font_writer.h"
#include "shell/menu_writer.h"
#include "shell/shell.h"
#include "store/store.h"
#include "tests/support/quad_recorder.h"

namespace {

// Aborts on a short write as well as on a failed open, so the benchmark never runs on a truncated
// fixture.
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
}

// The names tie the parts together: each button finds its controls by name, and the texts name the
// font file, store section and key that the benchmark sets up.
MenuSource hundred_controls() {
  MenuSource src;
  src.folders = {"", "", "", ""};
  MenuSourcePage page;
  page.name = "Main";
  for (int i = 0; i < 50; ++i) {
    // Rows are 0.018 apart and 0.017 high, so no two pictures overlap. Odd ones shift right by
    // 0.45: picture 3 spans 0.50 to 0.90 across and 0.054 to 0.071 down.
    const float top = 0.018f * float(i % 50);
    MenuSourceControl pic;
    pic.type = kControlImage;
    pic.name = "pic" + std::to_string(i);
    pic.rect = {0.05f + 0.45f * float(i % 2), top, 0.45f + 0.45f * float(i % 2), top + 0.017f};
    pic.fields.texts[0] = "plate.tex";
    pic.fields.floats = {0, 0, 1, 1};
    pic.fields.words[0] = 500;
    page.controls.push_back(pic);
    MenuSourceControl text;
    text.type = kControlStoreText;
    text.name = "txt" + std::to_string(i);
    // The text lies exactly over its picture.
    text.rect = pic.rect;
    text.fields.texts = {"f.gff", "texts", "label"};
    text.fields.words = {2, 0, 0};
    page.controls.push_back(text);
  }
  // Button b takes picture b and text b, so the first 25 pairs belong to buttons and the other 25
  // stand alone.
  for (int b = 0; b < 25; ++b) {
    MenuSourceButton button;
    button.name = "pb" + std::to_string(b);
    button.focus = uint32_t(b + 1);
    button.fields.texts[0] = "A";
    button.controls = {"pic" + std::to_string(b), "txt" + std::to_string(b)};
    button.script.set_int("pressed", b);
    page.buttons.push_back(button);
  }
  src.pages.push_back(page);
  return src;
}

void BM_ShellFrameOfHundredControls(benchmark::State& state) {
  // The process id keeps the folders of runs at the same time apart.
  const std::string dir = "/tmp/rva2_bench_shell_" + std::to_string(::getpid()) + "/";
  std::string error;
  std::vector<uint8_t> font, menu;
  if (std::system(("mkdir -p " + dir).c_str()) != 0) std::abort();
  if (!font_writer_build(font_writer_grid_font("g.tex", 0), &font, &error)) std::abort();
  if (!menu_writer_write(hundred_controls(), &menu, &error)) std::abort();
  write_bytes(dir + "f.gff", font);
  write_bytes(dir + "menu.ex", menu);

  quad_recorder_install();
  qsshell_test_reset();
  qsshell_fonts_init(12);
  ShellNeighbours hooks{};
  // The hook gets a bare pointer into dir, which lives until the function returns, past the
  // shell's reset.
  hooks.data_dir = dir.c_str();
  qsshell_set_neighbours(hooks);
  Store* store = store_create();
  // Must match the section and key named by the text controls.
  store_push_section(store, "texts");
  store_set_string(store, "label", "A label of the page");
  store_pop_section(store);
  qsshell_set_store(store);
  qsshell_load_menu_file((dir + "menu.ex").c_str());
  // Layout is done here, ahead of the timed loop.
  for (int c = 0; c < qsshell_control_count(); ++c) qsshell_layout_control(c);
  qsshell_replace_page(-1, 0);
  qsshell_set_pointer(320, 240, true);

  size_t quads = 0;
  for (auto _ : state) {
    // Cleared each pass, so that the count is one frame's quads and not a running sum.
    quad_recorder_clear();
    qsshell_frame();
    quads = quad_recorder_quads().size();
  }
  state.counters["quads"] = double(quads);
  // The shell is reset before the store it was given is freed.
  qsshell_test_reset();
  qsshell_fonts_free();
  store_free(store);
  std::remove((dir + "f.gff").c_str());
  std::remove((dir + "menu.ex").c_str());
  // Removes a folder only when it is empty, so the two files go first.
  std::remove(dir.c_str());
}
BENCHMARK(BM_ShellFrameOfHundredControls)->Unit(benchmark::kMicrosecond);

}  // namespace
