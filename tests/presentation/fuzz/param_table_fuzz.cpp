// Fuzz target of the text parameter tables: the first byte picks the reader
// and the rest is its file under a scratch data folder: the display table
// ("graphs\display.txt"), a particle table read record by record as the race
// start reads "partgraph.txt" and "globpart.txt", or the camera tables
// ("graphs\camera.txt" and "graphs\ttf.txt", both given the input).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/path.h"
#include "presentation/camera.h"
#include "presentation/params.h"
#include "tests/support/fuzz/fuzz_support.h"

namespace {

void put(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = [] {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("rva2_fuzz_tables_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "graphs");
    return dir.string() + "/";
  }();
  if (size < 1) return 0;
  data_dir = folder.c_str();
  const uint8_t* file = data + 1;
  const size_t length = size - 1;
  fuzz_refusable([&] {
    params_test_reset();
    switch (data[0] % 3) {
      case 0:
        put(folder + "graphs/display.txt", file, length);
        params_load_display();
        break;
      case 1: {
        const std::string path = folder + "graphs/partgraph.txt";
        put(path, file, length);
        FILE* f = std::fopen(path.c_str(), "r");
        if (!f) __builtin_trap();
        ParticleRecord record{};
        for (int i = 0; i < 24 && !std::feof(f); ++i)
          partgrph_read_record(f, &record, path.c_str());
        std::fclose(f);
        break;
      }
      default:
        put(folder + "graphs/camera.txt", file, length);
        put(folder + "graphs/ttf.txt", file, length);
        camera_init();
        break;
    }
  });
  return 0;
}
