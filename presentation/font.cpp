/*
 * Keeps the loaded bitmap fonts in one module-wide table and turns text into screen quads. A font
 * file is parsed and checked before it enters the table, so the drawing code can rely on at least
 * one glyph, a first glyph with height and a cursor glyph. Text is compiled to glyph indices, laid
 * out to a pixel rectangle, then drawn; layout and drawing both derive the scale from the
 * rectangle's height, which keeps them in agreement. Colour, clip flag and time stamp are shared
 * state read at the moment of drawing. The table must be created with room before the first load.
 */
#include "presentation/font.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "FilePacker/pack_int.h"
#include "QS2/engine.h"
#include "QS2/render_driver.h"
#include "core/bytes.h"
#include "core/etrace.h"

namespace {

constexpr float kTextureInUse = 1.0f;
constexpr float kTextureNotInUse = 10000.0f;
constexpr RenderStateCommand kStateText = 1;  // changes nothing; kept where the draw issues it

// The path is the folder joined with the name, so one name under two folders counts as two files.
// The index stays valid because fonts leave the table only all together.
struct LoadedFontFile {
  std::string path;
  int references = 0;
  int index = 0;
};

struct FontModule {
  bool exists = false;
  int maximum = 0;
  std::vector<ShellFont> fonts;
  std::vector<LoadedFontFile> files;
  std::string font_folder;
  std::string texture_folder;
  bool clip = true;
  uint8_t red = 255, green = 255, blue = 255, alpha = 255;
  uint32_t time_stamp = 0;
};

FontModule g;

const RenderDriver* driver() { return QS2_GetDriver(); }

void screen_size(int* w, int* h) {
  *w = 640;
  *h = 480;
  const RenderDriver* d = driver();
  if (d && d->GetScreenSize) d->GetScreenSize(w, h);
}

// Packs alpha, red, green, blue from the top byte down: alpha 128 with pure red gives 0x80FF0000.
// The casts come first so that an alpha of 128 or more is not shifted into the sign bit of an int.
uint32_t text_colour() {
  return uint32_t(g.alpha) << 24 | uint32_t(g.red) << 16 | uint32_t(g.green) << 8 | g.blue;
}

// A bad index is fatal here, unlike in qsshell_font, which answers null.
const ShellFont& font_at(int font) {
  if (font < 0 || size_t(font) >= g.fonts.size()) ETRACE_FATAL("Font %d is not loaded", font);
  return g.fonts[size_t(font)];
}

// An index outside the font falls back to glyph 0, which exists because read_font rejects a font
// without glyphs.
int32_t glyph_at(const ShellFont& f, int32_t glyph) {
  return glyph >= 0 && size_t(glyph) < f.glyphs.size() ? glyph : 0;
}

// Pixels per rectangle unit: a glyph 0 of height 40 in a rectangle 20 pixels high gives 0.5. The
// divisor is positive because read_font demands a first glyph with height.
float font_scale(const ShellFont& f, const PixelRect& rect) {
  const FontGlyph& g0 = f.glyphs[0];
  return float(rect.bottom - rect.top) / float(g0.y1 - g0.y0);
}

void set_vertex(ScreenVertex* v, float x, float y, float u, float vv, float depth) {
  v->x = x;
  v->y = y;
  v->z = depth;
  v->u = u;
  v->v = vv;
  v->colour = text_colour();
}

// Corners go round from top left to top right, bottom right and bottom left. Without a driver or
// its DrawQuad slot nothing is drawn.
void draw_quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
               float depth) {
  const RenderDriver* d = driver();
  if (!d || !d->DrawQuad) return;
  ScreenVertex q[4];
  set_vertex(&q[0], x0, y0, u0, v0, depth);
  set_vertex(&q[1], x1, y0, u1, v0, depth);
  set_vertex(&q[2], x1, y1, u1, v1, depth);
  set_vertex(&q[3], x0, y1, u0, v1, depth);
  d->DrawQuad(&q[0], &q[1], &q[2], &q[3]);
}

void bind_glyph_texture(TextureRef texture) {
  const RenderDriver* d = driver();
  if (!d) return;
  if (d->SetTexture) d->SetTexture(texture);
  if (d->Reserved38) d->Reserved38(texture, kTextureInUse);
}

