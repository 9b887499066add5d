/*
 * Checks the level table that QS2_GammaBuild fills, each build replacing the last, and
 * QS2_GammaApply uses to change three channels in place.
 */
#include "QS2/gamma.h"

#include <gtest/gtest.h>

namespace {

TEST(GammaTest, GammaOneKeepsEveryLevel) {
  QS2_GammaBuild(1.0f);
  for (int i = 0; i < 256; ++i) {
    int r = i, g = i, b = i;
    QS2_GammaApply(&r, &g, &b);
    ASSERT_EQ(r, i);
  }
}

TEST(GammaTest, OtherGammasBendTheMiddleAndKeepTheEnds) {
  // The exponent is 1 / gamma, and fractions are dropped.
  QS2_GammaBuild(2.0f);
  int r = 0, g = 64, b = 255;
  QS2_GammaApply(&r, &g, &b);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(g, 127);  // sqrt(64 / 255) x 255 = 127.5
  EXPECT_EQ(b, 255);
  QS2_GammaBuild(0.5f);
  r = 128, g = 300, b = -1;
  QS2_GammaApply(&r, &g, &b);
  EXPECT_EQ(r, 64);   // (128 / 255)^2 x 255 = 64.25
  EXPECT_EQ(g, 300);  // no entry: unchanged
  EXPECT_EQ(b, -1);
}

}  // namespace
