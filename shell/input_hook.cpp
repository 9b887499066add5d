// The shell's window hook, edit boxes, save-slot edit and back command.
#include "shell/input_hook.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "core/etrace.h"
#include "platform/window.h"
#include "shell/message_box.h"
#include "shell/shell_commands.h"
#include "shell/shell_internal.h"
#include "store/store.h"

namespace {

constexpr uint32_t kFirstHookKey = 8, kLastHookKey = 123;
constexpr float kHotkeyVolume = 0.6f;

struct HookState {
  int input_hold = 0;
  void (*escape_callback)() = nullptr;
  // The save-slot edit: the box being edited, its key's text when it got
  // the focus, and whether losing the focus writes that text back.
  int slot_box = -1;
  std::string slot_text;
  bool slot_restore = false;
};
HookState s;
ShellState& g = shell_state();

bool is_edit_box(int button) {
  return button >= 0 && size_t(button) < g.buttons.size() &&
         g.buttons[size_t(button)].kind == kButtonEditBox;
}

bool enabled(int button) { return !(g.buttons[size_t(button)].flags & kButtonDisabled); }

// The edit box that has the keyboard input and is enabled, or -1. Only an
// edit box the player sees takes the typing: one on the open box, or on the
// current page when no box is open. An edit box left behind on a page below
// (the lobby's chat line once the menus went back) takes nothing.
int focused_edit_box() {
  const int b = g.input_owner;
  if (!is_edit_box(b) || !enabled(b)) return -1;
  const int page = g.buttons[size_t(b)].page;
  const int seen = qsshell_message_box_up() ? qsshell_message_box_page() : qsshell_current_page();
  return page == seen ? b : -1;
}

bool font_draws(int button, uint8_t c) {
  const ShellButton& b = g.buttons[size_t(button)];
  if (b.controls.empty()) return false;
  const ShellFont* font = qsshell_font(g.controls[b.controls[0]].font);
  return font && font->has_glyph[c];
}

// Writes the input buffer to the edit box's key with its value type.
void write_input(int button) {
  if (!is_edit_box(button)) ETRACE_FATAL("attempt to save button input on non edit box button");
  const LoadedFields& f = g.buttons[size_t(button)].def->fields;
  Store* st = g.store;
  store_push_section(st, f.texts[0].c_str());
  const std::string& text = g.input;
  switch (f.words[1]) {
    case 0: store_set_string(st, f.texts[1].c_str(), text.c_str()); break;
    case 1: {
      int v = 0;
      const char* p = text.c_str();
      while (*p == ' ') ++p;
      std::from_chars(p + (*p == '+'), text.c_str() + text.size(), v);
      store_set_int(st, f.texts[1].c_str(), v);
      break;
    }
    case 2: {
      float v = 0;
      const char* p = text.c_str();
      while (*p == ' ') ++p;
      std::from_chars(p + (*p == '+'), text.c_str() + text.size(), v);
      store_set_float(st, f.texts[1].c_str(), v);
      break;
    }
    default: store_pop_section(st); ETRACE_FATAL("unknwn type");
  }
  store_pop_section(st);
  g.store_changed = true;
}

// Inserts one character at the cursor when the box has room.
bool insert(uint8_t c) {
  if (g.input.size() >= g.input_max || g.input.size() >= kEditBoxMaxChars) return false;
  g.input.insert(g.input.begin() + ptrdiff_t(g.cursor_position), char(c));
  ++g.cursor_position;
  return true;
}

uint8_t upper(uint8_t c) {
  if (c >= 'a' && c <= 'z') return uint8_t(c - 'a' + 'A');
  // Windows-1252 letters with accents: lower case 0xE0 .. 0xFE but 0xF7.
  if (c >= 0xE0 && c != 0xF7 && c != 0xFF) return uint8_t(c - 0x20);
  return c;
}

void play_press_sound(const ShellButton& b) {
  if (b.press_sample < 0) return;
  if (size_t(b.press_sample) >= g.samples.size())
    ETRACE_FATAL("attempt to play non-existant sample");
  const bool sounds = g.hooks.interface_sounds_on ? g.hooks.interface_sounds_on() != 0 : true;
  if (!sounds || !g.hooks.play_sample) return;
  const float volume = g.hooks.sound_volume ? g.hooks.sound_volume() : 1.0f;
  g.hooks.play_sample(g.samples[size_t(b.press_sample)].sample, volume * kHotkeyVolume);
}

// The text a box button shows: its first store text's value ("ok text" of
// "message box"), empty when it shows none.
std::string caption_text(const ShellButton& button) {
  for (uint32_t c : button.controls) {
    const ShellControl& control = g.controls[c];
    if (control.type != kControlStoreText || !g.store) continue;
    const LoadedFields& f = control.def->fields;
    store_push_section(g.store, f.texts[1].c_str());
    const char* text = store_get_string(g.store, f.texts[2].c_str(), "");
    std::string out = text ? text : "";
    store_pop_section(g.store);
    return out;
  }
  return "";
}

// A button's hotkey: the first character of its hotkey text; a box
// button's is the first letter of the caption it shows (SAVE, LOAD, OK),
// whatever the box page names.
char hotkey_of(const ShellButton& button, bool on_box) {
  if (on_box)
    for (char c : caption_text(button))
      if (c != ' ') return char(upper(uint8_t(c)));
  const MenuText& hot = button.def->fields.texts[0];
  return hot.empty() ? 0 : char(upper(uint8_t(hot[0])));
}

// A character as a hotkey of the current page's (or the box's) plain buttons.
void hotkey(uint8_t c) {
  const bool on_box = qsshell_message_box_up();
  const int page = on_box ? qsshell_message_box_page() : qsshell_current_page();
  if (page < 0) return;
  const char key = char(upper(c));
  if (key == ' ') return;
  const std::vector<uint32_t> buttons = g.pages[size_t(page)].buttons;
  for (uint32_t b : buttons) {
    const ShellButton& button = g.buttons[b];
    if (button.kind != kButtonPlain || !enabled(int(b))) continue;
    if (hotkey_of(button, on_box) != key) continue;
    play_press_sound(button);
    qsshell_run_script(qsshell_button_script(int(b)));
    return;
  }
}

void character(uint8_t c) {
  const int box = focused_edit_box();
  if (box >= 0 && font_draws(box, c)) {
    if (insert(c)) write_input(box);
    return;
  }
  hotkey(c);
}

void paste() {
  const int box = focused_edit_box();
  const ShellCommandNeighbours& n = qsshell_command_neighbours();
  if (box < 0 || !n.clipboard_text) return;
  const std::string text = n.clipboard_text();
  for (char c : text) {
    if (!font_draws(box, uint8_t(c))) continue;
    if (!insert(uint8_t(c))) break;
  }
  write_input(box);
}

// Clears the highlight of the page's buttons except `keep`.
void unfocus_others(int page, int keep) {
  for (uint32_t b : g.pages[size_t(page)].buttons)
    if (int(b) != keep && (g.buttons[b].flags & kButtonHighlighted))
      qsshell_set_button_focus(int(b), 0);
}

// Tab, Down (+1) and Up (-1): the next enabled entry of the focus list
// (the open box's while one is up).
void move_focus(int step) {
  const int page = shell_open_page();
  std::vector<int>& list = shell_walked_focus_list();
  const int n = int(list.size());
  if (page < 0 || n == 0) return;
  const bool only_show = g.cursor_visible;
  g.cursor_visible = false;
  int pos = std::clamp(shell_walked_focus_position(), 0, n - 1);
  auto usable = [&](int p) { return list[size_t(p)] >= 0 && enabled(list[size_t(p)]); };
  if (!only_show || !usable(pos)) {
    int tries = 0;
    do {
      if (!only_show || tries > 0 || !usable(pos)) pos = ((pos + step) % n + n) % n;
      ++tries;
    } while (!usable(pos) && tries <= n);
    if (!usable(pos)) return;
  }
  shell_walked_focus_position() = pos;
  const int b = list[size_t(pos)];
  unfocus_others(page, b);
  // The focus on another button takes the keys from the edit box that had
  // them: Return then presses that button, letters are its page's hotkeys.
  if (!is_edit_box(b) && g.input_owner >= 0) qsshell_focus_edit_box(-1);
  qsshell_set_button_focus(b, 1);
}

// Left and Right on a focused button pair: its first or second half.
void pair_half(bool second) {
  const std::vector<int>& list = shell_walked_focus_list();
  const int n = int(list.size());
  if (n == 0) return;
  const int b = list[size_t(std::clamp(shell_walked_focus_position(), 0, n - 1))];
  if (b < 0 || g.buttons[size_t(b)].kind != kButtonPair ||
      !(g.buttons[size_t(b)].flags & kButtonHighlighted))
    return;
  g.cursor_visible = false;
  const LoadedFields& f = g.buttons[size_t(b)].def->fields;
  const int first = int(f.words[0]), other = int(f.words[1]);
  ShellButton& on = g.buttons.at(size_t(second ? other : first));
  ShellButton& off = g.buttons.at(size_t(second ? first : other));
  on.flags |= kButtonHighlighted | kButtonChanged;
  off.flags = (off.flags & ~kButtonHighlighted) | kButtonChanged;
}

// Return presses the lit button of the page, or of the box while one is
// up. With none lit (the pointer over none of them) it first lights the
// current entry of the focus list, as the first Down would, so the first
// button needs no Down before it.
void light_current_entry() {
  const int page = shell_open_page();
  if (page < 0) return;
  for (uint32_t b : g.pages[size_t(page)].buttons)
    if (enabled(int(b)) && (g.buttons[b].flags & kButtonHighlighted)) return;
  g.cursor_visible = true;  // the first focus key only lights the entry
  move_focus(1);
}

// Whether the edit box does something on Return (sends the chat line,
// saves under the name): one without a script (a name typed for the page's
// lit Continue) leaves Return to the page.
bool acts_on_return(int box) {
  const uint32_t* script = qsshell_button_script(box);
  return script && script[0] != kScriptEnd;
}

// Return belongs to the edit box that has the focus and acts on it (its
// script runs; in a box only the replay name's reacts); otherwise it presses
// the lit button.
void enter() {
  const int box = focused_edit_box();
  if (box >= 0 && acts_on_return(box) &&
      (!qsshell_message_box_up() || g.buttons[size_t(box)].def->name == "ebReplayFileName")) {
    qsshell_run_script(qsshell_button_script(box));
    return;
  }
  if (g.enter_latch != kLatchHeld) g.enter_latch = kLatchPressed;
  if (box < 0) light_current_entry();
}

void escape() {
  if (qsshell_message_box_up()) {
    msg_box_destroy();
  } else if (s.escape_callback) {
    s.escape_callback();
  } else if (const int page = qsshell_current_page(); page >= 0) {
    qsshell_run_script(qsshell_page_script(page));
  }
}

void key_down(uint32_t key) {
  const int box = focused_edit_box();
  switch (key) {
    case plat::VK_BACK:
      if (box >= 0 && g.cursor_position > 0) {
        g.input.erase(g.cursor_position - 1, 1);
        --g.cursor_position;
        write_input(box);
      }
      break;
    case plat::VK_DELETE:
      if (box >= 0 && g.cursor_position < g.input.size()) {
        g.input.erase(g.cursor_position, 1);
        write_input(box);
      }
      break;
    case plat::VK_LEFT:
    case plat::VK_RIGHT:
      if (box >= 0) {
        if (key == plat::VK_LEFT && g.cursor_position > 0) --g.cursor_position;
        if (key == plat::VK_RIGHT && g.cursor_position < g.input.size()) ++g.cursor_position;
        g.store_changed = true;
      } else {
        pair_half(key == plat::VK_RIGHT);
      }
      break;
    case plat::VK_HOME:
    case plat::VK_END:
      if (box >= 0) {
        g.cursor_position = key == plat::VK_HOME ? 0 : g.input.size();
        g.store_changed = true;
      }
      break;
    case plat::VK_TAB:
    case plat::VK_DOWN: move_focus(1); break;
    case plat::VK_UP: move_focus(-1); break;
    case plat::VK_RETURN: enter(); break;
    case plat::VK_ESCAPE: escape(); break;
    case plat::VK_F12:
      if (qsshell_command_neighbours().screenshot) qsshell_command_neighbours().screenshot();
      break;
    default: break;
  }
}

}  // namespace

