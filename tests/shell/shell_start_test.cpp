// The shell's start-up, frame, display-mode restart and shutdown over the
// recording driver, with the program's stacks and the display calls caught
// by hooks.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/cleanup.h"
#include "shell/message_box.h"
#include "shell/shell.h"
#include "shell/shell_commands.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/shell/menu_fixture.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/fake_time.h"
#include "tests/support/hook_fixture.h"
#include "tests/support/quad_recorder.h"

namespace {

// What the fake start hooks below saw. The log keeps pushes, pictures and display calls in one
// sequence, so a test can ask what came first; callbacks stands in for the program's stack of
// frame functions.
struct Calls {
  std::vector<std::string> log;
  std::vector<void (*)()> callbacks;
  int first_texts = 0, splashes = 0, languages = 0;
};
// Global because the hooks are plain function pointers and have no argument through which to reach
// the fixture.
Calls calls;

// Keeps only the first of the three functions, which is the one remove() looks an entry up by.
void push(void (*frame)(), void (*)(), void (*)()) {
  calls.callbacks.push_back(frame);
  calls.log.push_back("push");
}
// Takes out every entry equal to the frame and does nothing when there is none; removals are not
// logged.
void remove(void (*frame)()) {
  auto& v = calls.callbacks;
  v.erase(std::remove(v.begin(), v.end(), frame), v.end());
}
int load_language() {
  ++calls.languages;
  return 1;
}
// The 0 makes gameshell() stop with its stringtable error, where load_language's 1 lets it go on.
int refuse_language() { return 0; }
void first_texts() { ++calls.first_texts; }
// Logs the path and the time together, so a 3000 ms picture reads "splash <path> 3000" and one
// comparison checks both.
int splash(const char* path, uint32_t ms) {
  calls.log.push_back(std::string("splash ") + path + " " + std::to_string(ms));
  ++calls.splashes;
  return 1;
}
int yes() { return 1; }
void init_graph(int lockable) { calls.log.push_back("init " + std::to_string(lockable)); }
void reset_video() { calls.log.push_back("reset_video_options"); }

// Writes a complete shell folder, store and menu, under the names gameshell() reads, but starts
// nothing: each test calls gameshell() itself and may change the hooks or the files before that.
class ShellStartTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    std::filesystem::create_directories(dir_.path() + "/shell");
    calls = Calls();
    start_.callback_push = push;
    start_.callback_remove = remove;
    start_.load_language = load_language;
    start_.load_first_texts = first_texts;
    start_.show_splash_screen = splash;
    start_.intro_pictures_enabled = yes;
    start_.init_graph_system = init_graph;
    start_.reset_video_options = reset_video;
    qsshell_set_start_neighbours(start_);
    write_store("[group sections]\n\nkept = \"a\"\n");
    MenuSource src = pages({"MainMenu", "OptionsMenu", "OptionsVideo"});
    MenuSourceButton go = fixture_button(kButtonPlain, "btnGo", {});
    go.script.push_page("OptionsMenu");
    src.pages[0].buttons.push_back(go);
    src.pages[0].controls.push_back(fixture_control(kControlImage, "picRace"));
    MenuSourceButton race = fixture_button(kButtonPlain, "btnRace", {"picRace"});
    // A launch that leaves the shell running (nobody races on the network).
    race.script.race("net watch", "MainMenu");
    src.pages[0].buttons.push_back(race);
    write_menu(src);
  }
  // A test may end with the shell running or already shut down, so this acts only on a running
  // one. The shutdown is unregistered before it is called by hand, so that the program's cleanup
  // does not run it a second time, and it comes before the base class resets the shell.
  void TearDown() override {
    if (qsshell_is_active()) {
      cleanup_unregister(qsshell_shutdown);
      qsshell_shutdown();
    }
    ShellFixture::TearDown();
  }
  void write_store(const std::string& text) {
    // Found without regard to case, as the data was made on a
    // case-insensitive file system.
    write_file_text(dir_.path() + "/shell/shell.str", text);
  }
  void write_menu(const MenuSource& source) {
    const std::vector<uint8_t> bytes = fixture_bytes(source);
    write_file_text(dir_.path() + "/shell/menu_english.ex",
                    std::string(bytes.begin(), bytes.end()));
  }
  // Counts recorded driver calls whose whole text matches, since the recorder was last cleared.
  int count(const std::string& call) {
    const auto& c = quad_recorder_calls();
    return int(std::count(c.begin(), c.end(), call));
  }

  ShellStartNeighbours start_ = harmless_hooks<ShellStartNeighbours>();
  FakeTime time_;
};

