// The replay HUD's art and editor controls without the program: the three
// textures registered at set-up, the layout on a 1024-wide screen, and the
// editor's controls, menus and scroll bar, which act only with the editor
// on. The screen is the quad recorder's.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "FilePacker/misc.h"
#include "core/path.h"
#include "presentation/camera.h"
#include "replay/replay.h"
#include "replay/replay_camera.h"
#include "replay/replay_file.h"
#include "replay/replay_hud.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/replay/replay_fixture.h"
#include "tests/support/fatal.h"
#include "tests/support/hook_fixture.h"
#include "tests/support/quad_recorder.h"
#include "tests/support/replay_pointer.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;
std::vector<std::string> registered;

int record_texture(const char* path) {
  registered.push_back(path);
  return 40 + int(registered.size());
}

class ReplayHud : public ::testing::Test {
 protected:
  ReplayHud() : saved_store_(main_store), saved_dir_(data_dir) {
    main_store = store_create();
    data_dir = "data\\";
    replay_test_reset();
    camera_test_reset();
    registered.clear();
    quad_recorder_install(kWidth, kHeight);
    ReplayNeighbours hooks = harmless_hooks<ReplayNeighbours>();
    hooks.register_texture = record_texture;
    replay_set_neighbours(&hooks);
  }
  ~ReplayHud() override {
    replay_test_reset();
    camera_test_reset();
    store_free(main_store);
    main_store = saved_store_;
    data_dir = saved_dir_;
  }
  // A replay of two cars shown with the editor on or off.
  void show(int editor) {
    replay_init(nullptr, 0, 0.0f, editor, nullptr, nullptr, nullptr, 0, 0, nullptr, 15, 85);
    const std::vector<uint8_t> bytes = replay_fixture_file(SyntheticReplay{});
    ASSERT_NE(replay_load_bytes("test", bytes.data(), bytes.size()), nullptr);
    replay_cut_reset();
    replay_cut_add();
    replay_cut_add();
    replay_playback_begin(nullptr);
  }
  void click_in(const ReplayHudRect& r) {
    replay_pointer_to((r.left + r.right) / 2, (r.top + r.bottom) / 2, kWidth);
    replay_pointer_click();
  }
  Store* saved_store_;
  const char* saved_dir_;
};

}  // namespace

TEST_F(ReplayHud, TheSetUpRegistersTheThreeHudTextures) {
  replay_init(nullptr, 0, 0.0f, 1, nullptr, nullptr, nullptr, 0, 0, nullptr, 15, 85);
  EXPECT_EQ(registered,
            (std::vector<std::string>{"data\\qsii\\replayhud1.3df", "data\\qsii\\replayhud2.3df",
                                      "data\\qsii\\replayhud3.3df"}));
}

// On a 1024-pixel-wide screen s is 0.8: the first button spans x 40..83.2
// from y 768 - 139.2; the controls follow the row without touching it.
TEST_F(ReplayHud, OnA1024WideScreenTheFirstButtonSpans40To83) {
  const ReplayHudRect first = replay_hud_button_rect(0, kWidth, kHeight);
  EXPECT_FLOAT_EQ(first.left, 40.0f);
  EXPECT_FLOAT_EQ(first.right, 83.2f);
  EXPECT_FLOAT_EQ(first.top, 768.0f - 174.0f * 0.8f);
  float right = replay_hud_button_rect(kReplayHudButtons - 1, kWidth, kHeight).right;
  for (int i = 0; i < kReplayHudControls; ++i) {
    const ReplayHudRect c = replay_hud_control_rect(i, kWidth, kHeight);
    EXPECT_GE(c.left, right - 1e-3f) << "control " << i;
    EXPECT_NEAR(c.right - c.left, 54.0f * 0.8f, 1e-4f) << "control " << i;
    right = c.right;
  }
}

