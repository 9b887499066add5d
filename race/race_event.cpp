/*
 * Sets up a race session from an event type, the store and the career hooks, and takes it down
 * again with its results written. race_event_start chooses track and cars, sets the computer
 * drivers' speeds, opens the replay and menu, and last pushes race_event_frame; race_event_end
 * frees the session, reads the results from lap tracking and calls the finish callback. Both work
 * on the shared race_session, race_state, cars and car_count. Graphics, input, replay and drivers
 * are reached through replaceable hook records that start with do-nothing defaults, so the session
 * logic also runs without them.
 */
#include "race/race_event.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "QS2/scene.h"
#include "catalogue/carlist.h"
#include "catalogue/tracklist.h"
#include "core/cleanup.h"
#include "core/clock.h"
#include "core/etrace.h"
#include "core/game_rand.h"
#include "core/hook_record.h"
#include "core/path.h"
#include "platform/time.h"
#include "race/car.h"
#include "race/car_grip.h"
#include "race/car_params.h"
#include "race/car_physics_hooks.h"
#include "race/car_setup.h"
#include "race/car_step.h"
#include "race/control_record.h"
#include "race/damage.h"
#include "race/framepace.h"
#include "race/framering.h"
#include "race/grid.h"
#include "race/lap_tracking.h"
#include "race/playback.h"
#include "race/race_event_internal.h"
#include "race/race_results.h"
#include "race/race_settings.h"
#include "race/session_cars.h"
#include "race/wheels.h"
#include "store/main_store.h"
#include "store/store.h"
#include "store/thread_context.h"

// race_session holds the choices of a whole session and is replaced when one starts. race_state
// below it can be renewed alone, through race_event_reset_state, without losing track, laps or
// saved wheel set-up.
RaceSession race_session;
RaceState race_state;

