/*
 * Reads a whole TGA file into memory through the pack layer, checks its header and copies out the
 * pixels with the top row first. load_tga24 and load_tga32 share load_sized, which demands a given
 * size and depth; load_tga_checked accepts a range and reports what it found. read_header must
 * come before read_pixels, which relies on a full header being present.
 */
#include "catalogue/tga.h"

#include <cstring>
#include <string>

#include "FilePacker/pack_int.h"
#include "core/bytes.h"
#include "core/etrace.h"

namespace {

constexpr size_t kHeaderSize = 18;
constexpr uint8_t kTrueColour = 2;
constexpr uint8_t kTopFirst = 0x20;  // descriptor bit 5

struct TgaHeader {
  int width;
  int height;
  int bits;
  bool top_first;
};

std::vector<uint8_t> read_file(const char* path) {
  // Copied first, so the message below does not depend on the caller's text staying unchanged
  // during the open call.
  const std::string name = path;
  FILE* file = fpi_fopen(name.c_str(), "rb");
  if (!file) ETRACE_FATAL("Unable to open file: %s", name.c_str());
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  size_t got;
  // A read error ends the loop just as the end of the file does; pixels missing because of it are
  // caught in read_pixels.
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  fpi_fclose(file);
  return bytes;
}

TgaHeader read_header(const std::vector<uint8_t>& bytes, const char* path) {
  ByteReader reader(bytes.data(), bytes.size());
  reader.skip(2);
  const uint8_t type = reader.read_u8();
  reader.skip(9);
  TgaHeader header{};
  header.width = reader.read_le16();
  header.height = reader.read_le16();
  header.bits = reader.read_u8();
  header.top_first = (reader.read_u8() & kTopFirst) != 0;
  // The reads above cover all 18 header bytes (2 + 1 + 9 + 2 + 2 + 1 + 1), so past this test
  // bytes[1] exists and the size subtraction in read_pixels cannot wrap.
  if (!reader.ok()) ETRACE_FATAL("Broken TGA header: %s", path);
  if (type != kTrueColour || bytes[1] != 0)
    ETRACE_FATAL("Unsupported TGA type (%d): %s", type, path);
  return header;
}

// The pixels, top row first; the file must hold all of them.
std::vector<uint8_t> read_pixels(const std::vector<uint8_t>& bytes, const TgaHeader& header,
                                 const char* path) {
  const size_t row = static_cast<size_t>(header.width) * static_cast<size_t>(header.bits / 8);
  const size_t size = row * static_cast<size_t>(header.height);
  // Extra bytes after the pixels are accepted. A 256 x 256 picture of 24 bits has rows of 768
  // bytes and needs 196608.
  if (bytes.size() - kHeaderSize < size) ETRACE_FATAL("Unexpected end of TGA file: %s", path);
  std::vector<uint8_t> pixels(size);
  for (int y = 0; y < header.height; ++y) {
    // In a bottom-first file of height 4, output row 0 comes from stored row 3.
    const int stored = header.top_first ? y : header.height - 1 - y;
    std::memcpy(&pixels[static_cast<size_t>(y) * row],
                &bytes[kHeaderSize + static_cast<size_t>(stored) * row], row);
  }
  return pixels;
}

std::vector<uint8_t> load_sized(const char* path, int width, int height, int bits,
                                const char* depth_message) {
  const std::string name = path;
  const std::vector<uint8_t> bytes = read_file(name.c_str());
  const TgaHeader header = read_header(bytes, name.c_str());
  // depth_message is a format whose one %s takes the file name.
  if (header.bits != bits) ETRACE_FATAL(depth_message, name.c_str());
  if (header.width != width || header.height != height)
    ETRACE_FATAL("File %s has wrong dimensions (%dx%d)", name.c_str(), header.width, header.height);
  return read_pixels(bytes, header, name.c_str());
}

}  // namespace

std::vector<uint8_t> load_tga24(const char* path, int width, int height) {
  return load_sized(path, width, height, 24, "Expected 24 bit TGA: %s");
}

std::vector<uint8_t> load_tga32(const char* path, int width, int height) {
  return load_sized(path, width, height, 32, "Expected 32 bit TGA: %s");
}

std::vector<uint8_t> load_tga_checked(const char* path, int* width, int* height, int* bits) {
  const std::string name = path;
  const std::vector<uint8_t> bytes = read_file(name.c_str());
  const TgaHeader header = read_header(bytes, name.c_str());
  const int side = header.width;
  // side & (side - 1) clears the lowest set bit, leaving 0 for a power of two: 64 & 63 is 0, but
  // 96 & 95 is 64, so 96 is refused.
  const bool power_of_two = side >= 32 && side <= 512 && (side & (side - 1)) == 0;
  if (header.width != header.height || !power_of_two)
    ETRACE_FATAL("File %s has wrong dimensions (%dx%d)", name.c_str(), header.width, header.height);
  if (header.bits != 24 && header.bits != 32)
    ETRACE_FATAL("Expected 24 or 32 bit TGA: %s", name.c_str());
  std::vector<uint8_t> pixels = read_pixels(bytes, header, name.c_str());
  *width = header.width;
  *height = header.height;
  *bits = header.bits;
  return pixels;
}
