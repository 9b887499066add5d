// How high a point stands above the track surface straight below it, for
// the tests that hold a car's copy to the ground.
#pragma once
#include "QS2/collision.h"

// A large number when nothing is below `p`.
inline float height_above_ground(Vector3 p) {
  const Vector3 from{p.x, p.y + 200.0f, p.z};
  const Vector3 down{0.0f, -1000000.0f, 0.0f};
  Face* face = nullptr;
  Vector3 hit{};
  QS2_RayCast(&from, &down, &face, &hit);
  return face ? p.y - hit.y : 1e9f;
}