namespace {

// --- Hook defaults -------------------------------------------------------------

void no_push(void (*)(), void (*)(), void (*)()) {}
void no_remove(void (*)()) {}
void nothing() {}
void no_int(int) {}
void no_int2(int, int) {}
int zero() { return 0; }
ReplayPlayMode normal_play() { return ReplayPlayMode::kNormal; }
int zero_of(int) { return 0; }
int no_texture(const char*, uint8_t) { return 0; }
void no_track(const char*, float) {}
void no_render(void (*overlay)()) { (void)overlay; }
void no_frame(PhysicsFrame*) {}
// The same number race_event_start uses when "camera setting" is missing. race_event_end writes
// this answer to the store, so an end with the default hooks saves view 1.
int view_one() { return 1; }
void no_pose(const float*) {}
void no_record(int32_t) {}
void no_draw(int, int, int) {}
void no_line(const char*, void (*)()) {}
int no_event(RaceRawEvent*) { return 0; }
void no_dispatch(const RaceRawEvent*) {}
// Fills the sample instead of leaving it untouched, so a caller that declared it without a value
// still reads defined controls.
void no_controls(ControlSample* out) { *out = ControlSample{}; }
void no_key(const char*) {}
void no_init(const char*, int, float, int, float*) {}
void no_init_network(const char*, int, float, int, float*, int) {}
void no_name(int, const char*) {}
void no_editor(const RaceRawEvent*, PhysicsFrame*) {}
void no_speed(int, float) {}
// Both sides become float before the division; as integers the quotient would be 0 for each draw
// below kGameRandMax. The numbers come from game_rand, which also shuffles the career abilities,
// so a call here moves that shared sequence on.
float shared_random() { return float(game_rand()) / float(kGameRandMax); }

// Hooks are called below without a null test, so each one needs a function here. A field left out
// of the designated list would keep its own default, which is null for a plain function pointer.
constexpr RaceProgramHooks kProgramDefaults = {
    .callback_push = no_push,
    .callback_remove = no_remove,
    .init_graph_system = no_int,
    .kill_graph_system = nothing,
    .driver_suspend = nothing,
    .driver_resume = nothing,
    .driver_free_geometry = nothing,
    .driver_reserved43 = nothing,
    .register_texture = no_texture,
    .vis_touch_pages = nothing,
    .vis_free = nothing,
    .reset_scene = nothing,
    .car_drawn_recently = zero_of,
};

constexpr RaceDisplayHooks kDisplayDefaults = {
    .setup_track = no_track,
    .show_loading_screen = no_int,
    .update_loading_bar = no_int,
    .free_loading_screen = nothing,
    .load_cartags = nothing,
    .start_race = no_int,
    .render_frame = no_render,
    .reset_debug_marks = nothing,
    .camera_update = no_frame,
    .camera_handle_event = no_int2,
    .camera_get_view = view_one,
    .camera_set_view = no_int,
    .camera_set_mode = no_int,
    .camera_get_mode = zero,
    .camera_set_free_pose = no_pose,
    .camera_init_victory_lap = nothing,
    .camera_table_free = nothing,
    .particles_init = nothing,
    .particles_update = nothing,
    .particles_free = nothing,
    .partgrph_load = nothing,
    .cartag_reset = nothing,
    .cartag_update = nothing,
    .visor_mud_init = nothing,
    .visor_mud_reset = nothing,
    .visor_mud_spawn = nothing,
    .visor_mud_free = nothing,
    .exhaust_update = nothing,
    .overlay_race_reset = nothing,
    .playerid_init = nothing,
    .skin_free_composed = nothing,
    .ri_init = nothing,
    .ri_free = nothing,
    .ri_reset = nothing,
    .ri_set_lap_record = no_record,
    .ri_set_final_placing = no_int,
    .ri_set_racing_event = no_int,
    .ri_set_message = no_int,
    .ri_show_session_end = no_int2,
    .ri_draw = no_draw,
    .escape_menu_init = nothing,
    .escape_menu_add_line = no_line,
    .escape_menu_open = nothing,
    .escape_menu_close = nothing,
    .escape_menu_is_open = zero,
    .escape_menu_frame = nothing,
    .escape_menu_free = nothing,
};

constexpr RaceInputSoundHooks kInputDefaults = {
    .clear_rawevent_latches = nothing,
    .event_next_raw = no_event,
    .event_dispatch_raw = no_dispatch,
    .event_get_modifiers = zero,
    .event_update_actions = nothing,
    .event_get_controls = no_controls,
    .event_reset = nothing,
    .event_set_camera_action = no_int2,
    .ffjoy_zero_force = nothing,
    .announce_race = no_key,
    .stop_announce = nothing,
    .start_crowd = nothing,
    .set_crowd = no_int,
    .play_end_music = nothing,
    .stop_race_sounds = nothing,
    .push_voices = nothing,
    .pop_voices = nothing,
    .drop_pushed_voices = nothing,
};

constexpr RaceReplayHooks kReplayDefaults = {
    .preinit = no_int,
    .set_car_name = no_name,
    .init = no_init,
    .init_network = no_init_network,
    .close = no_int,
    .forget_last_race = nothing,
    .start_recording = nothing,
    .stop_recording = nothing,
    .record_keyframe = no_int,
    .clear_record = nothing,
    .get_state = zero,
    .get_play_mode = normal_play,
    .playback_begin = no_frame,
    .playback_end = nothing,
    .playback_frame = no_frame,
    .clear_hit_lists = nothing,
    .editor_has_keyboard = zero,
    .camera_takes_input = zero,
    .editor_event = no_editor,
    .get_aux_toggle = zero,
    .set_aux_toggle = no_int,
    .hud_visible = zero,
    .set_hud_visible = no_int,
    .viewer_screenshot = nothing,
    .draw_hud = nothing,
};

constexpr RaceDriverHooks kDriverDefaults = {
    .ai_init_race = nothing,
    .ai_init_car_speed = no_speed,
    .ai_free = nothing,
    .ai_random_unit = shared_random,
};

// The live records. They begin as copies of the defaults, the installers further down hand them to
// hook_record_install, and race_event_test_reset copies the defaults back.
RaceProgramHooks program_hooks = kProgramDefaults;
RaceDisplayHooks display_hooks = kDisplayDefaults;
RaceInputSoundHooks input_hooks = kInputDefaults;
RaceReplayHooks replay_hooks = kReplayDefaults;
RaceDriverHooks driver_hooks = kDriverDefaults;

// --- Session helpers -------------------------------------------------------------

constexpr float kStartFovFactor = 1.1f;
constexpr int kDefaultRecordReplays = 1;
constexpr int kDefaultRecordLength = 120;  // seconds
constexpr float kFovAspect = 1.33f;
constexpr int kMaxQuickRaceLaps = 100;
constexpr int kFreePracticeLaps = 100;
constexpr int kLapTimeRecordingLaps = 10;
constexpr int kLapTimeRecordingViewSlot = 15;
constexpr float kNonPlayerSpring = 5.0f;

// The renderer's own callback-stack entry while the session runs.
void renderer_frame() {}
// These wrappers give the cleanup list a fixed address. The hook is looked up when the cleanup
// runs, and the same address can be unregistered even if another hook record was installed in
// between.
void kill_graph_system() { program_hooks.kill_graph_system(); }
void close_replay() { replay_hooks.close(1); }
void resume_driver() { program_hooks.driver_resume(); }

// Push and pop are paired inside the helper, so callers may use it at any point without changing
// the section that is current for them.
int root_int(const char* key, int def) {
  store_push_section(main_store, "");
  const int v = store_get_int(main_store, key, def);
  store_pop_section(main_store);
  return v;
}
float root_float(const char* key, float def) {
  store_push_section(main_store, "");
  const float v = store_get_float(main_store, key, def);
  store_pop_section(main_store);
  return v;
}
std::string root_string(const char* key, const char* missing_fatal) {
  store_push_section(main_store, "");
  const char* v = store_get_string(main_store, key, nullptr);
  // Copied before the section is popped, so the result does not depend on how long the store keeps
  // its own text. Only a null result counts as missing; without a fatal text, a missing key gives
  // an empty string.
  const std::string s = v ? v : "";
  store_pop_section(main_store);
  if (!v && missing_fatal) ETRACE_FATAL("%s", missing_fatal);
  return s;
}
int section_int(const char* section, const char* key, int def) {
  store_push_section(main_store, section);
  const int v = store_get_int(main_store, key, def);
  store_pop_section(main_store);
  return v;
}

const SessionCarNeighbours& car_hooks() { return race_event_car_neighbours(); }

// The vehicle type of the player's garage car (-1 without one).
int garage_vehicle_type() {
  // The answer -1 covers three cases: no garage car, a garage car without a car name, and a name
  // the catalogue does not know. setup_cars then falls back to the career's class, while a quick
  // race stops with a fatal error.
  const GarageCar* g = car_hooks().garage_current_car();
  if (!g) return -1;
  const int index = g->car ? carlist_find_car(g->car) : -1;
  return index < 0 ? -1 : carlist_get_vehicle_type(index);
}

// "Slotting the garage car": the garage car's skin, then its set-up.
void slot_garage_car(int slot) {
  // The skin is optional, the set-up is not: race_event_setup_player_car runs even when there is
  // no garage car or no skin.
  const GarageCar* g = car_hooks().garage_current_car();
  const RaceCareerHooks& career = race_event_career_hooks();
  if (g && g->skin)
    car_hooks().skin_setup_car_slot(g->skin, slot, 1, career.career_number(),
                                    career.garage_sponsor());
  race_event_setup_player_car(slot);
}

void single_player(int laps) {
  car_count = 1;
  race_session.player_car = 0;
  car_set_view_car(0);
  race_session.laps = laps;
}

void setup_career_field(RaceEventType type) {
  const RaceCareerHooks& career = race_event_career_hooks();
  // The session order of the career becomes the slot order: driver i takes car slot i, and the
  // player's slot is wherever the career reports the player.
  const int count = career.session_count();
  if (count < 1 || count > kCarSlots)
    ETRACE_FATAL("Invalid number of cars (%d). Must be between 1 and 16", count);
  car_count = count;
  // The highest ability among the computer drivers only; the player's slot leaves the loop body
  // early. The heat raise below is measured from it.
  float best = 0.0f;
  for (int i = 0; i < count; ++i) {
    display_hooks.update_loading_bar(1);
    if (career.session_is_player(i)) {
      race_session.player_car = i;
      car_set_view_car(i);
      slot_garage_car(i);
      race_session.ability[i] = 0.0f;
      continue;
    }
    const SeriesDriver* d = career.session_driver(i);
    if (!d) ETRACE_FATAL("Invalid number of cars (%d). Must be between 1 and 16", count);
    const int entry = car_hooks().shop.find_car(d->shop_car_name.c_str());
    if (entry < 0) ETRACE_FATAL("shop car '%s' does not exist", d->shop_car_name.c_str());
    car_hooks().skin_setup_car_slot(car_hooks().shop.skin(entry), i, 0, d->car_number,
                                    d->sponsor.empty() ? nullptr : d->sponsor.c_str());
    race_event_setup_ai_car(i, entry, type);
    race_session.ability[i] = d->ability;
    best = std::max(best, d->ability);
  }
  // A heat without the strongest drivers of the series is lifted towards them. With a first driver
  // of 0.9 and a best of 0.7 here the raise is 0.2 x 0.85 = 0.17, so the best becomes 0.87. Each
  // slot gets the same amount, which keeps the gaps between the drivers; a negative raise is not
  // applied.
  if (type == kEventHeat) {
    const float raise = (career.first_driver_ability() - best) * 0.85f;
    if (raise > 0.0f)
      for (int i = 0; i < count; ++i) race_session.ability[i] += raise;
  }
  // Abilities swap with a near neighbour: up the field for a heat, down it for a main.
  const int player = race_session.player_car;
  // The partner is at most two slots away: a draw of 13 at slot 4 gives 13 % 5 = 3, so j = 4 + 3 -
  // 2 = 5. A partner outside the field, or the player's slot, means no swap, and j equal to i
  // changes nothing. The player's slot therefore never gives or takes an ability here.
  auto shuffle = [&](int i) {
    if (i == player) return;
    const int j = i + game_rand() % 5 - 2;
    if (j >= 0 && j < count && j != player)
      std::swap(race_session.ability[i], race_session.ability[j]);
  };
  // The direction of the pass matters. In rising order an ability swapped from slot i to i + 2 is
  // met again when the loop gets there and may be carried further; falling order does the same
  // towards the lower slots.
  if (type == kEventHeat)
    for (int i = 0; i < count; ++i) shuffle(i);
  else
    for (int i = count - 1; i >= 0; --i) shuffle(i);

  race_session.laps = type == kEventHeat ? career.heat_laps() : career.main_laps();
  // A reference, so the writes below go straight into the heat or main table. The times start as
  // kNoLapTime because fill_results leaves race_time alone for a car that has not finished.
  SessionResultTable& table = type == kEventHeat ? heat_results : main_results;
  table = SessionResultTable{};
  table.count = count;
  for (int i = 0; i < count; ++i) {
    SessionResult& e = table.entries[i];
    e.race_time = e.best_lap = kNoLapTime;
    e.driver = career.session_driver(i);
  }
  results_clear_lap_list(type == kEventHeat ? &heat_lap_list : &main_lap_list, race_session.laps);
}

void setup_demo_race() {
  const std::string demo_skin = root_string("demo skin choice", "missing demo skin choice");
  // On this track, compared without regard to case, the player's car runs alone and no opponents
  // are read. The lap count passed here is only a placeholder, as "num demo laps" replaces it
  // after both branches.
  if (strcasecmp(race_session.track.c_str(), "pm04") == 0) {
    single_player(race_session.laps);
    car_hooks().skin_setup_car_slot(demo_skin.c_str(), 0, 1, 0, nullptr);
  } else {
    // Seeded from the tick count before the field is built, so the game_rand draws that follow
    // differ from one demo to the next.
    game_srand(plat::tick_count());
    // The stored number leaves out the player's own car: the default 7 gives 8 cars, and the check
    // below allows 1 to 15 opponents.
    const int count = root_int("num demo opponents", 7) + 1;
    if (count < 2 || count > kCarSlots)
      ETRACE_FATAL("must be between 2 and 16 cars in demo race (found %d)", count);
    car_count = count;
    race_session.player_car = 0;
    car_set_view_car(0);
    car_hooks().skin_setup_car_slot(demo_skin.c_str(), 0, 1, 0, nullptr);
    race_event_setup_demo_race(demo_skin.c_str());
  }
  race_session.laps = root_int("num demo laps", 4);
}

void setup_quick_race() {
  // Has to run first: the player's slot and the names, numbers and abilities copied below are all
  // read from what it prepares.
  race_event_setup_quick_race();
  race_session.player_car = race_event_quick_race_player();
  car_set_view_car(race_session.player_car);
  const int laps = root_int("quick race laps", 10);
  if (laps <= 0) ETRACE_FATAL("quick race laps is missing or negative (%d)", laps);
  if (laps > kMaxQuickRaceLaps) ETRACE_FATAL("quick race laps is too large (%d)", laps);
  race_session.laps = laps;
  // The laps as a share of 60, so the default 10 laps give about 0.167 and the largest allowed
  // race of 100 laps about 1.67.
  race_length_factor = float(laps) / 60.0f;
  quick_race_results = QuickRaceResultTable{};
  quick_race_results.count = car_count;
  quick_race_results.race_laps = laps;
  for (int i = 0; i < car_count; ++i) {
    const QuickRaceSlot& q = race_event_quick_race_slot(i);
    QuickRaceResult& r = quick_race_results.entries[i];
    r.result.race_time = r.result.best_lap = kNoLapTime;
    r.ability = q.ability;
    // A name longer than the field is cut, and the text still ends with a zero byte.
    std::snprintf(r.name, sizeof r.name, "%s", q.name.c_str());
    r.number = q.number;
    r.shop_entry = q.shop_entry;
    race_session.ability[i] = q.ability;
  }
  results_clear_lap_list(&quick_race_lap_list, laps);
}

void setup_lap_time_recording() {
  store_push_section(main_store, "");
  int count = 0;
  // The array and its texts belong to the store, so they are copied into skins before the section
  // is popped. A null entry becomes an empty name, which then has to pass the shop lookup like the
  // others.
  const char* const* names = store_get_string_array(main_store, "aitimes skins", &count, nullptr);
  const float difficulty = store_get_float(main_store, "aitimes difficulty", 0.0f);
  std::vector<std::string> skins;
  if (names)
    for (int i = 0; i < count; ++i) skins.emplace_back(names[i] ? names[i] : "");
  store_pop_section(main_store);
  // Tested only after the pop, so the store's section stack is balanced before a fatal error is
  // raised.
  if (!names) ETRACE_FATAL("registry error:\nmissing 'aitimes skins'");
  if (count < 1 || count > kCarSlots)
    ETRACE_FATAL("Invalid number of cars (%d). Must be between 1 and 16", count);
  car_count = count;
  for (int i = 0; i < count; ++i) {
    const int entry = car_hooks().shop.find_car(skins[size_t(i)].c_str());
    if (entry < 0) ETRACE_FATAL("shop car '%s' does not exist", skins[size_t(i)].c_str());
    car_hooks().skin_setup_car_slot(car_hooks().shop.skin(entry), i, 1, -1, nullptr);
    race_event_setup_ai_car(i, entry, kEventLapTimeRecording);
    // Each car gets the same ability, so differences between the recorded laps do not come from
    // this value.
    race_session.ability[i] = difficulty;
  }
  // Slot 15 is watched; with fewer cars the last car of the session is.
  race_session.player_car = std::min(kLapTimeRecordingViewSlot, count - 1);
  car_set_view_car(race_session.player_car);
  race_session.laps = kLapTimeRecordingLaps;
}

void setup_cars(RaceEventType type) {
  const RaceCareerHooks& career = race_event_career_hooks();
  // The inverse of the career's race length: a multiplier of 0.5 gives a factor of 2. The floor of
  // 0.001 keeps a multiplier of 0 from dividing by zero and limits the factor to 1000.
  const float career_factor = 1.0f / std::max(career.race_length_multiplier(), 0.001f);
  switch (type) {
    case kEventPractice:
      race_length_factor = career_factor;
      single_player(career.practice_laps());
      slot_garage_car(0);
      results_clear_lap_list(&practice_lap_list, race_session.laps);
      career.note_practice_started();
      break;
    case kEventQualify:
      single_player(kQualifyLaps);
      race_length_factor = career_factor;
      slot_garage_car(0);
      display_hooks.update_loading_bar(1);
      race_session.ability[0] = 0.0f;
      // The three times are cleared while extra is carried over: the new record is built from the
      // old one's extra before it is assigned.
      qualify_record = QualifyRecord{{kNoLapTime, kNoLapTime, kNoLapTime}, qualify_record.extra};
      break;
    case kEventHeat:
    case kEventMain:
      race_length_factor = career_factor;
      setup_career_field(type);
      break;
    case kEventDemoRace: setup_demo_race(); break;
    case kEventFreePractice:
      single_player(kFreePracticeLaps);
      race_length_factor = 1.0f;
      slot_garage_car(0);
      race_session.ability[0] = 0.0f;
      results_clear_lap_list(&practice_lap_list, kFreePracticeLaps);
      break;
    case kEventQuickRace: setup_quick_race(); break;
    case kEventLapTimeRecording: setup_lap_time_recording(); break;
  }
  const int vehicle = garage_vehicle_type();
  // The garage car's vehicle type wins, and the career's class is used only when that type is -1.
  // Demo and lap-time sessions take 0, whatever stands in the garage. The class later selects the
  // track record that is shown.
  race_session.player_class = type == kEventDemoRace || type == kEventLapTimeRecording
                                  ? 0
                                  : (vehicle >= 0 ? vehicle : career.garage_car_class());
}

// Step 4: the track, its loading screen and wetness.
void setup_track(RaceEventType type) {
  const RaceCareerHooks& career = race_event_career_hooks();
  // Stays at one half for demo, free practice and lap-time sessions. Career events ask the career,
  // and a quick race reads its own setting.
  float wetness = 0.5f;
  switch (type) {
    case kEventPractice:
    case kEventQualify:
    case kEventHeat:
    case kEventMain: {
      const char* track = career.event_track();
      if (!track) ETRACE_FATAL("missing track choice");
      race_session.track = track;
      wetness = career.track_wetness();
      display_hooks.show_loading_screen(4);
      break;
    }
    case kEventDemoRace:
    case kEventFreePractice:
    case kEventLapTimeRecording:
      race_session.track = root_string("track choice", "missing track choice");
      display_hooks.show_loading_screen(4);
      break;
    case kEventQuickRace: {
      race_session.track = root_string("track choice", "missing track choice");
      wetness = root_float("quick race track wetness", 0.5f);
      // A quick race needs a garage car of type 0 to 2, because the type chooses loading screen 1
      // to 3. The other events use screen 4 and do not depend on the garage car here.
      const int vehicle = garage_vehicle_type();
      if (vehicle < 0 || vehicle > 2) ETRACE_FATAL("invalid car class");
      display_hooks.show_loading_screen(vehicle + 1);
      break;
    }
  }
  // Only a track of the catalogue names the scene to load.
  tracklist_get_track_index(race_session.track.c_str());
  // The session's options are written here, once, before any car is set up.
  race_settings_begin_session(wetness);
  // The display takes dryness, the complement of wetness: 0.3 wet is passed as 0.7. The value is
  // read back from the settings just begun, so the scene and the race use the same one.
  display_hooks.setup_track(race_session.track.c_str(), 1.0f - race_settings().track_wetness);
}

void setup_replay(RaceEventType type) {
  // Stands before the first return, so the last race is forgotten even when this session records
  // nothing.
  replay_hooks.forget_last_race();
  if (!race_session.record_replays) return;
  store_push_section(main_store, "replay options");
  const int entire = store_get_int(main_store, "record entire race", 0);
  const int length_setting = store_get_int(main_store, "record length", kDefaultRecordLength);
  store_pop_section(main_store);
  float length = 0.0f;
  if (!entire) {
    // A length of zero switches recording off for the session. The flag has to be cleared, not
    // just skipped: race_event_end closes a replay and the escape menu offers one on the strength
    // of record_replays.
    if (length_setting == 0) {
      race_session.record_replays = 0;
      return;
    }
    // A limited recording passes its seconds. When the entire race is recorded, length stays 0 and
    // the separate flag tells init so.
    length = float(length_setting);
  }
  race_session.record_entire_race = entire;
  std::string name;
  // These events take the name from the store's "quick race name"; the others, free practice among
  // them, use the career player's name.
  if (type == kEventQuickRace || type == kEventDemoRace || type == kEventLapTimeRecording) {
    store_push_section(main_store, "");
    const char* n = store_get_string(main_store, "quick race name", "");
    name = n ? n : "";
    store_pop_section(main_store);
  } else {
    name = race_event_career_hooks().player_name();
  }
  // Uses the final car_count and player_car, which is why replay set-up comes after the cars. Only
  // the player's slot is given a name; the others get an empty one.
  replay_hooks.preinit(car_count);
  for (int i = 0; i < car_count; ++i)
    replay_hooks.set_car_name(i, i == race_session.player_car ? name.c_str() : "");
  replay_hooks.init(race_session.track.c_str(), car_count, length, entire,
                    &race_session.fov_factor);
  // Registered once init has returned. race_event_end takes the entry off before it closes the
  // replay itself, so the close is not run twice.
  cleanup_register(close_replay);
  replay_hooks.start_recording();
}

// The escape menu's lines; the stored language number is left as it is
// (a language without texts of its own shows the English ones).
void setup_escape_menu() {
  static const char* const kTexts[3][4] = {
      {"resume", "restart", "replay", "exit"},
      {"reprendre", "recommencer", "ralenti", "sortie"},
      {"weiter", "neustart", "wiederholung", "ende"},
  };
  display_hooks.escape_menu_init();
  int language = root_int("language", 0);
  // Only the local copy is changed. It must be 0 to 2, as it indexes the rows of kTexts.
  if (language < 0 || language > 2) language = 0;
  const char* const* t = kTexts[language];
  race_session.menu_lines.clear();
  race_session.menu_lines.emplace_back(t[0], race_event_menu_resume);
  if (race_session.type == kEventQuickRace)
    race_session.menu_lines.emplace_back(t[1], race_event_menu_restart);
  // Tests the flag as setup_replay left it, so this menu must be built after the replay: a record
  // length of 0 also removes this line.
  if (race_session.record_replays)
    race_session.menu_lines.emplace_back(t[2], race_event_menu_replay);
  race_session.menu_lines.emplace_back(t[3], race_event_menu_exit);
  // The texts are handed over only when the vector is complete. A growing vector moves its
  // strings, and a text pointer taken earlier could then be left dangling.
  for (const auto& line : race_session.menu_lines)
    display_hooks.escape_menu_add_line(line.first.c_str(), line.second);
}

void init_car_speeds() {
  // Comes before any car's speed is set, in both the demo and the ordinary path below.
  driver_hooks.ai_init_race();
  if (race_session.type != kEventDemoRace) {
    for (int i = 0; i < car_count; ++i) driver_hooks.ai_init_car_speed(i, race_session.ability[i]);
    return;
  }
  const float d = root_float("demo AI difficulty", 0.5f);
  // The field is spread evenly from slot 0, the lowest, to the last slot. The default difficulty
  // 0.5 gives low 0.4375 and high 0.75, so eight cars lie about 0.045 apart; difficulty 1 gives
  // 0.875 to 1.
  const float low = d * 0.875f, high = (d + 1.0f) * 0.5f;
  for (int i = 0; i < car_count; ++i) {
    // A single car drives at the middle of the spread.
    const float ability =
        car_count > 1 ? low + (high - low) * float(i) / float(car_count - 1) : (low + high) * 0.5f;
    race_session.ability[i] = ability;
    driver_hooks.ai_init_car_speed(i, ability);
  }
}

}  // namespace

