// Scene state against the recording device: projections, screen primitives
// and their streams, lights, materials, the frame buffers and the
// environment map.
#include <cmath>
#include <cstring>
#include <numbers>

#include "QS2DriverDirect3D8/d3d8_neighbours.h"
#include "QS2DriverDirect3D8/d3d8_scene.h"
#include "platform/gfx_x.h"
#include "tests/support/driver_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// Compares element by element with a few units of float rounding allowed; a failure prints its row
// and column.
void expect_matrix(const Matrix4& got, const Matrix4& want) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(got.m[i][j], want.m[i][j]) << i << "," << j;
}

// Returns the projection the device was last given, which can differ from the driver's kept copy
// in D3D8_GetProjection. It throws if no projection was set, and the memcpy relies on both matrix
// types having the same layout.
Matrix4 device_projection() {
  gfx::Matrix m = gfx::recorder().transforms.at(gfx::TS_PROJECTION);
  Matrix4 out;
  std::memcpy(&out, &m, sizeof out);
  return out;
}

TEST_F(DriverTest, DefaultProjectionUsesTheHalfwayAspect) {
  seed.set_int("display", "width", 800);
  seed.set_int("display", "height", 600);
  start();
  // This is a reference to the driver's own matrix, so the values are copied into `before` ahead
  // of the calls that change it.
  const Matrix4& p = D3D8_GetProjection();
  float fov = float(std::numbers::pi) / 3.0f;  // divisor 3 of the options
  float cot = 1.0f / std::tan(fov / 2.0f);
  // The aspect used lies halfway between the display's and a square: 800 / 600 is 1.333, and
  // (1.333 + 1) / 2 gives 1.167.
  EXPECT_NEAR(p.m[1][1] / p.m[0][0], (800.0f / 600.0f + 1.0f) * 0.5f, 1e-5f);
  EXPECT_NEAR(p.m[1][1], cot, 1e-5f);
  // Both depth terms follow from a near plane at 1 and a far plane at 10000: far / (far - near),
  // and its negative times near.
  EXPECT_FLOAT_EQ(p.m[2][2], 10000.0f / 9999.0f);
  EXPECT_FLOAT_EQ(p.m[3][2], -10000.0f / 9999.0f);
  // SetFarPlane(0) is the default projection.
  Matrix4 before = p;
  D3D8_SetFarPlane(0.0f);
  expect_matrix(D3D8_GetProjection(), before);
  // Just the far plane moves; with near still 1 the term becomes 500 / 499. A null matrix then
  // brings the default projection back.
  D3D8_SetFarPlane(500.0f);
  EXPECT_FLOAT_EQ(D3D8_GetProjection().m[2][2], 500.0f / 499.0f);
  D3D8_SetProjectionMatrix(nullptr);
  expect_matrix(D3D8_GetProjection(), before);
}

TEST_F(DriverTest, ProjectionRectMapsTheViewIntoAPanelWithoutChangingTheKeptCopy) {
  start();
  Matrix4 kept = D3D8_GetProjection();
  // Clip space runs from -1 to 1, so the left half is -1 to 0 and the upper half 0 to 1. The view
  // is scaled by 0.5 and shifted by -0.5 in x and 0.5 in y, on the device alone.
  D3D8_SetProjectionRect(0, 0, 320, 240);  // the top-left quarter of 640 x 480
  Matrix4 dev = device_projection();
  expect_matrix(D3D8_GetProjection(), kept);
  // A point at the view's centre lands at the panel's centre (-0.5, 0.5 in clip space).
  gfx::Vector3f centre{0, 0, 100}, out;
  gfx::x_vec3_transform_coord(&out, &centre, &dev);
  EXPECT_NEAR(out.x, -0.5f, 1e-5f);
  EXPECT_NEAR(out.y, 0.5f, 1e-5f);
  EXPECT_NEAR(dev.m[0][0], kept.m[0][0] * 0.5f, 1e-6f);
}

