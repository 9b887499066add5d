// The menu shell's pages, page stack, controls, buttons, pointer, focus and
// button scripts: the shell's public interface.
//
// The shell is one module with module-level state (no instances). The menu
// data comes from the compiled menu file (`qsshell_load_menu_file`), which
// is kept as its model; the shell's pages, controls and buttons are built
// from it and addressed by global index. Names are found by exact,
// case-sensitive comparison; an unknown name is a fatal error naming it.
// Anything that writes the shell store through a script or a command sets
// the store-changed flag, so the current page's controls re-read their
// values at the next entry or draw.
//
// Neighbours the shell reaches (the sound of buttons, pointer input, the
// language texts of labels, race launches, movies) come through
// `ShellNeighbours`, whose defaults are silent and empty. Frames and scripts
// may push and pop pages while the shell walks a page's buttons: nothing
// holds an iterator across a call that can change them.
// Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "QS2/qs2_maths.h"
#include "presentation/font.h"
#include "shell/named_functions.h"

struct Store;

// One poll of the pointer device: relative motion since the last poll and
// whether each button is down or was pressed since the last poll.
struct ShellPointerSample {
  int dx = 0, dy = 0;
  bool moved = false;
  bool left = false, right = false;
};

struct ShellNeighbours {
  // The data directory every folder of the menu file is prefixed with.
  const char* data_dir;
  // Pointer input of one frame; the default reports nothing.
  void (*poll_pointer)(ShellPointerSample* out);
  // Button sounds: load a sample file (a handle, or -1 when it cannot be
  // read), play at a volume (a voice handle or -1), stop, is a voice still
  // playing that sample, destroy. Null slots are silent.
  int (*load_sample)(const char* path);
  int (*play_sample)(int sample, float volume);
  void (*stop_voice)(int voice);
  int (*voice_plays)(int voice, int sample);
  void (*destroy_sample)(int sample);
  // Interface sounds on, and the sound volume 0..1.
  int (*interface_sounds_on)();
  float (*sound_volume)();
  // The text of a language text number (a label's text); null reads the
  // shell's language table.
  const char* (*load_string)(int id);
  // Script opcode 19: plays a movie file when it exists.
  void (*play_movie)(const char* path);
  // Script opcode 21 and 22: the tuning page's part highlight and repairs.
  void (*highlight_part)(int part);
  void (*purchase_repair)(const char* first, const char* second);
  // Script opcode 20: a mesh view's camera direction.
  void (*mesh_view_camera)(int control, float x, float y, float z);
  // Reloads a texture reference from a file (group bitmaps).
  void (*reload_texture)(TextureRef texture, const char* path);
  // Places wheel 0..3 of the tuning page's chassis model: `out` from the
  // wheel's matrix `base` and the page's values; null draws it at `base`.
  void (*tuning_wheel_transform)(int wheel, Matrix4* out, const Matrix4* base);
  // The shop's wheel figures of a car folder's first skin: the front and
  // rear wheel circumferences and the tyre width factor; 0 when the shop
  // has no such car (the car view's wheels then keep their own size).
  int (*car_wheel_sizes)(const char* car_make, float* front_circumference,
                         float* rear_circumference, float* tyre_width_factor);
  // Composes the paint of the car a car view of `group` shows, skin
  // `skin`, into slot 0 (a garage car's with the player's number and
  // sponsor); null composes the skin's plain paint.
  void (*compose_view_paint)(const char* group, const char* skin);
};
void qsshell_set_neighbours(const ShellNeighbours& neighbours);
const ShellNeighbours& qsshell_neighbours();

// --- Menu data ------------------------------------------------------------

// Reads the compiled menu file and builds pages, controls and buttons.
// Returns 1.
int qsshell_load_menu_file(const char* path);
// Frees every control, button, page, script and string of the menu data.
void qsshell_free_page_data();
// The shell store the menus show and edit (the caller owns it).
void qsshell_set_store(Store* store);
Store* qsshell_store();
void qsshell_set_store_changed();
int qsshell_page_count();
const char* qsshell_page_name(int page);
// The menu file's folders (data directory included).
const char* qsshell_texture_folder();

// --- Page stack and page API ---------------------------------------------

constexpr int kPageStackSize = 128;

int qsshell_find_page(const char* name);
int qsshell_find_control(int page, const char* name);
int qsshell_find_button(int page, const char* name);
// 1 when the named page exists and has the named control (button), else 0.
int qsshell_page_has_control(const char* page, const char* control);
int qsshell_page_has_button(const char* page, const char* button);
const char* qsshell_push_page(int page);
void qsshell_replace_page(int old_page, int page);
void qsshell_back_to_page(const char* name);
int qsshell_pop_page();
void qsshell_repush_page();
const char* qsshell_current_page_name();
int qsshell_current_page();
int qsshell_page_on_stack(const char* name);
int qsshell_page_stack_top();
void qsshell_set_page_frame_function(ShellCommandFn function);
ShellCommandFn qsshell_page_frame_function(int page);

