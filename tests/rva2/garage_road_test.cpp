// The garage's road through the whole program in this process, on the data
// the demo builder writes, headless and on a fake clock: a career begins,
// the garage's race shop sells the player a used stocker, the gears are
// tuned and the set-up saved, and the car is driven in a practice of its
// own; back in the garage the parts page sells it a new engine, the tuning
// is reset and the saved set-up loaded again, and the car is driven once
// more. The menus are worked with their hotkeys through the event queue,
// and buttons without a letter of their own by their scripts, as a press
// runs them. In both practices the arrow-key driver takes the car round
// the oval, allowed to run as fast as the bends let it, and the director
// notes the car's best speed down the first straight, where the throttle
// stays open: the new engine makes it faster.
//
// With RVA2_TEST_FRAMES naming a folder, each page is written there as a
// PPM file when it first comes up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "GameStructure/sif.h"
#include "GameStructure/sif_shell_groups.h"
#include "GameStructure/sif_yard.h"
#include "QS2DriverDirect3D8/d3d8_interface.h"
#include "career/garage.h"
#include "career/shop.h"
#include "core/crc32.h"
#include "devices/rawevent.h"
#include "devices/sndhand.h"
#include "platform/input.h"
#include "platform/window.h"
#include "presentation/escape_menu.h"
#include "presentation/skin.h"
#include "race/car.h"
#include "race/race_event.h"
#include "replay/replay.h"
#include "rva2/wiring.h"
#include "shell/message_box.h"
#include "shell/shell.h"
#include "shell/shell_meshes.h"
#include "store/store.h"
#include "store/thread_context.h"
#include "tests/rva2/shell_pages.h"
#include "tests/support/arrow_key_driver.h"
#include "tests/support/demo_home.h"
#include "tests/support/fake_time.h"
#include "tests/support/fatal.h"
#include "tests/support/menu_walk.h"
#include "tests/support/probe_pixels.h"
#include "tools/demo/qs2_demo.h"

