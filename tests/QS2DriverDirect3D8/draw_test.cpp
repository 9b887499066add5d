// The demo oval loaded through the driver record with its textures and drawn
// headless on the OpenGL device, as the race scene draws it, with the picture
// read back through the driver.
#include <cstdlib>
#include <memory>
#include <vector>

#include "FilePacker/pack_int.h"
#include "QS2/engine.h"
#include "QS2/mesh_common.h"
#include "QS2/scene.h"
#include "QS2/visibility.h"
#include "QS2DriverDirect3D8/d3d8_loadmesh.h"
#include "QS2DriverDirect3D8/d3d8_scene.h"
#include "core/cleanup.h"
#include "tests/support/demo_data.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/fatal.h"
#include "tests/support/probe_pixels.h"
#include "tools/demo/qs2_demo.h"

namespace {

class DrawOvalTest : public DriverTest {
 protected:
  void TearDown() override {
    D3D8_FreeAllMeshes();
    if (root_) {
      QS2_FreeNodeTree(root_, 1);
      delete root_;
    }
    QS2_VisFree();
    QS2_FreeViewHierarchy(view_);
    cleanup_run_all();
    D3D8_FreeGeometry();
    QS2_ResetEngineState();
    d3d8_loadmesh_reset();
    fpi_shutdown();
    chdir_.reset();
    DriverTest::TearDown();
  }

  TempDir dir_;
  std::unique_ptr<ScopedChdir> chdir_;
  SceneNode* root_ = nullptr;
  ViewHierNode* view_ = nullptr;
};

TEST_F(DrawOvalTest, TrackDrawsItsDirtStraightAndGrassInfield) {
  ASSERT_TRUE(write_demo_data(RVA2_MKDEMO_PATH, dir_.path()));
  chdir_ = std::make_unique<ScopedChdir>(dir_.path());
  fpi_init();
  QS2_ResetEngineState();
  d3d8_loadmesh_reset();
  gfx::backend_set(gfx::backend_gl());
  seed.set_int("display", "colour depth", 32);
  read_options();
  RenderDriver r{};
  D3D8_FillRenderDriver(&r);
  QS2_SetDriverRecord(0, &r);
  QS2_Init();  // binds the record (Create)
  try {
    D3D8_InitGraphSystem(0);
  } catch (const FatalError& e) {
    GTEST_SKIP() << "no headless OpenGL device (EGL surfaceless on Mesa): " << e.what();
  }
  cleanup_register(r.KillGraphSystem);
  D3D8_CreateSceneResources();

  QS2_SetTextureFolder("data\\tracks\\oval\\textures");
  QS2_SetTerrainFolder("data\\tracks\\oval\\terrains");
  root_ = QS2_CreateNode(nullptr, "root");
  SceneNode* node = r.LoadMesh(root_, "data\\tracks\\oval\\track.qs2", &view_, 0);
  ASSERT_NE(node, nullptr);
  r.LoadTextures();

  // 60 m above the middle of the north straight (z 60..76 m at x 0), looking
  // straight down with +z up the screen: the straight fills the centre, the
  // infield (z < 60) the bottom of the picture.
  int w = 0, h = 0;
  r.GetScreenSize(&w, &h);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  D3D8_SetClearColour(0xFF0000FF);
  r.SetState(15);
  r.ClearScreen();
  constexpr float kM = kDemoUnitsPerMetre;
  Vector3 eye{0, 60 * kM, 68 * kM}, target{0, 0, 68 * kM}, up{0, 0, 1};
  D3D8_SetViewLookAt(&eye, &target, &up);
  D3D8_SetWorldMatrix(nullptr);
  QS2_SetFrameNumber(1);
  for (PoolListNode* n = node->meshes.head.next; n->next; n = n->next)
    r.RenderObject(static_cast<EngineObject*>(n->data));
  r.SetState(16);
  const std::vector<char> rgb = read_frame(w, h);

  const Rgb straight = probe(rgb, w, 320, 240), infield = probe(rgb, w, 320, 440);
  EXPECT_TRUE(near_either(straight, {0x7A, 0x52, 0x30}, {0x6B, 0x46, 0x28}, 24))
      << ::testing::PrintToString(straight);
  EXPECT_TRUE(near_either(infield, {0x3C, 0x8C, 0x32}, {0x34, 0x7A, 0x2C}, 24))
      << ::testing::PrintToString(infield);
}

}  // namespace