TEST_F(DriverTest, MirrorViewReflectsAndRestoresTheProjection) {
  start();
  Matrix4 kept = D3D8_GetProjection();
  Vector3 eye{0, 0, 0}, target{0, 0, 1}, up{0, 1, 0};
  D3D8_SetMirrorView(&eye, &target, &up);
  // The eye looks along +z with y up, which would normally give 1 here; the mirror turns the x
  // axis round.
  EXPECT_FLOAT_EQ(D3D8_GetView().m[0][0], -1.0f);
  // The mirror has its own projection, with an aspect of 3 to 1. Unlike D3D8_SetProjectionRect
  // this changes the kept copy too, so the restore is checked on both the copy and the device.
  EXPECT_NEAR(D3D8_GetProjection().m[1][1] / D3D8_GetProjection().m[0][0], 3.0f, 1e-5f);
  D3D8_RestoreProjection();
  expect_matrix(D3D8_GetProjection(), kept);
  expect_matrix(device_projection(), kept);
}

// Screen depth is divided by a million, so 2000 becomes 0.002, while 5e9 would give 5000 and is
// cut to 0.999. Texel coordinates get 0.4 added before the division by 256.
TEST_F(DriverTest, ScreenPrimitiveDepthAndTexelCoordinates) {
  start();
  ScreenVertex a{10, 20, 2000, 0, 0, 0xFF112233}, b{30, 20, 2000, 255.6f, 0, 0xFF112233},
      c{30, 40, 5e9f, 0, 255.6f, 0xFF112233};
  D3D8_DrawTriangle(&a, &b, &c);
  ASSERT_EQ(rec().draws.size(), 1u);
  const gfx::RecordedDraw& d = rec().draws.back();
  EXPECT_EQ(d.fvf, 0x144u);
  EXPECT_EQ(d.type, gfx::PT_TRIANGLEFAN);
  auto* v = reinterpret_cast<const TransformedVertex*>(d.vertices.data());
  EXPECT_FLOAT_EQ(v[0].z, 0.002f);
  EXPECT_FLOAT_EQ(v[0].rhw, 1.0f);
  EXPECT_FLOAT_EQ(v[2].z, 0.999f);  // at most 0.999
  EXPECT_FLOAT_EQ(v[1].u, 1.0f);    // (255.6 + 0.4) / 256
  EXPECT_FLOAT_EQ(v[0].v, 0.4f / 256.0f);
  // With far screen depth on, the same vertex that was drawn at 0.002 goes to 0.999, whatever its
  // own z.
  D3D8_SetFarScreenDepth(1);
  D3D8_DrawLine(&a, &b);
  auto* l = reinterpret_cast<const TransformedVertex*>(rec().draws.back().vertices.data());
  EXPECT_EQ(rec().draws.back().type, gfx::PT_LINELIST);
  EXPECT_FLOAT_EQ(l[0].z, 0.999f);
  EXPECT_EQ(rec().render_states[gfx::RS_LIGHTING], 0u);  // screen render type
}

TEST_F(DriverTest, DynamicStreamDiscardsOnlyWhenTheNextBatchDoesNotFit) {
  start();
  ScreenVertex v{0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 66; ++i) D3D8_DrawTriangle(&v, &v, &v);  // 198 of 200 vertices
  // The write position is the next free vertex. Two are left, so the four of the quad do not fit
  // and the stream starts again at 0.
  EXPECT_EQ(D3D8_Scene().write_position(kStreamScreen), 198u);
  rec().clear_log();
  D3D8_DrawQuad(&v, &v, &v, &v);
  // Four vertices of 28 bytes make 112. DISCARD lets the driver reuse the buffer while earlier
  // draws may still be reading the old contents.
  EXPECT_EQ(rec().lines("Lock"), (Lines{"Lock(VB 0 112 DISCARD)"}));
  EXPECT_EQ(rec().lines("DrawPrimitive"), (Lines{"DrawPrimitive(6, 0, 2)"}));
  rec().clear_log();
  D3D8_DrawTriangle(&v, &v, &v);
  // The triangle is appended behind the quad: 84 bytes at offset 112. NOOVERWRITE promises that
  // vertices already handed to the device stay untouched.
  EXPECT_EQ(rec().lines("Lock"), (Lines{"Lock(VB 112 84 NOOVERWRITE)"}));
  EXPECT_TRUE(rec().lines("SetStreamSource").empty());  // the stream is cached
}

