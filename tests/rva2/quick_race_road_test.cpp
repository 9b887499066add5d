// The player's road through the game, the program's own whole run in this
// process: its start-up and wiring on the data the demo builder writes into
// a scratch folder, its message loop and shutdown, headless. The menus are
// worked with their hotkeys through the event queue, as the keyboard's
// would be: Quick race, Next, Race. A real race session on the demo oval
// follows, against computer drivers; once the rolling start hands the
// player the car, the arrow-key driver of the test support presses the
// keys through the same queue, the demo bindings and the input actions.
// The race ends on the player's finish (a player still out long after the
// computer cars' finish leaves it through the escape menu), the results
// page comes up, Continue goes back to the main menu, and Quit on its
// question ends the program through its normal shutdown.
//
// A shorter road leaves the race by the escape menu's Exit at a player's
// own pace and comes back to the results page all the same.
//
// The race is run as a player would set it on the options pages: one lap
// against three computer cars on a wet track with full damage. While it
// runs, what a player would see and hear is counted: dents and damage,
// wheels on wet ground, mud on the visor, smoke from a failing engine (one
// computer car's engine is worn close to failure at the green flag), the
// crowd and the engine's voices.
//
// A fake clock drives the game: each pass of the main loop moves it on four
// physics frames in the race (the player's keys are decided once a
// displayed frame, about 14 times a second) and a fiftieth of a second in
// the menus; the splash and billboard pictures wait on it too. The director
// of the road is the oldest entry of the callback stack, so it runs first
// in every pass of the loop. With RVA2_TEST_FRAMES naming a folder, the
// pages and a few race frames are written there as PPM files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "GameStructure/sif.h"
#include "GameStructure/sif_saved_games.h"
#include "GameStructure/sif_shell_groups.h"
#include "Particles/particles.h"
#include "Particles/qs3_emitter.h"
#include "QS2/engine.h"
#include "Sound/sound.h"
#include "Sound/sound_types.h"
#include "career/garage.h"
#include "career/results_text.h"
#include "career/saved_game.h"
#include "catalogue/carfonts.h"
#include "catalogue/carlist.h"
#include "catalogue/language.h"
#include "catalogue/skinlist.h"
#include "catalogue/tracklist.h"
#include "devices/event.h"
#include "devices/rawevent.h"
#include "devices/sndhand.h"
#include "platform/input.h"
#include "platform/window.h"
#include "presentation/escape_menu.h"
#include "presentation/loading.h"
#include "presentation/visor_mud.h"
#include "race/car.h"
#include "race/lap_tracking.h"
#include "race/race_event.h"
#include "race/race_state_hash.h"
#include "replay/replay.h"
#include "replay/replay_file.h"
#include "rva2/program_loop.h"
#include "rva2/wiring.h"
#include "shell/input_hook.h"
#include "shell/language_texts.h"
#include "shell/message_box.h"
#include "shell/shell.h"
#include "shell/shell_meshes.h"
#include "store/main_store.h"
#include "store/store.h"
#include "store/thread_context.h"
#include "tests/rva2/shell_pages.h"
#include "tests/support/arrow_key_driver.h"
#include "tests/support/demo_home.h"
#include "tests/support/demo_shell_fixture.h"
#include "tests/support/fake_time.h"
#include "tests/support/fatal.h"
#include "tests/support/hook_fixture.h"
#include "tests/support/menu_walk.h"
#include "tests/support/probe_pixels.h"
#include "tools/demo/terrain_demo.h"
#include "tools/mkdemo/demo.h"

