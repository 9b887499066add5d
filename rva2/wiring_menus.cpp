// The wiring of the menu shell's commands, texts and button sounds (the rest of the shell's wiring
// is in wiring.cpp).
#include <algorithm>
#include <string>
#include <vector>

#include "GameStructure/net_car_choice.h"
#include "GameStructure/sif.h"
#include "GameStructure/sif_event.h"
#include "GameStructure/sif_garage.h"
#include "GameStructure/sif_lap_records.h"
#include "GameStructure/sif_movies.h"
#include "GameStructure/sif_quickrace_track.h"
#include "GameStructure/sif_repairs.h"
#include "GameStructure/sif_shell_groups.h"
#include "GameStructure/sif_yard.h"
#include "GameStructure/tunecar.h"
#include "Multiplayer/lobby.h"
#include "Multiplayer/netcmds.h"
#include "Multiplayer/netcmds_shell.h"
#include "QS2/engine.h"
#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_interface.h"
#include "Sound/sound.h"
#include "career/calendar.h"
#include "career/career_hooks.h"
#include "career/career_session.h"
#include "career/results.h"
#include "career/shop.h"
#include "career/water.h"
#include "catalogue/skinlist.h"
#include "catalogue/tracklist.h"
#include "core/framecap.h"
#include "core/path.h"
#include "devices/event.h"
#include "devices/rawevent.h"
#include "platform/text_1252.h"
#include "platform/time.h"
#include "platform/window.h"
#include "presentation/loading.h"
#include "presentation/skin.h"
#include "race/car.h"
#include "race/race_event.h"
#include "race/race_results.h"
#include "replay/replay_viewer.h"
#include "replay/screenshot.h"
#include "rva2/program_loop.h"
#include "rva2/wiring.h"
#include "shell/input_hook.h"
#include "shell/language_texts.h"
#include "shell/message_box.h"
#include "shell/shell.h"
#include "shell/shell_commands.h"
#include "shell/shell_meshes.h"
#include "shell/video_options.h"
#include "store/store.h"

namespace {

// Button sounds: the shell's handles are indexes of these tables. Without a
// sound device a sample loads as a silent entry, so the menus still load.
std::vector<SoundSample*> g_samples;
constexpr int kVoiceSlots = 32;
SoundVoice* g_voices[kVoiceSlots] = {};
int g_voice_samples[kVoiceSlots] = {};
int g_next_voice = 0;

int sample_load(const char* path) {
  SoundSample* sample = nullptr;
  if (!sound_disabled && !Sound_IsUnavailable()) {
    sample = Sound_LoadSample(path);
    if (!sample) return -1;
  }
  g_samples.push_back(sample);
  return int(g_samples.size()) - 1;
}

int sample_play(int sample, float volume) {
  if (sample < 0 || size_t(sample) >= g_samples.size() || !g_samples[size_t(sample)]) return -1;
  SoundVoice* voice = Sound_PlaySample(g_samples[size_t(sample)], volume, 0.0f, 1.0f);
  if (!voice) return -1;
  const int slot = g_next_voice;
  g_next_voice = (g_next_voice + 1) % kVoiceSlots;
  g_voices[slot] = voice;
  g_voice_samples[slot] = sample;
  return slot;
}

void voice_stop(int voice) {
  if (voice >= 0 && voice < kVoiceSlots && g_voices[voice]) Sound_StopVoice(g_voices[voice]);
}

int voice_plays(int voice, int sample) {
  return voice >= 0 && voice < kVoiceSlots && g_voices[voice] && g_voice_samples[voice] == sample &&
         Sound_VoicePlaying(g_voices[voice]);
}

void sample_destroy(int sample) {
  if (sample < 0 || size_t(sample) >= g_samples.size()) return;
  for (int v = 0; v < kVoiceSlots; ++v)
    if (g_voice_samples[v] == sample) g_voices[v] = nullptr;
  if (g_samples[size_t(sample)]) Sound_FreeSample(g_samples[size_t(sample)]);
  g_samples[size_t(sample)] = nullptr;
}

int interface_sounds_on() {
  const ShellSoundSettings& s = qsshell_sound_settings();
  return s.sound_on && s.interface_sounds;
}
float sound_volume() { return qsshell_sound_settings().volume; }

// The shell's window hook in the program's chain.
void hook_push() { shell_wndproc_push(qsshell_window_hook); }
void hook_remove() { shell_wndproc_remove(qsshell_window_hook); }

// The career's notices: a message box of two language texts.
void career_notice(int text, int button) {
  qsshell_message_box(qsshell_text(text), qsshell_text(button), nullptr);
}
void career_colour_flags(const char* page, const char* control, int colour_set, unsigned flags) {
  qsshell_set_control_colour_flags(page, control, colour_set, flags);
}

// The last quick race's results as the session left them: rows in
// finishing order, the player's place, the player's lap list.
int quick_race_count() { return std::clamp(quick_race_results.count, 0, kCarSlots); }
int quick_race_player_row() { return quick_race_results.player_place; }
bool quick_race_row(int row, int* race_time, int* best_lap, int* laps, const char** name,
                    int* number) {
  if (row < 0 || row >= quick_race_count()) return false;
  const int slot = quick_race_results.order[row];
  if (slot < 0 || slot >= kCarSlots) return false;
  const QuickRaceResult& r = quick_race_results.entries[slot];
  *race_time = r.result.race_time;
  *best_lap = r.result.best_lap;
  *laps = r.result.laps;
  *name = r.name;
  *number = r.number;
  return true;
}
int quick_race_lap_count() { return std::clamp(quick_race_lap_list.count, 0, kLapListSize); }
int quick_race_lap_time(int lap) {
  return lap >= 0 && lap < quick_race_lap_count() ? quick_race_lap_list.times[lap] : kNoLapTime;
}

int quit_allowed() { return shell_running; }
int billboards_enabled() { return shell_show_billboards_on_quit; }
void post_quit(int code) { plat::msg_post_quit(code); }

}  // namespace