// The quad spans the full height of rect whatever the glyph's own height is; only its width comes
// from the caller. A null clip draws the quad uncut.
void draw_glyph(const FontGlyph& glyph, float x, float w, const PixelRect& rect, float depth,
                const PixelRect* clip) {
  bind_glyph_texture(glyph.texture);
  if (clip)
    qsshell_draw_clipped_quad(x, float(rect.top), x + w, float(rect.bottom), float(glyph.x0),
                              float(glyph.y0), float(glyph.x1), float(glyph.y1), depth, *clip);
  else
    draw_quad(x, float(rect.top), x + w, float(rect.bottom), float(glyph.x0), float(glyph.y0),
              float(glyph.x1), float(glyph.y1), depth);
}

// Appends to bytes and fails only when the file cannot be opened. A read that stops early just
// leaves fewer bytes, which the parser's length checks then catch.
bool read_whole(const char* path, std::vector<uint8_t>* bytes) {
  FILE* f = fpi_fopen(path, "rb");
  if (!f) return false;
  uint8_t chunk[16384];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    bytes->insert(bytes->end(), chunk, chunk + n);
  fpi_fclose(f);
  return true;
}

[[noreturn]] void broken(const std::string& path, const char* why) {
  ETRACE_FATAL("Font file %s is broken: %s", path.c_str(), why);
}

// A rectangle value times the multiplier; a product beyond the texel bound is broken.
int32_t scaled(const std::string& path, int32_t value, int32_t m) {
  // The product is taken in 64 bits, where two 32-bit factors cannot overflow. The bound itself is
  // allowed: 4096 times 16 is 65536 and passes, 4097 times 16 is refused.
  int64_t v = int64_t(value) * int64_t(m);
  if (v < -kFontTexelLimit || v > kFontTexelLimit) broken(path, "glyph rectangle out of range");
  return int32_t(v);
}

// Parses header, texture names and glyph records in file order. The characters string, the glyphs
// and has_glyph are filled together, so a position in characters is also the glyph index.
ShellFont read_font(const std::string& path, const char* name_as_given) {
  std::vector<uint8_t> bytes;
  if (!read_whole(path.c_str(), &bytes))
    ETRACE_FATAL("Unable to open font file: \"%s\"", name_as_given);
  ByteReader r(bytes.data(), bytes.size());
  uint32_t header[10];
  for (uint32_t& w : header) w = r.read_le32();
  if (r.failed()) broken(path, "short header");
  if (header[0] != kFontVersion)
    ETRACE_FATAL("attempt to load previous font version - update data\n%s", path.c_str());
  const uint32_t glyph_count = header[5];
  const uint32_t texture_count = header[6];
  const int32_t m = int32_t(header[8]);
  if (glyph_count == 0) broken(path, "no glyphs");
  // Each name takes at least its 4-byte length word, so a count that the remaining bytes cannot
  // hold is refused before the loop starts.
  if (!r.check_count(texture_count, 4)) broken(path, "texture count past the end");

  ShellFont font;
  font.header_word7 = float(int32_t(header[7]));
  font.header_word9 = int32_t(header[9]);
  font.texture_count = int32_t(texture_count);
  for (uint32_t t = 0; t < texture_count; ++t) {
    uint32_t length = r.read_le32();
    // The length includes the NUL, so 2 means a one-character name and 128 is the longest
    // accepted.
    if (length < 2 || length > kFontTextureNameMax + 1) broken(path, "texture name length");
    std::string_view name = r.read_view(length);
    if (r.failed()) broken(path, "texture name past the end");
    // The only NUL must be the last byte; one further forward would cut the name short when it is
    // passed on as a C string.
    if (name.back() != '\0' || name.find('\0') != length - 1)
      broken(path, "texture name not terminated");
    std::string full = g.texture_folder + std::string(name.substr(0, length - 1));
    font.textures.push_back(QS2_RegisterTexture(full.c_str(), 0));
  }
  // Checked before the reserve, so a damaged count cannot ask for a huge allocation.
  if (!r.check_count(glyph_count, kFontGlyphRecordSize)) broken(path, "glyph count past the end");
  font.glyphs.reserve(glyph_count);
  for (uint32_t i = 0; i < glyph_count; ++i) {
    uint32_t texture = r.read_le32();
    FontGlyph glyph;
    glyph.spare = r.read_le_s32();
    glyph.overlap = r.read_le_s32();
    int32_t rect[4];
    for (int32_t& v : rect) v = r.read_le_s32();
    uint8_t ch = r.read_u8();
    // One check covers all reads of the record, and it precedes any use of the values.
    if (r.failed()) broken(path, "glyph past the end");
    if (texture >= texture_count) broken(path, "glyph texture number out of range");
    if (ch == 0) broken(path, "glyph for character 0");
    glyph.texture = font.textures[texture];
    glyph.x0 = scaled(path, rect[0], m);
    glyph.y0 = scaled(path, rect[1], m);
    glyph.x1 = scaled(path, rect[2], m);
    glyph.y1 = scaled(path, rect[3], m);
    font.glyphs.push_back(glyph);
    font.characters.push_back(char(ch));
    font.has_glyph[ch] = true;
  }
  // Glyph 0's height is the font's height: every scale divides by it.
  if (font.glyphs[0].y1 <= font.glyphs[0].y0) broken(path, "glyph 0 has no height");
  // For a character listed twice, find returns the first record, here and in qsshell_text_compile.
  size_t cursor = font.characters.find('_');
  if (cursor == std::string::npos) broken(path, "no \"_\" glyph for the edit cursor");
  font.cursor_glyph = int32_t(cursor);
  return font;
}

}  // namespace