namespace {

constexpr int kLaps = 1;
constexpr int kOpponents = 3;
constexpr int kResultRows = 8;
constexpr double kMenuStep = 0.02;      // game seconds a pass in the menus
constexpr double kRaceStep = 4.0 / 57;  // four physics frames a pass in the race
constexpr int kMaxPasses = 20000;
constexpr int kWindowWidth = 160,
              kWindowHeight = 120;  // pixels       // a road that never ends fails
// A player not finished this long after the green flag gives up: Escape,
// and Exit (the last line, one up from the first) on the escape menu.
constexpr double kGiveUpSeconds = 60.0 * kLaps + 30.0;
// The state two runs of the same race are compared in: so long after the
// green flag, when the player leaves.
constexpr double kCompareSeconds = 20.0;
constexpr uint32_t kKeyReturn = 0x1C;  // the DirectInput code of Return
// The options the player sets: the track's wetness in percent (the wet
// end of its pictures) and full damage.
constexpr int kTrackWetnessPercent = 100;
constexpr int kFullDamage = 2;
// How far the first computer car's engine is worn at the green flag: a
// car smokes above seven tenths.
constexpr double kWornEngine = 0.8;
// Surface codes of the wet oval: mud (8 wet, 10 damp) and standing water.
constexpr int kWetMud = 8, kDampMud = 10;

// What the player saw and heard in the race.
struct Seen {
  int race_passes = 0;
  int driven_passes = 0;   // passes with the player's car in the player's hands
  int damage_events = 0;   // passes in which some car's damage grew
  int wet_wheels = 0;      // wheel samples on the wet track's mud or water
  int dry_wheels = 0;      // wheel samples on dry dirt (code 0)
  int mud_splats = 0;      // most splats on the visor at one time
  int smoke = 0;           // most smoke particles of the worn engine alive at once
  int crowd = 0;           // passes with the crowd's voice playing aloud
  int engine = 0;          // passes with the player's engine voices playing
  int engine_first = 0;    // ... its first voice among them
  int engine_in_tune = 0;  // ... of them, the first voice at the pitch its revs give
  std::vector<int> laps;   // the most laps each car completed
  int player_finish_hundredths = -1;
};

void fail(const std::string& why);

// What the director saw on the road.
struct Road {
  FakeTime* time = nullptr;
  int passes = 0;
  std::vector<std::string> reached;  // pages and the race, in order
  std::vector<uint8_t> replay;       // "race.tmp" as the run left it
  MenuWalk walk{fail};               // the page the last key should lead to
  int main_menu_drawn = 0;
  int quit_question = 0;
  int race_cars = 0;
  int player_car = -1;
  Seen seen;
  float previous_damage[kCarSlots] = {};
  int smoking_car = -1;     // the computer car with the worn engine
  double race_seconds = 0;  // game time since the green flag
  double leave_after = kGiveUpSeconds;
  int gave_up = 0;  // the steps of leaving through the escape menu
  // A player's own timing: each key of the escape menu let go a pass after
  // its press, and Escape pressed while the results billboard shows.
  bool slow_keys = false;
  uint32_t held_key = 0;      // pressed, to be let go at the next pass
  int billboard_escapes = 0;  // Escapes pressed over the billboard
  uint32_t billboard_ms = 0;  // the fake clock's time waited after the race
  std::vector<ResultRow> rows;
  // The results page's Laps: its page opened once, its rows as they stood.
  bool lap_times = false;
  std::vector<std::string> lap_rows;
  std::string player_row;  // the player's name and number as the rows show them
  int num_races = -1;
  std::unique_ptr<ArrowKeyDriver> driver;  // the player's keys, once the player has the car
  std::vector<uint64_t> state_hashes;      // the cars' state hash, each pass of the race
  std::string failure;
};
Road road;

void fail(const std::string& why) {
  if (road.failure.empty()) road.failure = why;
  plat::msg_post_quit(99);
}

void shell_set(const char* section, const char* key, int value) {
  Store* s = qsshell_store();
  store_push_section(s, section);
  store_set_int(s, key, value);
  store_pop_section(s);
}

void note(const std::string& what) {
  if (road.reached.empty() || road.reached.back() != what) road.reached.push_back(what);
}

// What the road's race showed, for the checks' messages.
std::string seen_text() {
  const Seen& s = road.seen;
  std::string t = "race passes " + std::to_string(s.race_passes) + ", driven " +
                  std::to_string(s.driven_passes) + ", damage events " +
                  std::to_string(s.damage_events) + ", wheels wet " + std::to_string(s.wet_wheels) +
                  " dry " + std::to_string(s.dry_wheels) + ", mud splats " +
                  std::to_string(s.mud_splats) + ", smoke " + std::to_string(s.smoke) + ", crowd " +
                  std::to_string(s.crowd) + ", engine " + std::to_string(s.engine) +
                  " (first voice " + std::to_string(s.engine_first) + ", in tune " +
                  std::to_string(s.engine_in_tune) + "), laps";
  for (int laps : s.laps) t += " " + std::to_string(laps);
  return t + (road.gave_up ? ", the player gave up" : "");
}

void watch_race() {
  Seen& s = road.seen;
  ++s.race_passes;
  road.state_hashes.push_back(race_state_hash());
  const int p = road.player_car;
  if (s.laps.size() < size_t(car_count)) s.laps.resize(size_t(car_count), 0);
  for (int i = 0; i < car_count; ++i) {
    const CarState& c = cars[i];
    float damage = 0;
    for (float d : c.part_damage) damage += d;
    if (damage > road.previous_damage[i]) ++s.damage_events;
    road.previous_damage[i] = damage;
    // The first crossing of the line starts the race: laps done are one fewer.
    s.laps[size_t(i)] = std::max(s.laps[size_t(i)], LT_GetCarLaps(i) - 1);
    if (c.motion_mode != kMotionSimulated) continue;
    for (const CarWheel& w : c.wheels) {
      if (w.terrain == kWetMud || w.terrain == kDampMud || w.terrain == kTerrainDemoWater)
        ++s.wet_wheels;
      else if (w.terrain == 0)
        ++s.dry_wheels;
    }
  }
  int splats = 0;
  for (int layer = 0; layer < kVisorMudLayers; ++layer) splats += visor_mud_layer_count(layer);
  s.mud_splats = std::max(s.mud_splats, splats);
  if (const QS3Emitter* smoke = Particles_GetSmokeEmitter(road.smoking_car))
    s.smoke = std::max(s.smoke, smoke->live_count);
  if (const SoundVoice* crowd = sndhand_crowd_voice())
    s.crowd += Sound_VoicePlaying(crowd) && crowd->volume.load() > 0.0f;
  if (p >= 0 && p < car_count) {
    int playing = 0;
    for (int v = 0; v < 3; ++v) playing += Sound_VoicePlaying(sndhand_engine_voice(p, v));
    s.engine += playing > 0;
    // The engine's first voice (quiet at high revs) plays its sample at
    // (2 x revs + 1500) / 3763 of its rate, lowered only in the half second
    // of stutter after an exhaust pop.
    const SoundVoice* first = sndhand_engine_voice(p, 0);
    if (first && Sound_VoicePlaying(first)) {
      ++s.engine_first;
      const float in_tune = (2.0f * cars[p].engine_rpm + 1500.0f) / 3763.2f;
      s.engine_in_tune += std::fabs(first->pitch.load() / in_tune - 1.0f) < 0.05f;
    }
    if (LT_GetCarFinishPlace(p) >= 0 && s.player_finish_hundredths < 0)
      s.player_finish_hundredths = int(LT_GetCarFinishTime(p) * 100.0f);
  }
}

// Escape, Up to Exit, Return: one key a pass.
void give_up() {
  static const uint32_t kSteps[] = {DIK_ESCAPE, DIK_UP, kKeyReturn};
  if (road.held_key) {
    if (!plat::input_inject_key(road.held_key, false)) fail("the queue refused a key's release");
    road.held_key = 0;
    return;
  }
  if (road.gave_up >= 3) return;
  if (road.gave_up > 0 && !escape_menu_is_open()) return;  // the menu comes up first
  const uint32_t key = kSteps[road.gave_up++];
  if (road.slow_keys) {
    road.held_key = key;
    if (!plat::input_inject_key(key, true)) fail("the queue refused a key of the escape menu");
    return;
  }
  if (!plat::input_inject_key(key, true) || !plat::input_inject_key(key, false))
    fail("the queue refused a key of the escape menu");
}

void in_race() {
  road.time->advance_seconds(kRaceStep);
  note("race");
  road.race_cars = car_count;
  road.player_car = race_event_player_car();
  const RaceState& state = race_event_state();
  if (road.gave_up) return give_up();
  if (state.started) road.race_seconds += kRaceStep;
  if (road.race_seconds > road.leave_after) {
    if (road.driver && !road.driver->release_all()) fail("the queue refused an arrow key");
    return give_up();
  }
  if (state.started && road.smoking_car < 0) {
    road.smoking_car = road.player_car == 0 ? 1 : 0;
    cars[road.smoking_car].engine_damage = kWornEngine;
  }
  watch_race();
  const int p = road.player_car;
  if (p >= 0 && p < car_count && cars[p].control_source == kControlPlayer &&
      !state.player_finished) {
    ++road.seen.driven_passes;
    if (!road.driver) road.driver = std::make_unique<ArrowKeyDriver>(p);
    if (!road.driver->drive()) fail("the queue refused an arrow key");
  } else if (road.driver) {
    if (!road.driver->release_all()) fail("the queue refused an arrow key");
  }
  if (road.seen.race_passes % 500 == 250)
    save_screen(("road_race_" + std::to_string(road.seen.race_passes)).c_str());
}

void read_results() {
  road.rows = read_result_rows(kResultRows);
  store_push_section(main_store, "");
  road.num_races = store_get_int(main_store, "num races", -1);
  const char* name = store_get_string(main_store, "quick race name", "");
  road.player_row = std::string(name ? name : "") + " (" +
                    std::to_string(store_get_int(main_store, "quick race number", -1)) + ")";
  store_pop_section(main_store);
}

void in_menus() {
  road.time->advance_seconds(kMenuStep);
  const std::string page = qsshell_current_page_name();
  // A lap that entered the records brings the best-times page over the
  // results.
  const bool records_page = road.walk.waiting_for == "QuickRaceResults" && page == "BestTimes";
  if (records_page)
    road.walk.waiting_for.clear();
  else if (!road.walk.arrived(page))
    return;
  if (qsshell_message_box_up()) {
    if (road.quit_question++ < 2) return;  // drawn first
    note("quit question");
    road.walk.type("y", "");  // Yes, as the question's caption shows
    return;
  }
  note(page);
  if (page == "MainMenu" && road.reached.size() == 1) {
    if (road.main_menu_drawn++ == 0) return;  // drawn once first
    save_screen("road_main_menu");
    // Full damage, as the game options page sets it.
    store_push_section(main_store, "");
    store_set_int(main_store, "car damage", kFullDamage);
    store_pop_section(main_store);
    road.walk.type("q", "QuickRaceCar");
  } else if (page == "QuickRaceCar") {
    road.walk.type("r", "QuickRaceTrack");
  } else if (page == "QuickRaceTrack") {
    // The quick race's options: laps, opponents and the track's wetness.
    shell_set("quick race info", "quick race laps", kLaps);
    shell_set("quick race info", "quick race opponents", kOpponents);
    shell_set("quick race info", "track wetness", kTrackWetnessPercent);
    road.walk.type("r", "QuickRaceResults");
  } else if (page == "BestTimes") {
    road.walk.type("b", "QuickRaceResults");  // Continue
  } else if (page == "QuickRaceResults") {
    if (road.rows.empty()) return read_results();  // drawn once first
    save_screen("road_results");
    if (road.lap_times && road.lap_rows.empty()) return road.walk.type("l", "QuickRaceLapTimes");
    road.walk.type("c", "MainMenu");
  } else if (page == "QuickRaceLapTimes") {
    save_screen("road_lap_times");
    for (int i = 0; i < 8; ++i)
      road.lap_rows.push_back(shell_text("quick race results", "time " + std::to_string(i)));
    road.walk.type("b", "QuickRaceResults");
  } else if (page == "MainMenu") {
    road.walk.type("x", "MainMenu");  // the quit question comes over the main menu
  }
}

// The quit billboards and the results billboard wait on the fake clock.
void fake_wait(uint32_t ms) {
  road.time->advance_ms(ms < 500 ? 500 : ms);
  if (!road.slow_keys || road.gave_up < 3 || race_event_is_running() || !road.rows.empty()) return;
  // After the race, over its billboard: a key still held from the escape
  // menu comes up, and the player presses Escape to go on.
  road.billboard_ms += ms < 500 ? 500 : ms;
  if (road.held_key) {
    if (!plat::input_inject_key(road.held_key, false)) fail("the queue refused a key's release");
    road.held_key = 0;
  } else if (road.billboard_escapes == 0) {
    ++road.billboard_escapes;
    if (!plat::input_inject_key(DIK_ESCAPE, true) || !plat::input_inject_key(DIK_ESCAPE, false))
      fail("the queue refused Escape");
  }
}

void director() {
  if (++road.passes > kMaxPasses) return fail("the road did not end");
  if (road.passes == 1) {
    LoadingNeighbours pictures = loading_neighbours();
    pictures.wait = fake_wait;
    loading_set_neighbours(pictures);
    // The player's window is small, as a window manager may keep it: the
    // picture follows it, and the software rasteriser's share of the road
    // stays low.
    menu_walk_hold_window(kWindowWidth, kWindowHeight);
  }
  if (race_event_is_running()) return in_race();
  road.driver.reset();  // its keys are let go at the player's finish
  if (qsshell_is_active()) return in_menus();
  road.time->advance_seconds(kMenuStep);
}

// The program's whole run on the road, in a scratch folder of its own that
// the demo builder has just written, with its own clock from the same
// start: two runs have the same inputs (the program saves its game store,
// so a second run in the same folder would start from another).
class QuickRaceRoad : public ::testing::Test {
 protected:
  int run_road(double leave_after = kGiveUpSeconds, bool slow_keys = false,
               bool lap_times = false) {
    // The program's settings and documents go to the run's own folder, and
    // it runs in the game folder.
    DemoHome demo(RVA2_MKDEMO_PATH);
    EXPECT_TRUE(demo.built()) << demo.builder_errors();
    FakeTime time;
    road = Road();
    road.time = &time;
    road.leave_after = leave_after;
    road.slow_keys = slow_keys;
    road.lap_times = lap_times;
    sif_shell_groups_test_reset();  // the shell store's groups are prepared afresh
    const int code = menu_walk_run(director, "-nointro -noexecheck");
    // What the race left in the replays folder, before the folder goes.
    if (std::FILE* f = std::fopen(replay_race_tmp_path().c_str(), "rb")) {
      uint8_t buf[65536];
      for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        road.replay.insert(road.replay.end(), buf, buf + n);
      std::fclose(f);
    }
    return code;
  }
};

TEST_F(QuickRaceRoad, MainMenuToAQuickRaceThePlayerDrivesToItsResultsThenQuit) {
  const int code = run_road(kGiveUpSeconds, false, true);

  ASSERT_EQ(road.failure, "");
  // Quit on the quit question posts the quit message with code 0.
  EXPECT_EQ(code, 0);
  EXPECT_EQ(road.reached,
            (std::vector<std::string>{"MainMenu", "QuickRaceCar", "QuickRaceTrack", "race",
                                      "BestTimes", "QuickRaceResults", "QuickRaceLapTimes",
                                      "QuickRaceResults", "MainMenu", "quit question"}));
  EXPECT_EQ(road.num_races, 1);
  ASSERT_EQ(road.race_cars, kOpponents + 1);
  const Seen& seen = road.seen;
  SCOPED_TRACE(seen_text());
  EXPECT_GT(seen.driven_passes, 100) << "the player never had the car";
  // The normal shutdown ran: the game store was saved and freed.
  EXPECT_EQ(main_store, nullptr);
  EXPECT_EQ(qsshell_is_active(), 0);

  // Every car has its row, in place order; the rows below are empty.
  ASSERT_EQ(road.rows.size(), size_t(kResultRows));
  int player_row = -1;
  for (int r = 0; r < kResultRows; ++r) {
    const ResultRow& row = road.rows[size_t(r)];
    SCOPED_TRACE("row " + std::to_string(r) + ": " + row.driver);
    if (r >= road.race_cars) {
      EXPECT_EQ(row.pos + row.driver + row.best_lap + row.laps + row.race_time, "");
      continue;
    }
    EXPECT_EQ(row.pos, std::to_string(r + 1));
    if (row.driver == road.player_row) player_row = r;
  }
  ASSERT_GE(player_row, 0) << "no row is the player's, " << road.player_row;

  // What the player sees and hears in the race: the engine's voices.
  EXPECT_GT(seen.engine, seen.race_passes / 2) << "of " << seen.race_passes << " passes";

  // The cars' knocks damage them at the session's "car damage" setting.
  EXPECT_GT(seen.damage_events, 0);

  // Every car drove its laps, the player's among them; each is classified
  // with them, and the player's row shows the time the player finished in.
  for (int i = 0; i < road.race_cars; ++i)
    EXPECT_GE(seen.laps[size_t(i)], i == road.player_car ? kLaps : kLaps - 1)
        << "car " << i << (i == road.player_car ? " (the player's)" : "");
  EXPECT_EQ(road.gave_up, 0);
  for (int r = 0; r < road.race_cars; ++r) {
    const ResultRow& row = road.rows[size_t(r)];
    SCOPED_TRACE("row " + std::to_string(r) + ": " + row.driver);
    EXPECT_EQ(row.laps, std::to_string(kLaps));
    EXPECT_NE(row.best_lap, "DNF");
    EXPECT_NE(row.race_time, "DNF");
  }
  ASSERT_GE(seen.player_finish_hundredths, 0) << "the player did not finish";
  // The Laps button's page lists the player's laps, one row a lap.
  ASSERT_EQ(road.lap_rows.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    if (i < kLaps) {
      EXPECT_EQ(road.lap_rows[size_t(i)].rfind("Lap " + std::to_string(i + 1) + " - ", 0), 0u)
          << road.lap_rows[size_t(i)];
    } else {
      EXPECT_EQ(road.lap_rows[size_t(i)], "");
    }
  }
  EXPECT_EQ(road.rows[size_t(player_row)].race_time,
            results_format_time(seen.player_finish_hundredths));

  // The track's surface by its wetness, engine smoke, the crowd and the
  // engine's pitch: the wheels run on the wet pictures' surface codes, not
  // the dry's; the worn engine smokes; the crowd is heard; after a pop the
  // engine stutters for half a second, then plays in tune again; the
  // player's visor takes mud.
  EXPECT_GT(seen.wet_wheels, seen.dry_wheels)
      << "wet " << seen.wet_wheels << ", dry " << seen.dry_wheels;
  EXPECT_GT(seen.smoke, 0) << "no smoke from the worn engine";
  EXPECT_GT(seen.crowd, seen.race_passes / 2) << "of " << seen.race_passes << " passes";
  EXPECT_GT(seen.engine_in_tune, seen.engine_first * 9 / 10)
      << "of " << seen.engine_first << " passes";

  EXPECT_GT(seen.mud_splats, 0);

  // The race left its replay in the replays folder, a whole file with every
  // car of the race.
  ReplayData data;
  std::string why;
  ASSERT_TRUE(replay_parse(road.replay.data(), road.replay.size(), &data, &why)) << why;
  EXPECT_EQ(data.num_cars, road.race_cars);
  EXPECT_STREQ(data.info.track, "oval");
  EXPECT_GT(data.keyframe_count, 100);
}

// The program run twice in this process on the same road, each run with
// the clock from the same start, the player leaving the race a while after
// the green flag: the second race is the first's again.
// Leaving by the escape menu's Exit, with a player's own timing (each key
// let go a pass later, the last after the race has ended; Escape over the
// billboard), comes back to the results page the race was launched for,
// the billboard skipped at the Escape and the Escape not taken by the page.
TEST_F(QuickRaceRoad, LeavingByExitComesBackToTheResultsPage) {
  const int code = run_road(kCompareSeconds, true);
  ASSERT_EQ(road.failure, "");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(road.gave_up, 3);
  EXPECT_EQ(road.reached,
            (std::vector<std::string>{"MainMenu", "QuickRaceCar", "QuickRaceTrack", "race",
                                      "QuickRaceResults", "MainMenu", "quit question"}));
  EXPECT_EQ(road.billboard_escapes, 1);
  EXPECT_LT(road.billboard_ms, 15000u);
  ASSERT_EQ(road.rows.size(), size_t(kResultRows));
  EXPECT_EQ(road.rows[0].pos, "1");
  EXPECT_EQ(road.num_races, 1);
}

TEST_F(QuickRaceRoad, TheSameRaceRunTwiceInOneProcessEndsInTheSameState) {
  run_road(kCompareSeconds);
  ASSERT_EQ(road.failure, "");
  const std::vector<uint64_t> first = road.state_hashes;
  const std::vector<ResultRow> first_rows = road.rows;
  ASSERT_GT(road.seen.race_passes, 100);

  const int code = run_road(kCompareSeconds);
  ASSERT_EQ(road.failure, "");
  EXPECT_EQ(code, 0);
  // The cars' state after every displayed frame, and the results.
  ASSERT_EQ(road.state_hashes.size(), first.size());
  const auto differs = std::mismatch(first.begin(), first.end(), road.state_hashes.begin());
  EXPECT_TRUE(differs.first == first.end())
      << "the races part at pass " << (differs.first - first.begin()) + 1 << " of " << first.size();
  ASSERT_EQ(road.rows.size(), first_rows.size());
  for (size_t r = 0; r < first_rows.size(); ++r) {
    EXPECT_EQ(road.rows[r].driver, first_rows[r].driver) << "row " << r;
    EXPECT_EQ(road.rows[r].race_time, first_rows[r].race_time) << "row " << r;
  }
}

// The quick race's pages on the menu shell alone, wired as the program
// wires it and drawn headless on the OpenGL device: the car page's skin
// plates and price, the Controls page's keys, the titles and the texts of
// every language table.
class QuickRacePages : public DemoShellTest {
 protected:
  QuickRacePages() : DemoShellTest(RVA2_MKDEMO_PATH) {}
  void SetUp() override {
    DemoShellTest::SetUp();
    if (HasFatalFailure()) return;
    sif_shell_groups_test_reset();  // each test's shell store is prepared afresh
    main_store = store_create();
    thread_context()->current_store = main_store;
    store_set_filename(main_store, "data\\rva2.str");
    ASSERT_EQ(store_load(main_store), 0);
    wiring_language_store();
    language_init();
    tracklist_init();
    carlist_init();
    skinlist_init();
    start_shell();
    wiring_career();  // the quick race's car and track pages are the career's
    sif_init();
    // The pictures are shown and skipped at once, so the test does not wait.
    LoadingNeighbours pictures = harmless_hooks<LoadingNeighbours>();
    pictures.escape_pressed = [] { return 1; };
    pictures.splash_skippable = [] { return 1; };
    loading_set_neighbours(pictures);
  }

