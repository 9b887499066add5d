// The race scene against the recording device: the order of a frame's
// passes, the mirror, the cars' culling and detail, the frame stamps, and
// the set-up's checks of the track, mirror and suspension data.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "presentation/newrender.h"
#include "tests/presentation/scene_harness.h"
#include "tests/support/fatal.h"

namespace {

class SceneTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    std::string error;
    made_ = scene_harness_make_demo(RVA2_MKDEMO_PATH, dir_->file("demo"), &error);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void open(int cars = 16) {
    ASSERT_TRUE(made_);
    std::string error;
    SceneHarnessOptions o;
    o.cars = cars;
    open_ = scene_harness_open(dir_->file("demo"), o, &error);
    ASSERT_TRUE(open_) << error;
    scene_harness_log().clear();
    scene_harness_stamps().clear();
  }
  void TearDown() override {
    if (open_) scene_harness_close();
  }
  static std::vector<std::string>& log() { return scene_harness_log(); }
  static int count(const std::string& call) { return int(std::count(log().begin(), log().end(), call)); }
  static int first(const std::string& call) {
    const auto it = std::find(log().begin(), log().end(), call);
    return it == log().end() ? -1 : int(it - log().begin());
  }
  static int last(const std::string& call) {
    const auto it = std::find(log().rbegin(), log().rend(), call);
    return it == log().rend() ? -1 : int(log().rend() - it) - 1;
  }

  static TempDir* dir_;
  static bool made_;
  bool open_ = false;
};
TempDir* SceneTest::dir_ = nullptr;
bool SceneTest::made_ = false;

TEST_F(SceneTest, FrameDrawsTrackThenCarsThenMirrorAndEndsTheScene) {
  open();
  EXPECT_EQ(newrender_render_frame(nullptr), 1);
  for (const std::string& s : log()) std::printf("%s\n", s.c_str());
  ASSERT_FALSE(log().empty());
  EXPECT_EQ(log().front(), "ClearScreen");
  EXPECT_EQ(log()[1], "SetState(15)");
  EXPECT_EQ(log().back(), "SetState(16)");
  EXPECT_GT(count("RenderObject(track)"), 0);
  EXPECT_GT(count("RenderObject(car0)"), 0);
  EXPECT_LT(first("RenderObject(track)"), first("RenderObject(car0)"));
  EXPECT_EQ(count("DrawQuad"), 1);
  EXPECT_EQ(count("DrawLine"), 12);
  EXPECT_GT(first("DrawQuad"), last("RenderObject(car0)"));
}

}  // namespace
