// The race presentation's pictures: the loading pictures and their bar,
// the start-up splash pictures, the in-race display's layout, font and
// textures, the flag colours, the car and name tags, the overlay font and
// the escape menu's font.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <cmath>
#include <numbers>

#include "QS2DriverDirect3D8/d3d8_texfile.h"
#include "core/etrace.h"
#include "core/tga_writer.h"
#include "presentation/font_writer.h"
#include "tools/demo/race_info_demo.h"
#include "tools/mkdemo/demo.h"

namespace {

// A picture of 3 (blue, green, red) or 4 (and alpha) bytes a pixel, rows
// from the top.
struct Image {
  int width, height, bytes;
  std::vector<uint8_t> px;
  Image(int w, int h, int b)
      : width(w), height(h), bytes(b), px(size_t(w) * size_t(h) * size_t(b), 0) {}
  void set(int x, int y, uint32_t argb) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t* p = &px[(size_t(y) * size_t(width) + size_t(x)) * size_t(bytes)];
    p[0] = uint8_t(argb);
    p[1] = uint8_t(argb >> 8);
    p[2] = uint8_t(argb >> 16);
    if (bytes == 4) p[3] = uint8_t(argb >> 24);
  }
};

uint32_t mix(uint32_t a, uint32_t b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  auto ch = [&](int shift) {
    const float x = float((a >> shift) & 0xFF) * (1 - t) + float((b >> shift) & 0xFF) * t;
    return uint32_t(x + 0.5f) << shift;
  };
  return ch(24) | ch(16) | ch(8) | ch(0);
}

// The width in pixels of a text stamped with dots of `dot` pixels.
int text_width(const char* text, int dot) { return int(std::strlen(text)) * 6 * dot - dot; }

// Stamps a text in the 5 x 7 dot font, a one-dot shadow below right.
void stamp(Image& image, int x, int y, int dot, const char* text, uint32_t colour,
           bool shadow = true) {
  for (int pass = shadow ? 0 : 1; pass < 2; ++pass) {
    const int off = pass == 0 ? dot / 2 + 1 : 0;
    const uint32_t c = pass == 0 ? 0xFF101010 : colour;
    for (size_t i = 0; text[i]; ++i) {
      const char* const* rows = demo_glyph5x7(text[i]);
      if (!rows) continue;
      for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col) {
          if (rows[row][col] != 'X') continue;
          for (int dy = 0; dy < dot; ++dy)
            for (int dx = 0; dx < dot; ++dx)
              image.set(x + int(i) * 6 * dot + col * dot + dx + off, y + row * dot + dy + off, c);
        }
    }
  }
}

// Centred, at most `dot` pixels a dot: a text too wide for the picture with
// a margin of 1/20 of its width on each side takes smaller dots.
void stamp_centred(Image& image, int y, int dot, const char* text, uint32_t colour) {
  const int room = image.width - 2 * (image.width / 20);
  while (dot > 1 && text_width(text, dot) > room) --dot;
  stamp(image, (image.width - text_width(text, dot)) / 2, y, dot, text, colour);
}

void add_tga(DemoContext& ctx, const char* path, const Image& image) {
  const std::vector<uint8_t> bytes =
      tga_write(image.width, image.height, image.bytes * 8, image.px);
  if (bytes.empty()) ETRACE_FATAL("The demo picture %s does not fit its file", path);
  demo_add_data(ctx, path, bytes.data(), bytes.size());
}

// A loading picture: a dusk sky over the banking of a dirt oval, the race's
// kind in large letters and the word "LOADING" over the bar's dark channel.
Image loading_picture(const char* title, uint32_t accent) {
  Image image(800, 600, 3);
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x) {
      uint32_t c;
      if (y < 330)
        c = mix(0xFF14223E, 0xFFE0925A, float(y) / 330.0f);
      else if (y < 352)
        c = ((x / 12) & 1) ? 0xFFE8E8E8 : accent;
      else
        c = mix(0xFF7A5230, 0xFF3E2A1A, float(y - 352) / 248.0f);
      if (y >= 352 && ((x * 7 + y * 13) % 23) == 0) c = 0xFF8A6240;
      // The bar's channel: 117..799 x 529..569 of the design screen.
      if (y >= 522 && y < 576 && x >= 112) c = mix(c, 0xFF000000, 0.7f);
      image.set(x, y, c);
    }
  stamp_centred(image, 120, 12, title, 0xFFFFFFFF);
  stamp(image, 117, 480, 4, "LOADING", 0xFFF0D060);
  return image;
}

