// The video pages' skid-mark and lighting commands: the rendering option
// they store, the text they write into the shell store and the toggle
// feeders that show the choice, all reached through the named tables.
#include "shell/video_options.h"

#include <ostream>
#include <string>

#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_internal.h"
#include "QS2DriverDirect3D8/d3d8_settings.h"
#include "shell/named_functions.h"
#include "store/store.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/case_names.h"

namespace {

D3D8MemorySettings g_render;
D3D8Settings* open_render(const char*, std::string*) { return new D3D8MemorySettings(g_render); }
D3D8Settings* no_game() { return nullptr; }
const D3D8StoreLink kRenderLink = {open_render, no_game};

class VideoOptionsTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    use_texts(
        "438 = \"Off\"\n342 = \"Low\"\n356 = \"Medium\"\n263 = \"High\"\n"
        "213 = \"Very high\"\n402 = \"Basic\"\n");
    g_render = D3D8MemorySettings{};
    d3d8_options_reset_module();
  }
  void TearDown() override {
    d3d8_options_reset_module();
    D3D8_SetStoreLink(nullptr);
    ShellFixture::TearDown();
  }
  // The rendering options as "render.str" holds them at the start.
  static void open_options() {
    D3D8_SetStoreLink(&kRenderLink);
    d3d8_options_reset_module();
    D3D8_ReadOptions();
  }
  static int option(const char* section, const char* key) {
    return D3D8_GetOptionsStore()->get_int(section, key, -1);
  }
  std::string video_text(const char* key) {
    store_push_section(store(), "video options");
    const std::string text = store_get_string(store(), key, "(none)");
    store_pop_section(store());
    return text;
  }
};

struct SkidmarkCase {
  const char* name;
  int level;
  const char* text;
};
void PrintTo(const SkidmarkCase& c, std::ostream* os) { *os << c.name; }
class SkidmarkCommand : public VideoOptionsTest,
                        public ::testing::WithParamInterface<SkidmarkCase> {};

TEST_P(SkidmarkCommand, StoresTheLevelWritesItsTextAndLightsItsToggle) {
  const SkidmarkCase& c = GetParam();
  open_options();
  const std::string command = "set_skidmark_level_" + std::to_string(c.level);
  ASSERT_NE(named_command(command.c_str()), nullptr);
  named_command(command.c_str())();
  EXPECT_EQ(option("misc", "skidmarks"), c.level);
  EXPECT_EQ(video_text("skidmark string"), c.text);
  ShellToggleFeederFn shown = named_toggle_feeder("get_skidmark_level");
  ASSERT_NE(shown, nullptr);
  for (int n = 0; n <= 4; ++n) EXPECT_EQ(shown(n), n == c.level ? 1 : 0) << "toggle " << n;
}

const SkidmarkCase kSkidmarkCases[] = {{"none", 0, "Off"},
                                       {"low", 1, "Low"},
                                       {"medium", 2, "Medium"},
                                       {"high", 3, "High"},
                                       {"highest", 4, "Very high"}};
INSTANTIATE_TEST_SUITE_P(Levels, SkidmarkCommand, ::testing::ValuesIn(kSkidmarkCases), case_name);

TEST_F(VideoOptionsTest, TheSkidmarkTextFollowsTheStoredLevel) {
  // Unset, the level reads as the default 2.
  open_options();
  update_skidmark_text();
  EXPECT_EQ(video_text("skidmark string"), "Medium");
  EXPECT_EQ(get_skidmark_level(2), 1);
  // A level no command sets has no text.
  g_render.set_int("misc", "skidmarks", 7);
  open_options();
  update_skidmark_text();
  EXPECT_EQ(video_text("skidmark string"), "");
  EXPECT_EQ(get_skidmark_level(7), 1);
  EXPECT_EQ(get_skidmark_level(2), 0);
}

TEST_F(VideoOptionsTest, LightingDetailIsStoredAndShown) {
  open_options();
  EXPECT_EQ(get_lighting_detail_level(0), 1);  // low by default
  named_command("SetHighLightingDetail")();
  EXPECT_EQ(option("lighting", "detail level"), 1);
  EXPECT_EQ(video_text("lighting detail"), "High");
  ShellToggleFeederFn shown = named_toggle_feeder("get_lighting_detail_level");
  EXPECT_EQ(shown(1), 1);
  EXPECT_EQ(shown(0), 0);
  named_command("SetLowLightingDetail")();
  EXPECT_EQ(option("lighting", "detail level"), 0);
  EXPECT_EQ(video_text("lighting detail"), "Basic");
  EXPECT_EQ(shown(0), 1);
}

TEST_F(VideoOptionsTest, WithoutRenderingOptionsTheDefaultsShow) {
  // Before the driver has read its options nothing is stored.
  set_skidmark_level_3();
  EXPECT_EQ(get_skidmark_level(2), 1);
  EXPECT_EQ(video_text("skidmark string"), "Medium");
  SetHighLightingDetail();
  EXPECT_EQ(get_lighting_detail_level(0), 1);
}

}  // namespace
