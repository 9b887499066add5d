// The numbered state commands of the record's SetState slot, the point
// filtering switch, the remembered cull mode and the record itself.
#include <cstddef>

#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_interface.h"
#include "QS2DriverDirect3D8/d3d8_internal.h"
#include "QS2DriverDirect3D8/d3d8_loadmesh.h"
#include "QS2DriverDirect3D8/d3d8_scene.h"
#include "QS2DriverDirect3D8/d3d8_shadow.h"
#include "QS2DriverDirect3D8/d3d8_texturemgr.h"

namespace gfx = plat::gfx;

namespace {

// What the state commands must remember between calls, because the device alone can't tell it: the
// last real cull direction, and the filters that point filtering has displaced.
struct StateModule {
  // Culling off leaves this alone: after counter-clockwise and then off, D3D8_GetCullMode still
  // answers CULL_CCW.
  int cull_mode = gfx::CULL_CCW;  // gfx::CULL_CW or gfx::CULL_CCW
  bool point_filtering = false;
  // Stage 0 filters that kStateNormalFilter puts back; they mean something to the device only
  // while point_filtering is set.
  uint32_t saved_min = gfx::TEXF_LINEAR, saved_mag = gfx::TEXF_LINEAR, saved_mip = gfx::TEXF_LINEAR;
};
StateModule st;

gfx::Device* dev() { return D3D8_GetDevice(); }
void rs(gfx::RenderState s, uint32_t v) { dev()->set_render_state(s, v); }
void tss0(gfx::TextureStageState t, uint32_t v) { dev()->set_texture_stage_state(0, t, v); }

// Writes the device only and leaves the saved filters untouched, so it can be repeated while point
// filtering is on.
void set_point_filters() {
  tss0(gfx::TSS_MINFILTER, gfx::TEXF_POINT);
  tss0(gfx::TSS_MAGFILTER, gfx::TEXF_POINT);
  tss0(gfx::TSS_MIPFILTER, gfx::TEXF_POINT);
}

// Do-nothing functions, one per signature, so that the record's reserved slots can be called
// without a null test.
void empty() {}
void empty_int(int) {}
void empty5(int, int, int, int, int) {}
void empty3(int, int, int) {}
int zero() { return 0; }
int zero2(int, int) { return 0; }
int one() { return 1; }
void hint(TextureRef, float) {}

}  // namespace

// Commands take effect at once on the device, the scene or the texture manager. A code without a
// case is ignored.
void D3D8_SetState(RenderStateCommand command) {
  switch (command) {
    case kStateDepthTestOff:
      rs(gfx::RS_ZENABLE, gfx::ZB_FALSE);
      // The compare function changes along with the enable, so each depth test command has to set
      // both; none may rely on what an earlier one left.
      rs(gfx::RS_ZFUNC, gfx::CMP_ALWAYS);
      break;
    case kStateDepthTestOn:
      rs(gfx::RS_ZENABLE, gfx::ZB_TRUE);
      rs(gfx::RS_ZFUNC, gfx::CMP_LESSEQUAL);
      break;
    case kStateBeginScene: D3D8_Scene().BeginScene(); break;
    case kStateEndScene:
      // Must come before EndScene: the flush draws nothing once no scene is open, and the waiting
      // silhouettes would miss this frame.
      D3D8_FlushCarShadows();
      // A frame is presented and counted only when EndScene reports success.
      if (D3D8_Scene().EndScene()) {
        D3D8_Present();
        d3d8_scene_count_frame();
      }
      break;
    case kStateDepthWriteOn: rs(gfx::RS_ZWRITEENABLE, 1); break;
    case kStateDepthWriteOff: rs(gfx::RS_ZWRITEENABLE, 0); break;
    case kStateTextureClamp:
      tss0(gfx::TSS_ADDRESSU, gfx::TADDRESS_CLAMP);
      tss0(gfx::TSS_ADDRESSV, gfx::TADDRESS_CLAMP);
      break;
    case kStateTextureWrap:
      tss0(gfx::TSS_ADDRESSU, gfx::TADDRESS_WRAP);
      tss0(gfx::TSS_ADDRESSV, gfx::TADDRESS_WRAP);
      break;
    case kStatePointFilter:
      // A second command in a row would read TEXF_POINT back from the device and save it over the
      // real filters, leaving nothing to restore.
      if (st.point_filtering) break;
      dev()->get_texture_stage_state(0, gfx::TSS_MINFILTER, &st.saved_min);
      dev()->get_texture_stage_state(0, gfx::TSS_MAGFILTER, &st.saved_mag);
      dev()->get_texture_stage_state(0, gfx::TSS_MIPFILTER, &st.saved_mip);
      set_point_filters();
      st.point_filtering = true;
      break;
    case kStateNormalFilter:
      if (!st.point_filtering) break;
      tss0(gfx::TSS_MINFILTER, st.saved_min);
      tss0(gfx::TSS_MAGFILTER, st.saved_mag);
      tss0(gfx::TSS_MIPFILTER, st.saved_mip);
      st.point_filtering = false;
      break;
    // cull_mode is deliberately not set here, so the last direction stays known while culling is
    // off.
    case kStateCullOff: rs(gfx::RS_CULLMODE, gfx::CULL_NONE); break;
    case kStateCullCounterClockwise:
      rs(gfx::RS_CULLMODE, gfx::CULL_CCW);
      st.cull_mode = gfx::CULL_CCW;
      break;
    case kStateFogOff:
      if (D3D8_FogAvailable()) rs(gfx::RS_FOGENABLE, 0);
      break;
    case kStateFogOn:
      if (D3D8_FogAvailable()) rs(gfx::RS_FOGENABLE, 1);
      break;
    case kStateAlphaModulateOn: D3D8_TextureManager().SetModulateAlpha(true); break;
    case kStateAlphaModulateOff: D3D8_TextureManager().SetModulateAlpha(false); break;
    case kStateAlphaTestBlendOn: D3D8_TextureManager().SetAlphaTestInBlend(true); break;
    case kStateAlphaTestBlendOff: D3D8_TextureManager().SetAlphaTestInBlend(false); break;
    case kStateDitherOn:
      // Skipped on a device without the dither capability; switching off needs no such test.
      if (D3D8_GetCaps().raster_caps & gfx::PRASTERCAPS_DITHER) rs(gfx::RS_DITHERENABLE, 1);
      break;
    case kStateDitherOff: rs(gfx::RS_DITHERENABLE, 0); break;
    case kStateCullClockwise:
      rs(gfx::RS_CULLMODE, gfx::CULL_CW);
      st.cull_mode = gfx::CULL_CW;
      break;
    case kStateDepthTestAlways:
      // Every pixel passes, but the depth buffer stays in use, so depth is still written if writes
      // are on. With ZB_FALSE, as in kStateDepthTestOff, nothing would be written.
      rs(gfx::RS_ZENABLE, gfx::ZB_TRUE);
      rs(gfx::RS_ZFUNC, gfx::CMP_ALWAYS);
      break;
    case kStateSpecularOff: rs(gfx::RS_SPECULARENABLE, 0); break;
    case kStateSpecularOn:
      if (D3D8_SpecularOn()) rs(gfx::RS_SPECULARENABLE, 1);
      break;
    default: break;  // below 10, above 51, and the codes without an effect
  }
}

