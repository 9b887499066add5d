// The race scene on the OpenGL device, headless: the demo oval with its
// field of cars on the grid, from the chase and the in-car cameras, with the
// mirror on. Probe pixels check sky, track, cars and the mirror's frame; with
// RVA2_TEST_FRAMES set each frame is written there as a picture. The chase
// frame is also drawn in two child processes, with the software
// rasteriser's thread count the program chooses and with the rasteriser's
// own (a thread a core), and the two pictures are compared.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "presentation/camera.h"
#include "presentation/newrender.h"
#include "tests/presentation/scene_harness.h"
#include "tests/presentation/scene_harness_test.h"
#include "tests/support/child.h"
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

// A P6 picture's pixels; empty when the file is missing or not 640 x 480.
std::vector<char> read_ppm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  if (!(in >> magic >> w >> h >> max) || magic != "P6" || w != 640 || h != 480 || max != 255)
    return {};
  in.get();
  std::vector<char> rgb(size_t(w) * h * 3);
  if (!in.read(rgb.data(), std::streamsize(rgb.size()))) return {};
  return rgb;
}

// Draws the chase frame in a child run of this binary, with LP_NUM_THREADS
// as given ("" leaves the choice to the program), into `folder`.
std::vector<char> chase_frame_in_child(const std::string& folder, const std::string& threads) {
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  ChildProcess child(self, {"--gtest_filter=ScenePictureTest.ChaseViewShowsSkyTrackCarsAndMirror"},
                     folder, {{"RVA2_TEST_FRAMES", folder}, {"LP_NUM_THREADS", threads}});
  const int code = child.wait(120000);
  EXPECT_EQ(code, 0) << child.stderr_text();
  return read_ppm(folder + "/scene_chase.ppm");
}

TEST(RasteriserThreadsPicture, TheChosenThreadCountDrawsTheRasterisersOwnPicture) {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
  const int cores = CPU_COUNT(&cpus);
  TempDir dir;
  const std::string chosen_dir = dir.file("chosen"), own_dir = dir.file("own");
  ASSERT_EQ(mkdir(chosen_dir.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(own_dir.c_str(), 0755), 0);
  const std::vector<char> chosen = chase_frame_in_child(chosen_dir, "");
  // The rasteriser by itself: a thread a usable core, none on one core.
  const std::vector<char> own =
      chase_frame_in_child(own_dir, std::to_string(cores > 1 ? cores : 0));
  if (chosen.empty() && own.empty()) GTEST_SKIP() << "no headless OpenGL device drew the frame";
  ASSERT_EQ(chosen.size(), own.size());
  // At most 1% of the pixels differ by more than 8 in a channel.
  int differing = 0, largest = 0;
  for (size_t p = 0; p < chosen.size(); p += 3) {
    int d = 0;
    for (size_t c = 0; c < 3; ++c)
      d = std::max(d, std::abs(int(uint8_t(chosen[p + c])) - int(uint8_t(own[p + c]))));
    largest = std::max(largest, d);
    if (d > 8) ++differing;
  }
  EXPECT_LE(differing, 640 * 480 / 100) << "largest difference " << largest;
}

}  // namespace
