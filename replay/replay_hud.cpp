// The replay HUD: layout, input and drawing.
#include "replay/replay_hud.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "FilePacker/misc.h"
#include "QS2/engine.h"
#include "QS2/render_driver.h"
#include "core/path.h"
#include "platform/time.h"
#include "presentation/race_info.h"
#include "presentation/tags.h"
#include "replay/replay_camera.h"
#include "replay/replay_export.h"
#include "replay/replay_file.h"
#include "replay/replay_internal.h"

namespace {

// Reference pixels of a 1280-pixel-wide screen.
constexpr float kButtonLeft[kReplayHudButtons] = {50, 104, 158, 212, 266, 320, 374, 428};
constexpr float kButtonSize = 54.0f, kButtonRise = 174.0f;
constexpr float kBarLeft = 50.0f, kBarWidth = 432.0f, kBarHeight = 18.0f, kBarRise = 114.0f;
constexpr float kKnobWidth = 22.0f;
constexpr float kTextRow[4] = {60, 88, 116, 144};
constexpr float kLabelX = 60.0f, kValueX = 205.0f, kMovieX = 390.0f, kMessageX = 640.0f;
constexpr float kSaveX = 780.0f, kCancelX = 890.0f, kSaveRise = 162.0f, kOkRise = 122.0f;
constexpr float kTextHeight = 24.0f, kLabelWidth = 100.0f, kTextSize = 0.8f;
// The controls beside the playback buttons (editor on), the same size.
constexpr float kControlLeft[kReplayHudControls] = {500, 554, 608, 662};
// The timeline's knob and the cut's markers stand 3 above the bar, 24 high.
constexpr float kMarkWidth = 6.0f, kMarkHeight = 24.0f, kMarkRise = 3.0f;
// The editor panel's plate behind its texts.
constexpr ReplayHudRect kPanelPlate = {40, 500, 48, 176};
// The cut list: a plate, 21 lines 16 apart, the scroll bar at its right.
constexpr ReplayHudRect kListPlate = {1000, 1256, 92, 452};
constexpr float kListX = 1014.0f, kListY = 102.0f, kLineHeight = 16.0f;
constexpr ReplayHudRect kScrollBar = {1234, 1250, 100, 444};
constexpr float kThumbHeight = 32.0f;
// The drop-down menus: openers under the panel, items dropping below.
constexpr float kMenuLeft[kReplayHudMenus] = {60, 205};
constexpr float kMenuTop = 188.0f, kMenuWidth = 130.0f, kOpenerHeight = 26.0f, kItemHeight = 24.0f;
constexpr float kMenuTextPad = 8.0f;  // the texts' gap to a menu box's left edge
constexpr const char* kMenuNames[kReplayHudMenus] = {"MOVIE", "CAMERA"};
constexpr const char* kMovieItems[] = {"PLAY MOVIE", "PLAY FROM CUT 1", "EXPORT AVI", "ADD CUT",
                                       "REMOVE CUT"};
constexpr int kMovieItemCount = int(sizeof kMovieItems / sizeof kMovieItems[0]);
constexpr const char* kKindNames[kReplayCameraKinds] = {"COCKPIT", "CHASE", "SPIN",
                                                        "TOWBAR",  "TVCAM", "BLIMP"};
// A cut's play mode as the editor names it.
const char* mode_name(ReplayPlayMode mode) {
  switch (mode) {
    case ReplayPlayMode::kPause: return "PAUSE";
    case ReplayPlayMode::kReverse: return "REVERSE";
    case ReplayPlayMode::kFastForward: return "FASTFWD";
    case ReplayPlayMode::kSlowMotion:
    case ReplayPlayMode::kFrameAdvance: return "SLOW-MO";
    case ReplayPlayMode::kNormal: break;
  }
  return "NORMAL";
}
// The glyph font: 16 x 16 cells, widths in texels by screen width.
constexpr float kGlyphHeight = 16.0f, kSpaceWidth = 6.0f;
constexpr uint8_t kGlyphWidths[2][64] = {
    {11, 10, 10, 10, 9,  9,  10, 10, 6,  8, 10, 9, 12, 10, 10, 10, 10, 10, 10, 9,  10, 10,
     13, 10, 10, 10, 6,  6,  6,  10, 9,  8, 9,  8, 9,  10, 10, 10, 10, 9,  10, 10, 6,  7,
     7,  7,  8,  12, 11, 10, 10, 10, 11, 9, 10, 7, 7,  10, 10, 6,  6,  7,  7,  10},
    {14, 12, 12, 12, 10, 10, 12, 12, 10, 12, 12, 12, 14, 12, 12, 12, 12, 12, 12, 14, 12, 14,
     14, 14, 14, 12, 6,  6,  6,  10, 12, 10, 12, 10, 12, 12, 12, 12, 12, 12, 12, 12, 8,  8,
     8,  8,  8,  16, 14, 14, 14, 10, 12, 14, 12, 8,  10, 10, 10, 6,  6,  8,  8,  10}};
// Texture rectangles (texels of the 256 x 256 HUD textures).
constexpr float kCell = 48.0f;  // button cells, five a row
constexpr ReplayHudRect kTexBar = {0, 216, 150, 166}, kTexKnob = {0, 16, 170, 194},
                        kTexMark = {20, 26, 170, 194}, kTexRange = {30, 38, 170, 178},
                        kTexCursor = {40, 56, 170, 185}, kTexPlate = {0, 128, 0, 128},
                        kTexChannel = {128, 144, 0, 128}, kTexThumb = {144, 160, 0, 32},
                        kTexOpener = {0, 96, 128, 152}, kTexItem = {0, 96, 160, 180};
constexpr float kCursorWidth = 16.0f, kCursorHeight = 15.0f;
constexpr uint32_t kWhite = 0xFFFFFFFF, kPressed = 0xFFFFB040, kHot = 0xFFDCB450;
constexpr int kBlinkFrames = 17;
constexpr int kMessageLength = 40;
constexpr int kLeftButton = 0;
enum : int {
  kKeyEscape = 0x01,
  kKeyBackspace = 0x0E,
  kKeyEnter = 0x1C,
  kKeyLeftCtrl = 0x1D,
  kKeyMinus = 0x0C,
  kKeyRightCtrl = 0x9D,
  kKeyHome = 0xC7,
  kKeyUp = 0xC8,
  kKeyPageUp = 0xC9,
  kKeyEnd = 0xCF,
  kKeyDown = 0xD0,
  kKeyPageDown = 0xD1,
  kKeyInsert = 0xD2,
  kKeyDelete = 0xD3,
};

// One HUD element: its screen and texture rectangles, its colours and
// whether it shows pressed.
struct Sprite {
  ReplayHudRect screen, texture;
  uint32_t colour = kWhite, pressed_colour = kPressed;
  int pressed = 0;
};

struct Hud {
  float x = 0, y = 0;
  int drag = 0;
  ReplayPlayMode drag_mode = ReplayPlayMode::kPause;
  int name_entry = 0, overwrite = 0;
  std::string name;
  std::string message;
  int64_t message_until = -1;  // ms tick; -1 kept until the next message
  int blink = 0;
  int textures[3] = {-1, -1, -1};
  int first_line = 0;        // the cut list's first line shown
  int shown_selection = -1;  // the selected cut the list was last scrolled to
  int scroll_held = 0;
  int menu_open[kReplayHudMenus] = {};
  // The first cut covers the whole replay once the HUD is first drawn.
  int default_cut_pending = 0;
  RI_Text texts[20];
};
Hud hud;

float scale_of(int width) { return float(width) * 0.00078125f; }

void screen_size(int* w, int* h) {
  *w = *h = 0;
  if (const RenderDriver* d = QS2_GetDriver(); d && d->GetScreenSize) d->GetScreenSize(w, h);
}

bool inside(const ReplayHudRect& r, float x, float y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// A text's hit area: `x`, `y` in reference pixels from the top.
ReplayHudRect text_rect(float x, float y, float s) {
  return {x * s, (x + kLabelWidth) * s, y * s, (y + kTextHeight) * s};
}

ReplayHudRect scaled(const ReplayHudRect& r, float s) {
  return {r.left * s, r.right * s, r.top * s, r.bottom * s};
}

// --- The cut list ----------------------------------------------------------------------

// The last first line: the list may scroll until only its last line shows.
int last_line() { return std::max(0, kReplayCutLines * replay_cut_count() - 1); }

void set_first_line(int line) { hud.first_line = std::clamp(line, 0, last_line()); }

// The selection's seven lines come into view (at the top when they were not).
void scroll_to_selection() {
  const int selected = replay_selected_cut();
  hud.shown_selection = selected;
  if (selected < 0) return;
  const int first = selected * kReplayCutLines;
  if (first < hud.first_line || first + kReplayCutLines > hud.first_line + kReplayCutLinesShown)
    set_first_line(first);
}

// The playback moved the selection (a movie going on to its next cut).
void follow_selection() {
  if (replay_selected_cut() != hud.shown_selection) scroll_to_selection();
  set_first_line(hud.first_line);
}

void select_cut(int index) {
  replay_cut_select(std::clamp(index, 0, std::max(0, replay_cut_count() - 1)));
  scroll_to_selection();
}

// The cursor's height on the scroll bar picks the first line: top line 0,
// bottom the last line; the thumb's middle follows the cursor.
void scroll_to_cursor(float s) {
  const ReplayHudRect bar = scaled(kScrollBar, s);
  const float travel = bar.bottom - bar.top - kThumbHeight * s;
  const float f = std::clamp((hud.y - bar.top - kThumbHeight * s / 2) / travel, 0.0f, 1.0f);
  set_first_line(int(std::lround(f * float(last_line()))));
}

// A new cut after the selected one, at the playback time; it becomes the
// selection and comes into view.
void add_cut() {
  replay_cut_add();
  scroll_to_selection();
}

// The selected cut leaves the list (one cut always stays).
void remove_cut() {
  if (!replay_cut_remove(replay_selected_cut()))
    return replay_show_message("THE LAST CUT STAYS", 3.0f);
  set_first_line(hud.first_line);
  scroll_to_selection();
}

// Keys that move through the list, add and remove cuts; false for other keys.
bool list_key(int code) {
  const int cuts = replay_cut_count();
  switch (code) {
    case kKeyInsert: add_cut(); return true;
    case kKeyDelete: remove_cut(); return true;
    case kKeyHome:
      replay_cut_select(0);
      hud.shown_selection = replay_selected_cut();
      set_first_line(0);
      return true;
    case kKeyUp: set_first_line(hud.first_line - 1); return true;
    case kKeyDown: set_first_line(hud.first_line + 1); return true;
    case kKeyPageUp: select_cut(replay_selected_cut() - 1); return true;
    case kKeyPageDown: select_cut(replay_selected_cut() + 1); return true;
    case kKeyEnd: select_cut(cuts - 1); return true;
    default: return false;
  }
}

// --- The editor's controls and menus ---------------------------------------------------

void control(int i, const PhysicsFrame* frame) {
  switch (i) {
    case 0:
      if (replay_free_camera_on()) break;
      replay_next_car();
      // The TV camera for the new car at once.
      if (replay_tv_mode()) {
        replay_tv_camera_choose_again();
        replay_pick_tv_camera(frame);
      }
      break;
    case 1:
      replay_cycle_camera_kind();
      replay_set_auto_tv(0);
      break;
    case 2:
      replay_set_auto_tv(!replay_auto_tv());
      replay_set_free_camera(0);
      break;
    default:
      replay_set_free_camera(!replay_free_camera_on());
      replay_set_auto_tv(0);
      break;
  }
}

// The cut the panel shows and changes.
int edited() { return std::max(0, replay_cut_edited()); }

// A camera kind chosen from the CAMERA menu becomes the edited cut's camera.
void choose_kind(int kind) {
  replay_set_auto_tv(0);
  if (kind == kReplayBlimp) return replay_set_free_camera(1);
  replay_set_free_camera(0);
  // Leaving the TV cameras gives their zoom back.
  if (replay_tv_mode() && kind != kReplayTvCam && rec.zoom) *rec.zoom = rec.saved_zoom;
  replay_set_camera_kind(kind);
  if (const ReplayCut* c = replay_cut(edited()))
    replay_cut_set(edited(), c->start, c->end, c->type, kind, c->car);
}

void play_movie();
void begin_export();

void menu_choice(int menu, int item) {
  if (menu == 1) return choose_kind(item);
  if (item < 2) return play_movie();
  if (item == 2) return begin_export();
  if (item == 3) return add_cut();
  remove_cut();
}

// A click with the editor on: an open menu's item, a menu's opener, or
// elsewhere (every menu closes). True when a menu took the click.
bool menu_click(int width, int height) {
  for (int m = 0; m < kReplayHudMenus; ++m) {
    if (!hud.menu_open[m]) continue;
    for (int i = 0; i < replay_hud_menu_items(m); ++i)
      if (inside(replay_hud_menu_item_rect(m, i, width, height), hud.x, hud.y)) {
        hud.menu_open[m] = 0;
        menu_choice(m, i);
        return true;
      }
  }
  for (int m = 0; m < kReplayHudMenus; ++m)
    if (inside(replay_hud_menu_opener_rect(m, width, height), hud.x, hud.y)) {
      const int open = !hud.menu_open[m];
      for (int& o : hud.menu_open) o = 0;
      hud.menu_open[m] = open;
      return true;
    }
  for (int& o : hud.menu_open) o = 0;
  return false;
}

// The name cleaned to what a file name of the replays folder may hold.
std::string clean_name(const std::string& raw) {
  std::string out;
  for (char c : raw) {
    if (out.size() >= size_t(kReplayNameLength)) break;
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-') out += c;
  }
  return out;
}

// DirectInput key code -> the character it types ('\0' none).
char key_char(int code) {
  static const char* const rows[] = {"1234567890", "QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  static const int firsts[] = {0x02, 0x10, 0x1E, 0x2C};
  for (int r = 0; r < 4; ++r) {
    const int n = int(std::char_traits<char>::length(rows[r]));
    if (code >= firsts[r] && code < firsts[r] + n) return rows[r][code - firsts[r]];
  }
  return code == kKeyMinus ? '-' : '\0';
}

bool replay_file_exists(const std::string& name) {
  std::error_code ec;
  return std::filesystem::exists(replay_folder() + name + ".rec", ec);
}
// A folder of the replay's file name takes no file: nothing to overwrite.
bool replay_name_is_folder(const std::string& name) {
  std::error_code ec;
  return std::filesystem::is_directory(replay_folder() + name + ".rec", ec);
}

void end_name_entry() {
  hud.name_entry = 0;
  hud.overwrite = 0;
  hud.name.clear();
}

void save() {
  if (!hud.name.empty() && replay_name_is_folder(hud.name)) {
    replay_show_message("A FOLDER HAS THAT NAME", 6.0f);
    hud.overwrite = 0;
    return;
  }
  if (!hud.overwrite && !hud.name.empty() && replay_file_exists(hud.name)) {
    hud.overwrite = 1;
    return;
  }
  if (hud.name.empty()) {
    replay_show_message("ENTER A NAME TO SAVE", 3.0f);
    return;
  }
  errno = 0;
  if (!record_save_record(hud.name.c_str())) {
    std::string why = misc_write_failure_words(errno);
    for (char& ch : why) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    replay_show_message(("SAVE FAILED: " + why).c_str(), 6.0f);
    end_name_entry();
    return;
  }
  std::snprintf(rec.info.name, sizeof rec.info.name, "%s", hud.name.c_str());
  end_name_entry();
}

void jump_done() {
  replay_hooks.camera_jump(0);
  replay_hooks.skidmarks_clear();
}

void press_button(int i) {
  switch (i) {
    case 0:
      replay_go_to_tick(replay_start_tick());
      for (int j = 0; j < rec.num_cars; ++j) replay_apply_starting_damage(j);
      jump_done();
      replay_set_play_mode(ReplayPlayMode::kPause);
      break;
    case 1: replay_set_play_mode(ReplayPlayMode::kReverse); break;
    case 2: replay_set_play_mode(ReplayPlayMode::kPause); break;
    case 3:
      if (rec.play_mode != ReplayPlayMode::kPause) break;
      replay_step(1);
      if (rec.sub_tick == 0 && rec.current_keyframe != replay_tail())
        for (int j = 0; j < rec.num_cars; ++j)
          if (replay_has_hit(rec.current_keyframe, j))
            replay_rebuild_car_damage(j, rec.current_keyframe);
      replay_hooks.skidmarks_set_paused(0);
      rec.frame_advance = 1;
      break;
    case 4: replay_set_play_mode(ReplayPlayMode::kSlowMotion); break;
    case 5: replay_set_play_mode(ReplayPlayMode::kNormal); break;
    case 6: replay_set_play_mode(ReplayPlayMode::kFastForward); break;
    case 7:
      replay_go_to_tick(replay_end_tick());
      for (int j = 0; j < rec.num_cars; ++j) replay_rebuild_car_damage(j, rec.current_keyframe);
      jump_done();
      replay_set_play_mode(ReplayPlayMode::kPause);
      break;
    default: break;
  }
}

void seek_to_cursor(int width, int height) {
  const ReplayHudRect bar = replay_hud_timeline_rect(width, height);
  const float f = std::clamp((hud.x - bar.left) / (bar.right - bar.left), 0.0f, 1.0f);
  replay_seek_fraction(f);
  jump_done();
}

void set_cut_end(bool start) {
  const ReplayCut* c = replay_cut(edited());
  if (!c) return;
  const int tick = replay_current_tick();
  replay_cut_set(edited(), start ? tick : c->start, start ? c->end : tick, c->type, c->camera,
                 c->car);
}

void play_movie() {
  if (replay_cut_count() == 0) return replay_show_message("NOTHING TO PLAY", 3.0f);
  replay_movie_start();
  replay_show_message("MOVIE PLAYBACK IN PROGRESS", -1.0f);
}

void begin_export() {
  if (replay_cut_count() == 0) return replay_show_message("NOTHING TO PLAY", 3.0f);
  replay_export_begin();
}

// The cursor is on a playback button, the timeline, SAVE or (editor on) a
// control: the elements whose click stops a movie that plays.
bool on_playback_element(int width, int height) {
  const float s = scale_of(width);
  bool on = inside(replay_hud_timeline_rect(width, height), hud.x, hud.y) ||
            inside(text_rect(kSaveX, float(height) / s - kSaveRise, s), hud.x, hud.y);
  for (int i = 0; i < kReplayHudButtons; ++i)
    on = on || inside(replay_hud_button_rect(i, width, height), hud.x, hud.y);
  for (int i = 0; rec.editor && i < kReplayHudControls; ++i)
    on = on || inside(replay_hud_control_rect(i, width, height), hud.x, hud.y);
  return on;
}

// Ctrl held over the free camera or the orbit during playback.
bool camera_has_mouse() {
  const int mode = replay_hooks.camera_get_mode();
  return rec.ctrl_held && rec.state == 2 &&
         (mode == kReplayKindModes[kReplayBlimp] || mode == kReplayKindModes[kReplaySpin]);
}

void button_down(int width, int height, const PhysicsFrame* frame) {
  const float s = scale_of(width);
  const float H = float(height);
  if (hud.name_entry) return;
  if (rec.editor && menu_click(width, height)) return;
  // The movie or the single cut stops before the click acts (a path being
  // recorded is dropped; a SPIN cut gets its SPIN camera back).
  if ((replay_movie_playing() || replay_cut_path_playing()) && on_playback_element(width, height))
    replay_movie_interrupt();
  for (int i = 0; i < kReplayHudButtons; ++i)
    if (inside(replay_hud_button_rect(i, width, height), hud.x, hud.y)) return press_button(i);
  if (inside(replay_hud_timeline_rect(width, height), hud.x, hud.y)) {
    hud.drag = 1;
    hud.drag_mode = rec.play_mode;
    replay_set_play_mode(ReplayPlayMode::kPause);
    return seek_to_cursor(width, height);
  }
  if (inside(text_rect(kSaveX, (H / s) - kSaveRise, s), hud.x, hud.y)) {
    replay_set_play_mode(ReplayPlayMode::kPause);
    hud.name_entry = 1;
    hud.overwrite = 0;
    hud.name = clean_name(rec.info.name);
    return;
  }
  if (!rec.editor) return;
  for (int i = 0; i < kReplayHudControls; ++i)
    if (inside(replay_hud_control_rect(i, width, height), hud.x, hud.y)) return control(i, frame);
  if (inside(scaled(kScrollBar, s), hud.x, hud.y)) {
    hud.scroll_held = 1;
    return scroll_to_cursor(s);
  }
  if (inside(text_rect(kLabelX, kTextRow[0], s), hud.x, hud.y) ||
      inside(text_rect(kValueX, kTextRow[0], s), hud.x, hud.y))
    return set_cut_end(true);
  if (inside(text_rect(kLabelX, kTextRow[3], s), hud.x, hud.y) ||
      inside(text_rect(kValueX, kTextRow[3], s), hud.x, hud.y))
    return set_cut_end(false);
  if (inside(text_rect(kMovieX, kTextRow[0], s), hud.x, hud.y)) return play_movie();
  if (inside(text_rect(kMovieX, kTextRow[1], s), hud.x, hud.y)) return begin_export();
}

void button_up(int width, int height) {
  const float s = scale_of(width);
  const float H = float(height);
  hud.scroll_held = 0;
  if (hud.drag) {
    hud.drag = 0;
    for (int j = 0; j < rec.num_cars; ++j) replay_rebuild_car_damage(j, rec.current_keyframe);
    replay_set_play_mode(hud.drag_mode);
  }
  if (!hud.name_entry) return;
  if (inside(text_rect(kSaveX, (H / s) - kOkRise, s), hud.x, hud.y)) return save();
  if (inside(text_rect(kCancelX, (H / s) - kOkRise, s), hud.x, hud.y)) end_name_entry();
}

// Backspace removes the last character; letters, digits and Space append.
void edit_name(int code) {
  if (code == kKeyBackspace) {
    if (!hud.name.empty()) hud.name.pop_back();
    return;
  }
  const char c = key_char(code);
  if (c && hud.name.size() < size_t(kReplayNameLength)) hud.name += c;
}

void key_down(int code) {
  // Ctrl gives the mouse to the camera, but not to a movie or a single cut
  // that only plays: their camera is the cut's.
  const bool only_playing =
      (replay_movie_playing() || replay_cut_path_playing()) && !replay_path_recording();
  if ((code == kKeyLeftCtrl || code == kKeyRightCtrl) && !only_playing) rec.ctrl_held = 1;
  // With a modifier held only Shift types, and only into the name.
  if (const int held = replay_hooks.modifiers(); held != 0) {
    if (held == 1 && hud.name_entry && !hud.overwrite) edit_name(code);
    return;
  }
  if (rec.exporting || replay_export_audio_pass()) {
    if (code == kKeyEscape) replay_export_cancel();
    return;
  }
  if (!hud.name_entry) {
    list_key(code);
    return;
  }
  if (code == kKeyEnter) return save();
  if (code == kKeyEscape) {
    if (hud.overwrite)
      hud.overwrite = 0;
    else
      end_name_entry();
    return;
  }
  hud.overwrite = 0;
  edit_name(code);
}

RI_Text& text_at(int slot, const char* string, float x, float y, float s) {
  RI_Text& t = hud.texts[slot];
  t.font = RI_GetFont();
  RI_SetText(&t, string);
  // 0.8 of the HUD font's 32-pixel height: the panel's rows are 28 apart.
  RI_SetTextRect(&t, int(x * s), int(y * s), s * kTextSize);
  RI_SetTextColour(&t, 255, 255, 255, 255);
  return t;
}

void draw(RI_Text& t, bool hot) {
  if (hot) RI_SetTextColour(&t, 220, 180, 80, 255);
  RI_DrawText(&t);
}

// --- Sprites and the glyph font --------------------------------------------------------

const RenderDriver* driver() { return QS2_GetDriver(); }

// Binds HUD texture `i` (0..2); false when it is not there (no sprites).
bool bind(int i) {
  const RenderDriver* d = driver();
  if (!d || !d->SetTexture || !d->DrawQuad || hud.textures[i] < 0) return false;
  d->SetTexture(hud.textures[i]);
  return true;
}

// One screen quad: left and top rounded down, right and bottom up.
void draw_sprite(const Sprite& sp) {
  const float l = std::floor(sp.screen.left), t = std::floor(sp.screen.top);
  const float r = std::ceil(sp.screen.right), b = std::ceil(sp.screen.bottom);
  const uint32_t c = sp.pressed ? sp.pressed_colour : sp.colour;
  const ReplayHudRect& x = sp.texture;
  ScreenVertex q[4] = {{l, t, 1.0f, x.left, x.top, c},
                       {r, t, 1.0f, x.right, x.top, c},
                       {r, b, 1.0f, x.right, x.bottom, c},
                       {l, b, 1.0f, x.left, x.bottom, c}};
  driver()->DrawQuad(&q[0], &q[1], &q[2], &q[3]);
}

void sprite(const ReplayHudRect& screen, const ReplayHudRect& texture, int pressed = 0,
            uint32_t colour = kWhite) {
  draw_sprite(Sprite{screen, texture, colour, kPressed, pressed});
}

const uint8_t* glyph_widths(int width) { return kGlyphWidths[width >= 640 ? 0 : 1]; }

// Glyph text from the third texture (bound), top left at (x, y) pixels.
// Each glyph starts on a whole pixel and keeps the font's scale exactly, so
// that its dots stay even.
void glyph_text(float x, float y, float s, const char* text, uint32_t colour, int width) {
  const uint8_t* widths = glyph_widths(width);
  const float top = std::floor(y), bottom = top + kGlyphHeight * s;
  for (size_t i = 0; text[i]; ++i) {
    const int g = overlay_glyph_index(static_cast<unsigned char>(text[i]));
    if (g < 0 || g >= 64) {
      x += kSpaceWidth * s;
      continue;
    }
    const float u = float(16 * (g % 8)), v = float(16 * (g / 8)), w = float(widths[g]);
    const float left = std::floor(x), right = left + w * s;
    ScreenVertex q[4] = {{left, top, 1.0f, u, v, colour},
                         {right, top, 1.0f, u + w, v, colour},
                         {right, bottom, 1.0f, u + w, v + kGlyphHeight, colour},
                         {left, bottom, 1.0f, u, v + kGlyphHeight, colour}};
    driver()->DrawQuad(&q[0], &q[1], &q[2], &q[3]);
    x += w * s;
  }
}

// The button of the current play mode shows pressed.
int pressed_button() {
  switch (replay_lit_mode()) {
    case ReplayPlayMode::kReverse: return 1;
    case ReplayPlayMode::kPause: return 2;
    case ReplayPlayMode::kSlowMotion: return 4;
    case ReplayPlayMode::kNormal: return 5;
    case ReplayPlayMode::kFastForward: return 6;
    default: return -1;
  }
}

ReplayHudRect button_cell(int k) {
  const float x = kCell * float(k % 5), y = kCell * float(k / 5);
  return {x, x + kCell, y, y + kCell};
}

// A tick's place on the timeline, in reference pixels from the bar's left.
float timeline_x(int tick) {
  const int ticks = kReplayKeyframeStep * std::max(1, rec.record_length);
  const int from_head = ((tick - kReplayKeyframeStep * rec.head) % ticks + ticks) % ticks;
  return kBarLeft + kBarWidth * float(from_head) / float(ticks);
}

// The button row, the timeline with the cut's range and the knob, and the
// editor's controls: all from the first texture.
void draw_row_and_timeline(int width, int height, float s) {
  if (!bind(0)) return;
  const int pressed = pressed_button();
  for (int i = 0; i < kReplayHudButtons; ++i)
    sprite(replay_hud_button_rect(i, width, height), button_cell(i), i == pressed);
  const ReplayHudRect bar = replay_hud_timeline_rect(width, height);
  sprite(bar, kTexBar);
  const float mark_top = bar.top - kMarkRise * s, mark_bottom = mark_top + kMarkHeight * s;
  if (const ReplayCut* c = replay_cut(edited())) {
    const float a = timeline_x(std::min(c->start, c->end)),
                b = timeline_x(std::max(c->start, c->end));
    sprite({a * s, b * s, bar.top + 3 * s, bar.bottom - 3 * s}, kTexRange);
    for (float x : {a, b}) {
      const float left = std::floor((x - kMarkWidth / 2) * s);
      sprite({left, left + kMarkWidth * s, mark_top, mark_bottom}, kTexMark);
    }
  }
  const float knob = replay_hud_knob_left(rec.elapsed_ticks, rec.record_length, width);
  sprite({knob, knob + kKnobWidth * s, mark_top, mark_bottom}, kTexKnob);
  if (!rec.editor) return;
  const int on[kReplayHudControls] = {0, 0, replay_auto_tv(), replay_free_camera_on()};
  for (int i = 0; i < kReplayHudControls; ++i)
    sprite(replay_hud_control_rect(i, width, height), button_cell(kReplayHudButtons + i), on[i]);
}

// The editor's plates, the cut list with its scroll bar and the menus:
// the second texture, then the glyph font of the third.
void draw_editor(int width, int height, float s) {
  follow_selection();
  if (bind(1)) {
    sprite(scaled(kPanelPlate, s), kTexPlate);
    sprite(scaled(kListPlate, s), kTexPlate);
    const ReplayHudRect bar = scaled(kScrollBar, s);
    sprite(bar, kTexChannel);
    const float f = float(hud.first_line) / float(std::max(1, last_line()));
    const float top = bar.top + (bar.bottom - bar.top - kThumbHeight * s) * f;
    sprite({bar.left, bar.right, top, top + kThumbHeight * s}, kTexThumb, hud.scroll_held);
    for (int m = 0; m < kReplayHudMenus; ++m) {
      sprite(replay_hud_menu_opener_rect(m, width, height), kTexOpener, hud.menu_open[m]);
      if (!hud.menu_open[m]) continue;
      for (int i = 0; i < replay_hud_menu_items(m); ++i) {
        const ReplayHudRect r = replay_hud_menu_item_rect(m, i, width, height);
        sprite(r, kTexItem, inside(r, hud.x, hud.y));
      }
    }
  }
  if (!bind(2)) return;
  const int selected = replay_selected_cut();
  for (int n = 0; n < kReplayCutLinesShown; ++n) {
    const int line = hud.first_line + n;
    const std::string text = replay_hud_cut_line(line);
    if (text.empty()) continue;
    const bool chosen = line / kReplayCutLines == selected;
    glyph_text(kListX * s, (kListY + kLineHeight * float(n)) * s, s, text.c_str(),
               chosen ? kHot : kWhite, width);
  }
  const float pad = kMenuTextPad * s, drop = 5.0f * s;
  for (int m = 0; m < kReplayHudMenus; ++m) {
    const ReplayHudRect o = replay_hud_menu_opener_rect(m, width, height);
    glyph_text(o.left + pad, o.top + drop, s, kMenuNames[m], hud.menu_open[m] ? kHot : kWhite,
               width);
    if (!hud.menu_open[m]) continue;
    for (int i = 0; i < replay_hud_menu_items(m); ++i) {
      const ReplayHudRect r = replay_hud_menu_item_rect(m, i, width, height);
      glyph_text(r.left + pad, r.top + 4.0f * s, s, replay_hud_menu_item_text(m, i), kWhite, width);
    }
  }
}

void draw_cursor(float s) {
  if (!bind(0)) return;
  sprite({hud.x, hud.x + kCursorWidth * s, hud.y, hud.y + kCursorHeight * s}, kTexCursor);
}

void set_state(RenderStateCommand c) {
  if (const RenderDriver* d = driver(); d && d->SetState) d->SetState(c);
}

// The time texts, the SAVE group, the message line and the editor panel.
void draw_texts(int height, float s) {
  const float H = float(height) / s;  // the height in reference pixels
  char buffer[64];
  int slot = 0;
  auto hot = [&](float x, float y) { return inside(text_rect(x, y, s), hud.x, hud.y); };
  // The playback time and the ring's length.
  std::snprintf(buffer, sizeof buffer, "FRAME >%.2fs", double(replay_current_tick()) / 60.0);
  draw(text_at(slot++, buffer, 70.0f, H - 216.0f, s), false);
  std::snprintf(buffer, sizeof buffer, ">%.2fs",
                double(kReplayKeyframeStep * rec.keyframes_written) / 60.0);
  draw(text_at(slot++, buffer, 400.0f, H - 216.0f, s), false);
  // SAVE, the name being typed (blinking cursor) or the overwrite question.
  ++hud.blink;
  std::string label = "SAVE";
  if (hud.name_entry)
    label =
        hud.overwrite ? "OVERWRITE FILE" : hud.name + ((hud.blink / kBlinkFrames) % 2 ? "-" : "");
  draw(text_at(slot++, label.c_str(), kSaveX, H - kSaveRise, s), hot(kSaveX, H - kSaveRise));
  if (hud.name_entry) {
    draw(text_at(slot++, "OK", kSaveX, H - kOkRise, s), hot(kSaveX, H - kOkRise));
    draw(text_at(slot++, "CANCEL", kCancelX, H - kOkRise, s), hot(kCancelX, H - kOkRise));
  }
  const std::string message = replay_hud_message();
  if (!message.empty()) draw(text_at(slot++, message.c_str(), kMessageX, 60.0f, s), false);
  if (rec.editor) {
    const ReplayCut* c = replay_cut(edited());
    const char* labels[4] = {"START", "VEHICLE", "CAMERA", "END"};
    for (int r = 0; r < 4; ++r) {
      draw(text_at(slot++, labels[r], kLabelX, kTextRow[r], s), hot(kLabelX, kTextRow[r]));
      if (!c) continue;
      if (r == 0) std::snprintf(buffer, sizeof buffer, "%.2fs", double(c->start) / 60.0);
      if (r == 1) std::snprintf(buffer, sizeof buffer, "%i", int(c->car));
      if (r == 2)
        std::snprintf(buffer, sizeof buffer, "%s", kKindNames[c->camera % kReplayCameraKinds]);
      if (r == 3) std::snprintf(buffer, sizeof buffer, "%.2fs", double(c->end) / 60.0);
      draw(text_at(slot++, buffer, kValueX, kTextRow[r], s), hot(kValueX, kTextRow[r]));
    }
    draw(text_at(slot++, "PLAY", kMovieX, kTextRow[0], s), hot(kMovieX, kTextRow[0]));
    draw(text_at(slot++, "EXPORT", kMovieX, kTextRow[1], s), hot(kMovieX, kTextRow[1]));
  }
}

}  // namespace

ReplayHudRect replay_hud_button_rect(int i, int width, int height) {
  const float s = scale_of(width);
  const float top = float(height) - kButtonRise * s;
  const float left = kButtonLeft[std::clamp(i, 0, kReplayHudButtons - 1)] * s;
  return {left, left + kButtonSize * s, top, top + kButtonSize * s};
}

ReplayHudRect replay_hud_save_rect(int width, int height) {
  const float s = scale_of(width);
  return text_rect(kSaveX, float(height) / s - kSaveRise, s);
}

ReplayHudRect replay_hud_timeline_rect(int width, int height) {
  const float s = scale_of(width);
  const float top = float(height) - kBarRise * s;
  return {kBarLeft * s, (kBarLeft + kBarWidth) * s, top, top + kBarHeight * s};
}

float replay_hud_knob_left(int elapsed, int length, int width) {
  const float s = scale_of(width);
  const float f = length > 0 ? float(elapsed) / float(kReplayKeyframeStep * length) : 0.0f;
  return std::floor((kBarLeft + kBarWidth * f - kKnobWidth / 2.0f) * s);
}

ReplayHudRect replay_hud_control_rect(int i, int width, int height) {
  const float s = scale_of(width);
  const float top = float(height) - kButtonRise * s;
  const float left = kControlLeft[std::clamp(i, 0, kReplayHudControls - 1)] * s;
  return {left, left + kButtonSize * s, top, top + kButtonSize * s};
}

ReplayHudRect replay_hud_scroll_rect(int width, int) { return scaled(kScrollBar, scale_of(width)); }

int replay_hud_first_line() { return hud.first_line; }

std::string replay_hud_cut_line(int line) {
  const ReplayCut* c = line >= 0 ? replay_cut(line / kReplayCutLines) : nullptr;
  if (!c) return "";
  char text[48];
  switch (line % kReplayCutLines) {
    case 0:
      std::snprintf(text, sizeof text, "CUT %d OF %d", line / kReplayCutLines + 1,
                    replay_cut_count());
      break;
    case 1: std::snprintf(text, sizeof text, "START   %.2fS", double(c->start) / 60.0); break;
    case 2: std::snprintf(text, sizeof text, "END     %.2fS", double(c->end) / 60.0); break;
    case 3: std::snprintf(text, sizeof text, "MODE    %s", mode_name(c->type)); break;
    case 4:
      std::snprintf(text, sizeof text, "CAMERA  %s",
                    kKindNames[std::min(int(c->camera), kReplayCameraKinds - 1)]);
      break;
    case 5: std::snprintf(text, sizeof text, "VEHICLE %d", int(c->car)); break;
    default: return "";  // the gap before the next cut
  }
  return text;
}

int replay_hud_menu_items(int menu) {
  return menu == 0 ? kMovieItemCount : menu == 1 ? kReplayCameraKinds : 0;
}

ReplayHudRect replay_hud_menu_opener_rect(int menu, int width, int) {
  const float s = scale_of(width), left = kMenuLeft[std::clamp(menu, 0, kReplayHudMenus - 1)];
  return scaled({left, left + kMenuWidth, kMenuTop, kMenuTop + kOpenerHeight}, s);
}

ReplayHudRect replay_hud_menu_item_rect(int menu, int item, int width, int) {
  menu = std::clamp(menu, 0, kReplayHudMenus - 1);
  const float s = scale_of(width), left = kMenuLeft[menu];
  const float top = kMenuTop + kOpenerHeight + kItemHeight * float(item);
  // A menu's items are as wide as its widest text needs (in reference
  // pixels, its padding on both sides), never narrower than its opener.
  float wide = kMenuWidth;
  for (int i = 0; i < replay_hud_menu_items(menu); ++i)
    wide =
        std::max(wide, replay_hud_glyph_text_width(replay_hud_menu_item_text(menu, i), width) / s +
                           2.0f * kMenuTextPad);
  return scaled({left, left + wide, top, top + kItemHeight}, s);
}

const char* replay_hud_menu_item_text(int menu, int item) {
  if (item < 0 || item >= replay_hud_menu_items(menu)) return "";
  return menu == 0 ? kMovieItems[item] : kKindNames[item];
}

int replay_hud_menu_open(int menu) {
  return menu >= 0 && menu < kReplayHudMenus ? hud.menu_open[menu] : 0;
}

float replay_hud_glyph_text_width(const char* text, int width) {
  const uint8_t* widths = glyph_widths(width);
  float w = 0;
  for (size_t i = 0; text && text[i]; ++i) {
    const int g = overlay_glyph_index(static_cast<unsigned char>(text[i]));
    w += g < 0 || g >= 64 ? kSpaceWidth : float(widths[g]);
  }
  return w * scale_of(width);
}

void replay_hud_init() {
  // A new HUD: nothing of the last replay's editing is left open.
  replay_hud_end();
  hud.message.clear();
  hud.message_until = -1;
  hud.first_line = 0;
  hud.shown_selection = -1;
  hud.default_cut_pending = 1;
  static const char* const kNames[3] = {"%sqsii\\replayhud1.3df", "%sqsii\\replayhud2.3df",
                                        "%sqsii\\replayhud3.3df"};
  for (int i = 0; i < 3; ++i) {
    char path[512];
    std::snprintf(path, sizeof path, kNames[i], data_dir ? data_dir : "");
    hud.textures[i] = replay_hooks.register_texture(path);
  }
}

void replay_show_message(const char* text, float seconds) {
  hud.message = std::string(text ? text : "").substr(0, kMessageLength);
  hud.message_until =
      seconds >= 0.0f ? int64_t(plat::tick_count()) + int64_t(seconds * 1000.0f) : -1;
}

std::string replay_hud_message() {
  if (hud.message_until >= 0 && int64_t(plat::tick_count()) > hud.message_until) return "";
  return hud.message;
}

int replay_editor_has_keyboard() { return hud.name_entry; }
int replay_hud_name_entry() { return hud.name_entry; }
const std::string& replay_hud_typed_name() { return hud.name; }
int replay_hud_overwrite_question() { return hud.overwrite; }
void replay_hud_cursor(int* x, int* y) {
  *x = int(hud.x);
  *y = int(hud.y);
}

void replay_editor_event(int kind, int value, PhysicsFrame* frame) {
  if (!rec.hud_active && !rec.exporting && !replay_export_audio_pass()) return;
  int width = 0, height = 0;
  screen_size(&width, &height);
  const float s = scale_of(width);
  switch (kind) {
    case kReplayEventMouseX:
    case kReplayEventMouseY:
      if (replay_camera_takes_input_with(rec.ctrl_held) == 0 && rec.ctrl_held) break;
      (kind == kReplayEventMouseX ? hud.x : hud.y) += 2.0f * s * float(value);
      hud.x = std::clamp(hud.x, 0.0f, float(width));
      hud.y = std::clamp(hud.y, 0.0f, float(height));
      if (hud.drag) seek_to_cursor(width, height);
      if (hud.scroll_held && kind == kReplayEventMouseY) scroll_to_cursor(s);
      break;
    case kReplayEventKeyDown: key_down(value); break;
    case kReplayEventKeyUp:
      if (value == kKeyLeftCtrl || value == kKeyRightCtrl) rec.ctrl_held = 0;
      break;
    case kReplayEventButtonDown:
      if (value != kLeftButton || rec.exporting || replay_export_audio_pass()) break;
      // The button flies or orbits the camera while Ctrl gives it the mouse;
      // during a path countdown the HUD waits.
      if (replay_path_countdown() > 0 || camera_has_mouse()) break;
      // With the HUD hidden the first click only shows it again.
      if (rec.hud_hidden) {
        rec.hud_hidden = 0;
        break;
      }
      button_down(width, height, frame);
      break;
    case kReplayEventButtonUp:
      if (value == kLeftButton) button_up(width, height);
      break;
    default: break;
  }
}

int replay_hud_active() { return rec.hud_active; }
int replay_hud_default_cut_pending() { return hud.default_cut_pending; }
void replay_hud_keep_cuts() { hud.default_cut_pending = 0; }

void replay_draw_hud() {
  if (!rec.hud_active) return;
  if (hud.default_cut_pending && rec.state == 2) {
    hud.default_cut_pending = 0;
    replay_cut_set_default();
  }
  int width = 0, height = 0;
  screen_size(&width, &height);
  if (width <= 0 || height <= 0 || RI_GetFont() < 0) return;
  const float s = scale_of(width);
  if (rec.exporting) {
    if (!replay_export_progress_visible()) return;
    char progress[48];
    std::snprintf(progress, sizeof progress, "EXPORTING AVI %d%% - ESCAPE CANCELS",
                  int(replay_export_progress() * 100.0f));
    return RI_DrawText(&text_at(0, progress, kMessageX, 60.0f, s));
  }
  if (replay_export_audio_pass())
    return RI_DrawText(
        &text_at(0, "EXPORT: RECORDING SOUND - ESCAPE CANCELS", kMessageX, 60.0f, s));
  if (rec.hud_hidden) return;
  // Render states 2 and 4 change nothing here; 10 depth test off, 34 point filter.
  for (RenderStateCommand c : {2, int(kStateDepthTestOff), 4, int(kStatePointFilter)}) set_state(c);
  draw_row_and_timeline(width, height, s);
  if (rec.editor) draw_editor(width, height, s);
  draw_texts(height, s);
  draw_cursor(s);
  set_state(kStateNormalFilter);
  set_state(kStateDepthTestOn);
}

void replay_hud_end() {
  hud.drag = 0;
  hud.scroll_held = 0;
  for (int& open : hud.menu_open) open = 0;
  end_name_entry();
}

void replay_hud_test_reset() {
  for (RI_Text& t : hud.texts) RI_FreeText(&t);
  hud = Hud{};
}
