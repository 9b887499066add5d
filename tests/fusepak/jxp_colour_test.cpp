// Colour conversion: the row code (SIMD where the processor has it) against
// the formulas, pixel by pixel.
#include "fusepak/jxp_colour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>

namespace {

// floor(numerator / denominator), clipped to 0..255: the formulas in exact
// arithmetic (coefficients scaled to whole numbers).
int clip_div(int64_t numerator, int64_t denominator) {
  // Integer division drops the fraction toward zero, so a negative quotient with a remainder is
  // lowered by one to make a floor: -1500 / 1000 gives -1, then -2, and the clip turns that into
  // 0.
  int64_t q = numerator / denominator;
  if (numerator % denominator != 0 && numerator < 0) --q;
  return int(std::clamp<int64_t>(q, 0, 255));
}

// Y takes both ends and some middle values while Cb and Cr run through all 256, so clipping at 0
// and at 255 is covered. With Y 128 and Cr 129, red is 129402 / 1000, rounded down to 129.
TEST(JxpColour, PixelFollowsTheFormulasRoundedDown) {
  for (int y : {0, 1, 77, 128, 200, 254, 255}) {
    for (int cb = 0; cb < 256; ++cb) {
      for (int cr = 0; cr < 256; ++cr) {
        uint8_t rgb[3];
        jxp::colour_pixel(y, cb, cr, rgb);
        ASSERT_EQ(rgb[0], clip_div(y * 1000 + 1402 * (cr - 128), 1000))
            << y << " " << cb << " " << cr;
        ASSERT_EQ(rgb[1], clip_div(y * 100000 - 34414 * (cb - 128) - 71414 * (cr - 128), 100000))
            << y << " " << cb << " " << cr;
        ASSERT_EQ(rgb[2], clip_div(y * 1000 + 1772 * (cb - 128), 1000))
            << y << " " << cb << " " << cr;
      }
    }
  }
}

// Output pixels that share one sample, across and down, for the Y, Cb and Cr planes in that order.
struct Factors {
  int fx[3];
  int fy[3];
};

TEST(JxpColour, RowsMatchThePixelFormulaForEveryWidthAndFactor) {
  // The last two cases are the odd ones: Cb halved across with Cr halved down, and a Y plane that
  // is itself halved.
  const Factors cases[] = {
      {{1, 1, 1}, {1, 1, 1}}, {{1, 2, 2}, {1, 1, 1}}, {{1, 2, 2}, {1, 2, 2}},
      {{1, 4, 4}, {1, 1, 1}}, {{1, 2, 1}, {1, 1, 2}}, {{2, 4, 4}, {1, 1, 1}},
  };
  std::mt19937 random(99);
  for (const Factors& f : cases) {
    // Widths up to 70 leave every possible remainder after groups of 8, 16 or 32 pixels.
    for (int width = 1; width <= 70; ++width) {
      const int rows = 4;
      std::vector<uint8_t> planes[3];
      jxp::ColourBand band;
      for (int c = 0; c < 3; ++c) {
        band.fx[c] = f.fx[c];
        band.fy[c] = f.fy[c];
        // The sample count is rounded up, then 3 spare bytes are added so that a stride confused
        // with the row length shows up: width 5 with factor 2 has 3 samples and a stride of 6.
        band.strides[c] = size_t((width + f.fx[c] - 1) / f.fx[c]) + 3;
        planes[c].resize(band.strides[c] * size_t(rows));
        for (uint8_t& v : planes[c]) v = uint8_t(random());
        band.planes[c] = planes[c].data();
      }
      for (bool bgr : {true, false}) {
        // The extra byte past the last row keeps 0xAB unless the conversion writes too far.
        std::vector<uint8_t> out(size_t(width) * 3 * rows + 1, 0xAB);
        std::vector<int16_t> scratch;
        jxp::colour_convert(band, rows, width, bgr, out.data(), size_t(width) * 3, &scratch);
        for (int y = 0; y < rows; ++y) {
          for (int x = 0; x < width; ++x) {
            // Each sample is repeated, not interpolated: with factor 2, pixel 5 takes sample 2.
            const int s[3] = {
                planes[0][size_t(y / f.fy[0]) * band.strides[0] + size_t(x / f.fx[0])],
                planes[1][size_t(y / f.fy[1]) * band.strides[1] + size_t(x / f.fx[1])],
                planes[2][size_t(y / f.fy[2]) * band.strides[2] + size_t(x / f.fx[2])]};
            uint8_t rgb[3];
            jxp::colour_pixel(s[0], s[1], s[2], rgb);
            const uint8_t* o = &out[(size_t(y) * size_t(width) + size_t(x)) * 3];
            ASSERT_EQ(o[0], bgr ? rgb[2] : rgb[0]) << "width " << width << " x " << x;
            ASSERT_EQ(o[1], rgb[1]) << "width " << width << " x " << x;
            ASSERT_EQ(o[2], bgr ? rgb[0] : rgb[2]) << "width " << width << " x " << x;
          }
        }
        EXPECT_EQ(out.back(), 0xAB) << "wrote past the last pixel";
      }
    }
  }
}

// Every Cb, Cr pair goes through the row conversion (which computes the
// chroma moves 8 samples at a time) with Y at both ends and in the middle:
// the result equals the pixel formula everywhere.
TEST(JxpColour, RowsMatchThePixelFormulaForEveryChromaPair) {
  // One row of 256 pixels holds each Cb value once, at the index equal to the value.
  constexpr int kWidth = 256;
  for (int y : {0, 128, 255}) {
    std::vector<uint8_t> luma(kWidth, uint8_t(y)), cb(kWidth), cr(kWidth);
    std::vector<uint8_t> out(kWidth * 3);
    std::vector<int16_t> scratch;
    for (int i = 0; i < kWidth; ++i) cb[size_t(i)] = uint8_t(i);
    for (int red = 0; red < 256; ++red) {
      std::fill(cr.begin(), cr.end(), uint8_t(red));
      jxp::ColourBand band;
      const uint8_t* planes[3] = {luma.data(), cb.data(), cr.data()};
      for (int c = 0; c < 3; ++c) {
        band.planes[c] = planes[c];
        band.strides[c] = kWidth;
        band.fx[c] = band.fy[c] = 1;
      }
      // With bgr false the row comes out red first, the order colour_pixel writes, so three bytes
      // compare directly.
      jxp::colour_convert(band, 1, kWidth, false, out.data(), out.size(), &scratch);
      for (int blue = 0; blue < 256; ++blue) {
        uint8_t rgb[3];
        jxp::colour_pixel(y, blue, red, rgb);
        ASSERT_EQ(0, std::memcmp(rgb, &out[size_t(blue) * 3], 3))
            << "y " << y << " cb " << blue << " cr " << red;
      }
    }
  }
}

}  // namespace