TEST_F(DriverTest, BeginSceneForgetsTheStreamSoTheNextDrawSetsIt) {
  start();
  ScreenVertex v{0, 0, 0, 0, 0, 0};
  D3D8_DrawTriangle(&v, &v, &v);
  // Without this state change the second draw would find its stream still cached and log no
  // SetStreamSource, as in the test above. The log is cleared afterwards so that it holds the
  // second draw's calls alone.
  D3D8_SetState(15);
  rec().clear_log();
  D3D8_DrawTriangle(&v, &v, &v);
  EXPECT_EQ(rec().lines("SetStreamSource").size(), 1u);
}

TEST_F(DriverTest, TriangleListsLargerThanTheirStreamGoInPieces) {
  start();
  std::vector<ColourVertex> v(3 * 8000, ColourVertex{1, 2, 3, 0xFFFFFFFF, 0, 0});
  D3D8_DrawTriangleList(v.data(), 8000, true);
  // A piece holds at most 3333 triangles, or 9999 vertices, and 8000 leaves 1334 for the third. A
  // piece always holds whole triangles, and each of these starts at vertex 0.
  EXPECT_EQ(rec().lines("DrawPrimitive"),
            (Lines{"DrawPrimitive(4, 0, 3333)", "DrawPrimitive(4, 0, 3333)",
                   "DrawPrimitive(4, 0, 1334)"}));
  // The statistic counts the triangles of the list, however many draws they took.
  EXPECT_EQ(D3D8_GetTriangleCount(), 8000u);
  std::vector<TransformedVertex> s(3 * 700);
  D3D8_DrawScreenTriangleList(s.data(), 700, true);
  // The log was not cleared, so the count is the three draws above plus two for the screen list.
  EXPECT_EQ(rec().lines("DrawPrimitive").size(), 5u);  // 666 + 34
}

TEST_F(DriverTest, LightSelectionEnablesTheFirstInRangeAndTheNearest) {
  start();
  D3D8_SetCarCount(2);
  // Ten lights in range in a row along x; the nearest to the car is the last.
  for (int i = 0; i < 10; ++i) {
    // The lights stand at x = 0 to 90 and the car is asked about at 95, so with a range of 200
    // each of them reaches it.
    Vector3 p{float(i * 10), 0, 0}, c{1, 1, 1};
    D3D8_AddLight(&p, &c, 200.0f);
  }
  Vector3 far_pos{5000, 0, 0}, c{1, 1, 1};
  D3D8_AddLight(&far_pos, &c, 10.0f);  // out of range (even with the 20-unit margin)
  EXPECT_EQ(D3D8_SelectLights(0, 95, 0, 0), 1);
  for (int i = 0; i < 11; ++i) {
    // The first four in list order are taken, not the four closest; the nearest, light 9 at a
    // distance of 5, is added to them.
    bool on = i < 4 || i == 9;
    EXPECT_EQ(rec().light_enabled[uint32_t(i)], on) << i;
  }
  EXPECT_EQ(D3D8_GetStat(D3D8_STAT_OBJECTS_LIT), 1u);
  // Point lights leave the shadow-light point 100 above the car.
  const Vector3* p = D3D8_GetShadowLightPoint(0);
  ASSERT_NE(p, nullptr);
  EXPECT_FLOAT_EQ(p->y, 100.0f);
  // Cars outside the count store nothing and nothing breaks.
  EXPECT_EQ(D3D8_SelectLights(16, 0, 0, 0), 1);
  EXPECT_EQ(D3D8_SelectLights(-1, 0, 0, 0), 1);
  EXPECT_EQ(D3D8_SelectLights(2, 0, 0, 0), 1);
  EXPECT_EQ(D3D8_GetShadowLightPoint(2), nullptr);
}

