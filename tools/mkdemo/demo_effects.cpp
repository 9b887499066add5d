// The race effects' pictures: five mud splats (each layer of the visor's
// mud has its own blot shape; the mud's colour comes from the surface's
// dust, so the blots are grey shapes the colour tints) and four flickering
// exhaust flames.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "QS2DriverDirect3D8/d3d8_texfile.h"
#include "core/etrace.h"
#include "tools/mkdemo/demo.h"

namespace {

// The pictures are 128 texels square (texture level 2 and its smaller ones).
constexpr int kFirstLevel = 2, kLastLevel = 4;
constexpr int kSide = 128;
constexpr int kGradedAlpha = 2;
using Picture = std::vector<uint32_t>;

uint32_t next(uint32_t& seed) {
  seed = seed * 214013u + 2531011u;
  return (seed >> 16) & 0x7FFF;
}
float unit(uint32_t& seed) { return float(next(seed)) / 32767.0f; }

uint32_t argb(float a, float r, float g, float b) {
  const auto byte = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

void add_picture(DemoContext& ctx, const char* name, const Picture& px) {
  const std::vector<TexLevelFile> files =
      tex_encode_levels(name, kGradedAlpha, kFirstLevel, kLastLevel, px);
  if (files.empty()) ETRACE_FATAL("The demo texture %s does not fit its file", name);
  for (const TexLevelFile& f : files)
    demo_add_data(ctx, f.path.c_str(), f.bytes.data(), f.bytes.size());
}

// A blot of mud: a lumpy disc (its edge radius wobbles with a few waves)
// with droplets around it, darker in the middle where it is thickest.
Picture mud_splat(int layer) {
  uint32_t seed = 9001u + uint32_t(layer) * 7919u;
  constexpr int kWaves = 4;
  float amplitude[kWaves], phase[kWaves];
  for (int i = 0; i < kWaves; ++i)
    amplitude[i] = 0.05f + 0.09f * unit(seed), phase[i] = 6.2831855f * unit(seed);
  const float radius = 0.34f + 0.04f * float(layer % 3);
  struct Drop {
    float x, y, r;
  };
  std::vector<Drop> drops;
  for (int i = 0; i < 5 + layer; ++i) {
    const float a = 6.2831855f * unit(seed), d = radius + 0.06f + 0.08f * unit(seed);
    drops.push_back({0.5f + d * std::cos(a), 0.5f + d * std::sin(a), 0.015f + 0.03f * unit(seed)});
  }
  Picture px(size_t(kSide) * kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const float u = (float(x) + 0.5f) / kSide - 0.5f, v = (float(y) + 0.5f) / kSide - 0.5f;
      const float r = std::sqrt(u * u + v * v), a = std::atan2(v, u);
      float edge = radius;
      for (int i = 0; i < kWaves; ++i)
        edge += amplitude[i] * radius * std::sin(float(i + 2) * a + phase[i]);
      float alpha = std::clamp((edge - r) / 0.03f, 0.0f, 1.0f);
      for (const Drop& d : drops) {
        const float dx = u + 0.5f - d.x, dy = v + 0.5f - d.y;
        alpha =
            std::max(alpha, std::clamp((d.r - std::sqrt(dx * dx + dy * dy)) / 0.01f, 0.0f, 1.0f));
      }
      const float grain = 0.85f + 0.15f * unit(seed);
      const float shade =
          (0.75f + 0.25f * std::clamp(r / std::max(edge, 0.01f), 0.0f, 1.0f)) * grain;
      px[size_t(y) * kSide + size_t(x)] = argb(alpha * 0.92f, shade, shade, shade);
    }
  return px;
}

// A flame tongue pointing up: white-yellow at its root, orange, then red at
// its ragged tip; each picture has its own flicker of the outline.
Picture exhaust_flame(int picture) {
  uint32_t seed = 4711u + uint32_t(picture) * 104729u;
  const float sway = 0.08f * (unit(seed) - 0.5f), reach = 0.70f + 0.12f * unit(seed);
  const float ripple = 2.0f + 2.0f * unit(seed), phase = 6.2831855f * unit(seed);
  Picture px(size_t(kSide) * kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const float u = (float(x) + 0.5f) / kSide - 0.5f;
      // t: 0 at the root (the lower middle), 1 at the tip.
      const float t = (0.80f - (float(y) + 0.5f) / kSide) / reach;
      float alpha = 0.0f, heat = 0.0f;
      if (t > -0.15f && t < 1.0f) {
        const float centre = sway * t * t + 0.03f * std::sin(ripple * 6.2831855f * t + phase) * t;
        const float width =
            0.22f * std::sqrt(std::max(0.0f, 1.0f - t)) * (t < 0 ? 1.0f + t / 0.15f : 1.0f);
        const float d = std::fabs(u - centre) / std::max(width, 0.001f);
        alpha =
            std::clamp((1.0f - d) / 0.35f, 0.0f, 1.0f) * std::clamp((1.0f - t) / 0.25f, 0.0f, 1.0f);
        heat = std::clamp(1.0f - d * 0.8f - t * 0.9f, 0.0f, 1.0f);
      }
      const float r = 1.0f, g = 0.25f + 0.75f * heat, b = 0.05f + 0.85f * heat * heat;
      px[size_t(y) * kSide + size_t(x)] = argb(alpha, r, g, b);
    }
  return px;
}

}  // namespace

void demo_write_effects(DemoContext& ctx) {
  for (int i = 0; i < 5; ++i) {
    const std::string name = "data\\misc\\mud_splat_" + std::to_string(i + 1) + ".tex";
    add_picture(ctx, name.c_str(), mud_splat(i));
  }
  for (int i = 0; i < 4; ++i) {
    const std::string name = "data\\misc\\exhaust_flame_" + std::to_string(i + 1) + ".tex";
    add_picture(ctx, name.c_str(), exhaust_flame(i));
  }
}
