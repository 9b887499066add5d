/*
 * Turns the picture on the screen into a tinted backdrop and draws a column of selectable words
 * over it, with all state in the one record g. The font has to be loaded before lines are added,
 * and a line has to exist before the menu opens. Opening captures the backdrop and notes the
 * clock; each frame call then rebuilds the whole picture in memory, hands it to the driver and
 * only afterwards reads keys. Closing drops the pictures but keeps font and lines for the next
 * opening.
 */
#include "presentation/escape_menu.h"
#include "core/hook_record.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "QS2/engine.h"
#include "QS2/render_driver.h"
#include "catalogue/tga.h"
#include "core/clock.h"
#include "core/etrace.h"
#include "core/path.h"

namespace {

constexpr int kFontSide = 192, kGlyph = 32, kGlyphsPerRow = 6, kGlyphCount = 36;
constexpr int kBlankGlyph = 35;
constexpr int kLineStep = 37;  // rows from one line's top to the next
constexpr size_t kMaxText = 256;
// Raw events and DirectInput key codes the menu reads.
constexpr int kRawKeyDown = 2;
constexpr int kKeyEscape = 0x01, kKeyEnter = 0x1C, kKeyPadEnter = 0x9C, kKeyUp = 0xC8,
              kKeyDown = 0xD0;

struct Line {
  std::vector<uint8_t> image;  // width x 32, blue, green, red, alpha
  int width = 0;
  int x = 0, y = 0;
  void (*handler)() = nullptr;
};

struct EscapeMenu {
  EscapeMenuNeighbours hooks{};
  std::vector<uint8_t> font;  // 192 x 192, blue, green, red, alpha
  int widths[kGlyphCount] = {};
  std::vector<Line> lines;
  bool open = false;
  int selected = 0;
  double open_time = 0;
  // The screen size taken at opening. Both pictures are sized by it and the drawing clips to it,
  // so the indexes stay inside them without asking the driver again.
  int width = 0, height = 0;
  std::vector<uint8_t> backdrop;  // width x height, blue, green, red
  std::vector<uint16_t> output;   // width x height, X1R5G5B5
};

EscapeMenu g;

void screen_size(int* w, int* h) {
  *w = 640;
  *h = 480;
  // Without a driver to ask, 640 x 480 stands. The floor of 1 keeps an opened menu's backdrop from
  // being empty, which escape_menu_frame would treat as not open.
  if (const RenderDriver* d = QS2_GetDriver(); d && d->GetScreenSize) d->GetScreenSize(w, h);
  *w = std::max(1, *w);
  *h = std::max(1, *h);
}

// Both cases share a glyph; digits, spaces and accented bytes become the blank. The blank is as
// wide as it was measured, so one with all bytes zero adds no gap.
int glyph_of(unsigned char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  return kBlankGlyph;
}

const uint8_t* font_pixel(int glyph, int column, int row) {
  const int x = kGlyph * (glyph % kGlyphsPerRow) + column,
            y = kGlyph * (glyph / kGlyphsPerRow) + row;
  return &g.font[(size_t(y) * kFontSide + size_t(x)) * 4];
}

// Columns are scanned left to right, so the last one with a non-zero byte sets the width: ink in
// columns 3 to 20 gives 21, empty columns on the left included.
void measure_glyphs() {
  for (int glyph = 0; glyph < kGlyphCount; ++glyph) {
    int width = 0;
    for (int column = 0; column < kGlyph; ++column)
      for (int row = 0; row < kGlyph; ++row) {
        const uint8_t* p = font_pixel(glyph, column, row);
        if (p[0] || p[1] || p[2] || p[3]) width = column + 1;
      }
    g.widths[glyph] = width;
  }
}

void place_lines() {
  int w, h;
  screen_size(&w, &h);
  const int n = int(g.lines.size());
  // Three lines on 480 rows start at (480 - 74 - 32) / 2 = 187, then 224 and 261. A block taller
  // than the screen starts at a negative row, which the drawing clips.
  int y = (h - kLineStep * (n - 1) - kGlyph) / 2;
  for (Line& line : g.lines) {
    line.x = (w - line.width) / 2;
    line.y = y;
    y += kLineStep;
  }
}

// Keeps the top five bits of each colour and leaves bit 15 at 0, so white becomes 0x7FFF.
uint16_t pixel16(int blue, int green, int red) {
  return uint16_t((red >> 3) << 10 | (green >> 3) << 5 | (blue >> 3));
}

// Clearing alone would keep the capacity, so the shrink asks for the memory back: about 1.5 MB for
// both pictures at 640 x 480.
void free_pictures() {
  g.backdrop.clear();
  g.backdrop.shrink_to_fit();
  g.output.clear();
  g.output.shrink_to_fit();
}

}  // namespace

