// Car shadows on the recording device: the mode settings, which receiving
// triangles are drawn, the projection into the shadow texture, the traced
// mask, the texture each mode uses and the state the pass leaves behind; then
// the shadow's pixels on the headless OpenGL device.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "QS2/pool_list.h"
#include "QS2DriverDirect3D8/d3d8_interface.h"
#include "QS2DriverDirect3D8/d3d8_internal.h"
#include "QS2DriverDirect3D8/d3d8_scene.h"
#include "QS2DriverDirect3D8/d3d8_shadow.h"
#include "QS2DriverDirect3D8/d3d8_texturemgr.h"
#include "platform/gfx_x.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/probe_pixels.h"

namespace {

const char* kShadowMesh = "data\\qsii\\shadowcar.alp";

// The demo car's body as the shadow mesh.
std::string shadow_car() {
  return alp_format({alp_box({-0.9f, 0.3f, -2.4f}, {0.9f, 1.35f, 2.4f}, "shadow.tex")});
}

struct Triangle {
  Vector3 p[3];
};

// A level triangle around (x, z) at height y; facing up unless `down`.
Triangle level(float x, float y, float z, bool down = false) {
  Triangle t{{{x - 1, y, z - 1}, {x - 1, y, z + 1}, {x + 1, y, z - 1}}};
  if (down) std::swap(t.p[1], t.p[2]);
  return t;
}

// The box of an engine object's face vertices.
void set_box(EngineObject* o, Vector3 lo, Vector3 hi) {
  o->box_min[0] = lo.x, o->box_min[1] = lo.y, o->box_min[2] = lo.z;
  o->box_max[0] = hi.x, o->box_max[1] = hi.y, o->box_max[2] = hi.z;
}

class ShadowTest : public EngineDriverTest {
 protected:
  void SetUp() override {
    EngineDriverTest::SetUp();
    write(kShadowMesh, shadow_car());
    load_textures();
    D3D8_SetState(kStateBeginScene);  // shadows are drawn inside the scene
    D3D8_SetCarCount(1);
    QS2_ListInit(&parts_);
    object_.mesh = nullptr;
  }
  void TearDown() override {
    QS2_ListEmpty(&parts_);
    body_.reset();
    EngineDriverTest::TearDown();
  }

  // The demo car's body box as the car's one part (mode 0 draws it as the
  // silhouette).
  const CD3D8Mesh& add_body() {
    const std::string text = alp_format({alp_box({-0.9f, 0.3f, -2.4f}, {0.9f, 1.35f, 2.4f}, "b")});
    size_t pos = text.find('\n') + 1;  // after "num meshes"
    body_.emplace();
    body_->LoadFromAlpha(text, &pos, false, "body.alp");
    object_.mesh = &*body_;
    set_box(&object_, {-0.9f, 0.3f, -2.4f}, {0.9f, 1.35f, 2.4f});
    QS2_ListAddTail(&parts_, &object_);
    return *body_;
  }

