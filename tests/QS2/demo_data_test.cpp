// The demo data builder's oval, read back through the pack layer: its terrain
// maps load from the terrain folder and its model builds a scene that the
// visibility walk and the queries work on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FilePacker/pack_int.h"
#include "QS2/collision.h"
#include "QS2/scene.h"
#include "QS2/terrain.h"
#include "QS2/visibility.h"
#include "tests/support/demo_data.h"
#include "tests/support/scene_driver.h"
#include "tests/support/scene_models.h"
#include "tools/demo/qs2_demo.h"

namespace {

class DemoDataTest : public SceneTest {};

TEST_F(DemoDataTest, TheOvalsTerrainMapsAndCellsComeFromThePack) {
  ASSERT_TRUE(write_demo_data(RVA2_MKDEMO_PATH, dir_.path()));
  ScopedChdir cd(dir_.path());
  fpi_init();

  std::vector<TerrainMap*> maps;
  for (const char* name : {"dirt.tex", "grass.tex", "wall.tex"}) {
    std::string path = std::string("data\\tracks\\oval\\terrains\\") + name;
    EXPECT_EQ(fpi_file_exists(path.c_str()), 2) << path;
    maps.push_back(QS2_LoadTerrainMap(path.c_str()));
    ASSERT_NE(maps.back(), nullptr) << path;
    EXPECT_EQ(maps.back()->width, 16);
  }
  scene_driver_terrain_maps() = maps;

  fixture_ = scene_fixture_load("data\\tracks\\oval\\track.qs2");
  EXPECT_EQ(QS2_VisCellCount(), 7);
  Matrix4 all{};
  all.m[3][2] = 1.0f;
  *QS2_GetCullingMatrix() = all;
  constexpr float kM = kDemoUnitsPerMetre;
  Vector3 camera{-80 * kM, 1 * kM, -70 * kM};
  QS2_VisWalk(&camera);
  EXPECT_EQ(scene_driver_drawn().size(), 6u);

  // A wheel's contact on the south straight reads dirt.
  Vector3 wheel{-20 * kM, 0.05f * kM, -68 * kM};
  FaceContact contacts[kQS2FaceListSize];
  int count = 0;
  QS2_CollectFacesInSphere(QS2_GetViewHierRoot(), contacts, &count, kQS2FaceListSize,
                           0.01f * kM * kM, &wheel, nullptr);
  ASSERT_GT(count, 0);
  float u, v;
  EXPECT_EQ(QS2_TerrainSurfaceAt(&contacts[0], &wheel, &u, &v), int(kQS2DemoSurfaceDirt));

  scene_fixture_free(fixture_);
  fixture_ = nullptr;
  scene_driver_terrain_maps().clear();
  for (TerrainMap* m : maps) QS2_FreeTerrainMap(m);
  fpi_shutdown();
}

}  // namespace
