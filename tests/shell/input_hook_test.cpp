// The shell's window hook: edit-box typing and pasting, hotkeys, focus keys,
// Enter and Escape; the save-slot edit and the back command.
#include <string>

#include "platform/window.h"
#include "shell/input_hook.h"
#include "shell/message_box.h"
#include "shell/shell_commands.h"
#include "store/store.h"
#include "tests/shell/menu_fixture.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/hook_fixture.h"

namespace {

std::string g_clipboard;
std::string clipboard() { return g_clipboard; }

class InputHookTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    ShellCommandNeighbours n = harmless_hooks<ShellCommandNeighbours>();
    n.clipboard_text = clipboard;
    qsshell_set_command_neighbours(n);
  }

  // "Main": an edit box "name" of `max` characters over the store key
  // player/name with value type `type`, and plain buttons "go" (hotkey G,
  // sets "went") and "other" (hotkey O); the page's escape script sets
  // "escaped".
  void load_page(uint32_t max, uint32_t type = 0, const char* focus_handler = "") {
    MenuSource src = pages({"Main", "Next"});
    MenuSourceControl text = fixture_control(kControlStoreText, "txtName");
    text.fields.texts = {"f.gff", "player", "name"};
    src.pages[0].controls = {text,
                             fixture_control(kControlImage, "picGo", {0.1f, 0.5f, 0.3f, 0.6f}),
                             fixture_control(kControlImage, "picOther", {0.5f, 0.5f, 0.7f, 0.6f})};
    MenuSourceButton edit = fixture_button(kButtonEditBox, "name", {"txtName"});
    edit.fields.words = {max, type, 0};
    edit.fields.texts = {"player", "name", focus_handler};
    edit.script.set_section("").set_int("entered", 1);
    edit.focus = 1;
    MenuSourceButton go = fixture_button(kButtonPlain, "go", {"picGo"});
    go.fields.texts[0] = "G";
    go.script.set_section("").set_int("went", 1);
    go.focus = 2;
    MenuSourceButton other = fixture_button(kButtonPlain, "other", {"picOther"});
    other.fields.texts[0] = "O";
    other.script.push_page("Next");
    other.focus = 3;
    src.pages[0].buttons = {edit, go, other};
    src.pages[0].script.set_section("").set_int("escaped", 1);
    store_push_section(store(), "player");
    store_set_string(store(), "name", "");
    store_pop_section(store());
    load(src);
  }

  int send(uint32_t message, uintptr_t wparam) {
    int handled = 0;
    qsshell_window_hook(nullptr, message, wparam, 0, &handled);
    return handled;
  }
  void type(const std::string& text) {
    for (char c : text) send(plat::MSG_CHAR, uint8_t(c));
  }
  void key(uint32_t vk) { send(plat::MSG_KEYDOWN, vk); }
  std::string stored(const char* section, const char* key) {
    store_push_section(store(), section);
    const char* v = store_get_string(store(), key, "");
    std::string out = v ? v : "";
    store_pop_section(store());
    return out;
  }
  int root_int(const char* key) {
    store_push_section(store(), "");
    const int v = store_get_int(store(), key, 0);
    store_pop_section(store());
    return v;
  }
};

TEST_F(InputHookTest, TypingEditsAtTheCursorAndStopsAtTheMaximum) {
  load_page(6);
  qsshell_focus_edit_box(0);
  type("Ace");
  EXPECT_EQ(stored("player", "name"), "Ace");
  key(plat::VK_HOME);
  type("X");
  key(plat::VK_END);
  key(plat::VK_BACK);
  EXPECT_EQ(stored("player", "name"), "XAc");
  key(plat::VK_LEFT);
  key(plat::VK_LEFT);
  key(plat::VK_DELETE);
  EXPECT_EQ(stored("player", "name"), "Xc");
  type("12345");  // room for four more
  EXPECT_EQ(stored("player", "name"), "X1234c");
  EXPECT_STREQ(qsshell_input_text(), "X1234c");
}

TEST_F(InputHookTest, PastingFillsTheBoxToItsMaximumWithDrawableCharacters) {
  load_page(8);
  qsshell_focus_edit_box(0);
  type("ab");
  g_clipboard = std::string(
      "c\x01"
      "defghijklmn");  // a control character the font cannot draw
  EXPECT_EQ(send(plat::MSG_COMMAND, plat::CMD_PASTE), 1);
  EXPECT_EQ(stored("player", "name"), "abcdefgh");
  // Other commands pass on.
  EXPECT_EQ(send(plat::MSG_COMMAND, plat::CMD_COPY), 0);
}

