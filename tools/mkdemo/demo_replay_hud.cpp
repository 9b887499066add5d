// The replay HUD's three textures, 256 x 256 each, drawn here:
//   replayhud1.3df: the twelve buttons (48 x 48 cells, five a row: the eight
//     playback buttons, then next car, camera, auto TV, free camera), the
//     timeline bar (216 x 16 at 0,150), the knob (16 x 24 at 0,170), the cut
//     marker (6 x 24 at 20,170), the range bar (8 x 8 at 30,170) and the
//     mouse cursor (16 x 15 at 40,170);
//   replayhud2.3df: the glass plate behind the editor panel and the cut
//     list (128 x 128 at 0,0), the scroll bar's channel (16 x 128 at 128,0)
//     and thumb (16 x 32 at 144,0), a menu opener (96 x 24 at 0,128) and a
//     menu item (96 x 20 at 0,160);
//   replayhud3.3df: the 64-glyph font, glyph i in the 16 x 16 cell at
//     column i % 8, row i / 8, drawn from the cell's left edge as wide as
//     the HUD's width table says (letters, ":" "." box "/" "?" quote,
//     digits, then ",-()*%@#$^&+={}<>;'[]~").
// The places are those replay/replay_hud.cpp reads.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "QS2DriverDirect3D8/d3d8_texfile.h"
#include "core/etrace.h"
#include "tools/mkdemo/demo.h"

namespace {

constexpr int kSide = 256;
using Texture = std::vector<uint32_t>;  // 256 x 256 ARGB, rows from the top

void put(Texture& t, int x, int y, uint32_t c) {
  if (x >= 0 && y >= 0 && x < kSide && y < kSide) t[size_t(y) * kSide + size_t(x)] = c;
}
void fill(Texture& t, int x0, int y0, int x1, int y1, uint32_t c) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) put(t, x, y, c);
}
uint32_t mix(uint32_t a, uint32_t b, float f) {
  f = std::clamp(f, 0.0f, 1.0f);
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float v = float((a >> shift) & 0xFF) * (1 - f) + float((b >> shift) & 0xFF) * f;
    out |= uint32_t(v + 0.5f) << shift;
  }
  return out;
}

// Dark translucent glass with a light rim, darker at the bottom.
void glass(Texture& t, int x0, int y0, int x1, int y1, uint32_t rim = 0xF0B8C0CC) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const bool edge = x < x0 + 2 || x >= x1 - 2 || y < y0 + 2 || y >= y1 - 2;
      put(t, x, y, edge ? rim : mix(0xD0283444, 0xD00C1018, float(y - y0) / float(y1 - y0)));
    }
}

// A triangle pointing right (dir 1) or left (-1): its flat side at `x`,
// its tip `w` texels on, `h` high about `cy`. Hollow leaves a 2-texel line.
void triangle(Texture& t, int x, int cy, int w, int h, int dir, uint32_t c, bool hollow = false) {
  for (int i = 0; i < w; ++i) {
    const int half = (h / 2) * (w - i) / w;
    for (int y = cy - half; y <= cy + half; ++y) {
      const bool line = i < 2 || i >= w - 2 || y <= cy - half + 1 || y >= cy + half - 1;
      if (!hollow || line) put(t, x + dir * i, y, c);
    }
  }
}

constexpr uint32_t kInk = 0xFFF2F2F2;

