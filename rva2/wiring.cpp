#include "rva2/wiring.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "FilePacker/pack_int.h"
#include "GameStructure/garage.h"
#include "GameStructure/results_text.h"
#include "GameStructure/shop.h"
#include "GameStructure/sif.h"
#include "GameStructure/sif_commands.h"
#include "GameStructure/sif_shell_groups.h"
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
#include "core/catalogue/carlist.h"
#include "core/catalogue/language.h"
#include "core/catalogue/skinlist.h"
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
#include "presentation/tags.h"
#include "presentation/visor_mud.h"
#include "race/car.h"
#include "race/car_grip.h"
#include "race/car_hooks.h"
#include "race/car_physics_hooks.h"
#include "race/damage.h"
#include "race/drivetrain.h"
#include "race/framering.h"
#include "race/lap_tracking.h"
#include "race/race_event.h"
#include "race/race_results.h"
#include "race/race_settings.h"
#include "race/session_cars.h"
#include "race/terrain.h"
#include "rva2/main.h"
#include "rva2/shell.h"
#include "rva2/video_card.h"
#include "shell/shell.h"
#include "store/main_store.h"
#include "store/store.h"

namespace {

std::vector<std::string> adapter_names(int* stored_index) {
  int count = 0;
  char** rows = D3D8_GetAdapterNames(&count, stored_index);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.emplace_back(rows[i]);
  std::free(rows);
  return names;
}

int language_read(int default_value) {
  store_set_section(main_store, "");
  return store_get_int(main_store, "language", default_value);
}
void language_write(int value) {
  store_set_section(main_store, "");
  store_set_int(main_store, "language", value);
}

int32_t driver_register_texture(const char* name) { return QS2_RegisterTexture(name, 0); }
bool driver_file_exists(const char* path) { return fpi_file_exists(path) != 0; }

// The engine's settings: keys of the game store, in their section.
int engine_setting(const char* section, const char* key, int default_value) {
  store_push_section(main_store, section);
  int v = store_get_int(main_store, key, default_value);
  store_pop_section(main_store);
  return v;
}

RenderDriver g_d3d8_record;

// The particles read the car records and the terrain table.
int particles_car_count() { return car_count; }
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
int particles_smoke_car(int car, ParticleSmokeCar* out) {
  if (car < 0 || car >= kCarSlots) return 0;
  const CarState& c = cars[car];
  const FrameCarRecord& shown = framering_display()->cars[car];
  *out = {c.motion_mode, c.engine_damage_level, shown.position, shown.forward};
  return 1;
}
int particles_camera_inside(int car) {
  return camera_get_mode() == kCameraCar && car == car_get_view_car();
}
void particles_camera_forward(Vector3* out) { *out = camera_get_pose().forward; }

// The cameras take the fixed-camera table of the start-up.
void camera_table_entry(CameraPose* out, int n) {
  CameraTableEntry e;
  camera_table_get(&e, n);
  *out = CameraPose{{e.position[0], e.position[1], e.position[2]},
                    {e.axes[0][0], e.axes[0][1], e.axes[0][2]},
                    {e.axes[1][0], e.axes[1][1], e.axes[1][2]},
                    {e.axes[2][0], e.axes[2][1], e.axes[2][2]},
                    e.bytes[0],
                    e.bytes[1]};
}

}  // namespace

void wiring_video_card_driver() {
  static const VideoCardAdapters kAdapters = {adapter_names, D3D8_SetAdapterIndex,
                                              D3D8_ReleaseDirect3D};
  video_card_set_adapters(&kAdapters);
}

void wiring_language_store() {
  static const LanguageStore kLanguageStore = {language_read, language_write};
  language_set_store(&kLanguageStore);
}

void wiring_driver_neighbours() {
  D3D8Neighbours neighbours{};
  neighbours.register_texture = driver_register_texture;
  neighbours.file_exists = driver_file_exists;
  neighbours.free_all_meshes = D3D8_FreeAllMeshes;
  D3D8_SetNeighbours(&neighbours);
}