// Null slots are skipped where they are called.
void escape_menu_set_neighbours(const EscapeMenuNeighbours& neighbours) {
  hook_record_install("EscapeMenuNeighbours", &g.hooks, &neighbours, EscapeMenuNeighbours{});
}

const char* escape_menu_word(EscapeMenuWord word, int language) {
  static const char* const kWords[4][3] = {
      {"resume", "reprendre", "weiter"},
      {"restart", "recommencer", "neustart"},
      {"replay", "ralenti", "wiederholung"},
      {"exit", "sortie", "ende"},
  };
  if (language < 0 || language > 2) language = 0;
  if (word < 0 || word > 3) return "";
  return kWords[word][language];
}

void escape_menu_init() {
  const std::string path = format_static("%smisc\\escape_font.tga", data_dir ? data_dir : "");
  g.font = load_tga32(path.c_str(), kFontSide, kFontSide);
  measure_glyphs();
  g.lines.clear();
  g.open = false;
}

void escape_menu_add_line(const char* text, void (*handler)()) {
  if (g.font.empty()) ETRACE_FATAL("font is missing?");
  const size_t n = std::strlen(text);
  if (n > kMaxText) ETRACE_FATAL("string can not be longer than 256 characters");
  if (int(g.lines.size()) >= kEscapeMenuMaxLines) ETRACE_FATAL("escape menu has room for 10 lines");
  Line line;
  line.handler = handler;
  // The width has to be known before any pixel is copied, because it is the row stride of the
  // line's image.
  for (size_t i = 0; i < n; ++i)
    line.width += g.widths[glyph_of(static_cast<unsigned char>(text[i]))];
  line.image.assign(size_t(line.width) * kGlyph * 4, 0);
  int x = 0;
  for (size_t i = 0; i < n; ++i) {
    const int glyph = glyph_of(static_cast<unsigned char>(text[i]));
    for (int row = 0; row < kGlyph; ++row)
      for (int column = 0; column < g.widths[glyph]; ++column)
        std::memcpy(&line.image[(size_t(row) * size_t(line.width) + size_t(x + column)) * 4],
                    font_pixel(glyph, column, row), 4);
    x += g.widths[glyph];
  }
  g.lines.push_back(std::move(line));
  // One more line moves the whole centred column, so the earlier lines are placed again too.
  place_lines();
}

void escape_menu_open() {
  g.open_time = clock_get_game_time();
  if (g.hooks.stop_end_music) g.hooks.stop_end_music();
  if (g.hooks.push_voices) g.hooks.push_voices();
  screen_size(&g.width, &g.height);
  const size_t pixels = size_t(g.width) * size_t(g.height);
  // Starts as zeros, so the backdrop is black when no driver can read the screen.
  std::vector<char> rgb(pixels * 3, 0);
  if (const RenderDriver* d = QS2_GetDriver(); d && d->LFBRead) d->LFBRead(rgb.data());
  g.backdrop.assign(pixels * 3, 0);
  g.output.assign(pixels, 0);
  for (size_t i = 0; i < pixels; ++i) {
    const int r = static_cast<unsigned char>(rgb[i * 3]),
              gr = static_cast<unsigned char>(rgb[i * 3 + 1]),
              b = static_cast<unsigned char>(rgb[i * 3 + 2]);
    // The weights add up to 1, so y stays within 0..255. White gives y = 255 and is stored as blue
    // 199, green 119, red 119, which makes the tint bluish.
    const int y = int(std::lround(0.299 * r + 0.587 * gr + 0.114 * b));
    g.backdrop[i * 3] = uint8_t(200 * y / 256);      // blue
    g.backdrop[i * 3 + 1] = uint8_t(120 * y / 256);  // green
    g.backdrop[i * 3 + 2] = uint8_t(120 * y / 256);  // red
  }
  if (g.lines.empty()) {
    free_pictures();
    ETRACE_FATAL("no escape menu lines?");
  }
  // Placed again here because the screen size may have changed since the lines were added.
  place_lines();
  g.open = true;
  g.selected = 0;
}

