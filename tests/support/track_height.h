// How high a point stands above the track surface below it, for the tests
// that hold a car's copy to the ground.
#pragma once
#include <cmath>
#include <numbers>

#include "QS2/collision.h"
#include "tools/demo/qs2_demo.h"

// The height above the surface straight below `p`. Beyond the top of the
// oval's outer wall the world has no ground: a car riding the wall's top
// with its reference point past it is measured from the highest surface
// within a metre of it. A large number when nothing is below either.
inline float height_above_ground(Vector3 p) {
  auto ground_at = [&](float x, float z, float* y) {
    const Vector3 from{x, p.y + 200.0f, z};
    const Vector3 down{0.0f, -1000000.0f, 0.0f};
    Face* face = nullptr;
    Vector3 hit{};
    QS2_RayCast(&from, &down, &face, &hit);
    if (face) *y = hit.y;
    return face != nullptr;
  };
  float ground = 0.0f;
  if (ground_at(p.x, p.z, &ground)) return p.y - ground;
  bool found = false;
  for (const float reach : {0.5f * kDemoUnitsPerMetre, kDemoUnitsPerMetre})
    for (int i = 0; i < 8; ++i) {
      const float a = float(i) * std::numbers::pi_v<float> / 4.0f;
      float y = 0.0f;
      if (ground_at(p.x + reach * std::cos(a), p.z + reach * std::sin(a), &y) &&
          (!found || y > ground)) {
        ground = y;
        found = true;
      }
    }
  return found ? p.y - ground : 1e9f;
}
