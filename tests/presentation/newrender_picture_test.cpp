// The race scene on the OpenGL device, headless: the demo oval with its
// field of cars on the grid, from the chase and the in-car cameras, with the
// mirror on. Probe pixels check sky, track, cars and the mirror's frame; with
// RVA2_TEST_FRAMES set each frame is written there as a picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "presentation/camera.h"
#include "presentation/newrender.h"
#include "tests/presentation/scene_harness.h"
#include "tests/presentation/scene_harness_test.h"
#include "tests/support/fatal.h"
#include "tests/support/probe_pixels.h"

namespace {

class ScenePictureTest : public SceneHarnessTest {
 protected:
  void SetUp() override {
    SceneHarnessOptions o;
    o.gl = true;
    open_scene(o);
  }

  std::vector<char> render(const char* name) {
    newrender_render_frame(nullptr);
    std::vector<char> rgb = read_frame(640, 480);
    save_frame_if_asked(name, rgb, 640, 480);
    return rgb;
  }
  // Pixels of a car's paint (red, blue or green bodies) in the rectangle.
  static int paint_pixels(const std::vector<char>& rgb, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const Rgb c = probe(rgb, 640, x, y);
        const int hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
        if (hi - lo > 90 && (c.r == hi ? c.g < 90 : c.b == hi ? c.r < 90 : c.r < 90 && c.b < 110))
          ++n;
      }
    return n;
  }
  static bool sky(Rgb c) { return near(c, {0x80, 0xB0, 0xE0}, 14); }
  static bool dirt(Rgb c) { return c.r > c.g && c.g > c.b && c.r > 60 && c.r < 170; }
};

TEST_F(ScenePictureTest, ChaseViewShowsSkyTrackCarsAndMirror) {
  const std::vector<char> f = render("scene_chase");
  EXPECT_TRUE(sky(probe(f, 640, 600, 80))) << ::testing::PrintToString(probe(f, 640, 600, 80));
  EXPECT_TRUE(dirt(probe(f, 640, 320, 470))) << ::testing::PrintToString(probe(f, 640, 320, 470));
  // The followed car fills the middle of the lower half in its paint.
  EXPECT_GT(paint_pixels(f, 200, 240, 440, 480), 2000);
  // The mirror's outer frame (three pixels left of it) and its picture.
  const NewrenderMirror& m = newrender_get_mirror();
  EXPECT_TRUE(near(probe(f, 640, m.left - 3, (m.top + m.bottom) / 2), {0x2B, 0x58, 0xB0}, 12));
  EXPECT_TRUE(near(probe(f, 640, m.right + 3, (m.top + m.bottom) / 2), {0x10, 0x28, 0x52}, 12));
  // The cars behind the leader show in the mirror.
  EXPECT_GT(paint_pixels(f, m.left, m.top, m.right, m.bottom), 20);
}

TEST_F(ScenePictureTest, InCarViewShowsTheFieldAheadWithoutTheOwnBody) {
  // Car 8 sits in the middle of the field.
  car_set_view_car(8);
  camera_set_view(kViewInCar);
  scene_harness_chase(1);
  scene_harness_show();
  newrender_set_mirror_allowed(0);
  const std::vector<char> f = render("scene_in_car");
  EXPECT_TRUE(sky(probe(f, 640, 320, 10)));
  EXPECT_TRUE(dirt(probe(f, 640, 320, 470))) << ::testing::PrintToString(probe(f, 640, 320, 470));
  EXPECT_GT(paint_pixels(f, 0, 150, 640, 400), 500);
}

}  // namespace
