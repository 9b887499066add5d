// The car skins' files: each skin's base pictures, the sponsors' logos, the
// cars' grime, the default alpha picture, the placements of logos and
// numbers in the car stores, the skins' specular keys and number font, and
// the skid mark cells of the particle atlas.
//
// The demo car's body maps its sides to the picture's rows at 51 texels a
// metre both ways (v down from 1.5 m above the ground; newrender_demo.h):
// the right side from row 0, u along the car from the tail, the hull side
// rows 36 .. 61, the door about columns 90 .. 136 and the wheels hiding
// columns 40 .. 76 and 180 .. 215; the left side 80 rows lower, u from the
// nose, the door about columns 120 .. 166.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/tga_writer.h"
#include "tools/demo/newrender_demo.h"
#include "tools/mkdemo/demo.h"

namespace {

struct Sponsor {
  const char* folder;
  const char* words[2];
  uint32_t panel[2], ink[2];
};
constexpr Sponsor kSponsors[] = {
    {"Acme Oil", {"ACME", "OIL"}, {0xF2C81E, 0x101010}, {0x101010, 0xF2C81E}},
    {"Bolt Tyres", {"BOLT", "TYRES"}, {0x1E3C8C, 0xF2F2F2}, {0xF2F2F2, 0x1E3C8C}},
};

const char* const kCars[] = {"demo", "latemodel", "modified", "twin", "spare"};

uint8_t channel(uint32_t rgb, int shift) { return uint8_t((rgb >> shift) & 0xFF); }

uint32_t mix(uint32_t a, uint32_t b, float t) {
  uint32_t out = 0;
  for (int s = 0; s < 24; s += 8) {
    const float ca = float(channel(a, s)), cb = float(channel(b, s));
    out |= uint32_t(std::lround(ca + (cb - ca) * t)) << s;
  }
  return out;
}

// A side x side 24-bit base: the body colour with a sheen towards the roof,
// a stripe along the hull, a dark number board on the door, dark sills.
std::vector<uint8_t> base_picture(const DemoSkin& look, int side) {
  std::vector<uint8_t> px(size_t(side) * side * 3);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      float height, along;
      newrender_demo_side_point((float(x) + 0.5f) / float(side), (float(y) + 0.5f) / float(side),
                                &height, &along);
      uint32_t c = mix(look.body, 0xFFFFFF, std::clamp(height - 0.7f, 0.0f, 0.6f) * 0.3f);
      if (height > 0.50f && height < 0.62f) c = look.stripe;
      if (height > 0.36f && height < 0.78f && along > -0.66f && along < 0.12f) c = 0x141414;
      if (height < 0.36f) c = mix(c, 0x101010, 0.6f);
      uint8_t* p = &px[(size_t(y) * side + size_t(x)) * 3];
      p[0] = channel(c, 0), p[1] = channel(c, 8), p[2] = channel(c, 16);
    }
  return px;
}

// A 128 x 128 logo: a panel with a word in the 5 x 7 letters, drawn twice as
// tall as wide since the placement squeezes the picture to half its height.
std::vector<uint8_t> logo_picture(const char* word, uint32_t panel, uint32_t ink) {
  constexpr int kSide = 128;
  std::vector<uint8_t> px(size_t(kSide) * kSide * 4, 0);
  const auto put = [&](int x, int y, uint32_t rgb, uint8_t alpha) {
    uint8_t* p = &px[(size_t(y) * kSide + size_t(x)) * 4];
    p[0] = channel(rgb, 0), p[1] = channel(rgb, 8), p[2] = channel(rgb, 16), p[3] = alpha;
  };
  for (int y = 6; y < kSide - 6; ++y)
    for (int x = 2; x < kSide - 2; ++x) put(x, y, panel, 235);
  const int n = int(std::string(word).size());
  const int sx = std::min(5, (kSide - 12) / (6 * n - 1)), sy = 2 * sx * 7 <= 100 ? 2 * sx : 100 / 7;
  const int left = (kSide - (6 * n - 1) * sx) / 2, top = (kSide - 7 * sy) / 2;
  for (int i = 0; i < n; ++i) {
    const char* const* glyph = demo_glyph5x7(word[i]);
    if (!glyph) continue;
    for (int row = 0; row < 7; ++row)
      for (int col = 0; col < 5; ++col) {
        if (glyph[row][col] != 'X') continue;
        for (int dy = 0; dy < sy; ++dy)
          for (int dx = 0; dx < sx; ++dx)
            put(left + (6 * i + col) * sx + dx, top + row * sy + dy, ink, 255);
      }
  }
  return px;
}

