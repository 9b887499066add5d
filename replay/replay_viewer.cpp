// The replay viewer mode: set-up, one frame, the end.
#include "replay/replay_viewer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Particles/particles.h"
#include "QS2/engine.h"
#include "QS2/scene.h"
#include "QS2/visibility.h"
#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_loadmesh.h"
#include "Sound/sound.h"
#include "ai/ai.h"
#include "career/shop.h"
#include "catalogue/skinlist.h"
#include "catalogue/sponsor_dirs.h"
#include "catalogue/tracklist.h"
#include "core/cleanup.h"
#include "core/clock.h"
#include "core/etrace.h"
#include "core/hook_record.h"
#include "core/path.h"
#include "devices/event.h"
#include "devices/rawevent.h"
#include "devices/sndhand.h"
#include "platform/window.h"
#include "presentation/camera.h"
#include "presentation/exhaust.h"
#include "presentation/loading.h"
#include "presentation/newrender.h"
#include "presentation/params.h"
#include "presentation/race_info.h"
#include "presentation/skin.h"
#include "presentation/tags.h"
#include "presentation/visor_mud.h"
#include "race/car.h"
#include "race/car_grip.h"
#include "race/car_params.h"
#include "race/car_physics_hooks.h"
#include "race/car_snapshot.h"
#include "race/car_step.h"
#include "race/control_record.h"
#include "race/damage.h"
#include "race/frame_keys.h"
#include "race/framepace.h"
#include "race/framering.h"
#include "race/lap_tracking.h"
#include "race/playback.h"
#include "race/race_event.h"
#include "race/race_settings.h"
#include "replay/replay.h"
#include "replay/replay_camera.h"
#include "replay/replay_export.h"
#include "replay/replay_file.h"
#include "replay/replay_hud.h"
#include "replay/screenshot.h"
#include "store/main_store.h"
#include "store/store.h"
#include "store/thread_context.h"