TEST_F(ShellStartTest, StartsOnTheNamedPageWithEverythingBuilt) {
  ShellFrameFn frame = gameshell("MainMenu");
  EXPECT_EQ(frame, &qsshell_frame);
  EXPECT_EQ(qsshell_is_active(), 1);
  EXPECT_STREQ(qsshell_current_page_name(), "MainMenu");
  EXPECT_EQ(qsshell_page_stack_top(), 0);
  // The placeholder entry pushed while loading is gone again.
  EXPECT_TRUE(calls.callbacks.empty());
  // The display is set up before any picture is shown or frame pushed, as front() is the first
  // logged call of all.
  EXPECT_EQ(calls.log.front(), "init 1");
  EXPECT_EQ(calls.splashes, 3);
  EXPECT_NE(std::find(calls.log.begin(), calls.log.end(),
                      "splash " + data_dir_ + "misc\\loading\\rva2.tga 3000"),
            calls.log.end());
  // "event info" is made an empty list of the group sections.
  store_push_section(qsshell_store(), "group sections");
  // Starts at -1 so that the 0 expected below can only have been written by the call; the non-null
  // result tells an empty list from a missing key.
  int n = -1;
  EXPECT_NE(store_get_string_array(qsshell_store(), "event info", &n, nullptr), nullptr);
  EXPECT_EQ(n, 0);
  store_pop_section(qsshell_store());
  const ShellPointer p = qsshell_pointer();
  EXPECT_EQ(p.x, 320);
  EXPECT_EQ(p.y, 120);
  EXPECT_TRUE(p.cursor_visible);
}

TEST_F(ShellStartTest, FailuresStopWithTheirTexts) {
  EXPECT_FATAL(gameshell("Nowhere"), "Page Nowhere does not exist");
  // The unknown page stops a start that is already under way, so what it built is shut down before
  // the next attempt.
  cleanup_unregister(qsshell_shutdown);
  qsshell_shutdown();
  start_.load_language = refuse_language;
  qsshell_set_start_neighbours(start_);
  EXPECT_FATAL(gameshell("MainMenu"), "error when trying to load stringtable");
  start_.load_language = load_language;
  qsshell_set_start_neighbours(start_);
  write_store("[broken\n");
  EXPECT_FATAL(gameshell("MainMenu"),
               std::string("gameshell: store restore error 'SHELL\\SHELL.STR':\n") +
                   store_error_text(6) + " (line 1)");
}

TEST_F(ShellStartTest, RestartLoadsAgainButFirstStartStepsRunOnce) {
  gameshell("MainMenu");
  store_set_section(qsshell_store(), "");
  store_set_int(qsshell_store(), "kept value", 7);
  cleanup_unregister(qsshell_shutdown);
  qsshell_shutdown();
  EXPECT_EQ(qsshell_is_active(), 0);
  EXPECT_EQ(qsshell_store(), nullptr);
  gameshell("OptionsMenu");
  EXPECT_STREQ(qsshell_current_page_name(), "OptionsMenu");
  // Two starts load the language twice, while the first texts and the three pictures belong to the
  // first start alone.
  EXPECT_EQ(calls.languages, 2);
  EXPECT_EQ(calls.first_texts, 1);
  EXPECT_EQ(calls.splashes, 3);
  // The shell store was saved by the shutdown and read again.
  store_set_section(qsshell_store(), "");
  // The default is 0, so a 7 can only come from the saved file.
  EXPECT_EQ(store_get_int(qsshell_store(), "kept value", 0), 7);
}

TEST_F(ShellStartTest, FrameShowsThePreviousSceneOnlyAfterTheFirstAndTimesFrames) {
  gameshell("MainMenu");
  // Emptied before each measured frame, so the counts cover one frame and not the start-up's own
  // calls.
  quad_recorder_clear();
  qsshell_frame();
  EXPECT_EQ(count("SetState(16)"), 0);
  EXPECT_EQ(count("ClearScreen"), 1);
  EXPECT_EQ(count("SetState(15)"), 1);
  EXPECT_EQ(qsshell_frame_count(), 1);
  time_.advance_ms(40);
  quad_recorder_clear();
  qsshell_frame();
  EXPECT_EQ(count("SetState(16)"), 1);
  EXPECT_EQ(qsshell_frame_count(), 2);
}

