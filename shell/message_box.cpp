// The message box, quit and billboards.
#include "shell/message_box.h"

#include <string>
#include <vector>

#include "catalogue/version.h"
#include "core/etrace.h"
#include "devices/sndhand.h"
#include "shell/language_texts.h"
#include "shell/shell_commands.h"
#include "shell/shell_internal.h"
#include "store/store.h"
#include "store/thread_context.h"

namespace {

constexpr int kLongBoxLines = 4;
constexpr int kQuitQuestion = 552, kQuitOk = 768, kQuitCancel = 395;
constexpr int kReplaySaveOk = 560, kReplaySaveCancel = 84, kReplaySaveMessage = 544;

struct Billboard {
  const char* picture;
  uint32_t milliseconds;
};
constexpr Billboard kBillboards[] = {{"%smisc\\loading\\billboard0.tga", 15000},
                                     {"%smisc\\loading\\billboard1.tga", 15000},
                                     {"%smisc\\loading\\billboard2.tga", 7000}};

struct MessageBoxState {
  bool up = false;
  int page = -1;
  // The page below and the enabled flag of each of its buttons, while held.
  int saved_page = -1;
  std::vector<uint8_t> saved_enabled;
  ShellBoxCallback on_ok = nullptr, on_cancel = nullptr, on_yes = nullptr, on_no = nullptr;
  bool wait_box = false;
  std::string version;
};
MessageBoxState s;
ShellState& g = shell_state();

void set_text(const char* key, const char* text) {
  store_push_section(g.store, "message box");
  store_set_string(g.store, key, text ? text : "");
  store_pop_section(g.store);
}

void save_and_disable_buttons() {
  qsshell_restore_buttons();
  const int page = qsshell_current_page();
  if (page < 0) return;
  s.saved_page = page;
  const std::vector<uint32_t> buttons = g.pages[size_t(page)].buttons;
  s.saved_enabled.clear();
  for (uint32_t b : buttons)
    s.saved_enabled.push_back((g.buttons[b].flags & kButtonDisabled) ? 0 : 1);
  for (uint32_t b : buttons) qsshell_mark_button_enabled(int(b), 0);
}

// The box page's store text that shows `key` of "message box" (-1 none).
int message_control(int page, const char* key) {
  for (uint32_t c : g.pages[size_t(page)].controls) {
    const ShellControl& control = g.controls[c];
    if (control.type == kControlStoreText && control.def->fields.texts[1] == "message box" &&
        control.def->fields.texts[2] == key)
      return int(c);
  }
  return -1;
}

// A text's width in pixels in a control's font at the control's height, and
// the control's width; false when the control has no font to measure with.
bool measure(const ShellControl& c, const std::string& text, float* width, float* room) {
  const ShellFont* font = qsshell_font(c.font);
  if (!font || font->glyphs.empty()) return false;
  const FontGlyph& g0 = font->glyphs[0];
  if (g0.y1 <= g0.y0) return false;
  int w, h;
  shell_screen_size(&w, &h);
  const float height = float(h) * (c.def->rect.bottom - c.def->rect.top);
  CompiledText glyphs;
  qsshell_text_compile(c.font, text.c_str(), &glyphs);
  *width = qsshell_text_advance(c.font, int(glyphs.size()), glyphs.data(),
                                height / float(g0.y1 - g0.y0));
  *room = float(w) * (c.def->rect.right - c.def->rect.left);
  return true;
}

// One line cut at blanks into lines that fit the control (a word longer
// than the control is cut where it runs out); unchanged when it fits or
// the control is missing.
std::vector<std::string> wrap_line(const std::string& line, int control) {
  float width = 0, room = 0;
  if (control < 0 || !measure(g.controls[size_t(control)], line, &width, &room) || width <= room)
    return {line};
  const ShellControl& c = g.controls[size_t(control)];
  const auto fits = [&](const std::string& text) {
    float w = 0, r = 0;
    return measure(c, text, &w, &r) && w <= r;
  };
  std::vector<std::string> out;
  std::string current;
  size_t at = 0;
  while (at < line.size()) {
    const size_t blank = line.find(' ', at);
    const std::string word =
        line.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
    at = blank == std::string::npos ? line.size() : blank + 1;
    if (word.empty()) continue;
    const std::string joined = current.empty() ? word : current + " " + word;
    if (fits(joined)) {
      current = joined;
      continue;
    }
    if (!current.empty()) out.push_back(current);
    current = word;
    // A word wider than the control on its own is cut into pieces.
    while (current.size() > 1 && !fits(current)) {
      size_t n = current.size() - 1;
      while (n > 1 && !fits(current.substr(0, n))) --n;
      out.push_back(current.substr(0, n));
      current.erase(0, n);
    }
  }
  if (!current.empty()) out.push_back(current);
  if (out.empty()) out.push_back("");
  return out;
}

// A message's lines: split at its line feeds (a fifth line is the fatal
// `too_big`, when given), then each wrapped to the width of `control`.
std::vector<std::string> message_lines(const std::string& message, int control,
                                       const char* too_big) {
  std::vector<std::string> feeds(1);
  for (char c : message) {
    if (c != '\n') {
      feeds.back() += c;
      continue;
    }
    if (too_big && feeds.size() >= size_t(kLongBoxLines)) ETRACE_FATAL("%s", too_big);
    feeds.emplace_back();
  }
  std::vector<std::string> lines;
  for (const std::string& f : feeds)
    for (std::string& piece : wrap_line(f, control)) lines.push_back(std::move(piece));
  return lines;
}

// Writes the long box's four lines; wrapped lines past the fourth are left
// out.
void write_long_lines(const std::vector<std::string>& lines) {
  for (int i = 0; i < kLongBoxLines; ++i)
    set_text(format_temp("message text %d", i),
             size_t(i) < lines.size() ? lines[size_t(i)].c_str() : "");
}

// Steps shared by every box: buttons saved and disabled, the box up, its
// page found (`page_name`), its texts shown.
void open_box(const char* page_name) {
  const int page = qsshell_find_page(page_name);
  save_and_disable_buttons();
  s.up = true;
  s.page = page;
  s.on_ok = s.on_cancel = s.on_yes = s.on_no = nullptr;
  // The key or click that opened the box does not press one of its buttons:
  // Return, when it is still down, counts again only after it comes up.
  shell_hand_over_input(false);
  g.left_was_up = false;
  g.store_changed = true;
}

// The box's focus list: its buttons by their focus numbers, or all of them
// in their order when none has one.
void build_box_focus_list() {
  const std::vector<uint32_t>& buttons = g.pages[size_t(s.page)].buttons;
  std::vector<int>& list = g.box_focus_list;
  list.clear();
  size_t count = 0;
  for (uint32_t b : buttons) count += g.buttons[b].def->focus != 0;
  if (count == 0) {
    for (uint32_t b : buttons) list.push_back(int(b));
  } else {
    list.assign(count, -1);
    for (uint32_t b : buttons)
      if (const uint32_t n = g.buttons[b].def->focus; n && n <= count) list[n - 1] = int(b);
  }
  g.box_focus_position = 0;
}

// The box takes the keys: its edit box gets the typing (so no letter
// typed there presses a box button), else, with the pointer hidden, its
// first button is lit for Return.
void focus_box() {
  build_box_focus_list();
  for (uint32_t b : g.pages[size_t(s.page)].buttons) {
    if (g.buttons[b].kind != kButtonEditBox || (g.buttons[b].flags & kButtonDisabled)) continue;
    g.buttons[b].flags |= kButtonHighlighted | kButtonChanged;
    qsshell_focus_edit_box(int(b));
    return;
  }
  if (g.cursor_visible) return;
  for (int b : g.box_focus_list)
    if (b >= 0 && !(g.buttons[size_t(b)].flags & kButtonDisabled)) {
      for (uint32_t other : g.pages[size_t(s.page)].buttons)
        if (int(other) != b) qsshell_set_button_focus(int(other), 0);
      qsshell_set_button_focus(b, 1);
      return;
    }
}

void show_box_page() {
  qsshell_refresh_page_controls(s.page);
  for (uint32_t b : g.pages[size_t(s.page)].buttons) qsshell_button_begin_frame(int(b));
  focus_box();
}

// Opens a message or question box: a message with line feeds, or one too
// wide for the short page's line, goes to the long page, wrapped to its
// lines; one line that fits goes to the short page.
void open_text_box(const char* message, const char* short_page, const char* long_page,
                   const char* too_big) {
  const std::string text = message ? message : "";
  bool long_box = text.find('\n') != std::string::npos;
  if (!long_box) {
    const int short_index = qsshell_find_page(short_page);
    long_box = wrap_line(text, message_control(short_index, "message text")).size() > 1;
  }
  if (!long_box) {
    open_box(short_page);
    set_text("message text", text.c_str());
    return;
  }
  const int long_index = qsshell_find_page(long_page);
  const std::vector<std::string> lines =
      message_lines(text, message_control(long_index, "message text 0"), too_big);
  open_box(long_page);
  write_long_lines(lines);
}

// Closes the box; the callback the caller took out runs after.
void close_box() {
  // The box's edit box gives the typing back.
  if (s.page >= 0 && g.input_owner >= 0 && g.buttons[size_t(g.input_owner)].page == s.page)
    qsshell_focus_edit_box(-1);
  g.box_focus_list.clear();
  qsshell_restore_buttons();
  // The key or click that closed the box presses nothing on the page.
  shell_hand_over_input(false);
  s.up = false;
  s.page = -1;
  g.store_changed = true;
  if (s.wait_box) {
    s.wait_box = false;
    qsshell_set_button_enabled("_MessageBox", "pbMsgBoxOk", 1);
    qsshell_set_button_enabled("_LongMessageBox", "pbMsgBoxOk", 1);
  }
}

void run(ShellBoxCallback callback) {
  if (callback) callback();
}

}  // namespace

