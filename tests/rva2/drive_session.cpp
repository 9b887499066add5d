/*
 * Plays one quick race through the program's own loop, with direct called on every pass. Each pass
 * moves the fake clock on and goes either to in_race, which measures the cars and works the
 * player's controls, or to in_menus, which types the keys that lead from page to page. Both share
 * one Director, reached through a file-wide pointer that is set only while a run lasts. Sums
 * gathered during the race become mean speeds after the loop has ended, and the table is made from
 * that result.
 */
#include "tests/rva2/drive_session.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>

#include <SDL.h>

#include "platform/input.h"
#include "platform/window.h"
#include "race/car.h"
#include "race/car_params.h"
#include "race/lap_tracking.h"
#include "race/race_event.h"
#include "rva2/program_loop.h"
#include "shell/message_box.h"
#include "shell/shell.h"
#include "store/store.h"
#include "tests/support/arrow_key_driver.h"
#include "tests/support/fake_time.h"
#include "tests/support/menu_walk.h"
#include "tests/support/probe_pixels.h"
#include "tools/demo/qs2_demo.h"

namespace {

constexpr double kMenuStep = 0.02;  // game seconds a pass in the menus
constexpr float kM = kDemoUnitsPerMetre;
// A car's speed counts world units a step, so speed times this, divided by kM, gives metres a
// second.
constexpr float kStepsPerSecond = 57.0f;
constexpr int kRaceWindowWidth = 160, kRaceWindowHeight = 120;

// What one car did, as the director saw it pass by pass.
struct Watch {
  DriveCarFigures figures;
  // Valid laps already recorded, so that a lap time is taken once and not on every pass after it.
  int laps_seen = 0;
  bool impact = false;
  int steer_side = 0;  // -1, 0, 1: beyond half lock to the right or left
  double straight_sum = 0, bend_sum = 0;
  int straight_n = 0, bend_n = 0;
};

void fail(const std::string& why);

// The state of one run. It lives on the stack of drive_session_run, and the callbacks reach it
// through the pointer below because they take no arguments.
struct Director {
  DriveSessionOptions options;
  DriveSessionResult result;
  FakeTime* time = nullptr;
  MenuWalk walk{fail};
  int passes = 0;
  int main_menu_passes = 0;
  int quit_question = 0;
  bool raced = false, results_seen = false;
  std::unique_ptr<ArrowKeyDriver> driver;
  std::unique_ptr<ScreenKeyDriver> screen_driver;
  double clock = 0;  // game seconds the director moved the clock on
  bool handed_over = false;
  std::vector<Watch> watch;
};
Director* director = nullptr;

// Keeps the first reason only, since later failures often follow from it, and asks the program to
// quit with code 99.
void fail(const std::string& why) {
  if (director->result.failure.empty()) director->result.failure = why;
  plat::msg_post_quit(99);
}

// Adds one pass of the given game seconds to every car's figures. Laps and the finish are read
// before the cut for finished cars; otherwise the last lap, which appears in the same pass as the
// finish, could be lost.
void watch_cars(double step) {
  Director& d = *director;
  // The oval's straights lie along x and are centred on 0, so a car further out than half a
  // straight is in a bend.
  const float half_straight = Qs2OvalParams{}.straight_length / 2;
  // The list only grows, so figures already gathered stay if the car count falls.
  if (d.watch.size() < size_t(car_count)) d.watch.resize(size_t(car_count));
  const bool green = race_event_state().started;
  for (int i = 0; i < car_count; ++i) {
    Watch& w = d.watch[size_t(i)];
    const CarState& c = cars[i];
    const LapTrackCar* lap = LT_GetCarRecord(i);
    if (!lap) continue;
    w.figures.player = i == race_event_player_car();
    if (lap->valid_laps > w.laps_seen) {
      if (lap->last_lap_time > 0) w.figures.laps.push_back(lap->last_lap_time);
      w.laps_seen = lap->valid_laps;
    }
    if (lap->finished && w.figures.finish_time == 0) w.figures.finish_time = lap->finish_time;
    w.figures.retired = c.retired;
    // Waiting for the green flag and driving on after the finish would distort the means and
    // counters below.
    if (!green || lap->finished) continue;
    const float speed = c.speed * kStepsPerSecond / kM;
    const bool bend = std::fabs(c.position.x) > half_straight;
    (bend ? w.bend_sum : w.straight_sum) += speed;
    ++(bend ? w.bend_n : w.straight_n);
    // Zero means no bend speed has been taken yet, so the first one is always accepted.
    if (bend && lap->laps > 1 &&
        (w.figures.bend_min_speed == 0 || speed < w.figures.bend_min_speed))
      w.figures.bend_min_speed = speed;
    // An impact value that stays up over several passes is one contact: 0, 3, 2, 0, 1 counts two.
    const bool impact = c.impact > 0;
    if (impact && !w.impact) ++w.figures.contacts;
    w.impact = impact;
    const int side = c.steer_input > 0.5f ? 1 : c.steer_input < -0.5f ? -1 : 0;
    if (side != 0 && side == -w.steer_side) ++w.figures.steer_swings;
    // The side is kept while the steering passes through the middle, so right, centre, left counts
    // one swing and right, centre, right counts none.
    if (side != 0) w.steer_side = side;
    bool grass = false;
    for (const CarWheel& wheel : c.wheels) grass = grass || wheel.terrain == 1;
    if (grass) w.figures.grass_seconds += float(step);
    if (LT_GetRaceTime() > 8.0f && speed < 2.0f) w.figures.still_seconds += float(step);
    // For an upright of length 1, y is the cosine of the tilt, and the cosine of 60 degrees is
    // 0.5.
    if (c.up.y < 0.5f) w.figures.upset_seconds += float(step);
  }
}

// One pass of the race: moves the clock on, stops a race over its time limit, measures the cars,
// then sees to the player's car.
void in_race() {
  Director& d = *director;
  d.time->advance_seconds(d.options.race_step);
  d.clock += d.options.race_step;
  d.raced = true;
  const int player = race_event_player_car();
  d.result.player = player;
  d.result.race_seconds = LT_GetRaceTime();
  if (d.result.race_seconds > d.options.max_race_seconds)
    return fail("the race ran past " + std::to_string(int(d.options.max_race_seconds)) + " s");
  // Measured before the returns below, so the figures are gathered whoever drives the player's
  // car.
  watch_cars(d.options.race_step);
  if (player < 0 || player >= car_count) return;
  if (!d.options.arrow_keys) {
    // The handover waits for the green flag and is done once.
    if (!d.handed_over && race_event_state().started) {
      car_set_control_source(player, kControlComputer, kMotionSimulated);
      d.handed_over = true;
    }
    return;
  }
  // Once something other than the player controls the car, no more keys are decided; those still
  // held are released by in_menus.
  if (cars[player].control_source != kControlPlayer) return;
  if (d.options.screen_keys) {
    if (!d.screen_driver) d.screen_driver = std::make_unique<ScreenKeyDriver>(d.options.screen);
    // What the window shows, as the player sees it.
    const bool ok = d.screen_driver->drive(d.clock, [](std::vector<char>* rgb, int* w, int* h) {
      *rgb = save_screen("screen_driver", w);
      *h = *w > 0 ? int(rgb->size() / 3 / size_t(*w)) : 0;
    });
    if (!ok) fail("the queue refused an arrow key");
    static const bool trace = std::getenv("RVA2_DRIVE_TRACE") != nullptr;
    // At the default step of 1/60 s, 15 passes make a quarter of a second; a longer step spaces
    // the lines further apart in game time.
    if (trace && d.passes % 15 == 0) {
      const CarState& c = cars[player];
      const ArrowKeys& k = d.screen_driver->keys();
      std::printf("%6.2f x %7.1f z %7.1f v %5.1f keys %c%c%c%c up %.2f steer %5.2f lap %d\n",
                  double(LT_GetRaceTime()), double(c.position.x / kM), double(c.position.z / kM),
                  double(c.speed * kStepsPerSecond / kM), k.left ? 'L' : '.', k.right ? 'R' : '.',
                  k.up ? 'U' : '.', k.down ? 'D' : '.', double(c.up.y), double(c.steer_input),
                  LT_GetCarRecord(player)->laps);
    }
    return;
  }
  if (!d.driver) d.driver = std::make_unique<ArrowKeyDriver>(player, d.options.keys);
  if (!d.driver->drive()) fail("the queue refused an arrow key");
  static const bool trace = std::getenv("RVA2_DRIVE_TRACE") != nullptr;
  if (trace && d.passes % 15 == 0) {
    const CarState& c = cars[player];
    const ArrowKeys& k = d.driver->keys();
    std::printf(
        "%6.2f x %7.1f z %7.1f v %5.1f/%5.1f steer %5.2f keys %c%c%c%c up %.2f "
        "wheel %5.3f rad heading %6.1f deg\n",
        double(LT_GetRaceTime()), double(c.position.x / kM), double(c.position.z / kM),
        double(c.speed * kStepsPerSecond / kM), double(d.driver->target_speed()),
        double(c.steer_input), k.left ? 'L' : '.', k.right ? 'R' : '.', k.up ? 'U' : '.',
        k.down ? 'D' : '.', double(c.up.y), double(c.wheels[0].steer_angle),
        double(std::atan2(c.forward.z, c.forward.x) * 180 / std::numbers::pi_v<float>));
  }
}

// One pass in the menus. Each typed key names the page expected next, and nothing more is typed
// until the walk has arrived there.
void in_menus() {
  Director& d = *director;
  d.time->advance_seconds(kMenuStep);
  // Arrow keys still held from the race would otherwise act on the menus.
  if (d.driver) {
    d.driver->release_all();
    d.driver.reset();
  }
  if (d.screen_driver) {
    d.screen_driver->release_all();
    d.screen_driver.reset();
  }
  const std::string page = qsshell_current_page_name();
  // A lap that entered the records brings the best-times page over the
  // results.
  const bool records_page = d.walk.waiting_for == "QuickRaceResults" && page == "BestTimes";
  // The walk still waits for the results here, so that wait is dropped and Continue is typed
  // below.
  if (records_page)
    d.walk.waiting_for.clear();
  else if (!d.walk.arrived(page))
    return;
  if (qsshell_message_box_up()) {
    // The count goes up after the comparison, so Y is typed on the third pass with the box up, and
    // only once.
    if (d.quit_question++ == 2) d.walk.type("y", "");  // drawn first; Y answers Yes
    return;
  }
  // The main menu is visited twice: before the race it leads to the quick race, afterwards the
  // last branch leaves the program.
  if (page == "MainMenu" && !d.raced) {
    if (d.main_menu_passes++ == 1) d.walk.type("q", "QuickRaceCar");  // drawn once first
  } else if (page == "QuickRaceCar") {
    d.walk.type("r", "QuickRaceTrack");
  } else if (page == "QuickRaceTrack") {
    // The race settings must be in the shell's store before the key that starts the race is typed.
    Store* s = qsshell_store();
    store_push_section(s, "quick race info");
    store_set_int(s, "quick race laps", d.options.laps);
    store_set_int(s, "quick race opponents", d.options.opponents);
    if (d.options.wetness_percent >= 0)
      store_set_float(s, "track wetness", float(d.options.wetness_percent));
    store_pop_section(s);
    // The race runs between this key and the results page, and direct sends those passes to
    // in_race.
    d.walk.type("r", "QuickRaceResults");
  } else if (page == "BestTimes") {
    d.walk.type("b", "QuickRaceResults");  // Continue
  } else if (page == "QuickRaceResults") {
    if (!d.results_seen) {
      d.results_seen = true;  // drawn once first
      return;
    }
    d.walk.type("c", "MainMenu");
  } else if (page == "MainMenu") {
    d.walk.type("x", "");
  }
}

void direct() {
  Director& d = *director;
  if (++d.passes == 1) {
    menu_walk_fake_waits(d.time);
    // The device's back buffer takes the size the window shows: a small
    // window keeps the software rasteriser's share of a race low, and the
    // figures depend on the physics alone.
    menu_walk_hold_window(kRaceWindowWidth, kRaceWindowHeight);
  }
  if (race_event_is_running()) return in_race();
  if (qsshell_is_active()) return in_menus();
  // Between menus and race the clock must still move, or whatever waits on game time would stall.
  d.time->advance_seconds(kMenuStep);
}

// A car with no samples gets 0 instead of a division by zero.
float mean(double sum, int n) { return n ? float(sum / n) : 0.0f; }

}  // namespace