// The twelve buttons' symbols in the 48 x 48 cell at (x, y).
void button(Texture& t, int k, int x, int y) {
  glass(t, x + 1, y + 1, x + 47, y + 47);
  const int cy = y + 24;
  switch (k) {
    case 0:  // go to start: |<<
      fill(t, x + 10, cy - 10, x + 14, cy + 11, kInk);
      triangle(t, x + 25, cy, 11, 20, -1, kInk);
      triangle(t, x + 36, cy, 11, 20, -1, kInk);
      break;
    case 1: triangle(t, x + 32, cy, 16, 24, -1, kInk); break;  // REVERSE
    case 2:                                                    // PAUSE
      fill(t, x + 14, cy - 11, x + 21, cy + 12, kInk);
      fill(t, x + 27, cy - 11, x + 34, cy + 12, kInk);
      break;
    case 3:  // FRAMEADV: >|
      triangle(t, x + 14, cy, 13, 20, 1, kInk);
      fill(t, x + 30, cy - 10, x + 34, cy + 11, kInk);
      break;
    case 4: triangle(t, x + 16, cy, 16, 24, 1, kInk, true); break;  // SLOW-MO: hollow >
    case 5: triangle(t, x + 16, cy, 17, 26, 1, kInk); break;        // PLAY
    case 6:                                                         // FASTFWD
      triangle(t, x + 10, cy, 14, 22, 1, kInk);
      triangle(t, x + 24, cy, 14, 22, 1, kInk);
      break;
    case 7:  // go to end: >>|
      triangle(t, x + 12, cy, 11, 20, 1, kInk);
      triangle(t, x + 23, cy, 11, 20, 1, kInk);
      fill(t, x + 34, cy - 10, x + 38, cy + 11, kInk);
      break;
    case 8:  // next car: a car from the side and an arrow on
      fill(t, x + 7, cy - 2, x + 31, cy + 6, kInk);
      fill(t, x + 12, cy - 8, x + 25, cy - 2, kInk);
      fill(t, x + 14, cy - 6, x + 23, cy - 2, 0xFF304050);
      fill(t, x + 10, cy + 6, x + 15, cy + 11, kInk);
      fill(t, x + 23, cy + 6, x + 28, cy + 11, kInk);
      triangle(t, x + 33, cy + 1, 9, 14, 1, 0xFFF0B030);
      break;
    case 9:  // camera: body, lens and viewfinder
      fill(t, x + 9, cy - 8, x + 39, cy + 11, kInk);
      fill(t, x + 14, cy - 12, x + 22, cy - 8, kInk);
      for (int dy = -6; dy <= 6; ++dy)
        for (int dx = -6; dx <= 6; ++dx)
          if (dx * dx + dy * dy <= 36) put(t, x + 24 + dx, cy + 2 + dy, 0xFF203040);
      break;
    case 10:  // auto TV: a screen with an aerial
      fill(t, x + 8, cy - 8, x + 40, cy + 14, kInk);
      fill(t, x + 11, cy - 5, x + 37, cy + 11, 0xFF3A6A90);
      for (int i = 0; i < 9; ++i) {
        put(t, x + 24 - i, cy - 9 - i, kInk);
        put(t, x + 24 + i, cy - 9 - i, kInk);
      }
      break;
    default:  // free camera: a blimp
      for (int dy = -8; dy <= 8; ++dy)
        for (int dx = -16; dx <= 16; ++dx)
          if (dx * dx * 64 + dy * dy * 256 <= 64 * 256) put(t, x + 22 + dx, cy + dy, kInk);
      fill(t, x + 36, cy - 9, x + 42, cy + 10, kInk);
      fill(t, x + 18, cy + 8, x + 26, cy + 12, kInk);
      break;
  }
}

Texture hud1() {
  Texture t(size_t(kSide) * kSide, 0);
  for (int k = 0; k < 12; ++k) button(t, k, (k % 5) * 48, (k / 5) * 48);
  // The timeline: a dark channel with ticks every 24 texels.
  glass(t, 0, 150, 216, 166);
  for (int x = 12; x < 216; x += 24) fill(t, x, 158, x + 1, 164, 0xFF8890A0);
  // The knob: orange with a light edge and a grip line.
  fill(t, 0, 170, 16, 194, 0xFFF8E0B0);
  fill(t, 2, 172, 14, 192, 0xFFE88A18);
  fill(t, 7, 176, 9, 188, 0xFFFFF0D0);
  // The cut's markers and the range between them (yellow, translucent).
  fill(t, 20, 170, 26, 194, 0xFF181818);
  fill(t, 21, 171, 25, 193, 0xFFF4D030);
  fill(t, 30, 170, 38, 178, 0x90F4D030);
  // The mouse cursor: a white arrow with a black edge, tip at the top left.
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool head = y < 11 && x <= y;
      const bool tail = y >= 8 && x >= 4 + (y - 8) / 2 && x <= 6 + (y - 8) / 2 && y < 15;
      if (!head && !tail) continue;
      const bool edge =
          x == 0 || x == y || y == 10 || x == 4 + (y - 8) / 2 || x == 6 + (y - 8) / 2 || y == 14;
      put(t, 40 + x, 170 + y, edge ? 0xFF000000 : 0xFFFFFFFF);
    }
  return t;
}

Texture hud2() {
  Texture t(size_t(kSide) * kSide, 0);
  glass(t, 0, 0, 128, 128);
  fill(t, 2, 2, 5, 126, 0xFFDF9A14);  // the orange edge on the left
  // The scroll bar: a channel and a light thumb with three grip lines.
  glass(t, 128, 0, 144, 128, 0xF0707888);
  for (int y = 0; y < 32; ++y)
    for (int x = 144; x < 160; ++x) {
      const bool edge = x < 146 || x >= 158 || y < 2 || y >= 30;
      put(t, x, y, edge ? 0xFF404850 : mix(0xFFE8ECF0, 0xFFA8B0B8, float(y) / 32.0f));
    }
  for (int line = 0; line < 3; ++line) fill(t, 148, 11 + line * 4, 156, 12 + line * 4, 0xFF606870);
  // A menu opener: glass with a down arrow at the right.
  glass(t, 0, 128, 96, 152, 0xF0DF9A14);
  for (int i = 0; i < 6; ++i) fill(t, 80 + i, 136 + i, 92 - i, 137 + i, kInk);
  // A menu item: lighter glass; shown pressed (tinted) under the cursor.
  for (int y = 160; y < 180; ++y)
    for (int x = 0; x < 96; ++x) {
      const bool edge = y == 160 || y == 179 || x < 1 || x >= 95;
      put(t, x, y, edge ? 0xF0606878 : mix(0xE8384458, 0xE8202838, float(y - 160) / 20.0f));
    }
  return t;
}