// The bar: an opaque orange ribbon with light stripes, rows 30..69 of 100;
// clear above and below, so the picture shows through there.
Image bar_picture() {
  Image image(800, 100, 4);
  for (int y = 30; y < 70; ++y)
    for (int x = 0; x < 800; ++x) {
      uint32_t c = mix(0xFFFFD040, 0xFFC04010, float(y - 30) / 40.0f);
      if (((x + y) / 10) % 4 == 0) c = mix(c, 0xFFFFFFFF, 0.35f);
      image.set(x, y, c);
    }
  return image;
}

Image splash_picture(const char* name, uint32_t top, uint32_t bottom, const char* line) {
  Image image(640, 480, 3);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) image.set(x, y, mix(top, bottom, float(y) / 480.0f));
  stamp_centred(image, 180, 12, name, 0xFFFFFFFF);
  stamp_centred(image, 300, 3, line, 0xFFE0E0E0);
  return image;
}

void write_loading_pictures(DemoContext& ctx) {
  struct Picture {
    const char* path;
    const char* title;
    uint32_t accent;
  };
  const Picture pictures[] = {
      {"data\\misc\\loading\\Load_Screen_Stock.tga", "PRO STOCK", 0xFFC03030},
      {"data\\misc\\loading\\Load_Screen_latemodel.tga", "LATE MODEL", 0xFF3050C0},
      {"data\\misc\\loading\\Load_Screen_modified.tga", "MODIFIED", 0xFF30A040},
      {"data\\misc\\loading\\Load_Screen_career.tga", "CAREER", 0xFFD0A020},
      {"data\\misc\\loading\\Load_Screen_multiplay.tga", "NETWORK RACE", 0xFF9030B0},
      {"data\\misc\\loading\\Load_Screen_replay.tga", "REPLAY", 0xFF30A0B0},
  };
  for (const Picture& p : pictures) add_tga(ctx, p.path, loading_picture(p.title, p.accent));
  add_tga(ctx, "data\\misc\\loading\\bar_scroll.tga", bar_picture());
  add_tga(ctx, "data\\misc\\loading\\tellavox.tga",
          splash_picture("TELLAVOX", 0xFF101830, 0xFF304878, "PRESENTS"));
  add_tga(ctx, "data\\misc\\loading\\quorin.tga",
          splash_picture("QUORIN", 0xFF301010, 0xFF803020, "A DIRT TRACK RACING GAME"));
  add_tga(ctx, "data\\misc\\loading\\rva2.tga",
          splash_picture("RVA2", 0xFF202020, 0xFF7A5230, "PRESS ESCAPE TO SKIP"));
}

// --- The in-race display ------------------------------------------------------

constexpr int kSide = 256;
using Texture = std::vector<uint32_t>;  // 256 x 256 ARGB

void fill(Texture& t, int x0, int y0, int x1, int y1, uint32_t c) {
  for (int y = std::max(0, y0); y < std::min(kSide, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(kSide, x1); ++x)
      t[size_t(y) * kSide + size_t(x)] = c;
}

// A plate: translucent dark glass with a light rim and an orange edge on the left.
void plate(Texture& t, int x0, int y0, int x1, int y1) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const bool rim = x < x0 + 2 || x >= x1 - 2 || y < y0 + 2 || y >= y1 - 2;
      const uint32_t c =
          rim ? 0xE0C8CCD4 : mix(0xC0182030, 0xC0080C14, float(y - y0) / float(y1 - y0));
      t[size_t(y) * kSide + size_t(x)] = c;
    }
  fill(t, x0 + 2, y0 + 2, x0 + 6, y1 - 2, 0xFFDF9A14);
}