namespace {

constexpr double kMenuStep = 0.02;      // game seconds a pass in the menus
constexpr double kRaceStep = 4.0 / 57;  // four physics frames a pass in the race
constexpr int kMaxPasses = 8000;        // a road that never ends fails
constexpr double kDriveSeconds = 50.0;  // each practice, once the player has the car
constexpr float kStepsPerSecond = 57.0f;
constexpr int kWindowWidth = 160, kWindowHeight = 120;
constexpr uint32_t kKeyReturn = 0x1C;  // the DirectInput code of Return
constexpr float kBrakingDrop = 2.0f;   // m/s below the best: the braking began
constexpr int kUsedCarCost = 6000;     // the used stocker the player buys
constexpr const char* kSetupName = "Road test";

// One step of the road: on `page`, type `key` (a hotkey) or run the script
// of `button`, then wait for `next`; `box` answers the box that comes up
// with its OK caption's key.
struct Step {
  const char* page;
  const char* key;
  const char* button;
  const char* next;
  bool box = false;
};

void fail(const std::string& why);

// What the director saw.
struct Road {
  FakeTime* time = nullptr;
  int passes = 0;
  MenuWalk walk{fail};  // its step, and the passes on the page of the step
  int box_passes = 0;
  std::vector<std::string> pages;  // each page first seen
  int races = 0;
  bool racing = false;
  bool braked = false;  // the first braking of the practice came
  double driven_seconds = 0;
  int leaving = 0;  // the keys of the escape menu pressed
  std::unique_ptr<ArrowKeyDriver> driver;
  float best_speed[2] = {0, 0};  // m/s, the player's car in each practice
  // Garage figures along the road.
  int money_after_car = -1, money_after_engine = -1, garage_count = 0;
  int engine_level = -1;
  float tuned_final_drive = 0, reset_final_drive = 0, loaded_final_drive = 0;
  int shown_max_speed[2] = {0, 0};  // the garage page's "max speed" of the car
  bool setup_saved = false;
  std::string failure;
  // The car-view road: what the garage's car view wore each time the
  // garage page was drawn, and what it should have worn.
  bool view_road = false;
  std::vector<std::pair<std::string, std::string>> garage_paints;  // worn, the player's car
  std::vector<uint32_t> garage_paint_crcs;                   // of the composed paint each time
  std::vector<std::string> practice_class, practice_record;  // each practice page
};
Road road;

void fail(const std::string& why) {
  if (road.failure.empty()) road.failure = why;
  plat::msg_post_quit(99);
}

int shown_max_speed() {
  Store* s = qsshell_store();
  store_push_section(s, format_temp("garage car %d", garage_current_index()));
  const int v = store_get_int(s, "max speed", -1);
  store_pop_section(s);
  return v;
}

// The road, step by step; the checks between steps are in `after`.
const std::vector<Step>& garage_steps() {
  static const std::vector<Step> kSteps = {
      {"MainMenu", "c", nullptr, "SeasonMenu"},
      {"SeasonMenu", "g", nullptr, "CarOptionsMenu"},
      {"CarOptionsMenu", "y", nullptr, "CarYard"},
      {"CarYard", nullptr, "find used car", "CarYard"},
      {"CarYard", "u", nullptr, "CarYard", true},
      {"CarYard", "b", nullptr, "CarOptionsMenu"},
      {"CarOptionsMenu", "t", nullptr, "TuneMenu"},
      {"TuneMenu", "g", nullptr, "TunePerformance"},
      {"TunePerformance", nullptr, "pbFinalDriveUp", "TunePerformance"},
      {"TunePerformance", "d", nullptr, "TuneMenu"},
      {"TuneMenu", "s", nullptr, "SaveSetup"},
      {"SaveSetup", nullptr, "type set-up name", "SaveSetup", true},
      {"SaveSetup", "b", nullptr, "TuneMenu"},
      {"TuneMenu", "b", nullptr, "CarOptionsMenu"},
      {"CarOptionsMenu", "b", nullptr, "SeasonMenu"},
      {"SeasonMenu", "r", nullptr, "RaceMenu"},
      {"RaceMenu", "p", nullptr, "PracticeTrack"},
      {"PracticeTrack", "p", nullptr, "PracticeMenu"},
      {"PracticeMenu", "r", nullptr, "NonEventPracticeResults"},  // the first practice
      {"NonEventPracticeResults", "c", nullptr, "PracticeTrack"},
      {"PracticeTrack", "b", nullptr, "RaceMenu"},
      {"RaceMenu", "b", nullptr, "SeasonMenu"},
      {"SeasonMenu", "g", nullptr, "CarOptionsMenu"},
      {"CarOptionsMenu", "p", nullptr, "Parts"},
      {"Parts", nullptr, "pbEngineUp", "Parts"},
      {"Parts", nullptr, "pbPurchaseEngine", "Parts", true},
      {"Parts", "b", nullptr, "CarOptionsMenu"},
      {"CarOptionsMenu", "t", nullptr, "TuneMenu"},
      {"TuneMenu", "g", nullptr, "TunePerformance"},
      {"TunePerformance", "r", nullptr, "TunePerformance"},
      {"TunePerformance", "d", nullptr, "TuneMenu"},
      {"TuneMenu", "l", nullptr, "LoadSetup"},
      {"LoadSetup", nullptr, "pbLoadSlot2", "TuneMenu", true},
      {"TuneMenu", "b", nullptr, "CarOptionsMenu"},
      {"CarOptionsMenu", "b", nullptr, "SeasonMenu"},
      {"SeasonMenu", "r", nullptr, "RaceMenu"},
      {"RaceMenu", "p", nullptr, "PracticeTrack"},
      {"PracticeTrack", "p", nullptr, "PracticeMenu"},
      {"PracticeMenu", "r", nullptr, "NonEventPracticeResults"},  // the second practice
      {"NonEventPracticeResults", "c", nullptr, "PracticeTrack"},
      {"PracticeTrack", "b", nullptr, "RaceMenu"},
      {"RaceMenu", "b", nullptr, "SeasonMenu"},
      {"SeasonMenu", "b", nullptr, "GameMenu"},
      {"GameMenu", "b", nullptr, "MainMenu"},
      {"MainMenu", "x", nullptr, "MainMenu", true},  // the quit question: Quit
  };
  return kSteps;
}

// The car-view road: the quick race's car page steps through the shop's
// cars first; then a new career's garage, its yard looked at, a purchase
// there, and the garage again.
const std::vector<Step>& view_steps() {
  static const std::vector<Step> kSteps = {
      {"MainMenu", "q", nullptr, "QuickRaceCar"},
      {"QuickRaceCar", "s", nullptr, "QuickRaceCar"},
      {"QuickRaceCar", "n", nullptr, "QuickRaceCar"},
      {"QuickRaceCar", "b", nullptr, "MainMenu"},
      {"MainMenu", "c", nullptr, "SeasonMenu"},
      {"SeasonMenu", "g", nullptr, "CarOptionsMenu"},
      {"CarOptionsMenu", "y", nullptr, "CarYard"},
      {"CarYard", "n", nullptr, "CarYard"},  // looked at, not bought
      {"CarYard", "b", nullptr, "CarOptionsMenu"},
      {"CarOptionsMenu", "y", nullptr, "CarYard"},
      {"CarYard", nullptr, "find used car", "CarYard"},
      {"CarYard", "u", nullptr, "CarYard", true},
      {"CarYard", "b", nullptr, "CarOptionsMenu"},
      {"CarOptionsMenu", "b", nullptr, "SeasonMenu"},
      {"SeasonMenu", "g", nullptr, "CarOptionsMenu"},
      {"CarOptionsMenu", nullptr, "the end", ""},
  };
  return kSteps;
}

const std::vector<Step>& steps() { return road.view_road ? view_steps() : garage_steps(); }

// The paint the car views wear last ("car0.tex"), as the skins hand it to
// the texture manager: its checksum.
uint32_t g_paint_crc = 0;
void note_memory_texture(const char* name, void* pixels, uint32_t size, bool alpha, bool halve) {
  if (std::string(name) == "car0.tex") g_paint_crc = crc32(pixels, int64_t(size) * size * 2);
  D3D8_AddMemoryTexture(name, pixels, size, alpha, halve);
}
void note_paints() {
  skin_set_neighbours(record_ptr(SkinNeighbours{
      .add_memory_texture = note_memory_texture,
      .load_car_sounds = sndhand_load_car_sounds,
      .replay_set_car_skin = replay_set_car_skin,
      .replay_set_car_number = replay_set_car_number,
      .replay_set_car_sponsor = replay_set_car_sponsor,
      .replay_playing = race_event_playback_on,
  }));
}

// What a step leaves to look at, noted when its next page has come.
void after(const Step& s) {
  const std::string done = s.button ? s.button : s.key;
  const std::string page = s.page;
  GarageCar* g = garage_current_car();
  if (page == "CarYard" && done == "u") {
    road.garage_count = garage_count();
    road.money_after_car = career.money;
  } else if (page == "TunePerformance" && done == "d" && g && road.tuned_final_drive == 0) {
    road.tuned_final_drive = g->final_drive;
  } else if (page == "SaveSetup" && done == "type set-up name") {
    road.setup_saved = std::filesystem::exists(std::string("data/setups/") + kSetupName + ".str");
  } else if (page == "RaceMenu" && done == "p") {
    // The practice page: the garage car's class and its record on the
    // track on show.
    if (!qsshell_page_has_control("PracticeTrack", "strClass") ||
        !qsshell_page_has_control("PracticeTrack", "grTrackRecord"))
      fail("the practice page shows no class or record");
    road.practice_class.push_back(shell_text("best time", "class"));
    road.practice_record.push_back(
        shell_text(group_current_section(qsshell_store(), "practice track"), "track record lap"));
  } else if (page == "CarOptionsMenu" && done == "p" && g) {
    road.shown_max_speed[0] = shown_max_speed();
  } else if (page == "Parts" && done == "pbPurchaseEngine" && g) {
    road.engine_level = g->engine_level;
    road.money_after_engine = career.money;
    road.shown_max_speed[1] = shown_max_speed();
  } else if (page == "TunePerformance" && done == "d" && g) {
    road.reset_final_drive = g->final_drive;
  } else if (page == "LoadSetup" && g) {
    road.loaded_final_drive = g->final_drive;
  }
}

void act(const Step& s) {
  const std::string button = s.button ? s.button : "";
  if (s.key) {
    road.walk.type(s.key);
  } else if (button == "find used car") {
    // The yard's next-car button until the used stocker is on show.
    for (size_t i = 0; i < sif_current_yard()->size(); ++i) {
      const int entry = sif_yard_entry();
      if (entry >= 0 && shop_car_cost(entry) == kUsedCarCost) return;
      road.walk.press("pbNextYardCar");
    }
    fail("the yard has no car for $6,000");
  } else if (button == "the end") {
    plat::msg_post_quit(0);
  } else if (button == "type set-up name") {
    // Typed into the first free row's edit box ("" is the row of ".."),
    // then Return as the box's script runs it.
    Store* st = qsshell_store();
    store_push_section(st, "saved setups");
    store_set_string(st, "save setup 2", kSetupName);
    store_pop_section(st);
    road.walk.press("ebSaveSetup2");
  } else {
    road.walk.press(s.button);
  }
}

void in_menus() {
  road.time->advance_seconds(kMenuStep);
  road.driver.reset();
  road.racing = false;
  const std::string page = qsshell_current_page_name();
  if (qsshell_message_box_up()) {
    const bool asked = road.walk.step > 0 && steps()[road.walk.step - 1].box;
    if (!asked) return fail("a box came up on " + page);
    if (road.box_passes++ < 2) return;  // drawn first
    save_screen(("garage_box_" + std::to_string(road.walk.step)).c_str());
    road.box_passes = 0;
    road.walk.type(menu_walk_box_key("ok text").c_str());  // the OK caption's key
    return;
  }
  // A lap that entered the records brings the best-times page first:
  // Continue goes on to the page the road waits for.
  if (page == "BestTimes") {
    if (!road.walk.drawn(2)) return;
    road.walk.type("b");
    return;
  }
  if (road.walk.step >= steps().size()) return;
  const Step& s = steps()[road.walk.step];
  const bool came = !road.walk.waiting_for.empty();
  if (!road.walk.arrived(page)) return;
  if (came) after(steps()[road.walk.step - 1]);
  if (page != s.page) return fail("the road expected " + std::string(s.page) + ", not " + page);
  if (!road.walk.drawn(2)) return;  // each page drawn first
  if (std::find(road.pages.begin(), road.pages.end(), page) == road.pages.end()) {
    road.pages.push_back(page);
    save_screen(("garage_" + page).c_str());
  }
  if (road.view_road && page == "CarOptionsMenu") {
    const int view = qsshell_find_control(qsshell_find_page("CarOptionsMenu"), "meshCar");
    const GarageCar* g = garage_current_car();
    road.garage_paints.push_back({qsshell_mesh_paint(qsshell_mesh_view_mesh(view)),
                                  std::string("garage cars|") + (g && g->skin ? g->skin : "")});
    road.garage_paint_crcs.push_back(g_paint_crc);
  }
  act(s);
  road.walk.done(s.next);
}

// Escape, Up to Exit, Return: one key a pass.
void leave_race() {
  static const uint32_t kKeys[] = {DIK_ESCAPE, DIK_UP, kKeyReturn};
  if (road.leaving >= 3) return;
  if (road.leaving > 0 && !escape_menu_is_open()) return;
  const uint32_t key = kKeys[road.leaving++];
  if (!plat::input_inject_key(key, true) || !plat::input_inject_key(key, false))
    fail("the queue refused a key of the escape menu");
}

void in_race() {
  road.time->advance_seconds(kRaceStep);
  if (!road.racing) {
    road.racing = true;
    ++road.races;
    road.leaving = 0;
    road.driven_seconds = 0;
    road.braked = false;
  }
  if (road.leaving) return leave_race();
  const int p = race_event_player_car();
  if (p < 0 || p >= car_count || cars[p].control_source != kControlPlayer) return;
  if (road.driven_seconds > kDriveSeconds) {
    if (road.driver && !road.driver->release_all()) fail("the queue refused an arrow key");
    road.driver.reset();
    road.driven_seconds = 0;
    return leave_race();
  }
  if (!road.driver) {
    // As fast as the bends allow: the straights show what the engine gives.
    ArrowKeyDriverSettings flat_out;
    flat_out.top_speed = 80.0f;
    road.driver = std::make_unique<ArrowKeyDriver>(p, flat_out);
  }
  if (!road.driver->drive()) fail("the queue refused an arrow key");
  road.driven_seconds += kRaceStep;
  const float speed = cars[p].speed * kStepsPerSecond / kDemoUnitsPerMetre;
  // The best speed down the first straight, up to the braking for the
  // bend: until then the driver holds the throttle, so the speed there is
  // the engine's alone.
  float& best = road.best_speed[std::min(road.races, 2) - 1];
  if (speed < best - kBrakingDrop) road.braked = true;
  if (!road.braked) best = std::max(best, speed);
}

void director() {
  if (++road.passes > kMaxPasses) return fail("the road did not end");
  if (road.passes == 1) {
    menu_walk_fake_waits(road.time);
    menu_walk_hold_window(kWindowWidth, kWindowHeight);
    if (road.view_road) note_paints();
  }
  if (race_event_is_running()) return in_race();
  if (qsshell_is_active()) return in_menus();
  road.time->advance_seconds(kMenuStep);
}

TEST(GarageRoad, BuyTuneSaveRaceThenANewEngineAndTheSavedSetupRaceFaster) {
  DemoHome demo(RVA2_MKDEMO_PATH);
  ASSERT_TRUE(demo.built()) << demo.builder_errors();
  FakeTime time;
  road = Road();
  road.time = &time;
  sif_shell_groups_test_reset();
  const int code = menu_walk_run(director, "-nointro -noexecheck");
  road.driver.reset();

  std::printf("races %d, best speeds %.2f and %.2f m/s, shown max speed %d and %d\n", road.races,
              double(road.best_speed[0]), double(road.best_speed[1]), road.shown_max_speed[0],
              road.shown_max_speed[1]);
  ASSERT_EQ(road.failure, "") << "at step " << road.walk.step;
  EXPECT_EQ(code, 0);
  EXPECT_EQ(road.walk.step, steps().size());
  // The used stocker bought from a career's starting $10,000.
  EXPECT_EQ(road.garage_count, 2);
  EXPECT_EQ(road.money_after_car, 10000 - kUsedCarCost);
  // Gears tuned and saved; the reset and the loaded set-up.
  EXPECT_TRUE(road.setup_saved);
  EXPECT_NEAR(road.tuned_final_drive, road.reset_final_drive + 0.05f, 1e-4);
  EXPECT_FLOAT_EQ(road.loaded_final_drive, road.tuned_final_drive);
  // The practice's price, then the street engine's $2,500.
  EXPECT_EQ(road.engine_level, 1);
  EXPECT_EQ(road.money_after_engine, road.money_after_car - 250 - 2500);
  EXPECT_GT(road.shown_max_speed[1], road.shown_max_speed[0]);
  // The practice page shows the car's class and its record on the track:
  // none before the first practice, the first practice's after it.
  ASSERT_EQ(road.practice_class.size(), 2u);
  EXPECT_EQ(road.practice_class[0], "Pro Stock");
  EXPECT_EQ(road.practice_class[1], "Pro Stock");
  EXPECT_EQ(road.practice_record[0], "--.--");
  EXPECT_NE(road.practice_record[1], "--.--");
  EXPECT_NE(road.practice_record[1], "");
  // Two practices, the second one faster down the straight.
  EXPECT_EQ(road.races, 2);
  EXPECT_GT(road.best_speed[0], 20.0f);
  EXPECT_GT(road.best_speed[1], road.best_speed[0] * 1.005f)
      << "best speeds " << road.best_speed[0] << " and " << road.best_speed[1] << " m/s";
}

// The garage's car view wears the player's car, with his number: after the
// quick race's car page showed other cars of the shop, after the yard
// showed others (its view shares the model), and after a car bought there.
TEST(GarageRoad, TheGarageCarViewWearsThePlayersCarAfterTheShopsCars) {
  DemoHome demo(RVA2_MKDEMO_PATH);
  ASSERT_TRUE(demo.built()) << demo.builder_errors();
  FakeTime time;
  road = Road();
  road.time = &time;
  road.view_road = true;
  sif_shell_groups_test_reset();
  const int code = menu_walk_run(director, "-nointro -noexecheck");
  ASSERT_EQ(road.failure, "") << "at step " << road.walk.step;
  EXPECT_EQ(code, 0);
  EXPECT_EQ(road.walk.step, steps().size());
  ASSERT_EQ(road.garage_paints.size(), 4u);
  for (const auto& [worn, players] : road.garage_paints) EXPECT_EQ(worn, players);
  // Back from the yard the bought car wears the paint the garage page
  // composes for it when it opens: the player's number on it.
  ASSERT_EQ(road.garage_paint_crcs.size(), 4u);
  EXPECT_EQ(road.garage_paint_crcs[0], road.garage_paint_crcs[1]);
  EXPECT_EQ(road.garage_paint_crcs[2], road.garage_paint_crcs[3]);
  EXPECT_NE(road.garage_paint_crcs[0], 0u);
}

}  // namespace