int qsshell_mark_button_enabled(int button, int enabled);
int qsshell_set_button_enabled(const char* page, const char* button, int enabled);
int qsshell_set_current_page_button_enabled(const char* button, int enabled);
void qsshell_set_control_visible(const char* page, const char* control, int visible);
void qsshell_set_button_visible(const char* page, const char* button, int shown);
void qsshell_set_control_colour_state(int control, uint32_t flags);
void qsshell_apply_button_flags(int control, uint32_t flags);
void qsshell_control_refresh(int control);
void qsshell_control_hide(int control);
void qsshell_hide_page_controls(int page);
void qsshell_refresh_page_controls(int page);
void qsshell_refresh_if_dirty();
void qsshell_enter_page();
void qsshell_draw_page(int page);
void qsshell_draw_background_page(int page);

// --- Controls -------------------------------------------------------------

// Button flag bits.
constexpr uint32_t kButtonHighlighted = 1u << 0, kButtonDisabled = 1u << 1,
                   kButtonOwnsInput = 1u << 2, kButtonShow = 1u << 3, kButtonHide = 1u << 4,
                   kButtonInitialColour = 1u << 5, kButtonChanged = 1u << 15;

// The colour sets: initial, normal, highlighted, disabled ARGB.
extern const uint32_t kColourSets[4][4];

struct ShellControlView {
  uint32_t type;
  const char* name;
  PixelRect pixel;
  int32_t slide_x, slide_y;
  int visible;
  int32_t edit_cursor;
  uint32_t colour;
  uint8_t colour_set;
  float depth;
  float value;  // a slider knob's value
};
ShellControlView qsshell_control(int control);
int qsshell_control_count();
// A control's place and the text it shows, for checks of the menus'
// layout: the page it belongs to, its rectangle in screen fractions, its
// font (-1 none) and justification, and the glyphs it compiled last
// (labels and group texts at their refresh, store and feeder texts at
// their draw; none for the other types).
struct ShellControlText {
  int page;
  FractionRect rect;
  int font;
  uint32_t justification;
  const CompiledText* glyphs;
};
ShellControlText qsshell_control_text(int control);
void qsshell_layout_control(int control);
// The section of a group's current position (fatal when the group is not
// set up); resets a position past the end of the list to 0.
const char* group_current_section(Store* store, const char* group);

// --- Buttons, pointer and focus ------------------------------------------

struct ShellButtonView {
  uint32_t kind;
  const char* name;
  uint32_t flags, previous_flags;
  int32_t slide_x, slide_y;
  int dragging;
  int page;  // the page the button belongs to
};
ShellButtonView qsshell_button(int button);
int qsshell_button_count();
// The control of a button's k-th entry, -1 past its last.
int qsshell_button_control(int button, int k);

// Pointer states of the left and right buttons.
enum PointerState {
  kPointerNothing = 0,
  kPointerPressed = 1,
  kPointerReleased = 2,
  kPointerHeld = 3
};
struct ShellPointer {
  int x, y;
  int left, right;
  int held_frames;
  bool cursor_visible;
  int cursor_shape;
};
ShellPointer qsshell_pointer();
void qsshell_set_pointer(int x, int y, bool visible);
int qsshell_poll_mouse();
void qsshell_set_cursor_shape(int shape);
void qsshell_draw_cursor();
void qsshell_button_hit_test(int button);
void qsshell_build_focus_list();
// The focus list the keys walk: the open box's while a box is up, else the
// page's.
int qsshell_focus_list_size();
int qsshell_focus_list_entry(int position);  // -1 for a hole
void qsshell_set_button_focus(int button, int focused);
void qsshell_focus_edit_box(int button);  // -1 takes the input away
// The page just opened does not give its first edit box the input focus.
void qsshell_keep_edit_box_unfocused();
int qsshell_input_owner();  // -1 when nobody
const char* qsshell_input_text();
void qsshell_button_begin_frame(int button);
// The button pressed during this frame's draw (-1 none); the frame runs its
// script after drawing and clears it.
int qsshell_pressed_button();
void qsshell_clear_pressed_button();
// Milliseconds between the two latest frames, and the latest frame's stamp.
void qsshell_set_frame_time(uint32_t frame_time, uint32_t time_stamp);
void qsshell_set_starting(int starting);

// --- Scripts --------------------------------------------------------------

// The script of a button or page (its words end with 0xFFFFFFFF).
const uint32_t* qsshell_button_script(int button);
const uint32_t* qsshell_page_script(int page);
void qsshell_run_script(const uint32_t* script);
// Race request of script opcode 9 (launch name, return page), carried out
// by the frame; empty when none.
const std::string& qsshell_requested_race();
const std::string& qsshell_requested_return_page();
void qsshell_clear_race_request();