// The cars' grime: dust thickening towards the sills, in a faint speckle.
std::vector<uint8_t> grime_picture() {
  constexpr int kSide = 256;
  std::vector<uint8_t> px(size_t(kSide) * kSide * 4);
  uint32_t seed = 4711;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      seed = seed * 214013u + 2531011u;
      float height, along;
      newrender_demo_side_point((float(x) + 0.5f) / kSide, (float(y) + 0.5f) / kSide, &height,
                                &along);
      const float noise = float((seed >> 16) & 0xFF) / 255.0f;
      const float dust = std::clamp((0.62f - height) * 2.2f, 0.0f, 0.85f) * (0.6f + 0.4f * noise);
      uint8_t* p = &px[(size_t(y) * kSide + size_t(x)) * 4];
      p[0] = 40, p[1] = 62, p[2] = 88;  // dry dirt, blue green red
      p[3] = uint8_t(std::lround(std::max(dust, noise > 0.97f ? 0.35f : 0.0f) * 255.0f));
    }
  return px;
}

// The windows' tint for cars whose skin brings no alpha picture.
std::vector<uint8_t> glass_picture() {
  constexpr int kSide = 64;
  std::vector<uint8_t> px(size_t(kSide) * kSide * 4);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const bool streak = ((x + y) / 6) % 5 == 0;
      uint8_t* p = &px[(size_t(y) * kSide + size_t(x)) * 4];
      p[0] = streak ? 0x80 : 0x30, p[1] = streak ? 0x70 : 0x20, p[2] = streak ? 0x60 : 0x18;
      p[3] = streak ? 0xC0 : 0xD0;
    }
  return px;
}

void add_tga(DemoContext& ctx, const std::string& path, int side, int bits,
             const std::vector<uint8_t>& px) {
  const std::vector<uint8_t> file = tga_write(side, side, bits, px);
  demo_add_data(ctx, path.c_str(), file.data(), file.size());
}

}  // namespace

const DemoSkin kDemoSkins[] = {
    {"demo_red", "demo", "Red Stocker", 0xC81E1E, 0xF2F2F2, true},
    {"stock_yellow", "demo", "Yellow Stocker", 0xE8C020, 0x101010, false},
    {"stock_white", "demo", "White Stocker", 0xE8E8E8, 0xC81E1E, false},
    {"stock_black", "demo", "Black Stocker", 0x202020, 0xF2C81E, false},
    {"stock_orange", "demo", "Orange Stocker", 0xE86A10, 0xF2F2F2, false},
    {"stock_purple", "demo", "Purple Stocker", 0x6A2A9A, 0xF2F2F2, false},
    {"late_blue", "latemodel", "Blue Late Model", 0x1E4FC8, 0xF2C81E, false},
    {"late_teal", "latemodel", "Teal Late Model", 0x10A0A0, 0x101010, false},
    {"late_silver", "latemodel", "Silver Late Model", 0xA8B0B8, 0x1E4FC8, false},
    {"late_pink", "latemodel", "Pink Late Model", 0xE060A0, 0xF2F2F2, false},
    {"late_brown", "latemodel", "Brown Late Model", 0x7A4A20, 0xF2C81E, false},
    {"late_lime", "latemodel", "Lime Late Model", 0x90D020, 0x101010, false},
    {"mod_green", "modified", "Green Modified", 0x1E9632, 0x101010, false},
    {"mod_navy", "modified", "Navy Modified", 0x142050, 0xF2F2F2, false},
    {"mod_gold", "modified", "Gold Modified", 0xD0A020, 0x101010, false},
    {"mod_maroon", "modified", "Maroon Modified", 0x701020, 0xF2F2F2, false},
    {"mod_cyan", "modified", "Cyan Modified", 0x30C0E0, 0x101010, false},
    {"mod_grey", "modified", "Grey Modified", 0x606870, 0xF2C81E, false},
};
const int kDemoSkinCount = int(sizeof kDemoSkins / sizeof kDemoSkins[0]);

