// The menu shell's start-up (`gameshell`), its per-frame function, the
// display-mode restart and the shutdown.
//
// The shell is built from scratch at every start: the language texts, the
// fonts, the shell store, the graph system in the menus' display mode, the
// compiled menu file, the cursor and the preview meshes; `qsshell_shutdown`
// frees all of it again and saves the shell store. What is done only once
// in the program's life (the month, wind and result texts, the start-up
// pictures, the sound settings of the game store) hangs on the first-start
// flag. Main thread only.
#include <cstdint>
#include <string>
#include "core/hook_record.h"

#include "QS2/engine.h"
#include "QS2/render_driver.h"
#include "QS2/scene.h"
#include "QS2/visibility.h"
#include "Sound/sound.h"
#include "catalogue/language.h"
#include "core/cleanup.h"
#include "core/etrace.h"
#include "devices/cdaudio.h"
#include "devices/event.h"
#include "devices/sndhand.h"
#include "platform/time.h"
#include "shell/credits.h"
#include "shell/input_hook.h"
#include "shell/message_box.h"
#include "shell/race_launch.h"
#include "shell/shell_internal.h"
#include "store/main_store.h"
#include "store/own_file.h"
#include "store/store.h"
#include "store/thread_context.h"

namespace {

constexpr const char* kShellStoreFile = "SHELL\\SHELL.STR";
constexpr uint32_t kSplashMilliseconds = 3000;
constexpr const char* kSplashPictures[] = {
    "%smisc\\loading\\tellavox.tga", "%smisc\\loading\\quorin.tga", "%smisc\\loading\\rva2.tga"};

struct StartState {
  ShellStartNeighbours hooks{};
  bool active = false;
  bool first_start = true;
  bool first_texts_loaded = false;
  bool display_mode_changed = false;
  // The first start found "show intro screen" set: the quit billboards will
  // be unskippable; raised while they show.
  bool billboards_unskippable = false;
  bool splash_skip_disabled = false;
  bool cd_music_wanted = false;
  int frame_count = 0;
  uint32_t latest_frame = 0;
  void (*key_callback)() = nullptr;
  bool left_was_pressed = false, right_was_pressed = false;
  ShellSoundSettings sound;
  Store* store = nullptr;
};

StartState s;
ShellState& g = shell_state();

// The placeholder entry of the callback stack while the shell loads.
void loading_frame() {}

void render_suspend() {
  const RenderDriver* d = QS2_GetDriver();
  if (d && d->Suspend) d->Suspend();
}

void render_resume() {
  const RenderDriver* d = QS2_GetDriver();
  if (d && d->Resume) d->Resume();
}

void render_kill_graph_system() {
  const RenderDriver* d = QS2_GetDriver();
  if (d && d->KillGraphSystem) d->KillGraphSystem();
}

void render_free_geometry() {
  const RenderDriver* d = QS2_GetDriver();
  if (d && d->FreeGeometry) d->FreeGeometry();
}

uint32_t now_ms() { return s.hooks.time_ms ? s.hooks.time_ms() : plat::tick_count(); }

void callback_push(void (*frame)(), void (*deactivate)(), void (*activate)()) {
  if (s.hooks.callback_push) s.hooks.callback_push(frame, deactivate, activate);
}

void callback_remove(void (*frame)()) {
  if (s.hooks.callback_remove) s.hooks.callback_remove(frame);
}

const char* data_dir_text() { return g.hooks.data_dir ? g.hooks.data_dir : ""; }

// The game store's value of a key in a section, or the default when the
// program has no game store (tests of the shell alone).
int game_store_int(const char* section, const char* key, int def) {
  if (!main_store) return def;
  store_push_section(main_store, section);
  const int v = store_get_int(main_store, key, def);
  store_pop_section(main_store);
  return v;
}

float game_store_float(const char* section, const char* key, float def) {
  if (!main_store) return def;
  store_push_section(main_store, section);
  const float v = store_get_float(main_store, key, def);
  store_pop_section(main_store);
  return v;
}

void load_shell_store() {
  s.store = store_create();
  const std::string path = std::string(data_dir_text()) + kShellStoreFile;
  store_set_filename(s.store, path.c_str());
  if (store_load(s.store) != 0)
    ETRACE_FATAL("gameshell: store restore error '%s':\n%s", kShellStoreFile,
                 store_fault_text(s.store).c_str());
  qsshell_set_store(s.store);
}

// Step 22 and 23 of the start-up: the controls whose colours are fixed.
void fix_colour(const char* page_name, const char* control_name, uint8_t set, int state) {
  for (size_t p = 0; p < g.pages.size(); ++p) {
    if (g.pages[p].def->name != page_name) continue;
    for (uint32_t c : g.pages[p].controls) {
      ShellControl& control = g.controls[c];
      if (control.def->name != control_name) continue;
      control.colour_set = set;
      control.colour = kColourSets[set][state];
    }
  }
}

void fix_colours() {
  for (ShellPageState& page : g.pages) {
    if (page.def->name.empty() || page.def->name[0] != '_') continue;
    for (uint32_t c : page.controls) {
      g.controls[c].colour_set = 3;
      g.controls[c].colour = kColourSets[3][0];
    }
  }
  fix_colour("BestTimes", "txtReset", 3, 0);
  for (const char* name : {"txtIntroMenu1", "txtIntroMenu2", "txtIntroMenu3"})
    fix_colour("IntroMenu", name, 1, 2);
  for (const char* name : {"grCarName", "grCarType"}) fix_colour("QuickRaceCar", name, 1, 3);
}

// The start-up pictures and the sound settings, read once per program run.
void first_start_settings() {
  if (s.hooks.intro_pictures_enabled && s.hooks.intro_pictures_enabled()) {
    if (game_store_int("game logic options", "show intro screen", 0))
      s.billboards_unskippable = true;
    if (s.hooks.show_splash_screen)
      for (const char* picture : kSplashPictures)
        s.hooks.show_splash_screen(format_temp(picture, data_dir_text()), kSplashMilliseconds);
  }
  s.cd_music_wanted = true;
  ShellSoundSettings& sound = s.sound;
  if (s.hooks.sound_disabled && s.hooks.sound_disabled()) {
    sound.sound_on = 0;
    sound.announcers = 0;
    sndhand_set_announcer(0);
  } else {
    sound.sound_on = game_store_int("sound options", "sound on", 1) != 0;
    sound.interface_sounds = game_store_int("sound options", "interface sounds", 1);
    sound.announcers = game_store_int("sound options", "announcers", 1);
    sndhand_set_announcer(sound.announcers);
    sound.volume = game_store_float("sound options", "sound volume", 1.0f);
    sndhand_set_volume(sound.volume);
    sound.interface_music =
        sound.sound_on ? game_store_int("sound options", "interface music", 1) : 0;
  }
  sndhand_set_music(sound.interface_music);
  sndhand_announce_ui("game start");
}

void start_music(bool first) {
  if (s.sound.interface_music) {
    if (!first) cdaudio_stop();
    sndhand_play_interface_music();
  } else if (first) {
    cdaudio_play();
  }
}

}  // namespace

