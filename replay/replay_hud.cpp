// The replay HUD: layout, input and drawing.
#include "replay/replay_hud.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "QS2/engine.h"
#include "QS2/render_driver.h"
#include "core/path.h"
#include "platform/time.h"
#include "presentation/race_info.h"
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
constexpr int kBlinkFrames = 17;
constexpr int kMessageLength = 40;
constexpr int kLeftButton = 0;
enum : int {
  kKeyEscape = 0x01, kKeyBackspace = 0x0E, kKeyEnter = 0x1C, kKeyLeftCtrl = 0x1D,
  kKeyMinus = 0x0C, kKeyRightCtrl = 0x9D,
};

struct Hud {
  float x = 0, y = 0;
  int drag = 0, drag_mode = kReplayPause;
  int name_entry = 0, overwrite = 0;
  std::string name;
  std::string message;
  int64_t message_until = -1;  // ms tick; -1 kept until the next message
  int blink = 0;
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

void end_name_entry() {
  hud.name_entry = 0;
  hud.overwrite = 0;
  hud.name.clear();
}

void save() {
  if (!hud.overwrite && !hud.name.empty() && replay_file_exists(hud.name)) {
    hud.overwrite = 1;
    return;
  }
  if (hud.name.empty()) {
    replay_show_message("ENTER A NAME TO SAVE", 3.0f);
    return;
  }
  if (!record_save_record(hud.name.c_str())) {
    replay_show_message("SAVE FAILED", 6.0f);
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
      replay_set_play_mode(kReplayPause);
      break;
    case 1: replay_set_play_mode(kReplayReverse); break;
    case 2: replay_set_play_mode(kReplayPause); break;
    case 3:
      if (rec.play_mode != kReplayPause) break;
      replay_step(1);
      if (rec.sub_tick == 0 && rec.current_keyframe != replay_tail())
        for (int j = 0; j < rec.num_cars; ++j)
          if (replay_has_hit(rec.current_keyframe, j))
            replay_rebuild_car_damage(j, rec.current_keyframe);
      replay_hooks.skidmarks_set_paused(0);
      rec.frame_advance = 1;
      break;
    case 4: replay_set_play_mode(kReplaySlowMotion); break;
    case 5: replay_set_play_mode(kReplayNormal); break;
    case 6: replay_set_play_mode(kReplayFastForward); break;
    case 7:
      replay_go_to_tick(replay_end_tick());
      for (int j = 0; j < rec.num_cars; ++j) replay_rebuild_car_damage(j, rec.current_keyframe);
      jump_done();
      replay_set_play_mode(kReplayPause);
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
  const ReplayCut* c = replay_cut(0);
  if (!c) return;
  const int tick = replay_current_tick();
  replay_cut_set(0, start ? tick : c->start, start ? c->end : tick, c->type, c->camera, c->car);
}

void play_movie() {
  if (replay_cut_count() == 0) return replay_show_message("NOTHING TO PLAY", 3.0f);
  replay_movie_start();
  replay_show_message("MOVIE PLAYBACK IN PROGRESS", -1.0f);
}

void button_down(int width, int height) {
  const float s = scale_of(width);
  const float H = float(height);
  if (hud.name_entry) return;
  for (int i = 0; i < kReplayHudButtons; ++i)
    if (inside(replay_hud_button_rect(i, width, height), hud.x, hud.y)) return press_button(i);
  if (inside(replay_hud_timeline_rect(width, height), hud.x, hud.y)) {
    hud.drag = 1;
    hud.drag_mode = rec.play_mode;
    replay_set_play_mode(kReplayPause);
    return seek_to_cursor(width, height);
  }
  if (inside(text_rect(kSaveX, (H / s) - kSaveRise, s), hud.x, hud.y)) {
    replay_set_play_mode(kReplayPause);
    hud.name_entry = 1;
    hud.overwrite = 0;
    hud.name = clean_name(rec.info.name);
    return;
  }
  if (!rec.editor) return;
  if (inside(text_rect(kLabelX, kTextRow[0], s), hud.x, hud.y) ||
      inside(text_rect(kValueX, kTextRow[0], s), hud.x, hud.y))
    return set_cut_end(true);
  if (inside(text_rect(kLabelX, kTextRow[3], s), hud.x, hud.y) ||
      inside(text_rect(kValueX, kTextRow[3], s), hud.x, hud.y))
    return set_cut_end(false);
  if (inside(text_rect(kMovieX, kTextRow[0], s), hud.x, hud.y)) return play_movie();
  if (inside(text_rect(kMovieX, kTextRow[1], s), hud.x, hud.y)) {
    if (replay_cut_count() == 0) return replay_show_message("NOTHING TO PLAY", 3.0f);
    return replay_export_begin();
  }
}

void button_up(int width, int height) {
  const float s = scale_of(width);
  const float H = float(height);
  if (hud.drag) {
    hud.drag = 0;
    for (int j = 0; j < rec.num_cars; ++j) replay_rebuild_car_damage(j, rec.current_keyframe);
    replay_set_play_mode(hud.drag_mode);
  }
  if (!hud.name_entry) return;
  if (inside(text_rect(kSaveX, (H / s) - kOkRise, s), hud.x, hud.y)) return save();
  if (inside(text_rect(kCancelX, (H / s) - kOkRise, s), hud.x, hud.y)) end_name_entry();
}

void key_down(int code) {
  if (code == kKeyLeftCtrl || code == kKeyRightCtrl) rec.ctrl_held = 1;
  if (rec.exporting || replay_export_audio_pass()) {
    if (code == kKeyEscape) replay_export_cancel();
    return;
  }
  if (!hud.name_entry) return;
  if (code == kKeyEnter) return save();
  if (code == kKeyEscape) {
    if (hud.overwrite)
      hud.overwrite = 0;
    else
      end_name_entry();
    return;
  }
  hud.overwrite = 0;
  if (code == kKeyBackspace) {
    if (!hud.name.empty()) hud.name.pop_back();
    return;
  }
  const char c = key_char(code);
  if (c && hud.name.size() < size_t(kReplayNameLength)) hud.name += c;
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

}  // namespace

ReplayHudRect replay_hud_button_rect(int i, int width, int height) {
  const float s = scale_of(width);
  const float top = float(height) - kButtonRise * s;
  const float left = kButtonLeft[std::clamp(i, 0, kReplayHudButtons - 1)] * s;
  return {left, left + kButtonSize * s, top, top + kButtonSize * s};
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

void replay_show_message(const char* text, float seconds) {
  hud.message = std::string(text ? text : "").substr(0, kMessageLength);
  hud.message_until = seconds >= 0.0f ? int64_t(plat::tick_count()) + int64_t(seconds * 1000.0f) : -1;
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

void replay_editor_event(int kind, int value, PhysicsFrame*) {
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
      break;
    case kReplayEventKeyDown: key_down(value); break;
    case kReplayEventKeyUp:
      if (value == kKeyLeftCtrl || value == kKeyRightCtrl) rec.ctrl_held = 0;
      break;
    case kReplayEventButtonDown:
      if (value != kLeftButton || rec.exporting || replay_export_audio_pass()) break;
      // With the HUD hidden the first click only shows it again.
      if (rec.hud_hidden) {
        rec.hud_hidden = 0;
        break;
      }
      button_down(width, height);
      break;
    case kReplayEventButtonUp:
      if (value == kLeftButton) button_up(width, height);
      break;
    default: break;
  }
}

void replay_draw_hud() {
  if (!rec.hud_active) return;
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
    return RI_DrawText(&text_at(0, "EXPORT: RECORDING SOUND - ESCAPE CANCELS", kMessageX, 60.0f, s));
  if (rec.hud_hidden) return;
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
    label = hud.overwrite ? "OVERWRITE FILE"
                          : hud.name + ((hud.blink / kBlinkFrames) % 2 ? "-" : "");
  draw(text_at(slot++, label.c_str(), kSaveX, H - kSaveRise, s), hot(kSaveX, H - kSaveRise));
  if (hud.name_entry) {
    draw(text_at(slot++, "OK", kSaveX, H - kOkRise, s), hot(kSaveX, H - kOkRise));
    draw(text_at(slot++, "CANCEL", kCancelX, H - kOkRise, s), hot(kCancelX, H - kOkRise));
  }
  const std::string message = replay_hud_message();
  if (!message.empty()) draw(text_at(slot++, message.c_str(), kMessageX, 60.0f, s), false);
  if (rec.editor) {
    const ReplayCut* c = replay_cut(0);
    static const char* const kinds[kReplayCameraKinds] = {"COCKPIT", "CHASE", "SPIN",
                                                          "TOWBAR",  "TVCAM", "BLIMP"};
    const char* labels[4] = {"START", "VEHICLE", "CAMERA", "END"};
    for (int r = 0; r < 4; ++r) {
      draw(text_at(slot++, labels[r], kLabelX, kTextRow[r], s), hot(kLabelX, kTextRow[r]));
      if (!c) continue;
      if (r == 0) std::snprintf(buffer, sizeof buffer, "%.2fs", double(c->start) / 60.0);
      if (r == 1) std::snprintf(buffer, sizeof buffer, "%i", int(c->car));
      if (r == 2) std::snprintf(buffer, sizeof buffer, "%s", kinds[c->camera % kReplayCameraKinds]);
      if (r == 3) std::snprintf(buffer, sizeof buffer, "%.2fs", double(c->end) / 60.0);
      draw(text_at(slot++, buffer, kValueX, kTextRow[r], s), hot(kValueX, kTextRow[r]));
    }
    draw(text_at(slot++, "PLAY", kMovieX, kTextRow[0], s), hot(kMovieX, kTextRow[0]));
    draw(text_at(slot++, "EXPORT", kMovieX, kTextRow[1], s), hot(kMovieX, kTextRow[1]));
  }
}

void replay_hud_end() {
  hud.drag = 0;
  end_name_entry();
}

void replay_hud_test_reset() {
  for (RI_Text& t : hud.texts) RI_FreeText(&t);
  hud = Hud{};
}
