// The message box, quit and billboards.
#include "shell/message_box.h"

#include <string>
#include <vector>

#include "core/catalogue/version.h"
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

// Splits a message at its line feeds into the long box's four lines; a
// fifth line is the fatal `too_big`.
void write_long_lines(const std::string& message, const char* too_big) {
  std::string lines[kLongBoxLines];
  int line = 0;
  for (char c : message) {
    if (c == '\n') {
      if (++line >= kLongBoxLines) ETRACE_FATAL("%s", too_big);
      continue;
    }
    lines[line] += c;
  }
  for (int i = 0; i < kLongBoxLines; ++i)
    set_text(format_temp("message text %d", i), lines[i].c_str());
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
  g.enter_latch = g.return_down ? kLatchHeld : kLatchNone;
  g.left_was_up = false;
  g.store_changed = true;
}

void show_box_page() {
  qsshell_refresh_page_controls(s.page);
  for (uint32_t b : g.pages[size_t(s.page)].buttons) qsshell_button_begin_frame(int(b));
}

// Opens a message or question box: a message with line feeds goes to the
// long page, one line to the short page.
void open_text_box(const char* message, const char* short_page, const char* long_page,
                   const char* too_big) {
  const std::string text = message ? message : "";
  const bool long_box = text.find('\n') != std::string::npos;
  open_box(long_box ? long_page : short_page);
  if (long_box)
    write_long_lines(text, too_big);
  else
    set_text("message text", text.c_str());
}

// Closes the box; the callback the caller took out runs after.
void close_box() {
  qsshell_restore_buttons();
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
  qsshell_question_box(qsshell_text(kQuitQuestion), qsshell_text(kQuitOk), qsshell_text(kQuitCancel),
                       quit_game_confirmed, nullptr);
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