// The spot hangs 50 above the car. Whether it counts depends on its direction as well as its
// range, for the lighting and for the shadow point alike.
TEST_F(DriverTest, SpotLightFacingAwayNeitherLightsNorMovesTheShadowPoint) {
  start();
  D3D8_SetCarCount(1);
  D3DLight spot;
  spot.light.type = gfx::LIGHT_SPOT;
  spot.light.position = {0, 50, 0};
  spot.light.range = 200;
  // The cutoff is kept as a cosine, here of an angle of 0.3 radians, not as the angle itself.
  spot.spot_cutoff = std::cos(0.3f);
  spot.index = 0;
  for (float dir_y : {1.0f, -1.0f}) {
    SCOPED_TRACE(dir_y);
    spot.light.direction = {0, dir_y, 0};  // up: away from the car below; down: at it
    // The list is filled directly because D3D8_AddLight takes a position, a colour and a range but
    // no direction. Assigning it anew keeps the two rounds apart.
    D3D8_Scene().lights = {spot};
    D3D8_SelectLights(0, 0, 0, 0);
    bool facing = dir_y < 0;
    EXPECT_EQ(D3D8_Scene().lights[0].enabled, facing);
    const Vector3* p = D3D8_GetShadowLightPoint(0);
    if (facing) {
      // The point starts 100 above the car and is moved part of the way towards the spot, so it
      // must end between 50 and 100.
      EXPECT_LT(p->y, 100.0f);  // pulled towards the spot at 50
      EXPECT_GT(p->y, 50.0f);
    } else {
      EXPECT_FLOAT_EQ(p->y, 100.0f);
    }
  }
}

TEST_F(DriverTest, MainLightReplacesTheFirstEntryAndModeSetsRestoreLights) {
  start();
  Vector3 p{1, 2, 3};
  D3D8_SetMainLight(&p, 0.5f, 0.25f, 1.0f, 0, 300.0f, 0);
  // The second call overwrites entry 0 instead of adding a light: the count stays 1, and the range
  // and colour are those of this call.
  D3D8_SetMainLight(&p, 1.0f, 1.0f, 1.0f, 0, 100.0f, 0);
  ASSERT_EQ(D3D8_GetLightCount(), 1);
  const gfx::Light& l = rec().lights.at(0);
  EXPECT_EQ(l.type, gfx::LIGHT_POINT);
  EXPECT_FLOAT_EQ(l.range, 100.0f);
  EXPECT_FLOAT_EQ(l.attenuation0, 1.0f);
  EXPECT_FLOAT_EQ(l.specular.r, 1.0f);
  // The choice for car 0 switches light 0 on, so there is an enabled light for the mode change
  // below to bring back.
  D3D8_SelectLights(0, 1, 2, 3);
  opts().set_int("display", "mode changed", 1);
  rec().clear_log();
  D3D8_SetDisplayMode(0);
  EXPECT_EQ(rec().lines("LightEnable"), (Lines{"LightEnable(0, 1)"}));
  // Clearing has to switch the light off on the device too; emptying the list alone would leave it
  // shining.
  D3D8_ClearLights();
  EXPECT_EQ(D3D8_GetLightCount(), 0);
  EXPECT_FALSE(rec().light_enabled[0]);
}

