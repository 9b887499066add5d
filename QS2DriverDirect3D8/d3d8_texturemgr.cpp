// Texture slots, binding and the alpha render states (see d3d8_texturemgr.h).
#include "QS2DriverDirect3D8/d3d8_texturemgr.h"

#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "core/etrace.h"

namespace gfx = plat::gfx;

namespace {

CTextureManager g_manager;
const uint32_t kTextureLevelSize[5] = {512, 256, 128, 64, 32};

void rs(gfx::RenderState s, uint32_t v) {
  if (gfx::Device* d = D3D8_GetDevice()) d->set_render_state(s, v);
}
void tss(uint32_t stage, gfx::TextureStageState t, uint32_t v) {
  if (gfx::Device* d = D3D8_GetDevice()) d->set_texture_stage_state(stage, t, v);
}

}  // namespace

CTextureManager& D3D8_TextureManager() { return g_manager; }

void CTextureManager::Reset() { *this = CTextureManager(); }

void CTextureManager::Shutdown() {
  for (CTexture& t : slots_) gfx::safe_release(t.texture);
  slots_.clear();
  if (bound_ref_ != -1) {
    if (gfx::Device* d = D3D8_GetDevice()) d->set_texture(0, nullptr);
    bound_ref_ = -1;
  }
}

TextureRef CTextureManager::AddTexture() {
  slots_.emplace_back();
  return TextureRef(slots_.size() - 1);
}

CTexture* CTextureManager::GetTexture(TextureRef ref) {
  if (ref < 0 || ref >= TextureRef(slots_.size())) return nullptr;
  return &slots_[size_t(ref)];
}

void CTextureManager::BindSlot(int stage, TextureRef ref) {
  // A reference outside the list binds nothing (the stage reads white).
  CTexture* t = GetTexture(ref);
  if (gfx::Device* d = D3D8_GetDevice()) d->set_texture(uint32_t(stage), t ? t->texture : nullptr);
  SetAlphaMode(t ? t->alpha_type : 0);
}

int CTextureManager::Bind(int stage, TextureRef ref) {
  if (ref == bound_ref_) return 0;
  BindSlot(stage, ref);
  bound_ref_ = ref;
  return 1;
}

void CTextureManager::Unbind(int stage) {
  if (gfx::Device* d = D3D8_GetDevice()) d->set_texture(uint32_t(stage), nullptr);
  bound_ref_ = -1;
}

void CTextureManager::SetAlphaMode(int mode) {
  if (mode == alpha_mode_) return;
  if (alpha_mode_ == 1) {
    rs(gfx::RS_ALPHATESTENABLE, 0);
    tss(0, gfx::TSS_ALPHAOP, gfx::TOP_DISABLE);
  } else if (alpha_mode_ == 2) {
    rs(gfx::RS_ALPHABLENDENABLE, 0);
    rs(gfx::RS_SRCBLEND, gfx::BLEND_ONE);
    rs(gfx::RS_DESTBLEND, gfx::BLEND_ZERO);
    tss(0, gfx::TSS_ALPHAOP, gfx::TOP_DISABLE);
    if (alpha_test_in_blend_) rs(gfx::RS_ALPHATESTENABLE, 0);
  }
  if (mode == 1) {
    rs(gfx::RS_ALPHAREF, 128);
    rs(gfx::RS_ALPHATESTENABLE, 1);
    rs(gfx::RS_ALPHAFUNC, gfx::CMP_GREATEREQUAL);
  } else if (mode == 2) {
    rs(gfx::RS_ALPHABLENDENABLE, 1);
    rs(gfx::RS_SRCBLEND, gfx::BLEND_SRCALPHA);
    rs(gfx::RS_DESTBLEND, gfx::BLEND_INVSRCALPHA);
    if (alpha_test_in_blend_) {
      rs(gfx::RS_ALPHAREF, 24);
      rs(gfx::RS_ALPHATESTENABLE, 1);
      rs(gfx::RS_ALPHAFUNC, gfx::CMP_GREATEREQUAL);
    }
  }
  if (mode != 0) {
    if (modulate_alpha_) {
      tss(0, gfx::TSS_ALPHAOP, gfx::TOP_MODULATE);
      tss(0, gfx::TSS_ALPHAARG2, gfx::TA_DIFFUSE);
    } else {
      tss(0, gfx::TSS_ALPHAOP, gfx::TOP_SELECTARG1);
    }
    if (alpha_mode_ == 0) rs(gfx::RS_CULLMODE, gfx::CULL_NONE);
  } else {
    rs(gfx::RS_CULLMODE, uint32_t(D3D8_GetCullMode()));
  }
  alpha_mode_ = mode;
}

void CTextureManager::SetModulateAlpha(bool on) {
  modulate_alpha_ = on;
  if (alpha_mode_ == 0) return;
  if (on) {
    tss(0, gfx::TSS_ALPHAOP, gfx::TOP_MODULATE);
    tss(0, gfx::TSS_ALPHAARG2, gfx::TA_DIFFUSE);
    SetAlphaMode(0);
    SetAlphaMode(2);
  } else {
    tss(0, gfx::TSS_ALPHAOP, gfx::TOP_SELECTARG1);
  }
}

void CTextureManager::SetAlphaTestInBlend(bool on) {
  if (on == alpha_test_in_blend_) return;
  if (on && !D3D8_AlphaTestingEnabled(nullptr)) return;
  alpha_test_in_blend_ = on;
  if (alpha_mode_ != 2) return;
  if (on) {
    rs(gfx::RS_ALPHAREF, 24);
    rs(gfx::RS_ALPHATESTENABLE, 1);
    rs(gfx::RS_ALPHAFUNC, gfx::CMP_GREATEREQUAL);
  } else {
    rs(gfx::RS_ALPHATESTENABLE, 0);
  }
}

uint32_t CTextureManager::SetMaxTextureResolution(uint32_t size) {
  for (int n = 0; n < 5; ++n) {
    if (size >= kTextureLevelSize[n]) {
      max_level_ = n;
      return kTextureLevelSize[n];
    }
  }
  debug_print("SetMaxTextureResolution called with unknown value %u", size);
  return 0;
}

uint32_t CTextureManager::GetMaxTextureResolution() const { return kTextureLevelSize[max_level_]; }
