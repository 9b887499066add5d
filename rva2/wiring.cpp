/*
 * Connects modules of the game by handing them records of function pointers, through which they
 * then call one another. Where a function already has the right signature it goes into the record
 * directly; where types differ, a small adapter in an unnamed namespace converts them. The
 * adapters read globals such as `main_store`, `cars` and `terrain_types` at the time of the call,
 * not when the record is installed. So a `wiring_` function has to run before its module first
 * calls through the record, while the data behind it may be filled in later.
 */
#include "rva2/wiring.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "FilePacker/pack_int.h"
#include "GameStructure/sif.h"
#include "GameStructure/sif_commands.h"
#include "GameStructure/sif_lap_records.h"
#include "GameStructure/sif_shell_groups.h"
#include "Multiplayer/avail.h"
#include "Multiplayer/clientlist.h"
#include "Multiplayer/lobby.h"
#include "Multiplayer/net_race_event.h"
#include "Multiplayer/netui.h"
#include "NetClient/interface.h"
#include "Particles/particles.h"
#include "QS2/engine.h"
#include "QS2/lod.h"
#include "QS2/scene.h"
#include "QS2DriverDirect3D8/d3d8_alpha.h"
#include "QS2DriverDirect3D8/d3d8_animmesh.h"
#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_interface.h"
#include "QS2DriverDirect3D8/d3d8_loadmesh.h"
#include "QS2DriverDirect3D8/d3d8_mesh.h"
#include "QS2DriverDirect3D8/d3d8_neighbours.h"
#include "Sound/sound.h"
#include "ai/ai.h"
#include "ai/ai_control.h"
#include "ai/ai_hooks.h"
#include "career/career_session.h"
#include "career/garage.h"
#include "career/results.h"
#include "career/results_text.h"
#include "career/series.h"
#include "career/series_sessions.h"
#include "career/shop.h"
#include "career/water.h"
#include "catalogue/carlist.h"
#include "catalogue/language.h"
#include "catalogue/skinlist.h"
#include "core/clock.h"
#include "core/path.h"
#include "devices/event.h"
#include "devices/joy.h"
#include "devices/rawevent.h"
#include "devices/sndhand.h"
#include "platform/time.h"
#include "platform/window.h"
#include "presentation/camera.h"
#include "presentation/escape_menu.h"
#include "presentation/loading.h"
#include "presentation/newrender.h"
#include "presentation/race_info.h"
#include "presentation/skidmark.h"
#include "presentation/skin.h"
#include "presentation/tags.h"
#include "presentation/visor_mud.h"
#include "race/car.h"
#include "race/car_grip.h"
#include "race/car_hooks.h"
#include "race/car_physics_hooks.h"
#include "race/damage.h"
#include "race/drivetrain.h"
#include "race/framepace.h"
#include "race/framering.h"
#include "race/lap_tracking.h"
#include "race/playback.h"
#include "race/race_event.h"
#include "race/race_results.h"
#include "race/race_settings.h"
#include "race/session_cars.h"
#include "race/terrain.h"
#include "rva2/main.h"
#include "rva2/program_loop.h"
#include "rva2/video_card.h"
#include "shell/shell.h"
#include "store/main_store.h"
#include "store/store.h"