TEST_F(DriverTest, SpecularMaterial) {
  start();
  // Null selects the driver's own material, with a specular of 0.3 and a power of 50.
  D3D8_SetSpecularMaterial(nullptr);
  EXPECT_FLOAT_EQ(rec().material.specular.g, 0.3f);
  EXPECT_FLOAT_EQ(rec().material.power, 50.0f);
  EXPECT_FLOAT_EQ(rec().material.diffuse.a, 1.0f);
  SpecularMaterial m{1.0f, 0.1f, 0.2f, 0.3f, 8.0f};
  D3D8_SetSpecularMaterial(&m);
  EXPECT_FLOAT_EQ(rec().material.specular.b, 0.3f);
  EXPECT_FLOAT_EQ(rec().material.power, 8.0f);
  TearDown();
  SetUp();
  seed.set_int("misc", "specular", 0);
  start();
  // With the specular option off the values passed in are ignored: the same material that gave a
  // power of 8 above now gives black and 0.
  D3D8_SetSpecularMaterial(&m);
  EXPECT_FLOAT_EQ(rec().material.specular.r, 0.0f);
  EXPECT_FLOAT_EQ(rec().material.power, 0.0f);
  EXPECT_EQ(rec().render_states[gfx::RS_SPECULARENABLE], 0u);
}