namespace {

constexpr float kStartZoom = 1.1f;
constexpr float kZoomAspect = 1.33f;
// Wheel base sizes for the renderer's wheel scales, wheels 0..3.
constexpr float kWheelBaseSize[4] = {84.0f, 84.5f, 96.0f, 105.0f};
constexpr float kWheelSizeFactor = 1.05f;
constexpr float kFarClipStep = 50.0f;
constexpr int kKeyFarNearer = 6, kKeyFarFurther = 7;  // DirectInput codes
constexpr int kModifierAlt = 4;
constexpr int kKeyDown = 2;

void nothing() {}
void no_frame(void (*)()) {}
void no_push(void (*)(), void (*)(), void (*)()) {}

constexpr ReplayViewerNeighbours kDefaults = {
    .callback_push = no_push,
    .callback_remove = no_frame,
    .camera_table_free = nothing,
};
ReplayViewerNeighbours hooks = kDefaults;

struct Viewer {
  void (*on_finish)() = nullptr;
  int running = 0;
  int leave = 0;
  float zoom = kStartZoom;
  double deactivated_at = 0.0;
  int current_frame = -1;
  int was_exporting = 0;
};
Viewer viewer;

// What the viewer changes of the game outside it, found at its start and
// given back at its end: the next race starts as if no replay was watched.
struct FoundSettings {
  int camera_view = 1;
  int view_car = 0;
  int player_car = 0;
  int mirror = 0;
  float far_cull = 0.0f;
  RaceSettings race = kRaceSettingsDefaults;
};
FoundSettings found;

void keep_found_settings() {
  found.camera_view = camera_get_view();
  found.view_car = car_get_view_car();
  found.player_car = race_event_player_car();
  found.mirror = newrender_get_mirror().enabled;
  found.far_cull = QS2_GetFarCullDistance();
  found.race = race_settings();
}

void give_back_found_settings() {
  camera_set_view(found.camera_view);
  car_set_view_car(found.view_car);
  race_event_set_player_car(found.player_car);
  newrender_set_mirror_enabled(found.mirror);
  QS2_SetFarCullDistance(found.far_cull);
  race_settings_set(found.race);
}

// The graphics system's own entry on the callback stack.
void graphics_frame() {}
void close_replay() { replay_close(0); }
void kill_graphics() { D3D8_KillGraphSystem(); }
void resume_driver() { D3D8_Resume(); }

// Dresses car j from its replay entry: a catalogue skin (the first when
// unknown), a sponsor only when it names a sponsor folder, and the wheels
// scaled to the skin's first shop car.
void set_up_car(int j, const ReplayCar& entry) {
  const int skin = skinlist_find_skin_or_first(entry.skin);
  const char* skin_name = skinlist_names[size_t(skin)].c_str();
  const char* sponsor =
      entry.sponsor[0] && path_name_is_safe(entry.sponsor) && sponsor_dirs_contains(entry.sponsor)
          ? entry.sponsor
          : nullptr;
  skin_setup_car_slot(skin_name, j, j == 0 ? 1 : 0, entry.number, sponsor);
  const std::string shop_name = std::string(skin_name) + "\\0";
  const int shop = shop_find_car_or_first(shop_name.c_str());
  float front = 0.0f, rear = 0.0f;
  shop_car_wheel_circumferences(shop, &front, &rear);
  for (int w = 0; w < 4; ++w) {
    const float circumference = w < 2 ? front : rear;
    // A shop car without a circumference keeps the model's own wheel size.
    const float scale =
        circumference > 0.0f ? kWheelBaseSize[w] * kWheelSizeFactor / circumference : 1.0f;
    newrender_set_wheel_scale(j, w, scale, 1.0f, shop_car_max_tire_width_factor(shop));
  }
}

void end_mode() {
  LT_Kill();
  RI_Free();
  control_record_free_all();
  playback_free_all();
  hooks.camera_table_free();
  sndhand_stop_race_sounds();
  QS2_VisFree();
  cleanup_unregister(close_replay);
  replay_close(0);
  Particles_Free();
  visor_mud_free();
  cleanup_unregister(kill_graphics);
  D3D8_KillGraphSystem();
  hooks.callback_remove(graphics_frame);
  D3D8_FreeGeometry();
  QS2_ResetScene();
  for (int i = 0; i < car_count; ++i) damage_free_car(&cars[i]);
  ai_free();
  skin_free_composed();
  newrender_set_replay_playback(0);
  give_back_found_settings();
  car_snapshot_reload = 0;
  hooks.callback_remove(replay_viewer_frame);
  viewer.running = 0;
  // The Escape that ended the viewer is the viewer's: the menus must not
  // take it as their own (a quit question on arrival). Its window messages
  // may still wait at the front of the queue.
  clear_rawevent_latches();
  event_reset();
  for (plat::Message m{};
       plat::msg_peek(&m) && m.wparam == plat::VK_ESCAPE &&
       (m.id == plat::MSG_KEYDOWN || m.id == plat::MSG_KEYUP || m.id == plat::MSG_CHAR);)
    plat::msg_take(&m);
  if (viewer.on_finish) viewer.on_finish();
}

// The game clock and the frame ring from the start again, as at set-up:
// the export ran the physics frames ahead of the clock.
void resync_after_export() {
  clock_reset();
  framepace_reset_frame();
  framering_clear();
  viewer.current_frame = -1;
}

// The viewer's raw events through the race's frame reader.
int next_raw(RaceRawEvent* out) {
  const RawEvent* e = event_next_raw();
  if (!e) return 0;
  *out = {e->kind, e->value};
  return 1;
}

// Whether the replay editor has the keyboard this frame (its name entry),
// and whether an export runs: Escape is then theirs.
int editor_keyboard = 0;
int export_running = 0;

// Escape leaves the viewer (during the export's audio pass it stops the
// export only): nothing behind it in the frame reaches the camera, the
// actions or the editor.
int leave_on_escape() {
  if (editor_keyboard || export_running) return 0;
  if (replay_export_audio_pass())
    replay_export_cancel();
  else
    viewer.leave = 1;
  return 1;
}

void take_event(const RaceRawEvent& e) {
  const bool playing = replay_get_state() == 2;
  const int ctrl = event_get_modifiers() == 2;
  if (playing && !editor_keyboard && replay_camera_takes_input_with(ctrl))
    camera_handle_event(e.kind, e.value);
  if (!(playing && editor_keyboard)) event_dispatch_raw(RawEvent{e.kind, e.value});
  // The editor acts on the frame now shown (a car change picks its TV
  // camera on it at once).
  replay_editor_event(e.kind, e.value, framering_get(viewer.current_frame));
  if (editor_keyboard || export_running || e.kind != kKeyDown) return;
  switch (e.value) {
    case DIK_F5: replay_set_aux_toggle(!replay_get_aux_toggle()); break;
    case DIK_F6: replay_set_hud_visible(!replay_hud_visible()); break;
    // The selected cut's camera path is recorded after a countdown.
    case DIK_F7: replay_path_countdown_start(); break;
    case DIK_F12: replay_viewer_screenshot(); break;
    default: break;
  }
  if (event_get_modifiers() == kModifierAlt && e.value == DIK_C) newrender_set_capture_request(1);
}

// Step 2 of the frame: the raw input.
void read_input() {
  editor_keyboard = replay_editor_has_keyboard();
  export_running = replay_is_exporting();
  frame_keys_read(next_raw, leave_on_escape, take_event);
  event_update_actions();
  // The modifiers held ask the car step to reload the cars from their
  // physics snapshots.
  car_snapshot_reload = event_get_modifiers();
  if (replay_camera_takes_input_with(event_get_modifiers() == 2)) camera_apply_zoom_keys();
  if (rawevent_key_down(DIK_LMENU) || rawevent_key_down(DIK_RMENU)) {
    float far = QS2_GetFarCullDistance();
    if (rawevent_key_down(kKeyFarNearer)) far = std::max(0.0f, far - kFarClipStep);
    if (rawevent_key_down(kKeyFarFurther)) far += kFarClipStep;
    QS2_SetFarCullDistance(far);
  }
}

}  // namespace

