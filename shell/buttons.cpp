// Buttons, the pointer, keyboard focus and button sounds.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "core/etrace.h"
#include "platform/window.h"
#include "shell/message_box.h"
#include "shell/shell_internal.h"
#include "store/store.h"

namespace {

// Turns pointer and Enter input into button highlights, presses, slider drags and text input, and
// plays the sounds that go with them. Everything works on the one shared shell state: the poll
// leaves the pointer place and the press state there, the hit test lights buttons from the place,
// and the update acts on lit buttons. So the poll and the hit test have to come before the update.
// A press ends up as the index of the pressed button, a drag as a value in the store followed by
// the button's script. With the pointer hidden, the focus list gives the highlight instead.
constexpr int kSampleTableSize = 20;
constexpr int kCursorSize = 16;  // the pointer stays this far inside the screen
constexpr int kRepeatFrom = 194;
// Counts of polls the button has been down at which a held press repeats. The gaps shrink from 20
// to 10 to 6 polls, and from kRepeatFrom on every poll repeats: 60 and 80 fire, 61 does not, 194
// and 195 both do.
constexpr int kRepeatSchedule[] = {60, 80, 100, 120, 140, 150, 160, 170, 176, 182, 188, 194};
constexpr float kHoverVolume = 0.6f;

// The texture rectangle is in units of 1/256 of the texture; dx and dy move the drawn corner away
// from the pointer's own point, and w and h are the size on screen. Shape 1 with the pointer at
// (100, 100) is drawn from (95, 95) to (110, 111).
struct CursorShape {
  float u0, u1, v0, v1;
  int dx, dy, w, h;
};
constexpr CursorShape kCursorShapes[4] = {
    {16, 96, 0, 120, 0, 0, 10, 15},
    {128, 248, 0, 128, -5, -5, 15, 16},
    {24, 112, 128, 256, 0, 0, 11, 16},
    {144, 248, 152, 256, -3, -3, 13, 13},
};

ShellState& g = shell_state();

// Gives the table index of a sound, or -1 for a button without one. Names are compared without
// regard to case, and a name already in the table shares its entry and adds a reference, so each
// successful call needs one release_sample.
int sample_for(const MenuText& file) {
  if (file.empty()) return -1;
  for (size_t i = 0; i < g.samples.size(); ++i) {
    if (strcasecmp(g.samples[i].file.c_str(), file.c_str()) == 0) {
      ++g.samples[i].references;
      return int(i);
    }
  }
  // Entries stay in the table after their last release, so they count towards this limit until
  // shell_samples_free clears it.
  if (g.samples.size() >= size_t(kSampleTableSize))
    ETRACE_FATAL("Too many button sounds (%d)", kSampleTableSize + 1);
  std::string path = g.folders[1] + file.str();
  int sample = 0;
  if (g.hooks.load_sample) {
    sample = g.hooks.load_sample(path.c_str());
    if (sample < 0) ETRACE_FATAL("Error loading sound effect file '%s'", path.c_str());
  }
  g.samples.push_back({file.str(), sample, 1});
  return int(g.samples.size()) - 1;
}

// The entry is not erased when its count reaches 0, because erasing would shift the indices other
// buttons hold. A negative index means no sound and is ignored.
void release_sample(int index) {
  if (index < 0) return;
  if (size_t(index) >= g.samples.size()) ETRACE_FATAL("attempt to free non-existant sample");
  ShellSample& s = g.samples[size_t(index)];
  if (s.references == 0)
    ETRACE_FATAL("attempted to release a sample that had already been fully released");
  if (--s.references == 0 && g.hooks.destroy_sample) g.hooks.destroy_sample(s.sample);
}

// Without the hook, interface sounds count as on.
bool interface_sounds() {
  return g.hooks.interface_sounds_on ? g.hooks.interface_sounds_on() != 0 : true;
}
float volume() { return g.hooks.sound_volume ? g.hooks.sound_volume() : 1.0f; }

// Stops the last voice of a kind when it still plays this sample, then
// plays the sample (when there is one and interface sounds are on).
void play(int index, int* last_voice, int* last_sample) {
  if (index >= 0 && size_t(index) >= g.samples.size())
    ETRACE_FATAL("attempt to play non-existant sample");
  const int sample = index >= 0 ? g.samples[size_t(index)].sample : -1;
  // This comes before the test for interface sounds, so a voice still playing the same sample is
  // stopped even when no new one starts. The last voice is kept per kind of sound, not per button,
  // so two buttons with the same hover sound restart it rather than overlap.
  if (*last_voice >= 0 && *last_sample == sample && sample >= 0 && g.hooks.voice_plays &&
      g.hooks.voice_plays(*last_voice, sample) && g.hooks.stop_voice)
    g.hooks.stop_voice(*last_voice);
  if (index < 0 || !interface_sounds() || !g.hooks.play_sample) return;
  *last_voice = g.hooks.play_sample(sample, volume() * kHoverVolume);
  *last_sample = sample;
}

bool repeat_due(int held) {
  if (held >= kRepeatFrom) return true;
  for (int n : kRepeatSchedule)
    if (held == n) return true;
  return false;
}

void set_focus_flags(ShellButton& b, bool focused) {
  if (focused)
    b.flags |= kButtonHighlighted;
  else
    b.flags &= ~kButtonHighlighted;
  b.flags |= kButtonChanged;
}

void plain_update(int index) {
  ShellButton& b = g.buttons[size_t(index)];
  // The slide set by qsshell_button_begin_frame runs back to 0 by half the frame time per update,
  // and min and max keep it from overshooting: with a step of 8, -30 goes to -22, -14, -6 and 0.
  // This stands before the disabled test, so a disabled button slides in too.
  if (b.slide_x || b.slide_y) {
    const int step = int(g.frame_time / 2);
    const uint32_t dir = b.def->fields.words[0];
    if (dir == 1 || dir == 2)
      b.slide_x = b.slide_x < 0 ? std::min(0, b.slide_x + step) : std::max(0, b.slide_x - step);
    if (dir == 3 || dir == 4)
      b.slide_y = b.slide_y < 0 ? std::min(0, b.slide_y + step) : std::max(0, b.slide_y - step);
    // The hit test reads the offset from the controls, not from the button, so each change has to
    // be copied to them.
    for (uint32_t c : b.controls) {
      g.controls[c].slide_x = b.slide_x;
      g.controls[c].slide_y = b.slide_y;
    }
  }
  if ((b.flags & kButtonDisabled) || !(b.flags & kButtonHighlighted)) return;
  // The sound belongs to gaining the highlight, so it stays silent while previous_flags already
  // has it.
  if (!(b.previous_flags & kButtonHighlighted))
    play(b.hover_sample, &g.last_hover_voice, &g.last_hover_sample);
  const bool repeat = b.def->fields.words[1] == 1;
  // A button acts when the pointer button goes down, not when it comes up. Repeats from holding
  // set the pressed index again but play no sound.
  if (g.left == kPointerPressed) {
    play(b.press_sample, &g.last_press_voice, &g.last_press_sample);
    g.pressed = index;
  } else if (repeat && g.left == kPointerHeld && repeat_due(g.held)) {
    g.pressed = index;
  }
}

void edit_update(int index) {
  ShellButton& b = g.buttons[size_t(index)];
  if (b.flags & kButtonDisabled) return;
  if (b.controls.empty() || !g.controls[b.controls[0]].visible) return;
  if (b.flags & kButtonHighlighted) {
    if (g.left == kPointerPressed)
      qsshell_focus_edit_box(index);
    else
      qsshell_set_cursor_shape(2);
  }
  // The hit test clears the highlight once the pointer leaves, so the box that owns the input
  // lights itself again here.
  if (b.flags & kButtonOwnsInput) b.flags |= kButtonHighlighted | kButtonChanged;
}

// Rounds a fraction of the screen to the nearest pixel, for results that are not negative: 639 *
// 0.5 is 319.5 and becomes 320.
int edge(float screen, float fraction) { return int(screen * fraction + 0.50001f); }

// A press on the lit knob records the starting point, later updates move the knob and write the
// value, and the release runs the script once more. Entry 0 of the controls is the knob and entry
// 1 the slider it runs along. Once started, a drag no longer needs the highlight.
void slider_update(int index) {
  ShellButton& b = g.buttons[size_t(index)];
  if (b.flags & kButtonDisabled) return;
  const LoadedFields& f = b.def->fields;
  ShellControl& knob = g.controls[b.controls[0]];
  const ShellControl& slider = g.controls[b.controls[1]];
  Store* s = g.store;
  if ((b.flags & kButtonHighlighted) && g.left == kPointerPressed && !b.dragging) {
    int w, h;
    shell_screen_size(&w, &h);
    b.x0 = g.px;
    b.y0 = g.py;
    std::string section = group_current_section(s, f.texts[0].c_str());
    store_push_section(s, section.c_str());
    b.v0 = store_get_float(s, f.texts[1].c_str(), 0.0f);
    store_pop_section(s);
    const int L = edge(float(w), slider.def->rect.left), R = edge(float(w), slider.def->rect.right);
    const int kl = knob.pixel.left, kr = knob.pixel.right;
    // Limits for the pointer, not the knob, so that the knob's edges stop at the slider's. With a
    // slider from 100 to 300, a knob from 150 to 170 and a press at 155, the pointer may go from
    // 105 to 285.
    b.min_x = L + b.x0 - kl;
    b.max_x = R + b.x0 - kr;
    b.top = slider.pixel.top;
    b.bottom = slider.pixel.bottom;
    // Value per pixel, worked out from the room on either side of the knob. A side without room
    // gives 0, so the larger one is used. With bounds 0 and 180, a value of 50 and 50 pixels free
    // on the left and 130 on the right, both give 1.
    const float left_step = kl - L ? (b.v0 - f.floats[0]) / float(kl - L) : 0;
    const float right_step = R - kr ? (f.floats[1] - b.v0) / float(R - kr) : 0;
    b.step = std::max(left_step, right_step);
    b.last_x = b.x0;
    b.last_value = b.v0;
    b.dragging = 1;
  } else if ((b.flags & kButtonHighlighted) && !b.dragging) {
    qsshell_set_cursor_shape(1);
  }
  if (!b.dragging) return;
  qsshell_set_cursor_shape(3);
  if (g.left == kPointerReleased) {
    b.dragging = 0;
    qsshell_run_script(f.script.data());
    return;
  }
  g.py = b.y0;
  // std::clamp needs its lower limit not above its upper one, which the inner max ensures when the
  // knob is wider than the slider.
  g.px = std::clamp(g.px, b.min_x, std::max(b.min_x, b.max_x));
  if (g.px == b.last_x) return;
  // Measured from the start of the drag, not from the last move, so rounding does not add up: a
  // start value of 50 at x 155 with step 1 gives 70 at x 175. At the limits the exact bounds
  // replace the computed value.
  float value = b.v0 + float(g.px - b.x0) * b.step;
  if (g.px <= b.min_x) value = f.floats[0];
  if (g.px >= b.max_x) value = f.floats[1];
  // group_float raises a fatal error for a value outside a control's bounds, so rounding must not
  // carry the stored value past them.
  value = std::clamp(value, f.floats[0], f.floats[1]);
  std::string section = group_current_section(s, f.texts[0].c_str());
  store_push_section(s, section.c_str());
  store_set_float(s, f.texts[1].c_str(), value);
  store_pop_section(s);
  const int moved = g.px - b.last_x;
  knob.pixel.left += moved;
  knob.pixel.right += moved;
  if (knob.type != kControlSliderKnob) ETRACE_FATAL("attempted to move non-slider control!");
  // Tells shell_control_refresh to leave this knob where the drag put it while other knobs are
  // placed anew from the store.
  g.dragged_knob = int(b.controls[0]);
  knob.value = value;
  b.last_x = g.px;
  b.last_value = value;
  // Runs after the store has the new value, so the script can read it.
  qsshell_run_script(f.script.data());
  g.store_changed = true;
}

}  // namespace

