// Adapters and display modes, the mode set with its retries and fallbacks,
// the lost-device road, first-run defaults, gamma and capability queries.
#include <cstdlib>

#include "tests/support/driver_fixture.h"
#include "tests/support/fatal.h"

namespace {

using Lines = std::vector<std::string>;

// `count` is read after the call that fills it (a reference, not a copy).
std::vector<std::string> rows(char** table, const int& count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.emplace_back(table[i]);
  // The caller owns the table and releases it with one std::free, so the rows are copied into
  // strings first.
  std::free(table);
  return out;
}

gfx::DisplayMode mode(uint32_t w, uint32_t h, uint32_t hz, gfx::Format f) { return {w, h, hz, f}; }

TEST_F(DriverTest, ModeListsAreSortedSplitByDepthAndHoldFiveDigitSizes) {
  read_options();
  // Deliberately unsorted. In 16 bit, 640 x 480 has 100, 75 and 85 Hz; the 60 Hz entry is 32 bit.
  rec().config.adapters[0].modes = {
      mode(1024, 768, 60, gfx::FMT_X8R8G8B8), mode(640, 480, 100, gfx::FMT_R5G6B5),
      mode(640, 480, 75, gfx::FMT_R5G6B5),    mode(12800, 10240, 60, gfx::FMT_X8R8G8B8),
      mode(640, 480, 60, gfx::FMT_X8R8G8B8),  mode(800, 600, 85, gfx::FMT_R5G6B5),
      mode(640, 480, 85, gfx::FMT_R5G6B5),    mode(1600, 1200, 120, gfx::FMT_X8R8G8B8),
  };
  int count = 0, selected = -1;
  EXPECT_EQ(rows(GetResolutionList(0, 16, &count, 800, 600, &selected), count),
            (Lines{"640 x 480", "800 x 600"}));
  EXPECT_EQ(selected, 1);
  // Sizes sort as numbers, so 640 precedes 1024. 1600 x 1200 is absent because its one rate, 120
  // Hz, is above 85.
  EXPECT_EQ(rows(GetResolutionList(0, 32, &count, 999, 999, &selected), count),
            (Lines{"640 x 480", "1024 x 768", "12800 x 10240"}));
  EXPECT_EQ(selected, 0);  // not listed: the 640 x 480 entry
  EXPECT_EQ(rows(GetColourDepthList(0, &count), count), (Lines{"16 bit", "32 bit"}));
  // The highest listed rate not above the limit; modes above 85 Hz were dropped.
  EXPECT_EQ(FindRefreshRate(0, 640, 480, 16, 85), 85u);
  // With 85 too high for a limit of 80, the next rate down is 75.
  EXPECT_EQ(FindRefreshRate(0, 640, 480, 16, 80), 75u);
  EXPECT_EQ(FindRefreshRate(0, 640, 480, 16, 200), 85u);
  // Zero means no listed mode fits. FindRefreshRate also answers 0 for a depth of 24, where
  // GetResolutionList below is fatal.
  EXPECT_EQ(FindRefreshRate(0, 1600, 1200, 32, 200), 0u);
  EXPECT_EQ(FindRefreshRate(0, 640, 480, 24, 85), 0u);
  EXPECT_FATAL(GetResolutionList(1, 16, &count, 0, 0, &selected),
               "GetResolutionList: adapter 1 is out of range.");
  EXPECT_FATAL(GetResolutionList(0, 24, &count, 0, 0, &selected),
               "GetResolutionList: bit depth 24 is not valid.");
  EXPECT_FATAL(FindRefreshRate(3, 640, 480, 16, 85), "FindRefreshRate: Adapter 3 is out of range.");
}

TEST_F(DriverTest, AnAdapterWhoseModesAllExceed85HzKeepsThem) {
  read_options();
  // Dropping rates above 85 Hz would leave this adapter with no modes, so here the limit is not
  // applied.
  rec().config.adapters[0].modes = {mode(640, 480, 100, gfx::FMT_R5G6B5),
                                    mode(800, 600, 120, gfx::FMT_R5G6B5)};
  int count = 0, selected = 0;
  EXPECT_EQ(rows(GetResolutionList(0, 16, &count, 0, 0, &selected), count),
            (Lines{"640 x 480", "800 x 600"}));
  EXPECT_EQ(rows(GetColourDepthList(0, &count), count), (Lines{"16 bit"}));
}

TEST_F(DriverTest, OneSizeInBothDepthsIsListedForEach) {
  read_options();
  // Repeated sizes may be merged within one depth, not across depths, or the 32 bit list would
  // come out empty.
  rec().config.adapters[0].modes = {mode(640, 480, 60, gfx::FMT_R5G6B5),
                                    mode(640, 480, 60, gfx::FMT_X8R8G8B8)};
  int count = 0, selected = 0;
  EXPECT_EQ(rows(GetResolutionList(0, 32, &count, 0, 0, &selected), count), (Lines{"640 x 480"}));
}

TEST_F(DriverTest, AdapterNamesAndStoredChoices) {
  // seed fills the option store before read_options; later changes go through opts(), the store in
  // use.
  seed.set_int("display", "adapter index", 0);
  read_options();
  rec().config.adapters.push_back(rec().config.adapters[0]);
  rec().config.adapters[1].description = "Second card";
  int count = 0, stored = -1;
  EXPECT_EQ(rows(D3D8_GetAdapterNames(&count, &stored), count),
            (Lines{"Recording adapter", "Second card"}));
  EXPECT_EQ(stored, 0);
  EXPECT_TRUE(D3D8_IsAdapterChosen());
  // An index of -1 stands for no choice made.
  opts().set_int("display", "adapter index", -1);
  EXPECT_FALSE(D3D8_IsAdapterChosen());
  opts().set_int("display", "stored colour depth", 24);
  int depth = 0;
  std::free(D3D8_GetAdapterColourDepths(0, &count, &depth));
  // A stored depth other than 16 or 32 reads as 16; storing 8 below is turned into 16 in the same
  // way.
  EXPECT_EQ(depth, 16);
  D3D8_StoreVideoMode(1024, 768, 8);
  EXPECT_EQ(opt("display", "stored width"), 1024);
  EXPECT_EQ(opt("display", "stored colour depth"), 16);
}

TEST_F(DriverTest, VideoModeForNextUse) {
  read_options();
  D3D8_SetVideoModeForNextUse(640, 480, 16);  // the defaults: nothing differs
  // -12345 is what opt gives while nothing has written the key, so the flag is untouched.
  EXPECT_EQ(opt("display", "mode changed"), -12345);
  D3D8_SetVideoModeForNextUse(0, 600, 32);  // a zero: the stored mode, none stored: 640x480x16
  EXPECT_EQ(opt("display", "mode changed"), -12345);
  D3D8_StoreVideoMode(800, 600, 32);
  // The stored 800x600x32 replaces the zeros and differs from the current 640x480x16, so the
  // options are written and the change is flagged.
  D3D8_SetVideoModeForNextUse(0, 0, 0);
  EXPECT_EQ(opt("display", "width"), 800);
  EXPECT_EQ(opt("display", "colour depth"), 32);
  EXPECT_EQ(opt("display", "mode changed"), 1);
  D3D8_SetVideoModeForNextUse(1024, 768, 24);
  EXPECT_EQ(opt("display", "colour depth"), 16);
}

TEST_F(DriverTest, ModeSetBuildsPresentationParametersFromTheOptions) {
  seed.set_int("display", "width", 800);
  seed.set_int("display", "height", 600);
  seed.set_int("display", "colour depth", 32);
  // Not waiting for refresh becomes the immediate presentation interval, and turning hardware tnl
  // off below becomes software vertex processing.
  seed.set_int("display", "wait for refresh", 0);
  seed.set_int("misc", "hardware tnl", 0);
  start();
  const gfx::PresentParameters& p = rec().last_params;
  EXPECT_EQ(p.back_buffer_width, 800u);
  EXPECT_EQ(p.back_buffer_format, gfx::FMT_X8R8G8B8);
  EXPECT_EQ(p.fullscreen_refresh_rate, 75u);  // "max refresh rate" 75
  EXPECT_EQ(p.fullscreen_presentation_interval, gfx::PRESENT_INTERVAL_IMMEDIATE);
  EXPECT_FALSE(p.windowed);
  EXPECT_TRUE(p.enable_auto_depth_stencil);
  EXPECT_EQ(p.auto_depth_stencil_format, gfx::FMT_D32);  // setting 3 on 32 bit: best available
  EXPECT_EQ(rec().last_behaviour, gfx::CREATE_SOFTWARE_VERTEXPROCESSING);
  EXPECT_EQ(D3D8_GetAlphaBatchThreshold(), 4);
  EXPECT_EQ(D3D8_GetBackBufferFormat(), gfx::FMT_X8R8G8B8);
  // The test did not seed this rate; the mode set stores the value it used.
  EXPECT_EQ(opt("misc", "max refresh rate"), 75);  // written back
}

TEST_F(DriverTest, SecondInitAndAnUnchangedModeTouchNothing) {
  start();
  // start() leaves the log empty, so an empty log here proves that the second call made no logged
  // device call.
  D3D8_InitGraphSystem(0);
  EXPECT_TRUE(rec().log.empty());
  // The mode set compares its parameters with those in force and returns OK without a reset when
  // they match.
  EXPECT_EQ(D3D8_SetDisplayMode(0), gfx::OK);
  EXPECT_TRUE(rec().log.empty());
  EXPECT_EQ(rec().creates, 1);
  // Another lockable flag resets the device.
  EXPECT_EQ(D3D8_SetDisplayMode(1), gfx::OK);
  EXPECT_EQ(rec().resets, 1);
  EXPECT_EQ(rec().last_params.flags, gfx::PRESENTFLAG_LOCKABLE_BACKBUFFER);
}

TEST_F(DriverTest, AdapterIndexOutsideTheListUsesAdapterZero) {
  for (int index : {1, 5, -1}) {
    SCOPED_TRACE(index);
    // The fixture is rebuilt for each index, because a second init on a running driver does
    // nothing and would leave the first result in place.
    TearDown();
    SetUp();
    seed.set_int("display", "adapter index", index);
    start();
    EXPECT_EQ(rec().last_adapter, 0u);
  }
}

TEST_F(DriverTest, RefusedRefreshRatesAreRetriedDownToTheDevicesChoice) {
  seed.set_int("misc", "max refresh rate", 85);
  rec().config.refused_refresh_rates = {85, 75};
  start();
  // 85 and 75 are refused in turn, and 60 opens.
  EXPECT_EQ(rec().last_params.fullscreen_refresh_rate, 60u);
  TearDown();
  SetUp();
  rec().config.refused_refresh_rates = {75, 60};
  start();
  EXPECT_EQ(rec().last_params.fullscreen_refresh_rate, 0u);
  // The rebuilt fixture starts from the default limit of 75, so the three creations are 75, 60 and
  // then 0, which leaves the rate to the device.
  EXPECT_EQ(rec().creates, 3);
}

TEST_F(DriverTest, MultisamplingStepsDownAndIsWrittenBack) {
  struct Case {
    std::vector<uint32_t> card;
    int stored, lockable, want_samples, want_enabled;
  } cases[] = {
      {{2, 4}, 5, 0, 4, 1},
      {{}, 5, 0, 0, 0},
      {{2, 4}, 0, 0, 2, 1},  // 0 reads as 2
      {{2, 4}, 4, 1, 4, 1},  // lockable: never multisampled, nothing written
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    TearDown();
    SetUp();
    rec().config.multisample_counts = c.card;
    seed.set_int("multisampling", "enabled", 1);
    seed.set_int("multisampling", "num samples", c.stored);
    start(c.lockable);
    // Direct3D 8 does not allow a lockable back buffer to be multisampled, so the type must be 0
    // even though the options ask for 4.
    EXPECT_EQ(rec().last_params.multisample_type, c.lockable ? 0u : uint32_t(c.want_samples));
    if (!c.lockable) {
      EXPECT_EQ(opt("multisampling", "num samples"), c.want_samples);
    }
    EXPECT_EQ(opt("multisampling", "enabled"), c.want_enabled);
  }
}

// A mode the player chose that will not open falls back to the last mode
// that opened in this run, not to the smallest.
TEST_F(DriverTest, AFailedModeFallsBackToTheLastModeThatOpened) {
  seed.set_int("display", "width", 800);
  seed.set_int("display", "height", 600);
  start();
  EXPECT_EQ(D3D8_ModeFellBack(), 0);
  // The remembered 800x600 outlives the shutdown, which is what the next init falls back to.
  D3D8_KillGraphSystem();
  opts().set_int("display", "width", 1024);
  opts().set_int("display", "height", 768);
  opts().set_int("display", "mode changed", 1);
  // Results are used up in order: the 1024x768 attempt fails and the following one succeeds.
  rec().config.mode_set_results = {gfx::ERR_OUTOFVIDEOMEMORY};
  D3D8_InitGraphSystem(0);
  EXPECT_EQ(D3D8_ModeFellBack(), 1);
  EXPECT_EQ(rec().last_params.back_buffer_width, 800u);
  // The options take the mode that really opened, replacing the one that failed.
  EXPECT_EQ(opt("display", "width"), 800);
  EXPECT_EQ(opt("display", "height"), 600);
}

TEST_F(DriverTest, FailedModeFallsBackTo640x480x16ThenCardErrors) {
  seed.set_int("display", "width", 1024);
  seed.set_int("display", "height", 768);
  // No mode has opened yet in this run, so the fallback is the smallest one.
  rec().config.mode_set_results = {gfx::ERR_OUTOFVIDEOMEMORY};
  start();
  EXPECT_EQ(rec().last_params.back_buffer_width, 640u);
  EXPECT_EQ(opt("display", "width"), 640);

  TearDown();
  SetUp();
  // The requested mode and the fallback both fail, so nothing is left to try. The last sentence of
  // the message is the text for the error code.
  rec().config.mode_set_results = {gfx::E_FAIL_, gfx::E_FAIL_};
  // The options are read without start(), so that the failing init runs inside EXPECT_FATAL.
  read_options();
  EXPECT_FATAL(D3D8_InitGraphSystem(0),
               "There was an error while trying to start up Direct3D8 on your video card.\n\n"
               "Please try updating your video card drivers, or reinstalling DirectX 8.  If this "
               "doesn't help, contact your computer manufacturer.\n\nDirect3D8 error message:\n\n"
               "An undetermined error occurred inside the Direct3D subsystem.");

  TearDown();
  SetUp();
  // Setting 0 asks for a 16 bit depth buffer, the very format refused below, and no other is
  // tried.
  seed.set_int("z buffer", "setting", 0);
  rec().config.refused_formats = {{gfx::USAGE_DEPTHSTENCIL, gfx::RTYPE_SURFACE, gfx::FMT_D16}};
  read_options();
  EXPECT_FATAL(D3D8_InitGraphSystem(0),
               "Your video card does not support a valid Z buffer setting.\n\nPlease try updating "
               "your video card drivers, or reinstalling DirectX 8.  If this doesn't help, contact "
               "your computer manufacturer.");
  // The flag stays set although the start ended in a fatal error.
  EXPECT_EQ(opt("display", "mode changed"), 1);
}

TEST_F(DriverTest, CapsFailuresAreCardErrors) {
  // The hardware caps query fails while a reference device exists, which is reported as missing
  // hardware rendering. With reference_device false further down, the general error appears
  // instead.
  rec().config.adapters[0].caps_result = gfx::ERR_NOTAVAILABLE;
  read_options();
  EXPECT_FATAL(D3D8_InitGraphSystem(0),
               "Your video card does not support hardware rendering.  RVA2 requires hardware "
               "rendering support.\n\nPlease try updating your video card drivers, or reinstalling "
               "DirectX 8.  If this doesn't help, contact your computer manufacturer.");
  TearDown();
  SetUp();
  rec().config.adapters[0].caps_result = gfx::ERR_NOTAVAILABLE;
  rec().config.adapters[0].reference_device = false;
  read_options();
  try {
    LeaksOfFatalPathIgnored fatal_path;
    D3D8_InitGraphSystem(0);
    ADD_FAILURE();
  } catch (const FatalError& e) {
    // rfind from position 0 tests for a prefix; the rest of the message is left open, which is why
    // EXPECT_FATAL with its full text is not used.
    EXPECT_EQ(std::string(e.what()).rfind("Direct3D8 returned an unexpected error", 0), 0u);
  }
}

TEST_F(DriverTest, MissingBackendAndObjectAreFatal) {
  static const gfx::Backend no_entry = {"none", nullptr};
  read_options();
  gfx::backend_set(&no_entry);
  EXPECT_FATAL(D3D8_CreateDirect3D(), "Couldn't get a Direct3D function address from the DLL.");
  // The recording backend goes back in first, so that the object creation itself is what fails
  // next and later teardown has a working backend.
  gfx::backend_set(gfx::backend_recording());
  rec().config.fail_object_creation = true;
  EXPECT_FATAL(D3D8_CreateDirect3D(), "Direct3D8 object creation failed.");
}

TEST_F(DriverTest, LostDeviceDeactivatesAndWaitsForReset) {
  start();
  rec().config.lost = true;
  EXPECT_FALSE(D3D8_IsDeviceAvailable());
  EXPECT_EQ(D3D8_Present(), 77);  // what the window procedure returned
  ASSERT_EQ(activations.size(), 1u);
  EXPECT_EQ(activations[0], 0u);  // the inactive flag
  // The two calls together add one activation, not two.
  D3D8_SetState(15);
  D3D8_SetState(16);
  EXPECT_EQ(activations.size(), 2u);
  // The device is still lost but may be reset, and that already counts as available; the reset
  // itself happens in D3D8_Resume.
  rec().config.resettable = true;
  EXPECT_TRUE(D3D8_IsDeviceAvailable());
  D3D8_Suspend();
  D3D8_Resume();
  EXPECT_EQ(rec().resets, 1);
  EXPECT_FALSE(rec().config.lost);
  EXPECT_EQ(D3D8_Present(), gfx::OK);
  // Killing with a lost device leaves the fog states alone.
  rec().config.lost = true;
  rec().clear_log();
  D3D8_KillGraphSystem();
  EXPECT_TRUE(rec().lines("SetRenderState(FOG").empty());
}

TEST_F(DriverTest, ResumeReappliesPointFilteringAndRecreatesStreams) {
  start();
  D3D8_SetState(34);
  D3D8_Resume();
  EXPECT_EQ(rec().stage_states[0][gfx::TSS_MINFILTER], gfx::TEXF_POINT);
  // The log was empty after start(), so these four buffers were created again and are not the ones
  // from startup.
  EXPECT_EQ(rec().lines("CreateVertexBuffer").size(), 4u);
}

TEST_F(DriverTest, FirstRunDefaultsAreWrittenOnceOnly) {
  // The game's intro flag, together with an option store that has no defaults yet, marks a first
  // run.
  game.set_int("game logic options", "show intro screen", 1);
  read_options();
  D3D8_CreateDirect3D();
  EXPECT_EQ(opt("filtering", "setting"), 2);
  EXPECT_EQ(opt("display", "width"), 800);
  EXPECT_EQ(opt("misc", "skidmarks"), 3);
  EXPECT_EQ(opt("display", "mode changed"), 1);
  EXPECT_FLOAT_EQ(game.get_float("", "particle frequency", 0), 1.0f);
  EXPECT_TRUE(D3D8_IsFirstRun());
  EXPECT_GE(opts().saves, 1);
  // The next start reads the store as saved, with the player's changes.
  D3D8MemorySettings saved = opts();
  saved.set_int("display", "width", 1024);
  saved.set_int("misc", "skidmarks", 1);
  TearDown();
  SetUp();
  // The intro flag is set again, so it is the saved option store that stops the defaults from
  // overwriting 1024 and 1.
  game.set_int("game logic options", "show intro screen", 1);
  seed = saved;
  read_options();
  D3D8_CreateDirect3D();
  EXPECT_EQ(opt("display", "width"), 1024);
  EXPECT_EQ(opt("misc", "skidmarks"), 1);
  EXPECT_FALSE(D3D8_IsFirstRun());
}

TEST_F(DriverTest, FirstRunOnACardWithoutHardwareTransformIsLevelOne) {
  game.set_int("game logic options", "show intro screen", 1);
  // Clearing the device caps removes hardware transform, which selects the lower set: filtering 1
  // instead of 2, particle frequency 0.5 instead of 1.0.
  rec().config.adapters[0].caps.dev_caps = 0;
  read_options();
  D3D8_CreateDirect3D();
  EXPECT_EQ(opt("filtering", "setting"), 1);
  EXPECT_EQ(opt("textures", "32 bit textures"), 0);
  EXPECT_EQ(opt("display", "stored width"), 640);
  EXPECT_FLOAT_EQ(game.get_float("", "particle frequency", 0), 0.5f);
  // False here although defaults were written, so this call does not simply report that they were.
  EXPECT_FALSE(D3D8_IsFirstRun());
}

TEST_F(DriverTest, GammaRamp) {
  read_options();
  EXPECT_FATAL(D3D8_SetGamma(1.0f), "D3D8_SetGamma: Invalid device!");
  start();
  D3D8_SetGamma(1.0f);
  EXPECT_EQ(rec().gamma_flags, gfx::SGR_CALIBRATE);
  // At 1.0 the ramp is linear and stops short of full scale: 128 gives 32767 and 255 gives 65279.
  for (int i : {0, 1, 128, 255}) EXPECT_EQ(rec().gamma.red[i], uint16_t(i * 65535 / 256)) << i;
  D3D8_SetGamma(2.0f);
  EXPECT_EQ(rec().gamma.green[127], uint16_t(127 * 2 * 65535 / 256));
  // 128 x 2 reaches 65535 exactly. Entry 255 would come to 130558, beyond 16 bits, so it has to be
  // clamped instead of wrapping round.
  EXPECT_EQ(rec().gamma.blue[128], 65535);
  EXPECT_EQ(rec().gamma.red[255], 65535);
}

TEST_F(DriverTest, MultisampleCapabilityQueriesStepThroughCounts) {
  start();
  // Set after start(), so the queries must ask the device again and not rely on what startup
  // found.
  rec().config.multisample_counts = {2, 4, 8};
  rec().clear_log();
  // Query 6 looks for the next supported count above the given one: 0 finds 2 at the first probe,
  // and 4 finds 8.
  EXPECT_EQ(D3D8_QueryCapability(6, 0, 16), 2);
  EXPECT_EQ(rec().lines("CheckDeviceMultiSampleType"), (Lines{"CheckDeviceMultiSampleType(2)"}));
  EXPECT_EQ(D3D8_QueryCapability(6, 4, 32), 8);
  // Query 5 looks downwards, and nothing is supported below 2, so the answer is 0.
  EXPECT_EQ(D3D8_QueryCapability(5, 2, 16), 0);
  rec().clear_log();
  // Given 0, the downward search starts at the top, 16, which this card refuses, and ends at 8.
  EXPECT_EQ(D3D8_QueryCapability(5, 0, 16), 8);
  EXPECT_EQ(rec().lines("CheckDeviceMultiSampleType").front(), "CheckDeviceMultiSampleType(16)");
  EXPECT_EQ(D3D8_QueryCapability(6, 8, 16), 0);
  // A query number the function does not handle also gives 0.
  EXPECT_EQ(D3D8_QueryCapability(7, 0, 16), 0);
  EXPECT_EQ(D3D8_GetCapability(0), 1);
  EXPECT_EQ(D3D8_GetCapability(4), 1);
}

}  // namespace