void replay_viewer_set_neighbours(const ReplayViewerNeighbours* neighbours) {
  hook_record_install("ReplayViewerNeighbours", &hooks, neighbours, kDefaults);
}

void replay_viewer_zoom_hook(Matrix4* matrix) {
  for (int row = 0; row < 4; ++row) {
    matrix->m[row][0] *= viewer.zoom;
    matrix->m[row][1] *= viewer.zoom * kZoomAspect;
  }
}

void replay_viewer_start(void (*on_finish)(), int editor) {
  viewer = Viewer{};
  viewer.on_finish = on_finish;
  keep_found_settings();
  newrender_set_replay_playback(1);
  race_event_set_player_car(0);
  // Playback shows no rear-view mirror.
  newrender_set_mirror_enabled(0);
  // 2. The graphics system and its own entry.
  D3D8_InitGraphSystem(0);
  cleanup_register(kill_graphics);
  hooks.callback_push(graphics_frame, D3D8_Suspend, D3D8_Resume);
  // 3, 4. The recorder, empty, with the viewer's functions and zoom.
  store_push_section(main_store, "replay options");
  const int fps = store_get_int(main_store, "replay export fps", 15);
  const int quality = store_get_int(main_store, "replay export quality", 85);
  store_pop_section(main_store);
  replay_preinit(0);
  replay_init(nullptr, 0, 0.0f, editor, replay_viewer_frame, replay_viewer_deactivate,
              replay_viewer_activate, 0, 0, &viewer.zoom, fps, quality);
  cleanup_register(close_replay);
  // 5. The zoom.
  QS2_MatrixHooksReset();
  QS2_AddMatrixHook(replay_viewer_zoom_hook);
  // 6, 7. The replay.
  store_push_section(main_store, "");
  const char* chosen = store_get_string(main_store, "replay choice", nullptr);
  const std::string choice = chosen ? chosen : "";
  store_pop_section(main_store);
  if (!chosen) ETRACE_FATAL("registry error:\nmissing 'replay choice'");
  car_count = kCarSlots;
  const ReplayInfo* info = replay_load_record(choice.c_str());
  // Its track names a scene folder: only a catalogue track reaches a path.
  if (!info || !path_name_is_safe(info->track) || tracklist_find_track(info->track) < 0)
    ETRACE_FATAL("Failed to load replay %s\n", choice.c_str());
  const std::string track = info->track;
  replay_load_tv_cameras(track.c_str());
  // 8. The scene.
  set_loading_screen_id(kLoadingScreenReplay);
  store_push_section(main_store, "");
  const float wetness = store_get_float(main_store, "wetnosity", 0.0f);
  store_pop_section(main_store);
  newrender_setup_track(track.c_str(), 1.0f - wetness);
  // 9. The cars.
  int count = 0;
  for (int s = 0; s < kCarSlots; ++s) count += replay_get_car(s)->registered ? 1 : 0;
  if (count == 0) ETRACE_FATAL("MaxCars is zero!!");
  update_loading_bar(0, 1, 2);
  car_count = count;
  // 10. The cars reset for a race, with full visible damage.
  const int viewed = car_get_view_car();
  for (CarState& c : cars) car_clear_record(&c);
  car_init_race();
  car_set_view_car(viewed);
  damage_set_session_kind(2);
  damage_set_engine_wear_enabled(1);
  damage_set_hit_callback(nullptr);
  // 11.
  for (int j = 0; j < count; ++j) {
    set_up_car(j, *replay_get_car(j));
    damage_set_car_level(&cars[j], 2);
    update_loading_bar(1, j, count);
  }
  // 12. No wear, no mechanical damage; computer drivers at speed 1.
  RaceSettings settings = race_settings();
  settings.tyre_wear = 0;
  settings.car_damage = 0;
  race_settings_set(settings);
  ai_init_race();
  for (int i = 0; i < count; ++i) ai_init_car_speed(i, 1.0f);
  // 13, 14. The race presentation.
  QS2_RegisterTexture(format_temp("%sqsii\\display0.3df", data_dir), 1);
  LT_Init();
  visor_mud_init();
  Particles_Init();
  newrender_load_cartags();
  overlay_register_font();
  RI_Init();
  playerid_init();
  newrender_start_race(0);
  free_loading_screen();
  QS2_VisTouchPages();
  car_load_terrain_data();
  partgrph_load();
  // 15, 16, 17.
  event_reset();
  viewer.leave = 0;
  viewer.current_frame = -1;
  for (int i = 0; i < count; ++i)
    car_set_control_source(i, i == 0 ? kControlPlayer : kControlComputer, kMotionSimulated);
  overlay_race_reset();
  for (int i = 0; i < count; ++i) car_load_physics_snapshot(i, i);
  store_push_section(main_store, "");
  const char* transmission = store_get_string(main_store, "transmission type", "auto");
  cars[0].automatic = transmission && std::strcmp(transmission, "auto") == 0;
  store_pop_section(main_store);
  // 18. Clocks, ring, crowd, the free camera.
  control_record_free_all();
  playback_free_all();
  hooks.camera_table_free();
  clock_reset();
  framepace_reset_frame();
  framering_clear();
  sndhand_start_crowd();
  replay_reset_free_camera();
  // 19, 20. Playback from the first tick, paused; the mode's frame.
  replay_playback_begin(framering_get(0));
  viewer.running = 1;
  hooks.callback_push(replay_viewer_frame, replay_viewer_deactivate, replay_viewer_activate);
}

