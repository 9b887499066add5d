// The race presentation's pictures: the loading pictures and their bar,
// the start-up splash pictures, and (as they are built) the in-race
// display's layout, font and textures.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/etrace.h"
#include "core/tga_writer.h"
#include "tools/mkdemo/demo.h"

namespace {

// A picture of 3 (blue, green, red) or 4 (and alpha) bytes a pixel, rows
// from the top.
struct Image {
  int width, height, bytes;
  std::vector<uint8_t> px;
  Image(int w, int h, int b) : width(w), height(h), bytes(b), px(size_t(w) * size_t(h) * size_t(b), 0) {}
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
void stamp(Image& image, int x, int y, int dot, const char* text, uint32_t colour, bool shadow = true) {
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

void stamp_centred(Image& image, int y, int dot, const char* text, uint32_t colour) {
  stamp(image, (image.width - text_width(text, dot)) / 2, y, dot, text, colour);
}

void add_tga(DemoContext& ctx, const char* path, const Image& image) {
  const std::vector<uint8_t> bytes = tga_write(image.width, image.height, image.bytes * 8, image.px);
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
      if (y < 330) c = mix(0xFF14223E, 0xFFE0925A, float(y) / 330.0f);
      else if (y < 352) c = ((x / 12) & 1) ? 0xFFE8E8E8 : accent;
      else c = mix(0xFF7A5230, 0xFF3E2A1A, float(y - 352) / 248.0f);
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

}  // namespace

void demo_write_hud(DemoContext& ctx) { write_loading_pictures(ctx); }
