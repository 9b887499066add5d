// The race scene on the demo oval, for the scene's tests, its picture probe
// and its benchmark (no gtest here): the demo data built by mkdemo, the
// catalogues, the Direct3D 8 driver on the recording or the OpenGL device
// with its record bound to the engine, the track set up and a field of demo
// cars on the grid, in the displayed frame with the chase camera behind car 0.
//
// The engine record's drawing slots are wrapped so that each call is also
// written to a log ("RenderObject(track)", "RenderObject(car3)",
// "SetState(16)", "DrawQuad", "DrawLine", "ClearScreen"), and the frame
// number of every RenderObject is kept.
#pragma once
#include <string>
#include <vector>

#include "QS2/render_driver.h"
#include "race/framering.h"

struct SceneHarnessOptions {
  bool gl = false;     // the OpenGL device (else the recording device)
  int cars = 16;       // on the grid, slots 0 .. cars - 1
  bool log = true;     // keep the call log
  int car_detail = 1;  // "misc"/"car detail" of the render options
  // Each slot's paint composed from its skin (number slot + 1, sponsors
  // in turn) instead of the skin's own car pictures.
  bool skins = false;
  // Called just before the race starts (textures registered then load).
  void (*before_start)() = nullptr;
};

// Builds the demo data into `folder` with the mkdemo at `mkdemo`; false with
// the reason when it fails.
bool scene_harness_make_demo(const std::string& mkdemo, const std::string& folder,
                             std::string* error);
// Starts everything in `folder` (made by scene_harness_make_demo); false
// with the reason when the device cannot start (no headless OpenGL).
bool scene_harness_open(const std::string& folder, const SceneHarnessOptions& options,
                        std::string* error);
// The frame the next scene_harness_show displays (cars and camera).
PhysicsFrame* scene_harness_frame();
// Runs the chase camera on the frame `steps` times (pose into the frame).
void scene_harness_chase(int steps);
// Makes the frame the displayed frame.
void scene_harness_show();
std::vector<std::string>& scene_harness_log();
// Frame numbers of the RenderObject calls, in the order of the log's.
std::vector<int>& scene_harness_stamps();
// Ends the race scene and everything scene_harness_open started.
void scene_harness_close();
