// Probe-pixel tests of the OpenGL device, headless on the software
// rasteriser: a few pixels per case, read back through the front buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include <SDL.h>

#include "platform/gfx.h"
#include "platform/gfx_x.h"
#include "platform/window.h"
#include "platform/window_internal.h"

namespace gfx = plat::gfx;

namespace {

constexpr uint32_t kSize = 64;

struct ScreenVert {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};
struct ColourVert {
  float x, y, z;
  uint32_t colour;
  float u, v;
};
struct LitVert {
  float x, y, z, nx, ny, nz;
  uint32_t colour;
  float u, v;
};

class GlProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    object_ = gfx::backend_gl()->create(120);
    ASSERT_NE(object_, nullptr);
    gfx::PresentParameters p{};
    p.back_buffer_width = kSize;
    p.back_buffer_height = kSize;
    p.back_buffer_format = gfx::FMT_X8R8G8B8;
    p.swap_effect = gfx::SWAPEFFECT_DISCARD;
    p.windowed = true;
    p.enable_auto_depth_stencil = true;
    p.auto_depth_stencil_format = gfx::FMT_D24X8;
    ASSERT_EQ(object_->create_device(0, gfx::DEVTYPE_HAL, nullptr,
                                     gfx::CREATE_HARDWARE_VERTEXPROCESSING, &p, &device_),
              gfx::OK);
    ASSERT_EQ(device_->create_vertex_buffer(4096, gfx::USAGE_WRITEONLY | gfx::USAGE_DYNAMIC, 0,
                                            gfx::POOL_DEFAULT, &vb_),
              gfx::OK);
    device_->set_render_state(gfx::RS_LIGHTING, 0);
    clear(0xFF000000);
  }
  void TearDown() override {
    gfx::safe_release(texture_);
    gfx::safe_release(vb_);
    gfx::safe_release(device_);
    gfx::safe_release(object_);
  }

  void clear(uint32_t colour) {
    device_->clear(0, nullptr, gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER, colour, 1.0f, 0);
  }

  template <typename V>
  void draw(uint32_t fvf, gfx::PrimitiveType type, const std::vector<V>& v, uint32_t prims) {
    uint8_t* p = nullptr;
    ASSERT_EQ(vb_->lock(0, uint32_t(v.size() * sizeof(V)), &p, gfx::LOCK_DISCARD), gfx::OK);
    std::memcpy(p, v.data(), v.size() * sizeof(V));
    vb_->unlock();
    device_->set_vertex_shader(fvf);
    device_->set_stream_source(0, vb_, sizeof(V));
    ASSERT_EQ(device_->draw_primitive(type, 0, prims), gfx::OK);
  }

  void screen_quad(float x0, float y0, float x1, float y1, uint32_t colour, float z = 0.5f) {
    draw<ScreenVert>(0x144, gfx::PT_TRIANGLEFAN,
                     {{x0, y0, z, 1, colour, 0, 0},
                      {x1, y0, z, 1, colour, 1, 0},
                      {x1, y1, z, 1, colour, 1, 1},
                      {x0, y1, z, 1, colour, 0, 1}},
                     2);
  }

  // Presents and reads the front buffer back.
  void read() {
    ASSERT_EQ(device_->present(), gfx::OK);
    gfx::Surface* s = nullptr;
    ASSERT_EQ(device_->create_image_surface(kSize, kSize, gfx::FMT_A8R8G8B8, &s), gfx::OK);
    ASSERT_EQ(device_->get_front_buffer(s), gfx::OK);
    gfx::LockedRect lr;
    s->lock_rect(&lr, nullptr, gfx::LOCK_READONLY);
    pixels_.assign(kSize * kSize, 0);
    for (uint32_t y = 0; y < kSize; ++y)
      std::memcpy(&pixels_[y * kSize], static_cast<uint8_t*>(lr.bits) + y * lr.pitch, kSize * 4);
    s->unlock_rect();
    s->release();
  }
  uint32_t at(int x, int y) const { return pixels_[size_t(y) * kSize + x] & 0xFFFFFF; }

  void set_perspective() {
    gfx::Matrix proj;
    gfx::x_matrix_perspective_fov_lh(&proj, float(std::numbers::pi / 2), 1.0f, 1.0f, 100.0f);
    device_->set_transform(gfx::TS_PROJECTION, &proj);
  }

  gfx::Object* object_ = nullptr;
  gfx::Device* device_ = nullptr;
  gfx::VertexBuffer* vb_ = nullptr;
  gfx::Texture* texture_ = nullptr;
  std::vector<uint32_t> pixels_;
};