void qsshell_fonts_init(int maximum) {
  // A second call keeps the existing fonts and the first maximum.
  if (g.exists) return;
  g.exists = true;
  g.maximum = maximum;
  g.fonts.clear();
  g.files.clear();
  // Loading stops at the maximum, so the vector does not reallocate and pointers from qsshell_font
  // stay valid until the fonts are freed or reset.
  g.fonts.reserve(size_t(maximum > 0 ? maximum : 0));
}

// The folders, colour and clip flag survive, so only the table has to be created again before
// another load.
void qsshell_fonts_free() {
  g.exists = false;
  g.maximum = 0;
  g.fonts.clear();
  g.fonts.shrink_to_fit();
  g.files.clear();
}

void qsshell_fonts_set_folders(const char* font_folder, const char* texture_folder) {
  g.font_folder = font_folder ? font_folder : "";
  g.texture_folder = texture_folder ? texture_folder : "";
}

int qsshell_font_load(const char* file_name) {
  std::string path = g.font_folder + file_name;
  // The search comes before the room check, so a font already loaded is still found when the table
  // is full.
  for (LoadedFontFile& f : g.files) {
    if (strcasecmp(f.path.c_str(), path.c_str()) == 0) {
      ++f.references;
      return f.index;
    }
  }
  if (!g.exists || int(g.fonts.size()) >= g.maximum)
    ETRACE_FATAL("Too many fonts (%d) for the font table", int(g.fonts.size()) + 1);
  ShellFont font = read_font(path, file_name);
  int index = int(g.fonts.size());
  g.fonts.push_back(std::move(font));
  g.files.push_back({path, 1, index});
  return index;
}

const ShellFont* qsshell_font(int font) {
  return font >= 0 && size_t(font) < g.fonts.size() ? &g.fonts[size_t(font)] : nullptr;
}

int qsshell_font_count() { return int(g.fonts.size()); }

// A byte must be drawable in every loaded font, since the caller does not say which font will show
// the text. One font lacking the glyph is enough for a question mark.
std::string qsshell_displayable_text(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    const unsigned char c = static_cast<unsigned char>(ch);
    bool drawable = c >= 0x20 && c != 0x7F;
    for (int f = 0; drawable && f < qsshell_font_count(); ++f)
      if (const ShellFont* font = qsshell_font(f)) drawable = font->has_glyph[c];
    if (!drawable) ch = '?';
  }
  return out;
}

int qsshell_text_compile(int font, const char* text, CompiledText* out) {
  const ShellFont& f = font_at(font);
  size_t blank = f.characters.find(' ');
  if (blank == std::string::npos) ETRACE_FATAL("Giving up on font compile... no space character?!");
  size_t n = std::strlen(text);
  // Every position starts as the blank, so newlines and missing characters need no case of their
  // own below. The blank is required even for an empty text.
  out->assign(n, int32_t(blank));
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c != '\n' && f.has_glyph[c]) (*out)[i] = int32_t(f.characters.find(char(c)));
  }
  return int(n);
}

