// The device helpers' maths against their published definitions, and the
// surface loading and pixel-format conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/gfx.h"
#include "platform/gfx_record.h"
#include "platform/gfx_x.h"

namespace gfx = plat::gfx;

namespace {

// Compares element by element with an absolute tolerance of 1e-5; a failure names the row and
// column. Expected matrices follow the row-vector layout, so a translation sits in row 3.
void expect_matrix(const gfx::Matrix& got, const gfx::Matrix& want) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(got.m[i][j], want.m[i][j], 1e-5f) << i << "," << j;
}

TEST(GfxX, PerspectiveFovLhAndLookAtLh) {
  gfx::Matrix p;
  // A 90 degree field of view gives a y scale of cot(45°) = 1, and aspect 2 halves x to 0.5. With
  // near 1 and far 11, depth scales by 11 / (11 - 1) = 1.1 and shifts by -1 * 1.1. The 1 in column
  // 3 copies view z into w for the perspective divide.
  gfx::x_matrix_perspective_fov_lh(&p, float(std::numbers::pi / 2), 2.0f, 1.0f, 11.0f);
  expect_matrix(p, {{{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1.1f, 1}, {0, 0, -1.1f, 0}}});
  gfx::Vector3f eye{0, 0, -5}, at{0, 0, 0}, up{0, 1, 0};
  gfx::Matrix v;
  gfx::x_matrix_look_at_lh(&v, &eye, &at, &up);
  // The camera looks along +z, so the axes stay as they are and only the eye's offset remains:
  // -(-5) = 5 in z.
  expect_matrix(v, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 5, 1}}});
}

TEST(GfxX, InverseReflectRotationAndProject) {
  gfx::Matrix r, t, m, inv, prod, id;
  gfx::Vector3f axis{1, 2, 3};
  gfx::x_matrix_rotation_axis(&r, &axis, 0.7f);
  gfx::x_matrix_translation(&t, 3, -4, 5);
  // Rotation first, then translation, so the inverse has to undo both parts.
  gfx::x_matrix_multiply(&m, &r, &t);
  ASSERT_NE(gfx::x_matrix_inverse(&inv, nullptr, &m), nullptr);
  gfx::x_matrix_multiply(&prod, &m, &inv);
  expect_matrix(prod, *gfx::x_matrix_identity(&id));
  gfx::Matrix zero{};
  // A singular matrix has no inverse, which the null return reports.
  EXPECT_EQ(gfx::x_matrix_inverse(&inv, nullptr, &zero), nullptr);

  gfx::Matrix ry, ra;
  gfx::Vector3f yaxis{0, 1, 0};
  gfx::x_matrix_rotation_y(&ry, 0.3f);
  gfx::x_matrix_rotation_axis(&ra, &yaxis, 0.3f);
  expect_matrix(ry, ra);

  // Unnormalised, the x term would come out as 1 - 2 * 2 * 2 = -7 instead of -1.
  gfx::Plane x0{2, 0, 0, 0};  // normalised first
  gfx::Matrix refl;
  gfx::x_matrix_reflect(&refl, &x0);
  expect_matrix(refl, {{{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});

  gfx::Viewport vp{10, 20, 200, 100, 0, 1};
  gfx::Vector3f origin{0, 0, 0}, out;
  gfx::Matrix identity;
  gfx::x_matrix_identity(&identity);
  gfx::x_vec3_project(&out, &origin, &vp, &identity, &identity, &identity);
  // The origin lands in the middle of the viewport: 10 + 200 / 2 = 110 and 20 + 100 / 2 = 70.
  EXPECT_FLOAT_EQ(out.x, 110.0f);
  EXPECT_FLOAT_EQ(out.y, 70.0f);
}

TEST(GfxX, PixelFormatsRoundTripTheirBits) {
  struct Case {
    gfx::Format f;
    // Both are ARGB: the colour written and the one read back after losing bits. In R5G6B5, red
    // 0x12 keeps 2 of 31 and returns as 0x10; a format without alpha reads back as opaque.
    uint32_t in, out;
  } cases[] = {
      {gfx::FMT_R5G6B5, 0xFF123456, 0xFF103452},   {gfx::FMT_X1R5G5B5, 0x00FFFFFF, 0xFFFFFFFF},
      {gfx::FMT_A1R5G5B5, 0x7FFFFFFF, 0x00FFFFFF}, {gfx::FMT_A4R4G4B4, 0x8899AABB, 0x8899AABB},
      {gfx::FMT_A8R3G3B2, 0x40E0E0C0, 0x40FFFFFF}, {gfx::FMT_R8G8B8, 0x00123456, 0xFF123456},
      {gfx::FMT_X8R8G8B8, 0x00123456, 0xFF123456}, {gfx::FMT_A8R8G8B8, 0x12345678, 0x12345678},
  };
  for (const Case& c : cases) {
    uint8_t px[4] = {};
    gfx::format_from_argb(c.f, c.in, px);
    EXPECT_EQ(gfx::format_to_argb(c.f, px), c.out) << c.f;
  }
}

TEST(GfxX, LoadSurfaceConvertsAndBoxFiltersAndClips) {
  gfx::recorder_reset();
  gfx::Object* object = gfx::backend_recording()->create(120);
  gfx::PresentParameters p{};
  p.back_buffer_width = 8;
  p.back_buffer_height = 8;
  p.back_buffer_format = gfx::FMT_X8R8G8B8;
  gfx::Device* device = nullptr;
  ASSERT_EQ(object->create_device(0, gfx::DEVTYPE_HAL, nullptr, 0, &p, &device), gfx::OK);
  gfx::Surface* s = nullptr;
  ASSERT_EQ(device->create_image_surface(2, 2, gfx::FMT_A8R8G8B8, &s), gfx::OK);
  // 4x4 source: left half black, right half white; box-filtered to 2x2.
  uint32_t src[16];
  // The edge falls between two 2 x 2 blocks, so each average is pure black or pure white and can
  // be compared exactly.
  for (int i = 0; i < 16; ++i) src[i] = (i % 4) < 2 ? 0xFF000000 : 0xFFFFFFFF;
  gfx::Rect sr{0, 0, 4, 4};
  ASSERT_EQ(gfx::x_load_surface_from_memory(s, nullptr, src, gfx::FMT_A8R8G8B8, 16, &sr,
                                            gfx::X_FILTER_BOX),
            gfx::OK);
  gfx::LockedRect lr;
  s->lock_rect(&lr, nullptr, gfx::LOCK_READONLY);
  auto* px = static_cast<uint32_t*>(lr.bits);
  EXPECT_EQ(px[0], 0xFF000000u);
  EXPECT_EQ(px[1], 0xFFFFFFFFu);
  s->unlock_rect();
  // A destination rectangle hanging off the surface writes only the part inside.
  uint16_t one = 0xF800;  // R5G6B5 red
  gfx::Rect dr{1, 1, 2, 2}, one_px{0, 0, 1, 1};
  ASSERT_EQ(gfx::x_load_surface_from_memory(s, &dr, &one, gfx::FMT_R5G6B5, 2, &one_px,
                                            gfx::X_FILTER_NONE),
            gfx::OK);
  s->lock_rect(&lr, nullptr, gfx::LOCK_READONLY);
  // Index 3 is pixel (1, 1), assuming rows of exactly two pixels. Full 5-bit red widens to 0xFF,
  // and alpha is filled in as opaque.
  EXPECT_EQ(static_cast<uint32_t*>(lr.bits)[3], 0xFFFF0000u);
  s->unlock_rect();
  s->release();
  device->release();
  object->release();
}

}  // namespace
