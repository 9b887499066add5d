// libjpeg-turbo as the reference for the JXP decoder in tests: an encoder
// with the options the tests vary, its quantised coefficients and its pixels.
#pragma once
#include <cstdint>
#include <vector>

#include "fusepak/jxp.h"

struct LibjpegOptions {
  int h = 2;  // sampling factors of Y; Cb and Cr are 1 x 1
  int v = 2;
  int quality = 90;
  int restart_interval = 0;      // in MCUs
  bool optimize_coding = false;  // our own Huffman tables per image
  bool progressive = false;
  bool greyscale = false;  // one component
  bool jfif = true;        // write the JFIF APP0 segment
};

// bgr: width x height x 3 bytes, blue, green, red.
std::vector<uint8_t> libjpeg_encode(const uint8_t* bgr, int width, int height,
                                    const LibjpegOptions& options);

// The quantised coefficients of each component, on the grid libjpeg keeps
// them (whole MCUs); false when libjpeg refuses the data.
bool libjpeg_coefficients(const std::vector<uint8_t>& jpeg, JxpCoefficients* out);

// Decoded with the floating-point inverse DCT and plain sample replication
// (no smoothing of subsampled components), as blue, green, red.
bool libjpeg_decode_bgr(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>* bgr, int* width,
                        int* height);

// A test picture: smooth gradients with some edges and noise, so that every
// kind of coefficient occurs.
std::vector<uint8_t> test_picture_bgr(int width, int height, uint32_t seed);
