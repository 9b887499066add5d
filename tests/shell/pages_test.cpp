/*
 * Checks the page stack, lookups by name, the visibility and colour of controls, the draw order
 * and the text drawn from store values. A test builds its pages as a MenuSource and passes them to
 * load() before it uses page, control or button indexes. Results are then read through the qsshell
 * accessors or, for drawing, from the quads the recorder caught since it was last cleared.
 * Controls that read through a group also depend on the "group sections" and "group index" entries
 * of the shell store.
 */
#include "shell/shell.h"
#include "store/store.h"
#include "tests/shell/menu_fixture.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/quad_recorder.h"

namespace {

class PagesTest : public ShellFixture {};

// Depths run from 0 for Main. Replacing Video with Sound keeps the depth at 2, and going back to
// Options drops it to 1. The stack searches ignore case, as "options" and "OPTIONS" show, unlike
// qsshell_find_page().
TEST_F(PagesTest, PushReplaceBackUpAndPop) {
  load(pages({"Main", "Options", "Video", "Sound"}));
  EXPECT_STREQ(qsshell_push_page(page("Options")), "Options");
  qsshell_push_page(page("Video"));
  qsshell_replace_page(page("Video"), page("Sound"));
  EXPECT_EQ(qsshell_page_stack_top(), 2);
  EXPECT_STREQ(qsshell_current_page_name(), "Sound");
  EXPECT_EQ(qsshell_page_on_stack("options"), 1);
  EXPECT_EQ(qsshell_page_on_stack("Video"), 0);
  qsshell_back_to_page("OPTIONS");
  EXPECT_EQ(qsshell_page_stack_top(), 1);
  qsshell_back_to_page("Options");  // already on top: entered again
  EXPECT_EQ(qsshell_page_stack_top(), 1);
  EXPECT_EQ(qsshell_pop_page(), 1);
  EXPECT_STREQ(qsshell_current_page_name(), "Main");
  // The popped page stays above the top: re-push brings it back.
  qsshell_repush_page();
  EXPECT_STREQ(qsshell_current_page_name(), "Options");
  // No entry has this name, so the search runs off the stack and stops the program.
  EXPECT_FATAL(qsshell_back_to_page("Nowhere"), "stack backup -- backup past top of page stack");
}

TEST_F(PagesTest, PopOfTheLastPageAsksTheQuitQuestion) {
  load(pages({"Main"}));
  // 0 reports that nothing was popped, against 1 for a normal pop; the page stays current.
  EXPECT_EQ(qsshell_pop_page(), 0);
  EXPECT_EQ(qsshell_page_stack_top(), 0);
  EXPECT_STREQ(qsshell_current_page_name(), "Main");
}

TEST_F(PagesTest, LookupsAreCaseSensitiveAndNameWhatIsMissing) {
  load(pages({"Main"}));
  EXPECT_FATAL(qsshell_find_page("main"), "Page main does not exist");
  EXPECT_FATAL(qsshell_find_control(0, "x"), "Control x on page Main does not exist");
  EXPECT_FATAL(qsshell_find_button(0, "b"), "Button b on page Main does not exist");
  // Unlike the find functions, this one answers a missing button with 0 and goes on.
  EXPECT_EQ(qsshell_set_current_page_button_enabled("b", 1), 0);
}

TEST_F(PagesTest, FullStackStopsInsteadOfWritingPastIt) {
  load(pages({"Main"}));
  // load() has already put one page on the stack, so 127 pushes fill the 128 entries. The same
  // page may be stacked many times.
  for (int i = 1; i < kPageStackSize; ++i) qsshell_push_page(0);
  EXPECT_FATAL(qsshell_push_page(0), "Page stack full (128 pages)");
}

// Three controls share the name "vol". Hiding the slider takes the knob with it but leaves the
// image, so the name alone doesn't decide.
TEST_F(PagesTest, HidingASliderByNameHidesItsKnob) {
  MenuSource src = pages({"Main"});
  src.pages[0].controls = {fixture_control(kControlSlider, "vol"),
                           fixture_control(kControlSliderKnob, "vol"),
                           fixture_control(kControlImage, "vol")};
  // The knob refers to group "g" and key "k", which is why the store gets a group with the one
  // section "s" before the load.
  src.pages[0].controls[1].fields.texts = {"g", "k", ""};
  src.pages[0].controls[1].fields.floats = {0, 1, 0, 0, 1, 1};
  store_push_section(store(), "group sections");
  const char* sections[] = {"s"};
  store_set_string_array(store(), "g", sections, 1);
  store_pop_section(store());
  store_push_section(store(), "group index");
  store_set_int(store(), "g", 0);
  store_pop_section(store());
  load(src);
  qsshell_set_control_visible("Main", "vol", 0);
  EXPECT_EQ(qsshell_control(0).visible, 0);
  EXPECT_EQ(qsshell_control(1).visible, 0);
  EXPECT_EQ(qsshell_control(2).visible, 1);
}

TEST_F(PagesTest, ColourFollowsTheButtonFlags) {
  MenuSource src = pages({"Main"});
  src.pages[0].controls = {fixture_control(kControlImage, "pic")};
  load(src);
  // Pairs of flags and expected colour. Disabled wins over highlighted, giving 0xFF909090, and the
  // initial colour flag wins over disabled, giving 0xFFFFFFFF.
  const uint32_t cases[][2] = {{0, 0xFFC2C2C2},
                               {kButtonHighlighted, 0xFFFFFFFF},
                               {kButtonHighlighted | kButtonDisabled, 0xFF909090},
                               {kButtonDisabled | kButtonInitialColour, 0xFFFFFFFF}};
  for (const auto& c : cases) {
    qsshell_apply_button_flags(0, c[0]);
    EXPECT_EQ(qsshell_control(0).colour, c[1]) << "flags " << c[0];
  }
  // With both bits set, show wins; hide takes effect when it stands alone.
  qsshell_apply_button_flags(0, kButtonHide | kButtonShow);
  EXPECT_EQ(qsshell_control(0).visible, 1);
  qsshell_apply_button_flags(0, kButtonHide);
  EXPECT_EQ(qsshell_control(0).visible, 0);
}

TEST_F(PagesTest, BackgroundPagesDrawFirstAndLoopsStop) {
  MenuSource src = pages({"Main", "Back"});
  src.pages[0].background = {"Back"};
  src.pages[0].controls = {fixture_control(kControlImage, "front")};
  src.pages[1].controls = {fixture_control(kControlImage, "behind", {0, 0, 1, 1})};
  load(src);
  // Cleared after the load, so the two quads counted below come from this one draw.
  quad_recorder_clear();
  qsshell_draw_page(0);
  const auto& q = quad_recorder_quads();
  ASSERT_EQ(q.size(), 2u);
  // The rectangle {0, 0, 1, 1} is in fractions of the screen, so its right edge lands at 1 * 640.
  // The front image starts at 64, a tenth of that width.
  EXPECT_EQ(q[0].v[2].x, 640.0f);  // the background's full-screen image first
  EXPECT_EQ(q[1].v[0].x, 64.0f);
}

// Checks texts by their length: a drawn character is one quad, so "12.75" counts as 5. Texts of
// equal length can't be told apart this way. The value must be stored before glyphs_drawn(), which
// loads the page and draws it in one go.
class ControlValueTest : public ShellFixture {
 protected:
  // A page with one control of the type reading key "k" of section "s" (or
  // group "g", whose current section is "s"), with a value kind.
  int glyphs_drawn(uint32_t type, uint32_t kind) {
    MenuSource src = pages({"Main"});
    MenuSourceControl c = fixture_control(type, "txt");
    if (type == kControlStoreText) c.fields.texts = {"f.gff", "s", "k"};
    if (type == kControlGroupText) c.fields.texts = {"f.gff", "g", "k"};
    // The value kind sits in the second word for store text but in the third for group text.
    c.fields.words = type == kControlStoreText ? std::array<uint32_t, 3>{0, kind, 0}
                                               : std::array<uint32_t, 3>{10, 0, kind};
    src.pages[0].controls = {c};
    Store* s = store();
    store_push_section(s, "group sections");
    const char* sections[] = {"s"};
    // Index 0 of this one-entry list makes "s" the current section, so both control types end up
    // at the same key.
    store_set_string_array(s, "g", sections, 1);
    store_pop_section(s);
    store_push_section(s, "group index");
    store_set_int(s, "g", 0);
    store_pop_section(s);
    load(src);
    quad_recorder_clear();
    qsshell_draw_page(0);
    return int(quad_recorder_quads().size());
  }
  void set_float(float v, float step) {
    store_push_section(store(), "s");
    store_set_float(store(), "k", v);
    store_pop_section(store());
    store_push_section(store(), "pixelsteps");
    // The key is the page name "Main", the group "g" and the key "k" run together. A step of 0
    // writes no entry, which is how a test asks for a value without a step.
    if (step) store_set_float(store(), "Maingk", step);
    store_pop_section(store());
  }
};

TEST_F(ControlValueTest, StoreTextOfAMissingIntegerShowsZero) {
  // Kind 1 is the integer; the missing key is drawn as "0", one glyph.
  EXPECT_EQ(glyphs_drawn(kControlStoreText, 1), 1);
}

TEST_F(ControlValueTest, StoreTextOfAMissingTextStops) {
  EXPECT_FATAL(glyphs_drawn(kControlStoreText, 0),
               "key k not found under section s in shell store");
}

TEST_F(ControlValueTest, GroupFloatsFollowThePixelStep) {
  set_float(12.75f, 0);
  EXPECT_EQ(glyphs_drawn(kControlGroupText, 2), 5);  // "12.75"
  // glyphs_drawn() loads the pages anew, so the shell is reset between two calls.
  qsshell_test_reset();
  set_float(12.75f, 5);
  EXPECT_EQ(glyphs_drawn(kControlGroupText, 2), 2);  // "12"
  qsshell_test_reset();
  set_float(127.5f, 20);
  EXPECT_EQ(glyphs_drawn(kControlGroupText, 2), 3);  // "120"
  qsshell_test_reset();
  set_float(0.5f, 0.05f);
  EXPECT_EQ(glyphs_drawn(kControlGroupText, 2), 4);  // "0.50"
}

// Values and steps no integer holds show the nearest one that does.
TEST_F(ControlValueTest, GroupFloatsBeyondTheIntegersStayInRange) {
  // Converting a float outside the range of int is undefined in C++, so the value has to be
  // limited before it is converted.
  set_float(1e30f, 5);
  EXPECT_EQ(glyphs_drawn(kControlGroupText, 2), 10);  // "2147483647"
  qsshell_test_reset();
  set_float(-1e30f, 5);
  EXPECT_EQ(glyphs_drawn(kControlGroupText, 2), 11);  // "-2147483648"
  qsshell_test_reset();
  set_float(2.5f, -1.0f);
  EXPECT_EQ(glyphs_drawn(kControlGroupText, 2), 1);  // "2": no decimals
}

}  // namespace
