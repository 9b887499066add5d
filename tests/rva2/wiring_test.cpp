// The wiring of neighbours: each record reaches the module it names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Sound/its_writer.h"
#include "Sound/sound.h"
#include "Sound/sound_types.h"
#include "core/path.h"
#include "devices/sndhand.h"
#include "race/car.h"
#include "race/car_grip.h"
#include "race/framering.h"
#include "rva2/wiring.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/support/fatal.h"

namespace {

// Gives a test an empty main_store and the sound module's wired neighbours. The store, the car
// count, the cars' motion modes and the terrain sounds are process-wide, so TearDown puts back or
// resets them for the tests that follow.
class SoundWiring : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_store_ = main_store;
    main_store = store_create();
    saved_count_ = car_count;
    wiring_sound_neighbours();
  }
  void TearDown() override {
    // The neighbours go first, before the store they answer from is freed.
    sndhand_set_neighbours(nullptr);
    // This frees whatever main_store points at now, not the store SetUp made, so a test may swap
    // the store as long as it frees the one it replaces.
    store_free(main_store);
    main_store = saved_store_;
    car_count = saved_count_;
    for (CarState& c : cars) c.motion_mode = kMotionSimulated;
    for (TerrainType& t : terrain_types) t.sound_1 = t.sound_2 = t.sound_3 = 0;
  }
  Store* saved_store_ = nullptr;
  int saved_count_ = 0;
};

}  // namespace

// The neighbours are fetched once and asked again after each change, so the answers must follow
// the store's present state: 0 while the key is absent, 1 once it is set.
TEST_F(SoundWiring, DataFolderAndTheGameStoresCarDataSource) {
  const SndhandNeighbours* n = sndhand_neighbours();
  EXPECT_STREQ(n->data_dir(), data_dir);
  EXPECT_EQ(n->has_car_data_source(), 0);
  store_set_string(main_store, "car data source", "sprint");
  EXPECT_EQ(n->has_car_data_source(), 1);
  // A key of that name in another section does not count.
  store_free(main_store);
  // The hook table was fetched before this swap, so the hook has to go through main_store at the
  // time of the call; a pointer kept from earlier would now be a freed store.
  main_store = store_create();
  store_set_section(main_store, "elsewhere");
  store_set_string(main_store, "car data source", "sprint");
  EXPECT_EQ(n->has_car_data_source(), 0);
}

TEST_F(SoundWiring, CarsAndTheirMotionComeFromTheRace) {
  const SndhandNeighbours* n = sndhand_neighbours();
  car_count = 3;
  cars[1].motion_mode = kMotionPath;
  EXPECT_EQ(n->car_count(), 3);
  EXPECT_EQ(n->car_motion_mode(0), kMotionSimulated);
  EXPECT_EQ(n->car_motion_mode(1), kMotionPath);
  // A slot outside the table is out of the running.
  EXPECT_EQ(n->car_motion_mode(-1), kMotionOut);
  // kCarSlots is the first index past the table, so together with -1 this checks both ends of the
  // range.
  EXPECT_EQ(n->car_motion_mode(kCarSlots), kMotionOut);
}

TEST_F(SoundWiring, TerrainSoundsAreTheSlideCrashAndRollLines) {
  const SndhandNeighbours* n = sndhand_neighbours();
  terrain_types[4].sound_1 = 5;
  terrain_types[4].sound_2 = 2;
  terrain_types[4].sound_3 = 0;
  // The outputs start at -1, which differs from the expected 5, 2 and 0, so a value left unwritten
  // shows up even for the roll sound, whose stored value is 0.
  int slide = -1, crash = -1, roll = -1;
  ASSERT_EQ(n->terrain_sounds(4, &slide, &crash, &roll), 1);
  EXPECT_EQ(slide, 5);
  EXPECT_EQ(crash, 2);
  EXPECT_EQ(roll, 0);
  EXPECT_EQ(n->terrain_sounds(-1, &slide, &crash, &roll), 0);
  // The return value tells whether the index names a terrain: 1 for a row of the table, 0 just
  // below it and just past its end.
  EXPECT_EQ(n->terrain_sounds(kTerrainTypes, &slide, &crash, &roll), 0);
}

