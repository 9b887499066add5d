// The race session's wiring: the program's stacks and renderer, the race
// presentation, input and sounds, the recordings, the computer drivers, the
// damage model and the cars' set-up reach the session and its cars through
// their hook records, each built here once and whole.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "GameStructure/tunecar.h"
#include "Multiplayer/remote_car.h"
#include "Particles/particles.h"
#include "QS2/engine.h"
#include "QS2/visibility.h"
#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_interface.h"
#include "QS2DriverDirect3D8/d3d8_loadmesh.h"
#include "Sound/sound.h"
#include "ai/ai.h"
#include "ai/ai_control.h"
#include "ai/ai_hooks.h"
#include "career/garage.h"
#include "career/shop.h"
#include "catalogue/skinlist.h"
#include "catalogue/sponsor_dirs.h"
#include "core/framecap.h"
#include "devices/event.h"
#include "devices/joy.h"
#include "devices/rawevent.h"
#include "devices/sndhand.h"
#include "presentation/camera.h"
#include "presentation/escape_menu.h"
#include "presentation/exhaust.h"
#include "presentation/loading.h"
#include "presentation/newrender.h"
#include "presentation/params.h"
#include "presentation/race_info.h"
#include "presentation/skin.h"
#include "presentation/tags.h"
#include "presentation/visor_mud.h"
#include "race/car.h"
#include "race/car_frame.h"
#include "race/car_hooks.h"
#include "race/car_params.h"
#include "race/car_physics_hooks.h"
#include "race/control_record.h"
#include "race/damage.h"
#include "race/graph.h"
#include "race/lap_tracking.h"
#include "race/playback.h"
#include "race/race_event.h"
#include "race/race_results.h"
#include "race/record_hooks.h"
#include "race/session_cars.h"
#include "race/terrain.h"
#include "rva2/main.h"
#include "rva2/program_loop.h"
#include "rva2/wiring.h"
#include "store/main_store.h"
#include "store/store.h"