  void free_program_state() override {
    skinlist_free();
    carlist_free();
    tracklist_free();
    if (main_store) store_free(main_store);
    main_store = nullptr;
    thread_context()->current_store = nullptr;
  }

  void press(char hotkey) {
    int handled = 0;
    qsshell_window_hook(nullptr, plat::MSG_CHAR, uint8_t(hotkey), 0, &handled);
    EXPECT_EQ(handled, 1);
  }
  // How many pixel rows of the span (screen fractions across, pixels down)
  // hold a dark pixel of a letter.
  int ink_rows(float left, float right, int top, int bottom) const {
    int rows = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = int(left * float(width_)); x < int(right * float(width_)); ++x) {
        const Rgb c = at(x, y);
        if (c.r + c.g + c.b < 150) {
          ++rows;
          break;
        }
      }
    return rows;
  }
};

TEST_F(QuickRacePages, TheSkinPlatesOfTheCarPageShowArrowsThatStepTheCar) {
  std::string why;
  if (!open_shell("MainMenu", &why)) GTEST_SKIP() << why;
  press('Q');
  ASSERT_STREQ(qsshell_current_page_name(), "QuickRaceCar");
  qsshell_set_pointer(600, 20, true);
  draw("road_car");
  // Dark pixels of a plate (screen fractions) left and right of its middle:
  // an arrow's base holds more of them than its tip.
  struct Halves {
    int left = 0, right = 0;
  };
  const auto dark = [&](float l, float t, float r, float b) {
    Halves h;
    const int height = int(rgb_.size() / 3) / width_;
    const int x0 = int(l * float(width_)), x1 = int(r * float(width_)), mid = (x0 + x1) / 2;
    for (int y = int(t * float(height)) + 3; y < int(b * float(height)) - 3; ++y)
      for (int x = x0 + 3; x < x1 - 3; ++x) {
        const Rgb c = at(x, y);
        if (c.r + c.g + c.b < 150) ++(x < mid ? h.left : h.right);
      }
    return h;
  };
  const Halves next = dark(0.62f, 0.55f, 0.70f, 0.60f);
  const Halves prev = dark(0.30f, 0.55f, 0.38f, 0.60f);
  EXPECT_GT(next.left, next.right) << "the next plate's arrow does not point right";
  EXPECT_GT(next.right, 0);
  EXPECT_GT(prev.right, prev.left) << "the previous plate's arrow does not point left";
  EXPECT_GT(prev.left, 0);
  // The price ("$15,000") stands centred on the page: its dollar sign is
  // drawn, not a blank that would shift the figures' ink to the right.
  {
    const int height = int(rgb_.size() / 3) / width_;
    int first = width_, last = -1;
    for (int y = int(0.48f * float(height)); y < int(0.52f * float(height)); ++y)
      for (int x = int(0.3f * float(width_)); x < int(0.7f * float(width_)); ++x) {
        const Rgb c = at(x, y);
        if (c.r + c.g + c.b >= 150) continue;
        first = std::min(first, x);
        last = std::max(last, x);
      }
    ASSERT_LT(first, last) << "no price";
    EXPECT_NEAR((first + last) / 2.0, width_ / 2.0, 4.0) << "ink from " << first << " to " << last;
  }

  // Every car the page offers reads differently: its model and skin names.
  Store* shell = qsshell_store();
  const auto text = [shell](const std::string& section, const char* key) {
    store_push_section(shell, section.c_str());
    const std::string v = store_get_string(shell, key, "");
    store_pop_section(shell);
    return v;
  };
  const auto names = [&](const std::string& section) {
    return text(section, "car display model") + "/" + text(section, "car display skin");
  };
  store_push_section(shell, "group sections");
  int count = 0;
  const char* const* list = store_get_string_array(shell, "caryard cars", &count, nullptr);
  const std::vector<std::string> yard(list, list + (list ? count : 0));
  store_pop_section(shell);
  ASSERT_GT(count, 1);
  std::set<std::string> seen;
  for (const std::string& car : yard) EXPECT_TRUE(seen.insert(names(car)).second) << names(car);

  // The plates step through the skins of the car on show, the Car button
  // to another car.
  const auto shown = [&] { return names(group_current_section(shell, "caryard cars")); };
  const auto model = [&] {
    return text(group_current_section(shell, "caryard cars"), "car display model");
  };
  const std::string first = shown(), first_model = model();
  press('S');
  EXPECT_NE(shown(), first);
  EXPECT_EQ(model(), first_model);
  EXPECT_STREQ(garage_current_car()->skin,
               text(group_current_section(shell, "caryard cars"), "car skin").c_str());
  press('K');
  EXPECT_EQ(shown(), first);
  for (size_t i = 0; i < yard.size(); ++i) {
    press('S');
    EXPECT_EQ(model(), first_model);
  }
  press('N');
  EXPECT_NE(model(), first_model);
}