// Dot text on a texture: `dw` x `dh` texels a dot.
void dots(Texture& t, int x, int y, int dw, int dh, const char* text, uint32_t c) {
  for (size_t i = 0; text[i]; ++i) {
    const char* const* rows = demo_glyph5x7(text[i]);
    if (!rows) continue;
    for (int row = 0; row < 7; ++row)
      for (int col = 0; col < 5; ++col)
        if (rows[row][col] == 'X')
          fill(t, x + int(i) * 6 * dw + col * dw, y + row * dh,
               x + int(i) * 6 * dw + (col + 1) * dw, y + (row + 1) * dh, c);
  }
}

void add_texture(DemoContext& ctx, const char* name, const Texture& t) {
  const std::vector<TexLevelFile> files = tex_encode_levels(name, 2, 1, 4, t);
  if (files.empty()) ETRACE_FATAL("The demo texture %s does not fit its file", name);
  for (const TexLevelFile& f : files)
    demo_add_data(ctx, f.path.c_str(), f.bytes.data(), f.bytes.size());
}

// The HUD font: the printable characters in cells of 18 x 30 texels, 14 a
// row; "a" to "j" hold the digits the counts use, the other small letters
// show as capitals. White dots of 3 x 4 texels with a dark outline.
constexpr int kFontCellW = 18, kFontCellH = 30, kFontPerRow = 14;

Texture hud_font_picture() {
  Texture t(size_t(kSide) * kSide, 0x00FFFFFF);
  for (int c = 33; c < 127; ++c) {
    char shown = char(c);
    if (c >= 'a' && c <= 'j') shown = char('0' + (c - 'a'));
    const char* const* rows = demo_glyph5x7(shown);
    if (!rows) continue;
    const int cell = c - 32;
    const int x0 = (cell % kFontPerRow) * kFontCellW + 1,
              y0 = (cell / kFontPerRow) * kFontCellH + 1;
    for (int pass = 0; pass < 2; ++pass)
      for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col) {
          if (rows[row][col] != 'X') continue;
          const int x = x0 + col * 3, y = y0 + row * 4;
          if (pass == 0)
            fill(t, x - 1, y - 1, x + 4, y + 5, 0xFF000000);
          else
            fill(t, x, y, x + 3, y + 4, 0xFFFFFFFF);
        }
  }
  return t;
}

FontWriterFont hud_font() {
  FontWriterFont font;
  font.textures.push_back("hudfont.tex");
  for (int c = 32; c < 127; ++c) {
    const int cell = c - 32;
    FontWriterGlyph g;
    g.x0 = (cell % kFontPerRow) * kFontCellW;
    g.y0 = (cell / kFontPerRow) * kFontCellH;
    g.x1 = g.x0 + kFontCellW;
    g.y1 = g.y0 + kFontCellH;
    g.character = uint8_t(c);
    font.glyphs.push_back(g);
  }
  return font;
}

// The labels the plates carry, in each of the five languages (capitals of
// the 5 x 7 dot letters, which have no accents).
struct HudLabels {
  const char* language;
  const char* position;
  const char* lap;
  const char* split;
  const char* lap_record;
  const char* tear_offs;
  const char* lap_times;
  const char* running_lap;  // one letter, beside the running lap's time
  const char* finished;
};
constexpr HudLabels kHudLabels[] = {
    {"english", "POSITION", "LAP", "SPLIT", "LAP RECORD", "TEAR-OFFS", "LAP TIMES", "L",
     "FINISHED"},
    {"french", "POSITION", "TOUR", "ECART", "RECORD DU TOUR", "VISIERES", "TEMPS AU TOUR", "T",
     "ARRIVEE"},
    {"german", "PLATZ", "RUNDE", "ABSTAND", "RUNDENREKORD", "FOLIEN", "RUNDENZEITEN", "R",
     "IM ZIEL"},
    {"italian", "POSIZIONE", "GIRO", "DISTACCO", "RECORD SUL GIRO", "STRAPPI", "TEMPI SUL GIRO",
     "G", "ARRIVATO"},
    {"spanish", "POSICION", "VUELTA", "DIFERENCIA", "VUELTA RECORD", "LAMINAS", "TIEMPOS DE VUELTA",
     "V", "EN META"},
};