void escape_menu_frame() {
  if (!g.open || g.backdrop.empty()) ETRACE_FATAL("escape menu images are NULL?");
  const size_t pixels = size_t(g.width) * size_t(g.height);
  for (size_t i = 0; i < pixels; ++i)
    g.output[i] = pixel16(g.backdrop[i * 3], g.backdrop[i * 3 + 1], g.backdrop[i * 3 + 2]);
  for (size_t n = 0; n < g.lines.size(); ++n) {
    const Line& line = g.lines[n];
    const bool selected = int(n) == g.selected;
    for (int row = 0; row < kGlyph; ++row) {
      const int y = line.y + row;
      if (y < 0 || y >= g.height) continue;
      for (int column = 0; column < line.width; ++column) {
        const int x = line.x + column;
        if (x < 0 || x >= g.width) continue;
        const uint8_t* glyph = &line.image[(size_t(row) * size_t(line.width) + size_t(column)) * 4];
        const uint8_t* back = &g.backdrop[(size_t(y) * size_t(g.width) + size_t(x)) * 3];
        const int a = glyph[3];
        int c[3];
        for (int k = 0; k < 3; ++k) {
          // Unselected words keep their alpha but have their colour cut to 100/256, so 255 becomes
          // 99; the selected word shows the font's own colour.
          const int ink = selected ? glyph[k] : glyph[k] * 100 / 256;
          c[k] = ((255 - a) * back[k] + a * ink) / 256;
        }
        g.output[size_t(y) * size_t(g.width) + size_t(x)] = pixel16(c[0], c[1], c[2]);
      }
    }
  }
  if (const RenderDriver* d = QS2_GetDriver()) {
    if (d->LFBWrite) d->LFBWrite(0, 0, g.width, g.height, g.output.data());
    if (d->Present) d->Present();
  }
  if (!g.hooks.next_event) return;
  int kind = 0, value = 0;
  while (g.open && g.hooks.next_event(&kind, &value)) {
    if (kind != kRawKeyDown) continue;
    const int count = int(g.lines.size());
    if (value == kKeyEscape) {
      escape_menu_close();
      return;
    }
    if (value == kKeyEnter || value == kKeyPadEnter) {
      // The handler may close the menu or free its lines, so nothing of the menu is touched after
      // it returns. Closing is left to the handler, and events still waiting stay queued. A line
      // without a handler ignores Enter.
      if (void (*handler)() = g.lines[size_t(g.selected)].handler) {
        handler();
        return;
      }
    } else if (value == kKeyUp) {
      // Adding count before the remainder keeps the value from going negative: with 4 lines, Up
      // from 0 gives 3 % 4 = 3.
      g.selected = (g.selected + count - 1) % count;
    } else if (value == kKeyDown) {
      g.selected = (g.selected + 1) % count;
    }
  }
}

// Does nothing when already closed, so the voices are not popped twice nor the clock shifted
// twice.
void escape_menu_close() {
  if (!g.open) return;
  if (g.hooks.pop_voices) g.hooks.pop_voices();
  // Opened at 100 s and closed at 130 s, the shift is -30 and game time carries on from 100.
  clock_shift(-(clock_get_game_time() - g.open_time));
  clock_resync();
  free_pictures();
  g.open = false;
}

// Unlike escape_menu_close this neither resumes voices nor shifts the clock, so an open menu has
// to be closed first for those to happen.
void escape_menu_free() {
  g.font.clear();
  g.font.shrink_to_fit();
  g.lines.clear();
  free_pictures();
  g.open = false;
}

int escape_menu_is_open() { return g.open ? 1 : 0; }
int escape_menu_selected() { return g.selected; }
int escape_menu_line_count() { return int(g.lines.size()); }
// For a line out of range the three outputs are left unwritten.
void escape_menu_line_place(int line, int* x, int* y, int* width) {
  if (line < 0 || size_t(line) >= g.lines.size()) return;
  *x = g.lines[size_t(line)].x;
  *y = g.lines[size_t(line)].y;
  *width = g.lines[size_t(line)].width;
}
int escape_menu_glyph_width(int glyph) {
  return glyph >= 0 && glyph < kGlyphCount ? g.widths[glyph] : 0;
}
void escape_menu_test_reset() { g = EscapeMenu(); }