namespace {

// --- Program and renderer ---------------------------------------------------------

int register_texture(const char* name, uint8_t flag) { return QS2_RegisterTexture(name, flag); }
// The driver's slot is optional: both a missing driver and an empty slot make this a no-op, so the
// session can call its hook without testing for either.
void driver_reserved43() {
  if (const RenderDriver* d = QS2_GetDriver(); d && d->Reserved43) d->Reserved43();
}

// --- Race scene ----------------------------------------------------------------------

// The track's scene, and the box a car is held in: the scene's visibility
// box, or its view hierarchy's root box when the track has no cells.
void setup_track(const char* track, float dryness) {
  // The scene is set up before anything else, because the cells and the view hierarchy asked for
  // below have to be those of the new track and not of the one before it.
  newrender_setup_track(track, dryness);
  // Six floats in one run: the low corner in 0 to 2, the high corner in 3 to 5. Each branch that
  // goes on to the last line fills them in that order.
  float box[6] = {};
  if (QS2_VisCellCount() > 0) {
    QS2_GetVisBox(box);
  } else if (const ViewHierNode* root = QS2_GetViewHierRoot()) {
    // The second argument is the end of the range, so this copies three floats into box[0] to
    // box[2]; the next line puts the high corner in box[3] to box[5].
    std::copy(root->min, root->min + 3, box);
    std::copy(root->max, root->max + 3, box + 3);
  } else {
    // With neither cells nor a root node there is no box to hold a car in. The record is cleared,
    // so the previous track's box does not stay in force, and the early return keeps the all-zero
    // box from being stored below as a real one.
    car_track_box = CarTrackBox{};
    return;
  }
  // The leading 1 marks the box as present, where the cleared record above has 0. A box of {-100,
  // -5, -200, 100, 50, 200} is stored as the corners (-100, -5, -200) and (100, 50, 200).
  car_track_box = CarTrackBox{1, {box[0], box[1], box[2]}, {box[3], box[4], box[5]}};
}

// The session's flags reach the scene before each frame is drawn; its
// capture request is handed over once. The race's own replay shows no
// mirror, whatever the race's mirror switch says.
void render_frame(void (*overlay)()) {
  // The flags are read afresh on each call and set before the draw, so a change in the session
  // shows in the very next picture and the scene needs no notice of it.
  const RaceState& state = race_event_state();
  newrender_set_victory_lap(state.victory_lap);
  newrender_set_replay_playback(race_event_playback_on());
  newrender_set_mirror_allowed(state.mirror_allowed);
  // This test is wider than the playback flag passed on above: it also holds while the replay
  // player is in state 2, so the mirror can be off when that flag is 0.
  newrender_set_mirror_enabled(wiring_replay_playing() ? 0 : race_event_mirror_on());
  // Only a 1 is ever passed on. A frame without a request leaves the scene's own capture flag
  // alone instead of writing 0 over it.
  if (race_event_take_capture_request()) newrender_set_capture_request(1);
  newrender_render_frame(overlay);
  // A race shows no more pictures than the display can: held to its rate
  // (60 Hz when it does not tell, as headless) like the menus. The physics
  // keeps its own pace from the game clock.
  framecap_wait(plat::window_refresh_rate(game_window));
}

// --- Presentation --------------------------------------------------------------------

void camera_event(int kind, int value) { camera_handle_event(kind, value); }
// The player's look to the side, from the car step's control sample.
void look_direction(int direction) { camera_look_direction = direction; }
void free_pose(const float* position) { camera_set_free_pose(position); }

// The race reports its loading by phase, one call a step: phase 0 once for
// the track, phase 1 once for each car.
int g_loading_steps[2] = {};
// Both step counters go back to zero here, so this has to run before the first progress call of
// each load. Without it a second race would go on counting from the first one's steps and its bar
// would start near the end.
void race_show_loading_screen(int screen) {
  g_loading_steps[0] = g_loading_steps[1] = 0;
  // The picture is chosen before it is shown; the other way round, the show call would run with
  // the earlier choice still set.
  set_loading_screen_id(screen);
  show_loading_screen();
}
void race_update_loading_bar(int phase) {
  // Only phases 0 and 1 have a counter. Another phase is reported as step 0 of 1, and the early
  // return also keeps the index inside the two-element array.
  if (phase < 0 || phase > 1) return update_loading_bar(phase, 0, 1);
  // The count is taken before it is raised, so the first call of a phase reports 0 steps done.
  const int done = g_loading_steps[phase]++;
  // The car total grows if there are more calls than cars, and it is at least 1 even with no cars.
  // With car_count 4 the calls report 0, 1, 2 and 3 of 4, and a fifth would report 4 of 5.
  const int total = phase == 0 ? 1 : std::max(car_count, done + 1);
  // The clamp matters for phase 0, whose total is fixed at 1: a second call has done at 1 and
  // still reports 0 of 1. In phase 1 the total is already above done.
  update_loading_bar(phase, std::min(done, total - 1), total);
}
// The tag textures and the overlay font are registered at the race start.
void race_load_tags() {
  newrender_load_cartags();
  overlay_register_font();
}
// Every frame, shown or not: the display keeps its laps, then draws.
void race_draw_display(int started, int cockpit, int visible) {
  RI_Update(started);
  RI_Draw(started, cockpit, visible);
}

// --- Input ----------------------------------------------------------------------------

int race_next_raw(RaceRawEvent* out) {
  const RawEvent* e = event_next_raw();
  // An empty queue returns 0 and leaves *out as it was, so the caller must test the result before
  // reading the event.
  if (!e) return 0;
  *out = {e->kind, e->value};
  return 1;
}
// The way back from race_next_raw. Only the kind and the value make the round trip through the
// race's own event type, so a handler behind this call can rely on no more than those two.
void race_dispatch_raw(const RaceRawEvent* e) { event_dispatch_raw(RawEvent{e->kind, e->value}); }
// The hook is a function and not a copied value, so the car step sees the setting as it is at each
// call, even when it changes after the wiring. The pedals' function below works the same way.
int steering_digital() { return event_steering_digital; }
int pedals_digital() { return event_pedals_digital; }
// The wheels' steering force: a force to the left (positive) pushes the
// wheel towards -x, one to the right towards +x; none gives (1, 0, 0).
void steering_force(int force) { ffjoy_set_vector(force > 0 ? -1 : 1, 0, std::abs(force)); }

// --- Cars ----------------------------------------------------------------------------

void emit_dust(int car, int wheel) {
  // Both indices go straight into the arrays, so the caller must pass a car and a wheel that
  // exist.
  const CarState& c = cars[car];
  // The car's momentum goes in as the emitter's velocity, and its right and forward vectors as the
  // x and z axes; the point is the wheel's contact in world space.
  Particles_EmitWheel(car, wheel, c.wheels[wheel].contact_world, c.momentum, c.right, c.forward);
}

// The hook's signature carries a number that the shop's function does not take, so the answer is
// the same whatever is passed.
float session_gearbox_damage_resistance(int) { return shop_car_gearbox_damage_resistance(); }
// The size is read at each call, so the count follows the catalogue even if its list is filled or
// changed after the wiring.
int session_quick_race_count() { return int(shop_catalogue.quick_race.size()); }
int session_quick_race_entry(int i) {
  // The size is cast to int so that a negative index compares as negative; an unsigned comparison
  // would turn -1 into a huge number. With three entries 0 to 2 are valid, while -1 and 3 both
  // give -1.
  return i >= 0 && i < int(shop_catalogue.quick_race.size()) ? shop_catalogue.quick_race[size_t(i)]
                                                             : -1;
}
// The pointer is handed on as const: the session can read the garage's car through it but not
// change it.
const GarageCar* session_garage_car() { return garage_current_car(); }
// The number of the physics frame the car step is stepping.
int physics_frame() { return car_frame_number; }

// The track surface's picture: R5G6B5 words without alpha, kept at full size.
void surface_texture(const char* name, void* pixels, uint32_t size) {
  D3D8_AddMemoryTexture(name, pixels, size, false, false);
}

}  // namespace

