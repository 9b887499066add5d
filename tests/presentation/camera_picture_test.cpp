// The demo oval with two cars on its grid, drawn headless on the OpenGL
// device from the chase and in-car cameras, with the picture read back
// through the driver. With RVA2_TEST_FRAMES set, each frame is written
// there as "frame_<view>.ppm", to look at.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QS2/engine.h"
#include "QS2/mesh_common.h"
#include "QS2/scene.h"
#include "QS2/visibility.h"
#include "QS2DriverDirect3D8/d3d8_mesh.h"
#include "QS2DriverDirect3D8/d3d8_scene.h"
#include "presentation/camera.h"
#include "race/car.h"
#include "tests/support/demo_driver_fixture.h"
#include "tests/support/scene_fixture.h"
#include "tools/demo/qs2_demo.h"

namespace {

class CameraPictureTest : public DemoDriverTest {
 protected:
  void TearDown() override {
    D3D8_FreeAllMeshes();
    scene_free_loaded_models({track_root_, car_root_});
    QS2_VisFree();
    QS2_FreeViewHierarchy(view_);
    stop_engine();
    leave_demo_folder();
    camera_test_reset();
    car_test_reset();
    DriverTest::TearDown();
  }

  // Draws every mesh of a node (and, with children, of its children) with
  // the world matrix m.
  void draw_node(SceneNode* node, const Matrix4& m, bool first_only) {
    D3D8_SetWorldMatrix(&m);
    for (PoolListNode* n = node->meshes.head.next; n->next; n = n->next) {
      record_.RenderObject(static_cast<EngineObject*>(n->data));
      if (first_only) break;
    }
  }

  std::vector<char> frame(const PhysicsFrame& f) {
    const CameraPose& p = f.camera;
    D3D8_SetClearColour(0xFF80B0E0);  // sky blue
    record_.SetState(15);
    record_.ClearScreen();
    const Vector3 target{p.position.x + p.forward.x, p.position.y + p.forward.y,
                         p.position.z + p.forward.z};
    D3D8_SetViewLookAt(&p.position, &target, &p.up);
    QS2_SetFrameNumber(QS2_GetFrameNumber() + 1);
    Matrix4 identity;
    QS2_MatrixIdentity(&identity);
    draw_node(track_, identity, false);
    for (int c = 0; c < car_count; ++c) {
      if (c == p.interior_car) continue;
      const FrameCarRecord& r = f.cars[c];
      Matrix4 m;
      QS2_MatrixIdentity(&m);
      const Vector3 rows[4] = {r.right, r.up, r.forward, r.position};
      for (int i = 0; i < 4; ++i) {
        m.m[i][0] = rows[i].x;
        m.m[i][1] = rows[i].y;
        m.m[i][2] = rows[i].z;
      }
      QS2_SetFrameNumber(QS2_GetFrameNumber() + 1);
      draw_node(car_, m, true);
    }
    return present_and_read();
  }

  static bool sky(Rgb c) { return near(c, {0x80, 0xB0, 0xE0}, 11); }
  // Dirt: brown, red above green above blue.
  static bool dirt(Rgb c) { return c.r > c.g && c.g > c.b && c.r > 80 && c.r < 160; }

  SceneNode* track_root_ = nullptr;
  SceneNode* car_root_ = nullptr;
  SceneNode* track_ = nullptr;
  SceneNode* car_ = nullptr;
  ViewHierNode* view_ = nullptr;
};

TEST_F(CameraPictureTest, ChaseAndInCarViewsShowSkyAboveAndTrackBelow) {
  ASSERT_NO_FATAL_FAILURE(enter_demo_folder(RVA2_MKDEMO_PATH));
  seed.set_int("display", "colour depth", 32);
  start_engine();
  std::string why;
  if (!start_graphics(&why)) GTEST_SKIP() << why;
  QS2_SetTextureFolder("data\\tracks\\oval\\textures");
  QS2_SetTerrainFolder("data\\tracks\\oval\\terrains");
  track_root_ = QS2_CreateNode(nullptr, "track");
  track_ = record_.LoadMesh(track_root_, "data\\tracks\\oval\\track.qs2", &view_, 0);
  ASSERT_NE(track_, nullptr);
  // The car's textures carry no surfaces of their own: give them dirt's map.
  std::vector<uint8_t> map;
  ASSERT_TRUE(terrain_write(qs2_demo_oval_terrain_maps()[0].map, &map));
  std::filesystem::create_directories("data/cars/demo/terrains");
  for (const char* name : {"car.tex", "caralpha.tex", "wheel.tex"})
    std::ofstream(std::string("data/cars/demo/terrains/") + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(map.data()), std::streamsize(map.size()));
  QS2_SetTextureFolder("data\\cars\\demo\\textures");
  QS2_SetTerrainFolder("data\\cars\\demo\\terrains");
  car_root_ = QS2_CreateNode(nullptr, "car");
  car_ = record_.LoadMesh(car_root_, "data\\cars\\demo\\body.qs2", nullptr, 0);
  ASSERT_NE(car_, nullptr);
  record_.LoadTextures();

  // Two cars on the south straight's grid, heading +x.
  car_count = 2;
  car_set_view_car(0);
  PhysicsFrame f{};
  // In metres times the world unit.
  constexpr float kM = kDemoUnitsPerMetre;
  const Vector3 at[2] = {{60 * kM, 0.02f * kM, -64.8f * kM}, {55 * kM, 0.02f * kM, -71.2f * kM}};
  for (int c = 0; c < 2; ++c) {
    cars[c].cockpit = {-0.35f * kM, 1.15f * kM, -0.3f * kM};
    cars[c].core_base = {0, 0.8f * kM, 0};
    f.cars[c].position = at[c];
    f.cars[c].right = {0, 0, -1};
    f.cars[c].up = {0, 1, 0};
    f.cars[c].forward = {1, 0, 0};
  }
  camera_init();
  D3D8_SetAmbient(0xFFC0C0C0);

  camera_set_view(kViewChaseNear);
  for (int i = 0; i < 3; ++i) camera_update(&f);
  const std::vector<char> chase = frame(f);
  save_frame_if_asked("frame_chase", chase, 640, 480);
  EXPECT_TRUE(sky(probe(chase, 640, 320, 10)));
  EXPECT_TRUE(dirt(probe(chase, 640, 320, 470)));

  camera_set_view(kViewInCar);
  camera_update(&f);
  const std::vector<char> in_car = frame(f);
  save_frame_if_asked("frame_in_car", in_car, 640, 480);
  EXPECT_TRUE(sky(probe(in_car, 640, 320, 10)));
  EXPECT_TRUE(dirt(probe(in_car, 640, 320, 400)));
}

}  // namespace