// Null slots are skipped where they are called.
void qsshell_set_start_neighbours(const ShellStartNeighbours& neighbours) {
  hook_record_install("ShellStartNeighbours", &s.hooks, &neighbours, ShellStartNeighbours{});
}

ShellFrameFn gameshell(const char* page) {
  s.active = true;
  qsshell_set_starting(1);
  if (s.hooks.load_language && !s.hooks.load_language())
    ETRACE_FATAL("error when trying to load stringtable");
  if (!s.first_texts_loaded) {
    if (s.hooks.load_first_texts) s.hooks.load_first_texts();
    s.first_texts_loaded = true;
  }
  g.top = 0;
  g.stack[0] = -1;
  qsshell_fonts_init(12);
  if (s.hooks.reset_meshes) s.hooks.reset_meshes();

  load_shell_store();
  if (s.hooks.prepare_store) s.hooks.prepare_store(s.store);
  store_push_section(s.store, "group sections");
  store_set_string_array(s.store, "event info", nullptr, 0);
  store_pop_section(s.store);
  if (s.hooks.prepare_group_sections) s.hooks.prepare_group_sections(s.store);
  qsshell_ensure_group_indexes(s.store);
  if (s.hooks.set_shell_video_mode) s.hooks.set_shell_video_mode();

  if (s.hooks.init_graph_system) s.hooks.init_graph_system(1);
  if (s.hooks.set_ambient) s.hooks.set_ambient(0x808080);
  if (s.hooks.set_far_screen_depth) s.hooks.set_far_screen_depth(1);
  shell_set_state(45);
  shell_set_state(37);
  callback_push(loading_frame, render_suspend, render_resume);
  if (s.hooks.set_gamma) s.hooks.set_gamma(game_store_float("", "gamma setting", 1.0f));

  QS2_MatrixHooksReset();
  cleanup_register(render_kill_graph_system);
  if (s.hooks.window_hook_push) s.hooks.window_hook_push();
  int width, height;
  shell_screen_size(&width, &height);
  if (s.hooks.set_clear_colour) s.hooks.set_clear_colour(0xFF000000);

  shell_samples_free();
  const std::string menu_path =
      std::string(format_temp("%sshell\\menu_%s.ex", data_dir_text(), language_get_name()));
  qsshell_load_menu_file(menu_path.c_str());
  g.cursor_texture = QS2_RegisterTexture((g.folders[0] + "cursors.tex").c_str(), 0);

  qsshell_set_pointer(width / 2, height / 4, true);
  qsshell_set_cursor_shape(0);
  g.left = g.right = kPointerNothing;
  g.left_was_up = g.right_was_up = true;
  s.left_was_pressed = s.right_was_pressed = false;

  if (s.hooks.load_meshes) s.hooks.load_meshes();
  if (const RenderDriver* d = QS2_GetDriver()) {
    if (d->LoadTextures) d->LoadTextures();
  }
  QS2_FreeNameTables();
  if (s.hooks.create_scene_resources) s.hooks.create_scene_resources();
  if (const RenderDriver* d = QS2_GetDriver()) {
    if (d->ClearLights) d->ClearLights();
  }
  if (s.hooks.set_car_count) s.hooks.set_car_count(0);
  if (const RenderDriver* d = QS2_GetDriver()) {
    Vector3 light{-600, 600, -600};
    if (d->SetMainLight) d->SetMainLight(&light, 1, 1, 1, 200, 20000, 0);
  }

  cleanup_register(qsshell_shutdown);
  s.latest_frame = now_ms();
  s.frame_count = 0;
  cleanup_unregister(render_kill_graph_system);
  callback_remove(loading_frame);

  for (int c = 0; c < qsshell_control_count(); ++c) qsshell_layout_control(c);
  fix_colours();
  if (s.hooks.cache_lobby_buttons) s.hooks.cache_lobby_buttons();
  qsshell_replace_page(-1, qsshell_find_page(page));

  const bool first = s.first_start;
  if (first) first_start_settings();
  Sound_SetThreadPriority(kSoundPriorityHighest);
  start_music(first);

  s.first_start = false;
  // The keys and clicks still waiting were the mode's that ended (the
  // Return that chose the escape menu's Exit): the menus do not take them.
  shell_hand_over_input(true);
  if (s.hooks.dispatch_messages) s.hooks.dispatch_messages();
  qsshell_set_starting(0);
  while (event_next_raw()) {
  }
  return qsshell_frame;
}

