// Resampling and the 5-bit dither.
#include <gtest/gtest.h>

#include <vector>

#include "catalogue/picture.h"

namespace {

TEST(Picture, ResamplingCapsTheRightNeighbourAtTheLastColumn) {
  const std::vector<uint8_t> src = {0, 10, 20, 30, 100, 110, 120, 130};  // 2 x 1, 32-bit
  const std::vector<uint8_t> out = resample_rgba32(src.data(), 2, 1, 4, 1);
  const std::vector<uint8_t> expected = {0,   10,  20,  30,  50,  60,  70,  80,
                                         100, 110, 120, 130, 100, 110, 120, 130};
  EXPECT_EQ(out, expected);
  const std::vector<uint8_t> rgb = {0, 0, 0, 9, 9, 9, 200, 200, 200, 255, 255, 255};  // 2 x 2
  const std::vector<uint8_t> down = resample_rgb24(rgb.data(), 2, 2, 1, 1);
  EXPECT_EQ(down, (std::vector<uint8_t>{0, 0, 0}));
  const std::vector<uint8_t> up = resample_rgb24(rgb.data(), 2, 2, 2, 4);
  EXPECT_EQ(up[6], 100);   // row 1 samples halfway between rows 0 and 1
  EXPECT_EQ(up[18], 200);  // row 3 samples row 1.5: the lower row is capped
}

TEST(Picture, DitherRunsRightToLeftFirstAndRoundsNegativeErrorsDown) {
  // Row 0 runs right to left: 15 -> 8 (error 7, 49 ahead), 15 + 3 -> 16
  // (error -1, -7 ahead), 8 + (-7 >> 4 = -1) -> 0.
  std::vector<uint8_t> row = {8, 8, 8, 15, 15, 15, 15, 15, 15};
  dither_to_5bit(row.data(), 3, 1);
  EXPECT_EQ(row, (std::vector<uint8_t>{0, 0, 0, 16, 16, 16, 8, 8, 8}));
  // Row 1 runs left to right and starts with the error left below.
  std::vector<uint8_t> two = {15, 15, 15, 15, 15, 15};  // 1 x 2
  dither_to_5bit(two.data(), 1, 2);
  EXPECT_EQ(two[0], 8);
  EXPECT_EQ(two[3], 16);  // 15 + (35 >> 4)
  std::vector<uint8_t> grey(5 * 4 * 3, 100);
  dither_to_5bit(grey.data(), 5, 4);
  for (uint8_t value : grey) EXPECT_EQ(value & 7, 0);
}

}  // namespace
