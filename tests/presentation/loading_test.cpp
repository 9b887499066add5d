// Loading screens and splash pictures: bar geometry, the three phases of
// the bar, the blend, the splash's timing, skip and quit.
#include "presentation/loading.h"

#include <string>
#include <vector>

#include "core/tga_writer.h"
#include "tests/support/case_names.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/fake_time.h"
#include "tests/support/hook_fixture.h"
#include "tests/support/quad_recorder.h"

namespace {

std::string as_text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The pixel holds one pixel's bytes in file order, blue, green, red and then alpha for 32 bits, so
// {0, 0, 248} is red. Its length has to match bits / 8; nothing here checks that.
std::string solid_tga(int width, int height, int bits, std::vector<uint8_t> pixel) {
  std::vector<uint8_t> pixels;
  pixels.reserve(size_t(width) * size_t(height) * pixel.size());
  for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), pixel.begin(), pixel.end());
  return as_text(tga_write(width, height, bits, pixels));
}

// The hooks are static functions without a fixture pointer, so their state is static too and
// outlives each test. SetUp therefore sets every member again before a test starts.
struct LoadingPump {
  static inline int pumps = 0;
  static inline bool quit = false;
  static inline bool escape = false;
  static inline FakeTime* time = nullptr;
  // Each pump moves the fake clock by 10 ms, which is what lets a timed splash end without real
  // waiting. The clock may be absent, since TearDown clears the pointer.
  static int pump() {
    ++pumps;
    if (time) time->advance_ms(10);
    return quit ? 1 : 0;
  }
  // Reading consumes the key press, so one Escape is reported once.
  static int escape_pressed() {
    const bool was = escape;
    escape = false;
    return was ? 1 : 0;
  }
  static int skippable() { return 1; }
};

// Tests write their pictures and install the recorder at a screen size before showing anything,
// then check the loading screen's view, its pixels and the recorder's calls.
class LoadingTest : public CatalogueTest {
 protected:
  void SetUp() override {
    loading_test_reset();
    LoadingPump::pumps = 0;
    LoadingPump::quit = false;
    LoadingPump::escape = false;
    LoadingPump::time = &time_;
    LoadingNeighbours hooks = harmless_hooks<LoadingNeighbours>();
    hooks.pump = LoadingPump::pump;
    hooks.escape_pressed = LoadingPump::escape_pressed;
    hooks.splash_skippable = LoadingPump::skippable;
    loading_set_neighbours(hooks);
    // A black multiplay picture and a bar of opaque white.
    write("misc/loading/Load_Screen_multiplay.tga", solid_tga(800, 600, 24, {0, 0, 0}));
    write("misc/loading/bar_scroll.tga", solid_tga(800, 100, 32, {255, 255, 255, 255}));
  }
  void TearDown() override {
    // The static pointer must not outlive time_, which dies with the fixture.
    LoadingPump::time = nullptr;
    loading_test_reset();
  }
  // Pixels are 16 bits with five per channel: red from bit 10, green from bit 5, blue from bit 0.
  // A screen must be showing, and x must stay below the width or the index runs into the next row.
  uint16_t pixel(int x, int y) {
    const LoadingScreenView v = loading_screen_view();
    return v.picture[size_t(y) * size_t(v.width) + size_t(x)];
  }
  FakeTime time_;
};

// The first two numbers are the screen size, the rest the bar expected on it.
struct GeometryCase {
  const char* name;
  int width, height;
  int left, top, right, bar_height;
};
// GoogleTest finds this by its name and prints the case name instead of the raw bytes.
void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.name; }

class LoadingGeometryTest : public LoadingTest,
                            public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(LoadingGeometryTest, BarSitsAtItsShareOfTheScreen) {
  const GeometryCase& c = GetParam();
  quad_recorder_install(c.width, c.height);
  set_loading_screen_id(kLoadingScreenMultiplay);
  show_loading_screen();
  const LoadingScreenView v = loading_screen_view();
  EXPECT_EQ(v.bar_left, c.left);
  EXPECT_EQ(v.bar_top, c.top);
  EXPECT_EQ(v.bar_right, c.right);
  EXPECT_EQ(v.bar_height, c.bar_height);
  EXPECT_EQ(v.progress, 0);
  EXPECT_EQ(quad_recorder_calls().back(), "Present");
  EXPECT_EQ(quad_recorder_progress_callback(), &update_loading_bar);
  free_loading_screen();
  EXPECT_EQ(quad_recorder_progress_callback(), nullptr);
}