namespace {

// The names are copied into strings before the table goes back with a single `free`; the rows are
// not freed one by one. Nothing may keep a pointer into `rows` after that.
std::vector<std::string> adapter_names(int* stored_index) {
  int count = 0;
  char** rows = D3D8_GetAdapterNames(&count, stored_index);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.emplace_back(rows[i]);
  std::free(rows);
  return names;
}

// Selects the section and leaves it selected, unlike `engine_setting`, which restores the caller's
// section. Code that is working in another section must select it again after a call to this or to
// `language_write`.
int language_read(int default_value) {
  store_set_section(main_store, "");
  return store_get_int(main_store, "language", default_value);
}
// Section and key must stay the same as in `language_read`, or a language written here would not
// be found when it is read back.
void language_write(int value) {
  store_set_section(main_store, "");
  store_set_int(main_store, "language", value);
}

// The driver's slot takes only a name, so the second argument of `QS2_RegisterTexture` is fixed at
// 0 here.
int32_t driver_register_texture(const char* name) { return QS2_RegisterTexture(name, 0); }
bool driver_file_exists(const char* path) { return fpi_file_exists(path) != 0; }

// The engine's settings: keys of the game store, in their section.
int engine_setting(const char* section, const char* key, int default_value) {
  // The push and pop keep the caller's section intact, since the engine may ask for a setting
  // while other code is using the store. The value is read before the pop, as the key belongs to
  // the pushed section.
  store_push_section(main_store, section);
  int v = store_get_int(main_store, key, default_value);
  store_pop_section(main_store);
  return v;
}

// Kept at namespace level because `wiring_engine_driver` gives the engine its address; a local
// record would be gone once that function returned.
RenderDriver g_d3d8_record;

// The particles read the car records and the terrain table.
int particles_car_count() { return car_count; }
// The range is checked against the car slots, not against `car_count`, so a slot beyond the cars
// in use still answers 1 with whatever its record holds. On 0 `out` is left untouched.
int particles_wheel(int car, int wheel, ParticleWheel* out) {
  if (car < 0 || car >= kCarSlots || wheel < 0 || wheel >= kCarWheels) return 0;
  const CarState& c = cars[car];
  *out = {c.wheels[wheel].terrain, c.wheels[wheel].slip_speed, c.wheels[wheel].spin,
          c.rear_tyre_force};
  return 1;
}
int particles_surface_dust(int terrain, ParticleDust* out) {
  if (terrain < 0 || terrain >= kTerrainTypes) return 0;
  const TerrainDust& d = terrain_types[terrain].dust;
  *out = ParticleDust{};
  // `out` has just been reset to its defaults, so a `ParticleDust` member that is not copied below
  // keeps its default rather than a value from the caller's last use. The colour order is red,
  // green, blue, alpha.
  out->start_size = d.start_size;
  out->colour[0] = d.red;
  out->colour[1] = d.green;
  out->colour[2] = d.blue;
  out->colour[3] = d.alpha;
  out->lifetime = d.lifetime;
  out->first_cell = d.first_cell;
  out->last_cell = d.last_cell;
  out->frame_time = d.frame_time;
  out->end_size = d.end_size;
  out->growth_time = d.growth_time;
  out->mode = d.mode;
  out->probability = d.probability;
  out->spray = d.spray;
  out->growth = d.growth;
  return 1;
}
// Mixes two sources on purpose: motion mode and engine damage come from the live car record,
// position and direction from the frame on display. Taking the position from `cars` instead could
// set the smoke apart from the car as it is drawn.
int particles_smoke_car(int car, ParticleSmokeCar* out) {
  if (car < 0 || car >= kCarSlots) return 0;
  const CarState& c = cars[car];
  const FrameCarRecord& shown = framering_display()->cars[car];
  *out = {c.motion_mode, c.engine_damage_level, shown.position, shown.forward};
  return 1;
}
int particles_camera_inside(int car) {
  // Both conditions are needed: in the car camera only the viewed car is seen from inside, and
  // every other car answers 0.
  return camera_get_mode() == kCameraCar && car == car_get_view_car();
}
void particles_camera_forward(Vector3* out) { *out = camera_get_pose().forward; }

// The cameras take the fixed-camera table of the start-up.
void camera_table_entry(CameraPose* out, int n) {
  // The pose is built by member order: position, the three rows of `axes`, then the first two
  // bytes. Reordering the members of `CameraPose` would mix up the vectors without a compile
  // error, as they share one type.
  CameraTableEntry e;
  camera_table_get(&e, n);
  *out = CameraPose{{e.position[0], e.position[1], e.position[2]},
                    {e.axes[0][0], e.axes[0][1], e.axes[0][2]},
                    {e.axes[1][0], e.axes[1][1], e.axes[1][2]},
                    {e.axes[2][0], e.axes[2][1], e.axes[2][2]},
                    e.bytes[0],
                    e.bytes[1]};
}

// The driver's overlay text (ARGB colour) in the overlay's own drawing.
void driver_draw_text(const char* text, float x, float y, float size, float spacing,
                      uint32_t colour) {
  // `overlay_draw_text` takes red and green before the position, blue and alpha after the spacing.
  // For 0x80FF4020 the shifts give red 255, green 64, blue 32 and alpha 128; alpha needs no mask
  // because only eight bits remain after the shift by 24.
  overlay_draw_text(int(colour >> 16 & 0xFF), int(colour >> 8 & 0xFF), x, y, size, spacing,
                    int(colour & 0xFF), int(colour >> 24), text, 0);
}
// The frame's level-of-detail counts: the cars drawn at each detail class.
void driver_lod_counters(uint32_t out[3]) {
  // The counts are fetched as `int` and converted one by one, because the driver's array is
  // unsigned and cannot be passed on directly.
  int counts[3];
  newrender_get_car_counts(counts);
  for (int i = 0; i < 3; ++i) out[i] = uint32_t(counts[i]);
}

}  // namespace

