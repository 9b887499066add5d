/*
 * Turns compressed texture files into plain ".tex", ".bmp" and ".tga" images. Each conversion
 * checks the header and block sizes, decodes the colour JPEG, brings in a mask or an alpha JPEG of
 * the same size, and writes a new header followed by the pixels. The file versions wrap this
 * between reading the whole source and writing the result. Decoded pictures live in two shared
 * globals, so conversions must not run at the same time. Bad content ends in a fatal error, so
 * callers get a complete result or none.
 */
#include "fusepak/convert.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include "core/bytes.h"
#include "core/etrace.h"
#include "fusepak/jxp.h"

// Every fatal error about a file's content ends with the file's name.
#define CONVERT_FATAL(name, format, ...) \
  ETRACE_FATAL(format " in '%s'" __VA_OPT__(, ) __VA_ARGS__, name)

namespace {

constexpr uint32_t kJtxVersion = 1;
// Counts the version word, four single bytes, four copied words and one unused word: 4 + 4 + 16 +
// 4.
constexpr size_t kJtxHeaderSize = 28;       // formats 0 and 2
constexpr size_t kJtxSplitHeaderSize = 32;  // formats 1 and 3
constexpr size_t kJbmHeaderSize = 12;
constexpr size_t kJtgHeaderSize = 4;
constexpr size_t kJtgSplitHeaderSize = 12;
constexpr uint8_t kTexVersion = 2;
constexpr size_t kBmpHeadersSize = 54;
constexpr size_t kTgaHeaderSize = 18;

// The values are the format byte as stored in the file, and the same byte is written on into the
// ".tex" header, so they cannot be renumbered.
enum AlphaFormat { kAlphaNone = 0, kAlphaMask = 1, kAlphaOnly = 2, kAlphaJpeg = 3 };

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// A byte buffer of n bytes, or the fatal memory error.
std::vector<uint8_t> make_buffer(size_t n, const char* message, const char* name) {
  try {
    return std::vector<uint8_t>(n);
  } catch (const std::bad_alloc&) {
    CONVERT_FATAL(name, "%s", message);
  }
}

// Appends `pixels` pixels of `bytes_per_pixel` bytes each, made by
// fill(out, first, n) a run at a time in a small block and copied on from
// there, so the output is written once and never zero-filled first. The
// buffer's capacity should be reserved.
template <typename Fill>
void append_pixels(std::vector<uint8_t>& buffer, size_t pixels, size_t bytes_per_pixel, Fill fill) {
  // A run is as many whole pixels as fit in the block: 4096 at 4 bytes each. A picture of 10000
  // such pixels is made in runs of 4096, 4096 and 1808. With the capacity reserved, no insert has
  // to move the earlier output.
  constexpr size_t kBlockBytes = 16 * 1024;
  uint8_t block[kBlockBytes];
  const size_t run = kBlockBytes / bytes_per_pixel;
  for (size_t first = 0; first < pixels; first += run) {
    const size_t n = std::min(run, pixels - first);
    fill(block, first, n);
    buffer.insert(buffer.end(), block, block + n * bytes_per_pixel);
  }
}

// The grey palette: entry i is (i, i, i).
const uint8_t* grey_palette() {
  // Built on the first call and kept for the life of the program, so the returned pointer stays
  // valid.
  static const auto palette = [] {
    std::vector<uint8_t> p(768);
    for (int i = 0; i < 256; ++i)
      p[size_t(i) * 3] = p[size_t(i) * 3 + 1] = p[size_t(i) * 3 + 2] = uint8_t(i);
    return p;
  }();
  return palette.data();
}

// The colour and the alpha picture of the conversion running: kept from one
// conversion to the next, so that the decoder reuses their buffers.
JxpPicture g_colour;
// Separate from the colour picture because a JPEG with an alpha JPEG needs both decoded at once.
JxpPicture g_alpha;

// The result is the picture passed in, not a copy. It holds only until the next decode into that
// same picture.
const JxpPicture& decode(JxpPicture& picture, const uint8_t* data, size_t size, const char* name) {
  if (!JXP_decode_jpeg(&picture, data, size)) {
    CONVERT_FATAL(name, "%s", JXP_error_text(JXP_get_error()));
  }
  return picture;
}

// The grey levels of an alpha picture, which must have the colour picture's size.
std::vector<uint8_t> grey_levels(const JxpPicture& alpha, const JxpPicture& colour,
                                 const char* name) {
  // Callers index the result by colour pixel number, so a smaller alpha picture would be read past
  // its end.
  if (alpha.width != colour.width || alpha.height != colour.height) {
    CONVERT_FATAL(name, "Alpha picture size %dx%d does not match picture size %dx%d", alpha.width,
                  alpha.height, colour.width, colour.height);
  }
  JxpIndexedPicture grey;
  // Entry i of the palette is the grey level i, so the index chosen for a pixel is already its
  // alpha value and needs no lookup afterwards.
  if (!JXP_fit_to_palette(&alpha, &grey, grey_palette(), 256)) {
    CONVERT_FATAL(name, "%s", JXP_error_text(JXP_get_error()));
  }
  return std::move(grey.indices);
}

// A mask, which must have the colour picture's size.
std::vector<uint8_t> read_mask(const uint8_t* data, size_t size, const JxpPicture& colour,
                               const char* name) {
  JxpMask mask;
  if (!JXP_read_mask(&mask, data, size)) {
    CONVERT_FATAL(name, "JXP_read_mask() : %s", JXP_error_text(JXP_get_error()));
  }
  // As with the alpha picture, the mask is later indexed by colour pixel number, so the sizes must
  // agree exactly.
  if (mask.width != colour.width || mask.height != colour.height) {
    CONVERT_FATAL(name, "Mask size %dx%d does not match picture size %dx%d", mask.width,
                  mask.height, colour.width, colour.height);
  }
  return std::move(mask.values);
}

// Checks that two data blocks of the given sizes follow a header of
// header_size bytes inside the file.
void check_split(size_t size, size_t header_size, uint32_t first, uint32_t second,
                 const char* format, const char* name) {
  // The sum is taken in 64 bits because two 32-bit sizes can wrap: 0xFFFFFFFF and 2 would add up
  // to 1 and pass. The caller must already have checked that size is at least header_size, or the
  // subtraction wraps. A sum below the space left is accepted, and the extra bytes are ignored.
  if (uint64_t(first) + uint64_t(second) > uint64_t(size - header_size)) {
    CONVERT_FATAL(name, "%s data sizes %u and %u exceed the file", format, first, second);
  }
}

std::vector<uint8_t> read_source(const char* path, const char* memory_message, const char* name) {
  std::error_code error;
  // The error_code overload reports a missing file through `error` rather than by an exception, so
  // it ends in the fatal message below.
  const uintmax_t size = std::filesystem::file_size(path, error);
  if (error) ETRACE_FATAL("Error: unable to get info on file: '%s'\n", path);
  File f(std::fopen(path, "rb"));
  if (!f) ETRACE_FATAL("Unable to open file for reading: %s", path);
  std::vector<uint8_t> data = make_buffer(size_t(size), memory_message, name);
  // Fewer bytes than the size taken beforehand is fatal, so a conversion never sees a partly
  // filled buffer.
  if (std::fread(data.data(), 1, data.size(), f.get()) != data.size()) {
    ETRACE_FATAL("Unable to read file: %s", path);
  }
  return data;
}

void write_destination(const char* path, const std::vector<uint8_t>& bytes) {
  File f(std::fopen(path, "wb"));
  if (!f) ETRACE_FATAL("Unable to open file for writing: %s", path);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
  // Buffered data may only reach the disk on closing, so the result of fclose counts as part of
  // the write. release() gives up ownership first, which keeps FileCloser from closing the file a
  // second time.
  if (!written || std::fclose(f.release()) != 0) ETRACE_FATAL("Unable to write file: %s", path);
}

}  // namespace

