// Shared parts of the graphics backends: reference counting, pixel formats,
// memory-backed resources, the headless adapter and the backend choice.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/frame_repeat.h"
#include "platform/gfx.h"
#include "platform/gfx_internal.h"

namespace plat::gfx {

Unknown::~Unknown() = default;

// The count is copied to a local before the delete, because refs_ belongs to the object and cannot
// be read once the object is gone. A return of 0 tells the caller that its pointer is dead.
uint32_t Unknown::release() {
  uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

// Gives 0 for depth formats and for formats without a case, and callers use that 0 as the test for
// "cannot be held in memory". MemSurface then gets a pitch of 0 and no pixels, and lock_rect
// refuses it.
uint32_t format_bytes(Format f) {
  switch (f) {
    case FMT_A8R8G8B8:
    case FMT_X8R8G8B8: return 4;
    case FMT_R8G8B8: return 3;
    case FMT_R5G6B5:
    case FMT_X1R5G5B5:
    case FMT_A1R5G5B5:
    case FMT_A4R4G4B4:
    case FMT_X4R4G4B4:
    case FMT_A8R3G3B2: return 2;
    case FMT_R3G3B2:
    case FMT_A8:
    case FMT_L8: return 1;
    default: return 0;
  }
}

bool format_is_depth(Format f) {
  switch (f) {
    case FMT_D16_LOCKABLE:
    case FMT_D32:
    case FMT_D15S1:
    case FMT_D24S8:
    case FMT_D24X8:
    case FMT_D24X4S4:
    case FMT_D16: return true;
    default: return false;
  }
}

namespace {

// Widens a channel of the given number of bits to 0..255 by repeating its top bits, so that zero
// stays 0 and the full value becomes exactly 255. Five bits: 31 gives 248 | 7 = 255 and 16 gives
// 128 | 4 = 132; a plain shift would leave white at 248. The factors 85 and 17 do the same for two
// and four bits.
uint32_t expand(uint32_t v, int bits) {
  switch (bits) {
    case 1: return v ? 255 : 0;
    case 2: return v * 85;
    case 3: return (v << 5) | (v << 2) | (v >> 1);
    case 4: return v * 17;
    case 5: return (v << 3) | (v >> 2);
    case 6: return (v << 2) | (v >> 4);
    default: return v;
  }
}

uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return a << 24 | r << 16 | g << 8 | b;
}

// Reads and writes go byte by byte, low byte first, so the pixel address need not be even and the
// result does not depend on the machine's byte order.
uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void wr16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

}  // namespace

// Turns one pixel into 0xAARRGGBB, the common form through which the other formats are converted.
// Formats without an alpha channel come out opaque, FMT_A8 comes out black with its alpha, and a
// format without a case gives 0. The pointer must have format_bytes(f) readable bytes.
uint32_t format_to_argb(Format f, const uint8_t* p) {
  switch (f) {
    case FMT_A8R8G8B8: return argb(p[3], p[2], p[1], p[0]);
    case FMT_X8R8G8B8:
    case FMT_R8G8B8: return argb(255, p[2], p[1], p[0]);
    case FMT_R5G6B5: {
      uint32_t v = rd16(p);
      return argb(255, expand(v >> 11, 5), expand((v >> 5) & 63, 6), expand(v & 31, 5));
    }
    case FMT_X1R5G5B5:
    case FMT_A1R5G5B5: {
      uint32_t v = rd16(p);
      uint32_t a = f == FMT_A1R5G5B5 ? expand(v >> 15, 1) : 255;
      return argb(a, expand((v >> 10) & 31, 5), expand((v >> 5) & 31, 5), expand(v & 31, 5));
    }
    case FMT_A4R4G4B4:
    case FMT_X4R4G4B4: {
      uint32_t v = rd16(p);
      uint32_t a = f == FMT_A4R4G4B4 ? expand(v >> 12, 4) : 255;
      return argb(a, expand((v >> 8) & 15, 4), expand((v >> 4) & 15, 4), expand(v & 15, 4));
    }
    case FMT_A8R3G3B2:
    case FMT_R3G3B2: {
      uint32_t v = f == FMT_A8R3G3B2 ? rd16(p) : p[0];
      uint32_t a = f == FMT_A8R3G3B2 ? v >> 8 : 255;
      return argb(a, expand((v >> 5) & 7, 3), expand((v >> 2) & 7, 3), expand(v & 3, 2));
    }
    case FMT_A8: return argb(p[0], 0, 0, 0);
    case FMT_L8: return argb(255, p[0], p[0], p[0]);
    default: return 0;
  }
}

// The reverse of format_to_argb: low bits are cut off, not rounded, so a red of 132 becomes 16 in
// five bits and expands to 132 again. One-bit alpha is set from 128 upwards, and the unused bits
// of the X formats are written as ones. A format without a case leaves the pixel untouched.
void format_from_argb(Format f, uint32_t c, uint8_t* p) {
  uint32_t a = c >> 24, r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
  switch (f) {
    case FMT_A8R8G8B8:
    case FMT_X8R8G8B8:
      p[0] = uint8_t(b);
      p[1] = uint8_t(g);
      p[2] = uint8_t(r);
      p[3] = uint8_t(f == FMT_A8R8G8B8 ? a : 255);
      break;
    case FMT_R8G8B8:
      p[0] = uint8_t(b);
      p[1] = uint8_t(g);
      p[2] = uint8_t(r);
      break;
    case FMT_R5G6B5: wr16(p, (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)); break;
    case FMT_X1R5G5B5:
    case FMT_A1R5G5B5:
      wr16(p, (f == FMT_A1R5G5B5 ? (a >= 128) << 15 : 1u << 15) | (r >> 3) << 10 | (g >> 3) << 5 |
                  (b >> 3));
      break;
    case FMT_A4R4G4B4:
    case FMT_X4R4G4B4:
      wr16(p, (f == FMT_A4R4G4B4 ? a >> 4 : 15u) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4));
      break;
    case FMT_A8R3G3B2: wr16(p, a << 8 | (r >> 5) << 5 | (g >> 5) << 2 | (b >> 6)); break;
    case FMT_R3G3B2: p[0] = uint8_t((r >> 5) << 5 | (g >> 5) << 2 | (b >> 6)); break;
    case FMT_A8: p[0] = uint8_t(a); break;
    // The weights add up to 256, so the shift by 8 brings white back to exactly 255 and the sum
    // cannot overflow a byte.
    case FMT_L8: p[0] = uint8_t((r * 77 + g * 150 + b * 29) >> 8); break;
    default: break;
  }
}

