/*
 * Gives each test a scratch game folder and a main store of its own, with helpers that put small
 * text files into that folder. The constructor swaps the global `main_store` for a new one and
 * resets the language state; the destructor empties the catalogues first, then frees that store
 * and puts the saved one back. The `add_` helpers build their texts and pass them to `write`,
 * which creates missing folders.
 */
#include "tests/support/catalogue_fixture.h"

#include <filesystem>

#include "catalogue/carfonts.h"
#include "catalogue/carlist.h"
#include "catalogue/language.h"
#include "catalogue/skinlist.h"
#include "catalogue/sponsor_dirs.h"
#include "catalogue/tracklist.h"
#include "core/crc32.h"
#include "store/main_store.h"
#include "store/store.h"

// `dir` and `in_dir` are members declared before `saved_main_store`, so the scratch folder is set
// up and entered before this body creates "data" in it.
CatalogueTest::CatalogueTest() : saved_main_store(main_store) {
  std::filesystem::create_directories(dir.file("data"));
  main_store = store_create();
  crc32_init();
  language_test_reset();
}

CatalogueTest::~CatalogueTest() {
  skinlist_free();
  carlist_free();
  tracklist_free();
  carfonts_free();
  sponsor_dirs_free();
  // Drops a function a test may have installed, so that it is not carried into the next test.
  tracklist_set_load_string(nullptr);
  language_test_reset();
  store_free(main_store);
  main_store = saved_main_store;
}

void CatalogueTest::write(const std::string& game_path, const std::string& bytes) {
  const std::filesystem::path path = dir.file("data/" + game_path);
  std::filesystem::create_directories(path.parent_path());
  write_file_text(path.string(), bytes);
}

void CatalogueTest::mkdir(const std::string& game_path) {
  std::filesystem::create_directories(dir.file("data/" + game_path));
}

void CatalogueTest::add_car(const std::string& folder, const std::string& class_name,
                            const std::string& english, const std::string& more) {
  // `more` goes before the [display names] header so that its lines stay outside that section; the
  // "\r\n" in front of the header ends its last line.
  std::string text = "class = " + class_name + "\r\n" + more;
  if (!english.empty()) text += "\r\n[display names]\r\n\r\nenglish = " + english + "\r\n";
  write("cars/" + folder + "/car.str", text);
}

void CatalogueTest::add_skin(const std::string& folder, const std::string& car,
                             const std::string& english) {
  std::string text = car.empty() ? "" : "car = " + car + "\r\n";
  if (!english.empty()) text += "\r\n[display names]\r\n\r\nenglish = " + english + "\r\n";
  write("skins/" + folder + "/skin.str", text);
}

void CatalogueTest::add_track(const std::string& folder, const std::string& english, bool terrain,
                              bool preview, const std::string& more) {
  write(
      "tracks/" + folder + "/track.str",
      "length = 0.5 mile\r\n" + more + "\r\n[display names]\r\n\r\nenglish = " + english + "\r\n");
  // The folder name in the text gives each track's terrain file different bytes.
  if (terrain) write("tracks/" + folder + "/graphst/terrain.txt", "terrain " + folder + "\r\n");
  if (preview) write("tracks/" + folder + "/preview/preview.qs2", "model");
}

void CatalogueTest::add_checksum_files() {
  write("global_cars/graphs.str", "g = 1\r\n");
  write("global_cars/params.str", "p = 2\r\n");
  write("misc/car_misc.str", "m = 3\r\n");
  write("misc/default_grip.str", "grip = 1.0\r\n");
  write("misc/default_terrain.txt", "terrain\r\n");
}