// Sets library-wide decoder parameters. The conversions do not call this themselves, and a refused
// parameter is fatal.
void convert_init() {
  if (!JXP_set_parameter("JXP_output_type", 1)) {
    ETRACE_FATAL("JXP set parameter (output type) failed\n");
  }
  if (!JXP_set_parameter("JXP_dither_option", 0)) {
    ETRACE_FATAL("JXP set parameter (dithering) failed\n");
  }
}

// Formats 0 and 2 have one JPEG behind the header, formats 1 and 3 a colour JPEG and then alpha
// data. The output has 16 bits a pixel without alpha and 32 bits otherwise.
std::vector<uint8_t> convert_jtx_to_tex(const uint8_t* data, size_t size, const char* name) {
  if (size < kJtxHeaderSize) CONVERT_FATAL(name, "jtx file too short for its header");
  ByteReader r(data, size);
  const uint32_t version = r.read_le32();
  if (version != kJtxVersion) {
    CONVERT_FATAL(name, "incompatible version %d, only %d supported", int(version),
                  int(kJtxVersion));
  }
  const int alpha_format = r.read_u8();
  // Elements of a braced list are evaluated from left to right, so the two reads keep the file's
  // byte order.
  const uint8_t copied_bytes[2] = {r.read_u8(), r.read_u8()};
  r.skip(1);
  uint32_t copied_words[4];
  for (uint32_t& w : copied_words) w = r.read_le32();
  if (alpha_format > kAlphaJpeg) CONVERT_FATAL(name, "Unrecognised alpha format: %d", alpha_format);

  // The colour JPEG and, for the split formats, the alpha data after it.
  const uint8_t* colour_data = data + kJtxHeaderSize;
  // Without a split the JPEG is simply the rest of the file. The reader stands at byte 24 here,
  // and the unused word up to byte 28 is passed over by the offset.
  size_t colour_size = size - kJtxHeaderSize;
  const uint8_t* alpha_data = nullptr;
  size_t alpha_size = 0;
  if (alpha_format == kAlphaMask || alpha_format == kAlphaJpeg) {
    // The split header is 4 bytes longer, so a 30-byte file passes the first check and fails this
    // one.
    if (size < kJtxSplitHeaderSize) CONVERT_FATAL(name, "jtx file too short for its header");
    const uint32_t c = r.read_le32();
    const uint32_t a = r.read_le32();
    check_split(size, kJtxSplitHeaderSize, c, a, "jtx", name);
    colour_data = data + kJtxSplitHeaderSize;
    colour_size = c;
    alpha_data = colour_data + c;
    alpha_size = a;
  }

  const JxpPicture& colour = decode(g_colour, colour_data, colour_size, name);
  const size_t pixels = size_t(colour.width) * size_t(colour.height);
  const int bits = alpha_format == kAlphaNone ? 16 : 32;
  ByteWriter w;
  try {
    // The 32 is the ".tex" header: 4 single bytes and 7 words. A 256x256 picture at 16 bits
    // reserves 32 + 131072 bytes.
    w.buffer().reserve(32 + pixels * size_t(bits / 8));
  } catch (const std::bad_alloc&) {
    CONVERT_FATAL(
        name, "%s",
        bits == 16 ? "Infufficient memory for 16bit data" : "Infufficient memory for 32bit data");
  }
  w.write_u8(kTexVersion);
  w.write_u8(uint8_t(alpha_format));
  w.write_bytes(copied_bytes, 2);
  for (uint32_t word : copied_words) w.write_le32(word);
  w.write_le32(uint32_t(colour.width));
  w.write_le32(uint32_t(colour.height));
  w.write_le32(uint32_t(bits));

  const uint8_t* px = colour.pixels.data();
  switch (alpha_format) {
    case kAlphaNone:
      // R5G6B5 words, little-endian.
      append_pixels(w.buffer(), pixels, 2, [px](uint8_t* o, size_t first, size_t n) {
        const uint8_t* p = px + first * 3;
        for (size_t i = 0; i < n; ++i, p += 3, o += 2) {
          // The source order is blue, green, red. Blue 255, green 128, red 8 give 31, 32 and 1,
          // packed as 2048 + 1024 + 31 = 0x0C1F and stored as 1F 0C.
          const uint16_t v = uint16_t((p[2] >> 3) << 11 | (p[1] >> 2) << 5 | (p[0] >> 3));
          o[0] = uint8_t(v);
          o[1] = uint8_t(v >> 8);
        }
      });
      break;
    case kAlphaMask: {
      const std::vector<uint8_t> mask = read_mask(alpha_data, alpha_size, colour, name);
      append_pixels(w.buffer(), pixels, 4, [px, &mask](uint8_t* o, size_t first, size_t n) {
        const uint8_t* p = px + first * 3;
        // `i` counts from the start of the picture because the mask covers all of it, while `o`
        // starts anew in each block.
        for (size_t i = first; i < first + n; ++i, p += 3, o += 4) {
          o[0] = p[0];
          o[1] = p[1];
          o[2] = p[2];
          o[3] = mask[i];
        }
      });
      break;
    }
    case kAlphaOnly: {
      // The only JPEG holds the alpha, so it is passed as both pictures and the size check cannot
      // fail.
      const std::vector<uint8_t> grey = grey_levels(colour, colour, name);
      append_pixels(w.buffer(), pixels, 4, [&grey](uint8_t* o, size_t first, size_t n) {
        for (size_t i = first; i < first + n; ++i, o += 4) {
          // There is no colour data in this format, so the pixels are white and only their alpha
          // varies.
          o[0] = o[1] = o[2] = 255;
          o[3] = grey[i];
        }
      });
      break;
    }
    case kAlphaJpeg: {
      // Decoding into g_alpha leaves g_colour alone, so `colour` and `px` stay valid.
      const std::vector<uint8_t> grey =
          grey_levels(decode(g_alpha, alpha_data, alpha_size, name), colour, name);
      append_pixels(w.buffer(), pixels, 4, [px, &grey](uint8_t* o, size_t first, size_t n) {
        const uint8_t* p = px + first * 3;
        for (size_t i = first; i < first + n; ++i, p += 3, o += 4) {
          o[0] = p[0];
          o[1] = p[1];
          o[2] = p[2];
          o[3] = grey[i];
        }
      });
      break;
    }
  }
  return std::move(w.buffer());
}

