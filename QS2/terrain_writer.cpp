/*
 * Encodes a map held as one code per cell into the bytes of a terrain file, checking sizes and
 * codes first and assigning the output only at the end, so that a refused map leaves the caller's
 * vector as it was.
 */
#include "QS2/terrain_writer.h"

#include "QS2/terrain.h"
#include "core/bytes.h"

bool terrain_write(const TerrainMapImage& map, std::vector<uint8_t>* out) {
  int bits = map.cell_bits;
  if (bits != 4 && bits != 8 && bits != 16 && bits != 32) return false;
  if (map.width < 1 || map.width > kQS2TerrainMaxSize || map.height < 1 ||
      map.height > kQS2TerrainMaxSize)
    return false;
  size_t cells = size_t(map.width) * size_t(map.height);
  if (map.codes.size() != cells) return false;
  // The largest code a cell can hold: 4 bits give 16 - 1 = 15.
  uint64_t limit = bits == 32 ? UINT32_MAX : (uint64_t(1) << bits) - 1;
  for (uint32_t code : map.codes)
    if (code > limit) return false;

  ByteWriter w;
  // The version is not checked here, while the loader accepts only 0.
  w.write_le_s32(map.version);
  w.write_le_s32(map.width);
  w.write_le_s32(map.height);
  size_t byte_size = size_t(bits / 4) * cells / 2;
  for (size_t i = 0; i < cells; ++i) {
    uint32_t code = map.codes[i];
    switch (bits) {
      case 4:
        // Two cells a byte, the even one in the high half.
        if (i % 2 == 1) w.write_u8(uint8_t(map.codes[i - 1] << 4 | code));
        break;
      case 8: w.write_u8(uint8_t(code)); break;
      case 16: w.write_le16(uint16_t(code)); break;
      default: w.write_le32(code); break;
    }
  }
  // A 3 x 3 map of 4-bit cells writes at i = 1, 3, 5 and 7, so 12 + 4 bytes are expected.
  if (w.buffer().size() != 12 + byte_size) return false;
  *out = std::move(w.buffer());
  return true;
}

TerrainMapImage terrain_uniform(int32_t width, int32_t height, uint32_t code) {
  TerrainMapImage map;
  map.width = width;
  map.height = height;
  // A size of zero or less gives no codes, and terrain_write refuses such a map.
  map.codes.assign(width > 0 && height > 0 ? size_t(width) * size_t(height) : 0, code);
  return map;
}
