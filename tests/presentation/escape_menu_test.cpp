// The escape menu: glyph widths, line places, keys, the tinted backdrop,
// the blend of the lines and the clock shift on close.
#include "presentation/escape_menu.h"

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/tga_writer.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/fake_time.h"
#include "tests/support/hook_fixture.h"
#include "tests/support/quad_recorder.h"

namespace {

// Glyph g of the test font is opaque white in its first (g mod 10) + 5
// columns; the blank (35) is empty.
std::string font_file() {
  // The sheet is 6 x 6 cells of 32 x 32 pixels, 36 glyphs in all. The buffer starts as zeros, so
  // cell 35 stays empty without being drawn.
  std::vector<uint8_t> px(192 * 192 * 4, 0);
  for (int glyph = 0; glyph < 35; ++glyph) {
    const int width = glyph % 10 + 5;
    for (int row = 0; row < 32; ++row)
      for (int column = 0; column < width; ++column) {
        // Glyph 34, the last one drawn, sits at column 4, row 5: its pixels start at x 128, y 160.
        // The widest glyph has 14 of its 32 columns filled, so no glyph spills into its neighbour.
        const int x = 32 * (glyph % 6) + column, y = 32 * (glyph / 6) + row;
        // The four channels get the same value, so the channel order of the image does not matter
        // here.
        for (int k = 0; k < 4; ++k) px[(size_t(y) * 192 + size_t(x)) * 4 + size_t(k)] = 255;
      }
  }
  const std::vector<uint8_t> bytes = tga_write(192, 192, 32, px);
  return std::string(bytes.begin(), bytes.end());
}

std::deque<std::pair<int, int>> events;
std::vector<std::string> log;

// Stands in for the input queue. It returns 0 when the queue is empty, which is what ends a
// frame's key loop, and otherwise hands over the oldest event and removes it. What is left in the
// queue afterwards shows which keys a frame did not read.
int next_event(int* kind, int* value) {
  if (events.empty()) return 0;
  *kind = events.front().first;
  *value = events.front().second;
  events.pop_front();
  return 1;
}
void key(int code) { events.push_back({2, code}); }
void restart() { log.push_back("restart"); }

// Runs the menu on a recorded 640 x 480 screen with a scripted event queue, a log of hook calls
// and a fake clock. The font file, the recorder and the hooks are in place before
// escape_menu_init.
class EscapeMenuTest : public CatalogueTest {
 protected:
  void SetUp() override {
    escape_menu_test_reset();
    // The queue and the log are globals, so entries from an earlier test would otherwise carry
    // over.
    events.clear();
    log.clear();
    clock_init();
    quad_recorder_install(640, 480);
    write("misc/escape_font.tga", font_file());
    EscapeMenuNeighbours hooks = harmless_hooks<EscapeMenuNeighbours>();
    hooks.next_event = next_event;
    hooks.stop_end_music = [] { log.push_back("stop music"); };
    hooks.push_voices = [] { log.push_back("push"); };
    hooks.pop_voices = [] { log.push_back("pop"); };
    escape_menu_set_neighbours(hooks);
    escape_menu_init();
  }
  void TearDown() override {
    escape_menu_free();
    escape_menu_test_reset();
    clock_shutdown();
  }
  void four_lines() {
    // The lines get the indexes 0 to 3 in this order. Restart, at index 1, is the one with a
    // callback.
    for (EscapeMenuWord w : {kEscapeResume, kEscapeRestart, kEscapeReplay, kEscapeExit})
      escape_menu_add_line(escape_menu_word(w, 0), w == kEscapeRestart ? restart : nullptr);
  }
  // The row length is fixed at 640, so this reads correctly just while the 640-wide recorder is
  // installed.
  uint16_t back(int x, int y) { return quad_recorder_back_buffer()[size_t(y) * 640 + size_t(x)]; }
  FakeTime time_;
};

TEST_F(EscapeMenuTest, GlyphWidthsAndCentredLines) {
  EXPECT_EQ(escape_menu_glyph_width(0), 5);
  EXPECT_EQ(escape_menu_glyph_width(9), 14);
  EXPECT_EQ(escape_menu_glyph_width(35), 0);
  four_lines();
  // Lines are 37 pixels apart. Four of them with 32-row glyphs make 3 x 37 + 32 = 143 pixels, and
  // (480 - 143) / 2 = 168 puts the block in the middle of the screen.
  const int rows[4] = {168, 205, 242, 279};
  for (int line = 0; line < 4; ++line) {
    int x = 0, y = 0, width = 0;
    escape_menu_line_place(line, &x, &y, &width);
    EXPECT_EQ(y, rows[line]) << line;
    EXPECT_EQ(x, (640 - width) / 2) << line;
  }
  // Case is ignored; digits and blanks are the empty blank glyph.
  escape_menu_add_line("ReSuMe 42", nullptr);
  int x, y, upper = 0, lower = 0;
  escape_menu_line_place(0, &x, &y, &lower);
  escape_menu_line_place(4, &x, &y, &upper);
  EXPECT_EQ(upper, lower);
}

TEST_F(EscapeMenuTest, WordsByLanguageFallBackToEnglish) {
  EXPECT_STREQ(escape_menu_word(kEscapeRestart, 1), "recommencer");
  EXPECT_STREQ(escape_menu_word(kEscapeReplay, 2), "wiederholung");
  EXPECT_STREQ(escape_menu_word(kEscapeExit, 4), "exit");
}

TEST_F(EscapeMenuTest, RefusesBadLinesAndUse) {
  // No line has been added yet, and the menu has not been opened, so the frame call below has no
  // images either.
  EXPECT_FATAL(escape_menu_open(), "no escape menu lines?");
  EXPECT_FATAL(escape_menu_frame(), "escape menu images are NULL?");
  EXPECT_FATAL(escape_menu_add_line(std::string(257, 'a').c_str(), nullptr),
               "string can not be longer than 256 characters");
  // The refused long line took no place: ten more still fit, and the eleventh is the one that
  // stops.
  for (int i = 0; i < 10; ++i) escape_menu_add_line("exit", nullptr);
  EXPECT_FATAL(escape_menu_add_line("exit", nullptr), "escape menu has room for 10 lines");
  escape_menu_free();
  EXPECT_FATAL(escape_menu_add_line("exit", nullptr), "font is missing?");
}

TEST_F(EscapeMenuTest, KeysMoveWrapRunAndClose) {
  four_lines();
  escape_menu_open();
  EXPECT_EQ(log, (std::vector<std::string>{"stop music", "push"}));
  key(0xC8);  // Up from the first line: the last
  escape_menu_frame();
  EXPECT_EQ(escape_menu_selected(), 3);
  key(0xD0);  // Down from the last: the first
  key(0xD0);
  key(0x1C);  // Enter on "restart" runs it; the next key waits for the next frame
  // Selection so far: 3 wraps to 0, then moves to 1, where Enter runs the callback. This last Down
  // has to stay queued.
  key(0xD0);
  escape_menu_frame();
  EXPECT_EQ(escape_menu_selected(), 1);
  EXPECT_EQ(log.back(), "restart");
  EXPECT_EQ(events.size(), 1u);
  key(0x01);  // Escape closes; nothing after it is handled
  key(0xD0);
  // Drops the Down left over from the previous frame, so that Escape is the first key read.
  events.pop_front();
  escape_menu_frame();
  EXPECT_EQ(escape_menu_is_open(), 0);
  EXPECT_EQ(events.size(), 1u);
  EXPECT_EQ(log.back(), "pop");
}

TEST_F(EscapeMenuTest, BackdropIsTintedGreyAndTheSelectedLineBright) {
  four_lines();
  std::vector<uint8_t> red(640 * 480 * 3, 0);
  // Pure red makes the grey depend on the weight of red alone.
  for (size_t i = 0; i < red.size(); i += 3) red[i] = 255;
  quad_recorder_set_front_buffer(red);
  escape_menu_open();
  escape_menu_frame();
  // Grey 76: blue 200 x 76 / 256 = 59, red and green 120 x 76 / 256 = 35.
  EXPECT_EQ(back(0, 0), 4 << 10 | 4 << 5 | 7);
  int x, y, width;
  escape_menu_line_place(0, &x, &y, &width);
  // The probe is in the first column and sixth row of the first glyph, which is opaque for any
  // letter of the test font.
  EXPECT_EQ(back(x, y + 5), 31 << 10 | 31 << 5 | 31);  // 255 x 255 / 256 = 254
  escape_menu_line_place(1, &x, &y, &width);
  // Equal channels show that the bluish backdrop does not come through an opaque glyph.
  EXPECT_EQ(back(x, y + 5), 12 << 10 | 12 << 5 | 12);  // 255 x 99 / 256 = 98
}

TEST_F(EscapeMenuTest, ClosingShiftsTheClockBackByTheTimeOpen) {
  four_lines();
  // Moves the clock off its start, so that a close which reset the time to zero would be noticed.
  time_.advance_seconds(3.0);
  const double before = clock_get_game_time();
  escape_menu_open();
  time_.advance_seconds(12.5);
  escape_menu_close();
  EXPECT_NEAR(clock_get_game_time(), before, 1e-3);
  // The clock must also run on normally after the shift, not stay frozen at the old time.
  time_.advance_seconds(1.0);
  EXPECT_NEAR(clock_get_game_time(), before + 1.0, 1e-2);
}

TEST_F(EscapeMenuTest, LinesWiderThanTheScreenAreClipped) {
  // Replaces the screen from SetUp with one narrower than the word, so the centring formula (64 -
  // width) / 2 goes negative.
  quad_recorder_install(64, 48);
  escape_menu_add_line("wiederholung", nullptr);
  escape_menu_open();
  escape_menu_frame();
  int x, y, width;
  escape_menu_line_place(0, &x, &y, &width);
  // Confirms that the line really starts left of the screen, so the frame just drawn had columns
  // to cut.
  EXPECT_LT(x, 0);
  EXPECT_EQ(quad_recorder_back_buffer().size(), 64u * 48u);
  escape_menu_close();
}

}  // namespace