// Has to run before `video_card_dialog`. Otherwise the dialog lists the host's displays, and the
// player's choice goes to a function that does nothing instead of reaching the renderer.
void wiring_video_card_driver() {
  video_card_set_adapters(record_ptr(VideoCardAdapters{
      .names = adapter_names,
      .set_index = D3D8_SetAdapterIndex,
      .release = D3D8_ReleaseDirect3D,
  }));
}

void wiring_language_store() {
  language_set_store(record_ptr(LanguageStore{.read = language_read, .write = language_write}));
}

// Gives the renderer its way back into the engine, the file pack, the overlay and the sounds. The
// `driver_` entries go through the adapters above because their signatures differ; the others fit
// as they are.
void wiring_driver_neighbours() {
  D3D8_SetNeighbours(record_ptr(D3D8Neighbours{
      .free_terrain_maps = nullptr,  // waits for: terrain maps held by the engine (none yet)
      .free_all_meshes = D3D8_FreeAllMeshes,
      .register_texture = driver_register_texture,
      .file_exists = driver_file_exists,
      .draw_text = driver_draw_text,
      .lod_counters = driver_lod_counters,
      .player_car_slot = race_event_player_car,
      .sound_regions_loaded = sndhand_sort_ambient_sources,
  }));
}

void wiring_engine_driver() {
  // The record is filled before its address goes to the engine, so the engine never holds one
  // without the driver's functions.
  D3D8_FillRenderDriver(&g_d3d8_record);
  QS2_SetDriverRecord(0, &g_d3d8_record);
  // Only the function is handed over here. `main_store` is read at each call, so the store must be
  // ready when the engine first asks for a setting, not yet at this point.
  QS2_SetSettingsReader(engine_setting);
  // The scene reset frees things owned by several modules: the driver's alpha meshes, the engine's
  // detail levels, the skid marks and the race scene. A module that starts to hold per-scene data
  // needs a step here or its own release.
  QS2_SetSceneResetSteps(record_ptr(QS2SceneResetSteps{
      .free_alpha_meshes = D3D8_FreeAlphaMeshes,
      .lod_free_all = QS2_LodFreeAll,
      .free_skidmarks = skidmark_free,
      .end_race_scene = newrender_end_race,
  }));
  QS2_SetAnimMeshRenderer(D3D8_RenderAnimMesh);
  QS2_SetObjectMeshRelease(D3D8_ReleaseObjectMesh);
  QS2_SetViewProjectionSource(D3D8_GetViewProjectionMatrix);
}

// `player_car` is the same function that `wiring_driver_neighbours` gives the renderer, so the
// input and the picture agree on which slot is the player's.
void wiring_input_neighbours() {
  event_set_neighbours(record_ptr(EventNeighbours{
      .car_gear_up = car_gear_up,
      .car_gear_down = car_gear_down,
      .player_car = race_event_player_car,
      .visor_tear_off = visor_mud_tear_off,
      .camera_change_view = camera_change_view,
      .camera_change_view_alt = camera_change_view_alt,
  }));
}

// Every entry is an adapter from above, so the particles depend on neither `CarState` nor
// `TerrainDust`; a change to those records is taken up in the adapters.
void wiring_particles_neighbours() {
  Particles_SetNeighbours(record_ptr(ParticleNeighbours{
      .car_count = particles_car_count,
      .wheel = particles_wheel,
      .surface_dust = particles_surface_dust,
      .smoke_car = particles_smoke_car,
      .camera_inside = particles_camera_inside,
      .camera_forward = particles_camera_forward,
  }));
}