RaceInputSoundHooks wiring_race_input_sound_record() {
  // Designated initialisers must follow the order in which the struct declares its members, so a
  // new hook goes in at its declared place. The two raw event hooks use the converting functions
  // above, since the race has its own event type.
  return RaceInputSoundHooks{
      .clear_rawevent_latches = clear_rawevent_latches,
      .event_next_raw = race_next_raw,
      .event_dispatch_raw = race_dispatch_raw,
      .event_get_modifiers = event_get_modifiers,
      .event_update_actions = event_update_actions,
      .event_get_controls = event_get_controls,
      .event_reset = event_reset,
      .event_set_camera_action = event_set_camera_action,
      .ffjoy_zero_force = ffjoy_zero_force,
      .announce_race = sndhand_announce_race,
      .stop_announce = sndhand_stop_announce,
      .start_crowd = sndhand_start_crowd,
      .set_crowd = sndhand_set_crowd,
      .play_end_music = sndhand_play_end_music,
      .stop_race_sounds = sndhand_stop_race_sounds,
      .push_voices = Sound_PushVoices,
      .pop_voices = Sound_PopVoices,
      .drop_pushed_voices = Sound_DropPushedVoices,
  };
}

// Only builds the record and returns it; wiring_car_neighbours installs it. The vehicle type comes
// from the same skin function that the session's car record uses, so both see one class for a
// slot.
CarNeighbours wiring_car_record() {
  return CarNeighbours{
      .camera_select_mode = camera_set_mode,
      .slot_vehicle_type = skin_get_car_class,
      .ai_load_params = ai_load_params,
      .ai_reset_car = ai_reset_car,
      .control_record_reset = control_record_reset,
      .playback_reset = playback_reset,
      .control_record_load = control_record_load,
      .playback_load = playback_load,
      .digital_pedals = pedals_digital,
      .read_car_smoke = Particles_ReadCarSmoke,
  };
}

