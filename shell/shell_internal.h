// State shared by the shell's own files (pages, controls, buttons, scripts,
// menu data). Nothing outside shell/ includes this.
#pragma once
#include <span>
#include <string>
#include <vector>

#include "shell/menu_file.h"
#include "shell/shell.h"

constexpr int kLatchNone = 0, kLatchPressed = 1, kLatchHeld = 2;

struct ShellControl {
  const LoadedControl* def = nullptr;
  int page = 0;
  uint8_t colour_set = 0;
  uint32_t colour = 0;
  int32_t edit_cursor = 0;
  int32_t visible = 1;
  uint32_t type = 0;
  PixelRect pixel;
  float depth = 0;
  int32_t slide_x = 0, slide_y = 0;
  // Type state.
  TextureRef texture = -1;
  int font = -1;
  CompiledText text;
  ShellFeederFn feeder = nullptr;
  ShellToggleFeederFn toggle = nullptr;
  float value = 0;          // slider knob
  int32_t group_seen = -1;  // group bitmap
  // Mesh view: turning angle (radians) and speed (degrees per second), the
  // shell mesh (-1 none), the skin last applied, the unit direction from the
  // model to the eye and the camera animation's target (when animating).
  float angle = 0, speed = 0;
  int mesh = -1;
  bool applies_skin = true;
  std::string skin;
  float direction[3] = {0, 0, 1};
  bool animating = false;
  float target[3] = {0, 0, 1};
  float last_cosine = -2;
};

struct ShellButton {
  const LoadedButton* def = nullptr;
  int page = 0;
  uint32_t flags = 0, previous_flags = 0;
  uint32_t kind = 0;
  int press_sample = -1, hover_sample = -1;
  std::span<const uint32_t> controls;  // a slider bar keeps its slider as entry 1
  int control_count = 0;               // taking part in the hit test and the flags
  int32_t slide_x = 0, slide_y = 0;
  ShellFocusHandlerFn focus_handler = nullptr;
  // Slider bar drag.
  int dragging = 0;
  int x0 = 0, y0 = 0, last_x = 0, min_x = 0, max_x = 0, top = 0, bottom = 0;
  float v0 = 0, step = 0, last_value = 0;
};

struct ShellPageState {
  const LoadedPage* def = nullptr;
  int32_t background[kMenuBackgroundMax] = {-1, -1, -1, -1};
  std::vector<uint32_t> controls, buttons;  // global indexes
  ShellCommandFn frame_function = nullptr;
};

struct ShellSample {
  std::string file;
  int sample = -1;
  int references = 0;
};

// Null slots are skipped where they are called; the data folder is "data\\"
// unless given.
inline constexpr ShellNeighbours kShellNeighbourDefaults{
    .data_dir = "data\\",
    .poll_pointer = nullptr,
    .load_sample = nullptr,
    .play_sample = nullptr,
    .stop_voice = nullptr,
    .voice_plays = nullptr,
    .destroy_sample = nullptr,
    .interface_sounds_on = nullptr,
    .sound_volume = nullptr,
    .load_string = nullptr,
    .play_movie = nullptr,
    .highlight_part = nullptr,
    .purchase_repair = nullptr,
    .mesh_view_camera = nullptr,
    .reload_texture = nullptr,
    .tuning_wheel_transform = nullptr,
    .car_wheel_sizes = nullptr,
    .compose_view_paint = nullptr,
};

struct ShellState {
  ShellNeighbours hooks = kShellNeighbourDefaults;
  LoadedMenu menu;
  std::string folders[4];
  std::vector<ShellPageState> pages;
  std::vector<ShellControl> controls;
  std::vector<ShellButton> buttons;
  Store* store = nullptr;

  int stack[kPageStackSize];
  int top = -1;
  bool store_changed = false, page_changed = false, entering = false, force_refresh = false;
  int dragged_knob = -1;
  int background_depth = 0;