int D3D8_GetCullMode() { return st.cull_mode; }

// Replaces what kStateNormalFilter will restore, without touching the device. Linear filters
// recorded during point filtering take effect only when it ends.
void d3d8_state_record_filters(uint32_t min, uint32_t mag, uint32_t mip) {
  st.saved_min = min;
  st.saved_mag = mag;
  st.saved_mip = mip;
}

// Puts point filtering back after other code has set stage 0 filters; does nothing when the switch
// is off.
void d3d8_state_reapply_point_filter() {
  if (st.point_filtering) set_point_filters();
}

// Forgets the remembered state without a device call, so it suits a device whose own states are
// back at their defaults.
void d3d8_state_reset() { st = StateModule{}; }

uint32_t* D3D8_GetVertexNormalSlot(EngineVertex*) { return nullptr; }

// Fills the caller's record, which must not be null. It is cleared first, so a slot not assigned
// below stays null or zero, and the texture slots must be filled after the clearing.
void D3D8_FillRenderDriver(RenderDriver* r) {
  *r = RenderDriver{};
  r->name = "Quindle Spanworks II Direct3D 8";
  D3D8_FillTextureSlots(r);  // 3, 22, 42 and 44
  r->LoadMesh = D3D8_LoadMesh;
  r->FreeGeometry = D3D8_FreeGeometry;
  r->RenderObject = D3D8_RenderObject;
  r->GetTerrainMap = D3D8_GetTerrainMap;
  // Null rather than a do-nothing function, so unlike the reserved slots it can't be called.
  r->Slot4 = nullptr;
  r->GetScreenSize = D3D8_GetScreenSize;
  r->Reserved6 = empty;
  r->Present = D3D8_Present;
  r->ClearScreen = D3D8_ClearScreen;
  r->KillGraphSystem = D3D8_KillGraphSystem;
  r->Suspend = D3D8_Suspend;
  r->Resume = D3D8_Resume;
  r->Create = D3D8_CreateDirect3D;
  r->Release = D3D8_ReleaseDirect3D;
  r->Reserved14 = empty;
  r->Reserved16 = empty5;
  r->DrawTriangle = D3D8_DrawTriangle;
  r->DrawQuad = D3D8_DrawQuad;
  r->DrawLine = D3D8_DrawLine;
  r->SetState = D3D8_SetState;
  r->Reserved21 = empty_int;
  r->Reserved23 = empty;
  r->LFBWrite = D3D8_LFBWrite;
  r->LFBRead = LFBRead;
  r->Reserved26 = zero;
  r->ClearLights = D3D8_ClearLights;
  r->Reserved28 = empty;
  r->Reserved29 = empty3;
  r->Reserved30 = zero2;
  r->SetProjectionRect = D3D8_SetProjectionRect;
  r->SetMainLight = D3D8_SetMainLight;
  r->GetVertexNormalSlot = D3D8_GetVertexNormalSlot;
  r->Reserved35 = empty;
  r->Reserved36 = empty;
  r->SetTexture = D3D8_SetTexture;
  r->Reserved38 = hint;
  r->Reserved39 = empty;
  r->Reserved40 = empty;
  r->Reserved41 = one;
  r->Reserved43 = empty;
  r->end = nullptr;
}
