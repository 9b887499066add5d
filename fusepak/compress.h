// Writers of the compressed texture formats ".jtx", ".jbm" and ".jtg" (the
// layouts are in convert.h): the inverse of the conversions, for test inputs
// and the demo data's "compress.pf". The game never runs them.
//
// The container writers take ready data blocks (JPEG streams, "MSK" masks,
// whole ".bmp"/".tga" files); the picture writers encode pixels with
// jxpenc first. A size or format outside the ranges is a fatal error (a
// mistake of the caller). Any thread.
#pragma once
#include <cstdint>
#include <vector>

#include "fusepak/jxpenc.h"

// The ".jtx" header fields that pass unchanged into the ".tex" header.
struct JtxHeaderFields {
  uint8_t byte5 = 0;       // -> ".tex" byte 2
  uint8_t byte6 = 0;       // -> ".tex" byte 3
  uint32_t words[4] = {};  // -> ".tex" words at 4, 8, 12, 16
};

// alpha_format 0 and 2: `colour` is the one JPEG (for 2, the alpha JPEG) and
// `alpha` must be empty; 1: `alpha` is an "MSK" mask; 3: an alpha JPEG.
std::vector<uint8_t> compress_jtx(int alpha_format, const JtxHeaderFields& fields,
                                  const std::vector<uint8_t>& colour,
                                  const std::vector<uint8_t>& alpha);
// key: blue, green, red. An empty mask stores `colour` as a whole ".bmp".
std::vector<uint8_t> compress_jbm(const uint8_t key[3], const std::vector<uint8_t>& colour,
                                  const std::vector<uint8_t>& mask);
// bits 8: `colour` is a whole ".tga"; 24: a JPEG; 32: a JPEG and an alpha JPEG.
std::vector<uint8_t> compress_jtg(int bits, const std::vector<uint8_t>& colour,
                                  const std::vector<uint8_t>& alpha);

// From pixels. bgra: width x height x 4 bytes, rows from the top. For format
// 1 the mask is set where alpha is not 0; formats 2 and 3 keep the alpha
// values as an alpha JPEG.
std::vector<uint8_t> compress_texture_jtx(const uint8_t* bgra, int width, int height,
                                          int alpha_format, const JtxHeaderFields& fields,
                                          const JxpencOptions& options);
// bgr: width x height x 3 bytes; mask: width x height values (non-zero = key colour).
std::vector<uint8_t> compress_image_jbm(const uint8_t* bgr, const uint8_t* mask, int width,
                                        int height, const uint8_t key[3],
                                        const JxpencOptions& options);
// bits 24 (bgr, 3 bytes a pixel) or 32 (bgra, 4 bytes a pixel).
std::vector<uint8_t> compress_image_jtg(const uint8_t* pixels, int width, int height, int bits,
                                        const JxpencOptions& options);