// Knows just these vertex layouts and gives 0 for others. The sizes are sums of the parts:
// FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1 is 16 + 4 + 8 = 28 bytes.
uint32_t fvf_stride(uint32_t fvf) {
  switch (fvf) {
    case FVF_XYZ: return 12;
    case FVF_XYZ | FVF_TEX1: return 20;
    case FVF_XYZ | FVF_DIFFUSE | FVF_TEX1: return 24;
    case FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1: return 28;
    case FVF_XYZ | FVF_NORMAL | FVF_DIFFUSE | FVF_TEX1: return 36;
    default: return 0;
  }
}

// Cuts the rectangle in place to 0..width and 0..height, and changes it even when the answer is
// false, which means nothing is left. In 640 x 480, {-10, 470, 30, 500} becomes {0, 470, 30, 480}
// and gives true.
bool rect_clip(Rect* r, int32_t width, int32_t height) {
  r->left = std::max(r->left, 0);
  r->top = std::max(r->top, 0);
  r->right = std::min(r->right, width);
  r->bottom = std::min(r->bottom, height);
  return r->left < r->right && r->top < r->bottom;
}

// ---- MemSurface ------------------------------------------------------------

MemSurface::MemSurface(uint32_t width, uint32_t height, Format format, ResourceType type,
                       uint32_t usage, Pool pool)
    : width_(width), height_(height), format_(format), type_(type), usage_(usage), pool_(pool) {
  pitch_ = width * format_bytes(format);
  pixels_.assign(size_t(pitch_) * height, 0);
  written = next_write_stamp();  // a new surface is new content, wherever it lies
}

// A texture level has no life of its own: its references are counted on the texture that contains
// it, so holding one level keeps the whole texture alive.
uint32_t MemSurface::add_ref() { return container ? container->add_ref() : Surface::add_ref(); }
uint32_t MemSurface::release() { return container ? container->release() : Surface::release(); }

Result MemSurface::get_desc(SurfaceDesc* out) {
  *out = SurfaceDesc{format_, type_, usage_, pool_, uint32_t(pixels_.size()), 0, width_, height_};
  return OK;
}

