// Fuzz target of the font reader (".gff"): every input is one font file,
// loaded into a fresh font table and a text compiled and measured with it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "presentation/font.h"
#include "tests/support/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz_scratch_file(data, size, ".gff");
  const std::filesystem::path file(path);
  const std::string folder = file.parent_path().string() + "/";
  const std::string name = file.filename().string();
  fuzz_refusable([&] {
    qsshell_fonts_test_reset();
    qsshell_fonts_set_folders(folder.c_str(), "tex\\");
    qsshell_fonts_init(2);
    const int font = qsshell_font_load(name.c_str());
    CompiledText text;
    qsshell_text_compile(font, "Lap 3/10 _", &text);
    (void)qsshell_text_width(font, "Lap 3/10 _", 1.0f);
  });
  qsshell_fonts_test_reset();
  return 0;
}
