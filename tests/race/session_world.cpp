/*
 * Runs a whole race session inside a test: the demo oval on a fake clock, with the race, lap
 * tracking, computer drivers and damage joined up, and menus, messages and drawing merely logged.
 * The constructor writes the demo data, resets the modules and installs their hooks; a quick race
 * also needs use_quick_race_shop() before start(). After that, frame() moves the clock and runs
 * the session's frame while it is on the callback stack. The hooks are plain functions that share
 * session_log and reach the test's events and controls through current, so one SessionWorld may
 * exist at a time.
 */
#include "tests/race/session_world.h"

#include <strings.h>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "ai/ai.h"
#include "ai/ai_control.h"
#include "ai/ai_hooks.h"
#include "catalogue/skinlist.h"
#include "catalogue/tracklist.h"
#include "core/cleanup.h"
#include "core/clock.h"
#include "race/car.h"
#include "race/car_frame.h"
#include "race/car_hooks.h"
#include "race/car_params.h"
#include "race/control_record.h"
#include "race/damage.h"
#include "race/framepace.h"
#include "race/framering.h"
#include "race/graph.h"
#include "race/grid.h"
#include "race/lap_tracking.h"
#include "race/playback.h"
#include "race/race_results.h"
#include "race/record_hooks.h"
#include "race/session_cars.h"
#include "store/main_store.h"
#include "store/store.h"
#include "store/thread_context.h"
#include "tests/support/demo_world.h"
#include "tests/support/fake_time.h"
#include "tools/demo/car_demo.h"
#include "tools/mkdemo/demo.h"

// A new SessionWorld empties the log; the destructor leaves it, so it can be read after the world
// is gone. Sessions started in the same world add to one log.
SessionLog session_log;
GarageCar session_garage_car;

namespace {

SessionWorld* current = nullptr;

void push(void (*frame)(), void (*)(), void (*)()) { session_log.callback_stack.push_back(frame); }
// Searches from the top down and takes out one entry, the latest push of that function. Testing i
// before it is lowered ends the loop at once on an empty stack; an unknown function changes
// nothing.
void remove(void (*frame)()) {
  auto& s = session_log.callback_stack;
  for (size_t i = s.size(); i-- > 0;)
    if (s[i] == frame) {
      s.erase(s.begin() + long(i));
      return;
    }
}
void message(int m) { session_log.messages.push_back(m); }
void announce(const char* key) { session_log.announcements.emplace_back(key); }
void menu_line(const char* text, void (*)()) { session_log.menu_lines.emplace_back(text); }
void menu_open() { session_log.menu_open = 1; }
void menu_close() { session_log.menu_open = 0; }
int menu_is_open() { return session_log.menu_open; }
// The overlay is called although nothing is drawn, so the session's code in it still runs.
void render(void (*overlay)()) {
  ++session_log.rendered;
  overlay();
}
int next_event(RaceRawEvent* out) {
  if (!current || current->pending_events.empty()) return 0;
  *out = current->pending_events.front();
  current->pending_events.erase(current->pending_events.begin());
  return 1;
}
void controls(ControlSample* out) {
  *out = ControlSample{};
  if (current && current->controls) current->controls(out);
}
void on_finish() { ++session_log.finished; }

// The skins' least set-up: the skin's car's parameters and graphs in the slot.
void setup_slot(const char* skin_or_shop_car, int slot, int, int, const char*) {
  // A shop-car name "<skin>\<number>" names its skin.
  std::string skin = skin_or_shop_car;
  // "demo_red\0" gives "demo_red". A plain skin name has no backslash: find() returns npos and
  // substr() keeps the whole name.
  skin = skin.substr(0, skin.find('\\'));
  const char* car = skinlist_get_car(skin.c_str());
  store_push_section(main_store, "");
  // Set before car_load_params(), which loads the car this key names. The key is not put back, so
  // it goes on naming the last slot's car.
  store_set_string(main_store, "car data source", car);
  store_pop_section(main_store);
  car_load_params(slot);
  graph_load_car(slot);
}

int lt_frame() { return car_frame_number; }

// The demo's shop, read from its skins' "shop" sections as the career's shop
// reads them: every shop car ("<skin>\<number>") with its skin and its
// availability letters, and the entries offered for quick races.
struct ShopCar {
  std::string name, skin, avail;
};
std::vector<ShopCar> g_shop;
std::vector<int> g_quick_race;

void read_demo_shop() {
  g_shop.clear();
  g_quick_race.clear();
  for (int skin = 0; skin < skinlist_count; ++skin) {
    Store* store = skinlist_stores[size_t(skin)];
    const std::string& name = skinlist_names[size_t(skin)];
    store_push_section(store, "shop");
    const int count = store_get_int(store, "num cars", 0);
    store_pop_section(store);
    for (int n = 0; n < count; ++n) {
      store_push_section(store, ("shop car " + std::to_string(n)).c_str());
      const std::string avail = store_get_string(store, "avail", "");
      store_pop_section(store);
      // Noted before the car itself is added, so the size is the index the car is about to get: 3
      // when three cars are in. One line later it would be one too high.
      if (avail.find('q') != std::string::npos) g_quick_race.push_back(int(g_shop.size()));
      g_shop.push_back({name + "\\" + std::to_string(n), name, avail});
    }
  }
}

bool in_shop(int entry) { return entry >= 0 && entry < int(g_shop.size()); }

}  // namespace

