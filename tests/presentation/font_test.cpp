/*
 * Builds font files in a temporary folder with the font writer, loads them through the shell font
 * calls and follows text to the screen. Compiling turns characters into glyph indexes, layout
 * turns a fraction of the screen into a pixel rectangle, and drawing turns both into quads, which
 * a recorder keeps for inspection. Fonts, text colour, clipping and the cursor's time stamp are
 * state behind these calls, so a font is loaded before text is compiled with it. Broken files are
 * valid ones with a few bytes spoiled, and the writer's own refusals come last.
 */
#include "presentation/font.h"

#include <functional>
#include <set>

#include "QS2/engine.h"
#include "presentation/font_writer.h"
#include "tests/support/fatal.h"
#include "tests/support/quad_recorder.h"

namespace {

// Glyph cells are 16 x 40 units; a 20-pixel-high rectangle draws them at
// scale 0.5, 8 pixels wide, advancing 7 pixels past letters (overlap 2).
constexpr int32_t kOverlap = 2;

// Gives each test an empty font table and a temporary font folder. The usual path is load_grid for
// a font number, compile for glyph indexes, then a layout or draw call checked against the
// recorder.
class FontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quad_recorder_install();
    qsshell_fonts_test_reset();
    // The folder gets a closing slash here, as the texture folder has its own backslash.
    qsshell_fonts_set_folders((dir_.path() + "/").c_str(), "tex\\");
    qsshell_fonts_init(12);
  }
  void TearDown() override { qsshell_fonts_test_reset(); }

  // A refusal by the writer is reported as a test failure here. Tests that need an invalid file
  // therefore spoil the returned bytes instead of the font description.
  std::vector<uint8_t> bytes_of(const FontWriterFont& font) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(font_writer_build(font, &bytes, &error)) << error;
    return bytes;
  }
  void put(const std::string& name, const std::vector<uint8_t>& bytes) {
    write_file_text(dir_.file(name), std::string(bytes.begin(), bytes.end()));
  }
  // Writes the grid font of the 95 printable ASCII characters and loads it. In this font a
  // character's glyph index is its code minus 32.
  int load_grid(const std::string& name = "menu.gff") {
    put(name, bytes_of(font_writer_grid_font("glyphs.tex", kOverlap)));
    return qsshell_font_load(name.c_str());
  }
  CompiledText compile(int font, const char* text) {
    CompiledText out;
    qsshell_text_compile(font, text, &out);
    return out;
  }

  TempDir dir_;
};

TEST_F(FontTest, LoadKeepsTheWrittenGlyphsScaledByTheMultiplier) {
  FontWriterFont font = font_writer_grid_font("a.tex", 3);
  font.textures.push_back("b.tex");
  font.glyphs[1].texture = 1;  // "!"
  // Scales glyph rectangles as they are loaded. The checks on "A" below show that the overlap is
  // left as written.
  font.multiplier = 2;
  font.header_word7 = 7;
  font.header_word9 = 9;
  put("f.gff", bytes_of(font));
  const ShellFont* f = qsshell_font(qsshell_font_load("f.gff"));
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->glyphs.size(), 95u);
  EXPECT_EQ(f->characters.substr(0, 3), " !\"");
  // Underscore is code 95, so the edit cursor is glyph 63.
  EXPECT_EQ(f->cursor_glyph, '_' - 32);
  EXPECT_TRUE(f->has_glyph[size_t('A')]);
  EXPECT_FALSE(f->has_glyph[200]);
  EXPECT_EQ(f->header_word7, 7.0f);
  EXPECT_EQ(f->header_word9, 9);
  const TextureNameTable* names = QS2_GetTextureNameTable();
  EXPECT_STREQ(names->names[f->textures[0]], "tex\\a.tex");
  EXPECT_STREQ(names->names[f->textures[1]], "tex\\b.tex");
  // In the file, glyph 1 names texture 1 of its own font; after loading, it holds the engine's
  // number for that texture.
  EXPECT_EQ(f->glyphs[1].texture, f->textures[1]);
  const FontGlyph& a = f->glyphs['A' - 32];  // cell 33: column 1, row 2
  // The unscaled cell is x 16 to 32 and y 80 to 120; the multiplier of 2 doubles all four.
  EXPECT_EQ(a.x0, 32);
  EXPECT_EQ(a.y0, 160);
  EXPECT_EQ(a.x1, 64);
  EXPECT_EQ(a.y1, 240);
  EXPECT_EQ(a.overlap, 3);
}

