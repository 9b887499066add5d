// The in-race display, the loading screen and the escape menu on the demo
// data, drawn headless on the OpenGL device and read back: probe pixels of
// the panels. With RVA2_TEST_FRAMES set, each frame is written there as
// "display_<name>.ppm", to look at.
#include <memory>
#include <string>
#include <vector>

#include "QS2/engine.h"
#include "QS2DriverDirect3D8/d3d8_scene.h"
#include "catalogue/language.h"
#include "presentation/escape_menu.h"
#include "presentation/font.h"
#include "presentation/loading.h"
#include "presentation/race_info.h"
#include "presentation/tags.h"
#include "race/car.h"
#include "tests/support/case_names.h"
#include "tests/support/demo_driver_fixture.h"
#include "tests/support/hook_fixture.h"

namespace {

int position(int car) { return car == 0 ? 1 : car == 1 ? 0 : car; }
int cars3() { return 3; }
int still_racing(int) { return -1; }
float running(int) { return 37.25f; }
float last(int) { return 21.5f; }
int laps(int car) { return car == 1 ? 3 : 2; }
int in_position(int p) { return p == 0 ? 1 : p == 1 ? 0 : p; }
float race_time() { return 80.0f; }
int race_laps(int) { return 10; }
const CameraPose kAhead{{0, 2, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 255, 255};

const RaceInfoLaps kRace = {position, cars3,       still_racing, running,  last,
                            laps,     in_position, race_time,    race_laps};

class DisplayPictureTest : public DemoDriverTest {
 protected:
  void TearDown() override {
    RI_Free();
    ri_test_reset();
    escape_menu_free();
    escape_menu_test_reset();
    tags_test_reset();
    free_loading_screen();
    loading_test_reset();
    qsshell_fonts_test_reset();
    stop_engine();
    leave_demo_folder();
    car_test_reset();
    DriverTest::TearDown();
  }
};

TEST_F(DisplayPictureTest, PanelsOverTheSceneLoadingBarAndEscapeMenu) {
  ASSERT_NO_FATAL_FAILURE(enter_demo_folder(RVA2_MKDEMO_PATH));
  seed.set_int("display", "colour depth", 32);
  start_engine();
  std::string why;
  if (!start_graphics(&why)) GTEST_SKIP() << why;

  // The loading screen with the bar half way.
  set_loading_screen_id(kLoadingScreenStock);
  show_loading_screen();
  update_loading_bar(2, 0, 2);
  std::vector<char> loading(size_t(640) * 480 * 3);
  record_.LFBRead(loading.data());
  save_frame_if_asked("display_loading", loading, 640, 480);
  EXPECT_TRUE(near(probe(loading, 640, 200, 435), {0xF0, 0xA0, 0x30}, 60));  // the bar's ribbon
  EXPECT_TRUE(near(probe(loading, 640, 600, 435), {0x18, 0x12, 0x0C}, 24));  // its empty channel
  free_loading_screen();

  // The display over a sky-blue frame: the player second, lap 2 of 10.
  car_player = 0;
  car_count = 3;
  cars[0].gear = 3;
  cars[0].engine_rpm = 6000;
  RI_SetLapSource(&kRace);
  RaceInfoNeighbours visor = harmless_hooks<RaceInfoNeighbours>();
  visor.tear_offs_on = [] { return 1; };
  visor.tear_offs_left = [] { return 3; };
  visor.tear_offs_start = [] { return 5; };
  RI_SetNeighbours(visor);
  qsshell_fonts_set_folders("data\\shell\\fonts\\", "data\\shell\\textures\\");
  RI_Init();
  newrender_load_cartags();
  record_.LoadTextures();

  // The leader's tag 30 units ahead, faded by its distance over the sky.
  TagNeighbours tags = harmless_hooks<TagNeighbours>();
  tags.working_pose = []() -> const CameraPose& { return kAhead; };
  tags_set_neighbours(tags);
  D3D8_SetClearColour(0xFF80B0E0);
  record_.SetState(15);
  record_.ClearScreen();
  const Vector3 target{0, 2, 1};
  D3D8_SetViewLookAt(&kAhead.position, &target, &kAhead.up);
  Matrix4 identity;
  QS2_MatrixIdentity(&identity);
  D3D8_SetWorldMatrix(&identity);
  // The race scene draws tags unlit with their vertex colours, as the
  // screen type leaves it.
  D3D8_DrawScreenTriangleList(nullptr, 0, true);
  record_.SetState(36);
  record_.SetState(44);
  record_.SetTexture(QS2_RegisterTexture("data\\misc\\cartag_1st.tex", 0));
  Vector3 at{0, -5, 30};
  newrender_draw_car_tag(&at);
  record_.SetState(45);
  const std::vector<char> tag = present_and_read();
  save_frame_if_asked("display_car_tag", tag, 640, 480);
  int yellow = 0;
  for (int y = 180; y < 300; ++y)
    for (int x = 260; x < 380; ++x) {
      const Rgb c = probe(tag, 640, x, y);
      if (c.r > c.b + 40 && c.g > c.b + 40) ++yellow;
    }
  EXPECT_GT(yellow, 200);
  EXPECT_TRUE(near(probe(tag, 640, 40, 40), {0x80, 0xB0, 0xE0}, 8));
  RI_Update(1);
  D3D8_SetClearColour(0xFF80B0E0);
  record_.SetState(15);
  record_.ClearScreen();
  RI_Draw(1, 0, 1);
  const std::vector<char> hud = present_and_read();
  save_frame_if_asked("display_hud", hud, 640, 480);
  EXPECT_TRUE(near(probe(hud, 640, 320, 240), {0x80, 0xB0, 0xE0}, 8));  // the scene shows through
  EXPECT_TRUE(near(probe(hud, 640, 14, 30), {0xDF, 0x9A, 0x14}, 30));   // the position plate's edge
  EXPECT_FALSE(near(probe(hud, 640, 100, 25), {0x80, 0xB0, 0xE0}, 30));   // its glass
  EXPECT_FALSE(near(probe(hud, 640, 560, 400), {0x80, 0xB0, 0xE0}, 30));  // the tachometer
  // Each box carries its label in orange letters, in the band below (or,
  // on the lap times, above) its figures, right of the box's orange edge:
  // screen pixels at 640 x 480.
  const struct {
    const char* name;
    int x0, x1, y0, y1;
  } labels[] = {{"Position", 18, 110, 41, 49},
                {"Lap", 534, 626, 41, 49},
                {"Split", 276, 368, 35, 40},
                {"TearOffs", 20, 78, 83, 88},
                {"LapTimes", 514, 626, 63, 71}};
  for (const auto& l : labels) {
    int orange = 0;
    for (int y = l.y0; y < l.y1; ++y)
      for (int x = l.x0; x < l.x1; ++x) {
        const Rgb c = probe(hud, 640, x, y);
        if (c.r > c.g + 30 && c.g > c.b + 30) ++orange;
      }
    EXPECT_GT(orange, 8) << l.name << " has no label";
  }

  // The escape menu over that frame: a blue-grey backdrop with the words.
  escape_menu_init();
  escape_menu_add_line("resume", nullptr);
  escape_menu_add_line("restart", nullptr);
  escape_menu_add_line("exit", nullptr);
  escape_menu_open();
  escape_menu_frame();
  std::vector<char> menu(size_t(640) * 480 * 3);
  record_.LFBRead(menu.data());
  save_frame_if_asked("display_escape", menu, 640, 480);
  const Rgb corner = probe(menu, 640, 320, 460);
  EXPECT_GT(corner.b, corner.r + 20);
  EXPECT_NEAR(corner.r, corner.g, 10);
  escape_menu_close();
}

// A race in each language finds its display's layout and plates, and the
// widest figures the display shows (lap 100 of 100, 16th of 16, ten
// tear-offs) stay inside their plates, clear of the rims.
struct LanguageCase {
  const char* name;
  int index;
};
void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.name; }

int sixteenth(int car) { return car == 0 ? 15 : car == 15 ? 0 : car; }
int sixteen() { return 16; }
int hundred_laps(int) { return 100; }
int in_position16(int p) { return p == 15 ? 0 : p == 0 ? 15 : p; }
const RaceInfoLaps kLongRace = {sixteenth,    sixteen,       still_racing, running,     last,
                                hundred_laps, in_position16, race_time,    hundred_laps};

class DisplayLanguageTest : public DisplayPictureTest,
                            public ::testing::WithParamInterface<LanguageCase> {
 protected:
  void TearDown() override {
    language_test_reset();
    DisplayPictureTest::TearDown();
  }
};

// How far a text's glyphs reach to the right, in pixels.
float text_right(const RI_Text* t) {
  const ShellFont* f = qsshell_font(t->font);
  if (!f || t->count <= 0) return float(t->left);
  const FontGlyph& g0 = f->glyphs[0];
  const float scale = float(t->bottom - t->top) / float(g0.y1 - g0.y0);
  return float(t->left) + qsshell_text_advance(t->font, t->count, t->glyphs.data(), scale);
}

TEST_P(DisplayLanguageTest, FindsItsPlatesAndTheWidestFiguresFitThem) {
  ASSERT_NO_FATAL_FAILURE(enter_demo_folder(RVA2_MKDEMO_PATH));
  seed.set_int("display", "colour depth", 32);
  start_engine();
  std::string why;
  if (!start_graphics(&why)) GTEST_SKIP() << why;
  language_test_reset();
  language_init();
  language_set(GetParam().index);
  ASSERT_EQ(language_get_index(), GetParam().index);
  car_player = 0;
  car_count = 16;
  RI_SetLapSource(&kLongRace);
  RaceInfoNeighbours visor = harmless_hooks<RaceInfoNeighbours>();
  visor.tear_offs_on = [] { return 1; };
  visor.tear_offs_left = [] { return 10; };
  visor.tear_offs_start = [] { return 10; };
  RI_SetNeighbours(visor);
  qsshell_fonts_set_folders("data\\shell\\fonts\\", "data\\shell\\textures\\");
  ASSERT_NO_THROW(RI_Init());
  RI_Update(1);
  EXPECT_STREQ(ri_text_string("Laps.CurrentLap"), "baa");
  EXPECT_STREQ(ri_text_string("Laps.NumberLaps"), "baa");
  EXPECT_STREQ(ri_text_string("Position.CurrentPosition"), "bg");
  EXPECT_STREQ(ri_text_string("Position.Letters"), "TH");
  const struct {
    const char* text;
    const char* plate;
  } figures[] = {{"Laps.CurrentLap", "Laps.Underlay"},
                 {"Laps.NumberLaps", "Laps.Underlay"},
                 {"Position.CurrentPosition", "Position.Underlay"},
                 {"Position.Letters", "Position.Underlay"},
                 {"Position.NumberPositions", "Position.Underlay"},
                 {"TearOffs.CurrentTearOffs", "TearOffs.Underlay"},
                 {"TearOffs.StartingTearOffs", "TearOffs.Underlay"}};
  const float k = RI_GetScale();
  for (const auto& f : figures) {
    const RI_Text* t = ri_text(f.text);
    const RI_Icon* plate = ri_icon(f.plate);
    ASSERT_NE(t, nullptr) << f.text;
    ASSERT_NE(plate, nullptr) << f.plate;
    // The rims are 2 design units wide, the orange edge on the left 6.
    EXPECT_LE(text_right(t), plate->right - 8.0f * k) << f.text;
    EXPECT_GE(float(t->left), plate->left + 8.0f * k) << f.text;
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, DisplayLanguageTest,
                         ::testing::Values(LanguageCase{"english", 0}, LanguageCase{"french", 1},
                                           LanguageCase{"german", 2}, LanguageCase{"italian", 3},
                                           LanguageCase{"spanish", 4}),
                         case_name);

}  // namespace
