/*
 * Paints a colour picture and a matching surface-code picture for each row of a wetness table, and
 * returns the settings text that names them. Both pictures get their puddles from the same
 * fixed-seed generator, so what looks like water also carries the water code. The surface picture
 * goes through an indexed TGA writer, because its pixel values are the codes themselves and the
 * palette only colours them. The results are repeatable from run to run.
 */
#include "tools/demo/terrain_demo.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "core/tga_writer.h"

namespace {

constexpr int kSide = 256;

// One row of the table drives both pictures of a wetness.
struct Wetness {
  const char* name;
  uint32_t light, dark;  // the dirt's two tones, 0xRRGGBB
  int water_patches;     // puddles per 256 x 256 tile
  uint8_t dirt_code;     // surface code of the dirt: 0 dry, a mud code (8..12) when damp or wet
};
// The names become file names, so a changed or added row needs the same change in
// terrain_demo_oval_traction_keys().
constexpr Wetness kWetness[] = {
    {"dry", 0x9A7048, 0x8A6240, 0, 0},
    {"damp", 0x7A5634, 0x6A4A2C, 3, 10},
    {"wet", 0x56381E, 0x4A3018, 8, 8},
};

// A linear congruential generator that returns 15 bits (0 to 32767) and advances the caller's
// seed. Seed 777 gives 2575 first, so the first puddle's x is 2575 % 256 = 15.
uint32_t next(uint32_t& seed) {
  seed = seed * 214013u + 2531011u;
  return (seed >> 16) & 0x7FFF;
}

// Puddle centres, the same for the colour and the surface picture.
struct Patch {
  int x, y, r;
};
// The seed is fixed, so a shorter list is the start of a longer one: the 3 damp puddles are the
// first 3 of the 8 wet ones, and puddles stay put as the track gets wetter. Radii run from 10 to
// 27.
std::vector<Patch> patches(int count) {
  std::vector<Patch> out;
  uint32_t seed = 777;
  for (int i = 0; i < count; ++i) {
    const int x = int(next(seed) % kSide), y = int(next(seed) % kSide),
              r = 10 + int(next(seed) % 18);
    out.push_back({x, y, r});
  }
  return out;
}

bool in_patch(const std::vector<Patch>& list, int x, int y) {
  for (const Patch& p : list) {
    // Wrapped, as the texture tiles.
    const int dx = std::min(std::abs(x - p.x), kSide - std::abs(x - p.x));
    // The shorter way round the tile counts: rows 250 and 5 are 245 apart directly but 11 across
    // the edge.
    const int dy = std::min(std::abs(y - p.y), kSide - std::abs(y - p.y));
    if (dx * dx + dy * dy < p.r * p.r) return true;
  }
  return false;
}

std::vector<uint8_t> colour_picture(const Wetness& w) {
  const std::vector<Patch> water = patches(w.water_patches);
  std::vector<uint8_t> px(size_t(kSide) * kSide * 3);
  uint32_t seed = 4242;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      // Drawn for each texel, water included, so the grain pattern is the same in all three
      // wetnesses.
      const uint32_t grain = next(seed) & 0x0F;
      uint32_t c = ((x / 16 + y / 16) & 1) ? w.light : w.dark;
      if (in_patch(water, x, y)) c = 0x3A3A40;  // standing water mirrors the sky dimly
      uint8_t* p = &px[(size_t(y) * kSide + size_t(x)) * 3];
      // Blue, green, red order. The same grain goes on each channel, and the sum is capped at 255
      // so that it cannot wrap to a dark value.
      p[0] = uint8_t(std::min(255u, (c & 0xFF) + grain));
      p[1] = uint8_t(std::min(255u, ((c >> 8) & 0xFF) + grain));
      p[2] = uint8_t(std::min(255u, ((c >> 16) & 0xFF) + grain));
    }
  return tga_write(kSide, kSide, 24, px, true);
}