// Steers from the car's present state alone, towards a point 20 m ahead on the middle line of the
// oval. Nothing is remembered between calls, so the same state gives the same controls, as the
// repeat test needs. A negative direction drives the oval the other way round.
ControlSample session_scripted_controls(int car, int direction) {
  const CarState& c = cars[car];
  const Qs2OvalParams oval;
  const float a = oval.straight_length / 2, r = oval.turn_radius + oval.track_width / 2;
  const float x = c.position.x, z = c.position.z;
  const float ahead = (direction < 0 ? -20.0f : 20.0f) * kDemoUnitsPerMetre;
  float tx, tz;
  // On a straight the side tells the way to go: with a positive direction, z below 0 runs towards
  // +x and the other side towards -x.
  if (x > -a && x < a) {
    tx = x + (z < 0 ? ahead : -ahead);
    tz = z < 0 ? -r : r;
  } else {
    const float cx = x >= a ? a : -a;
    // In a turn the 20 m are an arc: ahead / r is its angle, added to the car's own angle about
    // the turn's centre at x = a or -a. The sign of ahead carries the direction.
    const float phi = std::atan2(z, x - cx) + ahead / r;
    tx = cx + r * std::cos(phi);
    tz = r * std::sin(phi);
  }
  const float dx = tx - x, dz = tz - z, d = std::sqrt(dx * dx + dz * dz);
  ControlSample s{};
  // The sine of the angle to the target, positive to the left; the divisor 1 covers a car exactly
  // on its target. Times 2.5, the steering is full from a sine of 0.4.
  const float left = -(dx * c.right.x + dz * c.right.z) / (d > 0 ? d : 1.0f);
  s.steering = std::fmax(-1.0f, std::fmin(1.0f, 2.5f * left));
  s.throttle = c.speed < 0.42f * kDemoUnitsPerMetre ? 0.8f : 0.2f;  // 25 m/s
  return s;
}