intptr_t qsshell_window_hook(plat::Window*, uint32_t message, uintptr_t wparam, intptr_t,
                             int* handled) {
  const bool key = message == plat::MSG_KEYDOWN || message == plat::MSG_CHAR;
  // Releasing Return frees the latch a box set while it was down; a press
  // not yet taken by the next frame stays (a quick tap comes up before it).
  if (wparam == plat::VK_RETURN && message == plat::MSG_KEYDOWN) g.return_down = true;
  if (wparam == plat::VK_RETURN && message == plat::MSG_KEYUP) {
    g.return_down = false;
    if (g.enter_latch == kLatchHeld) g.enter_latch = kLatchNone;
  }
  if (key && s.input_hold) {
    *handled = 1;
    return 0;
  }
  if (key && qsshell_key_callback()) {
    qsshell_key_callback()();
    *handled = 1;
    return 0;
  }
  switch (message) {
    case plat::MSG_CHAR:
      *handled = 1;
      character(uint8_t(wparam & 0xFF));
      return 0;
    case plat::MSG_COMMAND:
      if ((wparam & 0xFFFF) != plat::CMD_PASTE) return 1;
      *handled = 1;
      paste();
      return 0;
    case plat::MSG_KEYDOWN:
      if (wparam < kFirstHookKey || wparam > kLastHookKey) return 1;
      *handled = 1;
      key_down(uint32_t(wparam));
      return 0;
    default: return 1;
  }
}