std::string demo_skins_car_sections() {
  // Placements on a 256-wide base: the sponsor's name between the door and
  // the front wheel, its second word behind the rear wheel, the number on
  // the door's board; first on the right side's rows, then at the same
  // places of the car on the left side's (80 rows down, u from the nose).
  return "\n[logos]\n\nnum = 4\n"
         "logo 0 = 0\nsize 0 = {38,16}\npos 0 = {138,41}\n"
         "logo 1 = 1\nsize 1 = {26,12}\npos 1 = {14,43}\n"
         "logo 2 = 0\nsize 2 = {38,16}\npos 2 = {80,121}\n"
         "logo 3 = 1\nsize 3 = {26,12}\npos 3 = {216,123}\n"
         "\n[numbers]\n\nnum = 2\nheight 0 = 20\npos 0 = {93,38}\n"
         "height 1 = 20\npos 1 = {123,118}\n";
}

std::string demo_skins_skin_keys() {
  return "number font = block\n"
         "\n[specular]\n\ndefault = {0.500000,0.500000,0.500000,0.500000}\ndefault power = "
         "40.000000\n"
         "wheels = {0.200000,0.200000,0.200000,0.200000}\nwheels power = 12.000000\n";
}

uint32_t demo_skidmark_texel(int x, int y) {
  // Rows 6 and 7 of the atlas: 16 cells of 32 texels, u along the mark, v
  // across it. Cell c is a mark laid c / 15 of the way to sideways: the
  // tread blocks fade into a smooth smear. The mark fills the middle three
  // fifths across the quad (a mark a little wider than a sliding tyre),
  // wide enough to stay seen in the smaller levels of a far, flat view.
  const int cell = (y / 32) * 8 + x / 32;
  const float u = float(x % 32) + 0.5f, v = float(y % 32) + 0.5f;
  const float across = std::fabs(v - 16.0f) / 16.0f;
  const float edge = std::clamp((0.34f - across) / 0.1f, 0.0f, 1.0f);
  const float tread = 0.72f + 0.28f * std::cos(u * 3.14159265f / 4.0f);
  const float smear = float(cell) / 15.0f;
  const float a = edge * (tread * (1.0f - smear) + 0.85f * smear);
  return uint32_t(std::lround(a * 235.0f)) << 24 | 0xFFFFFF;
}

void demo_write_skins(DemoContext& ctx) {
  for (int i = 0; i < kDemoSkinCount; ++i) {
    const DemoSkin& look = kDemoSkins[i];
    const std::string folder = std::string("data\\skins\\") + look.folder + "\\textures\\";
    add_tga(ctx, folder + "256texture.tga", 256, 24, base_picture(look, 256));
    if (look.high_res) add_tga(ctx, folder + "512texture.tga", 512, 24, base_picture(look, 512));
  }
  for (const Sponsor& s : kSponsors)
    for (int i = 0; i < 2; ++i)
      add_tga(ctx,
              std::string("data\\sponsors\\") + s.folder + "\\logo" + std::to_string(i) + ".tga",
              128, 32, logo_picture(s.words[i], s.panel[i], s.ink[i]));
  const std::vector<uint8_t> grime = grime_picture();
  for (const char* car : kCars)
    add_tga(ctx, std::string("data\\cars\\") + car + "\\misc\\grime.tga", 256, 32, grime);
  add_tga(ctx, "data\\qsii\\alpha_default.tga", 64, 32, glass_picture());
}