void shell_button_load(int index) {
  ShellButton& b = g.buttons[size_t(index)];
  const LoadedButton& d = *b.def;
  b.flags = b.previous_flags = 0;
  b.press_sample = sample_for(d.press_sound);
  b.hover_sample = sample_for(d.hover_sound);
  b.controls = d.fields.controls;
  b.control_count = int(b.controls.size());
  if (b.kind == kButtonEditBox) {
    b.focus_handler = named_focus_handler(d.fields.texts[2].c_str());
  } else if (b.kind == kButtonSliderBar) {
    // Only the knob takes part in the hit test and the flags; the slider
    // stays known as entry 1 for dragging. The value of one pixel of knob
    // travel goes to "pixelsteps" for the texts that show the value.
    b.control_count = 1;
    const LoadedControl& knob = *g.controls[b.controls[0]].def;
    const LoadedControl& slider = *g.controls[b.controls[1]].def;
    const float* kuv = knob.fields.floats.data() + 2;
    // The knob's width follows from its height and the shape of its texture rectangle. A slider
    // from 0.2 to 0.8 with a square knob 0.05 high leaves 0.55 * 640 = 352 pixels of travel, so a
    // range of 0 to 100 gives a step of about 0.284.
    const float travel =
        (slider.rect.right - slider.rect.left -
         (knob.rect.bottom - knob.rect.top) * (kuv[2] - kuv[0]) / (kuv[3] - kuv[1])) *
        640.0f;
    const float step = (d.fields.floats[1] - d.fields.floats[0]) / travel;
    if (g.store) {
      store_push_section(g.store, "pixelsteps");
      // float_text in the controls builds the same key from page, section and key in this order; a
      // change to one needs the same change in the other, or the texts fall back to two decimals.
      const std::string key = std::string(g.menu.pages[size_t(b.page)].name)
                                  .append(d.fields.texts[0])
                                  .append(d.fields.texts[1]);
      store_set_float(g.store, key.c_str(), step);
      store_pop_section(g.store);
    }
  }
}

