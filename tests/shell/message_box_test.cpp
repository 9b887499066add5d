// The message box, the quit question and the billboards.
#include <string>
#include <vector>

#include "platform/window.h"
#include "shell/input_hook.h"
#include "shell/message_box.h"
#include "shell/shell_commands.h"
#include "store/store.h"
#include "tests/shell/menu_fixture.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/hook_fixture.h"

namespace {

// The neighbour hooks are lambdas without captures and a plain function, so they reach the test
// through this one global: they write down what was called and answer with the values set here.
struct Seen {
  std::vector<std::string> log;
  // Starts at -1 because the shell posts 0 on quitting; the two must differ for a test to see that
  // a quit was posted.
  int quit_code = -1;
  int allowed = 1, billboards = 1;
};
Seen seen;

// Logs path and duration in one string, so a single comparison covers both along with the order of
// the calls.
int splash(const char* path, uint32_t ms) {
  seen.log.push_back(std::string(path) + " " + std::to_string(ms));
  return 1;
}

class MessageBoxTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    // The global outlives a test, so records and answers of the previous one are wiped before the
    // hooks can run.
    seen = Seen();
    // Starts from hooks that do nothing harmful and replaces just those the tests watch; the same
    // goes for the start hooks below.
    ShellCommandNeighbours n = harmless_hooks<ShellCommandNeighbours>();
    n.quit_allowed = [] { return seen.allowed; };
    n.billboards_enabled = [] { return seen.billboards; };
    n.post_quit = [](int code) { seen.quit_code = code; };
    qsshell_set_command_neighbours(n);
    ShellStartNeighbours start = harmless_hooks<ShellStartNeighbours>();
    start.show_splash_screen = splash;
    qsshell_set_start_neighbours(start);
    // "Main" with three buttons (the second disabled by the test), and the
    // box pages with their OK and Cancel buttons.
    MenuSource src = pages({"Main", "_MessageBox", "_LongMessageBox", "_QuestionBox",
                            "_LongQuestionBox", "_YesNoCancelBox", "_ReplaySaveBox"});
    // Main is the first page, so these buttons get the global numbers 0, 1 and 2, which the tests
    // use directly.
    for (const char* name : {"one", "two", "three"}) {
      src.pages[0].controls.push_back(fixture_control(kControlImage, std::string("pic") + name));
      src.pages[0].buttons.push_back(
          fixture_button(kButtonPlain, name, {std::string("pic") + name}));
    }
    // Skips Main. The box pages share the names picOk and pbMsgBoxOk, so a lookup always needs the
    // page as well.
    for (size_t p = 1; p < src.pages.size(); ++p) {
      src.pages[p].controls.push_back(
          fixture_control(kControlImage, "picOk", {0.2f, 0.6f, 0.4f, 0.7f}));
      MenuSourceButton ok = fixture_button(kButtonPlain, "pbMsgBoxOk", {"picOk"});
      ok.script.command("msg_box_ok");
      src.pages[p].buttons.push_back(ok);
    }
    // Derived fixtures change the pages here, after the common buttons exist and before the menu
    // is loaded; a later change would not reach the shell.
    add_to_boxes(src);
    load(src);
  }
  virtual void add_to_boxes(MenuSource&) {}
  // Reads a text of the open box from the store. The value is copied into a string before the
  // section is popped, and a null result counts as empty.
  std::string text(const char* key) {
    store_push_section(store(), "message box");
    const char* v = store_get_string(store(), key, "");
    std::string out = v ? v : "";
    store_pop_section(store());
    return out;
  }
  bool enabled(int button) { return !(qsshell_button(button).flags & kButtonDisabled); }
};

