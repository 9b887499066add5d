#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "QS2/qs2_demo.h"
#include "QS2DriverDirect3D8/d3d8_texfile.h"
#include "core/etrace.h"
#include "tools/mkdemo/demo.h"

// The tuning pages' 3-D view: the three chassis models (stock, late model,
// modified) and each tuning part's plain and highlighted texture. A part's
// picture ("<part>.tga") is read from the plain texture's files, whose
// names differ only in case.
namespace {

// 64-pixel pictures (mip levels 64 and 32): a part covers a few dozen
// pixels of the menus' view, and every menu start loads them.
constexpr int kSide = 64;
constexpr int kFirstLevel = 3, kLastLevel = 4;
using Picture = std::vector<uint32_t>;

uint32_t rgb(int r, int g, int b) {
  return 0xFF000000u | uint32_t(std::clamp(r, 0, 255)) << 16 |
         uint32_t(std::clamp(g, 0, 255)) << 8 | uint32_t(std::clamp(b, 0, 255));
}

// A picture from a colour function of (x, y) in pixels, with a little
// deterministic grain.
template <typename F>
Picture paint(F colour) {
  Picture px(size_t(kSide) * kSide);
  uint32_t seed = 4242;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      seed = seed * 214013u + 2531011u;
      const int grain = int((seed >> 16) & 0x0F) - 8;
      const uint32_t c = colour(x, y);
      px[size_t(y) * kSide + size_t(x)] =
          rgb(int((c >> 16) & 0xFF) + grain, int((c >> 8) & 0xFF) + grain, int(c & 0xFF) + grain);
    }
  return px;
}

// Coil springs: red coils over the dark damper body, banded along the
// height (the model maps height onto v).
Picture suspension() {
  return paint([](int, int y) { return (y / 2) % 2 ? rgb(200, 40, 30) : rgb(60, 60, 66); });
}

// A rim seen from the side: a silver hub, a white dished rim with five
// spokes' holes and the tyre's black side wall round it.
Picture wheel() {
  return paint([](int x, int y) {
    const float half = float(kSide) / 2;
    const float dx = float(x) + 0.5f - half, dy = float(y) + 0.5f - half;
    const float r = std::sqrt(dx * dx + dy * dy) / half;
    const float a = std::atan2(dy, dx);
    if (r > 0.78f) return rgb(28, 28, 30);
    if (r > 0.72f) return rgb(90, 90, 95);
    if (r < 0.16f) return rgb(170, 172, 178);
    const bool hole = r > 0.3f && r < 0.55f && std::cos(5.0f * a) > 0.6f;
    return hole ? rgb(40, 40, 44) : rgb(235, 235, 228);
  });
}

// Tread: dark rubber with cross grooves and a centre groove.
Picture tread() {
  return paint([](int x, int y) {
    const bool groove = (x % 8) < 2 || std::abs(2 * y + 1 - kSide) < 3;
    return groove ? rgb(18, 18, 20) : rgb(52, 52, 55);
  });
}

// Frame tubes: painted steel blue-grey with a soft sheen band.
Picture chassis() {
  return paint([](int, int y) {
    const float from_band = float((y % 16) - 5);
    const int sheen = int(30.0f * std::exp(-from_band * from_band / 4.0f));
    return rgb(70 + sheen, 86 + sheen, 110 + sheen);
  });
}

// Gearbox casing: cast aluminium with ribs.
Picture gearbox() {
  return paint(
      [](int x, int) { return (x / 3) % 3 == 0 ? rgb(120, 122, 126) : rgb(165, 167, 170); });
}

// Engine block: orange paint, with dark valve-cover bands.
Picture engine() {
  return paint([](int, int y) { return (y / 6) % 4 == 0 ? rgb(40, 40, 44) : rgb(225, 110, 25); });
}

// The highlighted version: the part glows yellow.
Picture highlighted(const Picture& plain) {
  Picture out = plain;
  for (uint32_t& c : out) c = demo_mix(c, 0xFFFFE040u, 0.55f);
  return out;
}

void add_texture(DemoContext& ctx, const std::string& name, const Picture& px) {
  const std::vector<TexLevelFile> files = tex_encode_levels(name, 0, kFirstLevel, kLastLevel, px);
  if (files.empty()) ETRACE_FATAL("The demo texture %s does not fit its file", name.c_str());
  for (const TexLevelFile& f : files)
    demo_add_data(ctx, f.path.c_str(), f.bytes.data(), f.bytes.size());
}

}  // namespace

void demo_write_tuning_view(DemoContext& ctx) {
  const char* corners[] = {"FL", "FR", "RL", "RR"};
  struct Part {
    std::string name;
    Picture picture;
  };
  std::vector<Part> parts;
  for (const char* c : corners) parts.push_back({std::string("suspension_") + c, suspension()});
  for (const char* c : corners) parts.push_back({std::string("wheel_") + c, wheel()});
  parts.push_back({"chassis", chassis()});
  parts.push_back({"gearbox", gearbox()});
  parts.push_back({"engine", engine()});
  for (const char* c : corners) parts.push_back({std::string("tread_") + c, tread()});
  for (const Part& p : parts) {
    add_texture(ctx, "data\\shell\\textures\\" + p.name + ".tex", p.picture);
    add_texture(ctx, "data\\shell\\textures\\O" + p.name + ".tex", highlighted(p.picture));
  }
  const char* models[] = {"ps", "lm", "mod"};
  for (int type = 0; type < 3; ++type) {
    std::vector<uint8_t> bytes;
    if (!qs2_write(qs2_demo_tuning_chassis(type), &bytes))
      ETRACE_FATAL("The demo tuning chassis does not fit its file");
    const std::string path = std::string("data\\shell\\meshes\\") + models[type] + "_chassis.qs2";
    demo_add_data(ctx, path.c_str(), bytes.data(), bytes.size());
  }
}