// The second row is the first scaled by 1.28 and truncated: 117 x 1.28 = 149.76 gives 149, and 499
// x 1.28 = 638.72 gives 638.
INSTANTIATE_TEST_SUITE_P(Screens, LoadingGeometryTest,
                         ::testing::Values(GeometryCase{"s800x600", 800, 600, 117, 499, 799, 100},
                                           GeometryCase{"s1024x768", 1024, 768, 149, 638, 1022,
                                                        128}),
                         case_name);

TEST_F(LoadingTest, UnknownPictureNumbersShowTheMultiplayPicture) {
  quad_recorder_install(800, 600);
  // SetUp writes only the multiplay picture, so a picture that loads for these numbers can only be
  // that one.
  for (int id : {0, 7}) {
    set_loading_screen_id(id);
    show_loading_screen();
    EXPECT_NE(loading_screen_view().picture, nullptr) << id;
    free_loading_screen();
  }
  // A known number whose file is absent is fatal; it does not fall back to the multiplay picture.
  set_loading_screen_id(kLoadingScreenStock);
  EXPECT_FATAL(show_loading_screen(),
               "Unable to open file: data\\misc\\loading\\Load_Screen_Stock.tga");
}

TEST_F(LoadingTest, ThreePhasesFillTheBarAndRepeatsDrawNothing) {
  quad_recorder_install(800, 600);
  set_loading_screen_id(kLoadingScreenMultiplay);
  show_loading_screen();
  // W = 682: the first phase ends at trunc(0.2 W) = 136, seven columns more drawn.
  update_loading_bar(0, 9, 10);
  // Step 9 of 10 counts as done, (9 + 1) / 10, so the phase is full: 136 + 7 = 143 columns,
  // numbered 0 to 142.
  EXPECT_EQ(loading_screen_view().progress, 143);
  EXPECT_EQ(pixel(117 + 142, 499), 0x7FFF);
  EXPECT_EQ(pixel(117 + 143, 499), 0);
  EXPECT_EQ(pixel(116, 499), 0);  // left of the bar
  EXPECT_EQ(pixel(117, 498), 0);  // above it
  EXPECT_EQ(pixel(117, 598), 0x7FFF);
  EXPECT_EQ(pixel(117, 599), 0);  // below it
  update_loading_bar(1, 4, 10);   // 136 + trunc(0.5 x 136.4) = 204: behind the progress
  // The bar now stands at 204 + 7 = 211, already past the target of 204, so the same call again
  // must not present.
  const int presents = quad_recorder_presents();
  update_loading_bar(1, 4, 10);
  EXPECT_EQ(quad_recorder_presents(), presents);
  EXPECT_EQ(loading_screen_view().progress, 211);
  // The last step: 272 + 409 = 681; the seven extra columns run past the
  // screen's right edge and are skipped there.
  update_loading_bar(2, 99, 100);
  // Progress counts the skipped columns too: 681 + 7 = 688 would reach x = 804, while the last
  // column on screen is 799.
  EXPECT_EQ(loading_screen_view().progress, 688);
  EXPECT_EQ(pixel(799, 520), 0x7FFF);
  EXPECT_GT(LoadingPump::pumps, 3);
  EXPECT_FATAL(update_loading_bar(3, 0, 1), "Invalid update_loading_bar type: 3");
  free_loading_screen();
}

TEST_F(LoadingTest, APhaseWithoutStepsCountsAsComplete) {
  quad_recorder_install(800, 600);
  set_loading_screen_id(kLoadingScreenMultiplay);
  show_loading_screen();
  // A count of zero must not be divided by; the result equals that of a finished first phase.
  update_loading_bar(0, 0, 0);
  EXPECT_EQ(loading_screen_view().progress, 143);
  free_loading_screen();
}