// Covers the choice between the short and the long page: one line goes to the short one, two to
// four lines to the long one, and a fifth line is a fatal stop.
TEST_F(MessageBoxTest, LongMessagesSplitIntoFourLinesAndAFifthStops) {
  qsshell_message_box("one\ntwo\nthree\nfour", "Ok", nullptr);
  EXPECT_EQ(qsshell_message_box_page(), page("_LongMessageBox"));
  EXPECT_EQ(text("message text 0"), "one");
  EXPECT_EQ(text("message text 3"), "four");
  qsshell_question_box("a\nb", "Ok", "Cancel", nullptr, nullptr);
  EXPECT_EQ(qsshell_message_box_page(), page("_LongQuestionBox"));
  EXPECT_EQ(text("message text 1"), "b");
  // The first box left "three" under this key, so an empty text shows that a new box clears the
  // lines it does not use.
  EXPECT_EQ(text("message text 2"), "");
  qsshell_message_box("short", "Ok", nullptr);
  EXPECT_EQ(qsshell_message_box_page(), page("_MessageBox"));
  // The short page has a single text under a key without a number.
  EXPECT_EQ(text("message text"), "short");
  EXPECT_FATAL(qsshell_message_box("1\n2\n3\n4\n5", "Ok", nullptr),
               "this message is too big to fit in a large message box");
  EXPECT_FATAL(qsshell_question_box("1\n2\n3\n4\n5", "Ok", "No", nullptr, nullptr),
               "this message is too big to fit in a large question box");
}

// Boxes whose message lines are store texts 0.4 of the screen wide in the
// fixture's font: 33 of its characters fit a line.
class MessageBoxWrapTest : public MessageBoxTest {
 protected:
  static constexpr size_t kFit = 33;
  void add_to_boxes(MenuSource& src) override {
    const auto line = [](const std::string& name, const std::string& key, float top) {
      MenuSourceControl c =
          fixture_control(kControlStoreText, name, {0.3f, top, 0.7f, top + 0.04f});
      c.fields.texts = {"f.gff", "message box", key};
      c.fields.words = {2, 0, 0};
      return c;
    };
    // The short pages get one text and the long ones four. Their tops lie 0.05 apart and each is
    // 0.04 high, so the lines do not overlap.
    for (MenuSourcePage& p : src.pages) {
      if (p.name == "_MessageBox" || p.name == "_QuestionBox")
        p.controls.push_back(line("txtMessage", "message text", 0.4f));
      if (p.name == "_LongMessageBox" || p.name == "_LongQuestionBox")
        for (int i = 0; i < 4; ++i)
          p.controls.push_back(line("txtMessage" + std::to_string(i),
                                    "message text " + std::to_string(i), 0.3f + 0.05f * float(i)));
    }
    // Runs before SetUp loads the menu, so the text controls find their keys in the store from the
    // start.
    store_push_section(store(), "message box");
    for (const char* key : {"message text", "message text 0", "message text 1", "message text 2",
                            "message text 3", "ok text", "cancel text"})
      store_set_string(store(), key, "");
    store_pop_section(store());
  }
  // Gives four entries at all times, empty ones included, so that a comparison also shows which
  // lines were left blank.
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (int i = 0; i < 4; ++i) out.push_back(text(("message text " + std::to_string(i)).c_str()));
    return out;
  }
};

TEST_F(MessageBoxWrapTest, ALongLineWrapsAtBlanksInsideTheLongBox) {
  const std::string message =
      "error : This server is for a different application, please choose another";
  // The message has no line feed, yet it takes the long page because it needs wrapping. The first
  // line ends after 28 characters, since " different" would bring it to 38, past the 33 that fit;
  // the second ends at 29, as " choose" would make 36.
  qsshell_message_box(message.c_str(), "Ok", nullptr);
  EXPECT_EQ(qsshell_message_box_page(), page("_LongMessageBox"));
  const std::vector<std::string> got = lines();
  EXPECT_EQ(got, (std::vector<std::string>{"error : This server is for a",
                                           "different application, please", "choose another", ""}));
  for (const std::string& l : got) EXPECT_LE(l.size(), kFit) << l;
}