TEST_F(InputHookTest, IntegerAndFloatBoxesStoreNumbers) {
  load_page(8, 1);
  qsshell_focus_edit_box(0);
  type("42");
  store_push_section(store(), "player");
  EXPECT_EQ(store_get_int(store(), "name", -1), 42);
  store_pop_section(store());
  ShellFixture::TearDown();
  ShellFixture::SetUp();
  load_page(8, 2);
  qsshell_focus_edit_box(0);
  type("2.5");
  store_push_section(store(), "player");
  EXPECT_FLOAT_EQ(store_get_float(store(), "name", -1), 2.5f);
  store_pop_section(store());
}

TEST_F(InputHookTest, ACharacterTheFontLacksIsAHotkey) {
  load_page(8);
  qsshell_focus_edit_box(0);
  send(plat::MSG_CHAR, 0xE9);  // not in the font: no hotkey matches either
  EXPECT_EQ(stored("player", "name"), "");
  qsshell_focus_edit_box(-1);
  type("g");  // upper-cased, it is the hotkey of "go"
  EXPECT_EQ(root_int("went"), 1);
  qsshell_mark_button_enabled(2, 0);
  type("o");  // a disabled button does not answer
  EXPECT_STREQ(qsshell_current_page_name(), "Main");
  qsshell_mark_button_enabled(2, 1);
  type("O");
  EXPECT_STREQ(qsshell_current_page_name(), "Next");
}

TEST_F(InputHookTest, FocusKeysWalkTheEnabledEntriesAndWrap) {
  load_page(8);
  qsshell_set_pointer(600, 400, true);
  key(plat::VK_TAB);  // the cursor was visible: only shows the focus
  EXPECT_FALSE(qsshell_pointer().cursor_visible);
  EXPECT_EQ(qsshell_input_owner(), 0);
  qsshell_mark_button_enabled(1, 0);
  key(plat::VK_DOWN);  // "go" is disabled: on to "other"
  EXPECT_TRUE(qsshell_button(2).flags & kButtonHighlighted);
  EXPECT_FALSE(qsshell_button(0).flags & kButtonHighlighted);
  key(plat::VK_TAB);  // wraps to the edit box
  EXPECT_TRUE(qsshell_button(0).flags & kButtonHighlighted);
  key(plat::VK_UP);
  EXPECT_TRUE(qsshell_button(2).flags & kButtonHighlighted);
}

TEST_F(InputHookTest, EnterRunsTheEditBoxScriptAndPressesTheHighlightedButton) {
  load_page(8);
  qsshell_focus_edit_box(0);
  key(plat::VK_RETURN);
  EXPECT_EQ(root_int("entered"), 1);
  send(plat::MSG_KEYUP, plat::VK_RETURN);
  qsshell_focus_edit_box(-1);
  qsshell_set_pointer(600, 400, false);
  qsshell_set_button_focus(1, 1);
  key(plat::VK_RETURN);
  qsshell_poll_mouse();  // the next frame's poll takes Enter as a press
  qsshell_draw_page(0);
  ASSERT_EQ(qsshell_pressed_button(), 1);
}

// Return belongs to the edit box that acts on it: its script runs and the
// button lit beside it is not pressed. Over a lit button Return is a click:
// pressed at one poll, let go at the next, so nothing stays held.
TEST_F(InputHookTest, ReturnIsTheFocusedEditBoxsAloneAndElseAClick) {
  load_page(8);
  qsshell_set_pointer(600, 400, false);
  qsshell_set_button_focus(1, 1);
  qsshell_focus_edit_box(0);
  key(plat::VK_RETURN);
  send(plat::MSG_KEYUP, plat::VK_RETURN);
  EXPECT_EQ(root_int("entered"), 1);
  qsshell_poll_mouse();
  qsshell_draw_page(0);
  EXPECT_EQ(qsshell_pressed_button(), -1);
  qsshell_focus_edit_box(-1);
  key(plat::VK_RETURN);
  send(plat::MSG_KEYUP, plat::VK_RETURN);
  qsshell_poll_mouse();
  EXPECT_EQ(qsshell_pointer().left, kPointerPressed);
  qsshell_poll_mouse();
  EXPECT_EQ(qsshell_pointer().left, kPointerReleased);
}