int qsshell_message_box(const char* message, const char* ok_text, ShellBoxCallback on_close) {
  open_text_box(message, "_MessageBox", "_LongMessageBox",
                "this message is too big to fit in a large message box");
  set_text("ok text", ok_text);
  // One answer: Escape closes the box as OK does.
  s.on_ok = s.on_cancel = on_close;
  show_box_page();
  return 2;
}

int qsshell_question_box(const char* message, const char* ok_text, const char* cancel_text,
                         ShellBoxCallback on_ok, ShellBoxCallback on_cancel) {
  open_text_box(message, "_QuestionBox", "_LongQuestionBox",
                "this message is too big to fit in a large question box");
  set_text("ok text", ok_text);
  set_text("cancel text", cancel_text);
  s.on_ok = on_ok;
  s.on_cancel = on_cancel;
  show_box_page();
  return 2;
}

int qsshell_yes_no_cancel_box(const char* message, const char* yes_text, const char* no_text,
                              const char* cancel_text, ShellBoxCallback on_yes,
                              ShellBoxCallback on_no, ShellBoxCallback on_cancel) {
  open_box("_YesNoCancelBox");
  set_text("message text", message);
  set_text("yes text", yes_text);
  set_text("no text", no_text);
  set_text("cancel text", cancel_text);
  s.on_yes = on_yes;
  s.on_no = on_no;
  s.on_cancel = on_cancel;
  show_box_page();
  return 2;
}