std::vector<uint8_t> surface_picture(const Wetness& w) {
  const std::vector<Patch> water = patches(w.water_patches);
  // Everything starts as dirt; the loop then overwrites the puddles.
  std::vector<uint8_t> codes(size_t(kSide) * kSide, w.dirt_code);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      if (in_patch(water, x, y)) codes[size_t(y) * kSide + size_t(x)] = kTerrainDemoWater;
  // One colour per surface code, for whoever looks at the picture.
  std::vector<uint32_t> palette(16, 0x808080);
  // Entries are indexed by surface code, so a new code needs the palette to reach past it; 16
  // entries cover codes 0 to 15.
  palette[0] = 0x8A6240;
  palette[1] = 0x3C8C32;
  palette[2] = 0xC8C8C8;
  palette[kTerrainDemoWater] = 0x3A3A40;
  palette[8] = 0x4A3018;
  palette[10] = 0x6A4A2C;
  return terrain_demo_indexed_tga(kSide, kSide, codes, palette, "rva2 traction");
}

}  // namespace

std::vector<uint8_t> terrain_demo_indexed_tga(int width, int height,
                                              const std::vector<uint8_t>& indices,
                                              const std::vector<uint32_t>& palette,
                                              const std::string& id) {
  // The limits are those of the header's one-byte text length and two-byte sizes. Width and height
  // are checked first, so the product below is taken of positive numbers.
  if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF || id.size() > 255 ||
      palette.size() > 0xFFFF || indices.size() != size_t(width) * size_t(height))
    return {};
  std::vector<uint8_t> out;
  auto le16 = [&out](size_t v) {
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t(v >> 8));
  };
  // The 18 header bytes go out in file order, then the text, the palette and the rows. A 256 x 256
  // picture with 16 colours and a 13-letter text takes 18 + 13 + 48 + 65536 = 65615 bytes.
  out.push_back(uint8_t(id.size()));
  out.push_back(1);  // colour map present
  out.push_back(1);  // colour-mapped, uncompressed
  le16(0);           // first entry
  le16(palette.size());
  out.push_back(24);  // bits per entry
  le16(0);
  le16(0);  // origin
  le16(size_t(width));
  le16(size_t(height));
  out.push_back(8);  // bits per pixel
  out.push_back(0);  // bottom row first
  out.insert(out.end(), id.begin(), id.end());
  for (uint32_t c : palette) {
    out.push_back(uint8_t(c & 0xFF));
    out.push_back(uint8_t((c >> 8) & 0xFF));
    out.push_back(uint8_t((c >> 16) & 0xFF));
  }
  // The row number is widened before the multiplication, since 65535 x 65535 would overflow an
  // int.
  for (int y = height - 1; y >= 0; --y)
    out.insert(out.end(), indices.begin() + std::ptrdiff_t(y) * width,
               indices.begin() + std::ptrdiff_t(y + 1) * width);
  return out;
}

std::vector<TerrainDemoPicture> terrain_demo_oval_pictures() {
  std::vector<TerrainDemoPicture> out;
  for (const Wetness& w : kWetness) {
    out.push_back({std::string(w.name) + ".tga", colour_picture(w)});
    out.push_back({std::string(w.name) + "_tr.tga", surface_picture(w)});
  }
  return out;
}

// The two lists run in parallel, each colour picture at the same position as its surface picture.
// The leading line break lets the section be appended to other text.
std::string terrain_demo_oval_traction_keys() {
  return "\n[traction information]\n\n"
         "default texture = \"dirt\"\n"
         "track texture list = {\"dry.tga\",\"damp.tga\",\"wet.tga\"}\n"
         "track terrain list = {\"dry_tr.tga\",\"damp_tr.tga\",\"wet_tr.tga\"}\n";
}

// Along the five positions the wear figures rise while the compounds effect falls from 1.02 to
// 0.98, so the tyre lists must be reordered together.
std::string terrain_demo_car_damage_keys() {
  // Half damage (level 1) lets a car take more before a part fails.
  return "\n[damage]\n\ndamage tol = {14.000000,9.000000}\n"
         "\n[tyres]\n\n"
         "tyre wear minimum = {14000,17000,20000,23000,26000}\n"
         "tyre wear maximum = {36000,42000,48000,54000,60000}\n"
         "minimum prop = {0.820000,0.840000,0.850000,0.860000,0.880000}\n"
         "tyre compounds effect = {1.020000,1.010000,1.000000,0.990000,0.980000}\n";
}