void shell_button_release(int index) {
  ShellButton& b = g.buttons[size_t(index)];
  release_sample(b.press_sample);
  release_sample(b.hover_sample);
  // With both indices at -1, a second release of the same button does nothing.
  b.press_sample = b.hover_sample = -1;
}

// Samples without references were destroyed by their last release, so they are skipped here. After
// the clear, an index still held by a button no longer names an entry.
void shell_samples_free() {
  if (g.hooks.destroy_sample)
    for (const ShellSample& s : g.samples)
      if (s.references > 0) g.hooks.destroy_sample(s.sample);
  g.samples.clear();
}

void shell_button_update(int index) {
  switch (g.buttons[size_t(index)].kind) {
    case kButtonPlain: plain_update(index); break;
    case kButtonEditBox: edit_update(index); break;
    case kButtonSliderBar: slider_update(index); break;
    default: break;
  }
}

ShellPointer qsshell_pointer() {
  return {g.px, g.py, g.left, g.right, g.held, g.cursor_visible, g.cursor_shape};
}

void qsshell_set_pointer(int x, int y, bool visible) {
  g.px = x;
  g.py = y;
  g.cursor_visible = visible;
}

namespace {
// Whether the pointer rests over a button of the open page (or box), as the
// hit test finds one.
bool pointer_over_a_button() {
  const int page = shell_open_page();
  if (page < 0) return false;
  for (uint32_t index : g.pages[size_t(page)].buttons) {
    const ShellButton& b = g.buttons[index];
    for (int k = 0; k < b.control_count; ++k) {
      const ShellControl& c = g.controls[b.controls[size_t(k)]];
      // Taking the slide from the pointer is the same as moving the rectangle by it. Right and
      // bottom edges are outside, so controls that touch never both match.
      const int x = g.px - c.slide_x, y = g.py - c.slide_y;
      if (c.visible && x >= c.pixel.left && x < c.pixel.right && y >= c.pixel.top &&
          y < c.pixel.bottom)
        return true;
    }
  }
  return false;
}
}  // namespace

