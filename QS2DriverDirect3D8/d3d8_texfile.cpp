// ".tex" header decoding, level file names and the level writer.
#include "QS2DriverDirect3D8/d3d8_texfile.h"

#include <cstdio>

#include "FilePacker/misc.h"
#include "FilePacker/pack_int.h"
#include "core/bytes.h"

// Turns pictures into the bytes of ".tex" level files, writes those files and decodes their
// headers. For a whole picture, tex_encode_levels builds every level in memory, halving the image
// between levels, and tex_encode_level puts the header before the pixels of each one.
// tex_write_levels then puts the finished list on disk, while tex_write_level does the same for a
// single level whose pixels are already in file format. Nothing is kept between calls apart from
// this constant table of level sides.
const uint32_t TextureLevelSize[kTextureLevels] = {512, 256, 128, 64, 32};

// Reads the fields in file order and checks none of them. The caller must supply all 32 bytes and
// judge the version, kind and sizes itself, as CTexture::LoadFromFiles does.
TexHeader tex_parse_header(const uint8_t* bytes) {
  ByteReader r(bytes, kTexHeaderSize);
  TexHeader h;
  h.version = r.read_u8();
  h.alpha_kind = r.read_u8();
  r.skip(18);
  h.width = r.read_le32();
  h.height = r.read_le32();
  h.bpp = r.read_le32();
  return h;
}

std::string tex_base_name(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string tex_level_file_name(const std::string& base, int level) {
  std::string digit = "1.tex";
  // Only one character is replaced, so the level has to stay within 0 to 9; the five levels in use
  // do.
  digit[0] = char('0' + level);
  return base + "_m_" + digit;
}

std::vector<uint8_t> tex_encode_level(int alpha_kind, uint32_t side, const void* pixels) {
  const uint32_t bpp = alpha_kind == 0 ? 16 : 32;
  ByteWriter w;
  w.write_u8(2);
  w.write_u8(uint8_t(alpha_kind));
  for (int i = 0; i < 18; ++i) w.write_u8(0);
  w.write_le32(side);
  w.write_le32(side);
  w.write_le32(bpp);
  w.write_bytes(pixels, size_t(side) * side * (bpp / 8));
  return std::move(w.buffer());
}

bool tex_write_level(const char* path, int alpha_kind, uint32_t side, const void* pixels) {
  const std::vector<uint8_t> bytes = tex_encode_level(alpha_kind, side, pixels);
  FILE* f = fpi_fopen(path, "wb");
  // A failed first open is treated as a missing folder: the path is made and the open tried once
  // more.
  if (!f) {
    misc_make_path(path);
    f = fpi_fopen(path, "wb");
  }
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The close comes first in the expression so that the file is closed even after a short write. A
  // failing close also counts as a failed write.
  return fpi_fclose(f) == 0 && ok;
}

namespace {

uint16_t to_r5g6b5(uint32_t argb) {
  // Keeps the top 5, 6 and 5 bits of red, green and blue and drops alpha. For example 0xFFFF8040
  // gives 0xF800, 0x0400 and 0x0008, together 0xFC08.
  return uint16_t(((argb >> 8) & 0xF800) | ((argb >> 5) & 0x07E0) | ((argb >> 3) & 0x001F));
}

// Halves a square A8R8G8B8 image with a 2x2 box.
std::vector<uint32_t> halve(const std::vector<uint32_t>& src, uint32_t side) {
  const uint32_t half = side / 2;
  std::vector<uint32_t> out(size_t(half) * half);
  for (uint32_t y = 0; y < half; ++y) {
    for (uint32_t x = 0; x < half; ++x) {
      uint32_t sum[4] = {0, 0, 0, 0};
      for (uint32_t k = 0; k < 4; ++k) {
        // k / 2 picks the row and k % 2 the column of the 2x2 block.
        uint32_t p = src[size_t(2 * y + k / 2) * side + 2 * x + k % 2];
        for (int c = 0; c < 4; ++c) sum[c] += (p >> (8 * c)) & 0xFF;
      }
      uint32_t v = 0;
      // Adding 2 rounds to the nearest value: 10, 10, 11 and 11 sum to 42 and give 11, where plain
      // division would give 10.
      for (int c = 0; c < 4; ++c) v |= ((sum[c] + 2) / 4) << (8 * c);
      out[size_t(y) * half + x] = v;
    }
  }
  return out;
}

}  // namespace

std::vector<TexLevelFile> tex_encode_levels(const std::string& name, int alpha_kind, int first,
                                            int last, const std::vector<uint32_t>& argb) {
  std::vector<TexLevelFile> out;
  // An empty list is the only error signal, and tex_write_levels turns it into false.
  if (first < 0 || last >= kTextureLevels || first > last) return out;
  uint32_t side = TextureLevelSize[first];
  if (argb.size() != size_t(side) * side) return out;
  const std::string base = tex_base_name(name);
  std::vector<uint32_t> level = argb;
  for (int n = first; n <= last; ++n) {
    side = TextureLevelSize[n];
    std::vector<uint8_t> px;
    if (alpha_kind == 0) {
      // R5G6B5 words, little-endian whatever the host.
      px.resize(level.size() * 2);
      for (size_t i = 0; i < level.size(); ++i) {
        const uint16_t v = to_r5g6b5(level[i]);
        px[2 * i] = uint8_t(v);
        px[2 * i + 1] = uint8_t(v >> 8);
      }
    } else {
      px.resize(level.size() * 4);
      for (size_t i = 0; i < level.size(); ++i)
        for (int c = 0; c < 4; ++c) px[4 * i + c] = uint8_t(level[i] >> (8 * c));
    }
    out.push_back({tex_level_file_name(base, n), tex_encode_level(alpha_kind, side, px.data())});
    // `side` is still the side of the level just stored, which halve needs as its source width.
    // The last level is not halved, as nothing follows it.
    if (n < last) level = halve(level, side);
  }
  return out;
}

bool tex_write_levels(const std::string& name, int alpha_kind, int first, int last,
                      const std::vector<uint32_t>& argb) {
  const std::vector<TexLevelFile> files = tex_encode_levels(name, alpha_kind, first, last, argb);
  if (files.empty()) return false;
  for (const TexLevelFile& f : files) {
    FILE* out = fpi_fopen(f.path.c_str(), "wb");
    if (!out) {
      misc_make_path(f.path.c_str());
      out = fpi_fopen(f.path.c_str(), "wb");
    }
    // The first failure ends the run, and level files already written stay on disk.
    if (!out) return false;
    const bool ok = fwrite(f.bytes.data(), 1, f.bytes.size(), out) == f.bytes.size();
    if (fpi_fclose(out) != 0 || !ok) return false;
  }
  return true;
}