namespace {
const char* sound_data_dir() { return data_dir; }
int sound_has_car_data_source() {
  store_push_section(main_store, "");
  // A null default tells a missing key from a present one; the text itself does not matter. The
  // comparison is made before the pop, so the returned pointer is not used after the section
  // changes.
  const int present = store_get_string(main_store, "car data source", nullptr) != nullptr;
  store_pop_section(main_store);
  return present;
}
int sound_car_count() { return car_count; }
int sound_car_motion_mode(int car) {
  // A slot out of range answers as a car that is out, which spares the caller a check and keeps
  // the read inside the array.
  return car >= 0 && car < kCarSlots ? cars[car].motion_mode : kMotionOut;
}
// The terrain table's three sound lines: slide, crash, roll.
int sound_terrain_sounds(int entry, int* slide, int* crash, int* roll) {
  // On 0 the three outputs are not written, so the caller must test the result before using them.
  if (entry < 0 || entry >= kTerrainTypes) return 0;
  *slide = terrain_types[entry].sound_1;
  *crash = terrain_types[entry].sound_2;
  *roll = terrain_types[entry].sound_3;
  return 1;
}
// Seconds of game time, the clock the exhaust pops and crashes are timed on.
float sound_game_time() { return float(clock_get_game_time()); }
// The scene camera of the frame last drawn: its position and right axis.
int sound_renderer_camera(float position[3], float right[3]) {
  // Copies the values out as plain floats, so the sounds keep no pointer into the engine's camera.
  // This source has no failing case, hence the constant 1.
  const Vector3& p = *QS2_GetCameraPosition();
  const Vector3& r = *QS2_GetCameraRight();
  position[0] = p.x, position[1] = p.y, position[2] = p.z;
  right[0] = r.x, right[1] = r.y, right[2] = r.z;
  return 1;
}
// A physics frame as the game sounds read it.
void sound_frame(const PhysicsFrame& in, SndhandFrame* out) {
  // The sounds store vectors as `float[3]` and the physics as `Vector3`, so each vector is copied
  // by component rather than assigned.
  const auto copy = [](float to[3], const Vector3& v) {
    to[0] = v.x;
    to[1] = v.y;
    to[2] = v.z;
  };
  copy(out->camera_position, in.camera.position);
  copy(out->camera_right, in.camera.right);
  copy(out->camera_forward, in.camera.forward);
  out->follow_car = in.camera.follow_car;
  // The loop below runs over both car arrays with one bound. If either constant changed alone it
  // would run past an array or leave cars out, so the build stops instead.
  static_assert(kSndhandCars == kCarSlots, "the sounds hear every car slot");
  for (int i = 0; i < kCarSlots; ++i) {
    const FrameCarRecord& c = in.cars[i];
    // The frames passed in by `sound_frame_pair` are static and are not cleared between calls. A
    // member added to `SndhandCar` must therefore be copied here too, or nothing in this
    // conversion ever sets it.
    SndhandCar& s = out->cars[i];
    copy(s.position, c.position);
    copy(s.right, c.right);
    s.engine_rpm = c.engine_rpm;
    s.impact = c.impact;
    s.skid_level = c.skid_level;
    s.dominant_terrain = c.dominant_terrain;
    s.impact_terrain = c.impact_terrain;
    copy(s.impact_direction, c.impact_direction);
    copy(s.rear_tyre_force, c.rear_tyre_force);
    s.suspension_activity = c.suspension_activity;
    s.last_speed = c.last_speed;
    copy(s.velocity, c.velocity);
  }
}
void sound_frame_pair(const PhysicsFrame* previous, const PhysicsFrame* current, int replay) {
  // Static, so the two converted frames take no stack space and are not built anew for each call.
  // Both are overwritten on every call, which rules out calling this from two threads or from
  // within `sndhand_update`.
  static SndhandFrame before, now;
  sound_frame(*previous, &before);
  sound_frame(*current, &now);
  sndhand_update(&before, &now, replay);
}
}  // namespace