namespace {

// The shell's pointer: the raw mouse's motion since the last poll, and its
// buttons down or pressed since then.
void shell_poll_pointer(ShellPointerSample* out) {
  // A binding capture reads the next key or button itself.
  if (qsshell_input_held()) return;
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
// The tuning view registers its pictures and chassis models before the
// menus' own views register theirs.
void prepare_store(Store* shell_store) {
  tunecar_init(shell_store);
  sif_export_dummy_meshes();
}
const char* tunecar_data_dir() { return data_dir; }
// The group sections read the player's simulation level ("drive options"),
// so from here on the car loads take the player's level.
void prepare_group_sections(Store* shell_store) {
  sif_prepare_shell_groups(shell_store);
  car_drive_options_ready = 1;
}
int shell_sound_disabled() { return sound_disabled; }

// The menus' frame held to the rate of the display the window is on (60 Hz
// when it does not tell, as headless).
void pace_menu_frame() { framecap_wait(plat::window_refresh_rate(game_window)); }
// A still menu page is not drawn again and again.
void menu_frame_may_repeat() {
  if (plat::gfx::Device* d = D3D8_GetDevice()) d->may_repeat_frame();
}

// The car views' tyres: the shop car of the car folder's first skin.
int car_wheel_sizes(const char* car_make, float* front, float* rear, float* width_factor) {
  const char* skin = skinlist_find_skin_for_car(car_make);
  const int entry = shop_find_car((std::string(skin) + "\\0").c_str());
  if (entry < 0) return 0;
  shop_car_wheel_circumferences(entry, front, rear);
  *width_factor = shop_car_tire_width_factor(entry);
  return 1;
}

}  // namespace

void wiring_shell() {
  qsshell_set_neighbours(ShellNeighbours{
      .data_dir = data_dir,
      .poll_pointer = shell_poll_pointer,
      .load_sample = sample_load,
      .play_sample = sample_play,
      .stop_voice = voice_stop,
      .voice_plays = voice_plays,
      .destroy_sample = sample_destroy,
      .interface_sounds_on = interface_sounds_on,
      .sound_volume = sound_volume,
      .load_string = qsshell_text,
      .play_movie = sif_play_menu_movie,
      .highlight_part = tunecar_highlight_part,
      .purchase_repair = tunecar_purchase_repair,
      .mesh_view_camera = qsshell_mesh_view_set_camera,
      .reload_texture = D3D8_ReloadTexture,
      .tuning_wheel_transform = tunecar_wheel_transform,
      .car_wheel_sizes = car_wheel_sizes,
      .compose_view_paint = sif_compose_view_paint,
  });
  tunecar_set_neighbours(TuneCarNeighbours{
      .register_texture = QS2_RegisterTexture,
      .reload_texture = D3D8_ReloadTexture,
      .register_mesh = qsshell_register_mesh,
      .data_dir = tunecar_data_dir,
  });
  tracklist_set_load_string(qsshell_text);

  qsshell_set_start_neighbours(ShellStartNeighbours{
      .callback_push = shell_callback_push,
      .callback_remove = shell_callback_remove,
      .window_hook_push = hook_push,
      .window_hook_remove = hook_remove,
      .dispatch_messages = shell_dispatch_messages,
      .load_language = qsshell_load_language_dll,
      .free_language = qsshell_free_language_dll,
      .load_first_texts = career_session_load_texts,
      .prepare_store = prepare_store,
      .prepare_group_sections = prepare_group_sections,
      .free_tuning = tunecar_free,
      .set_shell_video_mode = shell_video_mode,
      .use_stored_video_mode = stored_video_mode,
      .init_graph_system = D3D8_InitGraphSystem,
      .set_ambient = D3D8_SetAmbient,
      .set_far_screen_depth = D3D8_SetFarScreenDepth,
      .set_gamma = D3D8_SetGamma,
      .set_clear_colour = D3D8_SetClearColour,
      .create_scene_resources = D3D8_CreateSceneResources,
      .set_car_count = set_car_count,
      .request_device_recreate = D3D8_RequestDeviceRecreate,
      .reset_meshes = qsshell_meshes_reset,
      .load_meshes = qsshell_load_meshes,
      .free_meshes = qsshell_free_meshes,
      .free_composed_skins = skin_free_composed,
      .cache_lobby_buttons = qsshell_net_cache_lobby_buttons,
      .show_splash_screen = show_splash_screen,
      .intro_pictures_enabled = intro_pictures_enabled,
      .sound_disabled = shell_sound_disabled,
      .reset_video_options = reset_video_options,
      .time_ms = plat::tick_count,
      .pace_frame = pace_menu_frame,
      .frame_may_repeat = menu_frame_may_repeat,
  });
  wiring_shell_commands();
}

void wiring_shell_commands() {
  qsshell_set_command_neighbours(ShellCommandNeighbours{
      .quit_allowed = quit_allowed,
      .billboards_enabled = billboards_enabled,
      .post_quit = post_quit,
      .clipboard_text = plat::clipboard_text_1252,
      .screenshot = replay_viewer_screenshot,
      .race_event_start = race_event_start,
      .replay_viewer_start = replay_viewer_start,
      .net_request_game_start = netui_request_game_start,
      .net_race_in_progress = netui_race_in_progress,
      .net_watch_race = wiring_net_watch_race,
      .show_practice_best_lap = sif_show_practice_best_lap,
      .check_practice_record = sif_check_practice_record,
      .show_qualifying_laps = sif_show_qualifying_laps,
      .check_qualifying_record = sif_check_qualifying_record,
      .show_player_heat_results = sif_show_player_heat_results,
      .check_heat_record = sif_check_heat_record,
      .prepare_main_results = sif_prepare_main_results,
      .check_main_record = sif_check_main_record,
      .check_non_event_practice_record = sif_check_non_event_practice_record,
      .prepare_quick_race_results = sif_prepare_quick_race_results,
      .check_quick_race_record = sif_check_quick_race_record,
      .retire = sif_retire,
      .refresh_garage_car = sif_prepare_for_garage_car,
  });

  // A change of language rewrites the texts the career's modules hold.
  qsshell_set_language_reload_neighbours(LanguageReloadNeighbours{
      .reload_calendar_texts = calendar_load_texts,
      .reload_water_texts = water_load_texts,
      .reload_results_texts = results_load_texts,
      .update_shop_car_texts = sif_update_shop_car_texts,
      .update_track_texts = sif_update_track_texts,
      .update_garage_texts = sif_update_garage_texts,
  });

  // The career's pages reach the skins, the shell's texts, boxes and
  // controls, and the last quick race's results.
  career_set_neighbours(CareerNeighbours{
      .compose_textures = skin_compose_textures,
      .free_composed = skin_free_composed,
      .reload_garage_view = qsshell_mesh_views_changed,
      .mark_yard_view = qsshell_mesh_views_changed,
      .load_string = qsshell_text,
      .notice = career_notice,
      .set_control_colour_flags = career_colour_flags,
      .refresh_sliders = qsshell_refresh_sliders,
      .quick_race_result_count = quick_race_count,
      .quick_race_player_row = quick_race_player_row,
      .quick_race_result = quick_race_row,
      .quick_race_lap_count = quick_race_lap_count,
      .quick_race_lap_time = quick_race_lap_time,
      .keep_garage_paint = qsshell_mesh_views_keep_textures,
  });

  // The lobby's car choice steps.
  net_car_choice_set_links(NetCarChoiceLinks{
      .next_car_class = netui_next_car_class,
      .prev_car_class = netui_prev_car_class,
      .next_car_model = netui_next_car_model,
      .prev_car_model = netui_prev_car_model,
      .next_car_skin = netui_next_car_skin,
      .prev_car_skin = netui_prev_car_skin,
  });
}