// The same clicks on the controls, a menu's opener and the scroll bar's
// bottom: with the editor on they act, with it off nothing happens.
TEST_F(ReplayHud, TheEditorsControlsMenusAndScrollBarActOnlyWithTheEditorOn) {
  for (int editor : {0, 1}) {
    SCOPED_TRACE(editor ? "editor on" : "editor off");
    replay_test_reset();
    camera_test_reset();
    ReplayNeighbours hooks = harmless_hooks<ReplayNeighbours>();
    replay_set_neighbours(&hooks);
    ASSERT_NO_FATAL_FAILURE(show(editor));
    click_in(replay_hud_control_rect(2, kWidth, kHeight));
    EXPECT_EQ(replay_auto_tv(), editor);
    click_in(replay_hud_control_rect(3, kWidth, kHeight));
    EXPECT_EQ(replay_free_camera_on(), editor);
    EXPECT_EQ(replay_auto_tv(), 0);
    click_in(replay_hud_menu_opener_rect(1, kWidth, kHeight));
    EXPECT_EQ(replay_hud_menu_open(1), editor);
    click_in(replay_hud_menu_item_rect(1, kReplaySpin, kWidth, kHeight));
    // The selected cut (the last one added) takes the camera.
    EXPECT_EQ(replay_cut(replay_cut_edited())->camera, editor ? kReplaySpin : kReplayCockpit);
    EXPECT_EQ(replay_free_camera_on(), 0);
    ReplayHudRect bottom = replay_hud_scroll_rect(kWidth, kHeight);
    bottom.top = bottom.bottom - 4;
    click_in(bottom);
    EXPECT_EQ(replay_hud_first_line(), editor ? 3 * kReplayCutLines - 1 : 0);
  }
}