SessionWorld::SessionWorld() {
  time = std::make_unique<FakeTime>();
  world = std::make_unique<OvalWorld>(1, kControlNone, "demo");
  current = this;
  session_log = SessionLog{};
  thread_context()->current_store = main_store;
  clock_init();

  // The demo's computer drivers' data and recordings beside the race world,
  // and its skins.
  demo_world_write(std::filesystem::current_path().string(), {demo_write_ai, demo_write_session});
  skinlist_init();

  set_string("track choice", "oval");
  set_string("track data source", "oval");
  set_string("demo skin choice", "demo_red");

  // The session's neighbours.
  race_event_test_reset();
  race_results_test_reset();
  race_event_cars_test_reset();
  control_record_test_reset();
  playback_test_reset();
  LT_test_reset();
  race_event_grid_test_reset();
  ai_test_reset();
  damage_test_reset();
  framering_test_reset();
  framepace_test_reset();
  framepace_init();

  RaceProgramHooks program{};
  program.callback_push = push;
  program.callback_remove = remove;
  race_event_set_program_hooks(&program);
  RaceDisplayHooks display{};
  display.ri_set_message = message;
  display.escape_menu_add_line = menu_line;
  display.escape_menu_open = menu_open;
  display.escape_menu_close = menu_close;
  display.escape_menu_is_open = menu_is_open;
  display.render_frame = render;
  race_event_set_display_hooks(&display);
  RaceInputSoundHooks input{};
  input.announce_race = announce;
  input.event_next_raw = next_event;
  // The :: is needed: inside the constructor, plain controls is the world's own member.
  input.event_get_controls = ::controls;
  race_event_set_input_sound_hooks(&input);
  RaceDriverHooks drivers{};
  drivers.ai_init_race = ai_init_race;
  drivers.ai_init_car_speed = ai_init_car_speed;
  drivers.ai_free = ai_free;
  drivers.ai_random_unit = ai_random_unit;
  race_event_set_driver_hooks(&drivers);
  SessionCarNeighbours session_cars{};
  session_cars.skin_setup_car_slot = setup_slot;
  race_event_set_car_neighbours(&session_cars);

  AiNeighbours ai{};
  ai.physics_frame = lt_frame;
  ai.race_clock = LT_GetRaceTime;
  ai.car_position = LT_GetCarPosition;
  ai.car_in_position = LT_GetCarInPosition;
  ai.tracked_cars = LT_GetNumCars;
  ai_set_neighbours(&ai);
  CarNeighbours car = car_neighbours();
  car.ai_load_params = ai_load_params;
  car.ai_reset_car = ai_reset_car;
  CarPhysicsNeighbours physics = car_physics_neighbours();
  physics.player_controls = nullptr;  // the controls stored in the physics frame
  ai_fill_car_physics(&physics);
  damage_fill_car_physics(&physics);
  // Read back rather than started empty, so that setup_slot, installed above, stays when the
  // damage hooks are added.
  SessionCarNeighbours with_damage = race_event_car_neighbours();
  damage_fill_session_cars(&with_damage);
  race_event_set_car_neighbours(&with_damage);
  CarFrameNeighbours frame_hooks{};
  race_recordings_fill_car_hooks(&car, &physics, &frame_hooks);
  car_set_neighbours(&car);
  car_set_physics_neighbours(&physics);
  car_set_frame_neighbours(&frame_hooks);
}

SessionWorld::~SessionWorld() {
  // Cleared first, so that a hook called during the teardown does not reach into the world being
  // destroyed.
  current = nullptr;
  race_event_test_reset();
  race_results_test_reset();
  race_event_cars_test_reset();
  control_record_test_reset();
  playback_test_reset();
  LT_test_reset();
  race_event_grid_test_reset();
  ai_set_neighbours(nullptr);
  ai_test_reset();
  car_set_frame_neighbours(nullptr);
  framering_test_reset();
  framepace_test_reset();
  skinlist_free();
  cleanup_run_all();
  // Shut down while the fake time still exists; the time goes last, as it was made first.
  clock_shutdown();
  world.reset();
  time.reset();
}

void SessionWorld::set_int(const char* key, int value) {
  store_push_section(main_store, "");
  store_set_int(main_store, key, value);
  store_pop_section(main_store);
}
void SessionWorld::set_float(const char* key, float value) {
  store_push_section(main_store, "");
  store_set_float(main_store, key, value);
  store_pop_section(main_store);
}
void SessionWorld::set_string(const char* key, const char* value) {
  store_push_section(main_store, "");
  store_set_string(main_store, key, value);
  store_pop_section(main_store);
}

