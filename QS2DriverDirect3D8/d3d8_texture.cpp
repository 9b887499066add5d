// One texture slot: format choice, finding and loading ".tex" level files,
// and loading an image handed over in memory (see d3d8_texfile.h).
#include <strings.h>

#include <cstdio>
#include <vector>

#include "FilePacker/pack_int.h"
#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_texfile.h"
#include "QS2DriverDirect3D8/d3d8_texturemgr.h"
#include "core/etrace.h"
#include "platform/gfx_x.h"

namespace gfx = plat::gfx;

namespace {

// Reads exactly `n` bytes; false on a short read.
bool read_exact(FILE* f, void* out, size_t n) { return fread(out, 1, n, f) == n; }

}  // namespace

// Empties the slot but leaves the format, alpha type and level range as they were; the loaders set
// those again.
void CTexture::Release() {
  name.clear();
  has_name = false;
  gfx::safe_release(texture);
}

// The alpha mode follows the texture, so binding a slot also switches the alpha test, blending and
// culling states to suit it. SetAlphaMode returns early when the mode is unchanged.
void CTexture::Bind(int stage) {
  if (gfx::Device* d = D3D8_GetDevice()) d->set_texture(uint32_t(stage), texture);
  D3D8_TextureManager().SetAlphaMode(alpha_type);
}

// Maps the alpha kind of a ".tex" header to a texture format and an alpha mode (0 none, 1 test, 2
// blend). An unknown kind leaves FMT_UNKNOWN, which both loaders treat as fatal.
void CTexture::SetFormat(int kind) {
  format = gfx::FMT_UNKNOWN;
  alpha_type = 0;
  CTextureManager& m = D3D8_TextureManager();
  const bool blend = D3D8_AlphaBlendingEnabled(nullptr);
  const bool test = D3D8_AlphaTestingEnabled(nullptr);
  switch (kind) {
    case 0: format = gfx::FMT_R5G6B5; break;
    case 1:
      format = m.use_32bit_textures ? gfx::FMT_A8R8G8B8 : gfx::FMT_A1R5G5B5;
      // One-bit alpha prefers the alpha test and falls back to blending; the graded kinds below
      // prefer blending and fall back to the test. With both switched off the texture is drawn as
      // opaque.
      alpha_type = test ? 1 : blend ? 2 : 0;
      break;
    case 2:
      format = m.use_32bit_textures ? gfx::FMT_A8R8G8B8
               : m.has_a4r4g4b4     ? gfx::FMT_A4R4G4B4
                                    : gfx::FMT_A8R3G3B2;
      alpha_type = blend ? 2 : test ? 1 : 0;
      break;
    case 3:
      // Without 32-bit textures, kind 3 prefers more alpha bits (A8R3G3B2), whereas kind 2 prefers
      // more even colour (A4R4G4B4).
      format = m.use_32bit_textures ? gfx::FMT_A8R8G8B8
               : m.has_a8r3g3b2     ? gfx::FMT_A8R3G3B2
                                    : gfx::FMT_A4R4G4B4;
      alpha_type = blend ? 2 : test ? 1 : 0;
      break;
    default: break;
  }
}

// Records the base name and the range of level files to load, without opening any. The slot is
// emptied first, so after a failed search it holds the new name but no texture.
bool CTexture::FindLevels(const char* registered) {
  Release();
  first_level = last_level = -1;
  const std::string base = tex_base_name(registered);
  name = base;
  has_name = true;
  // Starting at max_level skips files larger than the resolution limit. The range must be
  // unbroken: with files for levels 1, 2 and 4 and a limit of 0, the result is 1 to 2, because the
  // gap at 3 ends the search.
  for (int n = D3D8_TextureManager().max_level(); n < kTextureLevels; ++n) {
    const bool exists = fpi_file_exists(tex_level_file_name(base, n).c_str()) != 0;
    if (first_level < 0) {
      if (exists) first_level = last_level = n;
    } else if (exists) {
      last_level = n;
    } else {
      break;
    }
  }
  return first_level >= 0;
}