// One lock at a time, and the rectangle must be non-empty and lie wholly inside the surface; it is
// refused, not clipped. The pointer handed out is that of the rectangle's first pixel: with a
// pitch of 128 and two bytes a pixel, left 10 and top 2 give 2 * 128 + 10 * 2 = 276 bytes. The
// pitch remains that of the whole surface.
Result MemSurface::lock_rect(LockedRect* out, const Rect* rect, uint32_t flags) {
  if (locked_ || format_bytes(format_) == 0) return ERR_INVALIDCALL;
  Rect r = rect ? *rect : Rect{0, 0, int32_t(width_), int32_t(height_)};
  if (r.left < 0 || r.top < 0 || r.right > int32_t(width_) || r.bottom > int32_t(height_) ||
      r.left >= r.right || r.top >= r.bottom)
    return ERR_INVALIDCALL;
  lock_read_only_ = (flags & LOCK_READONLY) != 0;
  // The hook runs before the pointer is handed out, so a surface whose pixels live on the graphics
  // side can bring them into memory first.
  before_lock(lock_read_only_);
  locked_ = true;
  out->pitch = int32_t(pitch_);
  out->bits = pixels_.data() + size_t(r.top) * pitch_ + size_t(r.left) * format_bytes(format_);
  return OK;
}

Result MemSurface::unlock_rect() {
  if (!locked_) return ERR_INVALIDCALL;
  locked_ = false;
  // A write lock marks the content as changed before the hook runs, which lets an after_unlock
  // that has already passed the pixels on clear dirty again. A read-only lock leaves both marks
  // alone, so it causes no upload.
  if (!lock_read_only_) {
    dirty = true;
    written = next_write_stamp();
  }
  after_unlock(!lock_read_only_);
  return OK;
}

// ---- MemTexture ------------------------------------------------------------

MemTexture::MemTexture(uint32_t width, uint32_t height, uint32_t, uint32_t usage, Format format,
                       Pool pool)
    : width_(width), height_(height), usage_(usage), format_(format), pool_(pool) {}

MemTexture::~MemTexture() {
  for (MemSurface* s : levels_) {
    // The link is cut first: with container still set, release() would be forwarded to this
    // texture, which is already being destroyed, and the level would not be freed.
    s->container = nullptr;
    s->release();
  }
}

MemSurface* MemTexture::make_level(uint32_t width, uint32_t height) {
  return new MemSurface(width, height, format_, RTYPE_SURFACE, usage_, pool_);
}

// Must be called from the constructor of the derived class, because make_level is virtual and a
// call from the base constructor would not reach the override. Zero levels, or too many, means the
// full chain down to 1 x 1: 256 x 64 gives 9 levels, and level 7 is 2 x 1, since the shorter side
// is held at 1.
void MemTexture::init_levels(uint32_t levels) {
  uint32_t full = 1;
  for (uint32_t s = std::max(width_, height_); s > 1; s >>= 1) ++full;
  if (levels == 0 || levels > full) levels = full;
  for (uint32_t i = 0; i < levels; ++i) {
    MemSurface* s = make_level(std::max(1u, width_ >> i), std::max(1u, height_ >> i));
    s->container = this;
    s->level = i;
    levels_.push_back(s);
  }
}

Result MemTexture::get_level_desc(uint32_t level, SurfaceDesc* out) {
  if (level >= levels_.size()) return ERR_INVALIDCALL;
  return levels_[level]->get_desc(out);
}

Result MemTexture::get_surface_level(uint32_t level, Surface** out) {
  if (level >= levels_.size()) return ERR_INVALIDCALL;
  // The reference is taken on the texture, which is where the level's own release() will give it
  // back.
  add_ref();
  *out = levels_[level];
  return OK;
}

Result MemTexture::lock_rect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) {
  if (level >= levels_.size()) return ERR_INVALIDCALL;
  return levels_[level]->lock_rect(out, rect, flags);
}

Result MemTexture::unlock_rect(uint32_t level) {
  if (level >= levels_.size()) return ERR_INVALIDCALL;
  return levels_[level]->unlock_rect();
}

// ---- MemBuffer -------------------------------------------------------------

Result MemBuffer::lock_range(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) {
  if (locked_) return ERR_INVALIDCALL;
  // An offset and size of zero together mean the whole buffer. The end is then checked in 64 bits,
  // so that a large offset plus size cannot wrap round and pass.
  if (offset == 0 && size == 0) size = uint32_t(data_.size());
  if (uint64_t(offset) + size > data_.size()) return ERR_INVALIDCALL;
  locked_ = true;
  lock_offset_ = offset;
  lock_size_ = size;
  lock_flags_ = flags;
  *data = data_.data() + offset;
  return OK;
}