// Reads the skin list and the car in slot 0, so it relies on the constructor's work. It replaces
// the garage car as a whole: a test's own changes to session_garage_car come after this call and
// before start().
void SessionWorld::use_quick_race_shop() {
  read_demo_shop();
  GarageCar& g = session_garage_car;
  g = GarageCar{};
  g.car = "demo";
  g.skin = "demo_red";
  g.shop_entry = 0;
  for (int e = 0; e < int(g_shop.size()); ++e)
    if (g_shop[size_t(e)].name == "demo_red\\0") g.shop_entry = e;
  g.steering_lock = 30.0f;
  g.tire_width_factor = 1.0f;
  g.engine_factor = g.exhaust_factor = g.carburetor_factor = g.gearbox_factor = 1.0f;
  g.performance_factor = g.weight_reduction_factor = 1.0f;
  // The demo stocker's own gearing and travel.
  const CarState& c = cars[0];
  for (int k = 0; k < 4 && k < c.num_gears; ++k) g.gear_ratio[k] = c.gears[k].rev_ratio;
  g.final_drive = c.gears[c.num_gears].rev_ratio;
  g.brake_factor = 1.0f;
  g.engine_condition = g.gearbox_condition = g.race_wear_condition = 1.0f;
  for (float& p : g.chassis_condition) p = 1.0f;
  // A garage car as the garage makes it: the new car's tyre sizes, and the
  // car's travel within the garage's 5 .. 12.
  const float new_tyre[kCarWheels] = {84.0f, 84.5f, 96.0f, 105.0f};
  // The division turns the car's travel back into the garage's measure, the inverse of the 0.11684
  // by which the player's set-up multiplies it; a travel above 12 is held at 12.
  for (int w = 0; w < kCarWheels; ++w)
    g.wheels[w] = {
        0,    0,    new_tyre[w], 0.25f, 0.25f, std::fmin(c.wheels[w].max_travel / 0.11684f, 12.0f),
        0.5f, 0.5f, 0.5f,        12,    2};
  for (CompoundState& k : g.compounds) k = {1, {1, 1, 1, 1}};
  SessionCarNeighbours n = race_event_car_neighbours();
  n.shop.find_car = [](const char* name) {
    for (int e = 0; e < int(g_shop.size()); ++e)
      if (strcasecmp(name, g_shop[size_t(e)].name.c_str()) == 0) return e;
    return -1;
  };
  // These pointers lead into g_shop's strings and hold until read_demo_shop() fills the list
  // again.
  n.shop.avail = [](int e) { return in_shop(e) ? g_shop[size_t(e)].avail.c_str() : ""; };
  n.shop.skin = [](int e) { return in_shop(e) ? g_shop[size_t(e)].skin.c_str() : ""; };
  n.shop.quick_race_count = [] { return int(g_quick_race.size()); };
  n.shop.quick_race_entry = [](int i) {
    return i >= 0 && i < int(g_quick_race.size()) ? g_quick_race[size_t(i)] : -1;
  };
  n.garage_current_car = [] { return static_cast<const GarageCar*>(&session_garage_car); };
  n.pick_sponsor = []() -> const char* { return nullptr; };
  race_event_set_car_neighbours(&n);
  set_string("quick race name", "Player");
  set_int("quick race number", 7);
}

void SessionWorld::start(int type) { race_event_start(type, on_finish); }

float SessionWorld::rolling_start_seconds() const {
  Store* track = tracklist_stores[size_t(tracklist_get_track_index("oval"))];
  store_push_section(track, "rolling start");
  const float seconds = store_get_float(track, "time", 0.0f);
  store_pop_section(track);
  return seconds;
}

bool SessionWorld::running() const {
  // The session's frame leaves the stack through the remove hook, so its absence is the sign that
  // the session has ended.
  for (auto f : session_log.callback_stack)
    if (f == race_event_frame) return true;
  return false;
}

void SessionWorld::frame() {
  // The clock moves first, so the session's frame finds a sixtieth of a second gone by.
  // after_frame is called even when the session is over, so it also sees the frame that ended it.
  time->advance_seconds(1.0 / 60.0);
  if (running()) race_event_frame();
  if (after_frame) after_frame();
}

bool SessionWorld::run(float seconds) {
  // Fractions of a frame are dropped: 4.5 seconds are 270 frames. The loop stops early if the
  // session ends, and the result is true if it is over, false if it is still running.
  const int frames = int(seconds * 60.0f);
  for (int i = 0; i < frames && running(); ++i) frame();
  return !running();
}
