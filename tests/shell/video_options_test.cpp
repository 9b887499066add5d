// The video pages' skid-mark and lighting commands: the rendering option
// they store, the text they write into the shell store and the toggle
// feeders that show the choice, all reached through the named tables.
#include "shell/video_options.h"

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_internal.h"
#include "QS2DriverDirect3D8/d3d8_settings.h"
#include "platform/gfx_record.h"
#include "shell/menu_file.h"
#include "shell/named_functions.h"
#include "store/store.h"
#include "tests/shell/menu_fixture.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/case_names.h"

namespace {

namespace gfx = plat::gfx;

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

// The chosen "W x H" text becomes the stored mode: the leading number, then
// the next number after the characters between.
TEST_F(VideoOptionsTest, TheChosenResolutionTextIsStoredAsTheMode) {
  open_options();
  store_push_section(store(), "group sections");
  const char* devices[] = {"video device 0"};
  store_set_string_array(store(), "video device", devices, 1);
  store_pop_section(store());
  store_push_section(store(), "group index");
  store_set_int(store(), "video device", 0);
  store_pop_section(store());
  store_push_section(store(), "video device 0");
  store_set_string(store(), "screen resolution", "1024 x 768");
  store_set_int(store(), "current colour depth index", 1);
  store_pop_section(store());
  named_command("UpdateVideoOptions")();
  EXPECT_EQ(option("display", "stored width"), 1024);
  EXPECT_EQ(option("display", "stored height"), 768);
  EXPECT_EQ(option("display", "stored colour depth"), 32);
  EXPECT_EQ(option("display", "adapter index"), 0);
}

struct WrapCase {
  const char* name;
  const char* text;
  int width;
  std::vector<std::string> lines;
};
void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }
class WrapText : public VideoOptionsTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(WrapText, CutsBeforeAWordThatWouldBeSplit) {
  const WrapCase& c = GetParam();
  char** lines = nullptr;
  const int n = wrap_text_lines(c.text, c.width, &lines);
  std::vector<std::string> got;
  for (int i = 0; i < n; ++i) got.emplace_back(lines[i]);
  std::free(lines);
  EXPECT_EQ(got, c.lines);
}

const WrapCase kWrapCases[] = {
    {"fits", "Software rasteriser", 20, {"Software rasteriser"}},
    {"word_moves_down",
     "Software rasteriser (headless)",
     20,
     {"Software rasteriser", "(headless)"}},
    {"long_word_is_cut", "Abcdefghijklmnopqrstuvwxyz", 10, {"Abcdefghij", "klmnopqrst", "uvwxyz"}},
    {"empty", "", 20, {}},
};
INSTANTIATE_TEST_SUITE_P(Texts, WrapText, ::testing::ValuesIn(kWrapCases), case_name);

TEST_F(VideoOptionsTest, WrappingToNoWidthIsFatal) {
  char** lines = nullptr;
  EXPECT_FATAL(wrap_text_lines("text", 0, &lines), "Can't wrap text to 0 characters.");
}

TEST_F(VideoOptionsTest, AnUnknownVideoOptionIsFatal) {
  open_options();
  EXPECT_FATAL(get_video_option(10), "get video option: invalid param 10");
}

// The video pages on a graphics layer of two adapters: one with 16- and
// 32-bit modes, one with 16-bit modes only. The groups list what the layer
// offers, the depth steps move between the lists, and the apply button
// shows for another adapter than the one in use.
class VideoModeList : public VideoOptionsTest {
 protected:
  void SetUp() override {
    VideoOptionsTest::SetUp();
    gfx::recorder_reset();
    gfx::RecordConfig& config = gfx::recorder().config;
    gfx::RecordAdapter second = config.adapters[0];
    second.description = "Second card with a long name that wraps";
    second.modes = {{640, 480, 60, gfx::FMT_R5G6B5}, {1024, 768, 60, gfx::FMT_R5G6B5}};
    config.adapters[0].modes = {{640, 480, 60, gfx::FMT_R5G6B5},
                                {800, 600, 60, gfx::FMT_R5G6B5},
                                {1280, 1024, 60, gfx::FMT_X8R8G8B8},
                                {800, 600, 60, gfx::FMT_X8R8G8B8}};
    config.adapters.push_back(second);
    gfx::backend_set(gfx::backend_recording());
    d3d8_device_reset_module();
    g_render.set_int("display", "stored width", 800);
    g_render.set_int("display", "stored height", 600);
    MenuSource src = pages({"OptionsVideo", "OptionsVideoMore"});
    for (const char* b : {"pbApply", "pbNextMultisampling", "pbPrevMultisampling",
                          "pbHighResTextures", "pb32BitTextures"}) {
      src.pages[0].controls.push_back(fixture_control(kControlImage, std::string("pic") + b));
      src.pages[0].buttons.push_back(fixture_button(kButtonPlain, b, {std::string("pic") + b}));
    }
    src.pages[1].controls.push_back(fixture_control(kControlImage, "picEnv"));
    src.pages[1].buttons.push_back(fixture_button(kButtonPlain, "pbEnvMapping", {"picEnv"}));
    load(src);
    open_options();
  }
  void TearDown() override {
    d3d8_device_reset_module();
    gfx::backend_set(nullptr);
    VideoOptionsTest::TearDown();
  }
  std::vector<std::string> list(const char* section, const char* key) {
    store_push_section(store(), section);
    int n = 0;
    const char* const* v = store_get_string_array(store(), key, &n, nullptr);
    std::vector<std::string> out(v, v + (v ? n : 0));
    store_pop_section(store());
    return out;
  }
  std::string text(const char* section, const char* key) {
    store_push_section(store(), section);
    const std::string v = store_get_string(store(), key, "(none)");
    store_pop_section(store());
    return v;
  }
  int apply_shown() {
    const ShellButtonView v = qsshell_button(qsshell_find_button(page("OptionsVideo"), "pbApply"));
    return (v.flags & kButtonDisabled) ? 0 : 1;
  }
};