// Wires both directions: the first record lets the sounds ask about cars, terrain and camera, the
// second lets the frame ring drive them. A pair of physics frames goes from the ring to
// `sound_frame_pair`, which converts it and calls `sndhand_update`.
void wiring_sound_neighbours() {
  sndhand_set_neighbours(record_ptr(SndhandNeighbours{
      .data_dir = sound_data_dir,
      .car_count = sound_car_count,
      .car_motion_mode = sound_car_motion_mode,
      .car_class = skin_get_car_class,
      .has_car_data_source = sound_has_car_data_source,
      .terrain_sounds = sound_terrain_sounds,
      .game_time = sound_game_time,
      .renderer_camera = sound_renderer_camera,
      .sound_regions = D3D8_GetSoundRegions,
      .local_time = sndhand_host_local_time,
  }));
  framering_set_neighbours(record_ptr(FrameRingNeighbours{
      .sound_update = sound_frame_pair,
      .sound_end_crash_frame = sndhand_end_crash_frame,
  }));
}

// Playback position and game time go in directly; only the camera table needs an adapter, since
// its entries hold arrays where the cameras use `CameraPose`.
void wiring_camera_neighbours() {
  camera_set_neighbours(record_ptr(CameraNeighbours{
      .camera_table_get = camera_table_entry,
      .playback_frame = playback_play_index,
      .game_time = clock_get_game_time,
  }));
}

namespace {
// An Escape press among the raw events since the last look.
int loading_escape_pressed() {
  // Reads on to the end of the queue even after an Escape is found. With the presses A, Escape, B
  // waiting, the call returns 1 and uses up all three, so the next call returns 0 unless something
  // new arrives.
  int pressed = 0;
  while (const RawEvent* e = event_next_raw())
    if (e->kind == RAW_KEY_DOWN && e->value == DIK_ESCAPE) pressed = 1;
  return pressed;
}
// Turns the shell's "skip disabled" flag round into the "may be skipped" answer the loading screen
// asks for.
int splash_skippable() { return qsshell_splash_skip_disabled() ? 0 : 1; }
void loading_wait(uint32_t ms) { (void)plat::msg_wait(ms); }
}  // namespace

// With `shell_pump_messages` as the pump, a quit request during loading stays queued for the main
// loop instead of being swallowed by the loading screen.
void wiring_loading_pump() {
  loading_set_neighbours(LoadingNeighbours{
      .pump = shell_pump_messages,
      .escape_pressed = loading_escape_pressed,
      .splash_skippable = splash_skippable,
      .wait = loading_wait,
  });
}

namespace {
const char* career_player_name() { return career.player_name; }
int career_car_number() { return career.car_number; }
// Goes from the garage car to its catalogue index, then to its vehicle type and that type's
// sponsor. The index -1 covers both a missing garage car and a missing car name, so together with
// an unknown car they all end in a null result.
const char* career_garage_sponsor() {
  const GarageCar* g = garage_current_car();
  const int car = g && g->car ? carlist_find_car(g->car) : -1;
  return car >= 0 ? sif_class_sponsor(carlist_get_vehicle_type(car)) : nullptr;
}
// The heat number in a heat session, the main otherwise.
int career_session_number_of_race() {
  return career_session_number(race_event_get_type() == kEventHeat ? 1 : 0);
}
// The catalogue class of the current garage car's car (0 without one, or
// for a car the catalogue does not hold).
int career_garage_car_class() {
  // The same lookup as in `career_garage_sponsor`; a change to how the garage car is found belongs
  // in both.
  const GarageCar* g = garage_current_car();
  const int car = g && g->car ? carlist_find_car(g->car) : -1;
  return car >= 0 ? carlist_get_class_index(car) : 0;
}
}  // namespace

// Lets a race run as part of a career. The race event asks through this record for track, laps,
// drivers and car, and reports places and finished sessions back through the `note_` and
// `_consequences` entries.
void wiring_career() {
  race_event_set_career_hooks(record_ptr(RaceCareerHooks{
      .event_track = career_session_track,
      .track_wetness = water_wetness,
      .practice_laps = series_practice_laps,
      .heat_laps = series_heat_laps,
      .main_laps = series_main_laps,
      .race_length_multiplier = series_race_length_multiplier,
      .session_count = career_session_count,
      .session_driver = career_session_driver,
      .session_is_player = career_session_is_player,
      .first_driver_ability = career_session_first_driver_ability,
      .session_number = career_session_number_of_race,
      .current_main = career_session_current_main,
      .career_number = career_car_number,
      .set_event_started = career_session_started,
      .player_name = career_player_name,
      // Career sessions drive the current garage car and write its state back.
      .garage_car = garage_current_car,
      .garage_sponsor = career_garage_sponsor,
      .garage_car_class = career_garage_car_class,
      .class_name = carlist_get_class_name,
      .track_record = sif_track_record,
      .note_practice_started = results_note_practice_started,
      .note_practice_completed = results_note_practice_completed,
      .note_heat_place = results_note_heat_place,
      .note_main_place = career_session_note_main_place,
      .heat_consequences = series_player_heat_done,
      .main_consequences = career_session_main_done,
      .write_quick_race_report = results_write_quick_race_report,
      .water_dry_track = water_dry_track,
      .find_best_practice_lap = results_find_best_practice_lap,
      .complete_session = results_complete_player_session,
  }));
  // The menus call the career's commands by name.
  sif_install_commands();
}

