// A driver on the recording device bound to the engine, in a scratch game
// folder read through the pack layer: for the parts of the driver that load
// files (shadow mesh, alpha meshes, cockpit, animated meshes). Files are
// written loose under the folder by game path.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "QS2/render_driver.h"
#include "QS2DriverDirect3D8/d3d8_optfile.h"
#include "tests/support/case_names.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/fatal.h"

class EngineDriverTest : public DriverTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Changes the recorder's faked system before the driver starts.
  virtual void configure() {}

  // Writes a loose file at a game path ("data\qsii\x.alp"), making folders.
  void write(const std::string& game_path, const std::string& bytes);
  void write(const std::string& game_path, const std::vector<uint8_t>& bytes);
  // Registers the static shadow texture as a small memory texture and loads
  // every registered texture, then makes the scene's resources again (the
  // shadow texture comes with them).
  void load_textures();

  TempDir dir_;
  std::unique_ptr<ScopedChdir> chdir_;
  RenderDriver record_{};
};

// An axis-aligned box as one ".alp" mesh of one object (12 faces, outward
// winding as the engine's faces have it).
AlpMesh alp_box(Vector3 lo, Vector3 hi, const std::string& texture);
// An upright quad from (x0, y0, z0) to (x1, y1, z1) (y0 low, y1 high) as a
// mesh of one object of two faces.
AlpMesh alp_quad(Vector3 low_left, Vector3 high_right, const std::string& texture);