namespace {

// The game sounds started on the few files they need (no device: the
// voices' fields show what would play), fed through the frame ring.
class GameSoundFeed : public SoundWiring {
 protected:
  void SetUp() override {
    SoundWiring::SetUp();
    sound_test_reset();
    sndhand_test_reset();
    framering_test_reset();
    // The base SetUp wired the neighbours before the resets above, so the wiring is made again on
    // the reset sound module.
    wiring_sound_neighbours();
    for (int i = 0; i < 7; ++i) sample("surfaces/8bsurf" + std::to_string(i));
    for (int i = 0; i < 6; ++i) sample("surfaces/8bsurfcrash" + std::to_string(i));
    for (int i = 0; i < 7; ++i) sample("crashes/8bcrash" + std::to_string(i));
    for (int i = 0; i < 7; ++i) sample("Cars/pop" + std::to_string(i));
    for (const char* name : {"surfaces/8broll0", "misc/susp", "crowds/mcrowd1", "music/interfaceL",
                             "music/interfaceR", "music/eorL", "music/eorR", "Cars/crackle",
                             "cars/ps_1", "cars/ps_2", "cars/ps_3", "Announcer/green flag/0"})
      sample(name);
    std::filesystem::create_directories(dir_.path() + "/data/graphs");
    // The stream is a temporary that closes at the end of the statement, so the table is on disk
    // before sndhand_init runs. The same holds for the sample files.
    std::ofstream(dir_.path() + "/data/graphs/surfsnd.txt")
        << "a: 1\nb: 2\nc: 3\nd: 4\ne: 5\nf: 6\ng: 7\n";
    // The data source and the car count are set before sndhand_init, because the wired neighbours
    // answer from main_store and car_count at the moment they are asked.
    store_set_string(main_store, "car data source", "sprint");
    car_count = 1;
    sndhand_init();
    sndhand_load_car_sounds(0, 1);
  }
  void TearDown() override {
    // The sound modules and the ring are reset while the neighbours and the store still exist; the
    // base TearDown then removes those.
    sndhand_test_reset();
    sound_test_reset();
    framering_test_reset();
    SoundWiring::TearDown();
  }
  // Writes a minimal sample under the temporary data folder: 64 equal bytes, looping, with the
  // loop's end at the sample's length. The name may hold subfolders, which are created first.
  void sample(const std::string& name) {
    ItsSample s;
    s.data8.assign(64, 10);
    s.looping = true;
    s.loop_end = 64;
    const std::vector<uint8_t> bytes = its_write(s);
    const std::string host = dir_.path() + "/data/sfx/" + name + ".its";
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    std::ofstream(host, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  TempDir dir_;
  // Members are initialised in the order they are declared, so dir_ must stay above chdir_, which
  // needs its path. They are destroyed in reverse, the folder last.
  ScopedChdir chdir_{dir_.path()};
};

}  // namespace

TEST_F(GameSoundFeed, TheFrameRingsPairsDriveTheFollowedCarsEngine) {
  int last = -1;
  framering_begin(&last, 1);
  // Both frames get the same values, so the expected numbers do not depend on which frame of the
  // pair a value is taken from.
  for (int f = 0; f <= 1; ++f) {
    PhysicsFrame* frame = framering_get(f);
    ASSERT_NE(frame, nullptr);
    frame->camera.follow_car = 0;
    frame->camera.forward = {0, 0, 1};
    frame->camera.right = {1, 0, 0};
    // -1 is no row of the terrain table, and terrain_sounds answers 0 for it.
    for (FrameCarRecord& c : frame->cars) c.dominant_terrain = c.impact_terrain = -1;
    // The expected numbers below follow from this speed. For the pitch, (1000 - 350) x 0.4 + 400 =
    // 660, and 660 x 0.0005314626 is about 0.3508.
    frame->cars[0].engine_rpm = 1000;
  }
  framering_feed_sounds(0);
  // Class 0 at 1000 rpm: the low sample at 0.55, the high one near 0.32.
  SoundVoice* low = sndhand_engine_voice(0, 0);
  SoundVoice* high = sndhand_engine_voice(0, 2);
  // These are fatal checks because both pointers are dereferenced below.
  ASSERT_NE(low, nullptr);
  ASSERT_NE(high, nullptr);
  EXPECT_NEAR(low->volume.load(), 0.55f, 1e-5f);
  EXPECT_NEAR(high->volume.load(), 0.3165f, 1e-3f);
  // The second pair gave the playing voice its pitch.
  EXPECT_NEAR(high->pitch.load(), ((1000 - 350) * 0.4f + 400) * 0.0005314626f, 1e-5f);
}

#include "presentation/escape_menu.h"
#include "presentation/loading.h"
#include "presentation/race_info.h"
#include "presentation/tags.h"
#include "race/race_event.h"

#include "presentation/params.h"

// Compares function addresses, so the wiring is checked without running any display code.
TEST(RaceSessionWiring, TheRaceReachesTheDisplayTagsLoadingScreensEscapeMenuAndParticleTables) {
  wiring_race_session();
  const RaceDisplayHooks& h = race_event_display_hooks();
  EXPECT_EQ(h.ri_init, &RI_Init);
  EXPECT_EQ(h.ri_set_message, &RI_SetMessage);
  EXPECT_EQ(h.cartag_update, &cartag_update);
  EXPECT_EQ(h.playerid_init, &playerid_init);
  EXPECT_EQ(h.free_loading_screen, &free_loading_screen);
  EXPECT_EQ(h.escape_menu_frame, &escape_menu_frame);
  // The skid marks' and dust's colours come from the particle tables.
  EXPECT_EQ(h.partgrph_load, &partgrph_load);
  // The hooks outlive the test, so they are cleared here; h is a reference into them and is not
  // read after this.
  race_event_set_program_hooks(nullptr);
  race_event_set_display_hooks(nullptr);
  race_event_set_input_sound_hooks(nullptr);
  race_event_set_replay_hooks(nullptr);
  race_event_set_driver_hooks(nullptr);
  race_event_set_car_neighbours(nullptr);
}

#include "GameStructure/sif.h"
#include "career/garage.h"
#include "career/results_text.h"
#include "catalogue/carlist.h"
#include "race/race_results.h"
#include "shell/named_functions.h"

TEST(CareerWiring, CareerSessionsReachTheGarageCarThePlayerAndTheFastestLapRule) {
  // Clearing first means that hooks left by an earlier test cannot satisfy the checks.
  race_event_set_career_hooks(nullptr);
  wiring_career();
  const RaceCareerHooks& h = race_event_career_hooks();
  EXPECT_EQ(h.garage_car, &garage_current_car);
  EXPECT_EQ(h.find_best_practice_lap, &results_find_best_practice_lap);
  // The name and number are stored after the wiring, so the hooks must read career when called,
  // not hold copies made by wiring_career.
  std::snprintf(career.player_name, sizeof career.player_name, "%s", "Dale");
  career.car_number = 7;
  EXPECT_STREQ(h.player_name(), "Dale");
  EXPECT_EQ(h.career_number(), 7);
  EXPECT_EQ(h.garage_sponsor(), nullptr);  // no garage car
  EXPECT_EQ(h.garage_car_class(), 0);      // nor its class
  EXPECT_EQ(h.class_name, &carlist_get_class_name);
  sif_test_reset();
  race_event_set_career_hooks(nullptr);
  race_event_set_car_neighbours(nullptr);
  named_functions_test_reset();
}