  // The car's shadow-light point becomes `light` (the light choice puts it
  // 100 above the place it is asked about when no light is near).
  static void light_at(Vector3 light) { D3D8_SelectLights(0, light.x, light.y - 100.0f, light.z); }
  void draw(const std::vector<Triangle>& tris, Vector3 car, bool with_parts,
            const Vector3* heading = nullptr) {
    PoolList* lists[1] = {&parts_};
    Matrix4 m;
    QS2_MatrixIdentity(&m);
    m.m[3][0] = car.x, m.m[3][1] = car.y, m.m[3][2] = car.z;
    D3D8_RenderCarShadow(tris.empty() ? nullptr : &tris[0].p[0], int(tris.size()), &car,
                         D3D8_GetShadowRadius(), &m, 0, with_parts ? lists : nullptr,
                         with_parts ? 1 : 0, nullptr, heading);
  }
  // The shadow stream's draws: positions with their texture coordinates.
  std::vector<gfx::RecordedDraw> shadow_draws() const {
    std::vector<gfx::RecordedDraw> out;
    for (const gfx::RecordedDraw& d : gfx::recorder().draws)
      if (d.fvf == (gfx::FVF_XYZ | gfx::FVF_TEX1)) out.push_back(d);
    return out;
  }
  struct Corner {
    Vector3 p;
    float u, v;
  };
  // A shadow draw's corners, three a triangle.
  static std::vector<Corner> corners(const gfx::RecordedDraw& d) {
    static_assert(sizeof(Corner) == 20);
    std::vector<Corner> out(d.vertices.size() / sizeof(Corner));
    EXPECT_EQ(d.vertices.size(), size_t(d.primitive_count) * 3 * sizeof(Corner));
    std::memcpy(out.data(), d.vertices.data(), out.size() * sizeof(Corner));
    return out;
  }
  static std::vector<Vector3> positions(const gfx::RecordedDraw& d) {
    std::vector<Vector3> out;
    for (const Corner& c : corners(d)) out.push_back(c.p);
    return out;
  }
  // The silhouettes' atlas as 512 rows of 512 ARGB pixels.
  static std::vector<uint32_t> atlas_pixels() {
    std::vector<uint32_t> out;
    const CTexture* t = d3d8_shadow_silhouettes();
    if (!t || !t->texture) return out;
    gfx::SurfaceDesc desc{};
    gfx::LockedRect locked{};
    if (t->texture->get_level_desc(0, &desc) != gfx::OK ||
        t->texture->lock_rect(0, &locked, nullptr, 0) != gfx::OK)
      return out;
    const uint32_t bpp = gfx::format_bytes(desc.format);
    for (uint32_t y = 0; y < desc.height; ++y)
      for (uint32_t x = 0; x < desc.width; ++x)
        out.push_back(gfx::format_to_argb(desc.format, static_cast<const uint8_t*>(locked.bits) +
                                                           size_t(y) * size_t(locked.pitch) +
                                                           x * bpp) &
                      0xFFFFFF);
    t->texture->unlock_rect(0);
    return out;
  }
  // Where tile `index`'s grey pixels (all that are not white: the atlas
  // takes the display's colour depth) lie, and how many there are; its
  // one-texel border must stay white.
  struct TileInk {
    int grey = 0, border_not_white = 0;
    int lo[2] = {1 << 20, 1 << 20}, hi[2] = {-1, -1};
  };
  static TileInk tile_ink(const std::vector<uint32_t>& atlas, int index) {
    TileInk ink;
    const int x0 = index % 4 * 128, y0 = index / 4 * 128;
    for (int y = y0; y < y0 + 128; ++y) {
      for (int x = x0; x < x0 + 128; ++x) {
        const uint32_t c = atlas.at(size_t(y) * 512 + size_t(x));
        const bool border = x == x0 || y == y0 || x == x0 + 127 || y == y0 + 127;
        if (border) {
          if (c != 0xFFFFFF) ++ink.border_not_white;
        } else if (c != 0xFFFFFF) {
          ++ink.grey;
          ink.lo[0] = std::min(ink.lo[0], x - x0), ink.hi[0] = std::max(ink.hi[0], x - x0);
          ink.lo[1] = std::min(ink.lo[1], y - y0), ink.hi[1] = std::max(ink.hi[1], y - y0);
        }
      }
    }
    return ink;
  }
  // The last line of the log that starts with `prefix` (-1: none).
  int last_log_index(const std::string& prefix) const {
    const std::vector<std::string>& log = gfx::recorder().log;
    for (size_t i = log.size(); i-- > 0;)
      if (log[i].rfind(prefix, 0) == 0) return int(i);
    return -1;
  }
  // The position of line `n` of the log that starts with `prefix` (-1: none).
  int log_index(const std::string& prefix) const {
    const std::vector<std::string>& log = gfx::recorder().log;
    for (size_t i = 0; i < log.size(); ++i)
      if (log[i].rfind(prefix, 0) == 0) return int(i);
    return -1;
  }