TEST_F(MessageBoxWrapTest, LineFeedsStayLineBreaksAndEachLineWraps) {
  // "Leave?" stays alone although more words would fit beside it. The second part breaks after 27
  // characters, because " without" would make 35.
  qsshell_question_box("Leave?\nThe race you are in goes on without you, all laps of it", "Yes",
                       "No", nullptr, nullptr);
  EXPECT_EQ(qsshell_message_box_page(), page("_LongQuestionBox"));
  EXPECT_EQ(lines(), (std::vector<std::string>{"Leave?", "The race you are in goes on",
                                               "without you, all laps of it", ""}));
}

TEST_F(MessageBoxWrapTest, AWordWiderThanTheBoxIsCutAndAShortLineStaysShort) {
  // Without a blank to break at, the 40 characters are cut at the width: 33 on the first line and
  // 7 on the second.
  const std::string word(40, 'w');
  qsshell_message_box(word.c_str(), "Ok", nullptr);
  EXPECT_EQ(lines(), (std::vector<std::string>{word.substr(0, kFit), word.substr(kFit), "", ""}));
  qsshell_message_box("A short notice", "Ok", nullptr);
  EXPECT_EQ(qsshell_message_box_page(), page("_MessageBox"));
  EXPECT_EQ(text("message text"), "A short notice");
  // Wrapped lines past the fourth are left out; they never stop the game.
  const std::string many = std::string(5 * kFit, 'x');
  // 165 characters make five lines of 33. The fourth must be full and the fifth is dropped,
  // whereas five lines made by line feeds are a fatal stop.
  qsshell_message_box(many.c_str(), "Ok", nullptr);
  EXPECT_EQ(lines()[3], std::string(kFit, 'x'));
}

TEST_F(MessageBoxTest, CancelRestoresTheButtonsAsTheyWereAndRunsItsCallback) {
  static int cancels = 0, oks = 0;
  // Statics keep their values when the test is repeated in one process, so they are reset here.
  cancels = oks = 0;
  // Disabled before a box opens: closing the box must put back this state, not simply enable
  // everything.
  qsshell_mark_button_enabled(1, 0);
  qsshell_question_box(
      "Sure?", "Yes", "No", [] { ++oks; }, [] { ++cancels; });
  EXPECT_EQ(qsshell_message_box_up(), 1);
  EXPECT_FALSE(enabled(0));
  EXPECT_FALSE(enabled(2));
  // A second box keeps the first one's saved states.
  qsshell_question_box(
      "Really?", "Yes", "No", [] { ++oks; }, [] { ++cancels; });
  // Both boxes were given callbacks, but the second took the place of the first, so closing counts
  // one cancel and not two.
  msg_box_destroy();
  EXPECT_EQ(qsshell_message_box_up(), 0);
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(oks, 0);
  EXPECT_TRUE(enabled(0));
  // Had the second box saved the states afresh, buttons 0 and 2 would have been stored as disabled
  // and stayed so; this one shows that the old state was kept rather than overwritten.
  EXPECT_FALSE(enabled(1));
  EXPECT_TRUE(enabled(2));
  // A box command without a callback only closes the box.
  qsshell_message_box("Done", "Ok", nullptr);
  msg_box_ok();
  EXPECT_EQ(qsshell_message_box_up(), 0);
  // An OK box has one answer: closing it otherwise (Escape) gives it too.
  qsshell_message_box("Lost", "Ok", [] { ++oks; });
  msg_box_destroy();
  EXPECT_EQ(qsshell_message_box_up(), 0);
  EXPECT_EQ(oks, 1);
  EXPECT_EQ(cancels, 1);
}