// The skin chosen for a car model stays chosen while the player looks at
// other models and classes: back on the model, the car wears it again.
TEST_F(QuickRacePages, ChangingTheCarKeepsEachModelsChosenSkin) {
  std::string why;
  if (!open_shell("MainMenu", &why)) GTEST_SKIP() << why;
  press('Q');
  ASSERT_STREQ(qsshell_current_page_name(), "QuickRaceCar");
  Store* shell = qsshell_store();
  const auto shown = [shell](const char* key) {
    const std::string section = group_current_section(shell, "caryard cars");
    store_push_section(shell, section.c_str());
    const std::string v = store_get_string(shell, key, "");
    store_pop_section(shell);
    return v;
  };
  const std::string first_model = shown("car display model");
  press('S');
  press('S');
  const std::string chosen = shown("car display skin");
  ASSERT_EQ(shown("car display model"), first_model);
  // Round the models with the Car button, then round the classes.
  for (const char key : {'N', 'C'}) {
    int steps = 0;
    do {
      press(key);
      ++steps;
    } while (shown("car display model") != first_model && steps < 10);
    ASSERT_GT(steps, 1) << key;
    ASSERT_EQ(shown("car display model"), first_model) << key;
    EXPECT_EQ(shown("car display skin"), chosen) << key;
    EXPECT_STREQ(garage_current_car()->skin, shown("car skin").c_str()) << key;
  }
  // Another model's own choice is kept as well.
  press('N');
  const std::string second_model = shown("car display model");
  press('S');
  const std::string second_chosen = shown("car display skin");
  press('N');
  press('N');
  ASSERT_EQ(shown("car display model"), first_model);
  EXPECT_EQ(shown("car display skin"), chosen);
  press('N');
  ASSERT_EQ(shown("car display model"), second_model);
  EXPECT_EQ(shown("car display skin"), second_chosen);
}

