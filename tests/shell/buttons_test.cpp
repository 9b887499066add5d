/*
 * Drives the shell's buttons with a scripted pointer and checks presses, sounds, sliding,
 * dragging, focus and text input. A test builds a page in memory, loads it, sets the next pointer
 * sample in s_input and calls frame(), which polls that sample and lets the page's buttons act on
 * it. The results are read back through the shell's views, the store and the list of samples
 * played. The hooks are plain functions, so the script they share is a global that SetUp has to
 * clear before each test.
 */
#include <vector>

#include "shell/shell.h"
#include "store/store.h"
#include "tests/shell/menu_fixture.h"
#include "tests/shell/shell_fixture.h"

namespace {

// The scripted pointer and the sounds the buttons play.
struct Scripted {
  ShellPointerSample next;
  std::vector<int> played;  // samples
};
Scripted s_input;

void poll(ShellPointerSample* out) {
  *out = s_input.next;
  // Motion is used up by one poll, while the mouse buttons keep their state until the test changes
  // them. A button therefore stays held over many frames, but a move counts once.
  s_input.next.moved = false;
  s_input.next.dx = s_input.next.dy = 0;
}
int load_sample(const char* path) {
  // The handle tells the two sounds apart in the played list: 1 for a path containing "press", 2
  // for any other.
  return std::string(path).find("press") != std::string::npos ? 1 : 2;
}
int play_sample(int sample, float) {
  s_input.played.push_back(sample);
  return sample;
}

class ButtonsTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    s_input = Scripted();
    hooks_.poll_pointer = poll;
    hooks_.load_sample = load_sample;
    hooks_.play_sample = play_sample;
  }
  // One shell frame's pointer work: poll, then the page's buttons.
  void frame() {
    // Clearing first makes qsshell_pressed_button() after frame() tell of this frame alone. The
    // poll must precede the drawing, where the buttons meet the new pointer state.
    qsshell_clear_pressed_button();
    qsshell_poll_mouse();
    qsshell_draw_page(qsshell_current_page());
  }
};

TEST_F(ButtonsTest, AutoRepeatFiresOnThePressThenOnItsSchedule) {
  MenuSource src = pages({"Main"});
  src.pages[0].controls = {fixture_control(kControlImage, "pic", {0, 0, 0.5f, 0.5f})};
  MenuSourceButton b = fixture_button(kButtonPlain, "more", {"pic"});
  b.fields.words[1] = 1;  // auto-repeat
  b.press_sound = "press.wav";
  b.hover_sound = "hover.wav";
  src.pages[0].buttons = {b};
  load(src);
  qsshell_set_pointer(10, 10, true);
  s_input.next.left = true;
  std::vector<int> fired;
  // The button stays down for 200 frames, so held_frames runs from 0 to 199 and the list records
  // the frames on which the button fired.
  for (int f = 0; f < 200; ++f) {
    frame();
    if (qsshell_pressed_button() == 0) fired.push_back(qsshell_pointer().held_frames);
  }
  // After the press at 0 comes a wait of 60 frames, then steps of 20 up to 140, of 10 up to 170
  // and of 6 up to 194; from there it fires on every frame.
  const std::vector<int> expected = {0,   60,  80,  100, 120, 140, 150, 160, 170,
                                     176, 182, 188, 194, 195, 196, 197, 198, 199};
  EXPECT_EQ(fired, expected);
  EXPECT_EQ(s_input.played, (std::vector<int>{2, 1}));  // hover once, press once, repeats silent
  s_input.next.left = false;
  frame();
  EXPECT_EQ(qsshell_pointer().left, kPointerReleased);
  frame();
  EXPECT_EQ(qsshell_pointer().left, kPointerNothing);
  EXPECT_EQ(qsshell_pointer().right, kPointerReleased);  // every frame while up
}