// Needs a successful FindLevels first, for the name and level range. The header of the largest
// level is read on its own to choose the format and create the texture; then each level file is
// opened, checked against that header and copied into its mip level.
void CTexture::LoadFromFiles() {
  if (!has_name) ETRACE_FATAL("A texture load was attempted without setting the file name.");
  gfx::safe_release(texture);
  std::string path = tex_level_file_name(name, first_level);
  uint8_t raw[kTexHeaderSize];
  FILE* f = fpi_fopen(path.c_str(), "rb");
  if (!f) ETRACE_FATAL("Couldn't open file:\n%s", path.c_str());
  const bool got = read_exact(f, raw, sizeof raw);
  fpi_fclose(f);
  if (!got) ETRACE_FATAL("Couldn't read texture header on file\n%s.", path.c_str());
  TexHeader h = tex_parse_header(raw);
  if (h.version != 2)
    ETRACE_FATAL("Wrong texture version on file\n%s: %d", path.c_str(), h.version);
  SetFormat(h.alpha_kind);
  if (format == gfx::FMT_UNKNOWN)
    ETRACE_FATAL("Unrecognised texture format on file\n%s:\nalpha %d, bpp %d", path.c_str(),
                 h.alpha_kind, int(h.bpp));
  if (h.alpha_kind != 0 && h.bpp != 32)
    ETRACE_FATAL("Alpha texture %s: expected 32 bpp data.", path.c_str());
  if (h.alpha_kind == 0 && h.bpp != 16)
    ETRACE_FATAL("Texture %s: expected 16 bpp data.", path.c_str());
  const int kind = h.alpha_kind;
  const uint32_t top = TextureLevelSize[first_level];
  // Levels 1 to 4, for example, make a 256 square texture with 4 mip levels.
  D3D8_CheckResult(
      gfx::x_create_texture(D3D8_GetDevice(), top, top, uint32_t(last_level - first_level + 1), 0,
                            format, gfx::POOL_MANAGED, &texture),
      "Texture load, creation (%dx%d, format %d)", int(top), int(top), int(format));
  gfx::SurfaceDesc desc{};
  texture->get_level_desc(0, &desc);
  // Takes the format the texture really has, which may differ from the one requested;
  // DumpTextureMemory works out its sizes from it.
  format = desc.format;

  // This is the pixel size in the file, not in the texture. File pixels are R5G6B5 or A8R8G8B8
  // whatever format was created, and the surface load converts them.
  const uint32_t bytes_per_pixel = kind == 0 ? 2 : 4;
  for (int n = first_level; n <= last_level; ++n) {
    path = tex_level_file_name(name, n);
    const uint32_t side = TextureLevelSize[n];
    f = fpi_fopen(path.c_str(), "rb");
    if (!f) ETRACE_FATAL("Couldn't open file: %s", path.c_str());
    if (!read_exact(f, raw, sizeof raw)) {
      fpi_fclose(f);
      ETRACE_FATAL("Couldn't read texture header on file\n%s.", path.c_str());
    }
    TexHeader lh = tex_parse_header(raw);
    if (lh.version != 2) {
      fpi_fclose(f);
      ETRACE_FATAL("Wrong texture version on file\n%s: %d", path.c_str(), lh.version);
    }
    if (lh.alpha_kind != kind) {
      fpi_fclose(f);
      ETRACE_FATAL("Texture %s has a different\nformat to other mipmap levels: alpha %d, bpp %d",
                   path.c_str(), lh.alpha_kind, int(lh.bpp));
    }
    if (lh.width != side || lh.height != side) {
      fpi_fclose(f);
      ETRACE_FATAL("Texture %s is %dx%d;\nexpected %dx%d.", path.c_str(), int(lh.width),
                   int(lh.height), int(side), int(side));
    }
    const size_t count = size_t(side) * side * bytes_per_pixel;
    std::vector<uint8_t> pixels(count);
    const bool full = read_exact(f, pixels.data(), count);
    fpi_fclose(f);
    if (!full)
      ETRACE_FATAL("Unable to read %lu bytes from\n%s.", (unsigned long)count, path.c_str());
    gfx::Surface* s = nullptr;
    // Mip levels count from the first file loaded: with first_level 2, the file of level 3 fills
    // mip level 1.
    if (texture->get_surface_level(uint32_t(n - first_level), &s) != 0 || !s)
      ETRACE_FATAL("Couldn't get surface level %u in texture %s.", unsigned(n - first_level),
                   path.c_str());
    gfx::Rect r{0, 0, int32_t(side), int32_t(side)};
    gfx::x_load_surface_from_memory(s, nullptr, pixels.data(),
                                    kind == 0 ? gfx::FMT_R5G6B5 : gfx::FMT_A8R8G8B8,
                                    side * bytes_per_pixel, &r, gfx::X_FILTER_NONE);
    s->release();
  }
}

