// The escape menu: Escape during a race freezes it behind a small menu, the
// race's last picture turned into a tinted greyscale with a column of words
// in a bitmap font. Up and Down move the highlight (wrapping), Enter runs
// the highlighted line's handler, Escape resumes. While the menu is open the
// game clock stands still in effect: closing shifts it back by the time the
// menu was open, and the paused sounds resume.
//
// Font "%smisc\escape_font.tga": 192 x 192, 32-bit, 36 glyphs of 32 x 32
// pixels, 6 a row; glyphs 0..25 the letters A..Z, 35 the blank. A glyph's
// width is 1 + its rightmost column holding a non-zero byte (0 when empty).
// A line is its glyphs' used columns side by side, centred across the
// screen; the lines stand 37 rows apart, centred down it. At most 10 lines.
//
// Pictures go to the screen through the driver's frame-buffer write as
// 16-bit X1R5G5B5, clipped to the screen. The front buffer is read as red,
// green, blue bytes; the pictures here are kept blue, green, red.
//
// Failures are fatal (etrace_fatal) with the messages named below. Main
// thread only.
#pragma once
#include <cstdint>

struct EscapeMenuNeighbours {
  // The next raw input event: 1 with its kind and value, 0 when none waits
  // (kinds and DirectInput key codes as the raw-event module's).
  int (*next_event)(int* kind, int* value);
  // The end-of-race music stops; every voice is paused, and resumed.
  void (*stop_end_music)();
  void (*push_voices)();
  void (*pop_voices)();
};
void escape_menu_set_neighbours(const EscapeMenuNeighbours& neighbours);

constexpr int kEscapeMenuMaxLines = 10;

enum EscapeMenuWord : int {
  kEscapeResume = 0,
  kEscapeRestart = 1,
  kEscapeReplay = 2,
  kEscapeExit = 3
};
// A line's word in a language (0 English, 1 French, 2 German; others English).
const char* escape_menu_word(EscapeMenuWord word, int language);

// Loads the font and measures its glyphs; no lines, closed.
void escape_menu_init();
// Adds a line. Fatal "font is missing?" before `escape_menu_init`, "string
// can not be longer than 256 characters", and "escape menu has room for 10
// lines" for an eleventh.
void escape_menu_add_line(const char* text, void (*handler)());
// Opens the menu over the picture on the screen. Fatal "no escape menu
// lines?" without lines.
void escape_menu_open();
// One frame while open: draws and presents the menu, then handles the
// waiting key presses until one closes the menu or runs a handler. Fatal
// "escape menu images are NULL?" when the menu is not open.
void escape_menu_frame();
// Closes the menu when open: voices resumed, the clock shifted back.
void escape_menu_close();
// Frees the font and the lines (race end).
void escape_menu_free();
int escape_menu_is_open();

// For tests.
int escape_menu_selected();
int escape_menu_line_count();
// A line's place and width in pixels.
void escape_menu_line_place(int line, int* x, int* y, int* width);
int escape_menu_glyph_width(int glyph);
void escape_menu_test_reset();
