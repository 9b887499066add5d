// Animated meshes on the recording device: the tagged file, the flag
// settings, the placement of a drawn frame and the flag played over time.
#include <algorithm>
#include <cstring>
#include <ostream>

#include "QS2/anim3df.h"
#include "QS2/engine.h"
#include "QS2/mesh_anim.h"
#include "QS2DriverDirect3D8/d3d8_animmesh.h"
#include "platform/gfx_x.h"
#include "platform/time.h"
#include "tests/support/engine_fixture.h"
#include "tools/demo/qs2_demo.h"

namespace {

const char* kFlag = "data\\misc\\flags\\wave.moo";
const char* kSettings = "data\\misc\\flag_settings.txt";

uint64_t g_ticks = 0;
uint64_t fake_counter() { return g_ticks; }
uint32_t fake_ms() { return uint32_t(g_ticks / 1000); }
const plat::TimeSource kFakeTime = {fake_counter, 1000000, fake_ms};

class AnimMeshTest : public EngineDriverTest {
 protected:
  void SetUp() override {
    EngineDriverTest::SetUp();
    g_ticks = 0;
    plat::time_set_source(&kFakeTime);
  }
  void TearDown() override {
    plat::time_set_source(nullptr);
    EngineDriverTest::TearDown();
  }
  void write_model(const Anim3dfModel& m) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(anim3df_write(m, &bytes));
    write(kFlag, bytes);
  }
  // The bytes of a file cut just before the tag.
  void write_cut_before(const Anim3dfModel& m, const char* tag) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(anim3df_write(m, &bytes));
    const std::string all(bytes.begin(), bytes.end());
    const size_t at = all.find(tag);
    ASSERT_NE(at, std::string::npos);
    write(kFlag, all.substr(0, at));
  }
};

Anim3dfModel one_triangle() {
  Anim3dfModel m;
  m.texture = "flag";
  m.vertices = {{{3, -2, 1}, 0.25f, 0.75f, 1, 2, 3, {0.3f, 0.2f, 0.1f}},
                {{0, 0, 0}, 0, 0, 0, 0, 0, {0, 1, 0}},
                {{1, 0, 0}, 0, 0, 0, 0, 0, {0, 1, 0}}};
  m.frames = {{{0, 1, 2}}, {{2, 1, 0}}};
  return m;
}

TEST_F(AnimMeshTest, ReadsTheSharedVerticesAndTheFramesTriangles) {
  write_model(one_triangle());
  ASSERT_EQ(D3D8_LoadAnimMesh(kFlag), 0);
  const CAnimMesh* a = D3D8_GetAnimMesh(0);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->shared.vertices.size(), 3u);
  // Stored as (1, 2, 3) and drawn at (3, -2, 1); the normal's order is reversed.
  const MeshVertex& v = a->shared.vertices[0];
  EXPECT_EQ(v.x, 3.0f);
  EXPECT_EQ(v.y, -2.0f);
  EXPECT_EQ(v.z, 1.0f);
  EXPECT_FLOAT_EQ(v.nx, 0.3f);
  EXPECT_FLOAT_EQ(v.nz, 0.1f);
  EXPECT_EQ(v.colour, 0x010203u);
  EXPECT_EQ(v.u, 0.25f);
  ASSERT_EQ(a->frames.size(), 2u);
  // A face stored as (0, 1, 2) is drawn as (2, 1, 0).
  ASSERT_EQ(a->frames[0].triangles.size(), 1u);
  EXPECT_EQ(a->frames[0].triangles[0].i[0], 2);
  EXPECT_EQ(a->frames[0].triangles[0].i[2], 0);
  EXPECT_EQ(a->shared.type, 1);
  EXPECT_NE(a->shared.vertex_buffer, -1);
  EXPECT_NE(a->frames[1].index_buffer, -1);
  // The texture lies beside the file, as ".3df" levels.
  EXPECT_STREQ(QS2_GetTextureNameTable()->names[a->shared.texture_ref],
               "data\\misc\\flags\\flag.3df");
  EXPECT_EQ(a->shared.texture_name, "flag");
}

