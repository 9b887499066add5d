// Writers of the pictures JXP reads: a baseline JPEG encoder and the "MSK"
// run-length mask writer. They make the test inputs and the demo data of the
// compressed texture formats; the game never runs them.
//
// `jxpenc_jpeg` writes what the decoder accepts: SOI, a JFIF APP0 segment,
// two quantisation tables (the usual luminance and chrominance tables scaled
// by quality 1..100), the four usual Huffman tables, an optional restart
// interval, one baseline frame of Y (id 1), Cb (id 2), Cr (id 3) with the
// chosen subsampling, one interleaved scan, EOI. Pictures up to 65535 pixels
// on a side; a call with a size or option outside the ranges is a fatal error
// (a mistake of the caller). Any thread.
#pragma once
#include <cstdint>
#include <vector>

enum class JxpencSampling {
  k444,  // Y 1x1
  k422,  // Y 2x1: chroma halved across
  k420,  // Y 2x2: chroma halved across and down
};

struct JxpencOptions {
  int quality = 90;
  JxpencSampling sampling = JxpencSampling::k420;
  int restart_interval = 0;  // MCUs per restart interval, 0 for none
};

// bgr: width x height pixels of blue, green, red, rows from the top.
std::vector<uint8_t> jxpenc_jpeg(const uint8_t* bgr, int width, int height,
                                 const JxpencOptions& options);

// A grey picture (one byte per pixel) as a three-component JPEG, the form of
// the alpha JPEGs of the texture formats.
std::vector<uint8_t> jxpenc_grey_jpeg(const uint8_t* grey, int width, int height,
                                      const JxpencOptions& options);

// An "MSK" mask of width x height values (0 stays 0, anything else is 255).
std::vector<uint8_t> jxpenc_mask(const uint8_t* values, int width, int height);
