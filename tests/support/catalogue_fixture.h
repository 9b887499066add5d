// A scratch game folder with loose data files, and the catalogues emptied
// around each test.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "tests/support/fatal.h"

struct Store;

class CatalogueTest : public ::testing::Test {
 protected:
  CatalogueTest();
  ~CatalogueTest() override;
  // Writes a file under the folder; `game_path` is relative to "data/".
  void write(const std::string& game_path, const std::string& bytes);
  void mkdir(const std::string& game_path);
  // A car folder with its car.str (class, English name, further lines).
  void add_car(const std::string& folder, const std::string& class_name, const std::string& english,
               const std::string& more = "");
  // A skin folder dressing `car`, with the English name (empty: none).
  void add_skin(const std::string& folder, const std::string& car, const std::string& english);
  // A track folder with track.str, optionally terrain file and preview.
  void add_track(const std::string& folder, const std::string& english, bool terrain, bool preview,
                 const std::string& more = "");
  // The files every checksum reads.
  void add_checksum_files();

  TempDir dir;
  ScopedChdir in_dir{dir.path()};
  Store* saved_main_store;
};
