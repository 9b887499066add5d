// Fuzz target of the language text tables: every input is the current
// language's table ("shell\texts_english.str" under a scratch data folder),
// loaded with its format checks, then every text the program shows is
// looked up and every format text formatted as its callers do.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "catalogue/language.h"
#include "core/path.h"
#include "shell/language_texts.h"
#include "tests/support/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = [] {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("rva2_fuzz_tables_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "shell");
    return dir.string() + "/";
  }();
  data_dir = folder.c_str();
  {
    std::ofstream out(folder + "shell/texts_english.str", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  fuzz_refusable([&] {
    language_test_reset();
    if (!qsshell_load_language_dll()) return;
    char buffer[64];
    for (int i = 0; i < kLanguageTextCount; ++i) {
      (void)qsshell_text(kLanguageTexts[i].number);
      (void)qsshell_load_string(kLanguageTexts[i].number, buffer, int(sizeof buffer));
    }
    for (int i = 0; i < kLanguageFormatCount; ++i) {
      const std::string conversions = kLanguageFormats[i].conversions;
      if (conversions == "s")
        (void)qsshell_format_string(kLanguageFormats[i].number, "text");
      else if (conversions == "d")
        (void)qsshell_format_string(kLanguageFormats[i].number, 7);
    }
  });
  qsshell_free_language_dll();
  return 0;
}