// --- Hook records ------------------------------------------------------------------

void race_event_set_program_hooks(const RaceProgramHooks* h) {
  hook_record_install("RaceProgramHooks", &program_hooks, h, kProgramDefaults);
}
void race_event_set_display_hooks(const RaceDisplayHooks* h) {
  hook_record_install("RaceDisplayHooks", &display_hooks, h, kDisplayDefaults);
}
void race_event_set_input_sound_hooks(const RaceInputSoundHooks* h) {
  hook_record_install("RaceInputSoundHooks", &input_hooks, h, kInputDefaults);
}
void race_event_set_replay_hooks(const RaceReplayHooks* h) {
  hook_record_install("RaceReplayHooks", &replay_hooks, h, kReplayDefaults);
}
void race_event_set_driver_hooks(const RaceDriverHooks* h) {
  hook_record_install("RaceDriverHooks", &driver_hooks, h, kDriverDefaults);
}
// The accessors return references to the live records, not copies, so a reference held by a caller
// also shows hooks that are installed later.
const RaceProgramHooks& race_event_program_hooks() { return program_hooks; }
const RaceDisplayHooks& race_event_display_hooks() { return display_hooks; }
const RaceInputSoundHooks& race_event_input_sound_hooks() { return input_hooks; }
const RaceReplayHooks& race_event_replay_hooks() { return replay_hooks; }
const RaceDriverHooks& race_event_driver_hooks() { return driver_hooks; }
const RaceProgramHooks& rs_program() { return program_hooks; }
const RaceDisplayHooks& rs_display() { return display_hooks; }
const RaceInputSoundHooks& rs_input() { return input_hooks; }
const RaceReplayHooks& rs_replay() { return replay_hooks; }
const RaceDriverHooks& rs_drivers() { return driver_hooks; }

