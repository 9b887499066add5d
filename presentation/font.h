// Bitmap fonts and text drawing, shared by the menus and the race display.
//
// A font is a ".gff" file that lists glyph pictures on one or more textures.
// A text is compiled into a list of glyph indices, then laid out and drawn as
// one textured quad per glyph, scaled so that the font's height (the height
// of glyph 0) fills the target rectangle.
//
// Font file (little-endian, every field 4 bytes unless stated):
//   header word 0     version, 2
//   words 1 .. 4      not used
//   word 5            glyph count G (at least 1)
//   word 6            texture count T
//   word 7            an integer kept as a float (nothing reads it)
//   word 8            rectangle multiplier m applied to every glyph rectangle
//   word 9            an integer kept (nothing reads it)
//   T texture names   u32 length including the NUL, then the bytes; loaded
//                     from the texture folder (at most 127 characters)
//   G glyph records   29 bytes: u32 texture number (< T), u32 spare, i32
//                     overlap, 4 x i32 rectangle x0 y0 x1 y1, u8 character
// Glyph rectangles (times m) are in 1/256 of their texture and go unchanged
// into the texture coordinates of the screen vertices. The font must hold a
// blank (the stand-in for missing characters) and "_" (the edit cursor).
//
// The module keeps one table of loaded fonts; a font's index is its load
// order. Fonts are shared by file name (without regard to case) with a
// reference count, and freed only all at once by `qsshell_fonts_free`. The
// folders come from the menu file (the shell sets them before it loads a
// font). Every count, index and length of a font file is checked before use;
// a broken file is a fatal error naming it. Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "QS2/engine_types.h"

constexpr uint32_t kFontVersion = 2;
constexpr size_t kFontHeaderSize = 40;
constexpr size_t kFontGlyphRecordSize = 29;
constexpr size_t kFontTextureNameMax = 127;
// Glyph rectangle values (times the multiplier) are texel positions in the
// glyph textures (4096 at most each way); beyond this bound a glyph's width,
// and that width times a text scale, would not fit an int.
constexpr int64_t kFontTexelLimit = 65536;

// A rectangle in screen pixels: left and top inclusive, right and bottom exclusive.
struct PixelRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};
// A rectangle in fractions of the screen width (x) and height (y).
struct FractionRect {
  float left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const FractionRect&) const = default;
};

struct FontGlyph {
  TextureRef texture = -1;
  int32_t spare = 0;    // stored, not read
  int32_t overlap = 0;  // the next glyph starts this much further left (rectangle units)
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct ShellFont {
  std::string characters;  // the glyphs' characters in glyph order
  bool has_glyph[256] = {};
  std::vector<FontGlyph> glyphs;
  int32_t cursor_glyph = 0;  // glyph of "_"
  float header_word7 = 0;
  int32_t header_word9 = 0;
  int32_t texture_count = 0;
  std::vector<TextureRef> textures;
};

// Compiled text: one glyph index per character.
using CompiledText = std::vector<int32_t>;

// Creates the empty font table with room for `maximum` fonts, unless it exists.
void qsshell_fonts_init(int maximum);
// Frees every font, the file list and the table.
void qsshell_fonts_free();
// The folders (data directory included, with their trailing separator) that
// font files and their glyph textures are found in.
void qsshell_fonts_set_folders(const char* font_folder, const char* texture_folder);
// Loads font folder + name, or finds it loaded; returns its index. Fatal
// "Unable to open font file: \"%s\"", "attempt to load previous font version -
// update data\n%s" (the path), "Font file %s is broken: %s", and "Too many
// fonts (%d) for the font table" past the table's room.
int qsshell_font_load(const char* file_name);
// The loaded font of an index (null when none).
const ShellFont* qsshell_font(int font);
int qsshell_font_count();

// A name from a file or a peer made safe to show: control characters and
// bytes that a loaded font cannot draw become "?" (the text keeps its
// length). Before any font is loaded only control characters are replaced.
std::string qsshell_displayable_text(std::string_view text);
// Compiles a text; returns its character count. A newline maps like a blank,
// a character the font lacks maps to the blank's glyph. Fatal "Giving up on
// font compile... no space character?!" for a font without a blank.
int qsshell_text_compile(int font, const char* text, CompiledText* out);
// Lays a compiled text out in a fraction rectangle with a justification (0
// left, 1 right, 2 centred): the pixel rectangle it covers.
void qsshell_layout_text(int font, int count, const int32_t* glyphs, int justification,
                         const FractionRect& fraction, PixelRect* out);
// Draws compiled text into a pixel rectangle at a depth. Count 0 draws nothing.
void qsshell_text_draw(int font, int count, const int32_t* glyphs, const PixelRect& rect,
                       float depth);
// As `qsshell_text_draw`, with glyphs cut at the rectangle's left and right
// edges. With a cursor position of 0 or more, the cursor glyph is drawn there
// while bit 8 of the time stamp is set (256 ms on, 256 ms off).
void qsshell_draw_text_clipped(int font, int count, const int32_t* glyphs, const PixelRect& rect,
                               float depth, int cursor_position);
// How many leading glyphs fit the rectangle's width at its scale.
int qsshell_text_fit(int font, int count, const int32_t* glyphs, const PixelRect& rect);
// Pixels: per glyph scale x (x1 - x0), truncated; overlaps not subtracted.
int qsshell_text_width(int font, const char* text, float scale);
// The advance in pixels of the first `count` glyphs at a scale (widths minus
// overlaps), as the layout adds them.
float qsshell_text_advance(int font, int count, const int32_t* glyphs, float scale);
// Every font texture gets the "not in use" residency hint (10000.0).
void qsshell_touch_font_textures();
void qsshell_set_text_clip(int flag);
// The colour of the next texts drawn.
void qsshell_set_text_colour(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
// The latest frame's time stamp in milliseconds (the edit cursor blinks with it).
void qsshell_fonts_set_time_stamp(uint32_t milliseconds);

// One textured quad (x0, y0)-(x1, y1) with texture coordinates (u0, v0)-(u1,
// v1) in 1/256 of the texture, cut to a pixel rectangle with the texture
// coordinates cut in proportion, in the current text colour.
void qsshell_draw_clipped_quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1,
                               float v1, float depth, const PixelRect& clip);

// For tests: forgets the table, the folders, the clip flag and the colour.
void qsshell_fonts_test_reset();
