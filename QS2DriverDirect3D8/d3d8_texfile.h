// ".tex" texture files: one file per mip level, a 32-byte header followed by
// the level's pixels, rows from the top.
//
// Header (little-endian):
//   0  u8      version, 2
//   1  u8      alpha kind: 0 opaque (16-bit R5G6B5 pixels), 1 one-bit alpha,
//              2 and 3 graded alpha (32-bit A8R8G8B8 pixels)
//   2  18 bytes reserved (written as zero)
//  20  u32     width  (the level's side)
//  24  u32     height (the level's side)
//  28  u32     bits per pixel, 16 for kind 0 and 32 otherwise
// Level n (0..4) is a square of side 512 >> n.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int kTextureLevels = 5;
extern const uint32_t TextureLevelSize[kTextureLevels];
constexpr size_t kTexHeaderSize = 32;

struct TexHeader {
  uint8_t version = 0;
  uint8_t alpha_kind = 0;
  uint32_t width = 0, height = 0, bpp = 0;
};

// Decodes the 32 header bytes.
TexHeader tex_parse_header(const uint8_t* bytes);

// The file of one level: `base` cut at its last "." (when it has one), then
// "_m_<level>.tex". "textures\wall.bmp", level 1 -> "textures\wall_m_1.tex".
std::string tex_base_name(const std::string& name);
std::string tex_level_file_name(const std::string& base, int level);

// The bytes of one level file.
std::vector<uint8_t> tex_encode_level(int alpha_kind, uint32_t side, const void* pixels);
// Writes one level file through the pack layer (a temporary file renamed over
// the target; missing folders are made). `pixels` holds side x side 16-bit words (kind 0) or 32-bit
// words (other kinds), rows from the top. Returns false when it cannot write.
bool tex_write_level(const char* path, int alpha_kind, uint32_t side, const void* pixels);
// Writes every level from `first` to `last` of one picture: `argb` is a
// TextureLevelSize[first]-square A8R8G8B8 image, box-filtered down for the
// smaller levels and stored as R5G6B5 when the kind is 0. `name` is the
// registered name (the level files are built from it).
struct TexLevelFile {
  std::string path;
  std::vector<uint8_t> bytes;
};
// The level files of tex_write_levels in memory (empty when the arguments
// do not fit).
std::vector<TexLevelFile> tex_encode_levels(const std::string& name, int alpha_kind, int first,
                                            int last, const std::vector<uint32_t>& argb);
bool tex_write_levels(const std::string& name, int alpha_kind, int first, int last,
                      const std::vector<uint32_t>& argb);