// The car page shows the car on show as a turning 3-D model left of the
// panel: the model is loaded, it turns with the frames' time, and its
// pixels change between two frames while the panel's stay.
TEST_F(QuickRacePages, TheCarPageTurnsItsCarModel) {
  std::string why;
  if (!open_shell("MainMenu", &why)) GTEST_SKIP() << why;
  press('Q');
  ASSERT_STREQ(qsshell_current_page_name(), "QuickRaceCar");
  const int view = qsshell_find_control(qsshell_current_page(), "meshCar");
  qsshell_set_pointer(600, 20, true);
  draw("road_car_model");
  ASSERT_EQ(qsshell_mesh_loaded(qsshell_mesh_view_mesh(view)), 1) << "no car model on show";
  const std::vector<char> first = rgb_;
  const float angle = qsshell_mesh_view_angle(view);
  qsshell_set_frame_time(1000, 0);  // a second later
  draw("road_car_model_turned");
  EXPECT_GT(qsshell_mesh_view_angle(view), angle + 0.5f) << "40 degrees a second";
  const int height = int(rgb_.size() / 3) / width_;
  // Pixels of the view's rectangle (0.01 .. 0.25 across, 0.30 .. 0.62 down)
  // that are not the sky behind it, and those that moved.
  int model = 0, moved = 0;
  for (int y = int(0.30f * float(height)); y < int(0.62f * float(height)); ++y)
    for (int x = int(0.01f * float(width_)); x < int(0.25f * float(width_)); ++x) {
      const size_t i = (size_t(y) * size_t(width_) + size_t(x)) * 3;
      const Rgb now = at(x, y);
      const Rgb sky = at(x, 2);  // the sky's top colour, which the view does not cover
      if (std::abs(now.r - sky.r) + std::abs(now.g - sky.g) + std::abs(now.b - sky.b) > 90) ++model;
      if (first[i] != rgb_[i] || first[i + 1] != rgb_[i + 1] || first[i + 2] != rgb_[i + 2])
        ++moved;
    }
  EXPECT_GT(model, 200) << "the car is not drawn";
  EXPECT_GT(moved, 100) << "the car does not turn";
  // The panel's middle is the same in both frames.
  const Rgb panel_now = at(width_ / 2, height * 3 / 4);
  const size_t mid = (size_t(height * 3 / 4) * size_t(width_) + size_t(width_ / 2)) * 3;
  EXPECT_EQ(uint8_t(first[mid]), uint8_t(panel_now.r));
  // Another skin paints the model anew: the turned frame again, but other
  // colours on the car.
  const std::vector<char> black = rgb_;
  qsshell_set_frame_time(0, 0);
  press('S');
  draw("road_car_model_skin");
  int repainted = 0;
  for (int y = int(0.30f * float(height)); y < int(0.62f * float(height)); ++y)
    for (int x = int(0.01f * float(width_)); x < int(0.25f * float(width_)); ++x) {
      const size_t i = (size_t(y) * size_t(width_) + size_t(x)) * 3;
      if (std::abs(black[i] - rgb_[i]) > 60) ++repainted;
    }
  EXPECT_GT(repainted, 100) << "the new skin is not on the model";
}