// --- Start ---------------------------------------------------------------------------

void race_event_matrix_hook(Matrix4* matrix) {
  // Read at each call, so a changed fov_factor takes effect with the next matrix. At the starting
  // 1.1, column 0 is scaled by 1.1 and column 1 by 1.1 x 1.33 = 1.463; the other two columns are
  // left alone.
  const float fx = race_session.fov_factor, fy = race_session.fov_factor * kFovAspect;
  for (int row = 0; row < 4; ++row) {
    matrix->m[row][0] *= fx;
    matrix->m[row][1] *= fy;
  }
}

// Renews race_state only. That is what lets race_event_start call it late, after the track, the
// cars and the replay have been stored in race_session.
void race_event_reset_state() {
  race_state = RaceState{};
  race_state.last_computed = -1;
  race_state.render_count = -1;
  race_state.yellow_countdown = -1;
  race_state.upside_down_frame = -1;
  race_state.mirror_allowed = 1;
}

void race_event_init() {
  race_session = RaceSession{};
  race_event_reset_state();
}

void race_event_start(int event_type, void (*on_finish)()) {
  // Checked while still a plain int, before the cast, because the switches of the set-up have no
  // default case for an unknown type.
  if (event_type < 0 || event_type >= kRaceEventTypes)
    ETRACE_FATAL("invalid event type %d", event_type);
  const RaceEventType type = RaceEventType(event_type);
  race_session = RaceSession{};
  race_session.type = type;
  // Kept until the very end of race_event_end, which calls it as its last act if it is not null.
  race_session.on_finish = on_finish;
  // 1. The renderer's graph system and its own callback-stack entry.
  program_hooks.init_graph_system(0);
  // From here on the graph system is on the cleanup list. race_event_end unregisters the entry
  // before it makes the same call itself, so the system is not killed twice.
  cleanup_register(kill_graph_system);
  // The frame function is empty: the entry exists for its suspend and resume functions, and
  // race_event_end removes it by that function's address.
  program_hooks.callback_push(renderer_frame, program_hooks.driver_suspend,
                              program_hooks.driver_resume);
  // 2. The field of view.
  race_session.fov_factor = kStartFovFactor;
  // Emptied first, so that a second session in the same process does not leave the hook in twice,
  // which would scale the view by 1.1 x 1.1 = 1.21.
  QS2_MatrixHooksReset();
  QS2_AddMatrixHook(race_event_matrix_hook);
  // 3. Replays asked for. The defaults are the replay options' own: every
  // race is recorded, the last 120 seconds, until the player says otherwise.
  race_session.record_replays =
      section_int("replay options", "record replays", kDefaultRecordReplays);
  // 4, 5. Track and cars.
  setup_track(type);
  display_hooks.update_loading_bar(0);
  race_session.track_index = tracklist_get_track_index(race_session.track.c_str());
  // All slots count while the records are cleared and car_init_race runs. Set-ups such as
  // single_player put the event's own number in afterwards, and the loops further down rely on it.
  car_count = kCarSlots;
  for (CarState& c : cars) car_clear_record(&c);
  car_init_race();
  setup_cars(type);
  // 7. Computer drivers' speeds.
  init_car_speeds();
  // 8. Damage levels; wear and damage off until the green flag.
  for (int i = 0; i < car_count; ++i) damage_set_car_level(&cars[i], 2);
  damage_set_engine_wear_enabled(0);
  damage_set_enabled(0);
  // 9. Career events are under way.
  if (type <= kEventMain) race_event_career_hooks().set_event_started();
  // 10. The tyre grip of the ground.
  if (race_settings().tyre_wear) ground_plane_interaction(car_count);
  // 11. The computer cars' suspension.
  for (int i = 0; i < car_count; ++i) {
    // The player's car keeps the springs and damping of its own set-up. This has to follow
    // setup_cars, which fills the cars and decides which slot is the player's.
    if (i == race_session.player_car) continue;
    for (CarWheel& w : cars[i].wheels) {
      w.spring = kNonPlayerSpring;
      w.bump_damping = 1.0f;
      w.rebound_damping = 1.0f;
    }
  }
  // 12. Lap tracking and the in-race display.
  LT_Init();
  LT_SetRaceLaps(race_session.laps);
  display_hooks.cartag_reset();
  display_hooks.visor_mud_init();
  display_hooks.particles_init();
  display_hooks.load_cartags();
  display_hooks.ri_init();
  const RaceCareerHooks& career = race_event_career_hooks();
  // Needs both the track index and player_class, so it cannot move above setup_cars.
  display_hooks.ri_set_lap_record(
      career.track_record(race_session.track_index, career.class_name(race_session.player_class)));
  // Slots count from 0 and places from 1: the car in slot 0 is shown as place 1.
  display_hooks.ri_set_final_placing(race_session.player_car + 1);
  // 13. The HUD.
  race_session.race_info = root_int("race info", 1);
  // 14. Replay recording.
  setup_replay(type);
  // 15. Scene pages and input.
  race_session.playback_on = 0;
  display_hooks.playerid_init();
  program_hooks.register_texture(format_temp("%sqsii\\display0.3df", data_dir), 1);
  program_hooks.driver_reserved43();
  display_hooks.start_race(0);
  display_hooks.free_loading_screen();
  program_hooks.vis_touch_pages();
  car_load_terrain_data();
  display_hooks.partgrph_load();
  input_hooks.event_reset();
  // 16. The race state.
  race_event_reset_state();
  // Covers the slots beyond car_count too, so an unused slot does not hold a timer left from an
  // earlier session.
  for (int i = 0; i < kCarSlots; ++i) cars[i].removal_timer = -1;
  // 17. Announcer and damage switches.
  input_hooks.stop_announce();
  // 18. Nobody drives until the green flag.
  for (int i = 0; i < car_count; ++i) {
    // Only the driver is missing: the cars stay in simulated motion, so the physics still acts on
    // them while they wait on the grid.
    car_set_control_source(i, kControlNone, kMotionSimulated);
    cars[i].ground_align = 1;
    cars[i].righting = 0;
  }
  // Stays 0 from here until something changes it; race_event_end sets it back to 1.
  car_gear_shifting = 0;
  // 19. Overlays and recordings.
  display_hooks.overlay_race_reset();
  // race_event_end frees these as well. Doing it here means that a start without a finished
  // session before it does not inherit old recordings.
  control_record_free_all();
  playback_free_all();
  display_hooks.camera_table_free();
  // 20, 21. The grid, the cars on it and the cameras.
  root_string("track data source", "track data source is missing");
  // The line above drops the text it reads: it is there for its check, so that a missing track
  // data source is fatal before the grid is prepared. The cars can be placed only once the grid
  // exists.
  race_event_prepare_grid();
  race_event_place_cars(1, 0.0f);
  input_hooks.event_set_camera_action(1, 1);
  display_hooks.camera_set_view(root_int("camera setting", 1));
  display_hooks.camera_init_victory_lap();
  // 22. The wheels' set-up, for the restart.
  for (int i = 0; i < car_count; ++i)
    for (int w = 0; w < kCarWheels; ++w) {
      // Read back from the cars after set-up and placing, so the saved values are those the
      // session really starts with.
      car_get_wheel_offset(&cars[i], w, &race_session.saved_offset[i][w]);
      car_get_wheel_toe(&cars[i], w, &race_session.saved_toe[i][w]);
    }
  // 23. The escape menu.
  setup_escape_menu();
  race_session.mirror_on = section_int("rear view parameters", "enable rearview", 1);
  // 24. Crowd.
  input_hooks.set_crowd(section_int("sound options", "crowd sounds", 1));
  // Practice, qualifying and free practice are not races for the display and start no crowd; the
  // remaining types are and do. The crowd setting itself is passed on for both kinds.
  if (type == kEventPractice || type == kEventQualify || type == kEventFreePractice) {
    display_hooks.ri_set_racing_event(0);
  } else {
    display_hooks.ri_set_racing_event(1);
    input_hooks.start_crowd();
  }
  // 25. Clocks, and the frame on the callback stack.
  clock_reset();
  // The clock, the frame pacing and the frame ring are reset after all the loading, so the time it
  // took does not count as race time.
  framepace_reset_frame();
  framering_clear();
  // Last steps on purpose: once race_event_frame is on the stack it may be called, and everything
  // above has to be in place by then.
  race_session.running = 1;
  program_hooks.callback_push(race_event_frame, race_event_deactivate, race_event_activate);
}

