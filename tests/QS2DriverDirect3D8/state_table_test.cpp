// The state commands against the recording device, and the record.
#include <map>

#include "tests/support/driver_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// One device session runs through the whole range of codes, so what one command leaves behind
// shapes later rows. Code 16 logs its three calls because 15 opened a scene just before it.
TEST_F(DriverTest, StateCommandTable) {
  start();
  // In code order: 35 follows 34 and restores the filters it saved.
  const std::map<int, Lines> expected = {
      {10, {"SetRenderState(ZENABLE, 0)", "SetRenderState(ZFUNC, 8)"}},
      {11, {"SetRenderState(ZENABLE, 1)", "SetRenderState(ZFUNC, 4)"}},
      {15, {"BeginScene"}},
      {16, {"EndScene", "SetTexture(0, null)", "Present"}},
      {17, {"SetRenderState(ZWRITEENABLE, 1)"}},
      {18, {"SetRenderState(ZWRITEENABLE, 0)"}},
      {28, {"SetTextureStageState(0, ADDRESSU, 3)", "SetTextureStageState(0, ADDRESSV, 3)"}},
      {29, {"SetTextureStageState(0, ADDRESSU, 1)", "SetTextureStageState(0, ADDRESSV, 1)"}},
      {34,
       {"SetTextureStageState(0, MINFILTER, 1)", "SetTextureStageState(0, MAGFILTER, 1)",
        "SetTextureStageState(0, MIPFILTER, 1)"}},
      {35,
       {"SetTextureStageState(0, MINFILTER, 2)", "SetTextureStageState(0, MAGFILTER, 2)",
        "SetTextureStageState(0, MIPFILTER, 2)"}},
      {36, {"SetRenderState(CULLMODE, 1)"}},
      {37, {"SetRenderState(CULLMODE, 3)"}},
      {46, {"SetRenderState(DITHERENABLE, 1)"}},
      {47, {"SetRenderState(DITHERENABLE, 0)"}},
      {48, {"SetRenderState(CULLMODE, 2)"}},
      {49, {"SetRenderState(ZENABLE, 1)", "SetRenderState(ZFUNC, 8)"}},
      {50, {"SetRenderState(SPECULARENABLE, 0)"}},
      {51, {"SetRenderState(SPECULARENABLE, 1)"}},
  };
  // Codes without a row, such as -1 and 52, must log nothing. That includes 39 and 40 here,
  // because no fog has been set in this session.
  for (int code = -1; code <= 52; ++code) {
    rec().clear_log();
    D3D8_SetState(code);
    auto it = expected.find(code);
    // Whole lists are compared, so an extra, missing or reordered device call fails the row.
    EXPECT_EQ(rec().log, it == expected.end() ? Lines{} : it->second) << "code " << code;
    if (code == 37) {
      EXPECT_EQ(D3D8_GetCullMode(), 3);
    }
    if (code == 48) {
      EXPECT_EQ(D3D8_GetCullMode(), 2);
    }
  }
}

TEST_F(DriverTest, EndOfSceneFlipsAndCountsAFrameOnce) {
  start();
  // The count is compared with this baseline, so the test doesn't depend on what start() leaves in
  // the counter.
  unsigned frames = D3D8_GetFrameCount();
  D3D8_SetState(15);
  rec().clear_log();
  D3D8_SetState(16);
  EXPECT_EQ(rec().log, (Lines{"EndScene", "SetTexture(0, null)", "Present"}));
  EXPECT_EQ(D3D8_GetFrameCount(), frames + 1);
  rec().clear_log();
  D3D8_SetState(16);  // no scene open: nothing
  EXPECT_TRUE(rec().log.empty());
  EXPECT_EQ(D3D8_GetFrameCount(), frames + 1);
}

TEST_F(DriverTest, FogCommandsActOnlyWhenTheDeviceHasFog) {
  start();
  EXPECT_FALSE(D3D8_FogAvailable());  // no fog set yet
  D3D8_SetFog(0xFF808080, 10.0f, 100.0f);
  ASSERT_TRUE(D3D8_FogAvailable());
  rec().clear_log();
  D3D8_SetState(40);
  D3D8_SetState(39);
  EXPECT_EQ(rec().log, (Lines{"SetRenderState(FOGENABLE, 1)", "SetRenderState(FOGENABLE, 0)"}));
  D3D8_KillGraphSystem();  // fog becomes unavailable
  // Cleared after the shutdown, so that only calls made by the next command could appear in the
  // log.
  rec().clear_log();
  D3D8_SetState(40);
  EXPECT_TRUE(rec().log.empty());
}

// The second 34 must not save the point filters as the ones to restore. If it did, 35 would bring
// back 1 instead of the anisotropic filter.
TEST_F(DriverTest, PointFilteringTwiceRestoresTheFiltersOfBefore) {
  start();
  gfx::Device* d = D3D8_GetDevice();
  // Set on the device directly, not through a driver command, so 34 has to pick the value up from
  // the device's state.
  d->set_texture_stage_state(0, gfx::TSS_MINFILTER, gfx::TEXF_ANISOTROPIC);
  D3D8_SetState(34);
  D3D8_SetState(34);
  D3D8_SetState(35);
  EXPECT_EQ(rec().stage_states[0][gfx::TSS_MINFILTER], gfx::TEXF_ANISOTROPIC);
  EXPECT_EQ(rec().stage_states[0][gfx::TSS_MIPFILTER], gfx::TEXF_LINEAR);
  // The first 35 of a run (normal filtering already) does nothing.
  rec().clear_log();
  D3D8_SetState(35);
  EXPECT_TRUE(rec().log.empty());
}

TEST_F(DriverTest, RecordNameSlotsAndNullNormalSlot) {
  RenderDriver r;
  D3D8_FillRenderDriver(&r);
  EXPECT_STREQ(r.name, "Quindle Spanworks II Direct3D 8");
  EXPECT_EQ(r.Slot4, nullptr);
  EXPECT_EQ(r.end, nullptr);
  EXPECT_EQ(r.SetState, &D3D8_SetState);
  EXPECT_EQ(r.Create, &D3D8_CreateDirect3D);
  EXPECT_EQ(r.Reserved26(), 0);
  EXPECT_EQ(r.Reserved41(), 1);
  EXPECT_EQ(r.GetVertexNormalSlot(nullptr), nullptr);
  // Pins the record at 46 pointer-sized slots. Adding or dropping a slot stops the build here,
  // before callers can disagree about the layout.
  static_assert(sizeof(RenderDriver) == 46 * sizeof(void*));
}

}  // namespace