// The video page shows the chosen mode, colour depth and options beside
// their plates, and its resolution plate steps through the layer's modes.
TEST_F(QuickRacePages, TheVideoPageShowsTheModeAndStepsIt) {
  std::string why;
  if (!open_shell("MainMenu", &why)) GTEST_SKIP() << why;
  press('O');
  press('V');
  ASSERT_STREQ(qsshell_current_page_name(), "OptionsVideo");
  qsshell_set_pointer(600, 20, true);
  draw("road_video");
  Store* shell = qsshell_store();
  const auto chosen = [shell] {
    const std::string section = group_current_section(shell, "video device");
    store_push_section(shell, section.c_str());
    const std::string v = store_get_string(shell, "screen resolution", "");
    store_pop_section(shell);
    return v;
  };
  const std::string first = chosen();
  EXPECT_NE(first, "");
  // The value column holds text on the rows of the resolution, the depth,
  // the filtering, the multisampling and the lighting.
  const int height = int(rgb_.size() / 3) / width_;
  const double step = 0.06;
  for (int row = 0; row < 5; ++row) {
    const double top = 0.34 + step * row;
    EXPECT_GE(ink_rows(0.52f, 0.74f, int(top * height), int((top + step * 0.85) * height)), 4)
        << "no value in row " << row;
  }
  press('R');
  EXPECT_NE(chosen(), first);
  press('E');
  EXPECT_EQ(chosen(), first);
}

