// YCbCr to RGB for the JXP decoder (library-internal; the tests reach it).
//
// R = Y + 1.402 (Cr - 128), G = Y - 0.34414 (Cb - 128) - 0.71414 (Cr - 128),
// B = Y + 1.772 (Cb - 128), each rounded down (exactly, as in whole-number
// arithmetic with the coefficients scaled up) and clipped to 0..255. A
// subsampled component is enlarged by repeating its samples: pixel (x, y)
// takes sample (x / fx, y / fy) of a component, fx = Hmax / H, fy = Vmax / V.
// Any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace jxp {

// One band of samples: the rows of the three components that cover `rows`
// output rows.
struct ColourBand {
  const uint8_t* planes[3];
  size_t strides[3];
  int fx[3];
  int fy[3];
};

// Writes rows x width pixels of 3 bytes (blue, green, red when bgr, else red,
// green, blue) at out, out_stride bytes apart. scratch is working memory that
// the caller keeps between calls.
void colour_convert(const ColourBand& band, int rows, int width, bool bgr, uint8_t* out,
                    size_t out_stride, std::vector<int16_t>* scratch);

// One pixel by the formulas above, for checking the fast paths.
void colour_pixel(int y, int cb, int cr, uint8_t rgb[3]);

}  // namespace jxp