// --- End -----------------------------------------------------------------------------

namespace {

// Step 1: the garage car takes the player car's state.
void store_garage_car() {
  const int p = race_session.player_car;
  GarageCar* g = race_event_career_hooks().garage_car();
  // These three calls bring the conditions of the car up to date and must come before the copying
  // below. They run even when there is no garage car to copy to.
  damage_store_engine_condition(&cars[p]);
  damage_store_gearbox_condition(&cars[p]);
  damage_store_part_conditions(&cars[p]);
  if (!g) return;
  const CarState& c = cars[p];
  for (int w = 0; w < kCarWheels; ++w) {
    // Limited to the compounds the garage car has room for. Each wheel writes only to the compound
    // fitted to it, so the stored condition of the other sets stays as it was.
    const int compound = std::clamp(c.wheels[w].tyre_compound, 0, kGarageCompounds - 1);
    g->compounds[compound].condition[w] = float(damage_tyre_life_raw(&cars[p], w));
  }
  g->engine_condition = float(c.conditions.engine_condition);
  g->gearbox_condition = float(c.conditions.gearbox_condition);
  // Wear is turned into condition: a session wear of 0.25 is stored as 0.75.
  g->race_wear_condition = float(1.0 - c.session_wear);
  // Stops at the shorter of the two arrays, so a difference in their sizes cannot run past either.
  for (int k = 0; k < kGarageChassisParts && k < kCarDamageSections; ++k)
    g->chassis_condition[k] = float(c.conditions.part_conditions[k]);
}

int32_t hundredths(float seconds) {
  // The fraction is cut off, not rounded: 61.239 seconds become 6123. Written as a negated
  // comparison, the next test also sends a value that is not a number to 0. Long times stop at
  // kNoLapTime - 1, so a driven time cannot be mistaken for no time.
  const float v = seconds * 100.0f;
  if (!(v >= 0.0f)) return 0;
  if (v >= float(kNoLapTime)) return kNoLapTime - 1;
  return int32_t(v);
}

// The heat, main or quick-race results of the cars as the session leaves them.
void fill_results(SessionResult* entries, int count) {
  const int laps = race_session.laps;
  for (int i = 0; i < count && i < kCarSlots; ++i) {
    SessionResult& e = entries[i];
    // A place of 0 or more means the car took the flag; only then is race_time written. An
    // unfinished car keeps the value the table had from the set-up.
    if (LT_GetCarFinishPlace(i) >= 0) {
      e.race_time = hundredths(LT_GetCarFinishTime(i));
      // A car the leader had lapped took the flag at the end of its cut race.
      e.laps = std::min(laps, LT_GetCarRaceLaps(i));
      e.running = 0;
      continue;
    }
    // The lap counter is one ahead of the completed laps, as it becomes 1 at the first crossing: a
    // counter of 5 means 4 laps done.
    e.laps = LT_GetCarLaps(i) - 1;  // -1: never crossed the line
    // An unfinished player gets the lap count only. The values for cars still on their way are for
    // the computer cars.
    if (i == race_session.player_car) continue;
    if (cars[i].retired) {
      e.running = 0;
    } else {
      // A car still racing leaves its race time, current lap time and progress at this moment, so
      // its result can be completed from where it was. A retired car gets none of these.
      e.running = 1;
      e.race_time_at_end = hundredths(LT_GetRaceTime());
      e.current_lap_time = hundredths(LT_GetCarCurrentLapTime(i));
      e.race_progress = LT_GetCarRaceProgress(i);
    }
  }
}

void session_results() {
  const RaceCareerHooks& career = race_event_career_hooks();
  const int p = race_session.player_car;
  // The fraction is dropped: 25 laps at a multiplier of 0.5 dry the track by 12.
  const int dry_laps = int(career.race_length_multiplier() * float(race_session.laps));
  switch (race_session.type) {
    case kEventPractice:
      career.find_best_practice_lap();
      // The counter is 1 at the first crossing, so a practice of 10 laps is complete when it
      // reaches 11, hence the strict comparison.
      if (LT_GetCarLaps(p) > race_session.laps) career.note_practice_completed();
      career.water_dry_track(car_count, dry_laps);
      break;
    case kEventQualify:
      qualify_record.extra = 0;
      career.water_dry_track(1, 3);
      break;
    case kEventHeat:
    case kEventMain: {
      const bool heat = race_session.type == kEventHeat;
      SessionResultTable& t = heat ? heat_results : main_results;
      fill_results(t.entries, t.count);
      // The order is fixed: entries are filled, then completed, then sorted. player_place comes
      // from the sort, and the note to the career below needs it.
      career.complete_session(t.entries, t.count, race_session.laps);
      results_find_best_lap(heat ? &heat_lap_list : &main_lap_list);
      t.player_place = results_sort_table(t.entries, t.count, p, t.order);
      if (heat) {
        career.heat_consequences();
        // Both numbers are kept from 0 and handed to the career from 1, so session 0 with place 2
        // is noted as session 1, place 3.
        career.note_heat_place(career.session_number() + 1, t.player_place + 1);
      } else {
        career.main_consequences();
        career.note_main_place(career.session_number() + 1, t.player_place + 1);
      }
      career.water_dry_track(car_count, dry_laps);
      break;
    }
    case kEventDemoRace:
    case kEventLapTimeRecording: break;
    case kEventFreePractice: {
      // Counts the laps before the first empty entry and cuts the list to them before the best lap
      // is sought. The count stays at least 1, even when no lap was driven.
      int n = 0;
      while (n < kLapListSize && n < practice_lap_list.count &&
             practice_lap_list.times[n] != kNoLapTime)
        ++n;
      practice_lap_list.count = std::max(n, 1);
      career.find_best_practice_lap();
      break;
    }
    case kEventQuickRace: {
      QuickRaceResultTable& q = quick_race_results;
      // fill_results and the sort want plain results in a row, but the quick-race table wraps each
      // one with a name and ability. The results are copied out with their starting values,
      // completed, and copied back before the sort.
      SessionResult entries[kCarSlots];
      for (int i = 0; i < q.count; ++i) entries[i] = q.entries[i].result;
      fill_results(entries, q.count);
      results_complete_table(entries, q.count, race_session.laps);
      for (int i = 0; i < q.count; ++i) q.entries[i].result = entries[i];
      results_find_best_lap(&quick_race_lap_list);
      q.player_place = results_sort_table(entries, q.count, p, q.order);
      career.write_quick_race_report();
      break;
    }
  }
}

}  // namespace