// The glyph order of the font: letters, ":" "." box "/" "?" quote, the
// digits, then the punctuation row.
char glyph_char(int glyph) {
  static const char kMore[] = ",-()*%@#$^&+={}<>;'[]~";
  if (glyph < 26) return char('A' + glyph);
  if (glyph < 32) return ":.#/?\""[glyph - 26];
  if (glyph < 42) return char('0' + glyph - 32);
  return kMore[glyph - 42];
}

// Each glyph's width in texels (screens 640 wide or more).
constexpr int kGlyphWidths[64] = {11, 10, 10, 10, 9,  9,  10, 10, 6,  8,  10, 9, 12, 10, 10, 10,
                                  10, 10, 10, 9,  10, 10, 13, 10, 10, 10, 6,  6, 6,  10, 9,  8,
                                  9,  8,  9,  10, 10, 10, 10, 9,  10, 10, 6,  7, 7,  7,  8,  12,
                                  11, 10, 10, 10, 11, 9,  10, 7,  7,  10, 10, 6, 6,  7,  7,  10};

// The 5 x 7 dots of the glyph in dots of 2 x 2 texels on even texels, from
// the cell's left edge and one dot down: at half size (a 640-wide screen)
// each dot is one whole pixel, and the clear first dot row and last texel
// rows keep a glyph's neighbours in the texture out of its picture. No
// shadow: the glyphs stand on the HUD's dark plates, and a shadow blurs
// them that small. A glyph keeps one dot of gap to the next; where its
// width leaves no room for all its used columns, middle columns are merged
// (narrow glyphs of up to 3 columns fill their width).
Texture hud3() {
  Texture t(size_t(kSide) * kSide, 0x00FFFFFF);
  for (int glyph = 0; glyph < 64; ++glyph) {
    // A plain zero: the dot font's slashed one reads as an eight this small.
    static const char* const kZero[7] = {".XXX.", "X...X", "X...X", "X...X",
                                         "X...X", "X...X", ".XXX."};
    const char* const* rows = glyph_char(glyph) == '0' ? kZero : demo_glyph5x7(glyph_char(glyph));
    if (!rows) continue;
    int first = 5, last = -1;
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < 5; ++c)
        if (rows[r][c] == 'X') {
          first = std::min(first, c);
          last = std::max(last, c);
        }
    if (last < first) continue;
    const int used = last - first + 1, room = kGlyphWidths[glyph];
    int dots = used;
    if (used > (room - 2) / 2 && !(used <= 3 && used <= room / 2))
      dots = std::max(1, (room - 2) / 2);
    const int x0 = 16 * (glyph % 8), y0 = 16 * (glyph / 8);
    for (int j = 0; j < dots; ++j) {
      // Dot column j shows the used columns from..to, merged.
      const int from = int(std::lround(double(j * used) / dots));
      const int to = std::max(from, int(std::lround(double((j + 1) * used) / dots)) - 1);
      for (int r = 0; r < 7; ++r) {
        bool ink = false;
        for (int c = from; c <= to; ++c) ink = ink || rows[r][first + c] == 'X';
        if (ink) fill(t, x0 + 2 * j, y0 + 2 + 2 * r, x0 + 2 * j + 2, y0 + 4 + 2 * r, 0xFFFFFFFF);
      }
    }
  }
  return t;
}

void add_texture(DemoContext& ctx, const char* name, const Texture& t) {
  const std::vector<TexLevelFile> files = tex_encode_levels(name, 2, 1, 4, t);
  if (files.empty()) ETRACE_FATAL("The demo texture %s does not fit its file", name);
  for (const TexLevelFile& f : files)
    demo_add_data(ctx, f.path.c_str(), f.bytes.data(), f.bytes.size());
}

}  // namespace

void demo_write_replay_hud(DemoContext& ctx) {
  add_texture(ctx, "data\\qsii\\replayhud1.3df", hud1());
  add_texture(ctx, "data\\qsii\\replayhud2.3df", hud2());
  add_texture(ctx, "data\\qsii\\replayhud3.3df", hud3());
}