// A press counts for the box only if it began after the box opened. The test holds the button
// across the opening, then releases it and presses again.
TEST_F(MessageBoxTest, TheClickThatOpensABoxDoesNotPressItsButton) {
  static bool down = false;
  down = true;
  hooks_.poll_pointer = [](ShellPointerSample* out) { out->left = down; };
  qsshell_set_neighbours(hooks_);
  // This poll has to come before the box opens, so that the shell already knows the button as
  // held.
  qsshell_poll_mouse();  // the press that opened the box
  qsshell_message_box("Saved", "Ok", nullptr);
  const ShellControlView ok = qsshell_control(qsshell_find_control(page("_MessageBox"), "picOk"));
  // Two pixels inside the corner of OK, so that position cannot be the reason why nothing is
  // pressed.
  qsshell_set_pointer(ok.pixel.left + 2, ok.pixel.top + 2, true);
  qsshell_poll_mouse();  // still held
  qsshell_draw_message_box();
  EXPECT_EQ(qsshell_pressed_button(), -1);
  down = false;
  // The release must be seen by a poll of its own; without it the shell would take the two presses
  // for one long hold.
  qsshell_poll_mouse();
  down = true;
  qsshell_poll_mouse();  // a new press
  qsshell_draw_message_box();
  EXPECT_EQ(qsshell_pressed_button(), qsshell_find_button(page("_MessageBox"), "pbMsgBoxOk"));
}

// Return held down as a box opens (its key repeats) does not press the
// box's OK until it has come up; a box opened by another key takes the
// first Return.
TEST_F(MessageBoxTest, ReturnHeldAsABoxOpensCountsOnlyAfterItsRelease) {
  hooks_.poll_pointer = [](ShellPointerSample*) {};
  qsshell_set_neighbours(hooks_);
  const int ok = qsshell_find_button(page("_MessageBox"), "pbMsgBoxOk");
  // Sends the key through the window hook as the system would; whether the hook reports it handled
  // does not matter here.
  const auto return_key = [](uint32_t message) {
    int handled = 0;
    qsshell_window_hook(nullptr, message, plat::VK_RETURN, 0, &handled);
  };
  const auto frame = [&] {
    qsshell_set_pointer(0, 0, false);
    // The OK button of this fixture has no focus number, so the focus is set by hand for Return to
    // have a target.
    qsshell_set_button_focus(ok, 1);
    qsshell_poll_mouse();
    qsshell_draw_message_box();
  };
  return_key(plat::MSG_KEYDOWN);
  qsshell_message_box("Saved", "Ok", nullptr);
  return_key(plat::MSG_KEYDOWN);  // a repeat
  frame();
  EXPECT_EQ(qsshell_pressed_button(), -1);
  return_key(plat::MSG_KEYUP);
  return_key(plat::MSG_KEYDOWN);
  frame();
  EXPECT_EQ(qsshell_pressed_button(), ok);

  // Clears the first half's result, so that the last check cannot pass on a leftover.
  qsshell_clear_pressed_button();
  return_key(plat::MSG_KEYUP);
  qsshell_message_box("Saved", "Ok", nullptr);
  return_key(plat::MSG_KEYDOWN);
  return_key(plat::MSG_KEYUP);  // a quick tap, up before the next frame
  frame();
  EXPECT_EQ(qsshell_pressed_button(), ok);
}

