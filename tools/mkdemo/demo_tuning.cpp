#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "QS2DriverDirect3D8/d3d8_texfile.h"
#include "core/etrace.h"
#include "tools/demo/qs2_demo.h"
#include "tools/mkdemo/demo.h"

// The tuning pages' 3-D view: the three chassis models (stock, late model,
// modified) and each tuning part's plain and highlighted texture; and the
// chassis page's pictures of each model's two sides. A part's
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

// The chassis page's side pictures: 256 pixels square, of which the page
// shows the middle band (rows 80 to 176), drawn as a blueprint: light frame
// tubes over deep blue, the tyres black, the engine orange, the springs
// red. The left side shows the nose at the left.
constexpr int kSideSide = 256, kSideFirstLevel = 1, kSideLastLevel = 3;
constexpr int kBandTop = 80;  // pixel rows of the band start here

struct SideCanvas {
  Picture px = Picture(size_t(kSideSide) * kSideSide, rgb(27, 42, 73));
  SideCanvas() {
    for (int y = 0; y < kSideSide; ++y)
      for (int x = 0; x < kSideSide; ++x)
        if (x % 16 == 0 || y % 16 == 0) px[size_t(y) * kSideSide + size_t(x)] = rgb(38, 58, 96);
  }
  // Band coordinates: x 0..256, y 0..96 down from the band's top.
  void put(int x, int y, uint32_t c) {
    y += kBandTop;
    if (x >= 0 && x < kSideSide && y >= 0 && y < kSideSide)
      px[size_t(y) * kSideSide + size_t(x)] = c;
  }
  // A tube from a to b, `width` pixels thick.
  void tube(float ax, float ay, float bx, float by, float width, uint32_t c) {
    const float dx = bx - ax, dy = by - ay, length2 = std::max(dx * dx + dy * dy, 1e-6f);
    const int x0 = int(std::min(ax, bx) - width), x1 = int(std::max(ax, bx) + width);
    const int y0 = int(std::min(ay, by) - width), y1 = int(std::max(ay, by) + width);
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const float px_ = float(x) + 0.5f, py = float(y) + 0.5f;
        const float t = std::clamp(((px_ - ax) * dx + (py - ay) * dy) / length2, 0.0f, 1.0f);
        const float ex = px_ - (ax + t * dx), ey = py - (ay + t * dy);
        if (ex * ex + ey * ey <= width * width / 4) put(x, y, c);
      }
  }
  void path(const std::vector<std::pair<float, float>>& points, float width, uint32_t c) {
    for (size_t i = 1; i < points.size(); ++i)
      tube(points[i - 1].first, points[i - 1].second, points[i].first, points[i].second, width, c);
  }
  void box(int x0, int y0, int x1, int y1, uint32_t c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) put(x, y, c);
  }
  // A wheel seen from the side: black tyre, silver rim, dark hub.
  void wheel(float cx, float cy, float r) {
    for (int y = int(cy - r) - 1; y <= int(cy + r) + 1; ++y)
      for (int x = int(cx - r) - 1; x <= int(cx + r) + 1; ++x) {
        const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
        const float d = std::sqrt(dx * dx + dy * dy) / r;
        if (d > 1.0f) continue;
        put(x, y, d > 0.68f ? rgb(20, 20, 24) : d > 0.25f ? rgb(175, 178, 184) : rgb(70, 70, 76));
      }
  }
  // A coil spring from the axle up to the frame.
  void spring(float x, float bottom, float top) {
    const int turns = 5;
    const float step = (bottom - top) / float(2 * turns);
    for (int i = 0; i < 2 * turns; ++i) {
      const float y = bottom - step * float(i);
      tube(x + (i % 2 ? 4.0f : -4.0f), y, x + (i % 2 ? -4.0f : 4.0f), y - step, 2.0f,
           rgb(205, 45, 35));
    }
  }
};

// One vehicle type's chassis, its nose at the left: 0 stock car, 1 late
// model, 2 modified.
Picture side_view(int type) {
  SideCanvas c;
  const uint32_t tube = rgb(205, 220, 240), body = rgb(110, 150, 205);
  constexpr float kGround = 90.0f, kRail = 66.0f;
  const float front_r = type == 2 ? 21.0f : 18.0f, rear_r = 19.0f;
  const float front_x = type == 2 ? 54.0f : 62.0f, rear_x = 192.0f;
  // The body's outline behind the frame.
  if (type == 0)
    c.path({{20, 72}, {22, 48}, {90, 44}, {108, 22}, {160, 20}, {182, 42}, {236, 44}, {236, 72}},
           2.0f, body);
  else if (type == 1)
    c.path({{16, 72},
            {18, 60},
            {96, 42},
            {116, 22},
            {166, 22},
            {186, 36},
            {238, 30},
            {244, 22},
            {244, 72}},
           2.0f, body);
  else
    c.path({{84, 72}, {86, 50}, {110, 24}, {160, 24}, {180, 42}, {238, 44}, {238, 72}}, 2.0f, body);
  // The engine between the front clip's tubes.
  const float nose = type == 2 ? 18.0f : 30.0f;
  c.box(int(nose) + 12, 46, 88, 64, rgb(225, 110, 25));
  c.box(int(nose) + 14, 42, 86, 46, rgb(40, 40, 44));
  // Main rails, the front and rear clips, the roll cage.
  c.tube(nose, kRail, 228, kRail, 3.5f, tube);
  c.path({{nose, kRail}, {nose + 4, 52}, {92, 50}, {100, kRail}}, 3.0f, tube);
  c.path({{100, kRail}, {106, 28}, {158, 26}, {170, kRail}}, 3.5f, tube);
  c.tube(106, 28, 170, kRail, 2.5f, tube);
  c.tube(101, 52, 168, 52, 2.5f, tube);
  c.path({{170, 50}, {228, 48}, {228, kRail}}, 3.0f, tube);
  c.tube(170, kRail, 210, 48, 2.5f, tube);
  c.wheel(front_x, kGround - front_r, front_r);
  c.wheel(rear_x, kGround - rear_r, rear_r);
  // The coil-overs from each wheel's top up to the frame.
  c.spring(front_x, kGround - 2 * front_r + 4, kGround - 2 * front_r - 12);
  c.spring(rear_x, kGround - 2 * rear_r + 4, kGround - 2 * rear_r - 12);
  return c.px;
}

Picture mirrored(const Picture& px) {
  Picture out(px.size());
  for (int y = 0; y < kSideSide; ++y)
    for (int x = 0; x < kSideSide; ++x)
      out[size_t(y) * kSideSide + size_t(x)] =
          px[size_t(y) * kSideSide + size_t(kSideSide - 1 - x)];
  return out;
}

void add_side_texture(DemoContext& ctx, const std::string& name, const Picture& px) {
  const std::vector<TexLevelFile> files =
      tex_encode_levels(name, 0, kSideFirstLevel, kSideLastLevel, px);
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
  // The chassis page's pictures of each vehicle type: "_a" the car's left
  // side, "_b" its right.
  const char* sides[] = {"stock", "latemodel", "modified"};
  for (int type = 0; type < 3; ++type) {
    const Picture left = side_view(type);
    const std::string base = std::string("data\\shell\\textures\\") + sides[type];
    add_side_texture(ctx, base + "_a.tex", left);
    add_side_texture(ctx, base + "_b.tex", mirrored(left));
  }
}