// Colour channels within a small tolerance.
::testing::AssertionResult near_colour(uint32_t got, uint32_t want, int tolerance = 3) {
  for (int shift = 0; shift < 24; shift += 8) {
    int a = int((got >> shift) & 255), b = int((want >> shift) & 255);
    if (std::abs(a - b) > tolerance)
      return ::testing::AssertionFailure() << std::hex << "got 0x" << got << " want 0x" << want;
  }
  return ::testing::AssertionSuccess();
}

TEST_F(GlProbe, ScreenTriangleOfKnownColourOverTheClearColour) {
  clear(0xFF0000FF);
  draw<ScreenVert>(0x144, gfx::PT_TRIANGLELIST,
                   {{4, 4, 0.5f, 1, 0xFF20C040, 0, 0},
                    {60, 4, 0.5f, 1, 0xFF20C040, 0, 0},
                    {4, 60, 0.5f, 1, 0xFF20C040, 0, 0}},
                   1);
  read();
  EXPECT_TRUE(near_colour(at(10, 10), 0x20C040));  // inside, near the top-left corner
  EXPECT_TRUE(near_colour(at(58, 58), 0x0000FF));  // beyond the hypotenuse
  EXPECT_TRUE(near_colour(at(2, 30), 0x0000FF));   // left of the triangle
}

TEST_F(GlProbe, PretransformedPixelCentresLieOnIntegerCoordinates) {
  // A one-pixel square centred on (10, 5) covers exactly that pixel.
  screen_quad(9.5f, 4.5f, 10.5f, 5.5f, 0xFFFFFFFF);
  read();
  EXPECT_EQ(at(10, 5), 0xFFFFFFu);
  EXPECT_EQ(at(9, 5), 0u);
  EXPECT_EQ(at(11, 5), 0u);
  EXPECT_EQ(at(10, 4), 0u);
  EXPECT_EQ(at(10, 6), 0u);
}

// Edges on pixel centres: the top and left rows are covered, the bottom
// and right ones are not.
TEST_F(GlProbe, AQuadWithEdgesOnPixelCentresCoversItsTopAndLeftRows) {
  screen_quad(10, 10, 20, 20, 0xFFFFFFFF);
  read();
  EXPECT_EQ(at(10, 10), 0xFFFFFFu) << "top-left corner";
  EXPECT_EQ(at(19, 19), 0xFFFFFFu) << "bottom-right corner";
  EXPECT_EQ(at(15, 9), 0u) << "row above";
  EXPECT_EQ(at(15, 20), 0u) << "row below";
  EXPECT_EQ(at(9, 15), 0u) << "column left";
  EXPECT_EQ(at(20, 15), 0u) << "column right";
}

TEST_F(GlProbe, CullingFollowsScreenWindingAndTheMirroredView) {
  struct Case {
    uint32_t cull;
    bool mirrored;
    bool visible;
  } cases[] = {
      {gfx::CULL_CCW, false, true}, {gfx::CULL_CW, false, false}, {gfx::CULL_NONE, false, true},
      {gfx::CULL_CCW, true, false}, {gfx::CULL_CW, true, true},
  };
  set_perspective();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cull " << c.cull << " mirrored " << c.mirrored);
    clear(0xFF000000);
    gfx::Matrix view;
    gfx::x_matrix_identity(&view);
    if (c.mirrored) {
      gfx::Plane plane{1, 0, 0, 0};
      gfx::x_matrix_reflect(&view, &plane);
    }
    device_->set_transform(gfx::TS_VIEW, &view);
    device_->set_render_state(gfx::RS_CULLMODE, c.cull);
    // Clockwise as seen from the camera (y up, x right, looking along +z).
    draw<ColourVert>(
        0x142, gfx::PT_TRIANGLELIST,
        {{-1, 1, 3, 0xFFFF0000, 0, 0}, {1, -1, 3, 0xFFFF0000, 0, 0}, {-1, -1, 3, 0xFFFF0000, 0, 0}},
        1);
    read();
    // The centre-left area is inside the triangle, mirrored or not.
    uint32_t probe = at(c.mirrored ? 40 : 24, 40);
    EXPECT_EQ(probe, c.visible ? 0xFF0000u : 0u);
  }
}

