// The cockpit on the recording device: the record read from the camera
// file, the model with the player's paint, the camera with its head offsets
// and view angle, and the projection it draws with.
#include <cmath>
#include <cstring>
#include <numbers>
#include <ostream>

#include "QS2/engine.h"
#include "QS2/lod.h"
#include "QS2DriverDirect3D8/d3d8_cockpit.h"
#include "QS2DriverDirect3D8/d3d8_internal.h"
#include "QS2DriverDirect3D8/d3d8_mesh.h"
#include "QS2DriverDirect3D8/d3d8_neighbours.h"
#include "platform/gfx_x.h"
#include "tests/support/engine_fixture.h"
#include "tools/demo/qs2_demo.h"

namespace {

const char* kCamera = "data\\misc\\cockpit_camera.txt";

// Record i: "cockpit.qs2", replacing "car.tex", scale (1, 1, 1), position
// (i, 1, 0), target (i, 1, 10), up (0, 1, 0).
std::string camera_file(int records) {
  std::string text = "num " + std::to_string(records) + "\n";
  for (int i = 0; i < records; ++i) {
    const std::string x = std::to_string(i);
    text += "cockpit.qs2\ncar.tex\nscale 1 1 1\nposition " + x + " 1 0\ntarget " + x +
            " 1 10\nup 0 1 0\n";
  }
  return text;
}

int player_slot() { return 3; }

class CockpitTest : public EngineDriverTest {
 protected:
  void SetUp() override {
    EngineDriverTest::SetUp();
    D3D8Neighbours hooks{};
    hooks.player_car_slot = player_slot;
    D3D8_SetNeighbours(&hooks);
    // The demo car body stands in for a cockpit model (without terrain maps).
    Qs2Model model = qs2_demo_car_body();
    model.terrain_names.clear();
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(qs2_write(model, &bytes));
    for (int i = 0; i < 3; ++i)
      write("data\\qsii\\cockpit" + std::to_string(i) + "\\cockpit.qs2", bytes);
  }
  void TearDown() override {
    D3D8_SetNeighbours(nullptr);
    EngineDriverTest::TearDown();
  }
};

struct RecordCase {
  const char* name;
  int records;  // in the file, -1 for no file
  int model;
  float x;  // the position read; -1: no mesh
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class CockpitRecords : public CockpitTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(CockpitRecords, AreReadUpToTheCarModel) {
  const RecordCase& c = GetParam();
  if (c.records >= 0) write(kCamera, camera_file(c.records));
  D3D8_CreateCockpit(c.model);
  const CCockpit* k = D3D8_GetCockpit();
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->angle(), 0.0f);
  if (c.x < 0) {
    EXPECT_EQ(k->mesh(), nullptr);
    return;
  }
  EXPECT_EQ(k->position.x, c.x);
  EXPECT_EQ(k->target.z, 10.0f);
  ASSERT_NE(k->mesh(), nullptr);
  // The paint of the player's slot replaces the record's texture; the other
  // textures come from the model's cockpit folder.
  const TextureNameTable* t = QS2_GetTextureNameTable();
  ASSERT_GE(t->count, 3);
  EXPECT_STREQ(t->names[0], "car3.tex");
  EXPECT_EQ(std::string(t->names[1]),
            "data\\qsii\\cockpit" + std::to_string(c.model) + "\\caralpha.tex");
  const char *first = nullptr, *second = nullptr;
  QS2_GetTextureOverrides(&first, &second);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(QS2_GetTextureOverrideMatch(), nullptr);
  EXPECT_EQ(D3D8_GetLightCount(), 0);
}

const RecordCase kRecords[] = {
    {"ThirdOfThree", 3, 2, 2.0f}, {"LastOfTwo", 2, 2, 1.0f},  {"First", 3, 0, 0.0f},
    {"NoFile", -1, 1, -1.0f},     {"NoRecords", 0, 1, -1.0f},
};

INSTANTIATE_TEST_SUITE_P(Table, CockpitRecords, ::testing::ValuesIn(kRecords), case_name);

TEST_F(CockpitTest, ANameThatIsNotAPlainFileNameIsFatal) {
  write(kCamera,
        "num 1\n..\\..\\x.qs2\ncar.tex\nscale 1 1 1\nposition 0 1 0\ntarget 0 1 1\nup 0 1 0\n");
  EXPECT_FATAL(D3D8_CreateCockpit(0),
               "Bad model name in cockpit camera file data\\\\misc\\cockpit_camera.txt");
  write(kCamera, "num 1\n" + std::string(200, 'a') + "\ncar.tex\n");
  EXPECT_FATAL(D3D8_CreateCockpit(0),
               "Name too long in cockpit camera file data\\\\misc\\cockpit_camera.txt");
}

TEST_F(CockpitTest, ANewCockpitFreesTheOldOnesModel) {
  write(kCamera, camera_file(2));
  D3D8_CreateCockpit(0);
  const size_t meshes = D3D8_MeshManager().Count();
  ASSERT_GT(meshes, 0u);
  D3D8_CreateCockpit(1);
  EXPECT_EQ(D3D8_MeshManager().Count(), meshes);
  // The cockpit is drawn directly, never through the level-of-detail pass.
  EXPECT_EQ(QS2_ListCount(QS2_LodAllRecords()), 0);
  d3d8_free_cockpit();
  EXPECT_EQ(D3D8_MeshManager().Count(), 0u);
}

TEST_F(CockpitTest, DrawsFromItsCameraTurnedByTheAngleWithItsOwnProjection) {
  EXPECT_EQ(D3D8_RenderCockpit(0, 0), 0);  // no cockpit yet
  write(kCamera, camera_file(1));
  D3D8_CreateCockpit(0);
  const Matrix4 projection = D3D8_GetProjection();
  D3D8_SetCockpitAngle(float(std::numbers::pi / 2));
  EXPECT_FLOAT_EQ(D3D8_GetCockpit()->angle(), float(std::numbers::pi / 2));
  D3D8_SetState(kStateBeginScene);
  rec().clear_log();
  rec().draws.clear();
  EXPECT_EQ(D3D8_RenderCockpit(0.25f, -0.5f), 1);
  EXPECT_FALSE(rec().draws.empty());

  // Eye at the head offsets; looking along +z turned a quarter about +y,
  // which is +x.
  const Vector3 eye{0.25f, 0.5f, 0}, at{10.25f, 0.5f, 0}, up{0, 1, 0};
  gfx::Matrix expected;
  gfx::x_matrix_look_at_lh(&expected, reinterpret_cast<const gfx::Vector3f*>(&eye),
                           reinterpret_cast<const gfx::Vector3f*>(&at),
                           reinterpret_cast<const gfx::Vector3f*>(&up));
  const gfx::Matrix& view = rec().transforms.at(gfx::TS_VIEW);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(view.m[i][j], expected.m[i][j], 1e-5f) << i << j;
  // Scaled by the record's scale; the projection is put back afterwards.
  EXPECT_EQ(rec().transforms.at(gfx::TS_WORLD).m[0][0], 1.0f);
  EXPECT_EQ(std::memcmp(&D3D8_GetProjection(), &projection, sizeof projection), 0);
  // Its own projection for the draw, then the saved one again.
  int projections = 0;
  for (const std::string& line : rec().log) projections += line == "SetTransform(3)";
  EXPECT_EQ(projections, 2);
}

}  // namespace