void race_event_end() {
  const RaceEventType type = race_session.type;
  // Guards against an end without a valid session type, since everything below chooses its steps
  // by it.
  if (type < 0 || type >= kRaceEventTypes) ETRACE_FATAL("invalid event type %d", int(type));
  // 1, 2.
  if (type == kEventPractice || type == kEventQualify || type == kEventHeat || type == kEventMain ||
      type == kEventFreePractice) {
    store_garage_car();
    GarageCar* g = race_event_career_hooks().garage_car();
    if (g && type != kEventFreePractice) {
      // A part can later be repaired to at most 0.1 above its condition at the end of the session:
      // 0.62 gives a limit of 0.72, and 0.95 stops at 1. The chassis uses the mean of its parts.
      // Free practice stores the conditions but leaves the limits as they were.
      g->engine_repair_limit = std::min(g->engine_condition + 0.1f, 1.0f);
      g->gearbox_repair_limit = std::min(g->gearbox_condition + 0.1f, 1.0f);
      float chassis = 0.0f;
      for (float c : g->chassis_condition) chassis += c;
      g->chassis_repair_limit = std::min(chassis / float(kGarageChassisParts) + 0.1f, 1.0f);
    }
  }
  // 3. Free the session.
  control_record_free_all();
  playback_free_all();
  display_hooks.camera_table_free();
  input_hooks.stop_announce();
  input_hooks.stop_race_sounds();
  program_hooks.vis_free();
  display_hooks.particles_free();
  display_hooks.visor_mud_free();
  // Taken off the cleanup list before the call that follows, so the graph system is not killed a
  // second time at exit.
  cleanup_unregister(kill_graph_system);
  program_hooks.kill_graph_system();
  program_hooks.callback_remove(renderer_frame);
  car_gear_shifting = 1;
  program_hooks.driver_free_geometry();
  // The cars' touched-object lists hold the scene's objects and nodes of
  // the engine's list pool: they go with the scene, so that none is left to
  // a pool made again (a later start in the same process).
  car_empty_touched_lists();
  program_hooks.reset_scene();
  // Must stay below store_garage_car, which still reads the damage of the player's car.
  for (int i = 0; i < car_count; ++i) damage_free_car(&cars[i]);
  driver_hooks.ai_free();
  display_hooks.skin_free_composed();
  race_event_free_grid();
  display_hooks.escape_menu_free();
  // 4. Replays.
  if (race_session.record_replays) {
    // A playback still under way is ended before its replay is closed.
    if (race_session.playback_on) {
      replay_hooks.playback_end();
      race_session.playback_on = 0;
    }
    cleanup_unregister(close_replay);
    replay_hooks.close(1);
  }
  // 5. The view and the mirror for the next session.
  if (!race_state.victory_lap) {
    // After a victory lap this is skipped, so the view stored before it stays in force for the
    // next session.
    store_push_section(main_store, "");
    store_set_int(main_store, "camera setting", display_hooks.camera_get_view());
    store_pop_section(main_store);
  }
  store_push_section(main_store, "rear view parameters");
  store_set_int(main_store, "enable rearview", race_session.mirror_on);
  store_pop_section(main_store);
  // 6. Results.
  session_results();
  // 7. Lap tracking off, the HUD saved, the frame off the stack.
  LT_SetLapCallback(nullptr);
  // session_results above takes places, times and laps from lap tracking, so tracking may be ended
  // only after it.
  LT_Kill();
  display_hooks.ri_free();
  store_push_section(main_store, "");
  store_set_int(main_store, "race info", race_session.race_info);
  store_pop_section(main_store);
  input_hooks.ffjoy_zero_force();
  program_hooks.callback_remove(race_event_frame);
  race_session.running = 0;
  // Nothing touches the session after this call, so the callback is free to start the next one,
  // which replaces race_session.
  if (race_session.on_finish) race_session.on_finish();
}

