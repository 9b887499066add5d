/*
 * Builds the demo data on first need and opens or closes the harness scene for a test. One static
 * Demo holds the folder and the build error across suites, so a failed build is not repeated and
 * later opens report the same reason.
 */
#include "tests/presentation/scene_harness_test.h"

#include <memory>

#include "tests/support/fatal.h"

namespace {

struct Demo {
  // Owns the temporary directory that folder lies in, so it must outlive every scene.
  std::unique_ptr<TempDir> dir;
  std::string folder;  // empty when the build failed
  std::string error;
  bool tried = false;
};

Demo& demo() {
  static Demo d;  // removed with the binary's static objects
  return d;
}

// Fatal failures and skips are recorded from void functions.
void fail(const std::string& why) { FAIL() << why; }
void skip_without_gl(const std::string& error) {
  GTEST_SKIP() << "no headless OpenGL device (EGL surfaceless on Mesa): " << error;
}

}  // namespace

void SceneHarnessTest::SetUpTestSuite() {
  Demo& d = demo();
  if (d.tried) return;
  d.tried = true;
  d.dir = std::make_unique<TempDir>();
  const std::string folder = d.dir->file("demo");
  if (scene_harness_make_demo(RVA2_MKDEMO_PATH, folder, &d.error)) d.folder = folder;
}

const std::string& SceneHarnessTest::demo_folder() { return demo().folder; }

bool SceneHarnessTest::open_scene(const SceneHarnessOptions& options) {
  const std::string& folder = demo_folder();
  if (folder.empty()) {
    fail("the demo data could not be built: " + demo().error);
    return false;
  }
  std::string error;
  open_ = scene_harness_open(folder, options, &error);
  if (open_) return true;
  if (options.gl)
    skip_without_gl(error);
  else
    fail(error);
  return false;
}

void SceneHarnessTest::close_scene() {
  if (open_) scene_harness_close();
  // Cleared so that a test may close the scene itself and TearDown then does nothing.
  open_ = false;
}
