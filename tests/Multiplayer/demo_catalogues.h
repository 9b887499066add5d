// The demo data's catalogues and shop, loaded around each case of the
// multiplayer tests (the demo builder runs once per test program), and a
// fresh game store whose LAN search stays on loopback.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "FilePacker/pack_int.h"
#include "career/garage.h"
#include "career/shop.h"
#include "catalogue/carlist.h"
#include "catalogue/skinlist.h"
#include "catalogue/tracklist.h"
#include "core/crc32.h"
#include "race/car.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/support/fatal.h"
#include "tests/support/loopback_lan.h"

class DemoCatalogues : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    demo_ = new std::string(dir_->file("demo"));
    ASSERT_EQ(std::system(("\"" RVA2_MKDEMO_PATH "\" \"" + *demo_ + "\" >/dev/null").c_str()), 0);
  }
  static void TearDownTestSuite() {
    delete demo_;
    delete dir_;
  }
  void SetUp() override {
    in_demo_ = std::make_unique<ScopedChdir>(*demo_);
    saved_ = main_store;
    main_store = store_create();
    loopback_lan_settings(main_store);
    crc32_init();
    car_test_reset();
    fpi_init();
    tracklist_init();
    carlist_init();
    skinlist_init();
    shop_init();
  }
  void TearDown() override {
    garage_clear();
    shop_free();
    skinlist_free();
    carlist_free();
    tracklist_free();
    car_test_reset();
    fpi_shutdown();
    if (main_store != saved_) store_free(main_store);
    main_store = saved_;
    in_demo_.reset();
  }

  static inline TempDir* dir_ = nullptr;
  static inline std::string* demo_ = nullptr;
  std::unique_ptr<ScopedChdir> in_demo_;
  Store* saved_ = nullptr;
};