// Hands back the range and flags remembered by lock_range, so that the owner knows which bytes to
// pass on. False means there was no lock, and the outputs are then not set.
bool MemBuffer::unlock_range(uint32_t* offset, uint32_t* size, uint32_t* flags) {
  if (!locked_) return false;
  locked_ = false;
  *offset = lock_offset_;
  *size = lock_size_;
  *flags = lock_flags_;
  if (!(lock_flags_ & LOCK_READONLY)) written = next_write_stamp();
  return true;
}

// ---- Headless adapter and backend choice -----------------------------------

namespace {

std::string g_headless_name;
std::vector<DisplayMode> g_headless_modes;
bool g_headless_set = false;
const Backend* g_backend = nullptr;

// Builds 2 formats x 5 sizes x 3 refresh rates = 30 modes. It runs on the first query, unless
// headless_adapter_set has filled the list before; g_headless_set tells the two apart even when
// the list that was set is empty.
void headless_defaults() {
  g_headless_name = "Software rasteriser (headless)";
  g_headless_modes.clear();
  const uint32_t sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}};
  for (Format f : {FMT_R5G6B5, FMT_X8R8G8B8})
    for (auto& s : sizes)
      for (uint32_t hz : {60u, 75u, 85u}) g_headless_modes.push_back({s[0], s[1], hz, f});
  g_headless_set = true;
}

}  // namespace

// Copies the name and the modes, so the caller's array need not outlive the call. References got
// earlier from headless_adapter_modes show the new list.
void headless_adapter_set(const char* description, const DisplayMode* modes, uint32_t count) {
  g_headless_name = description ? description : "";
  g_headless_modes.assign(modes, modes + count);
  g_headless_set = true;
}

void headless_adapter_reset() { headless_defaults(); }

const char* headless_adapter_description() {
  if (!g_headless_set) headless_defaults();
  return g_headless_name.c_str();
}

const std::vector<DisplayMode>& headless_adapter_modes() {
  if (!g_headless_set) headless_defaults();
  return g_headless_modes;
}

// A backend given to backend_set wins over OpenGL, and setting null returns to OpenGL. Just the
// pointer is kept, so the backend must live as long as it may be used.
const Backend* backend_load() { return g_backend ? g_backend : backend_gl(); }
void backend_set(const Backend* backend) { g_backend = backend; }

}  // namespace plat::gfx

