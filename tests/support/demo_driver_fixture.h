// The demo data in the test's scratch folder, read through the pack layer,
// and the Direct3D 8 driver bound to a fresh engine on the headless OpenGL
// device: for tests that draw the game's own pictures and read them back.
//
// A test starts what it needs in order (enter_demo_folder, start_engine,
// start_graphics) and ends with stop_engine and leave_demo_folder before
// DriverTest::TearDown; TearDown here does all three.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "QS2/render_driver.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/fatal.h"
#include "tests/support/probe_pixels.h"

class DemoDriverTest : public DriverTest {
 protected:
  void TearDown() override;

  // Writes the demo data with the builder at `mkdemo` (the test program's
  // RVA2_MKDEMO_PATH) into dir_, moves there and starts the pack layer. A
  // failure of the builder fails the test (check HasFatalFailure).
  void enter_demo_folder(const char* mkdemo);
  // A fresh engine bound to record_, the driver's record, on the OpenGL
  // device, with the render options read from `seed`.
  void start_engine();
  // Starts the graph system (its end on the clean-up stack) and the scene
  // resources; false, with the reason, without a headless OpenGL device.
  bool start_graphics(std::string* why);
  // Runs the clean-up stack, frees the visibility cells and the geometry,
  // and forgets the engine's state.
  void stop_engine();
  // Stops the pack layer and goes back to the first working folder.
  void leave_demo_folder();

  // Presents the frame and reads the picture back at the screen's size
  // (RGB rows, width_ wide).
  std::vector<char> present_and_read();

  TempDir dir_;
  std::unique_ptr<ScopedChdir> chdir_;
  RenderDriver record_{};
  int width_ = 0;  // of the last picture read
};
