/*
 * Drives the driver on the OpenGL backend in place of the recorder that DriverTest::SetUp selects,
 * over files the demo builder has just written. The steps share record_: start_engine fills and
 * binds it, start_graphics takes the clean-up entry from it, and present_and_read draws through
 * it. The engine stops first at the end, while the pack layer and the demo folder are still there.
 */
#include "tests/support/demo_driver_fixture.h"

#include "FilePacker/pack_int.h"
#include "QS2/engine.h"
#include "QS2/visibility.h"
#include "QS2DriverDirect3D8/d3d8_loadmesh.h"
#include "core/cleanup.h"
#include "core/path.h"
#include "tests/support/demo_data.h"

void DemoDriverTest::TearDown() {
  stop_engine();
  leave_demo_folder();
  DriverTest::TearDown();
}

void DemoDriverTest::enter_demo_folder(const char* mkdemo) {
  ASSERT_TRUE(write_demo_data(mkdemo, dir_.path()));
  chdir_ = std::make_unique<ScopedChdir>(dir_.path());
  data_dir = "data\\";
  fpi_init();
}

void DemoDriverTest::start_engine() {
  QS2_ResetEngineState();
  d3d8_loadmesh_reset();
  gfx::backend_set(gfx::backend_gl());
  read_options();
  D3D8_FillRenderDriver(&record_);
  QS2_SetDriverRecord(0, &record_);
  QS2_Init();
}

bool DemoDriverTest::start_graphics(std::string* why) {
  try {
    D3D8_InitGraphSystem(0);
  } catch (const FatalError& e) {
    *why = std::string("no headless OpenGL device (EGL surfaceless on Mesa): ") + e.what();
    return false;
  }
  // Registered only after the start succeeded, so a failed start leaves no KillGraphSystem for
  // stop_engine to run.
  cleanup_register(record_.KillGraphSystem);
  D3D8_CreateSceneResources();
  return true;
}

void DemoDriverTest::stop_engine() {
  cleanup_run_all();
  QS2_VisFree();
  D3D8_FreeGeometry();
  QS2_ResetEngineState();
  d3d8_loadmesh_reset();
}

void DemoDriverTest::leave_demo_folder() {
  fpi_shutdown();
  chdir_.reset();
}

std::vector<char> DemoDriverTest::present_and_read() {
  record_.SetState(16);
  int w = 0, h = 0;
  record_.GetScreenSize(&w, &h);
  width_ = w;
  std::vector<char> rgb(size_t(w) * size_t(h) * 3, 0);
  record_.LFBRead(rgb.data());
  return rgb;
}