using Rows = std::vector<std::string>;

TEST_F(VideoModeList, TheGroupsListTheLayersAdaptersDepthsAndModes) {
  named_command("reset_video_options")();
  EXPECT_EQ(list("group sections", "video device"), (Rows{"video device 0", "video device 1"}));
  EXPECT_EQ(list("video device 0", "colour depths"), (Rows{"16 bit", "32 bit"}));
  EXPECT_EQ(list("video device 0", "bpp 16 resolutions"), (Rows{"640 x 480", "800 x 600"}));
  EXPECT_EQ(list("video device 0", "bpp 32 resolutions"), (Rows{"800 x 600", "1280 x 1024"}));
  EXPECT_EQ(list("video device 0", "avail resolutions"), (Rows{"640 x 480", "800 x 600"}));
  EXPECT_EQ(text("video device 0", "screen resolution"), "800 x 600");
  // The second card has one depth and its name on two lines.
  EXPECT_EQ(list("video device 1", "colour depths"), (Rows{"16 bit"}));
  EXPECT_EQ(list("video device 1", "bpp 32 resolutions"), (Rows{}));
  EXPECT_EQ(text("video device 1", "device name"), "Second card with a");
  EXPECT_EQ(text("video device 1", "device name 2"), "long name that wraps");
  EXPECT_EQ(apply_shown(), 0);

  // Up to 32 bits the chosen 800 x 600 stays; 32 bits is the top.
  named_command("NextColourDepth")();
  named_command("NextColourDepth")();
  EXPECT_EQ(text("video device 0", "current colour depth"), "32 bit");
  EXPECT_EQ(list("video device 0", "avail resolutions"), (Rows{"800 x 600", "1280 x 1024"}));
  EXPECT_EQ(text("video device 0", "screen resolution"), "800 x 600");
  EXPECT_EQ(option("display", "stored colour depth"), 32);
  // A mode the other list lacks gives way to that list's last.
  store_push_section(store(), "video device 0");
  store_set_string(store(), "screen resolution", "1280 x 1024");
  store_pop_section(store());
  named_command("PreviousColourDepth")();
  EXPECT_EQ(text("video device 0", "screen resolution"), "800 x 600");
  EXPECT_EQ(option("display", "stored colour depth"), 16);

  // Another adapter shows the apply button; the one in use hides it.
  store_push_section(store(), "group index");
  store_set_int(store(), "video device", 1);
  store_pop_section(store());
  named_command("update_apply_button")();
  EXPECT_EQ(apply_shown(), 1);
  store_push_section(store(), "group index");
  store_set_int(store(), "video device", 0);
  store_pop_section(store());
  named_command("update_apply_button")();
  EXPECT_EQ(apply_shown(), 0);
}

// A stored mode the display does not list (another display's) shows as
// the list's 640 x 480 with Apply offered, so the page never passes a mode
// off as the one in use that the next race would not get.
TEST_F(VideoModeList, AStoredModeTheDisplayLacksShowsApply) {
  D3D8_GetOptionsStore()->set_int("filtering", "setting", 2);  // not the first run
  D3D8_GetOptionsStore()->set_int("display", "stored width", 1600);
  D3D8_GetOptionsStore()->set_int("display", "stored height", 1200);
  video_options_test_reset();  // a new run of the program, on this display
  named_command("reset_video_options")();
  EXPECT_EQ(text("video device 0", "screen resolution"), "640 x 480");
  EXPECT_EQ(apply_shown(), 1);
  named_command("apply_video_options")();
  EXPECT_EQ(option("display", "stored width"), 640);
  EXPECT_EQ(option("display", "stored height"), 480);
  named_command("update_apply_button")();
  EXPECT_EQ(apply_shown(), 0);
}

}  // namespace