// The hooks run both ways: steering_digital brings a setting into the step, while look_direction,
// emit_dust and steering_force carry its results out to the camera, the particles and the wheel.
CarPhysicsNeighbours wiring_car_physics_record() {
  return CarPhysicsNeighbours{
      .player_controls = car_player_frame_controls,
      .keyboard_steering = steering_digital,
      .camera_look_direction = look_direction,
      .ai_track_lines = ai_track_lines,
      .ai_step = ai_step,
      .ai_push_cars = ai_push_cars,
      .ai_speed_scale = ai_speed_scale,
      .ai_power_boost = ai_power_boost,
      .ai_race_wheel_align = ai_wheel_align,
      .random_signed = car_random_signed,
      .damage_apply_impact = damage_apply_impact,
      .damage_hit = damage_physics_hit,
      .engine_wear_enabled = damage_engine_wear_enabled,
      .tyre_grip_factor = damage_physics_grip_factor,
      .control_record_sample = recordings_play_controls,
      .control_record_append = recordings_append_controls,
      .path_record_store = recordings_store_path,
      .path_predict = recordings_predict_path,
      .network_controls = nc_network_controls,
      .emit_dust = emit_dust,
      .force_feedback_active = event_force_feedback_active,
      .force_feedback_set = steering_force,
      .point_outside_box = point_outside_box,
  };
}

// Hands the session five hook records and starts nothing itself. The sixth, for replays, is
// installed by wiring_replay, so both functions have to run before a race can use all its hooks.
void wiring_race_session() {
  race_event_set_program_hooks(record_ptr(RaceProgramHooks{
      .callback_push = shell_callback_push,
      .callback_remove = shell_callback_remove,
      .init_graph_system = D3D8_InitGraphSystem,
      .kill_graph_system = D3D8_KillGraphSystem,
      .driver_suspend = D3D8_Suspend,
      .driver_resume = D3D8_Resume,
      .driver_free_geometry = D3D8_FreeGeometry,
      .driver_reserved43 = driver_reserved43,
      .register_texture = register_texture,
      .vis_touch_pages = QS2_VisTouchPages,
      .vis_free = QS2_VisFree,
      .reset_scene = QS2_ResetScene,
      .car_drawn_recently = newrender_car_drawn_recently,
  }));

  // Some entries are local functions that do more than forward, and must not be swapped for the
  // calls inside them: newrender_setup_track alone would leave the last track's car box in force,
  // and show_loading_screen alone would leave the step counters running.
  race_event_set_display_hooks(record_ptr(RaceDisplayHooks{
      .setup_track = setup_track,
      .show_loading_screen = race_show_loading_screen,
      .update_loading_bar = race_update_loading_bar,
      .free_loading_screen = free_loading_screen,
      .load_cartags = race_load_tags,
      .start_race = newrender_start_race,
      .render_frame = render_frame,
      .reset_debug_marks = newrender_reset_debug_marks,
      .camera_update = camera_update,
      .camera_handle_event = camera_event,
      .camera_get_view = camera_get_view,
      .camera_set_view = camera_set_view,
      .camera_set_mode = camera_set_mode,
      .camera_get_mode = camera_get_mode,
      .camera_set_free_pose = free_pose,
      .camera_init_victory_lap = camera_init_victory_lap,
      .camera_table_free = camera_table_free,
      .particles_init = Particles_Init,
      .particles_update = Particles_Update,
      .particles_free = Particles_Free,
      .partgrph_load = partgrph_load,
      .cartag_reset = cartag_reset,
      .cartag_update = cartag_update,
      .visor_mud_init = visor_mud_init,
      .visor_mud_reset = visor_mud_reset,
      .visor_mud_spawn = visor_mud_spawn,
      .visor_mud_free = visor_mud_free,
      .exhaust_update = exhaust_update,
      .overlay_race_reset = overlay_race_reset,
      .playerid_init = playerid_init,
      .skin_free_composed = skin_free_composed,
      .ri_init = RI_Init,
      .ri_free = RI_Free,
      .ri_reset = RI_Reset,
      .ri_set_lap_record = RI_SetLapRecord,
      .ri_set_final_placing = RI_SetFinalPlacing,
      .ri_set_racing_event = RI_SetRacingEvent,
      .ri_set_message = RI_SetMessage,
      .ri_show_session_end = RI_ShowSessionEnd,
      .ri_draw = race_draw_display,
      .escape_menu_init = escape_menu_init,
      .escape_menu_add_line = escape_menu_add_line,
      .escape_menu_open = escape_menu_open,
      .escape_menu_close = escape_menu_close,
      .escape_menu_is_open = escape_menu_is_open,
      .escape_menu_frame = escape_menu_frame,
      .escape_menu_free = escape_menu_free,
  }));

  race_event_set_input_sound_hooks(record_ptr(wiring_race_input_sound_record()));

  // The replay record is built with the replays' own (wiring_replay.cpp).

  race_event_set_driver_hooks(record_ptr(RaceDriverHooks{
      .ai_init_race = ai_init_race,
      .ai_init_car_speed = ai_init_car_speed,
      .ai_free = ai_free,
      .ai_random_unit = ai_random_unit,
  }));

  race_event_set_car_neighbours(record_ptr(SessionCarNeighbours{
      .shop =
          {
              .wheel_circumferences = shop_car_wheel_circumferences,
              .max_tire_width_factor = shop_car_max_tire_width_factor,
              .toe = shop_car_toe,
              .offset = shop_car_offset,
              .tire_width_factor = shop_car_tire_width_factor,
              .engine_factor = shop_car_engine_factor,
              .engine_damage_resistance = shop_car_engine_damage_resistance,
              .exhaust_factor = shop_car_exhaust_factor,
              .carburetor_factor = shop_car_carburetor_factor,
              .gearbox_factor = shop_car_gearbox_factor,
              .gearbox_damage_resistance = session_gearbox_damage_resistance,
              .chassis_damage_resistance = shop_car_chassis_damage_resistance,
              .torsions = shop_car_torsions,
              .compressions = shop_car_compressions,
              .rebounds = shop_car_rebounds,
              .tire_pressures = shop_car_tire_pressures,
              .cylinder_heads_factor = shop_car_cylinder_heads_factor,
              .weight_reduction_factor = shop_car_weight_reduction_factor,
              .brakes_level = shop_car_brakes_level,
              .brake_factor = shop_car_brake_factor,
              .suspension_level = shop_car_suspension_level,
              .find_car = shop_find_car,
              .avail = shop_car_avail,
              .skin = shop_car_skin,
              .quick_race_count = session_quick_race_count,
              .quick_race_entry = session_quick_race_entry,
          },
      .garage_current_car = session_garage_car,
      .skin_setup_car_slot = skin_setup_car_slot,
      .skin_get_car_class = skin_get_car_class,
      .set_wheel_scale = newrender_set_wheel_scale,
      .wear_from_tyre_condition = damage_slot_wear,
      .apply_engine_condition = damage_slot_engine,
      .apply_gearbox_condition = damage_slot_gearbox,
      .apply_part_conditions = damage_slot_parts,
      .redent_from_parts = damage_slot_redent,
      .reset_damage = damage_slot_reset,
      .pick_sponsor = sponsor_dirs_pick_random,
  }));
}