float qsshell_text_advance(int font, int count, const int32_t* glyphs, float scale) {
  const ShellFont& f = font_at(font);
  float advance = 0;
  for (int i = 0; i < count; ++i) {
    const FontGlyph& glyph = f.glyphs[size_t(glyph_at(f, glyphs[i]))];
    advance += scale * float(glyph.x1 - glyph.x0);
    // The overlap taken off belongs to the previous glyph, so the last glyph keeps its full width.
    // Two glyphs 16 wide with overlap 2 give 16 + 16 - 2 = 30 at scale 1.
    if (i > 0) advance -= scale * float(f.glyphs[size_t(glyph_at(f, glyphs[i - 1]))].overlap);
  }
  return advance;
}

// Only the horizontal edges depend on the text. On a 640 wide screen, fractions 0.25 to 0.75 give
// 160 to 480; an advance of 100 then covers 160 to 260 left-justified, 380 to 480 right-justified
// and 270 to 370 centred.
void qsshell_layout_text(int font, int count, const int32_t* glyphs, int justification,
                         const FractionRect& fraction, PixelRect* out) {
  const ShellFont& f = font_at(font);
  int w, h;
  screen_size(&w, &h);
  PixelRect r;
  r.left = int32_t(float(w) * fraction.left + 0.50001f);
  r.right = int32_t(float(w) * fraction.right + 0.50001f);
  r.top = int32_t(float(h) * fraction.top + 0.50001f);
  // The glyphs' scale comes from the height: the height is rounded once, so
  // texts of one height draw at one size wherever their top falls (rounding
  // both edges would make some a pixel taller than the others).
  r.bottom = r.top + int32_t(float(h) * (fraction.bottom - fraction.top) + 0.50001f);
  const int32_t advance = int32_t(qsshell_text_advance(font, count, glyphs, font_scale(f, r)));
  switch (justification) {
    case 1: r.left = r.right - advance; break;
    case 2:
      // A text wider than its box makes the difference negative, so it sticks out on both sides.
      r.left =
          (int32_t(float(w) * (fraction.right - fraction.left) + 0.50001f) - advance) / 2 + r.left;
      r.right = r.left + advance;
      break;
    default: r.right = r.left + advance; break;
  }
  *out = r;
}

void qsshell_text_draw(int font, int count, const int32_t* glyphs, const PixelRect& rect,
                       float depth) {
  if (count <= 0) return;
  const ShellFont& f = font_at(font);
  const RenderDriver* d = driver();
  if (d && d->SetState) d->SetState(kStateText);
  int w, h;
  screen_size(&w, &h);
  const PixelRect screen{0, 0, w, h};
  const float s = font_scale(f, rect);
  float x = float(rect.left);
  for (int i = 0; i < count; ++i) {
    const FontGlyph& glyph = f.glyphs[size_t(glyph_at(f, glyphs[i]))];
    const float gw = s * float(glyph.x1 - glyph.x0);
    // With clipping off, glyphs go out uncut, even those beyond the screen.
    if (!g.clip) {
      draw_glyph(glyph, x, gw, rect, depth, nullptr);
    } else if (x + gw >= 0) {
      // Only glyphs that cross a side edge take the cutting path; one wholly past the right edge
      // also lands here and is dropped by qsshell_draw_clipped_quad.
      const bool crosses = x < 0 || x + gw > float(w);
      draw_glyph(glyph, x, gw, rect, depth, crosses ? &screen : nullptr);
    }
    x += gw - s * float(glyph.overlap);
  }
}

void qsshell_draw_text_clipped(int font, int count, const int32_t* glyphs, const PixelRect& rect,
                               float depth, int cursor_position) {
  const ShellFont& f = font_at(font);
  const RenderDriver* d = driver();
  if (d && d->SetState) d->SetState(kStateText);
  const float s = font_scale(f, rect);
  float x = float(rect.left);
  float cursor_x = x;
  for (int i = 0; i < count; ++i) {
    // Noted before the visibility test, so the cursor position is known even when its glyph lies
    // outside the rectangle.
    if (i == cursor_position) cursor_x = x;
    const FontGlyph& glyph = f.glyphs[size_t(glyph_at(f, glyphs[i]))];
    const float gw = s * float(glyph.x1 - glyph.x0);
    if (x + gw > float(rect.left) && x < float(rect.right))
      draw_glyph(glyph, x, gw, rect, depth, &rect);
    x += gw - s * float(glyph.overlap);
  }
  // A position at or past the end puts the cursor after the last glyph.
  if (cursor_position >= count) cursor_x = x;
  if (cursor_position >= 0 && (g.time_stamp & 0x100)) {
    const FontGlyph& glyph = f.glyphs[size_t(f.cursor_glyph)];
    draw_glyph(glyph, cursor_x, s * float(glyph.x1 - glyph.x0), rect, depth, &rect);
  }
}