void wiring_engine_driver() {
  D3D8_FillRenderDriver(&g_d3d8_record);
  QS2_SetDriverRecord(0, &g_d3d8_record);
  QS2_SetSettingsReader(engine_setting);
  // The scene reset's steps that are built so far; the others join them as
  // their modules arrive.
  QS2SceneResetSteps reset_steps{};
  reset_steps.lod_free_all = QS2_LodFreeAll;
  reset_steps.free_alpha_meshes = D3D8_FreeAlphaMeshes;
  reset_steps.end_race_scene = newrender_end_race;
  reset_steps.free_skidmarks = skidmark_free;
  QS2_SetSceneResetSteps(&reset_steps);
  QS2_SetAnimMeshRenderer(D3D8_RenderAnimMesh);
  QS2_SetObjectMeshRelease(D3D8_ReleaseObjectMesh);
  QS2_SetViewProjectionSource(D3D8_GetViewProjectionMatrix);
}

namespace {
int race_next_raw(RaceRawEvent* out) {
  const RawEvent* e = event_next_raw();
  if (!e) return 0;
  *out = {e->kind, e->value};
  return 1;
}
void race_dispatch_raw(const RaceRawEvent* e) { event_dispatch_raw(RawEvent{e->kind, e->value}); }
int steering_digital() { return event_steering_digital; }
int pedals_digital() { return event_pedals_digital; }
// The wheels' steering force: a force to the left (positive) pushes the
// wheel towards -x, one to the right towards +x; none gives (1, 0, 0).
void steering_force(int force) { ffjoy_set_vector(force > 0 ? -1 : 1, 0, std::abs(force)); }
}  // namespace

void wiring_input_neighbours() {
  EventNeighbours neighbours{};
  neighbours.car_gear_up = car_gear_up;
  neighbours.car_gear_down = car_gear_down;
  neighbours.player_car = race_event_player_car;
  neighbours.visor_tear_off = visor_mud_tear_off;
  neighbours.camera_change_view = camera_change_view;
  neighbours.camera_change_view_alt = camera_change_view_alt;
  event_set_neighbours(&neighbours);

  // The race frame reads the raw events and the player's control sample;
  // the car physics smooths digital steering and pedals and sends the
  // steering force. Keeps whatever else the records hold.
  RaceInputSoundHooks race = race_event_input_sound_hooks();
  race.clear_rawevent_latches = clear_rawevent_latches;
  race.event_next_raw = race_next_raw;
  race.event_dispatch_raw = race_dispatch_raw;
  race.event_get_modifiers = event_get_modifiers;
  race.event_update_actions = event_update_actions;
  race.event_get_controls = event_get_controls;
  race.event_reset = event_reset;
  race.event_set_camera_action = event_set_camera_action;
  race.ffjoy_zero_force = ffjoy_zero_force;
  race_event_set_input_sound_hooks(&race);
  CarNeighbours car = car_neighbours();
  car.digital_pedals = pedals_digital;
  car_set_neighbours(&car);
  CarPhysicsNeighbours physics = car_physics_neighbours();
  physics.keyboard_steering = steering_digital;
  physics.force_feedback_active = event_force_feedback_active;
  physics.force_feedback_set = steering_force;
  car_set_physics_neighbours(&physics);
}

void wiring_particles_neighbours() {
  ParticleNeighbours neighbours{};
  neighbours.car_count = particles_car_count;
  neighbours.wheel = particles_wheel;
  neighbours.surface_dust = particles_surface_dust;
  neighbours.smoke_car = particles_smoke_car;
  neighbours.camera_inside = particles_camera_inside;
  neighbours.camera_forward = particles_camera_forward;
  Particles_SetNeighbours(&neighbours);
}

void wiring_car_drivers() {
  // Keeps whatever else the record holds.
  CarNeighbours neighbours = car_neighbours();
  neighbours.ai_load_params = ai_load_params;
  neighbours.ai_reset_car = ai_reset_car;
  car_set_neighbours(&neighbours);
  CarPhysicsNeighbours physics = car_physics_neighbours();
  ai_fill_car_physics(&physics);
  car_set_physics_neighbours(&physics);
  // The drivers' race positions and clock are the lap tracking's.
  AiNeighbours ai{};
  ai.race_clock = LT_GetRaceTime;
  ai.car_position = LT_GetCarPosition;
  ai.car_in_position = LT_GetCarInPosition;
  ai.tracked_cars = LT_GetNumCars;
  ai_set_neighbours(&ai);
}

namespace {
// The track surface's picture: R5G6B5 words without alpha, kept at full size.
void surface_texture(const char* name, void* pixels, uint32_t size) {
  D3D8_AddMemoryTexture(name, pixels, size, false, false);
}
}  // namespace