// Turns the raw up or down state into steps: pressed for one poll, then held with a growing count,
// then released for one poll, then nothing. The was-up flags carry this from poll to poll, so
// calling it twice in a frame would lose a press.
int qsshell_poll_mouse() {
  g.left = g.right = kPointerNothing;
  if (g.starting) return 1;
  ShellPointerSample s;
  if (g.hooks.poll_pointer) g.hooks.poll_pointer(&s);
  int w, h;
  shell_screen_size(&w, &h);
  if (s.moved) {
    // Movement is relative; on a screen 640 wide the pointer stays within 0 and 624. The inner max
    // keeps the range valid on a screen smaller than the pointer.
    g.px = std::clamp(g.px + s.dx, 0, std::max(0, w - kCursorSize));
    g.py = std::clamp(g.py + s.dy, 0, std::max(0, h - kCursorSize));
    g.cursor_visible = true;
  }
  // A press of a pointer button that rests over a button is the player's
  // hand back on the mouse: the pointer shows again, so the button under it
  // takes the click even when a key hid the pointer and lit another (a
  // second click without a move). Over no button the click stays the lit
  // one's.
  if (((s.left && g.left_was_up) || (s.right && g.right_was_up)) && !g.cursor_visible &&
      pointer_over_a_button())
    g.cursor_visible = true;
  if (s.left) {
    if (g.left_was_up) {
      g.left_was_up = false;
      g.held = 0;
      g.left = kPointerPressed;
    } else {
      g.left = kPointerHeld;
      ++g.held;
    }
  } else if (!g.left_was_up) {
    g.left_was_up = true;
    g.left = kPointerReleased;
  }
  // Enter presses the highlighted button as a click would (unless the
  // pointer's button is down itself): pressed at this poll, let go at the
  // next.
  if (g.enter_click_open) {
    g.enter_click_open = false;
    if (g.left == kPointerNothing) g.left = kPointerReleased;
  }
  if (g.enter_latch == kLatchPressed) {
    g.enter_latch = kLatchNone;
    // A release counts as free too: when Enter is pressed again at the very poll that ends its
    // last click, the new press replaces the release. A real press or hold of the pointer button
    // wins, and the Enter press is dropped.
    if (g.left == kPointerNothing || g.left == kPointerReleased) {
      g.left = kPointerPressed;
      g.held = 0;
      g.enter_click_open = true;
    }
  }
  if (!s.right) {
    g.right = kPointerReleased;
    g.right_was_up = true;
  } else if (g.right_was_up) {
    g.right_was_up = false;
    g.held = 0;
    g.right = kPointerPressed;
  } else {
    g.right = kPointerHeld;
    ++g.held;
  }
  return 1;
}

