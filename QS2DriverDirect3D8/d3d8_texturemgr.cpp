// Texture slots, binding and the alpha render states (see d3d8_texturemgr.h).
#include "QS2DriverDirect3D8/d3d8_texturemgr.h"

#include <strings.h>

#include <cstdlib>

#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_texfile.h"
#include "core/etrace.h"
#include "platform/gfx_x.h"

namespace gfx = plat::gfx;

namespace {

// Keeps the texture slots and a queue of pictures waiting in memory, and tracks which texture and
// alpha mode the device was last given. A TextureRef is an index into the slots. LoadTexture fills
// a slot from the queue if the name is there and from level files otherwise; Bind then hands it to
// the device and, through CTexture::Bind, comes back to SetAlphaMode. The bound reference and
// alpha mode are remembered to skip repeated work, so changing those device states elsewhere would
// leave the record out of step.
CTextureManager g_manager;
const uint32_t* const kTextureLevelSize = TextureLevelSize;

// Without a device this does nothing, while the manager's own record of the mode still moves on.
void rs(gfx::RenderState s, uint32_t v) {
  if (gfx::Device* d = D3D8_GetDevice()) d->set_render_state(s, v);
}
void tss(uint32_t stage, gfx::TextureStageState t, uint32_t v) {
  if (gfx::Device* d = D3D8_GetDevice()) d->set_texture_stage_state(stage, t, v);
}

}  // namespace

CTextureManager& D3D8_TextureManager() { return g_manager; }

// Shutdown has to run before the fields are reset, since it looks at bound_ref_ to decide whether
// stage 0 must be cleared.
void CTextureManager::Reset() {
  Shutdown();
  use_32bit_textures = false;
  has_32bit_format = has_a8r3g3b2 = has_a4r4g4b4 = true;
  modulate_alpha_ = alpha_test_in_blend_ = false;
  bound_ref_ = -1;
  alpha_mode_ = 0;
  max_level_ = 0;
}

CTextureManager::~CTextureManager() {
  if (!slots_.empty()) Shutdown();
  // Pictures can be queued while there are no slots, so they are freed whether or not Shutdown
  // ran.
  FreeMemoryTextures();
}

void CTextureManager::Init(int count) {
  if (!slots_.empty()) ETRACE_FATAL("Texture management system initialised twice.");
  for (int i = 0; i < count; ++i) slots_.push_back(std::make_unique<CTexture>());
}

// Queued pictures are dropped along with the slots. With the slot list empty, Init may be called
// again.
void CTextureManager::Shutdown() {
  slots_.clear();
  if (bound_ref_ != -1) {
    if (gfx::Device* d = D3D8_GetDevice()) d->set_texture(0, nullptr);
    bound_ref_ = -1;
  }
  FreeMemoryTextures();
}

TextureRef CTextureManager::AddTexture() {
  slots_.push_back(std::make_unique<CTexture>());
  return TextureRef(slots_.size() - 1);
}

CTexture* CTextureManager::GetTexture(TextureRef ref) {
  if (ref < 0 || ref >= TextureRef(slots_.size())) return nullptr;
  return slots_[size_t(ref)].get();
}

// A queued picture wins over files of the same name and is used up by the load: its pixels are
// freed and its entry erased. A later load under that name therefore looks for level files.
void CTextureManager::LoadTexture(const char* name, TextureRef ref) {
  if (ref < 0 || ref >= TextureRef(slots_.size()))
    ETRACE_FATAL("Invalid texture reference: %u (total %u)", unsigned(ref),
                 unsigned(slots_.size()));
  CTexture* t = slots_[size_t(ref)].get();
  for (auto it = memory_.begin(); it != memory_.end(); ++it) {
    if (strcasecmp(it->name.c_str(), name) != 0) continue;
    t->LoadFromMemory(name, it->pixels, it->size, it->has_alpha, it->halve);
    free(it->pixels);
    memory_.erase(it);
    return;
  }
  if (!t->FindLevels(name)) ETRACE_FATAL("Texture not found: %s", name);
  t->LoadFromFiles();
}

// Slots after the removed one move down, so removing 2 makes the old reference 3 answer to 2.
// ReleaseTexture empties a slot without renumbering.
void CTextureManager::RemoveTexture(TextureRef ref) {
  if (ref < 0 || ref >= TextureRef(slots_.size())) return;
  slots_.erase(slots_.begin() + ref);
}

void CTextureManager::ReleaseTexture(TextureRef ref) {
  if (CTexture* t = GetTexture(ref)) t->Release();
}