// The question box with OK and Cancel in its focus list, and the replay
// save box with its name's edit box; the box buttons answer O and C.
class MessageBoxKeysTest : public MessageBoxTest {
 protected:
  void add_to_boxes(MenuSource& src) override {
    for (MenuSourcePage& p : src.pages) {
      // The other pages keep the plain OK button from SetUp.
      if (p.name != "_QuestionBox" && p.name != "_ReplaySaveBox") continue;
      // Button 0 is the OK added by SetUp; O replaces the helper's default key. Focus numbers on a
      // page must run from 1 without gaps, hence 1 here and 2 for Cancel.
      p.buttons[0].fields.texts[0] = "O";
      p.buttons[0].focus = 1;
      p.controls.push_back(fixture_control(kControlImage, "picCancel", {0.5f, 0.6f, 0.7f, 0.7f}));
      MenuSourceButton cancel = fixture_button(kButtonPlain, "pbMsgBoxCancel", {"picCancel"});
      cancel.fields.texts[0] = "C";
      cancel.focus = 2;
      cancel.script.command("msg_box_destroy");
      p.buttons.push_back(cancel);
      if (p.name != "_ReplaySaveBox") continue;
      MenuSourceControl name =
          fixture_control(kControlStoreText, "txtReplayName", {0.3f, 0.45f, 0.7f, 0.5f});
      name.fields.texts = {"f.gff", "replays", "save name"};
      p.controls.push_back(name);
      MenuSourceButton edit = fixture_button(kButtonEditBox, "ebReplayFileName", {"txtReplayName"});
      edit.fields.words = {63, 0, 0};
      edit.fields.texts = {"replays", "save name", ""};
      // Return in the edit box runs this command, so finishing the name answers the box just as OK
      // does.
      edit.script.command("msg_box_ok");
      p.buttons.push_back(edit);
    }
    store_push_section(store(), "replays");
    store_set_string(store(), "save name", "");
    store_pop_section(store());
  }
  void key(uint32_t message, uintptr_t code) {
    int handled = 0;
    qsshell_window_hook(nullptr, message, code, 0, &handled);
  }
  // Return pressed and released, then the box's frame: the button it pressed.
  int press_return() {
    key(plat::MSG_KEYDOWN, plat::VK_RETURN);
    key(plat::MSG_KEYUP, plat::VK_RETURN);
    qsshell_poll_mouse();
    qsshell_draw_message_box();
    // Read before it is cleared; the clearing keeps one press from being reported again by the
    // next call.
    const int pressed = qsshell_pressed_button();
    qsshell_clear_pressed_button();
    return pressed;
  }
  bool lit(int button) { return qsshell_button(button).flags & kButtonHighlighted; }
};

TEST_F(MessageBoxKeysTest, ReturnPressesTheFocusedButtonOfTheBox) {
  hooks_.poll_pointer = [](ShellPointerSample*) {};
  qsshell_set_neighbours(hooks_);
  const int ok = qsshell_find_button(page("_QuestionBox"), "pbMsgBoxOk");
  const int cancel = qsshell_find_button(page("_QuestionBox"), "pbMsgBoxCancel");
  // The pointer hidden: the box opens with its first button lit.
  qsshell_set_pointer(0, 0, false);
  qsshell_question_box("Leave?", "Ok", "Cancel", nullptr, nullptr);
  // Checked before a frame is drawn: opening the box lights the button by itself.
  EXPECT_TRUE(lit(ok));
  EXPECT_EQ(press_return(), ok);
  // Down moves to Cancel, Up back to OK, within the box.
  qsshell_question_box("Leave?", "Ok", "Cancel", nullptr, nullptr);
  key(plat::MSG_KEYDOWN, plat::VK_DOWN);
  EXPECT_TRUE(lit(cancel));
  EXPECT_FALSE(lit(ok));
  EXPECT_EQ(press_return(), cancel);
  // The same box is still open here, because press_return only takes note of the pressed button
  // and runs no command.
  key(plat::MSG_KEYDOWN, plat::VK_UP);
  EXPECT_TRUE(lit(ok));
  // The pointer shown over neither: Return lights the first and presses it.
  qsshell_set_pointer(2, 2, true);
  qsshell_question_box("Leave?", "Ok", "Cancel", nullptr, nullptr);
  qsshell_draw_message_box();
  EXPECT_FALSE(lit(ok));
  EXPECT_EQ(press_return(), ok);
}

TEST_F(MessageBoxKeysTest, TheReplayNameIsTypedAndReturnSavesIt) {
  static int saved = 0;
  saved = 0;
  qsshell_replay_save_box([] { ++saved; }, nullptr);
  const int name = qsshell_find_button(page("_ReplaySaveBox"), "ebReplayFileName");
  // The edit box takes the keyboard as the box opens, without a click.
  EXPECT_EQ(qsshell_input_owner(), name);
  // O and C are the box buttons' keys: typed here they are the name's.
  for (char c : std::string("Oval Cup")) key(plat::MSG_CHAR, uint8_t(c));
  EXPECT_EQ(qsshell_message_box_up(), 1);
  EXPECT_EQ(std::string(qsshell_input_text()), "Oval Cup");
  // No frame is polled or drawn after this key, so the box must close from within the window hook.
  key(plat::MSG_KEYDOWN, plat::VK_RETURN);
  EXPECT_EQ(qsshell_message_box_up(), 0);
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(qsshell_input_owner(), -1);
  store_push_section(store(), "replays");
  // Saving has to leave the typed name in the store, where the edit box's section and key point.
  EXPECT_STREQ(store_get_string(store(), "save name", ""), "Oval Cup");
  store_pop_section(store());
}