TEST_F(ButtonsTest, PointerStaysOnTheScreenAndDisabledButtonsStayQuiet) {
  MenuSource src = pages({"Main"});
  src.pages[0].controls = {fixture_control(kControlImage, "pic", {0, 0, 1, 1})};
  src.pages[0].buttons = {fixture_button(kButtonPlain, "b", {"pic"})};
  load(src);
  qsshell_set_pointer(600, 10, false);
  // From (600, 10) this move would reach (700, -40). The pointer is held to 624 across, 16 short
  // of the 640 wide screen, and to 0 at the top.
  s_input.next = {100, -50, true, false, false};
  frame();
  EXPECT_EQ(qsshell_pointer().x, 624);
  EXPECT_EQ(qsshell_pointer().y, 0);
  EXPECT_TRUE(qsshell_pointer().cursor_visible);
  qsshell_mark_button_enabled(0, 0);
  // The pointer still lies over the button, whose picture fills the screen, so the missing press
  // comes from the disabling alone.
  s_input.next.left = true;
  frame();
  EXPECT_EQ(qsshell_pressed_button(), -1);
  EXPECT_EQ(qsshell_mark_button_enabled(0, 1), 0);
}

TEST_F(ButtonsTest, SlideInMovesByHalfTheFrameTime) {
  MenuSource src = pages({"Main"});
  src.pages[0].controls = {fixture_control(kControlImage, "pic", {0.1f, 0.1f, 0.2f, 0.2f})};
  MenuSourceButton b = fixture_button(kButtonPlain, "b", {"pic"});
  b.fields.words[0] = 1;  // from the left
  src.pages[0].buttons = {b};
  load(src);
  // The right edge is 0.2 x 640 = 128, so an offset of -128 puts the button just off the left side
  // of the screen.
  EXPECT_EQ(qsshell_button(0).slide_x, -128);  // right edge 128
  // Half of 1 is 0 in whole pixels, so this frame leaves the button where it is.
  qsshell_set_frame_time(1, 0);
  frame();
  EXPECT_EQ(qsshell_button(0).slide_x, -128);
  qsshell_set_frame_time(100, 0);
  frame();
  // Half of 100 is 50, and -128 + 50 = -78. The control moves with its button.
  EXPECT_EQ(qsshell_button(0).slide_x, -78);
  EXPECT_EQ(qsshell_control(0).slide_x, -78);
  // The frame time stays at 100: the offset goes to -28, then stops at 0 instead of overshooting
  // to 22, and the third frame leaves it there.
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(qsshell_button(0).slide_x, 0);
}

TEST_F(ButtonsTest, SliderBarDragWritesItsKeyWithinTheBounds) {
  MenuSource src = pages({"Main"});
  MenuSourceControl slider = fixture_control(kControlSlider, "vol", {0.25f, 0.5f, 0.75f, 0.55f});
  slider.fields.texts = {"g", "volume", ""};
  slider.fields.floats = {0, 1, 0, 0, 1, 1, 0, 0, 1, 1};
  MenuSourceControl knob = fixture_control(kControlSliderKnob, "vol", {0.25f, 0.5f, 0.75f, 0.55f});
  knob.fields.texts = {"g", "volume", ""};
  knob.fields.floats = {0, 1, 0, 0, 1, 1};
  // The slider and its knob share the name "vol", hence the name given twice. The knob is the
  // page's control 1, the one whose pixels are checked below.
  MenuSourceButton bar = fixture_button(kButtonSliderBar, "bar", {"vol", "vol"});
  bar.fields.texts = {"g", "volume", ""};
  bar.fields.floats[0] = 0;
  bar.fields.floats[1] = 1;
  bar.script.command("update_sound_options");
  src.pages[0].controls = {slider, knob};
  src.pages[0].buttons = {bar};
  Store* st = store();
  // The controls name the group "g", not a section. The group's section list and its index 0 lead
  // to "sound", where the key "volume" is kept. This is stored before load, as the knob's place is
  // checked right after it.
  store_push_section(st, "group sections");
  const char* sections[] = {"sound"};
  store_set_string_array(st, "g", sections, 1);
  store_pop_section(st);
  store_push_section(st, "group index");
  store_set_int(st, "g", 0);
  store_pop_section(st);
  store_push_section(st, "sound");
  store_set_float(st, "volume", 0.5f);
  store_pop_section(st);
  load(src);
  // Slider 160 .. 480 and 240 .. 264 high: the knob is 24 wide, at 0.5 it
  // lies at 160 + 0.5 x (320 - 24) = 308 .. 332.
  const ShellControlView k = qsshell_control(1);
  ASSERT_EQ(k.pixel.left, 308);
  ASSERT_EQ(k.pixel.right, 332);
  // 320 is the middle of the knob's 308 to 332, so the press lands on the knob.
  qsshell_set_pointer(320, 250, true);
  s_input.next.left = true;
  frame();
  EXPECT_EQ(qsshell_button(0).dragging, 1);
  EXPECT_EQ(qsshell_pointer().cursor_shape, 3);
  auto volume = [&] {
    store_push_section(st, "sound");
    float v = store_get_float(st, "volume", -1);
    store_pop_section(st);
    return v;
  };
  // The value stops at its bound of 1, where the knob's right edge meets the slider's at 480.
  s_input.next = {1000, 30, true, true, false};  // far right, and down: kept at the grab height
  frame();
  EXPECT_EQ(volume(), 1.0f);
  EXPECT_EQ(qsshell_pointer().y, 250);
  EXPECT_EQ(qsshell_control(1).pixel.right, 480);
  // The drag goes on although the pointer has left the knob, and the value stops at 0 with the
  // knob's left edge at 160.
  s_input.next = {-2000, 0, true, true, false};
  frame();
  EXPECT_EQ(volume(), 0.0f);
  EXPECT_EQ(qsshell_control(1).pixel.left, 160);
  s_input.next.left = false;
  frame();
  EXPECT_EQ(qsshell_button(0).dragging, 0);
}

