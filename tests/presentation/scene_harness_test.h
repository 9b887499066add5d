// The base fixture of the race-scene suites: the demo folder is built once
// per test binary, at the first suite that asks for it, and removed when
// the binary ends; each test opens the scene with its suite's options and
// the fixture closes it after the test. A suite on the OpenGL device skips
// its tests where no headless device starts; on the recording device a
// failed start fails the test.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "tests/presentation/scene_harness.h"

class SceneHarnessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void TearDown() override { close_scene(); }

  // The demo folder; empty when it could not be built.
  static const std::string& demo_folder();
  // Opens the scene in the demo folder; false when the test cannot go on
  // (the failure or the skip is recorded: return from the caller).
  bool open_scene(const SceneHarnessOptions& options);
  // Closes the scene when it is open.
  void close_scene();

  bool open_ = false;
};