namespace {

constexpr int kKeyLeftCtrl = 0x1D;  // DirectInput code

// The HUD waits during a path countdown; a playback button then cancels
// the recording; Ctrl gives the mouse to the flying camera but not to a
// movie that only plays.
TEST_F(ReplayHud, ClicksWaitForTheCountdownCancelARecordingAndLeaveTheFlyingCameraAlone) {
  ReplayNeighbours hooks = harmless_hooks<ReplayNeighbours>();
  hooks.camera_get_mode = camera_get_mode;
  hooks.camera_set_mode = camera_set_mode;
  replay_set_neighbours(&hooks);
  ASSERT_NO_FATAL_FAILURE(show(1));
  const ReplayHudRect play = replay_hud_button_rect(5, kWidth, kHeight);
  const ReplayHudRect pause = replay_hud_button_rect(2, kWidth, kHeight);
  replay_cut_select(0);
  replay_cut_set(0, 10, 200, ReplayPlayMode::kNormal, kReplaySpin, 0);
  replay_path_countdown_start();
  click_in(play);
  EXPECT_EQ(replay_get_play_mode(), ReplayPlayMode::kPause);
  EXPECT_EQ(replay_path_countdown(), kReplayPathCountdownFrames);
  PhysicsFrame frame{};
  for (int i = 0; i < kReplayPathCountdownFrames; ++i) replay_playback_frame(&frame);
  ASSERT_EQ(replay_path_recording(), 1);
  click_in(pause);
  EXPECT_EQ(replay_path_recording(), 0);
  EXPECT_EQ(replay_hud_message(), "PATH RECORDING CANCELLED");
  EXPECT_TRUE(replay_cut(0)->path.empty());
  EXPECT_EQ(replay_get_play_mode(), ReplayPlayMode::kPause);

  // A movie that only plays keeps the mouse for the HUD, Ctrl or not.
  replay_movie_start();
  replay_editor_event(kReplayEventKeyDown, kKeyLeftCtrl, nullptr);
  click_in(pause);
  EXPECT_EQ(replay_movie_playing(), 0);
  EXPECT_EQ(replay_hud_message(), "PLAYBACK INTERRUPTED");
  replay_editor_event(kReplayEventKeyUp, kKeyLeftCtrl, nullptr);

  // Over the flying free camera Ctrl and the button fly it: PLAY is not pressed.
  replay_set_free_camera(1);
  click_in(play);  // the cursor onto PLAY (and PLAY pressed, Ctrl up)
  replay_set_play_mode(ReplayPlayMode::kPause);
  replay_editor_event(kReplayEventKeyDown, kKeyLeftCtrl, nullptr);
  replay_editor_event(kReplayEventButtonDown, 0, nullptr);
  replay_editor_event(kReplayEventButtonUp, 0, nullptr);
  EXPECT_EQ(replay_get_play_mode(), ReplayPlayMode::kPause);
  replay_editor_event(kReplayEventKeyUp, kKeyLeftCtrl, nullptr);
}

// With a modifier held only Shift types, and only into the name; Ctrl or
// Alt with a key does nothing, not even the cut list's keys.
int g_modifiers = 0;
int held_modifiers() { return g_modifiers; }

TEST_F(ReplayHud, WithAModifierHeldOnlyShiftTypesIntoTheName) {
  ReplayNeighbours hooks = harmless_hooks<ReplayNeighbours>();
  hooks.modifiers = held_modifiers;
  replay_set_neighbours(&hooks);
  ASSERT_NO_FATAL_FAILURE(show(1));
  click_in(replay_hud_save_rect(kWidth, kHeight));
  ASSERT_EQ(replay_hud_name_entry(), 1);
  const std::string offered = replay_hud_typed_name();
  constexpr int kA = 0x1E, kBackspace = 0x0E, kEnd = 0xCF;
  g_modifiers = 2;  // Ctrl
  replay_editor_event(kReplayEventKeyDown, kA, nullptr);
  replay_editor_event(kReplayEventKeyDown, kBackspace, nullptr);
  EXPECT_EQ(replay_hud_typed_name(), offered);
  g_modifiers = 1;  // Shift
  replay_editor_event(kReplayEventKeyDown, kA, nullptr);
  EXPECT_EQ(replay_hud_typed_name(), offered + "A");
  g_modifiers = 4;  // Alt: Escape does not end the entry
  replay_editor_event(kReplayEventKeyDown, 0x01, nullptr);
  EXPECT_EQ(replay_hud_name_entry(), 1);
  g_modifiers = 0;
  replay_editor_event(kReplayEventKeyDown, 0x01, nullptr);
  ASSERT_EQ(replay_hud_name_entry(), 0);
  replay_cut_select(0);
  g_modifiers = 4;  // nor End, outside it, the cut list
  replay_editor_event(kReplayEventKeyDown, kEnd, nullptr);
  EXPECT_EQ(replay_selected_cut(), 0);
  g_modifiers = 0;
  replay_editor_event(kReplayEventKeyDown, kEnd, nullptr);
  EXPECT_GT(replay_selected_cut(), 0);  // the last cut
}

// SAVE says why a replay was not written: a folder of its file's name,
// which it does not offer to overwrite, or the disk's cause.
TEST_F(ReplayHud, ASaveThatCannotBeWrittenSaysWhy) {
  TempDir dir;
  ScopedChdir cd(dir.path());
  std::filesystem::create_directories("data/replays/TEST.rec");
  ASSERT_NO_FATAL_FAILURE(show(1));
  constexpr int kEnter = 0x1C, kB = 0x30;
  click_in(replay_hud_save_rect(kWidth, kHeight));
  ASSERT_EQ(replay_hud_typed_name(), "TEST");
  replay_editor_event(kReplayEventKeyDown, kEnter, nullptr);
  EXPECT_EQ(replay_hud_overwrite_question(), 0);
  EXPECT_EQ(replay_hud_message(), "A FOLDER HAS THAT NAME");
  EXPECT_TRUE(std::filesystem::is_directory("data/replays/TEST.rec"));
  // Another name on a full disk.
  replay_editor_event(kReplayEventKeyDown, kB, nullptr);
  misc_test_set_write_fault(ENOSPC);
  replay_editor_event(kReplayEventKeyDown, kEnter, nullptr);
  misc_test_set_write_fault(0);
  EXPECT_EQ(replay_hud_message(), "SAVE FAILED: THE DISK IS FULL");
  EXPECT_FALSE(std::filesystem::exists("data/replays/TESTB.rec"));
}

}  // namespace

// Every drop-down item's text, drawn from its box's left edge plus the
// gap, ends inside its box, on every screen width, and a menu's items are
// never narrower than its opener.
TEST(ReplayHudMenus, EachItemsTextFitsItsBoxOnEveryScreenWidth) {
  for (const int width : {640, 800, 1024, 1280, 1600, 1920}) {
    const float s = float(width) / 1280.0f;
    for (int m = 0; m < kReplayHudMenus; ++m) {
      const ReplayHudRect opener = replay_hud_menu_opener_rect(m, width, width * 3 / 4);
      for (int i = 0; i < replay_hud_menu_items(m); ++i) {
        const ReplayHudRect r = replay_hud_menu_item_rect(m, i, width, width * 3 / 4);
        const char* text = replay_hud_menu_item_text(m, i);
        ASSERT_STRNE(text, "");
        EXPECT_LE(r.left + 8.0f * s + replay_hud_glyph_text_width(text, width), r.right)
            << text << " at " << width;
        EXPECT_GE(r.right - r.left, opener.right - opener.left) << text << " at " << width;
      }
    }
  }
}