// Fills the top mip level from the caller's pixels and makes each smaller one from the level
// above, down to side 32. The pixels are only read here; LoadTexture frees them afterwards.
void CTexture::LoadFromMemory(const char* new_name, const void* pixels, uint32_t size,
                              bool has_alpha, bool halve) {
  // A slot in use may only be reloaded under the same name, ignoring case. A slot with a texture
  // but no name is refused too.
  if (has_name || texture) {
    if (!has_name || strcasecmp(name.c_str(), new_name) != 0)
      ETRACE_FATAL("Memory texture replace was called with a file name that does not match.");
    Release();
  }
  name = new_name;
  has_name = true;
  SetFormat(has_alpha ? 3 : 0);
  if (format == gfx::FMT_UNKNOWN) ETRACE_FATAL("Error loading texture %s from memory.", new_name);
  if (D3D8_TextureManager().GetMaxTextureResolution() < size) halve = true;
  // kTextureLevels stands for "no such size" and fails the check below. Size 256 gives level 1, or
  // level 2 (side 128) when halved; size 32 cannot be halved, since that would be level 5.
  int first = kTextureLevels;
  for (int n = 0; n < kTextureLevels; ++n)
    if (TextureLevelSize[n] == size) first = n;
  if (halve) ++first;
  if (first > kTextureLevels - 1)
    ETRACE_FATAL("Invalid size (%u) specified for texture %s.", size, new_name);
  first_level = first;
  last_level = kTextureLevels - 1;
  const uint32_t top = TextureLevelSize[first];
  D3D8_CheckResult(gfx::x_create_texture(D3D8_GetDevice(), top, top, uint32_t(5 - first), 0, format,
                                         gfx::POOL_MANAGED, &texture),
                   "Texture load, creation (%dx%d, format %d)", int(top), int(top), int(format));
  gfx::SurfaceDesc desc{};
  texture->get_level_desc(0, &desc);
  format = desc.format;

  const uint32_t bpp = has_alpha ? 4 : 2;
  gfx::Surface* s = nullptr;
  if (texture->get_surface_level(0, &s) != 0 || !s)
    ETRACE_FATAL("Couldn't get surface level %u in texture %s.", 0u, new_name);
  // The source rectangle covers the picture as handed over, so when halving it is twice the
  // texture's side and the box filter shrinks it.
  const uint32_t src_side = halve ? top * 2 : top;
  gfx::Rect r{0, 0, int32_t(src_side), int32_t(src_side)};
  gfx::Result res = gfx::x_load_surface_from_memory(
      s, nullptr, pixels, has_alpha ? gfx::FMT_A8R8G8B8 : gfx::FMT_R5G6B5, size * bpp, &r,
      halve ? gfx::X_FILTER_BOX : gfx::X_FILTER_NONE);
  if (res != 0) {
    s->release();
    ETRACE_FATAL("Load surface to memory failed. (%s)", D3D8_ResultText(res));
  }
  // `s` holds the level above at the start of each turn. It is released once the level below has
  // been filled from it, and that level becomes the next source, so one surface remains to be
  // released after the loop.
  for (uint32_t level = 1; level < uint32_t(5 - first); ++level) {
    gfx::Surface* below = nullptr;
    if (texture->get_surface_level(level, &below) != 0 || !below) {
      s->release();
      ETRACE_FATAL("Couldn't get surface level %u in texture %s.", level, new_name);
    }
    res = gfx::x_load_surface_from_surface(below, nullptr, s, nullptr, gfx::X_FILTER_BOX);
    s->release();
    s = below;
    if (res != 0) {
      s->release();
      ETRACE_FATAL("Load surface %u from surface failed. (%s)", level, D3D8_ResultText(res));
    }
  }
  s->release();
}
