// The demo data builds every catalogue the way the game's start-up does.
#include <cstdlib>
#include <string>

#include "FilePacker/pack_int.h"
#include "catalogue/carfonts.h"
#include "catalogue/carlist.h"
#include "catalogue/skinlist.h"
#include "catalogue/sponsor_dirs.h"
#include "catalogue/tracklist.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/support/catalogue_fixture.h"

namespace {

using DemoData = CatalogueTest;

TEST_F(DemoData, BuildsTheCataloguesAndTheirChecksums) {
  const std::string demo = dir.file("demo");
  ASSERT_EQ(std::system(("\"" RVA2_MKDEMO_PATH "\" \"" + demo + "\" >/dev/null").c_str()), 0);
  ScopedChdir in_demo(demo);
  fpi_init();
  tracklist_init();
  carlist_init();
  skinlist_init();
  carfonts_init();
  carlist_compute_checksums();
  tracklist_compute_checksums();
  sponsor_dirs_scan();

  ASSERT_EQ(tracklist_count, 1);  // "dirt" has no preview
  EXPECT_EQ(tracklist_names[0], "oval");
  store_set_section(main_store, "");
  EXPECT_STREQ(store_get_string(main_store, "track data source", ""), "oval");
  ASSERT_EQ(carlist_count, 3);  // "twin" repeats "demo", "spare" has no skin
  EXPECT_EQ(carlist_get_vehicle_type(carlist_get_car_index("demo")), 0);
  EXPECT_EQ(carlist_get_vehicle_type(carlist_get_car_index("latemodel")), 1);
  EXPECT_EQ(carlist_get_vehicle_type(carlist_get_car_index("modified")), 2);
  EXPECT_GT(carlist_get_max_upgrade_factor(0), 1.0f);
  EXPECT_EQ(skinlist_count, 18);  // six of each car
  EXPECT_EQ(carfonts_count, 1);
  EXPECT_EQ(sponsor_dirs.size(), 2u);
  EXPECT_EQ(carfonts_make_number_image(carfonts_names[0].c_str(), 42).size(), 128u * 64u * 4u);
  EXPECT_EQ(carlist_verify_checksums(), 1);
  EXPECT_EQ(tracklist_verify_checksums(), 1);
  // The stored track text has CR LF line ends, so normalisation is in play.
  std::vector<char> raw(static_cast<size_t>(fpi_file_size("data\\tracks\\oval\\track.str")));
  FILE* file = fpi_fopen("data\\tracks\\oval\\track.str", "rb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fread(raw.data(), 1, raw.size(), file), raw.size());
  fpi_fclose(file);
  EXPECT_NE(std::string(raw.begin(), raw.end()).find("grip = 1.2500\r\n"), std::string::npos);
  fpi_shutdown();
}

}  // namespace
