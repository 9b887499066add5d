// The render options: clamping and write-back, validity of edited values,
// the depth-buffer choice, the texture survey and the store's misuse.
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "QS2DriverDirect3D8/d3d8_texturemgr.h"
#include "store/own_file.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/fatal.h"

namespace {

// Stored values outside the range are pulled to the nearer bound, 12 to 10 and -7 to -5. NAN has
// no nearer bound and becomes 3.0 instead. The corrected value is read back from the options store
// itself, which shows that it was written back.
TEST_F(DriverTest, EditedValuesAreClampedAndWrittenBack) {
  struct Case {
    const char* section;
    const char* key;
    float stored, written;
  } floats[] = {
      {"misc", "field of view divisor", 0.5f, 1.1f},
      {"misc", "field of view divisor", 12.0f, 10.0f},
      {"misc", "field of view divisor", NAN, 3.0f},
      {"filtering", "mipmap lod bias", -7.0f, -5.0f},
      {"filtering", "mipmap lod bias", 6.5f, 5.0f},
  };
  for (const Case& c : floats) {
    SCOPED_TRACE(testing::Message() << c.key << " " << c.stored);
    // The options may be read once per store, since a second read is fatal, so the fixture is
    // rebuilt for each case. The framework has already run SetUp, hence TearDown comes first, and
    // the last SetUp is left for the framework's own TearDown. Seeds must be set between SetUp and
    // start().
    TearDown();
    SetUp();
    seed.set_float(c.section, c.key, c.stored);
    start();
    EXPECT_FLOAT_EQ(optf(c.section, c.key), c.written);
  }
  TearDown();
  SetUp();
  seed.set_float("misc", "field of view divisor", 0.5f);
  start();
  // The angle is pi over the divisor: 0.5 is raised to 1.1, and 3.1416 / 1.1 gives 2.856 radians.
  EXPECT_NEAR(D3D8_GetFieldOfView(), 2.856f, 0.001f);

  // The refresh limit is held between 60 and 85, and the getter must agree with the value written
  // to the store. No device is started here; reading the options is enough.
  for (auto [stored, written] : {std::pair{100, 85}, {50, 60}, {72, 72}}) {
    TearDown();
    SetUp();
    seed.set_int("misc", "max refresh rate", stored);
    read_options();
    EXPECT_EQ(D3D8_GetMaxRefreshRate(), written);
    EXPECT_EQ(opt("misc", "max refresh rate"), written);
  }
}

// Unusable display values are replaced, not moved to the nearest usable one: a colour depth of 24
// becomes 16 and a stored width of 99999 becomes 640.
TEST_F(DriverTest, InvalidDisplayValuesFallBackToTheDefaults) {
  seed.set_int("display", "width", -800);
  seed.set_int("display", "height", 0);
  seed.set_int("display", "colour depth", 24);
  seed.set_int("display", "stored colour depth", 15);
  seed.set_int("display", "stored width", 99999);
  seed.set_int("display", "adapter index", -7);
  read_options();
  EXPECT_EQ(opt("display", "width"), 640);
  EXPECT_EQ(opt("display", "height"), 480);
  EXPECT_EQ(opt("display", "colour depth"), 16);
  EXPECT_EQ(opt("display", "stored colour depth"), 16);
  EXPECT_EQ(opt("display", "stored width"), 640);
  EXPECT_EQ(opt("display", "adapter index"), -1);
  // The device must be made from the corrected values: 640 wide, and a 16-bit back buffer for the
  // replaced colour depth.
  start();
  EXPECT_EQ(rec().last_params.back_buffer_width, 640u);
  EXPECT_EQ(rec().last_params.back_buffer_format, gfx::FMT_R5G6B5);
}

// A setting is lowered to what the card can do: 3 without anisotropy becomes 2. An unknown setting
// becomes 2 as well (the case of 9), and 1 when the card has no mipmaps (the case of -1).
TEST_F(DriverTest, FilteringSettings) {
  struct Case {
    int stored;
    bool anisotropy, mipmaps;
    int written;
    uint32_t min, mag, mip;
  } cases[] = {
      {0, true, true, 0, gfx::TEXF_POINT, gfx::TEXF_POINT, gfx::TEXF_POINT},
      {1, true, true, 1, gfx::TEXF_LINEAR, gfx::TEXF_LINEAR, gfx::TEXF_POINT},
      {3, true, true, 3, gfx::TEXF_ANISOTROPIC, gfx::TEXF_ANISOTROPIC, gfx::TEXF_LINEAR},
      {3, false, true, 2, gfx::TEXF_LINEAR, gfx::TEXF_LINEAR, gfx::TEXF_LINEAR},
      {-1, true, false, 1, gfx::TEXF_LINEAR, gfx::TEXF_LINEAR, gfx::TEXF_POINT},
      {9, true, true, 2, gfx::TEXF_LINEAR, gfx::TEXF_LINEAR, gfx::TEXF_LINEAR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    TearDown();
    SetUp();
    // SetUp makes a fresh recorder configuration, so the capabilities are cut after it, and before
    // start() lets the driver look at them.
    gfx::Caps& caps = rec().config.adapters[0].caps;
    if (!c.anisotropy) caps.raster_caps &= ~gfx::PRASTERCAPS_ANISOTROPY;
    if (!c.mipmaps) caps.texture_caps &= ~gfx::PTEXTURECAPS_MIPMAP;
    seed.set_int("filtering", "setting", c.stored);
    seed.set_int("filtering", "max anisotropy", 99);
    start();
    EXPECT_EQ(opt("filtering", "setting"), c.written);
    EXPECT_EQ(rec().stage_states[0][gfx::TSS_MINFILTER], c.min);
    EXPECT_EQ(rec().stage_states[0][gfx::TSS_MAGFILTER], c.mag);
    EXPECT_EQ(rec().stage_states[0][gfx::TSS_MIPFILTER], c.mip);
    // The anisotropy limit is checked just for the case that ends at setting 3, where the stored
    // 99 is cut to 8.
    if (c.written == 3) {
      EXPECT_EQ(opt("filtering", "max anisotropy"), 8);  // the card's maximum
    }
  }
}

TEST_F(DriverTest, DepthBufferChoice) {
  struct Case {
    int setting;
    // The back buffer format decides the result for setting 3: D16 beside R5G6B5, D32 beside
    // X8R8G8B8. Settings 0, 1 and 2 give D16, D24X8 and D32 although the back buffers here have
    // the other depth.
    gfx::Format back;
    bool refuse32;
    gfx::Format want;
  } cases[] = {
      {0, gfx::FMT_X8R8G8B8, false, gfx::FMT_D16}, {1, gfx::FMT_R5G6B5, false, gfx::FMT_D24X8},
      {2, gfx::FMT_R5G6B5, false, gfx::FMT_D32},   {3, gfx::FMT_R5G6B5, false, gfx::FMT_D16},
      {7, gfx::FMT_R5G6B5, false, gfx::FMT_D16},   {3, gfx::FMT_X8R8G8B8, false, gfx::FMT_D32},
      {4, gfx::FMT_R5G6B5, true, gfx::FMT_D24X8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    TearDown();
    SetUp();
    // With D32 refused as a depth surface, setting 4 has to end at D24X8 rather than fail.
    if (c.refuse32)
      rec().config.refused_formats = {{gfx::USAGE_DEPTHSTENCIL, gfx::RTYPE_SURFACE, gfx::FMT_D32}};
    seed.set_int("z buffer", "setting", c.setting);
    read_options();
    // The choice is asked for directly with the case's back buffer format, so no device is started
    // and the colour depth option plays no part.
    D3D8_CreateDirect3D();
    gfx::Format f = gfx::FMT_UNKNOWN;
    EXPECT_TRUE(D3D8_ChooseDepthFormat(c.back, &f));
    EXPECT_EQ(f, c.want);
  }
}

TEST_F(DriverTest, TextureSurveyAndLimits) {
  // The option asks for 32-bit textures, but the card below refuses R8G8B8, X8R8G8B8 and A8R8G8B8,
  // so the survey has to switch it off in the store and in the manager alike. A4R4G4B4 is not
  // refused and must still be found.
  seed.set_int("textures", "32 bit textures", 1);
  for (gfx::Format f : {gfx::FMT_R8G8B8, gfx::FMT_X8R8G8B8, gfx::FMT_A8R8G8B8, gfx::FMT_A8R3G3B2})
    rec().config.refused_formats.push_back({0, gfx::RTYPE_TEXTURE, f});
  start();
  CTextureManager& tm = D3D8_TextureManager();
  EXPECT_EQ(opt("textures", "32 bit textures"), 0);
  EXPECT_FALSE(tm.use_32bit_textures);
  EXPECT_FALSE(tm.has_32bit_format);
  EXPECT_FALSE(tm.has_a8r3g3b2);
  EXPECT_TRUE(tm.has_a4r4g4b4);
  EXPECT_EQ(opt("textures", "max resolution"), 0);  // -1 is written as 0
  EXPECT_EQ(tm.GetMaxTextureResolution(), 512u);
  EXPECT_EQ(opt("alpha", "blending supported"), 1);
  EXPECT_EQ(opt("alpha", "testing supported"), 1);

  TearDown();
  SetUp();
  // With high res textures off, a stored limit of 300 becomes 256, both in the store and in the
  // manager's answer.
  seed.set_int("textures", "max resolution", 300);
  seed.set_int("textures", "high res textures", 0);
  start();
  EXPECT_EQ(opt("textures", "max resolution"), 256);
  EXPECT_EQ(D3D8_TextureManager().GetMaxTextureResolution(), 256u);
}

// The return value tells whether the feature is in use, the out parameter whether the card has it.
// Blending is switched off but supported; testing is unsupported because LESS is the one alpha
// comparison left.
TEST_F(DriverTest, AlphaOptionsFollowTheCaps) {
  rec().config.adapters[0].caps.alpha_cmp_caps = gfx::PCMPCAPS_LESS;
  seed.set_int("alpha", "blending enabled", 0);
  start();
  bool supported = false;
  EXPECT_FALSE(D3D8_AlphaBlendingEnabled(&supported));
  EXPECT_TRUE(supported);
  EXPECT_FALSE(D3D8_AlphaTestingEnabled(&supported));
  EXPECT_FALSE(supported);
  EXPECT_EQ(opt("alpha", "testing supported"), 0);
}

// The order matters: the first two calls need a module that has read nothing yet, the third one
// that has read its store once.
TEST_F(DriverTest, StoreMisuseIsFatal) {
  EXPECT_FATAL(D3D8_ApplyOptions(), "Rendering options store checked before loading.");
  EXPECT_FATAL(D3D8_IsAdapterChosen(),
               "Rendering options store is not in memory and cannot be used.");
  read_options();
  EXPECT_FATAL(D3D8_ReadOptions(), "Rendering options store read twice.");
  // A loader reports failure by returning null and leaving the reason in *error; the fatal message
  // puts that reason after the file's name.
  static const D3D8StoreLink failing = {[](const char*, std::string* error) -> D3D8Settings* {
                                          *error = "line 3: bad key";
                                          return nullptr;
                                        },
                                        []() -> D3D8Settings* { return nullptr; }};
  // Without this reset the next read would stop at "read twice" and never reach the failing
  // loader.
  d3d8_options_reset_module();
  D3D8_SetStoreLink(&failing);
  EXPECT_FATAL(D3D8_ReadOptions(), "Failed to load data\\render.str: line 3: bad key");
}

// The render options are the game's own file: a damaged one never locks the
// player out. It is kept aside and told with its line, and the options
// start from the driver's defaults.
TEST_F(DriverTest, ABrokenRenderOptionsFileIsSetAsideAndToldWithItsLine) {
  TempDir dir;
  ScopedChdir in(dir.path());
  ASSERT_EQ(system("mkdir -p data"), 0);
  // The third line lacks its closing bracket, while the two before it are well formed.
  write_file_text("data/render.str", "[display]\r\nwidth = 640\r\n[broken\r\n");
  D3D8_SetStoreLink(nullptr);  // the real settings store
  own_file_test_reset();
  MsgBoxCapture boxes;
  D3D8_ReadOptions();
  ASSERT_NE(D3D8_GetOptionsStore(), nullptr);
  EXPECT_EQ(D3D8_GetOptionsStore()->get_int("display", "width", -1), -1);
  EXPECT_TRUE(std::filesystem::exists("data/render.str.damaged"));
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_NE(boxes.boxes()[0].text.find("line 3"), std::string::npos) << boxes.boxes()[0].text;
  d3d8_options_reset_module();
}

TEST_F(DriverTest, FormatNames) {
  EXPECT_STREQ(D3D8_FormatName(gfx::FMT_A8R3G3B2), "D3DFMT_A8R3G3B2");
  // A value outside the known formats still yields a printable string, not a null pointer.
  EXPECT_STREQ(D3D8_FormatName(gfx::Format(999)), "unknown");
}

}  // namespace