// --- Deactivate and activate ---------------------------------------------------------

void race_event_deactivate() {
  // The moment is noted before anything is suspended, so race_event_activate can take the whole
  // pause out of the clock.
  race_session.deactivated_at = clock_get_game_time();
  input_hooks.push_voices();
  program_hooks.driver_suspend();
  // Registered only while the driver is suspended, so a cleanup during that time resumes it;
  // race_event_activate takes the entry off again.
  cleanup_register(resume_driver);
}

void race_event_activate() {
  cleanup_unregister(resume_driver);
  program_hooks.driver_resume();
  input_hooks.pop_voices();
  // Shifts the game clock back by the length of the pause: suspended at 100 and back at 130 gives
  // a shift of -30. It comes after the driver and the voices, so the time they need to resume is
  // taken out as well.
  clock_shift(-(clock_get_game_time() - race_session.deactivated_at));
  clock_resync();
}

// --- Queries -------------------------------------------------------------------------

RaceEventType race_event_get_type() { return race_session.type; }
int race_event_is_running() { return race_session.running; }
int race_event_player_car() { return race_session.player_car; }
void race_event_set_player_car(int car) { race_session.player_car = car; }
int race_event_laps() { return race_session.laps; }
int race_event_track_index() { return race_session.track_index; }
int race_event_records_replays() { return race_session.record_replays; }
int race_event_race_info() { return race_session.race_info; }
float race_event_fov_factor() { return race_session.fov_factor; }
float race_event_ability(int car) {
  return car >= 0 && car < kCarSlots ? race_session.ability[car] : 0.0f;
}
int race_event_menu_line_count() { return int(race_session.menu_lines.size()); }
const char* race_event_menu_line(int i) {
  // An index outside the list gives null. The text belongs to menu_lines, so the pointer holds
  // only until the menu is built again or the session is replaced.
  return i >= 0 && i < int(race_session.menu_lines.size())
             ? race_session.menu_lines[size_t(i)].first.c_str()
             : nullptr;
}
const RaceState& race_event_state() { return race_state; }
int race_event_mirror_on() { return race_session.mirror_on; }
int race_event_playback_on() { return race_session.playback_on; }
int race_event_take_capture_request() {
  // Reading clears the request, so each one is reported once; any number other than 0 is returned
  // as 1.
  const int request = race_state.capture_request;
  race_state.capture_request = 0;
  return request != 0;
}
int race_event_checked_player() {
  // The inner max keeps the upper limit at 0 when there are no cars. Without it the limit would be
  // -1, below the lower one, which std::clamp does not allow.
  return std::clamp(race_session.player_car, 0, std::max(car_count - 1, 0));
}

void race_event_test_reset() {
  race_session = RaceSession{};
  race_settings_test_reset();
  race_event_reset_state();
  program_hooks = kProgramDefaults;
  display_hooks = kDisplayDefaults;
  input_hooks = kInputDefaults;
  replay_hooks = kReplayDefaults;
  driver_hooks = kDriverDefaults;
  // The entries a started session left behind are taken off without being run, so no cleanup from
  // one test reaches the next.
  cleanup_unregister(kill_graph_system);
  cleanup_unregister(close_replay);
  cleanup_unregister(resume_driver);
}
