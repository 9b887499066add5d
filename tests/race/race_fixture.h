// A scratch game folder holding the demo's engine models, catalogues and car
// and track data as loose files (the demo builder's own writers), the
// catalogues built over it, and the car module emptied around each test.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "tests/support/fatal.h"

struct Store;

class RaceTest : public ::testing::Test {
 protected:
  RaceTest();
  ~RaceTest() override;
  // Writes a file under the folder; `game_path` is relative to "data/".
  void write(const std::string& game_path, const std::string& bytes);
  void remove(const std::string& game_path);
  // The store at `game_path` as it stands (the demo's, unless a test wrote
  // it) with each section of `sections` ("[name]" lines and their keys, no
  // root keys) in place of its section of that name, or added after its
  // sections: a test changes the sections it is about and keeps the rest.
  void write_store_sections(const std::string& game_path, const std::string& sections);
  // The store at `game_path` as it stands without its section `name`.
  void remove_store_section(const std::string& game_path, const std::string& name);
  // Builds the car and track catalogues over what is written (the demo
  // cars "demo" Pro Stock, "latemodel" Late Model, "modified" Concept
  // Modified, "spare" Late Model; the tracks "oval" and "dirt", which has
  // no preview and is dropped).
  void build_catalogues();
  // The game store's root keys "car data source" / "track data source".
  void choose_car(const std::string& car);
  void choose_track(const std::string& track);

  TempDir dir;
  ScopedChdir in_dir{dir.path()};
  Store* saved_main_store;
};