// Names from files or peers are shown with "?" for control characters and
// for bytes the loaded fonts cannot draw; their length stays.
TEST_F(FontTest, DisplayableTextsHaveAPlaceholderForWhatCannotBeDrawn) {
  // With no font loaded there is nothing to rule out 0xE9, so it stays. Control characters, 0x7F
  // among them, are replaced even then.
  EXPECT_EQ(qsshell_displayable_text(std::string("a\x01\tb\x7f\xe9", 6)), "a??b?\xe9");
  load_grid();  // the printable ASCII characters only
  // Now 0xE9 has no glyph and turns into "?" as well. The text has 9 bytes before and after.
  EXPECT_EQ(qsshell_displayable_text(std::string("Caf\xe9\n\x1b[2J", 9)), "Caf???[2J");
  EXPECT_EQ(qsshell_displayable_text("Plain name 7"), "Plain name 7");
  EXPECT_EQ(qsshell_displayable_text(""), "");
}

TEST_F(FontTest, SameFileInOtherCaseIsSharedAndTheTableIsBounded) {
  int first = load_grid("Menu.gff");
  // No file was written under this spelling; the number comes from the font already in the table.
  EXPECT_EQ(qsshell_font_load("MENU.GFF"), first);
  EXPECT_EQ(qsshell_font_count(), 1);
  qsshell_fonts_free();
  // A table with room for one font. The second file is written before it is loaded, so that the
  // stop comes from the full table and not from a missing file.
  qsshell_fonts_init(1);
  EXPECT_EQ(load_grid("one.gff"), 0);
  put("two.gff", bytes_of(font_writer_grid_font("glyphs.tex", 0)));
  EXPECT_FATAL(qsshell_font_load("two.gff"), "Too many fonts (2) for the font table");
}

// One way to damage a valid font file, with the message the loader has to stop with.
struct BrokenFont {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> spoil;
  const char* message;  // after "Font file <path> is broken: ", or whole when it starts with "!"
};
void PrintTo(const BrokenFont& c, std::ostream* os) { *os << c.name; }

void put_le32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  // Writes the lowest byte first. The checked access throws if a case names an offset past the end
  // of the file.
  for (int i = 0; i < 4; ++i) b.at(at + size_t(i)) = uint8_t(v >> (8 * i));
}
// The grid font's first glyph record starts after the header and "glyphs.tex".
constexpr size_t kFirstGlyph = kFontHeaderSize + 4 + 11;

class BrokenFontTest : public FontTest, public ::testing::WithParamInterface<BrokenFont> {};