  // Pointer.
  int px = 0, py = 0, left = 0, right = 0, held = 0;
  bool left_was_up = true, right_was_up = true;
  bool cursor_visible = true;
  int cursor_shape = 0;
  TextureRef cursor_texture = -1;
  bool starting = false;
  uint32_t frame_time = 0, time_stamp = 0;

  // Focus and input.
  std::vector<int> focus_list;
  int focus_position = 0;
  // The open message box's buttons by their focus numbers (all of them in
  // their order when none has one), which the focus keys walk while it is up.
  std::vector<int> box_focus_list;
  int box_focus_position = 0;
  int input_owner = -1;
  std::string input;
  size_t input_max = 0, cursor_position = 0;
  int pressed = -1;
  int last_hover_voice = -1, last_hover_sample = -1, last_press_voice = -1, last_press_sample = -1;
  std::vector<ShellSample> samples;

  std::string race, race_return;
  // Enter as a press of the highlighted button: pressed by the key, taken
  // by the next pointer poll; held while the key that opened a box is down.
  int enter_latch = 0;
  bool return_down = false;  // between Return's key-down and key-up
  // Return's press as a click: the pointer poll after the press reports the
  // release, so no press (a slider's drag) stays open.
  bool enter_click_open = false;
  // Counts the frees of the menu data, so a script whose page data went
  // away under it (a shell restart) stops.
  int menu_generation = 0;

  ShellState() {
    for (int& e : stack) e = -1;
  }
};

ShellState& shell_state();

// Screen size from the render driver (640 x 480 when none).
void shell_screen_size(int* width, int* height);
// The control type handlers (controls.cpp).
void shell_control_load(int control);
void shell_control_draw(int control);
void shell_control_refresh(int control);
void shell_control_hide(int control);
// The button kind handlers (buttons.cpp).
void shell_button_load(int button);
void shell_button_update(int button);
void shell_button_release(int button);
void shell_samples_free();
// One textured screen quad in a colour (uv in fractions of the texture).
void shell_draw_quad(TextureRef texture, float x0, float y0, float x1, float y1, float u0, float v0,
                     float u1, float v1, uint32_t colour, float depth);
void shell_texture_hint(TextureRef texture, float priority);
void shell_set_state(int command);
// Forgets the start-up state (shell_start.cpp), for qsshell_test_reset.
void shell_start_test_reset();
// The start-up neighbours the commands use (shell_start.cpp): the program's
// callback stack, the display mode of a race, the far screen depth, and a
// full-screen picture for a time (0 when skipped or when there is none).
void shell_push_callback(void (*frame)(), void (*deactivate)(), void (*activate)());
void shell_remove_callback(void (*frame)());
// Dispatches the waiting window messages (a quit stays for the main loop).
void shell_dispatch_messages();
// A hand-over of the keyboard and pointer to another layer (the menus
// after a race, a box opening or closing over its page): Return, still down,
// presses nothing until it comes up, and no click of Return stays open.
// With `drop_waiting` the window's waiting presses and characters go too
// (they were the giver's).
void shell_hand_over_input(bool drop_waiting);
void shell_use_stored_video_mode();
void qsshell_far_screen_depth(int on);
// The focus list the focus keys and Return walk and its position: the open
// box's while one is up, else the page's.
std::vector<int>& shell_walked_focus_list();
int& shell_walked_focus_position();
// The page the keys act on: the open box's, else the page on top.
int shell_open_page();
int qsshell_splash(const char* path, uint32_t milliseconds);
// Before the quit billboards: Escape no longer skips a splash picture when
// the first start found the intro setting.
void shell_quit_billboards_begin();
// The shell's sound flags, which the audio page's commands change
// (shell_start.cpp).
ShellSoundSettings& shell_sound_settings();
// The commands' test resets.
void message_box_test_reset();
void input_hook_test_reset();
void race_launch_test_reset();
void shell_store_prep_test_reset();