// A label of dots `dh` high, as wide as `dw` allows and narrower when the
// text would run past `right`.
void label(Texture& t, int x, int y, int right, int dw, int dh, const char* text, uint32_t c) {
  const int n = int(std::string(text).size());
  while (dw > 1 && x + n * 6 * dw > right) --dw;
  dots(t, x, y, dw, dh, text, c);
}

// The lap counter's plate: the slash between the lap and the race's laps,
// placed for three digits on either side (the layout's CurrentLap and
// NumberLaps).
constexpr int kLapSlashX = 106;

Texture hud1(const HudLabels& l) {
  Texture t(size_t(kSide) * kSide, 0);
  plate(t, 0, 0, 200, 80);
  dots(t, 116, 12, 3, 4, "/", 0xFFC8CCD4);
  label(t, 12, 58, 194, 2, 2, l.position, 0xFFDF9A14);
  plate(t, 0, 80, 200, 160);
  dots(t, kLapSlashX, 92, 3, 4, "/", 0xFFC8CCD4);
  label(t, 12, 138, 194, 2, 2, l.lap, 0xFFDF9A14);
  plate(t, 0, 160, 200, 216);
  label(t, 12, 200, 194, 2, 2, l.split, 0xFFDF9A14);
  // The lap-record banner: yellow with dark letters.
  fill(t, 0, 216, 200, 256, 0xF0F0C020);
  label(t, 12, 222, 196, 3, 4, l.lap_record, 0xFF202020);
  // The damage diagram: a car seen from above.
  for (int y = 0; y < 112; ++y)
    for (int x = 200; x < 256; ++x) {
      const int dx = std::abs(x - 228), body = y < 12 || y > 100 ? 16 : 20;
      if (dx < body && !(dx < body - 3 && y > 3 && y < 109))
        t[size_t(y) * kSide + size_t(x)] = 0xE0C8CCD4;
      else if (dx < body)
        t[size_t(y) * kSide + size_t(x)] = 0x80202830;
    }
  return t;
}

Texture hud2(const HudLabels& l) {
  Texture t(size_t(kSide) * kSide, 0);
  // The dial: 0 rpm pointing down, 8500 rpm 4.307 radians on, clockwise.
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 160; ++x) {
      const float dx = float(x) - 80.0f, dy = float(y) - 80.0f, r = std::sqrt(dx * dx + dy * dy);
      if (r > 78) continue;
      float a = std::atan2(dy, dx) - 1.57f;
      while (a < 0) a += 2 * std::numbers::pi_v<float>;
      const float rpm = a / 0.0005067085f;
      uint32_t c = r > 75 ? 0xF0C8CCD4 : 0xC0101820;
      if (r > 62 && r <= 74 && rpm <= 8500) {
        const float per_thousand = std::fmod(rpm, 1000.0f);
        if (per_thousand < 60 || per_thousand > 940)
          c = 0xFFFFFFFF;
        else if (r > 70)
          c = rpm > 7000 ? 0xFFE02020 : 0xFF909090;
      }
      t[size_t(y) * kSide + size_t(x)] = c;
    }
  // The needle: base at the bottom (the pivot), tip at the top.
  for (int y = 0; y < 66; ++y) {
    const int half = 1 + y * 5 / 66;
    fill(t, 166 - half, y, 166 + half, y + 1, 0xFFE03020);
  }
  // Damage marks: opaque red, shown by their alpha.
  fill(t, 176, 0, 236, 34, 0xFFE02020);
  fill(t, 224, 24, 238, 38, 0xFFE07020);
  fill(t, 176, 40, 236, 60, 0xFFE02020);
  // Tear-off plate, cockpit gear plate and the dash needle's strip.
  plate(t, 8, 200, 144, 256);
  dots(t, 68, 206, 3, 4, "/", 0xFFC8CCD4);
  label(t, 22, 240, 140, 2, 2, l.tear_offs, 0xFFDF9A14);
  fill(t, 144, 200, 184, 236, 0xE0101010);
  fill(t, 146, 202, 182, 234, 0xE0303030);
  fill(t, 1, 196, 5, 255, 0xFFE0E0E0);
  return t;
}