void qsshell_frame() {
  const RenderDriver* d = QS2_GetDriver();
  if (s.frame_count > 0) shell_set_state(kStateEndScene);
  if (s.hooks.frame_may_repeat) s.hooks.frame_may_repeat();
  if (d && d->ClearScreen) d->ClearScreen();
  shell_set_state(kStateBeginScene);

  qsshell_poll_mouse();
  shell_set_state(29);
  shell_set_state(34);
  const int top = qsshell_current_page();
  if (top >= 0) qsshell_draw_page(top);
  qsshell_draw_message_box();
  credits_draw(g.frame_time);
  qsshell_draw_cursor();

  // The key callback sees each new press of either pointer button once.
  const bool left_pressed = g.left == kPointerPressed, right_pressed = g.right == kPointerPressed;
  if (s.key_callback &&
      ((left_pressed && !s.left_was_pressed) || (right_pressed && !s.right_was_pressed)))
    s.key_callback();
  s.left_was_pressed = left_pressed;
  s.right_was_pressed = right_pressed;

  const int pressed = qsshell_pressed_button();
  if (pressed >= 0) {
    qsshell_clear_pressed_button();
    qsshell_run_script(qsshell_button_script(pressed));
  }

  if (!qsshell_requested_race().empty()) {
    shell_set_state(kStateEndScene);
    const std::string launch = qsshell_requested_race();
    qsshell_launch_race(launch.c_str());
    qsshell_clear_race_request();
    return;
  }
  if (s.display_mode_changed) {
    shell_set_state(kStateEndScene);
    qsshell_shutdown_and_restart_options();
    return;
  }
  ++s.frame_count;
  // The menus redraw without pause; held to the display's rate they leave
  // the processor idle between frames.
  if (s.hooks.pace_frame) s.hooks.pace_frame();
  const uint32_t now = now_ms();
  qsshell_set_frame_time(now - s.latest_frame, now);
  s.latest_frame = now;
}