void wiring_car_damage() {
  CarPhysicsNeighbours physics = car_physics_neighbours();
  damage_fill_car_physics(&physics);
  car_set_physics_neighbours(&physics);
  SessionCarNeighbours session = race_event_car_neighbours();
  damage_fill_session_cars(&session);
  race_event_set_car_neighbours(&session);
  DamageNeighbours damage{};
  damage.race_message = RI_GetMessage;
  damage.update_mesh = D3D8_UpdateObjectVertices;
  damage_set_neighbours(&damage);
  TerrainNeighbours terrain{};
  terrain.add_memory_texture = surface_texture;
  terrain.map_terrain = D3D8_SetTerrainOfPosition;
  terrain_set_neighbours(&terrain);
}

namespace {
void scene_render_frame(void (*overlay)()) { newrender_render_frame(overlay); }
}  // namespace

void wiring_race_scene() {
  RaceDisplayHooks display = race_event_display_hooks();
  display.setup_track = newrender_setup_track;
  display.start_race = newrender_start_race;
  display.render_frame = scene_render_frame;
  display.reset_debug_marks = newrender_reset_debug_marks;
  race_event_set_display_hooks(&display);
  SessionCarNeighbours session = race_event_car_neighbours();
  session.set_wheel_scale = newrender_set_wheel_scale;
  race_event_set_car_neighbours(&session);
}