void replay_viewer_frame() {
  if (!viewer.running) return;
  newrender_reset_debug_marks();
  clear_rawevent_latches();
  read_input();
  // The export's video pass runs one physics frame a call, off the clock;
  // after it the clock starts again from the frame reached.
  const int exporting = replay_is_exporting();
  if (viewer.was_exporting && !exporting) resync_after_export();
  viewer.was_exporting = exporting;
  const float p = exporting ? float(viewer.current_frame + 1)
                            : float(framepace_target_frame(clock_get_game_time()));
  const int target = exporting ? viewer.current_frame + 1 : int(p) + 1;
  framering_begin(&viewer.current_frame, target);
  ControlSample sample{};
  event_get_controls(&sample);
  for (int f = viewer.current_frame + 1; f <= target; ++f)
    if (!framering_set_controls(&sample, f))
      ETRACE_FATAL("frame buffering is not working correctly\n");
  car_empty_touched_lists();
  while (viewer.current_frame < target) {
    PhysicsFrame* slot = framering_get(viewer.current_frame + 1);
    if (!slot) ETRACE_FATAL("frame buffering is not working correctly\n");
    replay_playback_frame(slot);
    exhaust_update();
    camera_update(slot);
    ++viewer.current_frame;
  }
  if (framering_mode_plays_sounds(replay_get_play_mode())) framering_feed_sounds(0);
  framering_interpolate(p);
  newrender_set_replay_playback(1);
  newrender_render_frame(replay_viewer_overlay);
  if (viewer.leave) return end_mode();
  replay_export_run_pending();
}

void replay_viewer_detach() { hooks.callback_remove(replay_viewer_frame); }
void replay_viewer_attach() {
  hooks.callback_push(replay_viewer_frame, replay_viewer_deactivate, replay_viewer_activate);
}

void replay_viewer_deactivate() {
  viewer.deactivated_at = clock_get_game_time();
  Sound_PushVoices();
  D3D8_Suspend();
  cleanup_register(resume_driver);
}

void replay_viewer_activate() {
  cleanup_unregister(resume_driver);
  D3D8_Resume();
  Sound_PopVoices();
  clock_shift(-(clock_get_game_time() - viewer.deactivated_at));
  clock_resync();
}

void replay_viewer_overlay() { replay_draw_hud(); }

int replay_viewer_running() { return viewer.running; }
float replay_viewer_zoom() { return viewer.zoom; }
void replay_viewer_leave() { viewer.leave = 1; }
void replay_viewer_test_reset() {
  viewer = Viewer{};
  hooks = kDefaults;
}