int qsshell_replay_save_box(ShellBoxCallback on_ok, ShellBoxCallback on_cancel) {
  open_box("_ReplaySaveBox");
  set_text("ok text", qsshell_text(kReplaySaveOk));
  set_text("cancel text", qsshell_text(kReplaySaveCancel));
  set_text("message text", qsshell_text(kReplaySaveMessage));
  s.on_ok = on_ok;
  s.on_cancel = on_cancel;
  show_box_page();
  return 2;
}

void qsshell_wait_box(const char* message) {
  qsshell_set_button_enabled("_MessageBox", "pbMsgBoxOk", 0);
  qsshell_set_button_enabled("_LongMessageBox", "pbMsgBoxOk", 0);
  qsshell_message_box(message, "", nullptr);
  s.wait_box = true;
}

void qsshell_close_wait_box() {
  ShellBoxCallback ok = s.on_ok, cancel = s.on_cancel;
  s.on_ok = s.on_cancel = nullptr;
  s.wait_box = true;  // the close enables the OK buttons again
  close_box();
  run(ok);
  run(cancel);
}

void qsshell_restore_buttons() {
  if (s.saved_page < 0) return;
  const int page = s.saved_page;
  s.saved_page = -1;
  // The page data may have been rebuilt since (a shell restart); the saved
  // states then belong to pages that no longer exist.
  if (size_t(page) < g.pages.size()) {
    const std::vector<uint32_t> buttons = g.pages[size_t(page)].buttons;
    for (size_t i = 0; i < buttons.size() && i < s.saved_enabled.size(); ++i)
      qsshell_mark_button_enabled(int(buttons[i]), s.saved_enabled[i]);
  }
  s.saved_enabled.clear();
}