Texture hud3(const HudLabels& l) {
  Texture t(size_t(kSide) * kSide, 0);
  // The lap times under their label: the last three laps numbered, the
  // running lap below a line (rows as the layout places them).
  plate(t, 0, 0, 240, 170);
  label(t, 12, 6, 236, 2, 2, l.lap_times, 0xFFDF9A14);
  for (int row = 0; row < 3; ++row)
    dots(t, 12, 28 + row * 34, 2, 3, std::to_string(row + 1).c_str(), 0xFF909090);
  fill(t, 10, 127, 230, 129, 0xFFDF9A14);
  dots(t, 12, 136, 2, 3, l.running_lap, 0xFFDF9A14);
  plate(t, 0, 176, 160, 256);
  label(t, 14, 240, 156, 2, 2, l.finished, 0xFFDF9A14);
  plate(t, 160, 176, 250, 256);
  return t;
}

Texture flag_picture(uint32_t c) {
  Texture t(size_t(kSide) * kSide, c);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < 6; ++x) t[size_t(y) * kSide + size_t(x)] = 0xFF404040;
  return t;
}

// Dots of a text with a dark outline, on a texture.
void outlined(Texture& t, int x, int y, int dw, int dh, const char* text, uint32_t c) {
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; text[i]; ++i) {
      const char* const* rows = demo_glyph5x7(text[i]);
      if (!rows) continue;
      for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col) {
          if (rows[row][col] != 'X') continue;
          const int px = x + int(i) * 6 * dw + col * dw, py = y + row * dh;
          if (pass == 0)
            fill(t, px - 1, py - 1, px + dw + 1, py + dh + 1, 0xFF000000);
          else
            fill(t, px, py, px + dw, py + dh, c);
        }
    }
}

// The car tags: a yellow "1ST" plate over the leader, a green "NEXT" plate
// over the car ahead, each with a pointer below.
Texture car_tag(uint32_t colour, const char* text) {
  Texture t(size_t(kSide) * kSide, 0);
  fill(t, 16, 40, 240, 168, 0xFF101010);
  fill(t, 22, 46, 234, 162, colour);
  for (int y = 168; y < 232; ++y) {
    const int half = (232 - y) * 40 / 64;
    fill(t, 128 - half, y, 128 + half, y + 1, colour);
  }
  const int width = int(std::strlen(text)) * 6 * 8 - 8;
  dots(t, 128 - width / 2, 62, 8, 12, text, 0xFF101010);
  return t;
}

// The name-tag atlas: 16 x 8 cells of 16 x 32 texels from character 32.
Texture player_id_atlas() {
  Texture t(size_t(kSide) * kSide, 0x00FFFFFF);
  for (int c = 33; c < 127; ++c) {
    const int cell = c - 32;
    const char text[2] = {char(c), 0};
    outlined(t, 16 * (cell % 16) + 3, 32 * (cell / 16) + 2, 2, 4, text, 0xFFFFFFFF);
  }
  return t;
}

// The overlay font: 8 x 8 cells of 32 x 32 texels in the glyph order of the
// overlay text (letters, ":" "." the unknown box "/" "?" quote, digits, then
// the punctuation row).
Texture overlay_font() {
  Texture t(size_t(kSide) * kSide, 0x00FFFFFF);
  static const char kMore[] = ",-()*%@#$^&+={}<>;'[]~";
  for (int glyph = 0; glyph < 64; ++glyph) {
    char c;
    if (glyph < 26)
      c = char('A' + glyph);
    else if (glyph < 32)
      c = ":.#/?\""[glyph - 26];
    else if (glyph < 42)
      c = char('0' + glyph - 32);
    else
      c = kMore[glyph - 42];
    const char text[2] = {c, 0};
    outlined(t, 32 * (glyph % 8) + 2, 32 * (glyph / 8) + 2, 4, 4, text, 0xFFFFFFFF);
  }
  return t;
}

