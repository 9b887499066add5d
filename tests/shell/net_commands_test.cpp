// The player's identity for a network game and the network error box.
#include "shell/net_commands.h"

#include <string>

#include "shell/message_box.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/shell/menu_fixture.h"
#include "tests/shell/shell_fixture.h"

namespace {

// Works with two stores: player() writes the name and number to the shell store, and comms_name()
// and comms_number() read the result back from main_store.
class NetCommands : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    // The global is swapped for an empty store so that settings of one test can't reach the next;
    // the old pointer is kept for TearDown.
    saved_main_ = main_store;
    main_store = store_create();
    MenuSource src =
        pages({"MainMenu", "NetEnterName", "NetGameList", "_MessageBox", "_LongMessageBox"});
    // Index 3 is "_MessageBox" and 4 "_LongMessageBox", so this start depends on the order of the
    // names above.
    for (size_t p = 3; p < src.pages.size(); ++p) {
      src.pages[p].controls.push_back(
          fixture_control(kControlImage, "picOk", {0.2f, 0.6f, 0.4f, 0.7f}));
      MenuSourceButton ok = fixture_button(kButtonPlain, "pbMsgBoxOk", {"picOk"});
      ok.script.command("msg_box_ok");
      src.pages[p].buttons.push_back(ok);
    }
    load(src);
  }
  void TearDown() override {
    // Free before restoring: the other way round the saved store would be freed and the test's own
    // one lost.
    store_free(main_store);
    main_store = saved_main_;
    ShellFixture::TearDown();
  }
  // A null name leaves the key unset, which differs from an empty name. The number goes in as
  // text, though comms_number() reads the result as an integer.
  void player(const char* name, const char* number) {
    store_push_section(store(), "player data");
    if (name) store_set_string(store(), "player name", name);
    store_set_string(store(), "player number", number);
    store_pop_section(store());
  }
  std::string comms_name() {
    store_push_section(main_store, "comms settings");
    const char* v = store_get_string(main_store, "player name", "");
    // Copied before the section is popped, so the result doesn't depend on the store's pointer.
    std::string out = v ? v : "";
    store_pop_section(main_store);
    return out;
  }
  int comms_number() {
    store_push_section(main_store, "comms settings");
    // The default of -1 lies outside 0 to 99, so a number that was not written can't pass for one
    // clamped to 0.
    const int v = store_get_int(main_store, "player number", -1);
    store_pop_section(main_store);
    return v;
  }
  std::string message(const char* key = "message text") {
    store_push_section(store(), "message box");
    const char* v = store_get_string(store(), key, "");
    std::string out = v ? v : "";
    store_pop_section(store());
    return out;
  }
  Store* saved_main_ = nullptr;
};

TEST_F(NetCommands, IdentityGoesToTheCommsSettingsWithTheNumberClamped) {
  player("Ace", "150");
  set_comms_player_identity();
  EXPECT_EQ(comms_name(), "Ace");
  EXPECT_EQ(comms_number(), 99);
  player("Ace", "-3");
  set_comms_player_identity();
  EXPECT_EQ(comms_number(), 0);
  player("Ace", "42");
  set_comms_player_identity();
  EXPECT_EQ(comms_number(), 42);
}

TEST_F(NetCommands, IdentityWithoutANameStops) {
  player(nullptr, "1");
  EXPECT_FATAL(set_comms_player_identity(), "error retrieving player network name");
}

TEST_F(NetCommands, ErrorBoxShowsTheMessageAndOkGoesBackToTheNamePage) {
  // The stack is now MainMenu, NetEnterName, NetGameList; OK has to drop the box and NetGameList
  // as well.
  qsshell_push_page(page("NetEnterName"));
  qsshell_push_page(page("NetGameList"));
  net_error_box("Unable to reach %s\n(%d)", "the server", 7);
  ASSERT_EQ(qsshell_message_box_up(), 1);
  // The line feed is the long box's line break.
  EXPECT_STREQ(qsshell_page_name(qsshell_message_box_page()), "_LongMessageBox");
  EXPECT_EQ(message("message text 0"), "Unable to reach the server");
  EXPECT_EQ(message("message text 1"), "(7)");
  msg_box_ok();
  EXPECT_EQ(qsshell_message_box_up(), 0);
  EXPECT_STREQ(qsshell_current_page_name(), "NetEnterName");
}

TEST_F(NetCommands, ErrorBoxKeepsFourLinesAndOtherControlsBecomeBlanks) {
  // Whatever a peer's text holds, the box opens: line feeds past the
  // fourth line and other control characters are blanks.
  net_error_box("%s", "a\nb\tc\nd\ne\nf\ng");
  ASSERT_EQ(qsshell_message_box_up(), 1);
  // The input splits into "a", "b c", "d" and "e f g": the tab turns into a blank, and so do the
  // line feeds after "e" and "f".
  EXPECT_EQ(message("message text 0"), "a");
  EXPECT_EQ(message("message text 1"), "b c");
  EXPECT_EQ(message("message text 3"), "e f g");
}

TEST_F(NetCommands, ErrorBoxWithoutTheNamePageGoesBackToTheMainMenu) {
  // NetEnterName is not on the stack here, so going back ends at the bottom entry, index 0.
  qsshell_push_page(page("NetGameList"));
  net_error_box("%s", "Unable to connect to server");
  msg_box_ok();
  EXPECT_STREQ(qsshell_current_page_name(), "MainMenu");
  EXPECT_EQ(qsshell_page_stack_top(), 0);
}

}  // namespace