// Takes over `pixels`, which must come from malloc because they are released with free. Returns
// the number of queued pictures, including this one.
int CTextureManager::AddMemoryTexture(const char* name, void* pixels, uint32_t size, bool has_alpha,
                                      bool halve) {
  std::string kept(name);
  if (kept.size() > 127) kept.resize(127);
  // A picture already queued under the same name is freed and replaced, so a name occurs at most
  // once and the search can stop at the first match.
  for (auto it = memory_.begin(); it != memory_.end(); ++it) {
    if (strcasecmp(it->name.c_str(), kept.c_str()) == 0) {
      free(it->pixels);
      memory_.erase(it);
      break;
    }
  }
  MemoryTexture m;
  m.name = kept;
  m.pixels = pixels;
  m.size = size;
  m.has_alpha = has_alpha;
  m.halve = halve;
  memory_.push_back(m);
  return int(memory_.size());
}

bool CTextureManager::IsMemoryTexture(const char* name) const {
  for (const MemoryTexture& m : memory_)
    if (strcasecmp(m.name.c_str(), name) == 0) return true;
  return false;
}

void CTextureManager::FreeMemoryTextures() {
  for (MemoryTexture& m : memory_) free(m.pixels);
  memory_.clear();
}

void CTextureManager::CreateDynamicTexture(TextureRef ref, int width, int height,
                                           bool render_target) {
  CreateDynamicTexture(GetTexture(ref), width, height, render_target);
}

// Tries a list of formats in turn and keeps the first that the device accepts. If all fail, the
// slot still gets its name and size but has a null texture, which UpdateDynamicTexture checks for.
void CTextureManager::CreateDynamicTexture(CTexture* t, int width, int height, bool render_target,
                                           gfx::Format first) {
  gfx::Device* d = D3D8_GetDevice();
  if (!t || !d) return;
  t->Release();
  const gfx::Format formats[] = {first == gfx::FMT_UNKNOWN ? D3D8_GetBackBufferFormat() : first,
                                 D3D8_GetBackBufferFormat(),
                                 gfx::FMT_R5G6B5,
                                 gfx::FMT_X1R5G5B5,
                                 gfx::FMT_R8G8B8,
                                 gfx::FMT_X8R8G8B8};
  gfx::Texture* tex = nullptr;
  for (gfx::Format f : formats) {
    // Direct3D 8 allows render targets only in the default pool; other textures go into the
    // managed pool, which survives a lost device.
    if (render_target
            ? gfx::x_create_texture(d, uint32_t(width), uint32_t(height), 1,
                                    gfx::USAGE_RENDERTARGET, f, gfx::POOL_DEFAULT, &tex) == 0
            : gfx::x_create_texture(d, uint32_t(width), uint32_t(height), 1, 0, f,
                                    gfx::POOL_MANAGED, &tex) == 0)
      break;
    tex = nullptr;
  }
  // If no format works as a render target, a plain texture in the default pool is tried, so
  // success here does not promise that the texture can be rendered to.
  if (!tex && render_target) {
    for (gfx::Format f : formats) {
      if (gfx::x_create_texture(d, uint32_t(width), uint32_t(height), 1, 0, f, gfx::POOL_DEFAULT,
                                &tex) == 0)
        break;
      tex = nullptr;
    }
  }
  t->texture = tex;
  if (tex) {
    gfx::SurfaceDesc desc{};
    tex->get_level_desc(0, &desc);
    t->format = desc.format;
  }
  t->width = width;
  t->height = height;
  t->name = "Dynamic texture";
  t->has_name = true;
  t->alpha_type = 0;
}

// `luminance` holds one byte per pixel in rows of exactly t->width bytes, converted on loading to
// the texture's own format.
void CTextureManager::UpdateDynamicTexture(TextureRef ref, const uint8_t* luminance) {
  CTexture* t = GetTexture(ref);
  if (!t || !t->texture) return;
  gfx::Surface* s = nullptr;
  if (t->texture->get_surface_level(0, &s) != 0 || !s) return;
  gfx::Rect r{0, 0, t->width, t->height};
  gfx::x_load_surface_from_memory(s, nullptr, luminance, gfx::FMT_L8, uint32_t(t->width), &r,
                                  gfx::X_FILTER_NONE);
  s->release();
}

void CTextureManager::DumpTextureMemory() {
  for (size_t i = 0; i < slots_.size(); ++i) {
    const CTexture& t = *slots_[i];
    char sizes[32];
    // The range is checked before it is used as an index into the size table.
    if (t.first_level >= 0 && t.last_level >= t.first_level && t.last_level < kTextureLevels) {
      if (t.first_level == t.last_level)
        snprintf(sizes, sizeof sizes, "size  %3u     ", TextureLevelSize[t.first_level]);
      else
        snprintf(sizes, sizeof sizes, "sizes %3u - %2u", TextureLevelSize[t.first_level],
                 TextureLevelSize[t.last_level]);
    } else {
      snprintf(sizes, sizeof sizes, "size invalid  ");
    }
    const char* kind = t.alpha_type == 1   ? "(alpha test)"
                       : t.alpha_type == 2 ? "(alpha blend)"
                                           : "(no alpha)";
    // Adds up all loaded levels: 128, 64 and 32 squared make 21504 pixels, which at two bytes each
    // is shown as 42k.
    unsigned bytes = 0;
    if (t.first_level >= 0 && t.last_level < kTextureLevels)
      for (int n = t.first_level; n <= t.last_level; ++n)
        bytes += TextureLevelSize[n] * TextureLevelSize[n] * gfx::format_bytes(t.format);
    debug_print("%3u: %s%-15s %-13s; %s (%3uk): %s", unsigned(i), "", sizes, kind,
                D3D8_FormatName(t.format), bytes / 1024, t.has_name ? t.name.c_str() : "");
  }
}

