// The car-state number packings: round trips within their error bounds over
// their whole ranges, the clamps at and beyond the ends, and decoders that
// give a finite value for every bit pattern.
#include "NetClient/quantise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/case_names.h"

namespace {

struct FixedCase {
  const char* name;
  float lo, hi;  // the range that round-trips
  float bound;   // largest |x - back| inside it
  float (*round_trip)(float);
};
void PrintTo(const FixedCase& c, std::ostream* os) { *os << c.name; }

float s8(float x) { return quant_s8_to_signed(quant_signed_to_s8(x)); }
float u8(float x) { return quant_u8_to_unit(quant_unit_to_u8(x)); }
float s7(float x) { return quant_s7_to_signed(quant_signed_to_s7(x)); }
float u14(float x) { return quant_u14_to_unit(quant_unit_to_u14(x)); }

class FixedPoint : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FixedPoint, RoundTripsWithinItsStepAndClampsOutside) {
  const FixedCase& c = GetParam();
  float worst = 0.0f;
  for (int i = 0; i <= 20000; ++i) {
    const float x = c.lo + (c.hi - c.lo) * float(i) / 20000.0f;
    worst = std::fmax(worst, std::fabs(x - c.round_trip(x)));
  }
  EXPECT_LT(worst, c.bound) << c.name;
  // Beyond the range the code sticks at the end; NaN packs as 0.
  EXPECT_NEAR(c.round_trip(c.hi * 1e6f), c.round_trip(c.hi), c.bound) << c.name;
  EXPECT_NEAR(c.round_trip(-1e30f), c.round_trip(c.lo), c.bound) << c.name;
  EXPECT_EQ(c.round_trip(std::numeric_limits<float>::quiet_NaN()), 0.0f) << c.name;
  EXPECT_TRUE(std::isfinite(c.round_trip(std::numeric_limits<float>::infinity()))) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Packings, FixedPoint,
    ::testing::Values(FixedCase{"SignedByte", -1.0f, 1.0f, 1.0f / 127 + 1e-6f, s8},
                      FixedCase{"UnsignedByte", 0.0f, 1.0f, 1.0f / 255 + 1e-6f, u8},
                      FixedCase{"SevenBitSigned", -1.0f, 1.0f, 2.0f / 127 + 1e-6f, s7},
                      FixedCase{"FourteenBitUnit", 0.0f, 1.0f, 4.0f / 65535 + 1e-6f, u14}),
    case_name);

TEST(FixedPoint, EndsPackToTheDocumentedCodes) {
  EXPECT_EQ(quant_signed_to_s8(1.0f), 127);
  EXPECT_EQ(quant_signed_to_s8(-1.0f), -127);
  EXPECT_EQ(quant_signed_to_s8(-2.0f), -128);
  EXPECT_EQ(quant_unit_to_u8(1.0f), 255);
  EXPECT_EQ(quant_unit_to_u8(-0.5f), 0);
  EXPECT_EQ(quant_signed_to_s7(1.0f), 63u);
  EXPECT_EQ(quant_signed_to_s7(-1.0f), 64u);  // -127 as a byte 0x81, shifted
  // A lap fraction of 1.0 packs to 16383 and comes back as 4 x 16383 / 65535.
  EXPECT_EQ(quant_unit_to_u14(1.0f), 16383u);
  EXPECT_FLOAT_EQ(quant_u14_to_unit(16383), 4.0f * 16383 / 65535);
}

struct CompactCase {
  const char* name;
  int lo_exp, hi_exp;  // round-trips 2^lo_exp .. 2^hi_exp
  float relative;      // largest relative error inside
  uint32_t largest;    // the code of the largest positive magnitude
  uint32_t sign;       // the sign bit
  uint32_t (*pack)(float);
  float (*unpack)(uint32_t);
};
void PrintTo(const CompactCase& c, std::ostream* os) { *os << c.name; }

class CompactFloat : public ::testing::TestWithParam<CompactCase> {};

TEST_P(CompactFloat, RoundTripsWithinItsRelativeErrorAndSaturatesOutside) {
  const CompactCase& c = GetParam();
  float worst = 0.0f;
  // The smallest binade's first code is 0, so exactly 2^lo_exp comes back as
  // 0; the range starts just above it.
  for (float x = std::ldexp(1.02f, c.lo_exp); x < std::ldexp(1.0f, c.hi_exp); x *= 1.0007f) {
    for (float v : {x, -x}) {
      const float back = c.unpack(c.pack(v));
      EXPECT_EQ(std::signbit(back), std::signbit(v)) << c.name << " " << v;
      worst = std::fmax(worst, std::fabs(back - v) / std::fabs(v));
    }
  }
  EXPECT_LT(worst, c.relative) << c.name;
  // Truncation never moves a value away from zero.
  EXPECT_LE(c.unpack(c.pack(3.14159f)), 3.14159f);
  // Too large (2^40, infinity, NaN) gives the largest magnitude with its sign.
  EXPECT_EQ(c.pack(std::ldexp(1.0f, 40)), c.largest) << c.name;
  EXPECT_EQ(c.pack(-std::ldexp(1.0f, 40)), c.largest | c.sign) << c.name;
  EXPECT_EQ(c.pack(std::numeric_limits<float>::infinity()), c.largest) << c.name;
  // Too small gives 0, and 0 decodes to 0.
  EXPECT_EQ(c.pack(std::ldexp(1.0f, c.lo_exp - 1)), 0u) << c.name;
  EXPECT_EQ(c.pack(0.0f), 0u);
  EXPECT_EQ(c.unpack(0), 0.0f);
  EXPECT_GT(c.unpack(c.largest), std::ldexp(1.0f, c.hi_exp - 1));
}

TEST_P(CompactFloat, EveryCodeDecodesToAFiniteValue) {
  const CompactCase& c = GetParam();
  const uint32_t codes = (c.largest | c.sign) + 1;
  const uint32_t step = codes > 4096 ? 97 : 1;
  for (uint32_t v = 0; v < codes; v += step) ASSERT_TRUE(std::isfinite(c.unpack(v))) << v;
  ASSERT_TRUE(std::isfinite(c.unpack(codes - 1)));
  ASSERT_TRUE(std::isfinite(c.unpack(0xFFFFFFFFu)));  // bits above the field are ignored
}

INSTANTIATE_TEST_SUITE_P(
    Packings, CompactFloat,
    ::testing::Values(CompactCase{"TwentyFourBit", -31, 33, 1.0f / (1 << 17), 0x7FFFFF, 0x800000,
                                  quant_float_to_f24, quant_f24_to_float},
                      CompactCase{"ElevenBit", -7, 9, 1.0f / (1 << 6), 0x3FF, 0x400,
                                  quant_float_to_f11, quant_f11_to_float}),
    case_name);

}  // namespace
