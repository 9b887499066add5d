// The demo data's lap line and grid: the built packs hold a lap line on the
// oval's racing surface and the track store's rolling start and yellow flag.
#include <cmath>
#include <cstdlib>
#include <string>

#include "FilePacker/pack_int.h"
#include "catalogue/carlist.h"
#include "catalogue/tracklist.h"
#include "race/car.h"
#include "race/grid.h"
#include "race/lap_tracking.h"
#include "race/session_cars.h"
#include "store/main_store.h"
#include "store/store.h"
#include "store/thread_context.h"
#include "tests/support/fatal.h"
#include "tools/demo/qs2_demo.h"

namespace {

TEST(DemoLaps, OvalLapLineAndGridSettingsLoadFromThePacks) {
  TempDir dir;
  const std::string demo = dir.file("demo");
  ASSERT_EQ(std::system(("\"" MKDEMO_PATH "\" \"" + demo + "\" >/dev/null").c_str()), 0);
  ScopedChdir in_demo(demo);
  Store* saved = main_store;
  Store* saved_current = thread_context()->current_store;
  main_store = store_create();
  thread_context()->current_store = main_store;
  car_test_reset();
  LT_test_reset();
  race_event_grid_test_reset();
  fpi_init();
  tracklist_init();
  carlist_init();
  store_push_section(main_store, "");
  store_set_string(main_store, "track data source", "oval");
  store_pop_section(main_store);
  car_count = 16;

  LT_Init();
  ASSERT_EQ(LT_GetPointCount(), 40);
  EXPECT_EQ(LT_GetStartSegment(), 4);
  // Every control point lies on the racing surface (60 .. 76 m from the
  // straights' axis or the turns' centres).
  constexpr float kM = kDemoUnitsPerMetre;
  for (int i = 0; i < 40; ++i) {
    const Vector3& p = LT_GetLine()[size_t(i)];
    const float across = std::fabs(p.x) <= 100.0f * kM
                             ? std::fabs(p.z)
                             : std::hypot(std::fabs(p.x) - 100.0f * kM, p.z);
    EXPECT_GT(across, 60.0f * kM) << "point " << i;
    EXPECT_LT(across, 76.0f * kM) << "point " << i;
  }
  race_event_prepare_grid();
  EXPECT_EQ(race_event_grid_columns(), 2);
  EXPECT_FLOAT_EQ(race_event_rolling_start_time(), 6.0f);
  EXPECT_FLOAT_EQ(race_event_rolling_start_speed(), 40.0f * kM * 0.65f);
  EXPECT_FLOAT_EQ(race_event_yellow_duration(), 10.0f);

  // A full field of quick-race opponents, each with a name and number.
  car_player = 3;
  race_event_load_quick_race_drivers(15, 99, 0);
  for (int i = 0; i < 16; ++i) {
    if (i == 3) continue;
    EXPECT_FALSE(race_event_quick_race_slot(i).name.empty()) << "slot " << i;
    EXPECT_GE(race_event_quick_race_slot(i).number, 0);
  }
  race_event_cars_test_reset();

  race_event_free_grid();
  LT_Kill();
  LT_test_reset();
  carlist_free();
  tracklist_free();
  fpi_shutdown();
  store_free(main_store);
  main_store = saved;
  thread_context()->current_store = saved_current;
}

}  // namespace