TEST_F(DriverTest, LfbWriteClipsToTheBackBuffer) {
  start();  // 640 x 480
  // A 4 x 2 picture whose right half lies beyond the right edge.
  std::vector<uint16_t> pixels(8, 0xFC00);  // A1R5G5B5 opaque red
  // Columns 638 and 639 are the last two on the screen, so two of the four source columns are
  // copied. The masks below drop the alpha byte.
  D3D8_LFBWrite(638, 100, 4, 2, pixels.data());
  EXPECT_EQ(rec().back_pixel(638, 100) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(rec().back_pixel(639, 101) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(rec().back_pixel(637, 100) & 0xFFFFFF, 0u);
  // Entirely outside: nothing copied, nothing fatal.
  rec().clear_log();
  D3D8_LFBWrite(-10, -10, 4, 2, pixels.data());
  D3D8_LFBWrite(700, 10, 4, 2, pixels.data());
  EXPECT_TRUE(rec().lines("CopyRects").empty());
  // Partly above and left: the visible part lands at (0, 0).
  pixels[5] = 0x83E0;  // second row, second column: green
  // The source pixel at row 1, column 1 (index 1 * 4 + 1 = 5) lands at (0, 0). This holds only if
  // clipping skips the source's hidden row and column and still steps four pixels a row.
  D3D8_LFBWrite(-1, -1, 4, 2, pixels.data());
  EXPECT_EQ(rec().back_pixel(0, 0) & 0xFFFFFF, 0x00FF00u);
}

TEST_F(DriverTest, LfbReadFillsTheScreenSizeOfTheDevice) {
  seed.set_int("display", "colour depth", 32);
  start();
  D3D8_SetClearColour(0xFF102030);
  D3D8_ClearScreen();
  D3D8_Present();
  // "render.str" names a larger display than the device has: the screen
  // size, and so the read, stay the device's.
  opts().set_int("display", "width", 700);
  int w = 0, h = 0;
  D3D8_GetScreenSize(&w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  // One byte more than the picture needs: the trailing 'x' shows whether the read ran past 640 x
  // 480.
  std::vector<char> rgb(640 * 480 * 3 + 1, 'x');
  LFBRead(rgb.data());
  // The bytes come in the order red, green, blue. The casts matter because plain char may be
  // signed.
  EXPECT_EQ(uint8_t(rgb[0]), 0x10);
  EXPECT_EQ(uint8_t(rgb[1]), 0x20);
  EXPECT_EQ(uint8_t(rgb[2]), 0x30);
  // This is the blue byte of the bottom right pixel, the last one ahead of the guard byte.
  EXPECT_EQ(uint8_t(rgb[(640 * 479 + 639) * 3 + 2]), 0x30);
  EXPECT_EQ(rgb.back(), 'x');  // nothing written beyond the screen
}

TEST_F(DriverTest, EnvironmentMapOffsetsStayWithinTheCarCount) {
  start();
  // Being static, it can be written by a lambda that captures nothing. It holds the answer for the
  // last path asked about, so the search has to end at the name it accepts.
  static bool found;
  found = false;
  D3D8Neighbours hooks{};
  hooks.file_exists = [](const char* path) {
    found = std::strstr(path, "carenvmap_m_2.tex") != nullptr;
    return found;
  };
  hooks.register_texture = [](const char*) { return int32_t(0); };
  D3D8_SetNeighbours(&hooks);
  D3D8_InitEnvironmentMap();
  D3D8_SetNeighbours(nullptr);
  EXPECT_TRUE(found);
  // The pass returns 0 until the map is enabled, and before that the null matrix and position do
  // no harm.
  EXPECT_EQ(D3D8_SetEnvironmentMapPass(true, nullptr, nullptr, 0), 0);  // not enabled yet
  D3D8_EnableEnvironmentMap(0);
  D3D8_SetCarCount(1);
  Matrix4 world{};
  world.m[3][0] = 10;
  world.m[3][2] = 50;
  Vector3 previous{0, 0, 50};
  // Car numbers 1, 40 and -3 lie outside the count of one; the pass must still succeed for them
  // without storing an offset.
  for (int car : {1, 40, -3, 0}) {  // car 0 last: its offset is in the matrix
    EXPECT_EQ(D3D8_SetEnvironmentMapPass(true, &world, &previous, car), 1);
  }
  const gfx::Matrix& tm = rec().transforms.at(gfx::TS_TEXTURE1);
  EXPECT_GT(tm.m[3][0], 0.5f);  // car 0 moved right on screen
  EXPECT_EQ(rec().stage_states[1][gfx::TSS_TEXCOORDINDEX],
            gfx::TSS_TCI_CAMERASPACEREFLECTIONVECTOR);
  EXPECT_EQ(rec().stage_states[1][gfx::TSS_COLOROP], gfx::TOP_ADD);
  // Ending the pass must disable stage 1 and unbind its texture, or later draws would keep the
  // reflection.
  D3D8_SetEnvironmentMapPass(false, &world, &previous, 0);
  EXPECT_EQ(rec().stage_states[1][gfx::TSS_COLOROP], gfx::TOP_DISABLE);
  EXPECT_EQ(rec().textures[1], nullptr);
}

TEST_F(DriverTest, KillFreesScenePoolsAndLightsAndMarksFogUnavailable) {
  start();
  int buffer = -1;
  uint32_t first = 0;
  EXPECT_TRUE(D3D8_Scene().AllocVertexSpace(0x142, 20000, &buffer, &first));
  // 20000 and 10000 vertices share buffer 0, the second lot starting at 20000. One more vertex
  // then opens buffer 1, and a request of 30001 fails because it fits in no buffer.
  EXPECT_TRUE(D3D8_Scene().AllocVertexSpace(0x142, 10000, &buffer, &first));
  EXPECT_EQ(buffer, 0);
  EXPECT_EQ(first, 20000u);
  EXPECT_TRUE(D3D8_Scene().AllocVertexSpace(0x142, 1, &buffer, &first));
  EXPECT_EQ(buffer, 1);
  EXPECT_FALSE(D3D8_Scene().AllocVertexSpace(0x142, 30001, &buffer, &first));
  // The first request fills an index buffer, so the three indices after it go to buffer 1.
  EXPECT_TRUE(D3D8_Scene().AllocIndexSpace(65535, &buffer, &first));
  EXPECT_TRUE(D3D8_Scene().AllocIndexSpace(3, &buffer, &first));
  EXPECT_EQ(buffer, 1);
  // Fog and a light are set up first so that the kill has something to undo: range fog is switched
  // off once, the light list is emptied and the vertex pool is released.
  D3D8_SetFog(0xFFFFFFFF, 1, 2);
  Vector3 p{0, 0, 0}, c{1, 1, 1};
  D3D8_AddLight(&p, &c, 10);
  rec().clear_log();
  D3D8_KillGraphSystem();
  EXPECT_EQ(rec().lines("SetRenderState(RANGEFOGENABLE, 0)").size(), 1u);
  EXPECT_FALSE(D3D8_FogAvailable());
  EXPECT_EQ(D3D8_GetLightCount(), 0);
  EXPECT_EQ(D3D8_Scene().VertexPoolBuffer(0), nullptr);
}

}  // namespace