void shell_hand_over_input(bool drop_waiting) {
  if (drop_waiting) {
    plat::msg_drop_pending_input();
    // The giver had the window's key messages: what it knew of Return is
    // not the receiver's.
    g.return_down = false;
  }
  // A Return key that is still down is marked held, not pressed, so the key press that caused the
  // change of receiver does not also click a button of the new one.
  g.enter_latch = g.return_down ? kLatchHeld : kLatchNone;
  g.enter_click_open = false;
}

void qsshell_set_cursor_shape(int shape) {
  // Other values are ignored, which keeps the index into kCursorShapes valid.
  if (shape >= 0 && shape < 4) g.cursor_shape = shape;
}

void qsshell_draw_cursor() {
  if (!g.cursor_visible || g.starting) return;
  const CursorShape& c = kCursorShapes[g.cursor_shape];
  const float x = float(g.px + c.dx), y = float(g.py + c.dy);
  shell_set_state(10);
  shell_draw_quad(g.cursor_texture, x, y, x + float(c.w), y + float(c.h), c.u0 / 256, c.v0 / 256,
                  c.u1 / 256, c.v1 / 256, 0xFFFFFFFF, 1.0f);
  shell_set_state(11);
}

void qsshell_button_hit_test(int index) {
  ShellButton& b = g.buttons.at(size_t(index));
  const bool was = b.flags & kButtonHighlighted;
  b.flags &= ~kButtonHighlighted;
  for (int k = 0; k < b.control_count; ++k) {
    const ShellControl& c = g.controls[b.controls[size_t(k)]];
    const int x = g.px - c.slide_x, y = g.py - c.slide_y;
    if (x >= c.pixel.left && x < c.pixel.right && y >= c.pixel.top && y < c.pixel.bottom) {
      b.flags |= kButtonHighlighted;
      if (!was) b.flags |= kButtonChanged;
      return;
    }
  }
}

// Focus numbers count from 1, and 0 keeps a button out. Gaps stay -1 and numbers above the count
// are dropped: focus numbers 1, 2 and 5 make a list of three whose last entry is -1.
void qsshell_build_focus_list() {
  g.focus_list.clear();
  const int page = qsshell_current_page();
  if (page < 0) return;
  const std::vector<uint32_t>& buttons = g.pages[size_t(page)].buttons;
  size_t count = 0;
  for (uint32_t b : buttons) count += g.buttons[b].def->focus != 0;
  g.focus_list.assign(count, -1);
  for (uint32_t b : buttons) {
    const uint32_t n = g.buttons[b].def->focus;
    if (n && n <= count) g.focus_list[n - 1] = int(b);  // a later one takes the place
  }
  g.focus_position = 0;
  if (!g.cursor_visible && !g.focus_list.empty() && g.focus_list[0] >= 0)
    qsshell_set_button_focus(g.focus_list[0], 1);
}

// While a message box is up, its own list takes the place of the page's. The reference lets
// callers change whichever list is in use.
std::vector<int>& shell_walked_focus_list() {
  return qsshell_message_box_up() ? g.box_focus_list : g.focus_list;
}
int& shell_walked_focus_position() {
  return qsshell_message_box_up() ? g.box_focus_position : g.focus_position;
}
int shell_open_page() {
  return qsshell_message_box_up() ? qsshell_message_box_page() : qsshell_current_page();
}