  PoolList parts_;
  EngineObject object_{};
  std::optional<CD3D8Mesh> body_;
};

// ---- Modes ---------------------------------------------------------------------

struct ModeCase {
  const char* name;
  int requested;
  bool render_targets;  // the device has render-target textures
  int mode;
  float radius, factor;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

const ModeCase kModes[] = {
    {"Rendered", 0, true, 0, 20.0f, 1.0f},
    {"RenderedWithoutTargets", 0, false, 1, 15.0f, 1.0f},
    {"Traced", 1, true, 1, 15.0f, 1.0f},
    {"Static", 2, true, 2, 15.0f, 0.15f},
};

class ShadowModes : public ShadowTest, public ::testing::WithParamInterface<ModeCase> {
 protected:
  void configure() override {
    if (!GetParam().render_targets)
      for (gfx::Format f : {gfx::FMT_R5G6B5, gfx::FMT_X8R8G8B8, gfx::FMT_A8R8G8B8})
        rec().config.refused_formats.push_back({gfx::USAGE_RENDERTARGET, gfx::RTYPE_TEXTURE, f});
  }
};

TEST_P(ShadowModes, SetTheModeRadiusAndLightFactor) {
  const ModeCase& c = GetParam();
  D3D8_SetShadowMode(c.requested);
  EXPECT_EQ(D3D8_GetShadowMode(), c.mode);
  EXPECT_EQ(D3D8_GetShadowRadius(), c.radius);
  EXPECT_EQ(D3D8_GetShadowFactor(), c.factor);
  EXPECT_EQ(D3D8_Scene().shadow_triangles.size(), 12u);  // the mesh is loaded with the mode
}

INSTANTIATE_TEST_SUITE_P(Table, ShadowModes, ::testing::ValuesIn(kModes), case_name);

TEST_F(ShadowTest, AMissingShadowMeshIsFatal) {
  std::remove("data/qsii/shadowcar.alp");
  EXPECT_FATAL(D3D8_SetShadowMode(1), "Shadow mesh data\\qsii\\shadowcar.alp not found.");
}

TEST_F(ShadowTest, ShadowMeshTrianglesCarryTheirEdgeTests) {
  D3D8_SetShadowMode(1);
  const std::vector<ShadowTriangle>& tris = D3D8_Scene().shadow_triangles;
  ASSERT_EQ(tris.size(), 12u);
  for (const ShadowTriangle& t : tris) {
    // The corners lie on the plane and on the edges' boundaries; the centroid inside.
    const Vector3 mid{(t.a.x + t.b.x + t.c.x) / 3, (t.a.y + t.b.y + t.c.y) / 3,
                      (t.a.z + t.b.z + t.c.z) / 3};
    EXPECT_NEAR(QS2_Dot3(&t.n, &t.a) + t.plane, 0.0f, 1e-5f);
    EXPECT_NEAR(QS2_Length3(&t.n), 1.0f, 1e-5f);
    for (int i = 0; i < 3; ++i) EXPECT_LT(QS2_Dot3(&t.e[i], &mid) + t.d[i], 0.0f);
  }
}

// ---- Receivers -----------------------------------------------------------------

struct ReceiverCase {
  const char* name;
  Vector3 light;
  Triangle tri;
  bool drawn;
};

void PrintTo(const ReceiverCase& c, std::ostream* os) { *os << c.name; }

// The car stands at (0, 1, 0).
const ReceiverCase kReceivers[] = {
    {"UnderTheCarFacingTheLight", {30, 31, 0}, level(0, 0, 0), true},
    {"FacingAwayFromTheLight", {30, 31, 0}, level(0, 0, 0, true), false},
    {"WhollyAboveTheCar", {30, 31, 0}, level(-3, 3, 0), false},
    {"BetweenTheLightAndTheCar", {30, 31, 0}, level(10, 0, 0), false},
    {"StraightBelowALightAboveTheCar", {0, 101, 0}, level(0, 0, 0), true},
    // A light 1000 away is replaced by one 100 above the car, under which
    // this face lies beyond the car.
    {"TowardsAFarLight", {1000, 99, 0}, level(5, 0, 0), true},
    {"TowardsANearLowLight", {60, 10, 0}, level(5, 0, 0), false},
};

class ShadowReceivers : public ShadowTest, public ::testing::WithParamInterface<ReceiverCase> {};

TEST_P(ShadowReceivers, AreDrawnWhenTheyFaceTheLightUnderAndBeyondTheCar) {
  const ReceiverCase& c = GetParam();
  D3D8_SetShadowMode(2);
  light_at(c.light);
  draw({c.tri, level(0, 0, 0)}, {0, 1, 0}, false);
  const std::vector<gfx::RecordedDraw> draws = shadow_draws();
  ASSERT_EQ(draws.size(), 1u);  // the reference triangle under the car is always drawn
  const gfx::RecordedDraw& d = draws[0];
  EXPECT_EQ(d.primitive_count, c.drawn ? 2u : 1u);
  const std::vector<Vector3> v = positions(d);
  ASSERT_EQ(v.size(), size_t(d.primitive_count) * 3);
  if (c.drawn) {
    EXPECT_EQ(std::memcmp(v.data(), c.tri.p, 36), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ShadowReceivers, ::testing::ValuesIn(kReceivers), case_name);

TEST_F(ShadowTest, NothingIsDrawnWithoutAReceiverOrPastTheStream) {
  D3D8_SetShadowMode(2);
  light_at({0, 101, 0});
  draw({level(0, 0, 0, true)}, {0, 1, 0}, false);
  EXPECT_TRUE(shadow_draws().empty());
  draw(std::vector<Triangle>(334, level(0, 0, 0)), {0, 1, 0}, false);  // 1002 vertices
  EXPECT_TRUE(shadow_draws().empty());
  draw(std::vector<Triangle>(333, level(0, 0, 0)), {0, 1, 0}, false);
  ASSERT_EQ(shadow_draws().size(), 1u);
  EXPECT_EQ(shadow_draws()[0].primitive_count, 333u);
  // A car outside the count has no light to cast its shadow.
  rec().draws.clear();
  Vector3 car{0, 1, 0};
  const Vector3 tri[3] = {{-1, 0, -1}, {-1, 0, 1}, {1, 0, -1}};
  D3D8_RenderCarShadow(tri, 1, &car, 15.0f, nullptr, 3, nullptr, 0, nullptr, nullptr);
  EXPECT_TRUE(shadow_draws().empty());
}

// A face far larger than the shadow's square is cut to the square (the light
// straight above the car: the square is 25.6 wide around it in x and z), the
// cut pieces keep the face's winding, and they cover the square whole.
TEST_F(ShadowTest, AFaceLargerThanTheShadowIsCutToItsSquare) {
  D3D8_SetShadowMode(2);
  light_at({0, 101, 0});
  const Triangle big{{{-200, 0, -200}, {-200, 0, 400}, {400, 0, -200}}};
  draw({big}, {0, 1, 0}, false);
  const std::vector<gfx::RecordedDraw> draws = shadow_draws();
  ASSERT_EQ(draws.size(), 1u);
  const gfx::RecordedDraw& d = draws[0];
  const std::vector<Vector3> v = positions(d);
  ASSERT_EQ(v.size(), size_t(d.primitive_count) * 3);
  float area = 0.0f;
  for (size_t i = 0; i < v.size(); i += 3) {
    for (size_t k = i; k < i + 3; ++k) {
      EXPECT_LE(std::fabs(v[k].x), 12.81f) << k;
      EXPECT_LE(std::fabs(v[k].z), 12.81f) << k;
      EXPECT_FLOAT_EQ(v[k].y, 0.0f);
    }
    // The face's own normal (upwards, towards the light) on every piece.
    const float ax = v[i + 1].x - v[i].x, az = v[i + 1].z - v[i].z;
    const float bx = v[i + 2].x - v[i].x, bz = v[i + 2].z - v[i].z;
    const float up = az * bx - ax * bz;
    EXPECT_GT(up, 0.0f) << "piece " << i / 3;
    area += up / 2.0f;
  }
  EXPECT_NEAR(area, 25.6f * 25.6f, 1.0f);
}

// A car whose parts reach out of the light's projection is clipped to its
// tile of the atlas, inside the tile's white border: a part far to the side,
// one across the projection's edge, one that reaches behind the
// projection's near plane, a unit below the light.
struct OutCase {
  const char* name;
  Vector3 part;  // where the body part stands
  bool some_grey, to_the_edge;
};

void PrintTo(const OutCase& c, std::ostream* os) { *os << c.name; }

// The light stands 100 above the car, so the projection spreads 20 units
// (the shadow radius) at the car's height.
const OutCase kOut[] = {
    {"FarToTheSide", {60, 1, 0}, false, false},
    {"AcrossTheEdge", {-19.5f, 1, 0}, true, true},
    {"PastTheNearPlane", {0, 99, 0}, true, true},
};

class ShadowOut : public ShadowTest, public ::testing::WithParamInterface<OutCase> {};

TEST_P(ShadowOut, ASilhouetteOutOfItsProjectionIsClippedToItsTile) {
  const OutCase& c = GetParam();
  add_body();
  D3D8_SetShadowMode(0);
  light_at({0.5f, 101, 0});
  PoolList* lists[1] = {&parts_};
  Matrix4 m;
  QS2_MatrixIdentity(&m);
  m.m[3][0] = c.part.x, m.m[3][1] = c.part.y, m.m[3][2] = c.part.z;
  const Vector3 car{0, 1, 0};
  const Triangle ground{{{-200, 0, -200}, {-200, 0, 400}, {400, 0, -200}}};
  D3D8_RenderCarShadow(&ground.p[0], 1, &car, D3D8_GetShadowRadius(), &m, 0, lists, 1, &m, nullptr);
  D3D8_FlushCarShadows();
  const std::vector<uint32_t> atlas = atlas_pixels();
  ASSERT_EQ(atlas.size(), 512u * 512u);
  const TileInk ink = tile_ink(atlas, 0);
  EXPECT_EQ(ink.border_not_white, 0);
  EXPECT_EQ(ink.grey > 0, c.some_grey) << ink.grey;
  // Up to the inner edge on one side or another.
  const bool at_edge = ink.lo[0] == 1 || ink.hi[0] == 126 || ink.lo[1] == 1 || ink.hi[1] == 126;
  EXPECT_EQ(at_edge, c.to_the_edge)
      << ink.lo[0] << ".." << ink.hi[0] << ", " << ink.lo[1] << ".." << ink.hi[1];
  EXPECT_EQ(shadow_draws().size(), 1u);
  QS2_ListEmpty(&parts_);
}

INSTANTIATE_TEST_SUITE_P(Table, ShadowOut, ::testing::ValuesIn(kOut), case_name);

// A rendered silhouette is drawn only where the car's parts can darken: the
// face is cut to the body's box seen from the light, a margin of two texels
// around it, not to the texture's whole square. The light is straight above;
// the silhouette's projection spreads 20 units at the car over the texture's
// 12.8 of ground, so the cut lies inside the body's own outline.
TEST_F(ShadowTest, ARenderedSilhouetteCutsItsFaceToTheCarsOutline) {
  add_body();
  D3D8_SetShadowMode(0);
  light_at({0, 101, 0});
  const Triangle big{{{-200, 0, -200}, {-200, 0, 400}, {400, 0, -200}}};
  PoolList* lists[1] = {&parts_};
  Matrix4 m;
  QS2_MatrixIdentity(&m);
  m.m[3][1] = 1;
  const Vector3 car{0, 1, 0};
  D3D8_RenderCarShadow(&big.p[0], 1, &car, D3D8_GetShadowRadius(), &m, 0, lists, 1, &m, nullptr);
  D3D8_FlushCarShadows();
  const std::vector<gfx::RecordedDraw> draws = shadow_draws();
  ASSERT_EQ(draws.size(), 1u);
  const std::vector<Vector3> v = positions(draws[0]);
  // The body's half sides through the projection: 0.9 and 2.4 at 98.65
  // below the light, times 5 (the projection) and 12.8 (the ground), with
  // the margin.
  const float half_x = (0.9f * 5 / 98.65f * 126 / 128 + 4.0f / 128) * 12.8f;
  const float half_z = (2.4f * 5 / 98.65f * 126 / 128 + 4.0f / 128) * 12.8f;
  float area = 0.0f;
  for (size_t i = 0; i < v.size(); i += 3) {
    for (size_t k = i; k < i + 3; ++k) {
      EXPECT_LE(std::fabs(v[k].x), half_x + 0.01f) << k;
      EXPECT_LE(std::fabs(v[k].z), half_z + 0.01f) << k;
    }
    const float ax = v[i + 1].x - v[i].x, az = v[i + 1].z - v[i].z;
    const float bx = v[i + 2].x - v[i].x, bz = v[i + 2].z - v[i].z;
    area += (az * bx - ax * bz) / 2.0f;
  }
  EXPECT_NEAR(area, 4 * half_x * half_z, 0.05f);
  QS2_ListEmpty(&parts_);
}

// ---- Projection ------------------------------------------------------------------

Vector3 through(const Matrix4& m, Vector3 p) {
  Vector3 out;
  gfx::x_vec3_transform_coord(reinterpret_cast<gfx::Vector3f*>(&out),
                              reinterpret_cast<const gfx::Vector3f*>(&p),
                              reinterpret_cast<const gfx::Matrix*>(&m));
  return out;
}

TEST_F(ShadowTest, CameraSpaceMapsAlongTheLightIntoTheTexture) {
  D3D8_SetShadowMode(1);
  const Vector3 eye{20, 15, -30}, at{0, 0, 0}, up{0, 1, 0};
  D3D8_SetViewLookAt(&eye, &at, &up);
  const Vector3 car{4, 1, -2}, light{14, 41, -2};
  light_at(light);
  draw({level(4, 0, -2)}, car, true);
  const Matrix4 t = D3D8_GetShadowTextureMatrix();
  // The light's view: its right axis is the look-at matrix's first column.
  Matrix4 lv;
  gfx::x_matrix_look_at_lh(
      reinterpret_cast<gfx::Matrix*>(&lv), reinterpret_cast<const gfx::Vector3f*>(&light),
      reinterpret_cast<const gfx::Vector3f*>(&car), reinterpret_cast<const gfx::Vector3f*>(&up));
  const Vector3 right{lv.m[0][0], lv.m[1][0], lv.m[2][0]};
  const Vector3 lifted{lv.m[0][1], lv.m[1][1], lv.m[2][1]};
  const Matrix4& view = D3D8_GetView();
  auto uv = [&](Vector3 world) { return through(t, through(view, world)); };
  // The car is the middle of the texture; 6.4 units right of it along the
  // light's view a quarter of the texture further; 6.4 up a quarter higher.
  Vector3 c = uv(car);
  EXPECT_NEAR(c.x, 0.5f, 1e-4f);
  EXPECT_NEAR(c.y, 0.5f, 1e-4f);
  Vector3 r = uv({car.x + 6.4f * right.x, car.y + 6.4f * right.y, car.z + 6.4f * right.z});
  EXPECT_NEAR(r.x, 0.75f, 1e-4f);
  EXPECT_NEAR(r.y, 0.5f, 1e-4f);
  Vector3 u = uv({car.x + 6.4f * lifted.x, car.y + 6.4f * lifted.y, car.z + 6.4f * lifted.z});
  EXPECT_NEAR(u.x, 0.5f, 1e-4f);
  EXPECT_NEAR(u.y, 0.25f, 1e-4f);
}

TEST_F(ShadowTest, TheFixedTextureTurnsWithTheHeading) {
  D3D8_SetShadowMode(2);
  const Vector3 car{0, 1, 0}, light{10, 101, 0};
  light_at(light);
  // Heading along the light's horizontal direction: no turn.
  const Vector3 along{-1, 0, 0}, across{0, 0, 1};
  draw({level(0, 0, 0)}, car, false, &along);
  const Matrix4 straight = D3D8_GetShadowTextureMatrix();
  draw({level(0, 0, 0)}, car, false, &across);
  const Matrix4 turned = D3D8_GetShadowTextureMatrix();
  const Vector3 ahead{car.x + 5, car.y, car.z};
  const Vector3 a = through(straight, ahead), b = through(turned, ahead);
  // A quarter turn: 5 units ahead of the car lie 5 x 0.039 from the middle
  // either way, in directions a right angle apart.
  const float ax = a.x - 0.5f, ay = a.y - 0.5f, bx = b.x - 0.5f, by = b.y - 0.5f;
  EXPECT_NEAR(std::hypot(ax, ay), 5 * 0.0390625f, 1e-3f);
  EXPECT_NEAR(std::hypot(bx, by), 5 * 0.0390625f, 1e-3f);
  EXPECT_NEAR(ax * bx + ay * by, 0.0f, 1e-3f);
  // The car stays in the middle either way.
  EXPECT_NEAR(through(turned, car).x, 0.5f, 1e-4f);
  EXPECT_NEAR(through(turned, car).y, 0.5f, 1e-4f);
}

// ---- Textures ----------------------------------------------------------------------

struct TextureCase {
  const char* name;
  int mode;
  bool with_parts;
  D3D8Stat counted;
  bool own_texture;  // the shadow texture slot, else the fixed texture
};

void PrintTo(const TextureCase& c, std::ostream* os) { *os << c.name; }

const TextureCase kTextures[] = {
    {"RenderedWithParts", 0, true, D3D8_STAT_RENDERED_SHADOWS, true},
    {"TracedWithParts", 1, true, D3D8_STAT_TRACED_SHADOWS, true},
    {"TracedWithoutParts", 1, false, D3D8_STAT_STATIC_SHADOWS, false},
    {"StaticIgnoresParts", 2, true, D3D8_STAT_STATIC_SHADOWS, false},
};

class ShadowTextures : public ShadowTest, public ::testing::WithParamInterface<TextureCase> {};

TEST_P(ShadowTextures, ComeFromTheModeAndTheParts) {
  const TextureCase& c = GetParam();
  // One part: the body box drawn as the silhouette in mode 0.
  add_body();
  D3D8_SetShadowMode(c.mode);
  light_at({0.5f, 101, 0});
  const unsigned before = D3D8_GetStat(c.counted);
  const int scenes = rec().begin_scenes;
  draw({level(0, 0, 0)}, {0, 1, 0}, c.with_parts);
  EXPECT_EQ(D3D8_GetStat(c.counted), before + 1);
  // A silhouette waits for the flush after the last car.
  if (c.mode == 0) {
    EXPECT_EQ(log_index("DrawPrimitive("), -1);
    EXPECT_EQ(rec().begin_scenes, scenes);
    D3D8_FlushCarShadows();
  }

  CTextureManager& tm = D3D8_TextureManager();
  CTexture* slot = tm.GetTexture(D3D8_GetShadowTextureSlot());
  const CTexture* own = c.mode == 0 ? d3d8_shadow_silhouettes() : slot;
  CTexture* fixed = tm.GetTexture(D3D8_GetStaticShadowTexture());
  ASSERT_NE(own, nullptr);
  ASSERT_NE(fixed, nullptr);
  const gfx::Texture* expected = c.own_texture ? own->texture : fixed->texture;
  ASSERT_NE(expected, nullptr);
  char line[64];
  std::snprintf(line, sizeof line, "SetTexture(0, %p)", static_cast<const void*>(expected));
  // The projection, the frame's last draw, samples the shadow's texture.
  const int bound = last_log_index(line), drawn = last_log_index("DrawPrimitive(");
  EXPECT_NE(bound, -1) << line;
  EXPECT_LT(bound, drawn);
  if (c.own_texture) {
    EXPECT_EQ(own->width, c.mode == 0 ? 512 : 16);
  }
  if (c.mode == 0) {
    // The silhouette: the body drawn grey into its tile of the atlas, with
    // the device scene left open.
    EXPECT_EQ(rec().begin_scenes, scenes);
    EXPECT_TRUE(D3D8_Scene().rendering());
    EXPECT_GT(tile_ink(atlas_pixels(), 0).grey, 0);
  }
  // The projection is the one draw.
  EXPECT_EQ(log_index("DrawPrimitive("), drawn);
  EXPECT_EQ(log_index("DrawIndexedPrimitive("), -1);
  QS2_ListEmpty(&parts_);
}

// Every silhouette of a frame goes into its own tile of one texture without
// a break of the scene, and every projection samples that one in one draw,
// each car's receivers mapped into its own tile.
TEST_F(ShadowTest, SilhouettesOfAFrameGoIntoTheirTilesAndProjectInOneDraw) {
  add_body();
  D3D8_SetShadowMode(0);
  constexpr int kCars = 5;
  D3D8_SetCarCount(kCars);
  const int scenes = rec().begin_scenes, ends = rec().end_scenes;
  for (int car = 0; car < kCars; ++car) {
    const float x = float(car) * 10.0f;
    D3D8_SelectLights(car, x + 0.5f, 1.0f, 0.0f);
    PoolList* lists[1] = {&parts_};
    Matrix4 m;
    QS2_MatrixIdentity(&m);
    m.m[3][0] = x, m.m[3][1] = 1;  // the body stands on its car
    const Vector3 at{x, 1, 0};
    const Triangle ground = level(x, 0, 0);
    D3D8_RenderCarShadow(&ground.p[0], 1, &at, D3D8_GetShadowRadius(), &m, car, lists, 1, &m,
                         nullptr);
  }
  EXPECT_EQ(shadow_draws().size(), 0u);
  D3D8_FlushCarShadows();
  EXPECT_EQ(rec().end_scenes, ends);
  EXPECT_EQ(rec().begin_scenes, scenes);
  EXPECT_TRUE(D3D8_Scene().rendering());
  const CTexture* t = d3d8_shadow_silhouettes();
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->texture, nullptr);
  EXPECT_EQ(t->width, 512);
  char line[64];
  std::snprintf(line, sizeof line, "SetTexture(0, %p)", static_cast<const void*>(t->texture));
  EXPECT_NE(log_index(line), -1);
  // The same car under the same light: the same silhouette in each tile,
  // four tiles a row, each inside its white border.
  const std::vector<uint32_t> atlas = atlas_pixels();
  const TileInk first = tile_ink(atlas, 0);
  EXPECT_GT(first.grey, 50);  // the body's 1.8 by 4.8 at 6.3 texels a unit
  for (int car = 0; car < kCars; ++car) {
    const TileInk ink = tile_ink(atlas, car);
    EXPECT_EQ(ink.grey, first.grey) << car;
    EXPECT_EQ(ink.border_not_white, 0) << car;
  }
  // One projection: each car's ground, the middle of its own tile under it.
  const std::vector<gfx::RecordedDraw> draws = shadow_draws();
  ASSERT_EQ(draws.size(), 1u);
  const std::vector<Corner> v = corners(draws[0]);
  ASSERT_FALSE(v.empty());
  ASSERT_EQ(v.size() % kCars, 0u);
  const size_t each = v.size() / kCars;  // the ground cut to the car's outline
  for (size_t k = 0; k < v.size(); ++k) {
    const int car = int(k / each);
    EXPECT_EQ(int(v[k].u * 4), car % 4) << car;
    EXPECT_EQ(int(v[k].v * 4), car / 4) << car;
  }
  EXPECT_EQ(log_index("DrawIndexedPrimitive("), -1);
  // Nothing waits any more: a second flush draws nothing.
  D3D8_FlushCarShadows();
  EXPECT_EQ(shadow_draws().size(), 1u);
  QS2_ListEmpty(&parts_);
}

INSTANTIATE_TEST_SUITE_P(Table, ShadowTextures, ::testing::ValuesIn(kTextures), case_name);

// ---- Traced mask ---------------------------------------------------------------------

struct MaskCase {
  const char* name;
  const char* mesh;  // the shadow mesh file's text
  bool shadowed;
};

void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

class ShadowMasks : public ShadowTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(ShadowMasks, TraceTheShadowMeshFromTheLight) {
  const MaskCase& c = GetParam();
  write(kShadowMesh, c.mesh[0] ? std::string(c.mesh) : shadow_car());
  D3D8_SetShadowMode(1);
  // Straight above: nudged aside so that the light still has an up direction.
  light_at({0, 20, 0});
  draw({level(0, 0, 0)}, {0, 0, 0}, true);
  const uint8_t* m = D3D8_GetShadowMask();
  int darker = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const uint8_t v = m[y * 16 + x];
      if (y == 0 || x == 0 || y == 15 || x == 15) {
        EXPECT_EQ(v, 255) << y << "," << x;
      }
      EXPECT_GE(v, 170);
      if (v < 255) ++darker;
    }
  }
  if (c.shadowed) {
    EXPECT_GT(darker, 4);
    EXPECT_LT(darker, 100);         // the car, not the whole view
    EXPECT_LT(m[7 * 16 + 8], 255);  // the ray through the middle meets the roof
  } else {
    EXPECT_EQ(darker, 0);
  }
}

const MaskCase kMasks[] = {
    {"CarBody", "", true},
    {"NoMeshInTheFile", "num meshes 0\n", false},
    {"TwoMeshesAreNotRead", "num meshes 2\n", false},
};

INSTANTIATE_TEST_SUITE_P(Table, ShadowMasks, ::testing::ValuesIn(kMasks), case_name);

// ---- State ---------------------------------------------------------------------------

struct StateCase {
  const char* name;
  bool zbias;  // the device has z-bias
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class ShadowState : public ShadowTest, public ::testing::WithParamInterface<StateCase> {
 protected:
  void configure() override {
    if (!GetParam().zbias) rec().config.adapters[0].caps.raster_caps &= ~gfx::PRASTERCAPS_ZBIAS;
  }
};

TEST_P(ShadowState, ThePassMultipliesTheFrameAndPutsEverythingBack) {
  D3D8_SetShadowMode(2);
  light_at({0, 101, 0});
  const Matrix4 projection = D3D8_GetProjection();
  draw({level(0, 0, 0)}, {0, 1, 0}, false);
  const int drawn = log_index("DrawPrimitive(");
  ASSERT_NE(drawn, -1);
  for (const char* before : {"SetRenderState(SRCBLEND, 1)", "SetRenderState(DESTBLEND, 3)",
                             "SetRenderState(ALPHABLENDENABLE, 1)"}) {
    EXPECT_NE(log_index(before), -1) << before;
    EXPECT_LT(log_index(before), drawn) << before;
  }
  EXPECT_EQ(log_index("SetRenderState(ZBIAS, 10)") != -1, GetParam().zbias);
  const gfx::Recorder& r = rec();
  EXPECT_EQ(r.render_states[gfx::RS_ALPHABLENDENABLE], 0u);
  EXPECT_EQ(r.render_states[gfx::RS_ZBIAS], 0u);
  EXPECT_EQ(r.render_states[gfx::RS_ZWRITEENABLE], 1u);
  EXPECT_EQ(r.stage_states[0][gfx::TSS_TEXTURETRANSFORMFLAGS], 0u);
  EXPECT_EQ(r.stage_states[0][gfx::TSS_TEXCOORDINDEX], 0u);
  EXPECT_EQ(r.stage_states[0][gfx::TSS_ADDRESSU], uint32_t(gfx::TADDRESS_WRAP));
  EXPECT_EQ(r.textures[0], nullptr);
  // The corners carry their texture coordinates: no texture transform.
  EXPECT_EQ(r.transforms.count(gfx::TS_TEXTURE0), 0u);
  EXPECT_EQ(std::memcmp(&D3D8_GetProjection(), &projection, sizeof projection), 0);
  EXPECT_EQ(D3D8_TextureManager().alpha_mode(), 0);
}

const StateCase kStates[] = {{"WithZBias", true}, {"WithoutZBias", false}};

INSTANTIATE_TEST_SUITE_P(Table, ShadowState, ::testing::ValuesIn(kStates), case_name);

}  // namespace

namespace {

// ---- Pixels on OpenGL ---------------------------------------------------------------

// A car's shadow drawn on the headless OpenGL device in each mode, over a
// white ground seen from straight above, read back through the driver. The
// ground under the car darkens (the traced mask is smoothed, so less), the
// ground well beside it stays white, and 3 units to the car's side lies
// outside the car's own silhouette but inside the fixed texture's grey.
struct PixelCase {
  const char* name;
  int mode;
  int under_at_most;  // the brightest the ground under the car may be
  int side;           // 3 units to the side: 1 dark, 0 white, -1 not checked
};

void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.name; }

const PixelCase kPixels[] = {
    {"Rendered", 0, 194, 0},
    {"Traced", 1, 235, -1},
    {"Static", 2, 194, 1},
};

class ShadowPixels : public ShadowTest, public ::testing::WithParamInterface<PixelCase> {
 protected:
  void configure() override {
    gfx::backend_set(gfx::backend_gl());
    seed.set_int("display", "colour depth", 32);
  }
  void SetUp() override {
    try {
      ShadowTest::SetUp();
    } catch (const FatalError& e) {
      GTEST_SKIP() << "no headless OpenGL device (EGL surfaceless on Mesa): " << e.what();
    }
  }
};

TEST_P(ShadowPixels, DarkenTheGroundUnderTheCar) {
  const PixelCase& c = GetParam();
  // The car body as the one part (mode 0 draws it, mode 1 traces the
  // shadow mesh, mode 2 uses the fixed texture's grey middle).
  add_body();
  D3D8_SetShadowMode(c.mode);
  ASSERT_EQ(D3D8_GetShadowMode(), c.mode);
  light_at({0, 20, 0});

  int w = 0, h = 0;
  D3D8_GetScreenSize(&w, &h);
  D3D8_SetClearColour(0xFFFFFFFF);
  D3D8_ClearScreen();
  // 30 above the ground, +z up the screen: 16 pixels a unit across, 14 up.
  Vector3 eye{0, 30, 0}, target{0, 0, 0}, up{0, 0, 1};
  D3D8_SetViewLookAt(&eye, &target, &up);
  D3D8_SetWorldMatrix(nullptr);
  const Vector3 heading{0, 0, 1};
  // The ground: a level square of side 20 under the car (which stands 1
  // above it).
  draw({{{{-10, 0, -10}, {-10, 0, 10}, {10, 0, -10}}}, {{{10, 0, -10}, {-10, 0, 10}, {10, 0, 10}}}},
       {0, 1, 0}, true, &heading);
  D3D8_SetState(kStateEndScene);
  const std::vector<char> rgb = read_frame(w, h);
  save_frame_if_asked((std::string("shadow_") + c.name).c_str(), rgb, w, h);
  QS2_ListEmpty(&parts_);

  const Rgb under = probe(rgb, w, w / 2, h / 2);
  EXPECT_LE(std::max({under.r, under.g, under.b}), c.under_at_most)
      << ::testing::PrintToString(under);
  EXPECT_GE(std::min({under.r, under.g, under.b}), 140) << ::testing::PrintToString(under);
  // About 8.5 units off the car on both axes: on the ground, in no shadow.
  for (const Rgb beside :
       {probe(rgb, w, w / 2 - 135, h / 2 - 120), probe(rgb, w, w / 2 + 135, h / 2 + 120)})
    EXPECT_TRUE(near(beside, {255, 255, 255}, 8)) << ::testing::PrintToString(beside);
  if (c.side >= 0) {
    const Rgb side = probe(rgb, w, w / 2 + 48, h / 2);
    EXPECT_EQ(side.r < 200, c.side == 1) << ::testing::PrintToString(side);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ShadowPixels, ::testing::ValuesIn(kPixels), case_name);

}  // namespace