TEST_F(GlProbe, ClipDepthRunsFromZeroToOne) {
  set_perspective();
  gfx::Matrix identity;
  gfx::x_matrix_identity(&identity);
  device_->set_transform(gfx::TS_VIEW, &identity);
  device_->set_render_state(gfx::RS_CULLMODE, gfx::CULL_NONE);
  auto quad_at = [&](float z, uint32_t colour) {
    draw<ColourVert>(0x142, gfx::PT_TRIANGLEFAN,
                     {{-z, -z, z, colour, 0, 0},
                      {z, -z, z, colour, 0, 0},
                      {z, z, z, colour, 0, 0},
                      {-z, z, z, colour, 0, 0}},
                     2);
  };
  quad_at(0.8f, 0xFFFF0000);  // nearer than the near plane (1.0): clipped
  read();
  EXPECT_EQ(at(32, 32), 0u);
  quad_at(50.0f, 0xFF00FF00);  // far behind
  quad_at(2.0f, 0xFFFF0000);   // in front of it
  quad_at(20.0f, 0xFF0000FF);  // between: hidden by the nearer one
  read();
  EXPECT_EQ(at(32, 32), 0xFF0000u);
  quad_at(150.0f, 0xFFFFFFFF);  // beyond the far plane: nothing
  clear(0xFF000000);
  quad_at(150.0f, 0xFFFFFFFF);
  read();
  EXPECT_EQ(at(32, 32), 0u);
}

TEST_F(GlProbe, AlphaTestDiscardsBelowTheReference) {
  device_->set_render_state(gfx::RS_ALPHATESTENABLE, 1);
  device_->set_render_state(gfx::RS_ALPHAFUNC, gfx::CMP_GREATEREQUAL);
  device_->set_render_state(gfx::RS_ALPHAREF, 128);
  device_->set_texture_stage_state(0, gfx::TSS_ALPHAOP, gfx::TOP_SELECTARG1);
  device_->set_texture_stage_state(0, gfx::TSS_ALPHAARG1, gfx::TA_DIFFUSE);
  screen_quad(0, 0, 32, 64, 0x7FFF0000);   // alpha 127: discarded
  screen_quad(32, 0, 64, 64, 0x80FF0000);  // alpha 128: kept
  read();
  EXPECT_EQ(at(16, 32), 0u);
  EXPECT_EQ(at(48, 32), 0xFF0000u);
}

TEST_F(GlProbe, SourceAlphaBlend) {
  clear(0xFF0000FF);
  device_->set_render_state(gfx::RS_ALPHABLENDENABLE, 1);
  device_->set_render_state(gfx::RS_SRCBLEND, gfx::BLEND_SRCALPHA);
  device_->set_render_state(gfx::RS_DESTBLEND, gfx::BLEND_INVSRCALPHA);
  device_->set_texture_stage_state(0, gfx::TSS_ALPHAOP, gfx::TOP_SELECTARG1);
  device_->set_texture_stage_state(0, gfx::TSS_ALPHAARG1, gfx::TA_DIFFUSE);
  screen_quad(0, 0, 64, 64, 0x80FF0000);
  read();
  EXPECT_TRUE(near_colour(at(32, 32), 0x80007F));
}