// The Controls page lists the keys the game store binds, each beside its
// action's name.
TEST_F(QuickRacePages, TheControlsPageListsTheBoundKeys) {
  std::string why;
  if (!open_shell("MainMenu", &why)) GTEST_SKIP() << why;
  event_init();  // the bindings of the demo's game store
  press('O');
  press('C');
  ASSERT_STREQ(qsshell_current_page_name(), "OptionsInput");
  qsshell_set_pointer(600, 20, true);
  draw("road_controls");
  Store* shell = qsshell_store();
  const struct {
    const char* action;
    const char* key;
  } rows[] = {
      {"turn left", "Left Arrow"}, {"accelerate", "Up Arrow"},      {"gear up", "X"},
      {"camera view", "Space"},    {"steering lock", "Left Shift"}, {"remove tearoff", "T"}};
  store_push_section(shell, "input setup");
  for (const auto& r : rows) EXPECT_STREQ(store_get_string(shell, r.action, ""), r.key);
  store_pop_section(shell);
  // Every row shows its action's name and its key's (one a bracket): dark
  // letters over several pixel rows of each column, not a stray line.
  const int height = int(rgb_.size() / 3) / width_;
  for (int row = 0; row < 11; ++row) {
    const double row_top = kControlsFirstRow + kControlsRowStep * row;
    const int top = int(row_top * height), bottom = int((row_top + 0.026) * height);
    EXPECT_GE(ink_rows(0.28f, 0.40f, top, bottom), 4) << "no action name in row " << row;
    EXPECT_GE(ink_rows(0.52f, 0.74f, top, bottom), 4) << "no key name in row " << row;
  }
  event_shutdown();
}

// The track page sets the race as the shell store keeps it: the arrows
// step the laps (1 .. 100) and the opponents (1 .. 15), and the page shows
// the counts, the difficulty's and the wetness's sliders and the wetness's
// name.
TEST_F(QuickRacePages, TheTrackPageStepsTheLapsAndOpponentsAndShowsTheSliders) {
  std::string why;
  if (!open_shell("MainMenu", &why)) GTEST_SKIP() << why;
  press('Q');
  press('R');
  ASSERT_STREQ(qsshell_current_page_name(), "QuickRaceTrack");
  Store* shell = qsshell_store();
  const auto count = [shell](const char* key) {
    store_push_section(shell, "quick race info");
    const int v = store_get_int(shell, key, -1);
    store_pop_section(shell);
    return v;
  };
  ASSERT_EQ(count("quick race laps"), 10);
  ASSERT_EQ(count("quick race opponents"), 5);
  for (int i = 0; i < 3; ++i) press('J');
  for (int i = 0; i < 2; ++i) press('P');
  EXPECT_EQ(count("quick race laps"), 7);
  EXPECT_EQ(count("quick race opponents"), 7);
  for (int i = 0; i < 120; ++i) press('L');
  for (int i = 0; i < 20; ++i) press('O');
  EXPECT_EQ(count("quick race laps"), 100);
  EXPECT_EQ(count("quick race opponents"), 1);
  for (int i = 0; i < 120; ++i) press('J');
  EXPECT_EQ(count("quick race laps"), 1);
  for (const char* control : {"txtLaps", "txtOpponents", "sldDifficulty", "sldWetness",
                              "txtWetnessText", "txtDifficultyCaption", "txtWetnessCaption"})
    EXPECT_TRUE(qsshell_page_has_control("QuickRaceTrack", control)) << control;
  qsshell_set_pointer(600, 20, true);
  draw("road_track");
  // The counts are drawn: ink in the count's box.
  const int height = int(rgb_.size() / 3) / width_;
  EXPECT_GT(ink_rows(0.59f, 0.65f, int(0.46f * float(height)), int(0.50f * float(height))), 3);
  EXPECT_GT(ink_rows(0.59f, 0.65f, int(0.51f * float(height)), int(0.55f * float(height))), 3);
}