TEST_F(MessageBoxTest, YesAndNoRunTheirCallbacks) {
  static std::string said;
  said.clear();
  qsshell_yes_no_cancel_box(
      "Save first?", "Yes", "No", "Cancel", [] { said += "yes"; }, [] { said += "no"; },
      [] { said += "cancel"; });
  EXPECT_EQ(text("yes text"), "Yes");
  // An answer closes the box, so it is opened anew for the second one.
  msg_box_yes();
  qsshell_yes_no_cancel_box(
      "Save first?", "Yes", "No", "Cancel", [] { said += "yes"; }, [] { said += "no"; },
      [] { said += "cancel"; });
  msg_box_no();
  // One string for three callbacks shows their order, that each answer ran once, and that cancel
  // was not run along with them.
  EXPECT_EQ(said, "yesno");
}

TEST_F(MessageBoxTest, WaitBoxHasNoUsableOkUntilItCloses) {
  qsshell_wait_box("Press a key");
  const int ok = qsshell_find_button(page("_MessageBox"), "pbMsgBoxOk");
  const int long_ok = qsshell_find_button(page("_LongMessageBox"), "pbMsgBoxOk");
  EXPECT_FALSE(enabled(ok));
  // The text fits the short page, yet the OK of the long page is disabled as well, and closing
  // must enable both again.
  EXPECT_FALSE(enabled(long_ok));
  qsshell_close_wait_box();
  EXPECT_EQ(qsshell_message_box_up(), 0);
  EXPECT_TRUE(enabled(ok));
  EXPECT_TRUE(enabled(long_ok));
  EXPECT_TRUE(enabled(0));
}

TEST_F(MessageBoxTest, QuitAsksOnceStartedAndConfirmingShowsTheBillboardsThenPostsTheQuit) {
  // While quitting is not allowed the request is dropped without a question.
  seen.allowed = 0;
  quit_game();
  EXPECT_EQ(qsshell_message_box_up(), 0);
  seen.allowed = 1;
  qsshell_pop_page();  // popping the only page asks too
  EXPECT_EQ(qsshell_message_box_page(), page("_QuestionBox"));
  msg_box_ok();
  // Moves from -1 to 0 only if the quit was posted.
  EXPECT_EQ(seen.quit_code, 0);
  const std::vector<std::string> expected = {data_dir_ + "misc\\loading\\billboard0.tga 15000",
                                             data_dir_ + "misc\\loading\\billboard1.tga 15000",
                                             data_dir_ + "misc\\loading\\billboard2.tga 7000"};
  // Comparing the whole log fixes the order and the durations, and shows that nothing else was put
  // on the screen.
  EXPECT_EQ(seen.log, expected);
  // "-nocredits": no billboards.
  seen = Seen();
  // The reset before this also put the quit code back to -1, so the 0 checked below must come from
  // the second quit.
  seen.billboards = 0;
  quit_game();
  msg_box_ok();
  EXPECT_TRUE(seen.log.empty());
  EXPECT_EQ(seen.quit_code, 0);
}

TEST_F(MessageBoxTest, MissingBoxPageStops) {
  // Calls the base class by name to start the shell over without this fixture's own SetUp, which
  // would load the box pages again. The pair keeps set-up and tear-down balanced for the final
  // TearDown.
  ShellFixture::TearDown();
  ShellFixture::SetUp();
  load(pages({"Main"}));
  EXPECT_FATAL(qsshell_message_box("x", "Ok", nullptr), "Page _MessageBox does not exist");
}

}  // namespace
