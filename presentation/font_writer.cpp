/*
 * Builds the bytes of a font file in memory and makes a simple grid font to feed it. The builder
 * checks the whole font first and serialises only afterwards, in the field order that read_font
 * expects. A refused font therefore leaves the output bytes untouched and sets only the error
 * text.
 */
#include "presentation/font_writer.h"

#include "core/bytes.h"
#include "presentation/font.h"

namespace {

// Same 64-bit product and inclusive bound as the loader's scaled function.
bool fits_scaled(int32_t value, int32_t m) {
  int64_t v = int64_t(value) * int64_t(m);
  return v >= -kFontTexelLimit && v <= kFontTexelLimit;
}

}  // namespace

bool font_writer_build(const FontWriterFont& font, std::vector<uint8_t>* bytes,
                       std::string* error) {
  auto refuse = [&](const char* why) {
    *error = why;
    return false;
  };
  if (font.glyphs.empty()) return refuse("no glyphs");
  bool blank = false, cursor = false;
  for (const FontWriterGlyph& g : font.glyphs) {
    if (g.texture >= font.textures.size()) return refuse("glyph texture number out of range");
    if (g.character == 0) return refuse("glyph for character 0");
    for (int32_t v : {g.x0, g.y0, g.x1, g.y1})
      if (!fits_scaled(v, font.multiplier)) return refuse("glyph rectangle out of range");
    blank |= g.character == ' ';
    cursor |= g.character == '_';
  }
  const FontWriterGlyph& g0 = font.glyphs[0];
  // Compares the multiplied edges because the multiplier can be zero or negative: edges 0 and 40
  // times -1 become 0 and -40, which has no height.
  if (int64_t(g0.y1) * font.multiplier <= int64_t(g0.y0) * font.multiplier)
    return refuse("glyph 0 has no height");
  if (!blank) return refuse("no blank glyph");
  if (!cursor) return refuse("no \"_\" glyph");
  for (const std::string& t : font.textures)
    if (t.empty() || t.size() > kFontTextureNameMax || t.find('\0') != std::string::npos)
      return refuse("texture name length");

  ByteWriter w;
  w.write_le32(font.version);
  for (int i = 0; i < 4; ++i) w.write_le32(0);
  w.write_le32(uint32_t(font.glyphs.size()));
  w.write_le32(uint32_t(font.textures.size()));
  w.write_le_s32(font.header_word7);
  w.write_le_s32(font.multiplier);
  w.write_le_s32(font.header_word9);
  for (const std::string& t : font.textures) {
    // The stored length counts the terminating NUL, so a two-letter name is written as 3.
    w.write_le32(uint32_t(t.size() + 1));
    w.write_cstring(t);
  }
  for (const FontWriterGlyph& g : font.glyphs) {
    w.write_le32(g.texture);
    w.write_le32(g.spare);
    w.write_le_s32(g.overlap);
    w.write_le_s32(g.x0);
    w.write_le_s32(g.y0);
    w.write_le_s32(g.x1);
    w.write_le_s32(g.y1);
    w.write_u8(g.character);
  }
  *bytes = std::move(w.buffer());
  return true;
}

FontWriterFont font_writer_grid_font(const std::string& texture_name, int32_t overlap) {
  FontWriterFont font;
  font.textures.push_back(texture_name);
  // The range includes the blank, which becomes glyph 0 with height 40, and the underscore, so the
  // builder's demands are met.
  for (int c = 32; c < 127; ++c) {
    const int cell = c - 32;
    FontWriterGlyph g;
    // For 'A' (65) the cell is 33, column 1 of row 2, giving the rectangle 16, 80 to 32, 120.
    g.x0 = (cell % 16) * 16;
    g.y0 = (cell / 16) * 40;
    g.x1 = g.x0 + 16;
    g.y1 = g.y0 + 40;
    g.character = uint8_t(c);
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    g.overlap = alnum ? overlap : 0;
    font.glyphs.push_back(g);
  }
  return font;
}