// --- Start-up, frame and shutdown ---------------------------------------

// What the shell's start-up and shutdown reach outside the menus: the
// program's callback and window-procedure stacks, the display driver's own
// calls, and the steps of modules that are built above the shell (language
// texts, career, tuning, meshes, the network lobby). Every slot may be null:
// the step is then skipped (a null language loader counts as loaded).
struct ShellStartNeighbours {
  // The program's callback stack and window-procedure chain.
  void (*callback_push)(void (*frame)(), void (*deactivate)(), void (*activate)());
  void (*callback_remove)(void (*frame)());
  void (*window_hook_push)();
  void (*window_hook_remove)();
  // Pumps the window messages that are waiting (not the quit message).
  void (*dispatch_messages)();
  // Language library and its texts: 1 when loaded.
  int (*load_language)();
  void (*free_language)();
  // The month, wind and result texts, loaded once in the program's life.
  void (*load_first_texts)();
  // The shell store's users: tuning, the command module's stores, the
  // career's dummy meshes, then the group indexes the menus read.
  void (*prepare_store)(Store* shell_store);
  void (*prepare_group_sections)(Store* shell_store);
  void (*free_tuning)();
  // Display: the menus' mode (640 x 480 x 16) and the player's stored mode
  // for the next mode set; start the graph system; ambient light, far
  // screen depth, gamma; scene resources; a new device at the next mode set.
  void (*set_shell_video_mode)();
  void (*use_stored_video_mode)();
  void (*init_graph_system)(int lockable);
  void (*set_ambient)(uint32_t colour);
  void (*set_far_screen_depth)(int on);
  void (*set_gamma)(float gamma);
  void (*set_clear_colour)(uint32_t argb);
  void (*create_scene_resources)();
  void (*set_car_count)(int count);
  void (*request_device_recreate)();
  // Preview meshes and composed skins.
  void (*reset_meshes)();
  void (*load_meshes)();
  void (*free_meshes)();
  void (*free_composed_skins)();
  // The lobby's buttons the network pages show and hide.
  void (*cache_lobby_buttons)();
  // Start-up pictures (0 when skipped) and whether they are wanted.
  int (*show_splash_screen)(const char* path, uint32_t milliseconds);
  int (*intro_pictures_enabled)();
  // "-disablesound" in force.
  int (*sound_disabled)();
  // The video options' reset command of the display-mode restart.
  void (*reset_video_options)();
  // The millisecond clock of frame times (the platform tick by default).
  uint32_t (*time_ms)();
  // Ends a menu frame at the display's rate (sleeps what is left of the
  // frame's period); none by default.
  void (*pace_frame)();
  // Marks the menu frame now beginning as one the renderer may leave
  // undrawn while it would show the picture already shown; none by default.
  void (*frame_may_repeat)();
};
void qsshell_set_start_neighbours(const ShellStartNeighbours& neighbours);

using ShellFrameFn = void (*)();
// Builds the whole shell and enters the named page (fatal "Page %s does not
// exist" once everything is built); returns `qsshell_frame`, which the
// caller pushes on the callback stack with `qsshell_deactivate` and
// `qsshell_activate`.
ShellFrameFn gameshell(const char* page);
// One frame: draw, run the pressed button's script, then carry out a race
// request or a display-mode restart.
void qsshell_frame();
// Frees the whole shell and saves its store (registered on the clean-up
// stack by `gameshell`; callers that call it themselves unregister it first).
void qsshell_shutdown();
// A callback-stack frame function that leaves the shell for good.
void qsshell_exit();
// 1 from the start of `gameshell` to the end of `qsshell_shutdown`.
int qsshell_is_active();
// Restarts the shell in the new display mode on the video options page.
void qsshell_shutdown_and_restart_options();
// Set by the video options when the display mode changed; the frame
// restarts the shell.
void qsshell_set_display_mode_changed();
// The callback-stack entry's deactivate and activate functions.
void qsshell_deactivate();
void qsshell_activate();
// Called on a press of either pointer button (null: none).
void qsshell_set_key_callback(void (*callback)());
void (*qsshell_key_callback())();
// Frames drawn by this shell instance.
int qsshell_frame_count();
// The sound settings the first start reads from the game store.
struct ShellSoundSettings {
  int sound_on = 1, interface_sounds = 1, announcers = 1, interface_music = 0;
  float volume = 1;
};
const ShellSoundSettings& qsshell_sound_settings();
// 1 while Escape may not end a splash picture early: only during the quit
// billboards, and only in a run whose first shell start found the game
// store's "show intro screen" set. The start-up pictures and the picture
// after a quick race can always be skipped.
int qsshell_splash_skip_disabled();

// For tests: forgets the menu data, the stack, the flags, the pointer and
// the neighbours.
void qsshell_test_reset();