TEST_F(GlProbe, PointLightLightsWithinItsRangeOnly) {
  set_perspective();
  gfx::Matrix identity;
  gfx::x_matrix_identity(&identity);
  device_->set_transform(gfx::TS_VIEW, &identity);
  device_->set_render_state(gfx::RS_LIGHTING, 1);
  device_->set_render_state(gfx::RS_AMBIENT, 0);
  device_->set_render_state(gfx::RS_CULLMODE, gfx::CULL_NONE);
  gfx::Material m{};
  m.diffuse = {1, 1, 1, 1};
  device_->set_material(&m);
  for (float range : {10.0f, 3.0f}) {
    SCOPED_TRACE(range);
    clear(0xFF000000);
    gfx::Light l{};
    l.type = gfx::LIGHT_POINT;
    l.diffuse = {0, 1, 0, 1};
    l.position = {0, 0, 0};  // the camera's position, 5 units before the quad
    l.range = range;
    l.attenuation0 = 1;
    device_->set_light(0, &l);
    device_->light_enable(0, true);
    // A small quad facing the camera (normals towards -z): lit per vertex,
    // its corners see the light almost head-on.
    draw<LitVert>(0x152, gfx::PT_TRIANGLEFAN,
                  {{-0.5f, -0.5f, 5, 0, 0, -1, 0xFFFF0000, 0, 0},
                   {0.5f, -0.5f, 5, 0, 0, -1, 0xFFFF0000, 0, 0},
                   {0.5f, 0.5f, 5, 0, 0, -1, 0xFFFF0000, 0, 0},
                   {-0.5f, 0.5f, 5, 0, 0, -1, 0xFFFF0000, 0, 0}},
                  2);
    read();
    // Vertex colour is the diffuse material source by default: red times the green light is
    // black, so lighting takes the material's own diffuse instead.
    EXPECT_EQ(at(32, 32), 0u) << "vertex red x green light";
    device_->set_render_state(gfx::RS_DIFFUSEMATERIALSOURCE, gfx::MCS_MATERIAL);
    clear(0xFF000000);
    draw<LitVert>(0x152, gfx::PT_TRIANGLEFAN,
                  {{-0.5f, -0.5f, 5, 0, 0, -1, 0xFFFF0000, 0, 0},
                   {0.5f, -0.5f, 5, 0, 0, -1, 0xFFFF0000, 0, 0},
                   {0.5f, 0.5f, 5, 0, 0, -1, 0xFFFF0000, 0, 0},
                   {-0.5f, 0.5f, 5, 0, 0, -1, 0xFFFF0000, 0, 0}},
                  2);
    read();
    // The quad is 5 away: lit green in range 10, dark beyond range 3.
    EXPECT_TRUE(near_colour(at(32, 32), range > 5 ? 0x00FD00 : 0x000000, 4));
    device_->set_render_state(gfx::RS_DIFFUSEMATERIALSOURCE, gfx::MCS_COLOR1);
  }
}

TEST_F(GlProbe, LinearVertexAndTableFog) {
  set_perspective();
  gfx::Matrix identity;
  gfx::x_matrix_identity(&identity);
  device_->set_transform(gfx::TS_VIEW, &identity);
  device_->set_render_state(gfx::RS_CULLMODE, gfx::CULL_NONE);
  device_->set_render_state(gfx::RS_FOGENABLE, 1);
  device_->set_render_state(gfx::RS_FOGCOLOR, 0xFFFFFFFF);
  float start = 0.0f, end = 10.0f;
  uint32_t bits;
  std::memcpy(&bits, &start, 4);
  device_->set_render_state(gfx::RS_FOGSTART, bits);
  std::memcpy(&bits, &end, 4);
  device_->set_render_state(gfx::RS_FOGEND, bits);
  for (uint32_t table : {0u, 1u}) {
    SCOPED_TRACE(table);
    clear(0xFF000000);
    device_->set_render_state(gfx::RS_FOGVERTEXMODE, table ? gfx::FOG_NONE : gfx::FOG_LINEAR);
    device_->set_render_state(gfx::RS_FOGTABLEMODE, table ? gfx::FOG_LINEAR : gfx::FOG_NONE);
    // Black quad at camera depth 5: halfway into the fog.
    draw<ColourVert>(0x142, gfx::PT_TRIANGLEFAN,
                     {{-5, -5, 5, 0xFF000000, 0, 0},
                      {5, -5, 5, 0xFF000000, 0, 0},
                      {5, 5, 5, 0xFF000000, 0, 0},
                      {-5, 5, 5, 0xFF000000, 0, 0}},
                     2);
    read();
    EXPECT_TRUE(near_colour(at(32, 32), 0x808080, 4));
  }
}