namespace plat::gfx {

// States not named below start at 0. The table holds 32-bit words, so float states are stored as
// their bit patterns: 1.0f goes in by memcpy, and the 0 left in RS_FOGSTART reads back as 0.0f.
void default_render_states(uint32_t s[RS_COUNT]) {
  for (uint32_t i = 0; i < RS_COUNT; ++i) s[i] = 0;
  s[RS_ZENABLE] = ZB_TRUE;
  s[RS_FILLMODE] = 3;   // solid
  s[RS_SHADEMODE] = 2;  // Gouraud
  s[RS_ZWRITEENABLE] = 1;
  s[RS_LASTPIXEL] = 1;
  s[RS_SRCBLEND] = BLEND_ONE;
  s[RS_DESTBLEND] = BLEND_ZERO;
  s[RS_CULLMODE] = CULL_CCW;
  s[RS_ZFUNC] = CMP_LESSEQUAL;
  s[RS_ALPHAFUNC] = CMP_ALWAYS;
  float one = 1.0f;
  std::memcpy(&s[RS_FOGEND], &one, 4);
  std::memcpy(&s[RS_FOGDENSITY], &one, 4);
  s[RS_TEXTUREFACTOR] = 0xFFFFFFFFu;
  s[RS_CLIPPING] = 1;
  s[RS_LIGHTING] = 1;
  s[RS_COLORVERTEX] = 1;
  s[RS_LOCALVIEWER] = 1;
  s[RS_DIFFUSEMATERIALSOURCE] = MCS_COLOR1;
  s[RS_SPECULARMATERIALSOURCE] = MCS_COLOR2;
  s[RS_AMBIENTMATERIALSOURCE] = MCS_MATERIAL;
  s[RS_EMISSIVEMATERIALSOURCE] = MCS_MATERIAL;
}

// Stage 0 starts by multiplying its texture with the current colour and taking the texture's
// alpha, while the later stages are disabled. Each stage starts with the texture coordinate index
// equal to its own number.
void default_stage_states(uint32_t stage, uint32_t s[TSS_COUNT]) {
  for (uint32_t i = 0; i < TSS_COUNT; ++i) s[i] = 0;
  s[TSS_COLOROP] = stage == 0 ? TOP_MODULATE : TOP_DISABLE;
  s[TSS_COLORARG1] = TA_TEXTURE;
  s[TSS_COLORARG2] = TA_CURRENT;
  s[TSS_ALPHAOP] = stage == 0 ? TOP_SELECTARG1 : TOP_DISABLE;
  s[TSS_ALPHAARG1] = TA_TEXTURE;
  s[TSS_ALPHAARG2] = TA_CURRENT;
  s[TSS_TEXCOORDINDEX] = stage;
  s[TSS_ADDRESSU] = TADDRESS_WRAP;
  s[TSS_ADDRESSV] = TADDRESS_WRAP;
  s[TSS_MAGFILTER] = TEXF_POINT;
  s[TSS_MINFILTER] = TEXF_POINT;
  s[TSS_MIPFILTER] = TEXF_NONE;
  s[TSS_MAXANISOTROPY] = 1;
}

// The macro makes both the case label and the text from one word, so the two cannot drift apart:
// ZENABLE gives RS_ZENABLE and "ZENABLE". A state without a line here gives nullptr, which the
// caller must handle before printing.
const char* render_state_name(uint32_t state) {
  switch (state) {
#define RS_NAME(n) \
  case RS_##n: return #n
    RS_NAME(ZENABLE);
    RS_NAME(FILLMODE);
    RS_NAME(SHADEMODE);
    RS_NAME(ZWRITEENABLE);
    RS_NAME(ALPHATESTENABLE);
    RS_NAME(LASTPIXEL);
    RS_NAME(SRCBLEND);
    RS_NAME(DESTBLEND);
    RS_NAME(CULLMODE);
    RS_NAME(ZFUNC);
    RS_NAME(ALPHAREF);
    RS_NAME(ALPHAFUNC);
    RS_NAME(DITHERENABLE);
    RS_NAME(ALPHABLENDENABLE);
    RS_NAME(FOGENABLE);
    RS_NAME(SPECULARENABLE);
    RS_NAME(FOGCOLOR);
    RS_NAME(FOGTABLEMODE);
    RS_NAME(FOGSTART);
    RS_NAME(FOGEND);
    RS_NAME(FOGDENSITY);
    RS_NAME(ZBIAS);
    RS_NAME(RANGEFOGENABLE);
    RS_NAME(TEXTUREFACTOR);
    RS_NAME(CLIPPING);
    RS_NAME(LIGHTING);
    RS_NAME(AMBIENT);
    RS_NAME(FOGVERTEXMODE);
    RS_NAME(COLORVERTEX);
    RS_NAME(LOCALVIEWER);
    RS_NAME(NORMALIZENORMALS);
    RS_NAME(DIFFUSEMATERIALSOURCE);
    RS_NAME(SPECULARMATERIALSOURCE);
    RS_NAME(AMBIENTMATERIALSOURCE);
    RS_NAME(EMISSIVEMATERIALSOURCE);
#undef RS_NAME
    default: return nullptr;
  }
}

// Works as render_state_name does, for the texture stage states, and also gives nullptr for a
// value it does not list.
const char* stage_state_name(uint32_t type) {
  switch (type) {
#define TSS_NAME(n) \
  case TSS_##n: return #n
    TSS_NAME(COLOROP);
    TSS_NAME(COLORARG1);
    TSS_NAME(COLORARG2);
    TSS_NAME(ALPHAOP);
    TSS_NAME(ALPHAARG1);
    TSS_NAME(ALPHAARG2);
    TSS_NAME(TEXCOORDINDEX);
    TSS_NAME(ADDRESSU);
    TSS_NAME(ADDRESSV);
    TSS_NAME(MAGFILTER);
    TSS_NAME(MINFILTER);
    TSS_NAME(MIPFILTER);
    TSS_NAME(MIPMAPLODBIAS);
    TSS_NAME(MAXMIPLEVEL);
    TSS_NAME(MAXANISOTROPY);
    TSS_NAME(TEXTURETRANSFORMFLAGS);
#undef TSS_NAME
    default: return nullptr;
  }
}

}  // namespace plat::gfx