TEST_P(BrokenFontTest, StopsNamingTheFile) {
  std::vector<uint8_t> bytes = bytes_of(font_writer_grid_font("glyphs.tex", 0));
  // Each case starts from a file the loader accepts, so the spoiled field is the sole reason to
  // stop.
  GetParam().spoil(bytes);
  put("bad.gff", bytes);
  std::string expected = GetParam().message;
  // A leading "!" marks a message that does not follow the common pattern and ends with the path
  // instead.
  if (expected[0] == '!')
    expected = expected.substr(1) + dir_.path() + "/bad.gff";  // the file on its own line
  else
    expected = "Font file " + dir_.path() + "/bad.gff is broken: " + expected;
  EXPECT_FATAL(qsshell_font_load("bad.gff"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenFontTest,
    ::testing::Values(
        BrokenFont{"OldVersion", [](auto& b) { put_le32(b, 0, 1); },
                   "!attempt to load previous font version - update data\n"},
        BrokenFont{"ShortHeader", [](auto& b) { b.resize(30); }, "short header"},
        BrokenFont{"NoGlyphs", [](auto& b) { put_le32(b, 20, 0); }, "no glyphs"},
        BrokenFont{"TextureCountPastEnd", [](auto& b) { put_le32(b, 24, 0x40000000); },
                   "texture count past the end"},
        BrokenFont{"EmptyTextureName", [](auto& b) { put_le32(b, 40, 0); }, "texture name length"},
        BrokenFont{"LongTextureName", [](auto& b) { put_le32(b, 40, 200); }, "texture name length"},
        BrokenFont{"UnterminatedTextureName", [](auto& b) { b[kFirstGlyph - 1] = 'x'; },
                   "texture name not terminated"},
        BrokenFont{"GlyphCountPastEnd", [](auto& b) { put_le32(b, 20, 96); },
                   "glyph count past the end"},
        BrokenFont{"GlyphTextureOutOfRange", [](auto& b) { put_le32(b, kFirstGlyph, 1); },
                   "glyph texture number out of range"},
        BrokenFont{"CharacterZero", [](auto& b) { b[kFirstGlyph + 28] = 0; },
                   "glyph for character 0"},
        BrokenFont{"FirstGlyphFlat", [](auto& b) { put_le32(b, kFirstGlyph + 24, 0); },
                   "glyph 0 has no height"},
        BrokenFont{"MultiplierOverflows", [](auto& b) { put_le32(b, 32, 0x10000000); },
                   "glyph rectangle out of range"},
        // Within 32 bits, but no texture is that wide: the glyph's width
        // (x1 - x0) would overflow an int.
        BrokenFont{"GlyphWiderThanAnyTexture",
                   [](auto& b) {
                     // In a glyph record, x0 is at offset 12 and x1 at offset 20. Here they are
                     // -2147483648 and 2147483647: each fits an int, but their difference of
                     // 4294967295 does not.
                     put_le32(b, kFirstGlyph + 12, 0x80000000u);
                     put_le32(b, kFirstGlyph + 20, 0x7FFFFFFFu);
                   },
                   "glyph rectangle out of range"},
        BrokenFont{"NoCursorGlyph", [](auto& b) { b[kFirstGlyph + 29 * ('_' - 32) + 28] = '~'; },
                   "no \"_\" glyph for the edit cursor"}),
    [](const ::testing::TestParamInfo<BrokenFont>& p) { return std::string(p.param.name); });

TEST_F(FontTest, MissingFileStopsWithTheNameAsGiven) {
  // This message has the name without the folder, unlike those about broken files.
  EXPECT_FATAL(qsshell_font_load("none.gff"), "Unable to open font file: \"none.gff\"");
}

TEST_F(FontTest, CompileMapsNewlinesAndMissingCharactersToTheBlank) {
  int f = load_grid();
  EXPECT_EQ(compile(f, "a\nb"), (CompiledText{'a' - 32, 0, 'b' - 32}));
  // Bytes above 0x7F are negative where char is signed, so they have to be made unsigned before
  // they can index a table of characters.
  EXPECT_EQ(compile(f, "\x80\xff"), (CompiledText{0, 0}));
}

TEST_F(FontTest, CompileWithoutABlankStops) {
  // The writer refuses such a font; build one with a blank, then replace it.
  std::vector<uint8_t> bytes = bytes_of(font_writer_grid_font("g.tex", 0));
  // Skips the header, the 4-byte name length and the 6 bytes of "g.tex" with its terminator, then
  // goes to the character byte at offset 28 of the first glyph, the blank.
  bytes[kFontHeaderSize + 4 + 6 + 28] = 0x7F;
  put("noblank.gff", bytes);
  // Loading accepts a font without a blank. The stop comes on compiling, even for "x", which has a
  // glyph.
  int f = qsshell_font_load("noblank.gff");
  CompiledText out;
  EXPECT_FATAL(qsshell_text_compile(f, "x", &out),
               "Giving up on font compile... no space character?!");
}

// A text, its justification (0 left, 1 right, 2 centred) and the pixel rectangle it should get.
struct LayoutCase {
  const char* name;
  const char* text;
  int justification;
  FractionRect fraction;
  PixelRect expected;
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class LayoutTest : public FontTest, public ::testing::WithParamInterface<LayoutCase> {};

// The fraction rectangle 0.25 .. 0.5 of 640 x 480 is x 160 .. 320, y 120 ..
// 140 (height 20: scale 0.5); "AB" advances 8 + 8 - 1 = 15 pixels.
TEST_P(LayoutTest, PlacesTheTextInItsRectangle) {
  const LayoutCase& c = GetParam();
  int f = load_grid();
  CompiledText t = compile(f, c.text);
  PixelRect r;
  // The resulting width comes from the text's advance, not from the fraction rectangle, which sets
  // the height and the edges to align to.
  qsshell_layout_text(f, int(t.size()), t.data(), c.justification, c.fraction, &r);
  EXPECT_EQ(r.left, c.expected.left);
  EXPECT_EQ(r.top, c.expected.top);
  EXPECT_EQ(r.right, c.expected.right);
  EXPECT_EQ(r.bottom, c.expected.bottom);
}

constexpr FractionRect kRow{0.25f, 0.25f, 0.5f, 120.0f / 480 + 20.0f / 480};
// "AB" is 15 pixels wide in a space of 160: right-aligned it starts at 320 - 15 = 305, centred at
// 160 + 145 / 2 = 232 with the half dropped. The long text gives (160 - 211) / 2 = -25, also cut
// toward zero, hence 135.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutTest,
    ::testing::Values(LayoutCase{"Left", "AB", 0, kRow, {160, 120, 175, 140}},
                      LayoutCase{"Right", "AB", 1, kRow, {305, 120, 320, 140}},
                      LayoutCase{"Centred", "AB", 2, kRow, {232, 120, 247, 140}},
                      // 30 letters advance 30 x 7 + 1 = 211 pixels, wider than 160.
                      LayoutCase{"CentredWiderStartsLeftOfTheRectangle",
                                 "ABCDEFGHIJABCDEFGHIJABCDEFGHIJ",
                                 2,
                                 kRow,
                                 {135, 120, 346, 140}}),
    [](const ::testing::TestParamInfo<LayoutCase>& p) { return std::string(p.param.name); });

// Texts of one height draw at one size wherever their top falls: a list's
// rows (a line every 0.08 of the screen from 0.197, 0.024 high, as the
// replay list's second lines) all get the same pixel height, so the same
// glyph scale.
TEST_F(FontTest, TextsOfOneHeightGetOnePixelHeightWhereverTheyStart) {
  int f = load_grid();
  CompiledText t = compile(f, "AB");
  std::set<int> heights;
  for (int row = 0; row < 40; ++row) {
    // A step of 0.0173 is 8.304 pixels, so the tops fall at varying fractions of a pixel. Rounding
    // top and bottom separately would make some rows 11 high and others 12.
    const float top = 0.197f + 0.0173f * float(row);
    PixelRect r;
    qsshell_layout_text(f, int(t.size()), t.data(), 0,
                        FractionRect{0.13f, top, 0.45f, top + 0.024f}, &r);
    heights.insert(r.bottom - r.top);
  }
  EXPECT_EQ(heights, (std::set<int>{12}));  // 0.024 x 480 = 11.52
}

TEST_F(FontTest, DrawPlacesOneQuadPerGlyphWithItsTextureRectangle) {
  int f = load_grid();
  // The blank in the middle shows that the overlap is taken off after a letter but not after a
  // blank.
  CompiledText t = compile(f, "A B");
  qsshell_set_text_colour(0x11, 0x22, 0x33, 0x44);
  quad_recorder_clear();
  qsshell_text_draw(f, int(t.size()), t.data(), PixelRect{100, 50, 300, 70}, 5.0f);
  // This refers to the recorder's own list, so the later size check also sees what the second draw
  // call adds.
  const auto& q = quad_recorder_quads();
  ASSERT_EQ(q.size(), 3u);
  // "A" at 100 .. 108, the blank (no overlap) at 107 .. 115, "B" at 115 .. 123.
  EXPECT_EQ(q[0].v[0].x, 100.0f);
  EXPECT_EQ(q[0].v[2].x, 108.0f);
  EXPECT_EQ(q[1].v[0].x, 107.0f);
  EXPECT_EQ(q[2].v[0].x, 115.0f);
  EXPECT_EQ(q[0].v[0].y, 50.0f);
  EXPECT_EQ(q[0].v[2].y, 70.0f);
  EXPECT_EQ(q[0].v[0].u, 16.0f);  // "A": cell 33 at column 1, row 2 of 16 x 40 units
  EXPECT_EQ(q[0].v[0].v, 80.0f);
  EXPECT_EQ(q[0].v[2].u, 32.0f);
  EXPECT_EQ(q[0].v[2].v, 120.0f);
  EXPECT_EQ(q[0].v[0].z, 5.0f);
  // The colour is set as red, green, blue, alpha and stored with alpha in the top byte.
  EXPECT_EQ(q[0].v[0].colour, 0x44112233u);
  EXPECT_EQ(q[0].texture, qsshell_font(f)->textures[0]);
  EXPECT_EQ(quad_recorder_states(), std::vector<RenderStateCommand>{1});
  // A count of zero adds no quad, whatever the text pointer holds.
  qsshell_text_draw(f, 0, t.data(), PixelRect{100, 50, 300, 70}, 5.0f);
  EXPECT_EQ(q.size(), 3u);
}

TEST_F(FontTest, ClipFlagCutsGlyphsAtTheScreenEdges) {
  int f = load_grid();
  CompiledText t = compile(f, "ABCD");  // starts at x -10: "A" -10 .. -2, "B" -3 .. 5
  quad_recorder_clear();
  qsshell_text_draw(f, 4, t.data(), PixelRect{-10, 0, 100, 20}, 1.0f);
  const auto& q = quad_recorder_quads();
  ASSERT_EQ(q.size(), 3u);  // "A" lies left of the screen
  // The first quad is "B", cut from x -3 to the screen edge; its right side at 5 is untouched.
  EXPECT_EQ(q[0].v[0].x, 0.0f);
  EXPECT_EQ(q[0].v[2].x, 5.0f);
  // The texture edge moves in proportion to the cut, 32 + 6 = 38, so the rest of the glyph is not
  // squeezed.
  EXPECT_EQ(q[0].v[0].u, 32.0f + 16.0f * 3 / 8);  // "B" cut by 3 of its 8 pixels
  qsshell_set_text_clip(0);
  quad_recorder_clear();
  qsshell_text_draw(f, 4, t.data(), PixelRect{-10, 0, 100, 20}, 1.0f);
  // With clipping off, "A" is back although it lies wholly outside the screen.
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(q[0].v[0].x, -10.0f);
}

TEST_F(FontTest, ClippedTextIsCutToItsRectangleAndTheCursorBlinks) {
  int f = load_grid();
  CompiledText t = compile(f, "ABCDE");  // 100 .. 108, 107 .. 115, 114 .. 122, ...
  quad_recorder_clear();
  qsshell_fonts_set_time_stamp(0x0FF);
  // A cursor position of -1 asks for no cursor, and the rectangle is wide enough to leave the five
  // letters uncut.
  qsshell_draw_text_clipped(f, 5, t.data(), PixelRect{100, 0, 200, 20}, 1.0f, -1);
  EXPECT_EQ(quad_recorder_quads().size(), 5u);
  quad_recorder_clear();
  qsshell_draw_text_clipped(f, 5, t.data(), PixelRect{100, 0, 118, 20}, 1.0f, 1);
  const auto& q = quad_recorder_quads();
  ASSERT_EQ(q.size(), 3u);  // "A", "B", "C" reach into 100 .. 118; the cursor is off
  // "C" would reach 122 and is cut at the rectangle's edge; "D" would start at 121 and is dropped.
  EXPECT_EQ(q[2].v[2].x, 118.0f);
  quad_recorder_clear();
  // One tick later the cursor is in its visible phase, and it is drawn after the letters as the
  // fourth quad.
  qsshell_fonts_set_time_stamp(0x100);
  qsshell_draw_text_clipped(f, 5, t.data(), PixelRect{100, 0, 118, 20}, 1.0f, 1);
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(q[3].v[0].x, 107.0f);  // "_" at the second glyph
  // Glyph 63 is in column 15 of the 16-column sheet, so its left edge is at 15 x 16 = 240.
  EXPECT_EQ(q[3].v[0].u, float((('_' - 32) % 16) * 16));
}

TEST_F(FontTest, FitAndWidthMeasureAtTheRectangleScale) {
  int f = load_grid();
  CompiledText t = compile(f, "ABCDE");
  // Each letter advances 8 - 1 = 7 pixels: 3 fit in 21, the 4th passes 22.
  EXPECT_EQ(qsshell_text_fit(f, 5, t.data(), PixelRect{0, 0, 22, 20}), 3);
  EXPECT_EQ(qsshell_text_fit(f, 5, t.data(), PixelRect{0, 0, 200, 20}), 5);
  // Each glyph is truncated to 4 pixels before adding, which gives 20; truncating the sum of 5 x
  // 4.8 would give 24.
  EXPECT_EQ(qsshell_text_width(f, "ABCDE", 0.3f), 5 * 4);  // 0.3 x 16 = 4.8, truncated
}

TEST_F(FontTest, TouchGivesEveryFontTextureTheNotInUseHint) {
  int f = load_grid();
  quad_recorder_clear();
  qsshell_touch_font_textures();
  // The grid font has a single texture, so one hint is expected.
  ASSERT_EQ(quad_recorder_hints().size(), 1u);
  EXPECT_EQ(quad_recorder_hints()[0].texture, qsshell_font(f)->textures[0]);
  EXPECT_EQ(quad_recorder_hints()[0].priority, 10000.0f);
}

}  // namespace

namespace {

TEST(FontWriterTest, RefusesFontsTheLoaderWouldRefuse) {
  std::vector<uint8_t> bytes;
  std::string error;
  FontWriterFont font = font_writer_grid_font("g.tex", 0);
  // Giving the glyph another character keeps the count at 95 but leaves the font without an
  // underscore.
  font.glyphs['_' - 32].character = 0x7F;
  EXPECT_FALSE(font_writer_build(font, &bytes, &error));
  EXPECT_EQ(error, "no \"_\" glyph");
  // A fresh font for each case keeps the previous defect from being the one reported.
  font = font_writer_grid_font("g.tex", 0);
  font.glyphs[0].character = 0x7F;
  EXPECT_FALSE(font_writer_build(font, &bytes, &error));
  EXPECT_EQ(error, "no blank glyph");
  font = font_writer_grid_font(std::string(128, 'n'), 0);
  EXPECT_FALSE(font_writer_build(font, &bytes, &error));
  EXPECT_EQ(error, "texture name length");
  font = font_writer_grid_font("g.tex", 0);
  // The font lists one texture, so 0 is the sole valid number.
  font.glyphs[5].texture = 1;
  EXPECT_FALSE(font_writer_build(font, &bytes, &error));
  EXPECT_EQ(error, "glyph texture number out of range");
  // The four refusals shared this buffer, so none of them left a partly written font behind.
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
