// The race scene's files: the stock car model and its suspension file in
// every car folder, and each skin's paint, glass and wheel pictures.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "QS2DriverDirect3D8/d3d8_texfile.h"
#include "core/etrace.h"
#include "tools/demo/newrender_demo.h"
#include "tools/mkdemo/demo.h"

namespace {

// Encodes one picture and adds every file the encoder returns under that file's own path, so one
// call may add several. An empty result ends the run instead of leaving the texture out of the
// data.
void add_picture(DemoContext& ctx, const std::string& name, int alpha_kind,
                 const std::vector<uint32_t>& px) {
  const std::vector<TexLevelFile> files = tex_encode_levels(name, alpha_kind, 1, 4, px);
  if (files.empty()) ETRACE_FATAL("The demo texture %s does not fit its file", name.c_str());
  for (const TexLevelFile& f : files)
    demo_add_data(ctx, f.path.c_str(), f.bytes.data(), f.bytes.size());
}

// The environment map the car bodies add over their paint: a dim sky above
// a darker ground, with a bright band at the horizon.
std::vector<uint32_t> environment_map() {
  const int side = 256;
  std::vector<uint32_t> px(size_t(side) * side);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      // The colour depends on the row alone, with v running from 0 at the top to 1 at the bottom.
      // The band fades from 1 at v 0.5 to 0 at 0.45 and 0.55. Row 0 gives base 55 and blue 67; row
      // 127 gives base 40 plus 57 from the band, so 97 with blue 109; row 128, just under the
      // horizon, gives 18 plus 57, so 75 in all three channels.
      const float v = float(y) / float(side - 1);
      const float band = v > 0.45f && v < 0.55f ? 1.0f - std::fabs(v - 0.5f) * 20.0f : 0.0f;
      const int base = v < 0.5f ? int(40 + 30 * (0.5f - v)) : int(14 + 10 * (1.0f - v));
      const int c = std::min(255, base + int(60 * band));
      const uint32_t b = uint32_t(std::min(255, c + (v < 0.5f ? 12 : 0)));
      px[size_t(y) * side + size_t(x)] = 0xFF000000u | uint32_t(c) << 16 | uint32_t(c) << 8 | b;
    }
  return px;
}

}  // namespace

void demo_write_race_scene(DemoContext& ctx) {
  std::vector<uint8_t> model;
  // Encoded once, before the loop: every car folder gets the same model bytes.
  if (!qs2_write(newrender_demo_car_model(), &model))
    ETRACE_FATAL("The demo stock car does not fit its file");
  const std::string sus = demo_crlf(newrender_demo_suspension());
  for (const char* car : {"demo", "latemodel", "modified", "twin", "spare"}) {
    const std::string folder = std::string("data\\cars\\") + car + "\\";
    demo_add_data(ctx, (folder + kNewrenderDemoCarFile).c_str(), model.data(), model.size());
    demo_add_data(ctx, (folder + kNewrenderDemoSuspensionFile).c_str(), sus);
  }
  const std::vector<uint32_t> env = environment_map();
  add_picture(ctx, "data\\qsii\\defaultenvmap.tex", 0, env);
  add_picture(ctx, "data\\tracks\\oval\\textures\\carenvmap.tex", 0, env);
  const std::vector<uint32_t> glass = newrender_demo_glass(), wheel = newrender_demo_wheel();
  for (int i = 0; i < kDemoSkinCount; ++i) {
    const DemoSkin& p = kDemoSkins[i];
    const std::string folder = std::string("data\\skins\\") + p.folder + "\\textures\\";
    // Only the paint differs between skins; the OR forces the top byte of both colours to 0xFF,
    // whatever the skin table holds there.
    add_picture(ctx, folder + "car.tex", 0,
                newrender_demo_paint(0xFF000000u | p.body, 0xFF000000u | p.stripe));
    add_picture(ctx, folder + "caralpha.tex", 2, glass);
    add_picture(ctx, folder + "wheel.tex", 0, wheel);
  }
}