int qsshell_focus_list_size() { return int(shell_walked_focus_list().size()); }
int qsshell_focus_list_entry(int position) {
  return shell_walked_focus_list().at(size_t(position));
}

// A pair passes the highlight on to its two member buttons. Focusing an edit box also gives it the
// input, but taking the focus away leaves the input with it.
void qsshell_set_button_focus(int index, int focused) {
  ShellButton& b = g.buttons.at(size_t(index));
  set_focus_flags(b, focused != 0);
  if (b.kind == kButtonPair) {
    set_focus_flags(g.buttons.at(b.def->fields.words[0]), focused != 0);
    set_focus_flags(g.buttons.at(b.def->fields.words[1]), focused != 0);
  }
  if (focused && b.kind == kButtonEditBox) qsshell_focus_edit_box(index);
}

void qsshell_focus_edit_box(int index) {
  // Focusing the owner again must not reload its text from the store, which would discard what has
  // been typed.
  if (index >= 0 && index == g.input_owner) return;
  if (index >= 0 && (g.buttons.at(size_t(index)).flags & kButtonDisabled)) return;
  if (g.input_owner >= 0) {
    const int old = g.input_owner;
    ShellButton& o = g.buttons[size_t(old)];
    // The old owner's handler runs while the input text and the owner index are still its own, so
    // it can still read them.
    if (o.focus_handler) o.focus_handler(old, 0);
    o.flags &= ~kButtonOwnsInput;
    for (int k = 0; k < o.control_count; ++k)
      qsshell_apply_button_flags(int(o.controls[size_t(k)]),
                                 k == 0 ? o.flags : o.flags & ~kButtonOwnsInput);
  }
  g.input_owner = -1;
  // A negative index or a button of another kind just ends the input of the old owner.
  if (index < 0 || g.buttons[size_t(index)].kind != kButtonEditBox) return;
  ShellButton& b = g.buttons[size_t(index)];
  g.input_owner = index;
  // The handler runs before the store is read, so a text it writes there is the one the box starts
  // with. A missing key leaves the box empty.
  if (b.focus_handler) b.focus_handler(index, 1);
  g.input.clear();
  const LoadedFields& f = b.def->fields;
  if (g.store) {
    store_push_section(g.store, f.texts[0].c_str());
    if (const char* text = store_get_string(g.store, f.texts[1].c_str(), nullptr))
      g.input.assign(text, std::min<size_t>(std::strlen(text), kEditBoxMaxChars));
    store_pop_section(g.store);
  }
  g.input_max = f.words[0];
  g.cursor_position = g.input.size();
  b.flags |= kButtonOwnsInput | kButtonChanged;
}

int qsshell_input_owner() { return g.input_owner; }
const char* qsshell_input_text() { return g.input.c_str(); }

// Puts a sliding plain button just off the screen, from where plain_update brings it in. The
// controls need their pixel rectangles first, since the distance comes from the box around all of
// them.
void qsshell_button_begin_frame(int index) {
  ShellButton& b = g.buttons.at(size_t(index));
  if (b.kind == kButtonEditBox) {
    b.flags = (b.flags & ~kButtonOwnsInput) | kButtonChanged;
    return;
  }
  if (b.kind != kButtonPlain || b.controls.empty()) return;
  int w, h;
  shell_screen_size(&w, &h);
  int max_right = INT32_MIN, min_left = INT32_MAX, max_bottom = INT32_MIN, min_top = INT32_MAX;
  for (uint32_t c : b.controls) {
    const PixelRect& r = g.controls[c].pixel;
    max_right = std::max(max_right, r.right);
    min_left = std::min(min_left, r.left);
    max_bottom = std::max(max_bottom, r.bottom);
    min_top = std::min(min_top, r.top);
  }
  switch (b.def->fields.words[0]) {
    // Directions 1 to 4 are left, right, top and bottom. Controls from x 100 to 220 get -220 for
    // the left, and 540 for the right of a screen 640 wide, so they touch the edge from outside.
    case 1: b.slide_x = -max_right; break;
    case 2: b.slide_x = w - min_left; break;
    case 3: b.slide_y = -max_bottom; break;
    case 4: b.slide_y = h - min_top; break;
    default: return;
  }
  for (uint32_t c : b.controls) {
    g.controls[c].slide_x = b.slide_x;
    g.controls[c].slide_y = b.slide_y;
  }
}

int qsshell_pressed_button() { return g.pressed; }
void qsshell_clear_pressed_button() { g.pressed = -1; }