void qsshell_set_input_hold(int hold) { s.input_hold = hold; }
void qsshell_clear_edit_text() {
  g.input.clear();
  g.cursor_position = 0;
}
int qsshell_input_held() { return s.input_hold ? 1 : 0; }
void qsshell_set_escape_callback(void (*callback)()) { s.escape_callback = callback; }

void save_slot_focus(int button, int focused) {
  if (!is_edit_box(button)) ETRACE_FATAL("save_slot_focus called with non edit box button!");
  const LoadedFields& f = g.buttons[size_t(button)].def->fields;
  Store* st = g.store;
  if (focused) {
    s.slot_box = button;
    store_push_section(st, f.texts[0].c_str());
    const char* text = store_get_string(st, f.texts[1].c_str(), "");
    s.slot_text = text ? text : "";
    if (s.slot_text == "Empty" || s.slot_text == "Save file name")
      store_set_string(st, f.texts[1].c_str(), "");
    store_pop_section(st);
    s.slot_restore = true;
    s.escape_callback = qsshell_text_input_done;
    g.store_changed = true;
    return;
  }
  if (s.slot_restore) {
    store_push_section(st, f.texts[0].c_str());
    store_set_string(st, f.texts[1].c_str(), s.slot_text.c_str());
    store_pop_section(st);
    g.store_changed = true;
  }
  s.slot_text.clear();
  s.slot_box = -1;
  s.escape_callback = nullptr;
  s.slot_restore = false;
}

void qsshell_set_slot_text_restore(int flag) { s.slot_restore = flag != 0; }

void qsshell_text_input_done() { qsshell_focus_edit_box(-1); }

void RVA_Hack_doautosave() {
  if (s.slot_box >= 0) {
    if (qsshell_message_box_up()) return;
    const int box = g.input_owner;
    if (is_edit_box(box)) {
      qsshell_run_script(qsshell_button_script(box));
      return;
    }
  }
  qsshell_focus_edit_box(-1);
  if (!qsshell_pop_page()) return;
  const ShellCommandNeighbours& n = qsshell_command_neighbours();
  const std::string top = qsshell_current_page_name();
  if (top == "GameMenu" && n.retire) n.retire();
  if (top == "SeasonMenu" && n.refresh_garage_car) n.refresh_garage_car();
}

void input_hook_test_reset() { s = HookState(); }
