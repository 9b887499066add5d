/*
 * Builds the demo's checker textures in memory and writes them, with the track, terrain, car and
 * flag models, to the data pack. Each texture goes from a pixel painter through the level encoder
 * to demo_add_data. Each model is serialised into one shared byte buffer, which is then stored
 * under one or two paths. A failed encode or write ends in ETRACE_FATAL.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "QS2DriverDirect3D8/d3d8_texfile.h"
#include "core/etrace.h"
#include "tools/demo/qs2_demo.h"
#include "tools/mkdemo/demo.h"

namespace {

// A 256 x 256 picture: two colours in a checker of `cell` pixels with a
// little deterministic grain, and an alpha for the see-through kinds.
std::vector<uint32_t> picture(uint32_t a, uint32_t b, int cell, uint32_t alpha_hole) {
  const int side = 256;
  std::vector<uint32_t> px(size_t(side) * side);
  // The seed restarts on every call, so repeated runs give the same pixels and all pictures share
  // one grain pattern.
  uint32_t seed = 12345;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      seed = seed * 214013u + 2531011u;
      const uint32_t grain = (seed >> 16) & 0x0F;
      uint32_t c = ((x / cell + y / cell) & 1) ? a : b;
      // Clamping keeps a bright channel from carrying into its neighbour once packed: 0xF0 plus 15
      // just reaches 255, anything higher stops there.
      uint32_t r = std::min(255u, ((c >> 16) & 0xFF) + grain);
      uint32_t g = std::min(255u, ((c >> 8) & 0xFF) + grain);
      uint32_t bl = std::min(255u, (c & 0xFF) + grain);
      uint32_t alpha = 0xFF;
      // Zero means no hole, so a fully transparent one cannot be asked for. The strict bounds give
      // x 65 to 191 and y 65 to 127.
      if (alpha_hole && x > side / 4 && x < 3 * side / 4 && y > side / 4 && y < side / 2)
        alpha = alpha_hole & 0xFF;
      // The alpha bytes of a and b are dropped; only alpha_hole makes a pixel less than opaque.
      px[size_t(y) * side + x] = alpha << 24 | r << 16 | g << 8 | bl;
    }
  }
  return px;
}

// Mip levels 256 down to 32 of one texture into the data pack.
void add_texture(DemoContext& ctx, const char* name, int kind, const std::vector<uint32_t>& px) {
  const std::vector<TexLevelFile> files = tex_encode_levels(name, kind, 1, 4, px);
  if (files.empty()) ETRACE_FATAL("The demo texture %s does not fit its file", name);
  for (const TexLevelFile& f : files)
    demo_add_data(ctx, f.path.c_str(), f.bytes.data(), f.bytes.size());
}

}  // namespace

// The engine's models: the oval's track model (also as its preview) with its
// terrain maps, the demo car body and the race flags, and the textures they name.
void demo_write_engine(DemoContext& ctx) {
  add_texture(ctx, "data\\tracks\\oval\\textures\\dirt.tex", 0,
              picture(0xFF7A5230, 0xFF6B4628, 16, 0));
  add_texture(ctx, "data\\tracks\\oval\\textures\\grass.tex", 0,
              picture(0xFF3C8C32, 0xFF347A2C, 32, 0));
  add_texture(ctx, "data\\tracks\\oval\\textures\\wall.tex", 0,
              picture(0xFFC8C8C8, 0xFFB4B4B4, 8, 0));
  add_texture(ctx, "data\\cars\\demo\\textures\\car.tex", 0,
              picture(0xFFD02020, 0xFFF0F0F0, 64, 0));
  add_texture(ctx, "data\\cars\\demo\\textures\\caralpha.tex", 2,
              picture(0xFF202040, 0xFF303050, 128, 0x60));
  add_texture(ctx, "data\\cars\\demo\\textures\\wheel.tex", 0,
              picture(0xFF202020, 0xFF404040, 4, 0));

  std::vector<uint8_t> bytes;
  if (!qs2_write(qs2_demo_oval_track(), &bytes))
    ETRACE_FATAL("The demo track does not fit its file");
  demo_add_data(ctx, "data\\tracks\\oval\\track.qs2", bytes.data(), bytes.size());
  // The preview reuses the track's bytes, so this must come before the buffer is cleared for the
  // terrain maps.
  demo_add_data(ctx, "data\\tracks\\oval\\preview\\preview.qs2", bytes.data(), bytes.size());
  for (const Qs2DemoTerrainMap& t : qs2_demo_oval_terrain_maps()) {
    // The buffer is refilled on each pass, so demo_add_data must be done with the pointer when it
    // returns.
    bytes.clear();
    if (!terrain_write(t.map, &bytes))
      ETRACE_FATAL("The demo terrain map %s does not fit its file", t.name.c_str());
    std::string path = "data\\tracks\\oval\\terrains\\" + t.name;
    demo_add_data(ctx, path.c_str(), bytes.data(), bytes.size());
  }

  bytes.clear();
  if (!qs2_write(qs2_demo_car_body(), &bytes)) ETRACE_FATAL("The demo car does not fit its file");
  demo_add_data(ctx, "data\\cars\\demo\\body.qs2", bytes.data(), bytes.size());

  bytes.clear();
  if (!anim3df_write(qs2_demo_flag_animation(), &bytes))
    ETRACE_FATAL("The demo flag does not fit its file");
  demo_add_data(ctx, "data\\misc\\flag1.moo", bytes.data(), bytes.size());
  demo_add_data(ctx, "data\\misc\\victory_flag.moo", bytes.data(), bytes.size());
}