void wiring_car_neighbours() {
  // The control records and the playback are initialised before the car gets the hooks that reset
  // and load them, so no car can reach them through its record too early.
  control_record_init();
  playback_init();
  car_set_neighbours(record_ptr(wiring_car_record()));
  car_set_physics_neighbours(record_ptr(wiring_car_physics_record()));
  car_set_frame_neighbours(record_ptr(CarFrameNeighbours{
      .path_playback = recordings_play_path,
  }));
  // The drivers' race positions and clock are the lap tracking's.
  ai_set_neighbours(record_ptr(AiNeighbours{
      .physics_frame = physics_frame,
      .race_clock = LT_GetRaceTime,
      .car_position = LT_GetCarPosition,
      .car_in_position = LT_GetCarInPosition,
      .tracked_cars = LT_GetNumCars,
  }));
  // The damage model reads the same race message as the scene's renderer, and its replay test
  // covers both the race's own playback and the replay player.
  damage_set_neighbours(record_ptr(DamageNeighbours{
      .race_message = RI_GetMessage,
      .replay_playing = wiring_replay_playing,
      .update_mesh = D3D8_UpdateObjectVertices,
  }));
  // The texture goes through surface_texture because the driver's function takes two more flags
  // than the hook passes; the terrain lookup fits the hook as it is.
  terrain_set_neighbours(record_ptr(TerrainNeighbours{
      .add_memory_texture = surface_texture,
      .map_terrain = D3D8_SetTerrainOfPosition,
  }));
}