int qsshell_message_box_up() { return s.up ? 1 : 0; }
int qsshell_message_box_page() { return s.up ? s.page : -1; }

void qsshell_draw_message_box() {
  if (!s.up || s.page < 0 || size_t(s.page) >= g.pages.size()) return;
  shell_set_state(11);
  qsshell_far_screen_depth(0);
  qsshell_draw_page(s.page);
  qsshell_far_screen_depth(1);
}

void msg_box_ok() {
  s.on_cancel = nullptr;
  close_box();
  ShellBoxCallback ok = s.on_ok;
  s.on_ok = nullptr;
  run(ok);
}

void msg_box_destroy() {
  close_box();
  s.on_ok = nullptr;
  ShellBoxCallback cancel = s.on_cancel;
  s.on_cancel = nullptr;
  run(cancel);
}

void msg_box_yes() {
  s.on_cancel = nullptr;
  close_box();
  s.on_ok = nullptr;
  run(s.on_yes);
}

void msg_box_no() {
  s.on_cancel = nullptr;
  close_box();
  s.on_ok = nullptr;
  run(s.on_no);
}

void quit_game() {
  const ShellCommandNeighbours& n = qsshell_command_neighbours();
  if (!n.quit_allowed || !n.quit_allowed()) return;
  qsshell_question_box(qsshell_text(kQuitQuestion), qsshell_text(kQuitOk),
                       qsshell_text(kQuitCancel), quit_game_confirmed, nullptr);
}

void quit_game_confirmed() {
  qsshell_show_billboards();
  sndhand_stop_interface_music();
  const ShellCommandNeighbours& n = qsshell_command_neighbours();
  // A confirmed quit is the program's success: status 0 to whatever started
  // it (a fatal error ends with 1).
  if (n.post_quit) n.post_quit(0);
}

int qsshell_show_billboards() {
  const ShellCommandNeighbours& n = qsshell_command_neighbours();
  if (!n.billboards_enabled || !n.billboards_enabled()) return 0;
  shell_quit_billboards_begin();
  for (const Billboard& b : kBillboards) {
    const std::string path = format_temp(b.picture, g.hooks.data_dir ? g.hooks.data_dir : "");
    qsshell_splash(path.c_str(), b.milliseconds);
  }
  return 0;
}

const char* version_string(int) {
  s.version = version_format(version_info);
  return s.version.c_str();
}

void message_box_test_reset() { s = MessageBoxState(); }