struct CutCase {
  const char* name;
  const char* cut_before;  // the file ends just before this tag ("" for a whole file)
  size_t frames_with_triangles, vertices;
  bool textured;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class AnimMeshCuts : public AnimMeshTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(AnimMeshCuts, KeepWhatWasReadAndDrawNothingOutsideIt) {
  const CutCase& c = GetParam();
  const Anim3dfModel m = qs2_demo_flag_animation(3);
  if (c.cut_before[0]) {
    write_cut_before(m, c.cut_before);
  } else {
    write(kFlag, std::string("no tags at all"));
  }
  D3D8_LoadAnimMesh(kFlag);
  const CAnimMesh* a = D3D8_GetAnimMesh(0);
  size_t with = 0;
  for (const CRenderEntry& f : a->frames) with += !f.triangles.empty();
  EXPECT_EQ(with, c.frames_with_triangles);
  EXPECT_EQ(a->shared.vertices.size(), c.vertices);
  EXPECT_EQ(a->shared.texture_ref != -1, c.textured);
  D3D8_SetState(kStateBeginScene);
  rec().draws.clear();
  for (int f = -1; f < 4; ++f) D3D8_RenderAnimMesh(nullptr, 0, f, 0);
  EXPECT_TRUE(rec().draws.empty());
}

const CutCase kCuts[] = {
    // The scan for frame 1 runs to the end: frame 0's triangles name
    // vertices that never come, so nothing is kept.
    {"WithoutFrameOne", "[Frame1]", 0, 0, true},
    {"WithoutVertices", "[VertexList]", 0, 0, true},
    {"WithoutMaterial", "[Material]", 0, 0, false},
    {"NotAMeshFile", "", 0, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Table, AnimMeshCuts, ::testing::ValuesIn(kCuts), case_name);

TEST_F(AnimMeshTest, AMissingFileGivesAnEmptyMeshAndABadIndexIsFatal) {
  EXPECT_EQ(D3D8_LoadAnimMesh("data\\misc\\none.moo"), 0);
  EXPECT_TRUE(D3D8_GetAnimMesh(0)->frames.empty());
  EXPECT_EQ(D3D8_LoadAnimMesh("data\\misc\\none.moo"), 1);
  EXPECT_FATAL(D3D8_RenderAnimMesh(nullptr, 2, 0, 0), "D3D8_RenderAnimMesh: wrong mesh index (2)");
}

TEST_F(AnimMeshTest, FlagSettingsSkipCommentsAndShortLines) {
  // "x" is too short to count; "nope" counts as the position but does not read.
  write(kSettings, "# flag placement\n\n1 2 3\n#\n0 1 0 0.5\nx\nnope\n2.5\n9 9 9\n");
  write_model(one_triangle());
  D3D8_LoadAnimMesh(kFlag);
  const FlagSettings& f = D3D8_GetFlagSettings();
  EXPECT_EQ(f.view_offset.z, 3.0f);
  EXPECT_EQ(f.axis.y, 1.0f);
  EXPECT_EQ(f.angle, 0.5f);
  EXPECT_EQ(f.position.x, 0.0f);
  EXPECT_EQ(f.scale, 2.5f);
}

Vector3 placed(Vector3 p) {
  Vector3 out;
  QS2_TransformPoint(&out, &p, &D3D8_GetAnimMeshWorld());
  return out;
}

TEST_F(AnimMeshTest, PlacesTheFrameInTheWorldOrInFrontOfTheCamera) {
  write(kSettings, "0 0 4\n0 1 0 1.5707963\n10 0 0\n2.0\n");
  write_model(one_triangle());
  D3D8_LoadAnimMesh(kFlag);
  D3D8_SetState(kStateBeginScene);
  // In the world: translation (10, 0, 0), scale 2, then the given matrix.
  Matrix4 m;
  QS2_MatrixIdentity(&m);
  m.m[3][2] = 5;
  rec().draws.clear();
  rec().clear_log();
  D3D8_RenderAnimMesh(&m, 0, 0, 0);
  ASSERT_EQ(rec().draws.size(), 1u);
  Vector3 p = placed({0, 0, 0});
  EXPECT_FLOAT_EQ(p.x, 20.0f);
  EXPECT_FLOAT_EQ(p.z, 5.0f);
  p = placed({1, 0, 0});
  EXPECT_FLOAT_EQ(p.x, 22.0f);
  // Culling is off for the draw only; the world is identity again.
  EXPECT_EQ(rec().lines("SetRenderState(CULLMODE, 1)").size(), 1u);
  EXPECT_EQ(rec().render_states[gfx::RS_CULLMODE], uint32_t(gfx::CULL_CCW));
  EXPECT_EQ(rec().transforms.at(gfx::TS_WORLD).m[3][0], 0.0f);

  // In front of a camera at (1, 2, 3) looking along +x: 4 units ahead, the
  // mesh turned a quarter about its own y axis.
  const Vector3 eye{1, 2, 3}, target{2, 2, 3}, up{0, 1, 0};
  D3D8_SetViewLookAt(&eye, &target, &up);
  D3D8_RenderAnimMesh(nullptr, 0, 1, 1);
  p = placed({0, 0, 0});
  EXPECT_NEAR(p.x, 5.0f, 1e-5f);
  EXPECT_NEAR(p.y, 2.0f, 1e-5f);
  EXPECT_NEAR(p.z, 3.0f, 1e-5f);
  // A quarter about y takes the mesh's x to the camera's -z, which is
  // world -x for a camera looking along +x.
  p = placed({1, 0, 0});
  EXPECT_NEAR(p.x, 4.0f, 1e-5f);
  EXPECT_NEAR(p.z, 3.0f, 1e-5f);
}

TEST_F(AnimMeshTest, TheFlagPlaysItsFramesOverTime) {
  write_model(qs2_demo_flag_animation(8));  // 10 frames a second, 24 vertices a frame
  MeshAnim* anim = QS2_MeshAnimLoad(kFlag);
  ASSERT_NE(anim, nullptr);
  QS2_SetAnimMeshRenderer(D3D8_RenderAnimMesh);
  const int index = D3D8_LoadAnimMesh(kFlag);
  D3D8_SetState(kStateBeginScene);
  QS2_MeshAnimState(anim, kMeshAnimPlay);
  // Microsecond ticks: 0.15 s is frame 1, 0.35 s frame 3, 0.85 s past the
  // 0.8 s loop frame 0 again.
  std::vector<int> frames;
  for (uint64_t t : {0u, 150000u, 350000u, 790000u, 850000u}) {
    g_ticks = t;
    rec().draws.clear();
    QS2_MeshAnimRender(anim, nullptr, index, 1);
    ASSERT_EQ(rec().draws.size(), 1u);
    const std::vector<uint32_t>& ix = rec().draws[0].indices;
    ASSERT_EQ(ix.size(), 30u * 3);  // 5 x 3 quads of two triangles
    uint32_t low = *std::min_element(ix.begin(), ix.end());
    frames.push_back(int(low / 24));
  }
  EXPECT_EQ(frames, (std::vector<int>{0, 1, 3, 7, 0}));
  QS2_MeshAnimFree(anim);
}

}  // namespace