// A mask size of 0 means the block is a complete bitmap to copy out. Otherwise a 24-bit bitmap is
// built in which the key colour marks exactly the masked pixels.
std::vector<uint8_t> convert_jbm_to_bmp(const uint8_t* data, size_t size, const char* name) {
  if (size < kJbmHeaderSize) CONVERT_FATAL(name, "jbm file too short for its header");
  ByteReader r(data, size);
  uint8_t key[3];
  r.read_bytes(key, 3);
  r.skip(1);
  const uint32_t colour_size = r.read_le32();
  const uint32_t mask_size = r.read_le32();
  check_split(size, kJbmHeaderSize, colour_size, mask_size, "jbm", name);
  const uint8_t* colour_data = data + kJbmHeaderSize;
  if (mask_size == 0) {
    std::vector<uint8_t> copy = make_buffer(colour_size, "Insufficient memory for bmp file", name);
    std::copy(colour_data, colour_data + colour_size, copy.begin());
    return copy;
  }

  const JxpPicture& colour = decode(g_colour, colour_data, colour_size, name);
  const std::vector<uint8_t> mask = read_mask(colour_data + colour_size, mask_size, colour, name);
  const size_t width = size_t(colour.width);
  const size_t height = size_t(colour.height);
  // Bitmap rows are padded to a multiple of 4 bytes. A width of 5 needs 15 bytes and gets 16.
  const size_t row_bytes = (width * 3 + 3) / 4 * 4;
  const size_t file_size = kBmpHeadersSize + row_bytes * height;
  // The header stores the file size in 32 bits, so a larger result cannot be described and is
  // refused.
  if (file_size > UINT32_MAX) CONVERT_FATAL(name, "%s", "Insufficient memory to decompress jbm");
  // The buffer starts zero-filled, which also sets the row padding that the loop below never
  // writes.
  std::vector<uint8_t> out = make_buffer(file_size, "Insufficient memory to decompress jbm", name);

  ByteWriter h;
  h.write_le16(0x4D42);  // "BM"
  h.write_le32(uint32_t(file_size));
  h.write_le16(0);
  h.write_le16(0);
  h.write_le32(uint32_t(kBmpHeadersSize));
  h.write_le32(40);
  h.write_le_s32(colour.width);
  h.write_le_s32(colour.height);  // positive, yet the rows below run from the top
  h.write_le16(1);
  h.write_le16(24);
  // The zeros include the compression field, where 0 means plain pixels. They bring the headers
  // from 30 to the full 54 bytes.
  for (int i = 0; i < 6; ++i) h.write_le32(0);
  std::copy_n(h.buffer().begin(), kBmpHeadersSize, out.begin());

  for (size_t y = 0; y < height; ++y) {
    uint8_t* row = out.data() + kBmpHeadersSize + y * row_bytes;
    for (size_t x = 0; x < width; ++x) {
      const size_t i = y * width + x;
      uint8_t* o = row + x * 3;
      if (mask[i] != 0) {
        o[0] = key[0];
        o[1] = key[1];
        o[2] = key[2];
        continue;
      }
      // A pixel outside the mask that happens to equal the key has its red moved by one: 200
      // becomes 199. Red 0 becomes 1, since going down would wrap to 255 and change the colour
      // visibly.
      const uint8_t* px = &colour.pixels[i * 3];
      o[0] = px[0];
      o[1] = px[1];
      o[2] = px[2];
      // Only masked pixels may carry the key colour.
      if (o[0] == key[0] && o[1] == key[1] && o[2] == key[2]) o[2] = o[2] ? o[2] - 1 : 1;
    }
  }
  return out;
}