void qsshell_shutdown_and_restart_options() {
  cleanup_unregister(qsshell_shutdown);
  qsshell_shutdown();
  render_free_geometry();
  QS2_ResetScene();
  QS2_VisFree();
  if (s.hooks.request_device_recreate) s.hooks.request_device_recreate();
  if (main_store) {
    store_push_section(main_store, "display");
    store_set_int(main_store, "mode changed", 1);
    store_pop_section(main_store);
  }
  callback_push(gameshell("MainMenu"), qsshell_deactivate, qsshell_activate);
  qsshell_push_page(qsshell_find_page("OptionsMenu"));
  if (s.hooks.reset_video_options) s.hooks.reset_video_options();
  qsshell_push_page(qsshell_find_page("OptionsVideo"));
  s.display_mode_changed = false;
}

void qsshell_shutdown() {
  // A save slot still being edited ends as on a focus loss (its old name
  // back), while its page exists: the edit must not outlive the shell.
  qsshell_focus_edit_box(-1);
  sndhand_stop_interface_music();
  Sound_SetThreadPriority(kSoundPriorityNormal);
  if (s.hooks.free_tuning) s.hooks.free_tuning();
  g.focus_list.clear();
  if (s.hooks.free_meshes) s.hooks.free_meshes();
  qsshell_free_page_data();
  callback_remove(qsshell_frame);
  if (s.hooks.free_composed_skins) s.hooks.free_composed_skins();
  if (s.hooks.free_language) s.hooks.free_language();
  qsshell_fonts_free();
  shell_samples_free();
  if (s.hooks.window_hook_remove) s.hooks.window_hook_remove();
  if (s.store) {
    own_store_save(s.store);
    qsshell_set_store(nullptr);
    store_free(s.store);
    s.store = nullptr;
  }
  render_free_geometry();
  QS2_ResetScene();
  QS2_VisFree();
  render_kill_graph_system();
  callback_remove(loading_frame);
  s.active = false;
}

void qsshell_exit() {
  if (s.hooks.use_stored_video_mode) s.hooks.use_stored_video_mode();
  cleanup_unregister(qsshell_shutdown);
  qsshell_shutdown();
  if (s.sound.interface_music) cdaudio_play();
}

int qsshell_is_active() { return s.active ? 1 : 0; }

void qsshell_set_display_mode_changed() { s.display_mode_changed = true; }

void qsshell_deactivate() {
  Sound_PushVoices();
  render_suspend();
  cleanup_register(render_resume);
}

void qsshell_activate() {
  cleanup_unregister(render_resume);
  render_resume();
  Sound_PopVoices();
  if (s.hooks.set_far_screen_depth) s.hooks.set_far_screen_depth(1);
}

void qsshell_set_key_callback(void (*callback)()) { s.key_callback = callback; }
void (*qsshell_key_callback())() { return s.key_callback; }
int qsshell_frame_count() { return s.frame_count; }
const ShellSoundSettings& qsshell_sound_settings() { return s.sound; }
ShellSoundSettings& shell_sound_settings() { return s.sound; }
int qsshell_splash_skip_disabled() { return s.splash_skip_disabled ? 1 : 0; }
void shell_quit_billboards_begin() { s.splash_skip_disabled = s.billboards_unskippable; }

void shell_push_callback(void (*frame)(), void (*deactivate)(), void (*activate)()) {
  callback_push(frame, deactivate, activate);
}

void shell_remove_callback(void (*frame)()) { callback_remove(frame); }

void shell_dispatch_messages() {
  if (s.hooks.dispatch_messages) s.hooks.dispatch_messages();
}

void shell_use_stored_video_mode() {
  if (s.hooks.use_stored_video_mode) s.hooks.use_stored_video_mode();
}

void qsshell_far_screen_depth(int on) {
  if (s.hooks.set_far_screen_depth) s.hooks.set_far_screen_depth(on);
}

int qsshell_splash(const char* path, uint32_t milliseconds) {
  if (!s.hooks.show_splash_screen) return 0;
  // The keys that reach the window while the picture shows are not the
  // menus' (Escape skips the picture).
  qsshell_set_input_hold(1);
  const int shown = s.hooks.show_splash_screen(path, milliseconds);
  qsshell_set_input_hold(0);
  return shown;
}

void shell_start_test_reset() { s = StartState(); }