namespace {
// Hands over one event per call and returns 0 when none is left, without touching `kind` and
// `value`. It draws on the same reader as `loading_escape_pressed`, so an event taken by one is
// not there for the other.
int escape_next_event(int* kind, int* value) {
  const RawEvent* e = event_next_raw();
  if (!e) return 0;
  *kind = e->kind;
  *value = e->value;
  return 1;
}
int display_tyre_wear_on() { return race_settings().tyre_wear; }
// A disqualification freezes the player's lap results until the session ends.
int display_results_frozen() { return race_event_state().disqualification_mark; }
int display_event_type() { return int(race_event_get_type()); }
}  // namespace

// Wires the modules that draw over the race: race information, escape menu, name tags and frame
// pacing. The first three take their record by value, the last through `record_ptr`.
void wiring_race_display() {
  RI_SetNeighbours(RaceInfoNeighbours{
      .results_frozen = display_results_frozen,
      .event_type = display_event_type,
      .announce_race = sndhand_announce_race,
      .tyre_wear_on = display_tyre_wear_on,
      .tear_offs_on = visor_mud_is_enabled,
      .tear_offs_left = visor_mud_get_tearoffs_left,
      .tear_offs_start = visor_mud_get_tearoffs_start,
      .load_anim_mesh = D3D8_LoadAnimMesh,
  });
  escape_menu_set_neighbours(EscapeMenuNeighbours{
      .next_event = escape_next_event,
      .stop_end_music = sndhand_stop_end_music,
      .push_voices = Sound_PushVoices,
      .pop_voices = Sound_PopVoices,
  });
  // `working_pose` is the pose that `particles_camera_forward` reads too, so tags and particles
  // face the same camera.
  tags_set_neighbours(TagNeighbours{
      .car_name = wiring_tag_car_name,
      .network_race = wiring_tag_network_race,
      .spectator = wiring_tag_spectator,
      .capture_pending = newrender_capture_pending,
      .working_pose = camera_get_pose,
      .draw_triangles = D3D8_DrawTriangleList,
  });
  // `overlay_draw_text` fits here unchanged because this slot takes separate colour parts; the
  // renderer's packed colour needs `driver_draw_text`.
  framepace_set_neighbours(record_ptr(FramePaceNeighbours{.draw_text = overlay_draw_text}));
}

namespace {
const char* network_bind_address() { return net_bind_address; }
// Reads `exe_checksum` when asked, so the checksum must have been worked out before the network
// code first needs it.
uint32_t network_program_checksum() { return exe_checksum; }
// The client's ID serves as its slot number without any conversion.
int network_local_slot() { return GetClientID(); }
}  // namespace

// The network screens get the loop's own push and remove functions, so their frame function runs
// from the callback stack and takes one of its 10 entries while it is pushed.
void wiring_network() {
  netui_set_neighbours(record_ptr(NetuiNeighbours{
      .callback_push = shell_callback_push,
      .callback_remove = shell_callback_remove,
      .bind_address = network_bind_address,
  }));
  avail_set_neighbours(record_ptr(AvailNeighbours{
      .program_checksum = network_program_checksum,
      .lists_changed = netui_lists_changed,
  }));
  clientlist_set_neighbours(record_ptr(ClientListNeighbours{
      .shell_loaded = wiring_net_shell_loaded,
      .local_slot = network_local_slot,
      .race_loading = nre_loading,
      .local_racing = nre_local_racing,
      .last_car_running = nre_last_car_running,
      .take_fallback_car = wiring_net_take_fallback_car,
      .vehicle_class = wiring_net_vehicle_class,
  }));
  wiring_lobby();
}
