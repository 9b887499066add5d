// The demo stock car's paint mapping: seen from outside, each side of the
// body reads left to right, and every side corner shows the texel that the
// paint pictures (and the skins' placements) give to that place of the car.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/demo/newrender_demo.h"
#include "tools/demo/qs2_demo.h"

namespace {

TEST(NewrenderDemoCar, BothSidesReadLeftToRightAndPaintTheirOwnPlaces) {
  const Qs2Model m = newrender_demo_car_model();
  int sides[2] = {0, 0};  // faces seen from the left, from the right
  for (size_t mesh = 0; mesh < 3; ++mesh)
    for (const Qs2Face& f : m.meshes[mesh].faces) {
      Vector3 p[3];
      float u[3], v[3];
      for (int k = 0; k < 3; ++k) {
        p[k] = m.geo_vertices[f.vertex[k]];
        u[k] = m.lit_vertices[f.tex[k]].u;
        v[k] = m.lit_vertices[f.tex[k]].v;
      }
      // The outward normal, cross(p2 - p0, p1 - p0) as the model winds it.
      const Vector3 e2{p[2].x - p[0].x, p[2].y - p[0].y, p[2].z - p[0].z},
          e1{p[1].x - p[0].x, p[1].y - p[0].y, p[1].z - p[0].z};
      const float nx = e2.y * e1.z - e2.z * e1.y;
      const float len = std::sqrt(nx * nx + std::pow(e2.z * e1.x - e2.x * e1.z, 2.0f) +
                                  std::pow(e2.x * e1.y - e2.y * e1.x, 2.0f));
      if (len <= 0.0f || std::fabs(nx) < 0.9f * len) continue;
      const bool right = nx > 0.0f;
      ++sides[right];
      SCOPED_TRACE(::testing::Message()
                   << "mesh " << mesh << (right ? " right" : " left") << " face at z " << p[0].z);
      // A viewer outside looks along -normal with y up; their right is +z
      // on the car's right side and -z on its left.
      const float to_right = right ? 1.0f : -1.0f;
      float s[3], t[3];
      for (int k = 0; k < 3; ++k) s[k] = p[k].z * to_right, t[k] = p[k].y;
      const float det = (s[1] - s[0]) * (t[2] - t[0]) - (s[2] - s[0]) * (t[1] - t[0]);
      ASSERT_NE(det, 0.0f);
      const float du_right = ((u[1] - u[0]) * (t[2] - t[0]) - (u[2] - u[0]) * (t[1] - t[0])) / det;
      const float dv_up = ((s[1] - s[0]) * (v[2] - v[0]) - (s[2] - s[0]) * (v[1] - v[0])) / det;
      EXPECT_GT(du_right, 0.0f) << "the picture runs right to left";
      EXPECT_LT(dv_up, 0.0f) << "the picture stands upside down";
      for (int k = 0; k < 3; ++k) {
        float height = 0, along = 0;
        newrender_demo_side_point(u[k], v[k], &height, &along);
        EXPECT_NEAR(height * kDemoUnitsPerMetre, p[k].y, 1e-3f);
        EXPECT_NEAR(along * kDemoUnitsPerMetre, p[k].z, 1e-3f);
      }
    }
  EXPECT_GT(sides[0], 0);
  EXPECT_EQ(sides[0], sides[1]);
}

}  // namespace