// Each glyph counts with its own overlap taken off, and a sum equal to the width still fits. With
// glyphs 16 wide, overlap 2 and width 30, the sums are 14, 28, 42, so the answer is 2.
int qsshell_text_fit(int font, int count, const int32_t* glyphs, const PixelRect& rect) {
  const ShellFont& f = font_at(font);
  const float s = font_scale(f, rect);
  const float width = float(rect.right - rect.left);
  float sum = 0;
  for (int i = 0; i < count; ++i) {
    const FontGlyph& glyph = f.glyphs[size_t(glyph_at(f, glyphs[i]))];
    sum += s * float(glyph.x1 - glyph.x0 - glyph.overlap);
    if (sum > width) return i;
  }
  return count;
}

int qsshell_text_width(int font, const char* text, float scale) {
  CompiledText glyphs;
  int n = qsshell_text_compile(font, text, &glyphs);
  const ShellFont& f = font_at(font);
  int width = 0;
  for (int i = 0; i < n; ++i) {
    const FontGlyph& glyph = f.glyphs[size_t(glyphs[size_t(i)])];
    // Truncation happens per glyph: three glyphs 15 wide at scale 0.5 give 7 + 7 + 7 = 21, not 22.
    width += int(scale * float(glyph.x1 - glyph.x0));
  }
  return width;
}

// Drawing a glyph afterwards sets its texture back to the in-use hint, so after this call only
// textures drawn since then carry it.
void qsshell_touch_font_textures() {
  const RenderDriver* d = driver();
  if (!d || !d->Reserved38) return;
  for (const ShellFont& f : g.fonts)
    for (TextureRef t : f.textures) d->Reserved38(t, kTextureNotInUse);
}

// Affects qsshell_text_draw alone; qsshell_draw_text_clipped cuts to its rectangle regardless.
void qsshell_set_text_clip(int flag) { g.clip = flag != 0; }

void qsshell_set_text_colour(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  g.red = red;
  g.green = green;
  g.blue = blue;
  g.alpha = alpha;
}

void qsshell_fonts_set_time_stamp(uint32_t milliseconds) { g.time_stamp = milliseconds; }

void qsshell_draw_clipped_quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1,
                               float v1, float depth, const PixelRect& clip) {
  const float cl = float(clip.left), cr = float(clip.right);
  const float ct = float(clip.top), cb = float(clip.bottom);
  // Quads outside the clip or without area stop here, which also keeps the widths and heights
  // divided by below above zero.
  if (x1 <= cl || x0 >= cr || y1 <= ct || y0 >= cb || x1 <= x0 || y1 <= y0) return;
  if (x0 < cl) {
    // For x from -10 to 30 with u from 0 to 16 and a clip starting at 0, u0 becomes 16 * 10 / 40 =
    // 4.
    u0 += (u1 - u0) * (cl - x0) / (x1 - x0);
    x0 = cl;
  }
  if (x1 > cr) {
    // Works on the already cut left edge, which leaves the slope unchanged: continuing that
    // example with a clip ending at 20, u1 becomes 16 - 12 * 10 / 30 = 12.
    u1 -= (u1 - u0) * (x1 - cr) / (x1 - x0);
    x1 = cr;
  }
  if (y0 < ct) {
    v0 += (v1 - v0) * (ct - y0) / (y1 - y0);
    y0 = ct;
  }
  if (y1 > cb) {
    v1 -= (v1 - v0) * (y1 - cb) / (y1 - y0);
    y1 = cb;
  }
  draw_quad(x0, y0, x1, y1, u0, v0, u1, v1, depth);
}

void qsshell_fonts_test_reset() { g = FontModule(); }