// Career on the main menu begins a new career; after a career was loaded
// it asks first, over the season menu: Cancel goes back to the main menu
// and No goes on, both with the loaded career, Yes begins a new one.
TEST_F(QuickRacePages, CareerOnTheMainMenuAsksBeforeDroppingALoadedCareer) {
  std::string why;
  if (!open_shell("MainMenu", &why)) GTEST_SKIP() << why;
  carfonts_init();  // the career paints the player's car number
  struct FontsFreed {
    ~FontsFreed() { carfonts_free(); }
  } fonts_freed;
  const auto page = [] { return std::string(qsshell_current_page_name()); };
  press('C');
  ASSERT_EQ(page(), "SeasonMenu");
  EXPECT_FALSE(qsshell_message_box_up()) << "a new career is begun without a question";
  career.money = 123456;
  ASSERT_EQ(loadsave_save_game("Kept", 0), nullptr);
  career.money = 1;
  qsshell_back_to_page("MainMenu");
  Store* shell = qsshell_store();
  store_push_section(shell, "saved games");
  store_set_int(shell, "load game slot", 1);
  store_pop_section(shell);
  load_game_confirmed();
  ASSERT_EQ(career.money, 123456);
  qsshell_back_to_page("MainMenu");

  press('C');
  ASSERT_TRUE(qsshell_message_box_up());
  EXPECT_EQ(std::string(qsshell_page_name(qsshell_message_box_page())), "_YesNoCancelBox");
  press('C');  // Cancel
  EXPECT_FALSE(qsshell_message_box_up());
  EXPECT_EQ(page(), "MainMenu");
  EXPECT_EQ(career.money, 123456);
  press('C');
  ASSERT_TRUE(qsshell_message_box_up());
  press('N');  // the loaded career goes on
  EXPECT_FALSE(qsshell_message_box_up());
  EXPECT_EQ(page(), "SeasonMenu");
  EXPECT_EQ(career.money, 123456);
  qsshell_back_to_page("MainMenu");
  press('C');
  ASSERT_TRUE(qsshell_message_box_up());
  press('Y');  // a new career
  EXPECT_FALSE(qsshell_message_box_up());
  EXPECT_EQ(page(), "SeasonMenu");
  EXPECT_NE(career.money, 123456);
  qsshell_back_to_page("MainMenu");
  press('C');
  EXPECT_FALSE(qsshell_message_box_up()) << "the new career was not loaded";
  EXPECT_EQ(page(), "SeasonMenu");
}

// In every language each page's title stays inside the page's panel (the
// middle half of the screen), where the text is laid out.
TEST_F(QuickRacePages, TitlesFitTheirPanelsInEveryLanguage) {
  std::string why;
  if (!open_shell("MainMenu", &why)) GTEST_SKIP() << why;
  int w = 0, h = 0;
  QS2_GetDriver()->GetScreenSize(&w, &h);
  for (int language = 0; language < kLanguageCount; ++language) {
    language_set(language);
    qsshell_load_language_dll();
    for (int page = 0; page < qsshell_page_count(); ++page) {
      const std::string name = qsshell_page_name(page);
      if (name[0] == '_' || !qsshell_page_has_control(name.c_str(), "txtTitle")) continue;
      const int title = qsshell_find_control(page, "txtTitle");
      qsshell_control_refresh(title);
      const PixelRect r = qsshell_control(title).pixel;
      EXPECT_GE(r.left, w / 4) << name << " in " << language_get_name();
      EXPECT_LE(r.right, w * 3 / 4) << name << " in " << language_get_name();
    }
    qsshell_free_language_dll();
  }
  language_set(0);
}

// Each language's table holds its own texts: none is the English tagged
// with the language's name, and most read differently from the English.
TEST_F(QuickRacePages, EachLanguageTableHoldsItsOwnTexts) {
  constexpr int kHighest = 2000;
  language_set(0);
  qsshell_load_language_dll();
  std::vector<std::string> english(kHighest);
  for (int n = 0; n < kHighest; ++n) english[size_t(n)] = qsshell_text(n);
  qsshell_free_language_dll();
  const char* const tags[] = {"", "FR: ", "DE: ", "IT: ", "ES: "};
  for (int language = 1; language < kLanguageCount && language < 5; ++language) {
    language_set(language);
    qsshell_load_language_dll();
    int texts = 0, same = 0;
    for (int n = 0; n < kHighest; ++n) {
      if (english[size_t(n)].empty()) continue;
      const std::string text = qsshell_text(n);
      ++texts;
      if (text == english[size_t(n)]) ++same;
      EXPECT_NE(text.rfind(tags[language], 0), 0u)
          << language_get_name() << " text " << n << " is the tagged English: " << text;
    }
    EXPECT_GT(texts, 500) << language_get_name();
    EXPECT_LT(same * 4, texts) << language_get_name() << ": " << same << " of " << texts
                               << " texts read as the English";
    qsshell_free_language_dll();
  }
  language_set(0);
}

TEST_F(QuickRacePages, EveryTextNumberTheProgramUsesIsInEachLanguageTable) {
  for (int language = 0; language < kLanguageCount; ++language) {
    language_set(language);
    ASSERT_EQ(language_get_index(), language) << "language " << language << " is not installed";
    qsshell_load_language_dll();
    for (int i = 0; i < kLanguageTextCount; ++i)
      EXPECT_STRNE(qsshell_text(kLanguageTexts[i].number), "")
          << language_get_name() << " lacks text " << kLanguageTexts[i].number << " ("
          << kLanguageTexts[i].use << ")";
    qsshell_free_language_dll();
  }
  language_set(0);
}

}  // namespace