std::vector<uint8_t> convert_jtg_to_tga(const uint8_t* data, size_t size, const char* name) {
  if (size < kJtgHeaderSize) CONVERT_FATAL(name, "jtg file too short for its header");
  ByteReader r(data, size);
  const uint32_t bits = r.read_le32();
  if (bits != 8 && bits != 24 && bits != 32) {
    CONVERT_FATAL(name, "Invalid bpp for jtg (%d). Must be 8, 24 or 32", int(bits));
  }
  // The 8-bit form holds a complete ".tga" after the first word, so it is copied without decoding.
  if (bits == 8) {
    std::vector<uint8_t> copy = make_buffer(size - kJtgHeaderSize, "Insufficient memory", name);
    std::copy(data + kJtgHeaderSize, data + size, copy.begin());
    return copy;
  }
  const uint8_t* colour_data = data + kJtgHeaderSize;
  size_t colour_size = size - kJtgHeaderSize;
  const uint8_t* alpha_data = nullptr;
  size_t alpha_size = 0;
  // Two size words follow only in the 32-bit form. For 24 bits the JPEG starts at byte 4 and runs
  // to the end of the file.
  if (bits == 32) {
    if (size < kJtgSplitHeaderSize) CONVERT_FATAL(name, "jtg file too short for its header");
    const uint32_t c = r.read_le32();
    const uint32_t a = r.read_le32();
    check_split(size, kJtgSplitHeaderSize, c, a, "jtg", name);
    colour_data = data + kJtgSplitHeaderSize;
    colour_size = c;
    alpha_data = colour_data + c;
    alpha_size = a;
  }
  const JxpPicture& colour = decode(g_colour, colour_data, colour_size, name);
  // Stays empty for 24 bits, where the function returns before anything reads it.
  std::vector<uint8_t> grey;
  if (bits == 32) grey = grey_levels(decode(g_alpha, alpha_data, alpha_size, name), colour, name);

  const size_t pixels = size_t(colour.width) * size_t(colour.height);
  std::vector<uint8_t> out;
  try {
    out.reserve(kTgaHeaderSize + pixels * (bits / 8));
  } catch (const std::bad_alloc&) {
    CONVERT_FATAL(name, "%s", "Insufficient memory for tga file");
  }
  ByteWriter h;
  h.write_u8(0);  // identifier length
  h.write_u8(0);  // no colour map
  h.write_u8(2);  // uncompressed true colour
  // Zeros for the colour map description, which does not apply; the two words after them are the
  // picture's origin. The header comes to 18 bytes.
  for (int i = 0; i < 5; ++i) h.write_u8(0);
  h.write_le16(0);
  h.write_le16(0);
  h.write_le16(uint16_t(colour.width));
  h.write_le16(uint16_t(colour.height));
  h.write_u8(uint8_t(bits));
  h.write_u8(0x20);  // top-left origin
  out.insert(out.end(), h.buffer().begin(), h.buffer().begin() + kTgaHeaderSize);
  const uint8_t* px = colour.pixels.data();
  if (bits == 24) {
    // The decoded pixels are already in the blue, green, red order of a ".tga", with no row
    // padding, so they go out in one copy.
    out.insert(out.end(), px, px + pixels * 3);
    return out;
  }
  append_pixels(out, pixels, 4, [px, &grey](uint8_t* o, size_t first, size_t n) {
    const uint8_t* p = px + first * 3;
    for (size_t i = first; i < first + n; ++i, p += 3, o += 4) {
      o[0] = p[0];
      o[1] = p[1];
      o[2] = p[2];
      o[3] = grey[i];
    }
  });
  return out;
}

