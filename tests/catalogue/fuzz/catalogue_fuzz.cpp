// Fuzz target of the loaders that build the catalogues from stores: the
// first byte picks the store the rest replaces in a small scratch world (a
// car's "car.str", a skin's "skin.str" or a track's "track.str"); then the
// car, skin and track catalogues are built from the world and freed.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "catalogue/carlist.h"
#include "catalogue/language.h"
#include "catalogue/skinlist.h"
#include "catalogue/tracklist.h"
#include "core/crc32.h"
#include "core/path.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/support/fuzz/fuzz_support.h"

namespace {

namespace fs = std::filesystem;

void put(const std::string& folder, const std::string& game_path, const void* bytes, size_t size) {
  const fs::path path = fs::path(folder) / game_path;
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(bytes), std::streamsize(size));
}
void put(const std::string& folder, const std::string& game_path, const std::string& text) {
  put(folder, game_path, text.data(), text.size());
}

// The good world each input starts from: one car, one skin of it, one track.
void write_world(const std::string& folder) {
  put(folder, "cars/demo/car.str", "class = Pro Stock\r\n[display names]\r\nenglish = Demo\r\n");
  put(folder, "skins/demo_red/skin.str", "car = demo\r\n[display names]\r\nenglish = Demo Red\r\n");
  put(folder, "tracks/oval/track.str",
      "length = 0.5 mile\r\n[display names]\r\nenglish = Oval\r\n");
  put(folder, "tracks/oval/graphst/terrain.txt", "terrain oval\r\n");
  put(folder, "tracks/oval/preview/preview.qs2", "model");
}

const char* const kStores[] = {"cars/demo/car.str", "skins/demo_red/skin.str",
                               "tracks/oval/track.str"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = [] {
    const fs::path dir =
        fs::temp_directory_path() / ("rva2_fuzz_catalogue_" + std::to_string(getpid()));
    fs::create_directories(dir);
    crc32_init();
    main_store = store_create();
    return dir.string() + "/";
  }();
  if (size < 1) return 0;
  data_dir = folder.c_str();
  write_world(folder);
  put(folder, kStores[data[0] % 3], data + 1, size - 1);
  fuzz_refusable([&] {
    language_test_reset();
    carlist_init();
    skinlist_init();
    tracklist_init();
  });
  skinlist_free();
  carlist_free();
  tracklist_free();
  return 0;
}