void CTextureManager::BindSlot(int stage, TextureRef ref) {
  // A reference outside the list binds nothing (the stage reads white).
  CTexture* t = GetTexture(ref);
  if (t) {
    t->Bind(stage);
    return;
  }
  if (gfx::Device* d = D3D8_GetDevice()) d->set_texture(uint32_t(stage), nullptr);
  SetAlphaMode(0);
}

// Returns 1 when the binding was carried out and 0 when the reference was already bound. As -1
// means nothing is bound, passing -1 straight after Unbind does nothing.
int CTextureManager::Bind(int stage, TextureRef ref) {
  if (ref == bound_ref_) return 0;
  BindSlot(stage, ref);
  bound_ref_ = ref;
  return 1;
}

// Forgetting the reference lets the next Bind of the same slot reach the device. The alpha mode is
// left as it was.
void CTextureManager::Unbind(int stage) {
  if (gfx::Device* d = D3D8_GetDevice()) d->set_texture(uint32_t(stage), nullptr);
  bound_ref_ = -1;
}

// Works as a transition: first the states of the old mode are undone, then those of the new mode
// are set. Going from 1 to 2 thus switches the alpha test off before blending comes on.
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
    // Relies on the flag still matching what was set on entering blend mode, which is why
    // SetAlphaTestInBlend updates the device at once when that mode is active.
    if (alpha_test_in_blend_) rs(gfx::RS_ALPHATESTENABLE, 0);
  }
  if (mode == 1) {
    // Alpha 128 and above is drawn and 127 and below is dropped, splitting the 0 to 255 range in
    // half.
    rs(gfx::RS_ALPHAREF, 128);
    rs(gfx::RS_ALPHATESTENABLE, 1);
    rs(gfx::RS_ALPHAFUNC, gfx::CMP_GREATEREQUAL);
  } else if (mode == 2) {
    rs(gfx::RS_ALPHABLENDENABLE, 1);
    rs(gfx::RS_SRCBLEND, gfx::BLEND_SRCALPHA);
    rs(gfx::RS_DESTBLEND, gfx::BLEND_INVSRCALPHA);
    if (alpha_test_in_blend_) {
      // The low threshold drops only nearly transparent pixels, alpha 0 to 23; the rest are
      // blended.
      rs(gfx::RS_ALPHAREF, 24);
      rs(gfx::RS_ALPHATESTENABLE, 1);
      rs(gfx::RS_ALPHAFUNC, gfx::CMP_GREATEREQUAL);
    }
  }
  if (mode != 0) {
    if (modulate_alpha_) {
      // Modulating multiplies in the diffuse alpha, so vertex colours can fade a texture;
      // otherwise the first argument is used alone.
      tss(0, gfx::TSS_ALPHAOP, gfx::TOP_MODULATE);
      tss(0, gfx::TSS_ALPHAARG2, gfx::TA_DIFFUSE);
    } else {
      tss(0, gfx::TSS_ALPHAOP, gfx::TOP_SELECTARG1);
    }
    // Culling goes off only on leaving mode 0, as it is already off between modes 1 and 2.
    // Returning to 0 restores the driver's cull mode.
    if (alpha_mode_ == 0) rs(gfx::RS_CULLMODE, gfx::CULL_NONE);
  } else {
    rs(gfx::RS_CULLMODE, uint32_t(D3D8_GetCullMode()));
  }
  alpha_mode_ = mode;
}

void CTextureManager::SetModulateAlpha(bool on) {
  modulate_alpha_ = on;
  // In mode 0 only the flag is stored; the next change to an alpha mode reads it.
  if (alpha_mode_ == 0) return;
  if (on) {
    tss(0, gfx::TSS_ALPHAOP, gfx::TOP_MODULATE);
    tss(0, gfx::TSS_ALPHAARG2, gfx::TA_DIFFUSE);
    // Passing through mode 0 is needed because SetAlphaMode(2) would return at once if blending
    // were already active.
    SetAlphaMode(0);
    SetAlphaMode(2);
  } else {
    tss(0, gfx::TSS_ALPHAOP, gfx::TOP_SELECTARG1);
  }
}

void CTextureManager::SetAlphaTestInBlend(bool on) {
  if (on == alpha_test_in_blend_) return;
  // Turning this on is ignored while the driver has alpha testing disabled; turning it off is not
  // subject to that check.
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

// Chooses the largest table size that does not exceed the request: 300 gives 256 and level 1, and
// 1000 gives 512 and level 0. A request below 32 returns 0 and keeps the earlier limit.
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