DriveSessionResult drive_session_run(const DriveSessionOptions& options) {
  // Declared before the director, which points to it, so it is destroyed after it.
  FakeTime time;
  Director d;
  d.options = options;
  d.time = &time;
  director = &d;
  d.result.exit_code = menu_walk_run(direct, "-nointro -noexecheck");
  d.driver.reset();
  d.screen_driver.reset();
  director = nullptr;
  // A run can end without a reported failure and still never reach the race.
  if (d.result.failure.empty() && !d.raced) d.result.failure = "no race was run";
  for (Watch& w : d.watch) {
    w.figures.straight_speed = mean(w.straight_sum, w.straight_n);
    w.figures.bend_speed = mean(w.bend_sum, w.bend_n);
    // Cars keep their index order, so result.player also finds the player's entry here.
    d.result.cars.push_back(w.figures);
  }
  return d.result;
}

std::string drive_session_table(const DriveSessionResult& result) {
  std::string out =
      "car        laps (s)                         straight bend  bend-min contacts swings "
      "grass  still  upset retired\n";
  char line[256];
  for (size_t i = 0; i < result.cars.size(); ++i) {
    const DriveCarFigures& c = result.cars[i];
    std::string laps;
    for (float t : c.laps) {
      std::snprintf(line, sizeof line, "%.2f ", double(t));
      laps += line;
    }
    // The lap column is 32 wide: five laps such as "12.34 " take 30, and more push the later
    // columns to the right.
    std::snprintf(
        line, sizeof line, "%2zu%-8s %-32s %6.1f %6.1f %6.1f %6d %6d %6.1f %6.1f %6.1f %3d\n", i,
        c.player ? " player" : "", laps.c_str(), double(c.straight_speed), double(c.bend_speed),
        double(c.bend_min_speed), c.contacts, c.steer_swings, double(c.grass_seconds),
        double(c.still_seconds), double(c.upset_seconds), c.retired);
    out += line;
  }
  std::snprintf(line, sizeof line, "race clock %.1f s, exit %d%s%s\n", double(result.race_seconds),
                result.exit_code,
                result.failure.empty() ? "" : ", failure: ", result.failure.c_str());
  return out + line;
}