// `name` appears in messages about content and memory, and falls back to the path when null. The
// conversion finishes before the destination is opened, so a bad source leaves an existing
// destination file as it was.
void convert_jtx_to_tex_file(const char* source_path, const char* destination_path,
                             const char* name) {
  if (!name) name = source_path;
  const std::vector<uint8_t> source = read_source(
      source_path, "Insufficient memory for source data in convert_jtx_to_tex_file()", name);
  write_destination(destination_path, convert_jtx_to_tex(source.data(), source.size(), name));
}

void convert_jbm_to_bmp_file(const char* source_path, const char* destination_path,
                             const char* name) {
  if (!name) name = source_path;
  const std::vector<uint8_t> source = read_source(
      source_path, "Insufficient memory for source data in convert_jbm_to_bmp_file()", name);
  write_destination(destination_path, convert_jbm_to_bmp(source.data(), source.size(), name));
}

// The source is read whole and closed before the destination is opened for writing.
void convert_jtg_to_tga_file(const char* source_path, const char* destination_path,
                             const char* name) {
  if (!name) name = source_path;
  const std::vector<uint8_t> source = read_source(
      source_path, "Insufficient memory for source data in convert_jtg_to_tga_file()", name);
  write_destination(destination_path, convert_jtg_to_tga(source.data(), source.size(), name));
}