// The escape menu's font: 192 x 192, 32-bit, the letters A..Z in 32 x 32
// cells, 6 a row, white with a dark outline, two clear columns before each;
// the blank (glyph 35) is 12 columns wide.
Image escape_font() {
  Image image(192, 192, 4);
  for (int glyph = 0; glyph < 26; ++glyph) {
    const char* const* rows = demo_glyph5x7(char('A' + glyph));
    const int x0 = 32 * (glyph % 6) + 3, y0 = 32 * (glyph / 6) + 2;
    for (int pass = 0; pass < 2; ++pass)
      for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col) {
          if (rows[row][col] != 'X') continue;
          for (int dy = -1; dy < 5; ++dy)
            for (int dx = -1; dx < 5; ++dx) {
              const bool inside = dx >= 0 && dx < 4 && dy >= 0 && dy < 4;
              if (pass == 0 && !inside) image.set(x0 + col * 4 + dx, y0 + row * 4 + dy, 0xFF000000);
              if (pass == 1 && inside) image.set(x0 + col * 4 + dx, y0 + row * 4 + dy, 0xFFFFFFFF);
            }
        }
  }
  image.set(32 * (35 % 6) + 11, 32 * (35 / 6), 0x00000001);
  return image;
}

void write_tags(DemoContext& ctx) {
  add_texture(ctx, "data\\misc\\cartag_1st.tex", car_tag(0xFFF0C020, "1ST"));
  add_texture(ctx, "data\\misc\\cartag_nextcar.tex", car_tag(0xFF40C060, "NEXT"));
  add_texture(ctx, "data\\qsii\\playerid.tex", player_id_atlas());
  add_texture(ctx, "data\\qsii\\display0.3df", overlay_font());
  add_tga(ctx, "data\\misc\\escape_font.tga", escape_font());
}

void write_hud(DemoContext& ctx) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!font_writer_build(hud_font(), &bytes, &error))
    ETRACE_FATAL("The demo HUD font is refused: %s", error.c_str());
  demo_add_data(ctx, "data\\shell\\fonts\\hudfont.gff", bytes.data(), bytes.size());
  demo_add_data(ctx, "data\\shell\\fonts\\hudfont_lores.gff", bytes.data(), bytes.size());
  add_texture(ctx, "data\\shell\\textures\\hudfont.tex", hud_font_picture());
  // A race reads the layout and the plates of the language chosen.
  for (const HudLabels& l : kHudLabels) {
    demo_put_store(ctx, ("data\\qsii\\hud_" + std::string(l.language) + ".str").c_str(),
                   ri_demo_layout());
    const Texture pictures[3] = {hud1(l), hud2(l), hud3(l)};
    for (int i = 0; i < 3; ++i)
      for (const char* size : {"hires", "lores"}) {
        const std::string name =
            "data\\qsii\\hud" + std::to_string(i + 1) + "_" + l.language + "_" + size + ".tex";
        add_texture(ctx, name.c_str(), pictures[i]);
      }
  }
  add_texture(ctx, "data\\misc\\flag_green.3df", flag_picture(0xFF20A040));
  add_texture(ctx, "data\\misc\\flag_yellow.3df", flag_picture(0xFFF0D020));
  add_texture(ctx, "data\\misc\\flag_white.3df", flag_picture(0xFFF4F4F4));
  add_texture(ctx, "data\\misc\\flag_black.3df", flag_picture(0xFF101010));
}

}  // namespace

void demo_write_hud(DemoContext& ctx) {
  write_loading_pictures(ctx);
  write_hud(ctx);
  write_tags(ctx);
  demo_write_replay_hud(ctx);
}