TEST_F(ShellStartTest, PressedButtonRunsAfterTheDrawAndARaceRequestEndsTheFrame) {
  // Static so that the lambda can read it without a capture, which a plain function pointer does
  // not allow. It is set again below because a static is initialised only once, even if the test
  // is repeated.
  static bool down = false;
  down = false;
  hooks_.poll_pointer = [](ShellPointerSample* out) { out->left = down; };
  qsshell_set_neighbours(hooks_);
  gameshell("MainMenu");
  // One frame with the button up comes first, so that the next frame sees a fresh press.
  qsshell_frame();
  qsshell_set_pointer(100, 60, true);  // on the race button's picture
  down = true;
  const int frames = qsshell_frame_count();
  qsshell_frame();
  // The script asked for the race; the frame carried the request out at its
  // end and skipped the rest of its work.
  EXPECT_TRUE(qsshell_requested_race().empty());
  EXPECT_EQ(qsshell_pressed_button(), -1);
  // An ordinary frame adds one to the count; this one ended before it got there.
  EXPECT_EQ(qsshell_frame_count(), frames);
}

TEST_F(ShellStartTest, DisplayModeChangeRestartsOnTheVideoOptions) {
  gameshell("MainMenu");
  qsshell_frame();
  qsshell_set_display_mode_changed();
  qsshell_frame();
  EXPECT_EQ(qsshell_is_active(), 1);
  // The stack counts from 0, so 2 means three pages, where an ordinary start leaves one at 0.
  EXPECT_EQ(qsshell_page_stack_top(), 2);
  EXPECT_STREQ(qsshell_current_page_name(), "OptionsVideo");
  // The first start returned its frame function to the caller and left this list empty. The
  // restart happens inside a frame, so the function is found on the stack instead.
  ASSERT_EQ(calls.callbacks.size(), 1u);
  EXPECT_EQ(calls.callbacks[0], &qsshell_frame);
  EXPECT_NE(std::find(calls.log.begin(), calls.log.end(), "reset_video_options"), calls.log.end());
  EXPECT_EQ(qsshell_frame_count(), 0);
}

// The four frames read down, down, up, down. Only the first and the last go from up to down, so
// the count is 2.
TEST_F(ShellStartTest, KeyCallbackSeesEachNewPress) {
  static int presses = 0;
  static bool down = false;
  presses = 0;
  hooks_.poll_pointer = [](ShellPointerSample* out) { out->left = down; };
  qsshell_set_neighbours(hooks_);
  gameshell("MainMenu");
  qsshell_set_key_callback([] { ++presses; });
  down = true;
  qsshell_frame();
  qsshell_frame();  // held: no new press
  down = false;
  qsshell_frame();
  down = true;
  qsshell_frame();
  EXPECT_EQ(presses, 2);
}

// Escape may end the start-up pictures (and the menus' other pictures);
// only the quit billboards of a run whose start found "show intro screen"
// set cannot be skipped.
TEST_F(ShellStartTest, OnlyTheQuitBillboardsOfAnIntroRunCannotBeSkipped) {
  static std::vector<int> disabled;
  // Reads the skip flag at the moment each picture is shown, as its value afterwards would not
  // tell the pictures apart.
  start_.show_splash_screen = [](const char*, uint32_t) {
    disabled.push_back(qsshell_splash_skip_disabled());
    return 1;
  };
  qsshell_set_start_neighbours(start_);
  ShellCommandNeighbours commands = harmless_hooks<ShellCommandNeighbours>();
  commands.billboards_enabled = [] { return 1; };
  qsshell_set_command_neighbours(commands);
  for (const int intro : {0, 1}) {
    SCOPED_TRACE("show intro screen " + std::to_string(intro));
    // Each pass begins as a new run, so all three sets of hooks are handed over again after the
    // reset.
    qsshell_test_reset();
    qsshell_set_neighbours(hooks_);
    qsshell_set_start_neighbours(start_);
    qsshell_set_command_neighbours(commands);
    Store* saved = main_store;
    // The option has to be in place before gameshell(), because the start is what looks at it.
    main_store = store_create();
    store_push_section(main_store, "game logic options");
    store_set_int(main_store, "show intro screen", intro);
    store_pop_section(main_store);
    disabled.clear();
    gameshell("MainMenu");  // the three start-up pictures
    qsshell_show_billboards();
    // Three start-up pictures come first, then three billboards: 0,0,0,0,0,0 without the intro and
    // 0,0,0,1,1,1 with it.
    EXPECT_EQ(disabled, (std::vector<int>{0, 0, 0, intro, intro, intro}));
    // Shut down while this pass's main store still exists; only then is that store freed and the
    // program's own put back.
    cleanup_unregister(qsshell_shutdown);
    qsshell_shutdown();
    store_free(main_store);
    main_store = saved;
  }
}

}  // namespace