namespace {
const char* sound_data_dir() { return data_dir; }
int sound_has_car_data_source() {
  store_push_section(main_store, "");
  const int present = store_get_string(main_store, "car data source", nullptr) != nullptr;
  store_pop_section(main_store);
  return present;
}
int sound_car_count() { return car_count; }
int sound_car_motion_mode(int car) {
  return car >= 0 && car < kCarSlots ? cars[car].motion_mode : kMotionOut;
}
// The terrain table's three sound lines: slide, crash, roll.
int sound_terrain_sounds(int entry, int* slide, int* crash, int* roll) {
  if (entry < 0 || entry >= kTerrainTypes) return 0;
  *slide = terrain_types[entry].sound_1;
  *crash = terrain_types[entry].sound_2;
  *roll = terrain_types[entry].sound_3;
  return 1;
}
// A physics frame as the game sounds read it.
void sound_frame(const PhysicsFrame& in, SndhandFrame* out) {
  const auto copy = [](float to[3], const Vector3& v) {
    to[0] = v.x;
    to[1] = v.y;
    to[2] = v.z;
  };
  copy(out->camera_position, in.camera.position);
  copy(out->camera_right, in.camera.right);
  copy(out->camera_forward, in.camera.forward);
  out->follow_car = in.camera.follow_car;
  static_assert(kSndhandCars == kCarSlots, "the sounds hear every car slot");
  for (int i = 0; i < kCarSlots; ++i) {
    const FrameCarRecord& c = in.cars[i];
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
  static SndhandFrame before, now;
  sound_frame(*previous, &before);
  sound_frame(*current, &now);
  sndhand_update(&before, &now, replay);
}
}  // namespace

void wiring_sound_neighbours() {
  // The car classes, game time, camera and crowd points join the record as
  // the race session and its presentation arrive.
  SndhandNeighbours neighbours{};
  neighbours.data_dir = sound_data_dir;
  neighbours.has_car_data_source = sound_has_car_data_source;
  neighbours.car_count = sound_car_count;
  neighbours.car_motion_mode = sound_car_motion_mode;
  neighbours.terrain_sounds = sound_terrain_sounds;
  sndhand_set_neighbours(&neighbours);
  FrameRingNeighbours feed{};
  feed.sound_update = sound_frame_pair;
  feed.sound_end_crash_frame = sndhand_end_crash_frame;
  framering_set_neighbours(&feed);
}

void wiring_camera_neighbours() {
  CameraNeighbours neighbours{};
  neighbours.camera_table_get = camera_table_entry;
  camera_set_neighbours(&neighbours);
}

namespace {

// The shell's pointer: the raw mouse's motion since the last poll, and its
// buttons down or pressed since then.
void shell_poll_pointer(ShellPointerSample* out) {
  clear_rawevent_latches();
  while (const RawEvent* e = event_next_raw()) {
    if (e->kind == RAW_MOUSE_X) out->dx += e->value;
    if (e->kind == RAW_MOUSE_Y) out->dy += e->value;
    if (e->kind == RAW_MOUSE_X || e->kind == RAW_MOUSE_Y) out->moved = true;
  }
  out->left = rawevent_button_down(0) || rawevent_button_latched(0);
  out->right = rawevent_button_down(1) || rawevent_button_latched(1);
}

// Window messages waiting now; the quit message stays for the main loop.
void shell_dispatch_messages() { (void)shell_pump_messages(); }

void shell_video_mode() { D3D8_SetVideoModeForNextUse(640, 480, 16); }
void stored_video_mode() {
  D3D8_SetVideoModeForNextUse(0, 0, 0);
  D3D8_CreateDirect3D();
}
int intro_pictures_enabled() { return shell_show_loading_pictures; }
void set_car_count(int n) { D3D8_SetCarCount(n); }

}  // namespace

void wiring_shell() {
  ShellNeighbours shell{};
  shell.data_dir = data_dir;
  shell.poll_pointer = shell_poll_pointer;
  wiring_shell_texts_and_sounds(&shell);
  qsshell_set_neighbours(shell);

  ShellStartNeighbours start{};
  start.callback_push = shell_callback_push;
  start.callback_remove = shell_callback_remove;
  start.dispatch_messages = shell_dispatch_messages;
  start.set_shell_video_mode = shell_video_mode;
  start.use_stored_video_mode = stored_video_mode;
  start.init_graph_system = D3D8_InitGraphSystem;
  start.set_ambient = D3D8_SetAmbient;
  start.set_far_screen_depth = D3D8_SetFarScreenDepth;
  start.set_gamma = D3D8_SetGamma;
  start.set_clear_colour = D3D8_SetClearColour;
  start.create_scene_resources = D3D8_CreateSceneResources;
  start.set_car_count = set_car_count;
  start.request_device_recreate = D3D8_RequestDeviceRecreate;
  start.intro_pictures_enabled = intro_pictures_enabled;
  start.show_splash_screen = show_splash_screen;
  start.time_ms = plat::tick_count;
  start.prepare_store = [](Store*) { sif_export_dummy_meshes(); };
  start.prepare_group_sections = sif_prepare_shell_groups;
  wiring_shell_start_steps(&start);
  qsshell_set_start_neighbours(start);
  wiring_shell_commands();
}

namespace {
// An Escape press among the raw events since the last look.
int loading_escape_pressed() {
  int pressed = 0;
  while (const RawEvent* e = event_next_raw())
    if (e->kind == RAW_KEY_DOWN && e->value == DIK_ESCAPE) pressed = 1;
  return pressed;
}
int splash_skippable() { return qsshell_splash_skip_disabled() ? 0 : 1; }
void loading_wait(uint32_t ms) { (void)plat::msg_wait(ms); }
}  // namespace

void wiring_loading_pump() {
  LoadingNeighbours neighbours;
  neighbours.pump = shell_pump_messages;
  neighbours.escape_pressed = loading_escape_pressed;
  neighbours.splash_skippable = splash_skippable;
  neighbours.wait = loading_wait;
  loading_set_neighbours(neighbours);
}

namespace {
float session_gearbox_damage_resistance(int) { return shop_car_gearbox_damage_resistance(); }
int session_quick_race_count() { return int(shop_catalogue.quick_race.size()); }
int session_quick_race_entry(int i) {
  return i >= 0 && i < int(shop_catalogue.quick_race.size()) ? shop_catalogue.quick_race[size_t(i)]
                                                             : -1;
}
const GarageCar* session_garage_car() { return garage_current_car(); }
const char* career_player_name() { return career.player_name; }
int career_car_number() { return career.car_number; }
const char* career_garage_sponsor() {
  const GarageCar* g = garage_current_car();
  const int car = g && g->car ? carlist_find_car(g->car) : -1;
  return car >= 0 ? sif_class_sponsor(carlist_get_vehicle_type(car)) : nullptr;
}
}  // namespace

void wiring_career() {
  // The race session's cars: the shop's queries and the current garage car.
  SessionCarNeighbours session = race_event_car_neighbours();  // keeps the damage and skin slots
  ShopQueries& q = session.shop;
  q.wheel_circumferences = shop_car_wheel_circumferences;
  q.max_tire_width_factor = shop_car_max_tire_width_factor;
  q.toe = shop_car_toe;
  q.offset = shop_car_offset;
  q.tire_width_factor = shop_car_tire_width_factor;
  q.engine_factor = shop_car_engine_factor;
  q.engine_damage_resistance = shop_car_engine_damage_resistance;
  q.exhaust_factor = shop_car_exhaust_factor;
  q.carburetor_factor = shop_car_carburetor_factor;
  q.gearbox_factor = shop_car_gearbox_factor;
  q.gearbox_damage_resistance = session_gearbox_damage_resistance;
  q.chassis_damage_resistance = shop_car_chassis_damage_resistance;
  q.torsions = shop_car_torsions;
  q.compressions = shop_car_compressions;
  q.rebounds = shop_car_rebounds;
  q.tire_pressures = shop_car_tire_pressures;
  q.cylinder_heads_factor = shop_car_cylinder_heads_factor;
  q.weight_reduction_factor = shop_car_weight_reduction_factor;
  q.brakes_level = shop_car_brakes_level;
  q.brake_factor = shop_car_brake_factor;
  q.suspension_level = shop_car_suspension_level;
  q.find_car = shop_find_car;
  q.avail = shop_car_avail;
  q.skin = shop_car_skin;
  q.quick_race_count = session_quick_race_count;
  q.quick_race_entry = session_quick_race_entry;
  session.garage_current_car = session_garage_car;
  race_event_set_car_neighbours(&session);
  RaceCareerHooks career_hooks = race_event_career_hooks();
  career_hooks.find_best_practice_lap = results_find_best_practice_lap;
  // Career sessions drive the current garage car and write its state back.
  career_hooks.garage_car = garage_current_car;
  career_hooks.garage_sponsor = career_garage_sponsor;
  career_hooks.player_name = career_player_name;
  career_hooks.career_number = career_car_number;
  race_event_set_career_hooks(&career_hooks);
  // The menus call the career's commands by name.
  sif_install_commands();
}

namespace {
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

// The race reports its loading by phase, one call a step: phase 0 once for
// the track, phase 1 once for each car.
int g_loading_steps[2] = {};
void race_show_loading_screen(int screen) {
  g_loading_steps[0] = g_loading_steps[1] = 0;
  set_loading_screen_id(screen);
  show_loading_screen();
}
void race_update_loading_bar(int phase) {
  if (phase < 0 || phase > 1) return update_loading_bar(phase, 0, 1);
  const int done = g_loading_steps[phase]++;
  const int total = phase == 0 ? 1 : std::max(car_count, done + 1);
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
}  // namespace

void wiring_race_display() {
  RaceInfoNeighbours display;
  display.results_frozen = display_results_frozen;
  display.event_type = display_event_type;
  display.announce_race = sndhand_announce_race;
  display.tyre_wear_on = display_tyre_wear_on;
  display.load_anim_mesh = D3D8_LoadAnimMesh;
  display.tear_offs_on = visor_mud_is_enabled;
  display.tear_offs_left = visor_mud_get_tearoffs_left;
  display.tear_offs_start = visor_mud_get_tearoffs_start;
  RI_SetNeighbours(display);
  EscapeMenuNeighbours menu;
  menu.next_event = escape_next_event;
  menu.stop_end_music = sndhand_stop_end_music;
  menu.push_voices = Sound_PushVoices;
  menu.pop_voices = Sound_PopVoices;
  escape_menu_set_neighbours(menu);

  // Keeps whatever else the race's display record holds.
  RaceDisplayHooks race = race_event_display_hooks();
  race.show_loading_screen = race_show_loading_screen;
  race.update_loading_bar = race_update_loading_bar;
  race.free_loading_screen = free_loading_screen;
  race.load_cartags = race_load_tags;
  race.cartag_reset = cartag_reset;
  race.cartag_update = cartag_update;
  race.overlay_race_reset = overlay_race_reset;
  race.playerid_init = playerid_init;
  race.ri_init = RI_Init;
  race.ri_free = RI_Free;
  race.ri_reset = RI_Reset;
  race.ri_set_lap_record = RI_SetLapRecord;
  race.ri_set_final_placing = RI_SetFinalPlacing;
  race.ri_set_racing_event = RI_SetRacingEvent;
  race.ri_set_message = RI_SetMessage;
  race.ri_show_session_end = RI_ShowSessionEnd;
  race.ri_draw = race_draw_display;
  race.escape_menu_init = escape_menu_init;
  race.escape_menu_add_line = escape_menu_add_line;
  race.escape_menu_open = escape_menu_open;
  race.escape_menu_close = escape_menu_close;
  race.escape_menu_is_open = escape_menu_is_open;
  race.escape_menu_frame = escape_menu_frame;
  race.escape_menu_free = escape_menu_free;
  race_event_set_display_hooks(&race);
}
