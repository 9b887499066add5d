// Our own writer of ".gff" font files (layout in font.h), for the demo data
// and the tests. The writer refuses what the loader would refuse: no glyphs,
// a texture number out of range, a texture name that is empty or longer than
// 127 characters, character 0, a first glyph without height, a font without a
// blank or "_", or a rectangle value that overflows once multiplied.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct FontWriterGlyph {
  uint32_t texture = 0;
  uint32_t spare = 0;
  int32_t overlap = 0;
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint8_t character = ' ';
};

struct FontWriterFont {
  uint32_t version = 2;
  int32_t header_word7 = 0;
  int32_t multiplier = 1;
  int32_t header_word9 = 0;
  std::vector<std::string> textures;
  std::vector<FontWriterGlyph> glyphs;
};

// The file's bytes; false with the reason in `error` when the font is refused.
bool font_writer_build(const FontWriterFont& font, std::vector<uint8_t>* bytes, std::string* error);

// A fixed-pitch font of the printable characters 32 .. 126 laid out on one
// 256 x 256 texture in a grid of 16 x 6 cells of 16 x 40 rectangle units
// (cell c at column c % 16, row c / 16 of characters from 32); letters and
// digits overlap their neighbour by `overlap`.
FontWriterFont font_writer_grid_font(const std::string& texture_name, int32_t overlap);