// A hotkey text of more than one character answers its first; the focus
// keys take the typing from the edit box, so a letter is then a hotkey.
TEST_F(InputHookTest, AHotkeyTextAnswersItsFirstCharacterAndTheFocusKeysEndTheTyping) {
  MenuSource src = pages({"Main"});
  src.pages[0].controls = {fixture_control(kControlImage, "picGo", {0.1f, 0.5f, 0.3f, 0.6f})};
  MenuSourceButton go = fixture_button(kButtonPlain, "go", {"picGo"});
  go.fields.texts[0] = "GO";
  go.script.set_section("").set_int("went", 1);
  src.pages[0].buttons = {go};
  load(src);
  type("g");
  EXPECT_EQ(root_int("went"), 1);

  load_page(8);
  qsshell_set_pointer(600, 400, false);
  qsshell_focus_edit_box(0);
  key(plat::VK_DOWN);  // on to "go"
  EXPECT_EQ(qsshell_input_owner(), -1);
  type("o");  // the hotkey of "other", not a letter of the name
  EXPECT_EQ(stored("player", "name"), "");
  EXPECT_STREQ(qsshell_current_page_name(), "Next");
}

// With the pointer shown over no button nothing is lit: Return lights the
// first enabled entry of the focus list, as the first Down would, and the
// next frame presses it, even when the key came up before that frame.
TEST_F(InputHookTest, ReturnWithNothingLitPressesTheFirstEnabledEntry) {
  load_page(8);
  qsshell_mark_button_enabled(0, 0);  // the edit box: on to "go"
  qsshell_set_pointer(600, 400, true);
  key(plat::VK_RETURN);
  send(plat::MSG_KEYUP, plat::VK_RETURN);
  EXPECT_FALSE(qsshell_pointer().cursor_visible);
  qsshell_poll_mouse();
  qsshell_draw_page(0);
  EXPECT_EQ(qsshell_pressed_button(), 1);
}

TEST_F(InputHookTest, EscapeClosesABoxElseRunsTheCallbackElseThePageScript) {
  load_page(8);
  static int called = 0;
  called = 0;
  key(plat::VK_ESCAPE);
  EXPECT_EQ(root_int("escaped"), 1);
  qsshell_set_escape_callback([] { ++called; });
  key(plat::VK_ESCAPE);
  EXPECT_EQ(called, 1);
  qsshell_set_escape_callback(nullptr);
  // Keys outside the hook's range and other messages pass on.
  EXPECT_EQ(send(plat::MSG_KEYDOWN, 0x90), 0);
  EXPECT_EQ(send(plat::MSG_MOUSEMOVE, 0), 0);
  qsshell_set_input_hold(1);
  EXPECT_EQ(send(plat::MSG_CHAR, 'g'), 1);
  EXPECT_EQ(root_int("went"), 0);
  qsshell_set_input_hold(0);
}

TEST_F(InputHookTest, EscapeWhileEditingASaveSlotRestoresItsName) {
  load_page(12, 0, "save_slot_focus");
  store_push_section(store(), "player");
  store_set_string(store(), "name", "Empty");
  store_pop_section(store());
  qsshell_focus_edit_box(0);
  EXPECT_EQ(stored("player", "name"), "");  // "Empty" is cleared for typing
  type("Season one");
  key(plat::VK_ESCAPE);
  EXPECT_EQ(qsshell_input_owner(), -1);
  EXPECT_EQ(stored("player", "name"), "Empty");
  EXPECT_STREQ(qsshell_current_page_name(), "Main");
  EXPECT_EQ(root_int("escaped"), 0);
  // With the restore flag cleared (a confirmed save) the typed name stays.
  qsshell_focus_edit_box(0);
  type("Two");
  qsshell_set_slot_text_restore(0);
  qsshell_text_input_done();
  EXPECT_EQ(stored("player", "name"), "Two");
}

TEST_F(InputHookTest, SaveSlotFocusOnAPlainButtonStops) {
  load_page(8);
  EXPECT_FATAL(save_slot_focus(1, 1), "save_slot_focus called with non edit box button!");
}

TEST_F(InputHookTest, BackCommandPopsAndEndsTheCareerAtTheGameMenu) {
  MenuSource src = pages({"GameMenu", "SeasonMenu", "Main"});
  load(src);
  static int retired = 0, garage = 0;
  retired = garage = 0;
  ShellCommandNeighbours n = harmless_hooks<ShellCommandNeighbours>();
  n.retire = [] { ++retired; };
  n.refresh_garage_car = [] { ++garage; };
  qsshell_set_command_neighbours(n);
  qsshell_push_page(page("SeasonMenu"));
  qsshell_push_page(page("Main"));
  RVA_Hack_doautosave();
  EXPECT_STREQ(qsshell_current_page_name(), "SeasonMenu");
  EXPECT_EQ(garage, 1);
  RVA_Hack_doautosave();
  EXPECT_STREQ(qsshell_current_page_name(), "GameMenu");
  EXPECT_EQ(retired, 1);
}

}  // namespace