TEST_F(ButtonsTest, FocusListPlacesByNumberAndPairsLightTogether) {
  MenuSource src = pages({"Main"});
  src.pages[0].controls = {fixture_control(kControlImage, "a"),
                           fixture_control(kControlImage, "b")};
  MenuSourceButton one = fixture_button(kButtonPlain, "one", {"a"});
  one.focus = 1;
  MenuSourceButton two = fixture_button(kButtonPlain, "two", {"b"});
  two.focus = 2;
  MenuSourceButton pair = fixture_button(kButtonPair, "pair", {"a"});
  pair.first = "one";
  pair.second = "two";
  src.pages[0].buttons = {one, two, pair};
  load(src);
  // The pair button has no focus number here and is not in the list; the entries are button
  // indexes in the order of their focus numbers.
  ASSERT_EQ(qsshell_focus_list_size(), 2);
  EXPECT_EQ(qsshell_focus_list_entry(0), 0);
  EXPECT_EQ(qsshell_focus_list_entry(1), 1);
  // Button 2 is the pair: giving it the focus lights both buttons it names, and taking the focus
  // away clears both.
  qsshell_set_button_focus(2, 1);
  EXPECT_TRUE(qsshell_button(0).flags & kButtonHighlighted);
  EXPECT_TRUE(qsshell_button(1).flags & kButtonHighlighted);
  qsshell_set_button_focus(2, 0);
  EXPECT_FALSE(qsshell_button(0).flags & kButtonHighlighted);
  EXPECT_FALSE(qsshell_button(1).flags & kButtonHighlighted);
}

TEST_F(ButtonsTest, EditBoxesTakeTheInputUnlessDisabled) {
  MenuSource src = pages({"Main"});
  src.pages[0].controls = {fixture_control(kControlImage, "a"),
                           fixture_control(kControlImage, "b")};
  MenuSourceButton e1 = fixture_button(kButtonEditBox, "name", {"a"});
  e1.fields.words[0] = 8;
  e1.fields.texts = {"player", "name", ""};
  e1.focus = 1;
  MenuSourceButton e2 = fixture_button(kButtonEditBox, "other", {"b"});
  e2.fields.texts = {"player", "other", ""};
  src.pages[0].buttons = {e1, e2};
  store_push_section(store(), "player");
  // Section and key match the first box's texts, so this is the text the input starts with.
  store_set_string(store(), "name", "Ace");
  store_pop_section(store());
  load(src);
  qsshell_draw_page(0);  // the page changed: the first edit box takes the input
  EXPECT_EQ(qsshell_input_owner(), 0);
  EXPECT_STREQ(qsshell_input_text(), "Ace");
  EXPECT_EQ(qsshell_control(0).edit_cursor, 255);
  // A disabled edit box cannot take the input, so the first box keeps it when the second is asked
  // to take the focus.
  qsshell_mark_button_enabled(1, 0);
  qsshell_focus_edit_box(1);
  EXPECT_EQ(qsshell_input_owner(), 0);
  // The command is reached by its place in the table, so a change in the table's order would run a
  // different one here.
  kShellCommands[348].function();  // ifClearInput
  EXPECT_EQ(qsshell_input_owner(), -1);
  EXPECT_EQ(qsshell_control(0).edit_cursor, 0);
}

}  // namespace
