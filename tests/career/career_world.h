// The demo data's career in a scratch folder: the demo builder's own data
// (its series stores, cars, skins, shop cars and the oval with its computer
// lap times), the pack layer, the catalogues, the shop and the series list
// loaded over it, and the career record and result lists emptied around
// each test. The opponent level, difficulty and race length are the
// career's; `build_season` makes schedules and drivers with a seed.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/fatal.h"

struct Store;

class CareerWorld : public ::testing::Test {
 protected:
  CareerWorld();
  ~CareerWorld() override;
  // "game logic options" of the game store.
  void set_option(const char* key, int value);
  // Seeds, builds schedules and drivers for `level` (opponents) and
  // `difficulty`, and makes `series` the current one.
  void build_season(uint32_t seed, int level = 0, int difficulty = 2, int series = 0);

  // The demo data, written once for the test program (the tests only read
  // it; the quick race's report is removed before it is written).
  static const std::string& demo_folder();
  std::unique_ptr<ScopedChdir> in_demo;
  Store* saved_store = nullptr;
};
