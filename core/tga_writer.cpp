/*
 * Builds a complete TGA file in memory: an 18-byte header, then the pixel rows copied without any
 * change to their channel order.
 */
#include "core/tga_writer.h"

#include <cstring>

std::vector<uint8_t> tga_write(int width, int height, int bits, const std::vector<uint8_t>& pixels,
                               bool top_first) {
  if ((bits != 24 && bits != 32) || width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF)
    return {};
  const size_t row = static_cast<size_t>(width) * (bits / 8);
  if (pixels.size() != row * static_cast<size_t>(height)) return {};
  std::vector<uint8_t> out(18, 0);
  out[2] = 2;  // uncompressed true colour
  out[12] = static_cast<uint8_t>(width & 0xFF);
  out[13] = static_cast<uint8_t>(width >> 8);
  out[14] = static_cast<uint8_t>(height & 0xFF);
  out[15] = static_cast<uint8_t>(height >> 8);
  out[16] = static_cast<uint8_t>(bits);
  // The low bits give the alpha depth and 0x20 marks top row first, so a 32-bit top-first image
  // gets 0x28.
  out[17] = static_cast<uint8_t>((bits == 32 ? 8 : 0) | (top_first ? 0x20 : 0));
  out.resize(18 + pixels.size());
  for (int y = 0; y < height; ++y) {
    // Stored bottom first, row 0 of a 4-row image goes to slot 3.
    const int stored = top_first ? y : height - 1 - y;
    std::memcpy(&out[18 + static_cast<size_t>(stored) * row], &pixels[static_cast<size_t>(y) * row],
                row);
  }
  return out;
}