TEST_F(GlProbe, TextureCoordinatesFromCameraSpacePosition) {
  ASSERT_EQ(device_->create_texture(2, 1, 1, 0, gfx::FMT_A8R8G8B8, gfx::POOL_MANAGED, &texture_),
            gfx::OK);
  gfx::LockedRect lr;
  texture_->lock_rect(0, &lr, nullptr, 0);
  uint32_t texels[2] = {0xFFFF0000, 0xFF00FF00};
  std::memcpy(lr.bits, texels, 8);
  texture_->unlock_rect(0);
  device_->set_texture(0, texture_);
  device_->set_texture_stage_state(0, gfx::TSS_ADDRESSU, gfx::TADDRESS_CLAMP);
  device_->set_texture_stage_state(0, gfx::TSS_ADDRESSV, gfx::TADDRESS_CLAMP);
  device_->set_texture_stage_state(0, gfx::TSS_TEXCOORDINDEX, gfx::TSS_TCI_CAMERASPACEPOSITION);
  device_->set_texture_stage_state(0, gfx::TSS_TEXTURETRANSFORMFLAGS, gfx::TTFF_COUNT2);
  gfx::Matrix tm;
  gfx::x_matrix_identity(&tm);
  tm.m[0][0] = 0.1f;  // u = x / 10 + 0.5: left half of the view reads texel 0
  tm.m[3][0] = 0.5f;
  tm.m[1][1] = 0.0f;
  tm.m[3][1] = 0.5f;
  device_->set_transform(gfx::TS_TEXTURE0, &tm);
  set_perspective();
  gfx::Matrix identity;
  gfx::x_matrix_identity(&identity);
  device_->set_transform(gfx::TS_VIEW, &identity);
  device_->set_render_state(gfx::RS_CULLMODE, gfx::CULL_NONE);
  draw<ColourVert>(0x142, gfx::PT_TRIANGLEFAN,
                   {{-5, -5, 5, 0xFFFFFFFF, 0, 0},
                    {5, -5, 5, 0xFFFFFFFF, 0, 0},
                    {5, 5, 5, 0xFFFFFFFF, 0, 0},
                    {-5, 5, 5, 0xFFFFFFFF, 0, 0}},
                   2);
  read();
  EXPECT_EQ(at(16, 32), 0xFF0000u);
  EXPECT_EQ(at(48, 32), 0x00FF00u);
}

// Each texture format reads as its texels say, through the upload that
// format takes: two texels side by side over the whole view.
TEST_F(GlProbe, EachTextureFormatSamplesAsItsTexels) {
  struct Case {
    gfx::Format format;
    uint32_t left, right;  // written as ARGB
    uint32_t want_left, want_right;
  };
  const Case cases[] = {
      {gfx::FMT_A8R8G8B8, 0xFFFF0000, 0xFF0000FF, 0xFF0000, 0x0000FF},
      {gfx::FMT_X8R8G8B8, 0x00FF0000, 0x0000FF00, 0xFF0000, 0x00FF00},
      {gfx::FMT_R5G6B5, 0xFFFFFF00, 0xFF0000FF, 0xFFFF00, 0x0000FF},
      {gfx::FMT_L8, 0xFFAAAAAA, 0xFFFFFFFF, 0xAAAAAA, 0xFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.format));
    gfx::safe_release(texture_);
    ASSERT_EQ(device_->create_texture(2, 1, 1, 0, c.format, gfx::POOL_MANAGED, &texture_), gfx::OK);
    gfx::LockedRect lr;
    ASSERT_EQ(texture_->lock_rect(0, &lr, nullptr, 0), gfx::OK);
    const uint32_t bpp = gfx::format_bytes(c.format);
    gfx::format_from_argb(c.format, c.left, static_cast<uint8_t*>(lr.bits));
    gfx::format_from_argb(c.format, c.right, static_cast<uint8_t*>(lr.bits) + bpp);
    texture_->unlock_rect(0);
    device_->set_texture(0, texture_);
    clear(0xFF000000);
    screen_quad(0, 0, float(kSize), float(kSize), 0xFFFFFFFF);
    read();
    EXPECT_TRUE(near_colour(at(16, 32), c.want_left, 4));
    EXPECT_TRUE(near_colour(at(48, 32), c.want_right, 4));
  }
}