TEST_F(LoadingTest, BarBlendsByItsAlphaIntoThePicture) {
  write("misc/loading/Load_Screen_career.tga", solid_tga(800, 600, 24, {0, 0, 248}));  // red
  // This replaces SetUp's white bar, so it has to be written before the screen is shown.
  write("misc/loading/bar_scroll.tga", solid_tga(800, 100, 32, {255, 0, 0, 128}));     // half blue
  quad_recorder_install(800, 600);
  set_loading_screen_id(kLoadingScreenCareer);
  show_loading_screen();
  EXPECT_EQ(pixel(200, 550), 31 << 10);
  // The single step of the last phase fills the whole bar at once, which covers the probe at x =
  // 200.
  update_loading_bar(2, 0, 1);
  // red 248 x 127 / 255 = 123 -> 15; blue 255 x 128 / 255 = 128 -> 16.
  EXPECT_EQ(pixel(200, 550), 15 << 10 | 16);
  EXPECT_EQ(quad_recorder_back_buffer()[550 * 800 + 200], 15 << 10 | 16);
  free_loading_screen();
}

TEST_F(LoadingTest, SplashRunsItsTimeAndStopsOnEscapeOrQuit) {
  quad_recorder_install(640, 480);
  write("misc/loading/rva2.tga", solid_tga(640, 480, 24, {0, 255, 0}));
  EXPECT_EQ(show_splash_screen("data\\misc\\loading\\rva2.tga", 3000), 1);
  EXPECT_EQ(quad_recorder_calls().front(), "LFBWrite(0,0,640,480)");
  EXPECT_EQ(quad_recorder_back_buffer()[0], 31 << 5);
  // 3000 ms at 10 ms a pump is 300 pumps, with one either way allowed for where the loop checks
  // the time.
  EXPECT_GE(LoadingPump::pumps, 299);
  EXPECT_LE(LoadingPump::pumps, 301);

  // An Escape from before the splash is forgotten; one during it skips.
  LoadingPump::escape = true;
  LoadingPump::pumps = 0;
  // This pump raises Escape during its fifth call, while the splash is already running.
  struct Late {
    static int pump() {
      if (++LoadingPump::pumps == 5) LoadingPump::escape = true;
      LoadingPump::time->advance_ms(10);
      return 0;
    }
  };
  LoadingNeighbours hooks = harmless_hooks<LoadingNeighbours>();
  hooks.pump = Late::pump;
  hooks.escape_pressed = LoadingPump::escape_pressed;
  hooks.splash_skippable = LoadingPump::skippable;
  loading_set_neighbours(hooks);
  EXPECT_EQ(show_splash_screen("data\\misc\\loading\\rva2.tga", 3000), 0);
  // Exactly five shows both halves: the earlier Escape did not end the splash sooner, and the
  // later one ended it at once.
  EXPECT_EQ(LoadingPump::pumps, 5);

  // The quit message ends the splash at once and stays for the main loop.
  hooks.pump = LoadingPump::pump;
  loading_set_neighbours(hooks);
  LoadingPump::quit = true;
  LoadingPump::pumps = 0;
  EXPECT_EQ(show_splash_screen("data\\misc\\loading\\rva2.tga", 3000), 0);
  EXPECT_EQ(LoadingPump::pumps, 1);
}

TEST_F(LoadingTest, SplashFillsAScreenLargerThanItsPicture) {
  quad_recorder_install(1024, 768);
  write("misc/loading/rva2.tga", solid_tga(640, 480, 24, {0, 255, 0}));
  EXPECT_EQ(show_splash_screen("data\\misc\\loading\\rva2.tga", 20), 1);
  // Calling front() on an empty list is undefined, so the test stops here if nothing was recorded.
  ASSERT_FALSE(quad_recorder_calls().empty());
  EXPECT_EQ(quad_recorder_calls().front(), "LFBWrite(0,0,1024,768)");
  // The bottom right pixel is green only if the 640 x 480 picture was stretched over the whole
  // screen.
  EXPECT_EQ(quad_recorder_back_buffer()[767 * 1024 + 1023], 31 << 5);
}

}  // namespace