// Reading a drawn texture back before a lock goes through the active
// unit: the texture bound there for drawing must be the one drawn with.
TEST_F(GlProbe, ALockOfADrawnTextureLeavesTheBoundTextureInPlace) {
  ASSERT_EQ(device_->create_texture(1, 1, 1, 0, gfx::FMT_A8R8G8B8, gfx::POOL_MANAGED, &texture_),
            gfx::OK);
  gfx::LockedRect lr;
  ASSERT_EQ(texture_->lock_rect(0, &lr, nullptr, 0), gfx::OK);
  gfx::format_from_argb(gfx::FMT_A8R8G8B8, 0xFF00FF00, static_cast<uint8_t*>(lr.bits));
  texture_->unlock_rect(0);
  gfx::Texture* target = nullptr;
  ASSERT_EQ(device_->create_texture(8, 8, 1, gfx::USAGE_RENDERTARGET, gfx::FMT_A8R8G8B8,
                                    gfx::POOL_DEFAULT, &target),
            gfx::OK);
  gfx::Surface* back = nullptr;
  gfx::Surface* drawn = nullptr;
  ASSERT_EQ(device_->get_render_target(&back), gfx::OK);
  ASSERT_EQ(target->get_surface_level(0, &drawn), gfx::OK);
  // The target drawn red, then the green texture bound and drawn with.
  ASSERT_EQ(device_->set_render_target(drawn, nullptr), gfx::OK);
  device_->clear(0, nullptr, gfx::CLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
  ASSERT_EQ(device_->set_render_target(back, nullptr), gfx::OK);
  device_->set_texture(0, texture_);
  clear(0xFF000000);
  screen_quad(0, 0, 32, float(kSize), 0xFFFFFFFF);
  // The target's pixels read back, and the same texture drawn with again.
  ASSERT_EQ(drawn->lock_rect(&lr, nullptr, gfx::LOCK_READONLY), gfx::OK);
  EXPECT_EQ(*static_cast<uint32_t*>(lr.bits) & 0xFFFFFF, 0xFF0000u);
  drawn->unlock_rect();
  screen_quad(32, 0, float(kSize), float(kSize), 0xFFFFFFFF);
  read();
  EXPECT_EQ(at(16, 32), 0x00FF00u);
  EXPECT_EQ(at(48, 32), 0x00FF00u);
  drawn->release();
  back->release();
  target->release();
}

TEST_F(GlProbe, BackBufferCopyAndFrontBufferReadBack) {
  gfx::Surface* image = nullptr;
  ASSERT_EQ(device_->create_image_surface(4, 2, gfx::FMT_R5G6B5, &image), gfx::OK);
  gfx::LockedRect lr;
  image->lock_rect(&lr, nullptr, 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      gfx::format_from_argb(gfx::FMT_R5G6B5, 0xFFFFFF00,
                            static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * 2);
  image->unlock_rect();
  gfx::Surface* back = nullptr;
  ASSERT_EQ(device_->get_back_buffer(0, 0, &back), gfx::OK);
  gfx::Point at_point{62, 10};  // two columns run off the right edge
  ASSERT_EQ(device_->copy_rects(image, nullptr, 0, back, &at_point), gfx::OK);
  back->release();
  image->release();
  read();
  EXPECT_EQ(at(62, 10), 0xFFFF00u);
  EXPECT_EQ(at(63, 11), 0xFFFF00u);
  EXPECT_EQ(at(61, 10), 0u);
  EXPECT_EQ(at(62, 12), 0u);
  EXPECT_EQ(at(62, 9), 0u);
}

// Frames that may repeat. The picture each frame would show is known from
// the pixels it leaves; whether a frame was left undrawn shows in the one
// after the stillness: a change that reaches an undrawn frame appears a
// frame late, one that reaches a drawn frame at once.
class GlRepeat : public GlProbe {
 protected:
  // One menu-like frame: a clear and a quad, marked as one that may repeat
  // unless `marked` is false; returns the centre pixel shown after it.
  uint32_t frame(uint32_t quad_colour, bool marked = true, uint32_t vertex_offset = 0) {
    if (marked) device_->may_repeat_frame();
    clear(0xFF000080);
    std::vector<ScreenVert> v(vertex_offset);
    v.insert(v.end(), {{8, 8, 0.5f, 1, quad_colour, 0, 0},
                       {56, 8, 0.5f, 1, quad_colour, 1, 0},
                       {56, 56, 0.5f, 1, quad_colour, 1, 1},
                       {8, 56, 0.5f, 1, quad_colour, 0, 1}});
    uint8_t* p = nullptr;
    EXPECT_EQ(vb_->lock(0, uint32_t(v.size() * sizeof(ScreenVert)), &p, gfx::LOCK_DISCARD),
              gfx::OK);
    std::memcpy(p, v.data(), v.size() * sizeof(ScreenVert));
    vb_->unlock();
    device_->set_vertex_shader(0x144);
    device_->set_stream_source(0, vb_, sizeof(ScreenVert));
    EXPECT_EQ(device_->draw_primitive(gfx::PT_TRIANGLEFAN, vertex_offset, 2), gfx::OK);
    read();
    return at(32, 32);
  }
  // Three frames alike: the last of them is not drawn.
  void still(uint32_t colour, uint32_t shown) {
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(near_colour(frame(colour), shown)) << "frame " << i;
  }
  void still(uint32_t colour) { still(colour, colour & 0xFFFFFF); }
};

TEST_F(GlRepeat, AChangeAfterStillnessShowsAFrameLateAndUnmarkedFramesAlwaysDraw) {
  still(0xFF00C000);
  EXPECT_TRUE(near_colour(frame(0xFFC00000), 0x00C000)) << "the undrawn frame keeps the picture";
  EXPECT_TRUE(near_colour(frame(0xFFC00000), 0xC00000)) << "the frame after it is drawn";
  // Two drawn frames alike, then a change reaches an undrawn frame again.
  EXPECT_TRUE(near_colour(frame(0xFFC00000), 0xC00000));
  EXPECT_TRUE(near_colour(frame(0xFF0000C0), 0xC00000));
  EXPECT_TRUE(near_colour(frame(0xFF0000C0), 0x0000C0));
  // The same vertices elsewhere in the buffer are the same picture: still
  // undrawn, so a change after them is a frame late too.
  for (uint32_t offset : {4u, 12u, 0u})
    EXPECT_TRUE(near_colour(frame(0xFF0000C0, true, offset), 0x0000C0));
  EXPECT_TRUE(near_colour(frame(0xFF00C0C0), 0x0000C0));
  EXPECT_TRUE(near_colour(frame(0xFF00C0C0), 0x00C0C0));
  // A frame nobody marked is drawn however still the screen was.
  still(0xFF00C000);
  EXPECT_TRUE(near_colour(frame(0xFFC0C000, false), 0xC0C000));
}

TEST_F(GlRepeat, ANewTextureContentIsAChangeThoughEveryCallIsTheSame) {
  ASSERT_EQ(device_->create_texture(1, 1, 1, 0, gfx::FMT_A8R8G8B8, gfx::POOL_MANAGED, &texture_),
            gfx::OK);
  auto fill = [&](uint32_t argb) {
    gfx::LockedRect lr;
    ASSERT_EQ(texture_->lock_rect(0, &lr, nullptr, 0), gfx::OK);
    std::memcpy(lr.bits, &argb, 4);
    texture_->unlock_rect(0);
  };
  fill(0xFF00C000);
  device_->set_texture(0, texture_);
  device_->set_texture_stage_state(0, gfx::TSS_COLOROP, gfx::TOP_SELECTARG1);
  device_->set_texture_stage_state(0, gfx::TSS_COLORARG1, gfx::TA_TEXTURE);
  still(0xFFFFFFFF, 0x00C000);
  fill(0xFFC00000);
  EXPECT_TRUE(near_colour(frame(0xFFFFFFFF), 0x00C000));
  EXPECT_TRUE(near_colour(frame(0xFFFFFFFF), 0xC00000));
  // A copy into the back buffer is never taken for a repeat.
  still(0xFFFFFFFF, 0xC00000);
  gfx::Surface* image = nullptr;
  ASSERT_EQ(device_->create_image_surface(64, 64, gfx::FMT_A8R8G8B8, &image), gfx::OK);
  gfx::Surface* back = nullptr;
  ASSERT_EQ(device_->get_back_buffer(0, 0, &back), gfx::OK);
  auto copy_frame = [&] {
    device_->may_repeat_frame();
    clear(0xFF000080);
    ASSERT_EQ(device_->copy_rects(image, nullptr, 0, back, nullptr), gfx::OK);
    read();
  };
  for (int i = 0; i < 3; ++i) copy_frame();
  EXPECT_EQ(at(32, 32), 0u) << "the copied black picture";
  gfx::LockedRect lr;
  ASSERT_EQ(image->lock_rect(&lr, nullptr, 0), gfx::OK);
  for (int y = 0; y < 64; ++y)
    std::memset(static_cast<uint8_t*>(lr.bits) + y * lr.pitch, 0xFF, 64 * 4);
  image->unlock_rect();
  copy_frame();
  EXPECT_EQ(at(32, 32), 0xFFFFFFu) << "a frame with a copy is drawn at once";
  back->release();
  image->release();
}

// A window that keeps a size of its own, as a display without the asked
// mode or a window manager's full screen leaves it: the device's back buffer
// takes what the window shows, and a later change of the window's size asks
// for the reset that follows it.
TEST(GlWindow, BackBufferTakesTheSizeTheWindowShows) {
  plat::Window* window =
      plat::window_create("gl window test", plat::window_default_proc, 0, 0, 64, 64, false);
  ASSERT_NE(window, nullptr);
  SDL_Window* sdl = plat::window_sdl(window);
  SDL_SetWindowMaximumSize(sdl, 300, 200);
  SDL_SetWindowMinimumSize(sdl, 300, 200);
  gfx::Object* object = gfx::backend_gl()->create(120);
  ASSERT_NE(object, nullptr);
  gfx::PresentParameters p{};
  p.back_buffer_width = 640;
  p.back_buffer_height = 480;
  p.back_buffer_format = gfx::FMT_X8R8G8B8;
  p.swap_effect = gfx::SWAPEFFECT_DISCARD;
  p.device_window = window;
  p.enable_auto_depth_stencil = true;
  p.auto_depth_stencil_format = gfx::FMT_D24X8;
  gfx::Device* device = nullptr;
  ASSERT_EQ(object->create_device(0, gfx::DEVTYPE_HAL, window,
                                  gfx::CREATE_HARDWARE_VERTEXPROCESSING, &p, &device),
            gfx::OK);
  EXPECT_EQ(p.back_buffer_width, 300u);  // written back, as the device chose
  EXPECT_EQ(p.back_buffer_height, 200u);
  auto back_size = [&] {
    gfx::Surface* back = nullptr;
    EXPECT_EQ(device->get_back_buffer(0, 0, &back), gfx::OK);
    gfx::SurfaceDesc d{};
    if (back) {
      back->get_desc(&d);
      back->release();
    }
    return std::pair{d.width, d.height};
  };
  EXPECT_EQ(back_size(), (std::pair{300u, 200u}));
  gfx::Viewport v{};
  device->get_viewport(&v);
  EXPECT_EQ(v.width, 300u);
  EXPECT_EQ(v.height, 200u);
  EXPECT_EQ(device->test_cooperative_level(), gfx::OK);

  // The window grows afterwards: the device asks for a reset, which takes
  // the new size.
  SDL_SetWindowMaximumSize(sdl, 400, 300);
  SDL_SetWindowMinimumSize(sdl, 400, 300);
  EXPECT_EQ(device->test_cooperative_level(), gfx::ERR_DEVICENOTRESET);
  p.back_buffer_width = 640;
  p.back_buffer_height = 480;
  ASSERT_EQ(device->reset(&p), gfx::OK);
  EXPECT_EQ(back_size(), (std::pair{400u, 300u}));
  EXPECT_EQ(device->test_cooperative_level(), gfx::OK);

  device->release();
  object->release();
  plat::window_destroy(window);
}

}  // namespace
