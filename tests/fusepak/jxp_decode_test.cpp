// The JPEG decoder against libjpeg-turbo, and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numbers>
#include <ostream>
#include <random>
#include <string>

#include "fusepak/jxp.h"
#include "fusepak/jxp_idct.h"
#include "fusepak/jxpenc.h"
#include "tests/fusepak/jxp_test_util.h"
#include "tests/fusepak/libjpeg_helpers.h"

namespace {

// Our samples are truncated where libjpeg rounds, in the inverse DCT and in
// the colour conversion, and a Cb or Cr one lower moves blue or red by up to
// 1.772: a channel may come out up to 4 below libjpeg's (and, by the
// different float evaluation, 1 above).
constexpr int kMaxBelow = 4;
constexpr int kMaxAbove = 1;

// One picture to encode with libjpeg. With grey_content the three channels are made equal before
// encoding, which leaves the chroma flat.
struct ReferenceCase {
  const char* name;
  int width, height;
  LibjpegOptions options;
  bool grey_content = false;
};

// GoogleTest finds this overload by the argument's type and prints the name of a failing case
// instead of its raw bytes.
void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.name; }

LibjpegOptions sampling(int h, int v, int restart = 0, int quality = 90, bool optimize = false) {
  LibjpegOptions o;
  o.h = h;
  o.v = v;
  o.restart_interval = restart;
  o.quality = quality;
  o.optimize_coding = optimize;
  return o;
}

// The sizes matter as much as the options. A 4:2:0 MCU covers 16 x 16 pixels, so 33 x 17 needs 3 x
// 2 MCUs, with one real pixel column and one real row in the last ones; the rest must be cropped.
// The 101 pixel wide case has 7 MCUs to a row, so a restart after every 5 falls inside rows as
// well.
const ReferenceCase kReferenceCases[] = {
    {"s444", 64, 48, sampling(1, 1)},
    {"s422_odd", 37, 29, sampling(2, 1, 0, 85)},
    {"s420_odd", 33, 17, sampling(2, 2, 0, 75)},
    {"s440", 24, 40, sampling(1, 2, 3)},
    {"s420_restart_every_mcu", 40, 24, sampling(2, 2, 1)},
    {"s420_restart_5_odd", 101, 77, sampling(2, 2, 5)},
    {"s444_restart_9", 72, 40, sampling(1, 1, 9)},
    {"optimised_tables_q100", 50, 50, sampling(2, 2, 0, 100, true)},
    {"low_quality", 64, 64, sampling(2, 2, 0, 10)},
    {"one_pixel", 1, 1, sampling(2, 2)},
    {"grey_content", 40, 40, sampling(2, 2, 4), true},
};

// Joins the shared fixture with a table row, so each reference case runs and is reported as its
// own test.
class JxpReference : public JxpTest, public ::testing::WithParamInterface<ReferenceCase> {};

// The two stages are held to different standards. Entropy decoding has one right answer, so
// coefficients and tables must be equal; the pixels also depend on how the inverse DCT and colour
// conversion round, so they get a tolerance.
TEST_P(JxpReference, CoefficientsEqualAndPixelsCloseToLibjpeg) {
  const ReferenceCase& c = GetParam();
  std::vector<uint8_t> source = test_picture_bgr(c.width, c.height, 7);
  if (c.grey_content) {
    // The assignment runs from right to left: the middle byte, green, is copied to the third byte
    // and then to the first.
    for (size_t i = 0; i < source.size(); i += 3) source[i] = source[i + 2] = source[i + 1];
  }
  const std::vector<uint8_t> jpeg = libjpeg_encode(source.data(), c.width, c.height, c.options);
  ASSERT_FALSE(jpeg.empty());

  JxpCoefficients ours, theirs;
  ASSERT_EQ(JXP_decode_coefficients(&ours, jpeg.data(), jpeg.size()), 1);
  ASSERT_TRUE(libjpeg_coefficients(jpeg, &theirs));
  EXPECT_EQ(ours.width, c.width);
  EXPECT_EQ(ours.height, c.height);
  for (int k = 0; k < 3; ++k) {
    const auto& a = ours.components[k];
    const auto& b = theirs.components[k];
    EXPECT_EQ(a.h, b.h);
    EXPECT_EQ(a.v, b.v);
    // The block counts are asserted, not just expected, so that blocks of differently shaped
    // components are not compared.
    ASSERT_EQ(a.blocks_across, b.blocks_across) << "component " << k;
    ASSERT_EQ(a.blocks_down, b.blocks_down) << "component " << k;
    // The arrays are wrapped in vectors because comparing them directly would compare addresses; a
    // mismatch then also prints the 64 values.
    EXPECT_EQ(std::vector<uint16_t>(a.quant, a.quant + 64),
              std::vector<uint16_t>(b.quant, b.quant + 64));
    EXPECT_EQ(a.blocks, b.blocks) << "component " << k;
  }

  JxpPicture picture;
  ASSERT_EQ(JXP_decode_jpeg(&picture, jpeg.data(), jpeg.size()), 1);
  std::vector<uint8_t> reference;
  int width = 0, height = 0;
  ASSERT_TRUE(libjpeg_decode_bgr(jpeg, &reference, &width, &height));
  ASSERT_EQ(picture.width, width);
  ASSERT_EQ(picture.height, height);
  // The loop below indexes both buffers by the reference's length, so unequal sizes must stop the
  // test here.
  ASSERT_EQ(picture.pixels.size(), reference.size());
  // The extremes and the mean catch different faults: a picture 4 levels too dark everywhere would
  // pass the limit on single samples but fail the limit on the average.
  int below = 0, above = 0;
  double sum = 0;
  for (size_t i = 0; i < reference.size(); ++i) {
    // Negative when our sample is the darker one: 100 against libjpeg's 103 gives -3, which raises
    // the largest shortfall to 3.
    const int d = int(picture.pixels[i]) - int(reference[i]);
    below = std::max(below, -d);
    above = std::max(above, d);
    sum += d;
  }
  EXPECT_LE(below, kMaxBelow);
  EXPECT_LE(above, kMaxAbove);
  // On average the truncation costs about 1.3 levels.
  EXPECT_LT(std::abs(sum / double(reference.size())), 2.0);
}

// The case name becomes part of the test name, so names in the table must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Jxp, JxpReference, ::testing::ValuesIn(kReferenceCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(JxpTest, ByteOrderParameterSwapsRedAndBlue) {
  const std::vector<uint8_t> source = test_picture_bgr(16, 16, 3);
  const std::vector<uint8_t> jpeg = jxpenc_jpeg(source.data(), 16, 16, {});
  JxpPicture bgr, rgb;
  ASSERT_EQ(JXP_decode_jpeg(&bgr, jpeg.data(), jpeg.size()), 1);
  // The byte order is a setting of the library, not of a picture or a call, so it applies to the
  // second decode only because it is changed between the two.
  ASSERT_TRUE(JXP_set_parameter("JXP_byte_order", 0));
  ASSERT_EQ(JXP_decode_jpeg(&rgb, jpeg.data(), jpeg.size()), 1);
  for (size_t i = 0; i < bgr.pixels.size(); i += 3) {
    ASSERT_EQ(bgr.pixels[i], rgb.pixels[i + 2]);
    ASSERT_EQ(bgr.pixels[i + 1], rgb.pixels[i + 1]);
    ASSERT_EQ(bgr.pixels[i + 2], rgb.pixels[i]);
  }
}

// Matching coefficients show that the encoder's files are read alike by both decoders, whatever
// the restart markers and sampling; the pixel comparison then shows that what was encoded is the
// source picture.
TEST_F(JxpTest, OwnEncoderRoundTripsThroughBothDecoders) {
  // The writer the demo data uses must make files libjpeg reads the same way.
  const std::vector<uint8_t> source = test_picture_bgr(45, 30, 11);
  for (JxpencSampling s : {JxpencSampling::k444, JxpencSampling::k422, JxpencSampling::k420}) {
    JxpencOptions options;
    options.sampling = s;
    options.quality = 95;
    options.restart_interval = 2;
    const std::vector<uint8_t> jpeg = jxpenc_jpeg(source.data(), 45, 30, options);
    JxpCoefficients ours, theirs;
    ASSERT_EQ(JXP_decode_coefficients(&ours, jpeg.data(), jpeg.size()), 1);
    ASSERT_TRUE(libjpeg_coefficients(jpeg, &theirs));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(ours.components[k].blocks, theirs.components[k].blocks);
    JxpPicture picture;
    ASSERT_EQ(JXP_decode_jpeg(&picture, jpeg.data(), jpeg.size()), 1);
    // Compared with the source, only the smooth channels (the noise and the
    // edges are what the JPEG loses): the mean error stays small.
    double error = 0;
    // Both bytes are promoted to int before the subtraction, so a darker result gives a negative
    // difference and not a wrapped one.
    for (size_t i = 0; i < source.size(); ++i) error += std::abs(picture.pixels[i] - source[i]);
    // Subsampled chroma loses colour detail that 4:4:4 keeps, so those files are allowed twice the
    // mean error.
    EXPECT_LT(error / double(source.size()), s == JxpencSampling::k444 ? 6.0 : 12.0);
  }
}

// The decoder keeps its sample memory and the replaced picture's buffer from
// one picture to the next without clearing them: a picture comes out the
// same whether a white or a black one, larger in both directions, went
// before it, and the same as from a decoder that has held nothing yet.
TEST_F(JxpTest, PictureDoesNotDependOnThePictureBefore) {
  // Two opposite fills are needed: a stale sample could happen to equal the right value after one
  // of them, but not after both 0 and 255.
  const std::vector<uint8_t> white(80 * 72 * 3, 255), black(80 * 72 * 3, 0);
  for (JxpencSampling s : {JxpencSampling::k444, JxpencSampling::k420}) {
    JxpencOptions options;
    options.sampling = s;
    const std::vector<uint8_t> before[2] = {jxpenc_jpeg(white.data(), 80, 72, options),
                                            jxpenc_jpeg(black.data(), 80, 72, options)};
    const std::vector<uint8_t> source = test_picture_bgr(37, 21, 5);
    const std::vector<uint8_t> jpeg = jxpenc_jpeg(source.data(), 37, 21, options);
    // This picture starts empty, so its buffer has no earlier pixels; it is the yardstick for both
    // turns below.
    JxpPicture first;
    ASSERT_EQ(JXP_decode_jpeg(&first, jpeg.data(), jpeg.size()), 1);
    for (const std::vector<uint8_t>& other : before) {
      JxpPicture picture;
      ASSERT_EQ(JXP_decode_jpeg(&picture, other.data(), other.size()), 1);
      // The second decode writes into the big picture's buffer, which the
      // first one handed back.
      for (int turn = 0; turn < 2; ++turn) {
        ASSERT_EQ(JXP_decode_jpeg(&picture, jpeg.data(), jpeg.size()), 1);
        EXPECT_EQ(picture.pixels, first.pixels) << "turn " << turn;
      }
    }
  }
}

TEST_F(JxpTest, QuantisationValueMultipliesItsCoefficient) {
  // DC codes "0" (size 0) and "10" (size 1); Y has the difference +1, so its
  // DC coefficient is 1 x 200, and every sample is 200 / 8 + 128 = 153.
  HandJpeg hand;
  hand.quant[0] = 200;
  // One code of one bit and one code of two bits, which the canonical numbering makes "0" and
  // "10"; dc_values gives them the sizes 0 and 1 in that order.
  hand.dc_counts = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  hand.dc_values = {0, 1};
  // The eight bits are used up exactly, so no padding follows: three for the Y difference, one to
  // end the Y block and two for each chroma block.
  hand.entropy = {0xA0};  // Y "10" "1" "0", Cb "0" "0", Cr "0" "0"
  const std::vector<uint8_t> jpeg = hand.build();
  JxpCoefficients coefficients;
  ASSERT_EQ(JXP_decode_coefficients(&coefficients, jpeg.data(), jpeg.size()), 1);
  // The coefficient is reported as coded, before multiplication: 1 here and 200 in the table, not
  // 200 in the block.
  EXPECT_EQ(coefficients.components[0].blocks[0], 1);
  EXPECT_EQ(coefficients.components[0].quant[0], 200);
  JxpPicture picture;
  ASSERT_EQ(JXP_decode_jpeg(&picture, jpeg.data(), jpeg.size()), 1);
  ASSERT_EQ(picture.pixels.size(), 8u * 8u * 3u);
  // Cb and Cr have only zero coefficients and so stay at the neutral 128, which leaves all three
  // channels equal to Y.
  for (uint8_t v : picture.pixels) ASSERT_EQ(v, 153);
}

TEST_F(JxpTest, FillBytesAndUnknownSegmentsAreSkipped) {
  const std::vector<uint8_t> plain = HandJpeg().build();
  std::vector<uint8_t> jpeg = plain;
  // The position of the 0xFF that opens the DQT marker, so the insertion lands between two whole
  // segments.
  const int dqt = find_marker(jpeg, 0xDB);
  // A comment segment and an APP1 segment, then 0xFF fill bytes before DQT.
  const std::vector<uint8_t> extra = {0xFF, 0xFE, 0, 5, 'a',  'b', 'c',
                                      0xFF, 0xE1, 0, 2, 0xFF, 0xFF};
  // Segment lengths count their own two bytes, so 5 covers "abc" and 2 is an empty segment. The
  // two trailing 0xFF bytes join the one that opens DQT, and the decoder has to pass a run of
  // three before it reads 0xDB.
  jpeg.insert(jpeg.begin() + dqt, extra.begin(), extra.end());
  JxpPicture a, b;
  ASSERT_EQ(JXP_decode_jpeg(&a, plain.data(), plain.size()), 1);
  ASSERT_EQ(JXP_decode_jpeg(&b, jpeg.data(), jpeg.size()), 1);
  EXPECT_EQ(a.pixels, b.pixels);
}

// Decodes a refused file and then a good one, first with reports on and then with reports off. The
// return values must be the same both times; only the printed text may differ.
TEST_F(JxpTest, ReportsStepsAndErrorsUnlessQuiet) {
  const std::vector<uint8_t> source = test_picture_bgr(160, 128, 5);
  LibjpegOptions progressive;
  progressive.progressive = true;
  // A progressive file carries the frame marker 0xC2 instead of the baseline 0xC0, which is where
  // the refusal comes from.
  const std::vector<uint8_t> bad = libjpeg_encode(source.data(), 160, 128, progressive);
  const std::vector<uint8_t> good = jxpenc_jpeg(source.data(), 160, 128, {});  // 10 x 8 MCUs
  JxpPicture picture;

  ASSERT_TRUE(JXP_set_parameter("JXP_output_type", 0));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(JXP_decode_jpeg(&picture, bad.data(), bad.size()), 0);
  EXPECT_EQ(JXP_decode_jpeg(&picture, good.data(), good.size()), 1);
  std::string loud = ::testing::internal::GetCapturedStdout();
  // The good file was decoded after the bad one, so this also pins down that a success does not
  // clear the last error. Callers must look at the return value first.
  EXPECT_EQ(JXP_get_error(), JXP_ERR_UNSUPPORTED);
  EXPECT_STREQ(JXP_error_text(JXP_get_error()), "JPG format not supported by this version of JXP");
  EXPECT_NE(loud.find("Error - this programme can not decode a frame of type 0xC2\n"
                      "Error decoding file\n"),
            std::string::npos)
      << loud;
  // One dot for every fortieth of the 80 MCUs.
  EXPECT_EQ(std::count(loud.begin(), loud.end(), '.'), 40);

  ASSERT_TRUE(JXP_set_parameter("JXP_output_type", 1));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(JXP_decode_jpeg(&picture, bad.data(), bad.size()), 0);
  EXPECT_EQ(JXP_decode_jpeg(&picture, good.data(), good.size()), 1);
  // Silence covers the progress dots of the good file as well as the error lines of the bad one.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// ---------------------------------------------------------------------------
// Inverse DCT.

TEST(JxpIdct, SimdAndPlainFormsAgreeBitForBitAndMatchTheDefinition) {
  // The fixed seed gives the same blocks on every run, so a trial number in a failure message can
  // be reproduced.
  std::mt19937 random(1234);
  uint16_t quant[64];
  for (int i = 0; i < 64; ++i) quant[i] = uint16_t(1 + i % 7);
  float multipliers[64];
  // The transform is given coefficients and multipliers but no quantisation table, so the
  // quantisation must already be folded into these floats.
  jxp::idct_make_multipliers(quant, multipliers);
  for (int trial = 0; trial < 500; ++trial) {
    int16_t coefficients[64] = {};
    // Positions may repeat, so count is an upper limit on the coefficients set. Blocks range from
    // a single value to densely filled ones, which exercises shortcuts for zeros as well as the
    // full path.
    const int count = 1 + int(random() % 64);
    for (int i = 0; i < count; ++i) {
      // The generator's result is unsigned, so it is converted to int before 200 is taken off; the
      // values run from -200 to 200.
      coefficients[random() % 64] = int16_t(int(random() % 401) - 200);
    }
    uint8_t plain[64], chosen[64];
    // The plain form is the yardstick: the other forms must equal it exactly, and it alone is
    // measured against the definition further down.
    jxp::idct_float_plain(coefficients, multipliers, plain, 8);
    jxp::idct_float(coefficients, multipliers, chosen, 8);
    ASSERT_EQ(0, std::memcmp(chosen, plain, 64)) << "trial " << trial;
    // The number of forms is asked for at run time and each is called by its index, so a form that
    // idct_float does not pick is tested too. With none available the loop does nothing.
    for (int form = 0; form < jxp::idct_simd_forms(); ++form) {
      uint8_t simd[64];
      jxp::idct_float_simd(form, coefficients, multipliers, simd, 8);
      ASSERT_EQ(0, std::memcmp(simd, plain, 64)) << "form " << form << " trial " << trial;
    }
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        // The textbook double sum for one sample, slow but independent of any factoring in the
        // fast versions. Here u counts horizontal frequencies and v vertical ones, so coefficients
        // are expected in row order, not in zigzag order.
        double s = 0;
        for (int v = 0; v < 8; ++v) {
          for (int u = 0; u < 8; ++u) {
            // The zero frequency is weighted by the square root of one half in each direction, so
            // a DC value alone is halved by the two weights.
            const double cu = u ? 1.0 : std::sqrt(0.5);
            const double cv = v ? 1.0 : std::sqrt(0.5);
            s += cu * cv * coefficients[v * 8 + u] * quant[v * 8 + u] *
                 std::cos((2 * x + 1) * u * std::numbers::pi / 16) *
                 std::cos((2 * y + 1) * v * std::numbers::pi / 16);
          }
        }
        // Dividing by 4 completes the scaling and 128 undoes the level shift: a lone dequantised
        // DC of 8 gives 8 x 0.5 / 4 = 1, so a sample of 129.
        const double expected = std::clamp(s / 4 + 128, 0.0, 255.0);
        // The expected value keeps its fraction while the sample is cut to a whole number, so a
        // correct sample can lie almost a full level below it.
        ASSERT_NEAR(plain[y * 8 + x], expected, 1.0) << "trial " << trial;
      }
    }
  }
}

// Two blocks with their own coefficients, tables and strides share one pass
// where the processor allows: each comes out as if transformed alone, and
// nothing outside its 8 x 8 samples is written.
TEST(JxpIdct, PairEqualsEachBlockAlone) {
  std::mt19937 random(77);
  uint16_t quant[2][64];
  float multipliers[2][64];
  // The tables differ so that a pair routine that used one block's multipliers for both would be
  // caught.
  for (int i = 0; i < 64; ++i) {
    quant[0][i] = uint16_t(1 + i % 5);
    quant[1][i] = uint16_t(2 + (i * 7) % 11);
  }
  for (int b = 0; b < 2; ++b) jxp::idct_make_multipliers(quant[b], multipliers[b]);
  // The first block is packed tightly, while the second leaves 16 bytes between its rows; swapped
  // strides would put samples in the wrong place.
  constexpr int kStrides[2] = {8, 24};
  for (int trial = 0; trial < 200; ++trial) {
    int16_t coefficients[2][64] = {};
    for (auto& block : coefficients) {
      const int count = 1 + int(random() % 64);
      for (int i = 0; i < count; ++i) block[random() % 64] = int16_t(int(random() % 601) - 300);
    }
    std::vector<uint8_t> paired[2], alone[2];
    for (int b = 0; b < 2; ++b) {
      // Both buffers start with the same filler and are compared whole, so a write into the 16
      // byte gaps shows as a difference just as a wrong sample does.
      paired[b].assign(size_t(kStrides[b]) * 8, 0x5A);
      alone[b] = paired[b];
      jxp::idct_float_plain(coefficients[b], multipliers[b], alone[b].data(), kStrides[b]);
    }
    // Each block is passed as its coefficients, multipliers, destination and stride, and the two
    // destinations are separate buffers.
    jxp::idct_float_pair({coefficients[0], multipliers[0], paired[0].data(), kStrides[0]},
                         {coefficients[1], multipliers[1], paired[1].data(), kStrides[1]});
    for (int b = 0; b < 2; ++b)
      ASSERT_EQ(paired[b], alone[b]) << "block " << b << " trial " << trial;
  }
}

TEST(JxpIdct, DcOnlyBlockEqualsFullTransform) {
  uint16_t quant[64];
  for (int i = 0; i < 64; ++i) quant[i] = uint16_t(3 + i);
  float multipliers[64];
  jxp::idct_make_multipliers(quant, multipliers);
  // With a quantisation value of 3 the sample is 128 + dc x 3 / 8, from -22 to 278. The range
  // passes both clipping limits, and steps of 3/8 try different fractions at the cut to a whole
  // number.
  for (int dc = -400; dc <= 400; ++dc) {
    // The initialiser sets the first element and the language zeroes the other 63, which makes
    // this the block the shortcut stands for.
    int16_t coefficients[64] = {int16_t(dc)};
    uint8_t full[64], quick[64];
    jxp::idct_float(coefficients, multipliers, full, 8);
    jxp::idct_dc_only(int16_t(dc), multipliers, quick, 8);
    ASSERT_EQ(0, std::memcmp(full, quick, 64)) << "dc " << dc;
  }
}

// ---------------------------------------------------------------------------
// Refusals: one bad field at a time.

std::vector<uint8_t> base_jpeg(int restart_interval = 0) {
  // The refusal table depends on this picture and these options: messages quote 48 and 32, and the
  // Huffman code total and the bytes found after a removed restart marker come from the resulting
  // file. Changing them means updating those messages.
  const std::vector<uint8_t> source = test_picture_bgr(48, 32, 9);
  JxpencOptions options;
  options.quality = 75;
  options.restart_interval = restart_interval;
  return jxpenc_jpeg(source.data(), 48, 32, options);
}

// Changes one byte at marker + offset.
std::vector<uint8_t> patch(int marker, size_t offset, uint8_t value, int restart = 0) {
  std::vector<uint8_t> j = base_jpeg(restart);
  const int at = find_marker(j, marker);
  EXPECT_GE(at, 0);
  // Offsets count from the marker's 0xFF: 1 is the marker code, 2 and 3 the segment length, 4 the
  // first byte of content. So offset 1 changes the kind of segment and offset 4 of DQT its
  // precision and table id.
  j[size_t(at) + offset] = value;
  return j;
}

// JPEG stores 16-bit fields with the high byte first, so 4000 is written as 0x0F, then 0xA0. The
// marker is looked up again for the second byte, so the offset must be 2 or more; changing the
// marker code itself would defeat that lookup.
std::vector<uint8_t> patch16(int marker, size_t offset, uint16_t value) {
  std::vector<uint8_t> j = patch(marker, offset, uint8_t(value >> 8));
  j[size_t(find_marker(j, marker)) + offset + 1] = uint8_t(value);
  return j;
}

// Sets the sampling factors of the three components.
std::vector<uint8_t> with_sampling(uint8_t y, uint8_t cb, uint8_t cr) {
  std::vector<uint8_t> j = base_jpeg();
  // The frame header holds the precision at 4, height at 5, width at 7 and component count at 9;
  // then come three bytes per component, from 10: id, sampling, quantisation table. The sampling
  // bytes are therefore at 11, 14 and 17, with the horizontal factor in the high four bits.
  const size_t sof = size_t(find_marker(j, 0xC0));
  j[sof + 11] = y;
  j[sof + 14] = cb;
  j[sof + 17] = cr;
  return j;
}

// Makes the files our own encoder is not asked for here: progressive, one component, or without
// the JFIF segment, in which case the first marker after the start is DQT.
std::vector<uint8_t> from_libjpeg(bool progressive, bool greyscale, bool jfif) {
  const std::vector<uint8_t> source = test_picture_bgr(32, 32, 2);
  LibjpegOptions o;
  o.progressive = progressive;
  o.greyscale = greyscale;
  o.jfif = jfif;
  return libjpeg_encode(source.data(), 32, 32, o);
}

std::vector<uint8_t> replace_first_restart(int new_second_byte, bool remove) {
  // An interval of 1 puts a restart marker after every MCU but the last, and their numbering
  // starts at RST0, 0xD0.
  std::vector<uint8_t> j = base_jpeg(1);
  for (size_t p = entropy_start(j); p + 1 < j.size(); ++p) {
    // An 0xFF that belongs to the entropy data is followed by a stuffed 0, so this pair can only
    // be the marker.
    if (j[p] == 0xFF && j[p + 1] == 0xD0) {
      if (remove) {
        // With both bytes gone, the decoder finds entropy data at the place where the marker is
        // due.
        j.erase(j.begin() + long(p), j.begin() + long(p) + 2);
      } else {
        j[p + 1] = uint8_t(new_second_byte);
      }
      return j;
    }
  }
  // Without this failure an unchanged file would be returned, and the case would no longer test
  // restart markers.
  ADD_FAILURE() << "no restart marker";
  return j;
}

// The file is held as a function, so it is built when its test runs and not while the table is
// being initialised.
struct RefusalCase {
  const char* name;
  std::function<std::vector<uint8_t>()> make;
  int error;
  const char* message;  // the first line reported
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// Some numbers in the messages come from the changed byte. Sampling 4x3 with two 1x1 components
// makes 12 + 1 + 1 = 14 blocks. Raising the count of 16-bit codes to 255 adds to the 12 codes
// already in the table, hence 267. A DQT length of 2 + 1 + 54 covers itself, the table id and only
// 54 of 64 values.
const RefusalCase kRefusals[] = {
    {"empty", [] { return std::vector<uint8_t>(); }, JXP_ERR_CORRUPT,
     "Error - decoder has gone past end of file\n"},
    {"no_start_marker",
     [] {
       auto j = base_jpeg();
       // The second byte of the file belongs to the start marker, so 0xFFD8 becomes 0xFFD9.
       j[1] = 0xD9;
       return j;
     },
     JXP_ERR_CORRUPT, "Error - expecting SOI marker, instead found 0xFFD9\n"},
    {"no_jfif_segment", [] { return from_libjpeg(false, false, false); }, JXP_ERR_CORRUPT,
     "Error - expecting APP0 marker, instead found 0xFFDB\n"},
    {"not_jfif",
     [] {
       auto j = base_jpeg();
       // The start marker, the APP0 marker and its length take six bytes, so the identifier starts
       // at 6 and now reads "JFXF".
       j[8] = 'X';
       return j;
     },
     JXP_ERR_CORRUPT, "Error - not a JFIF file\n"},
    {"app0_too_short",
     [] {
       auto j = base_jpeg();
       // This is the low byte of the APP0 length. A length of 4 leaves two bytes of content, too
       // few for the identifier.
       j[5] = 4;
       return j;
     },
     JXP_ERR_CORRUPT, "Error - first APP0 marker is invalid\n"},
    {"progressive", [] { return from_libjpeg(true, false, true); }, JXP_ERR_UNSUPPORTED,
     "Error - this programme can not decode a frame of type 0xC2\n"},
    {"one_component", [] { return from_libjpeg(false, true, true); }, JXP_ERR_UNSUPPORTED,
     "Error - 3 components allowed only, found 1\n"},
    {"extended_frame", [] { return patch(0xC0, 1, 0xC1); }, JXP_ERR_UNSUPPORTED,
     "Error - this programme can not decode a frame of type 0xC1\n"},
    {"arithmetic_frame", [] { return patch(0xC0, 1, 0xC9); }, JXP_ERR_UNSUPPORTED,
     "Error - this programme can not decode a frame of type 0xC9\n"},
    {"precision_12", [] { return patch(0xC0, 4, 12); }, JXP_ERR_UNSUPPORTED,
     "Error - 8 bit precision allowed only, found 12\n"},
    {"frame_of_two_components", [] { return patch(0xC0, 9, 2); }, JXP_ERR_UNSUPPORTED,
     "Error - 3 components allowed only, found 2\n"},
    {"luminance_id_0", [] { return patch(0xC0, 10, 0); }, JXP_ERR_CORRUPT,
     "Error - the first component (Y) should have an id of 1, found 0\n"},
    {"cr_id_4", [] { return patch(0xC0, 16, 4); }, JXP_ERR_CORRUPT,
     "Error - the third component (Cr) should have an id of 3, found 4\n"},
    {"sampling_factor_0", [] { return with_sampling(0x02, 0x11, 0x11); }, JXP_ERR_CORRUPT,
     "Error - component 1 has invalid sampling factors 0x2\n"},
    {"sampling_factor_5", [] { return with_sampling(0x51, 0x11, 0x11); }, JXP_ERR_CORRUPT,
     "Error - component 1 has invalid sampling factors 5x1\n"},
    {"sampling_not_a_multiple", [] { return with_sampling(0x31, 0x21, 0x11); }, JXP_ERR_UNSUPPORTED,
     "Error - sampling factors 2x1 of component 2 are not supported\n"},
    {"more_than_10_blocks", [] { return with_sampling(0x43, 0x11, 0x11); }, JXP_ERR_CORRUPT,
     "Error - 14 blocks in an MCU, at most 10 allowed\n"},
    {"frame_quant_table_4", [] { return patch(0xC0, 12, 4); }, JXP_ERR_CORRUPT,
     "Error - quantisation table id must be in range 0 to 3, found 4\n"},
    {"frame_quant_table_undefined", [] { return patch(0xC0, 12, 2); }, JXP_ERR_CORRUPT,
     "Error - quantisation table 2 has not been defined\n"},
    {"width_0", [] { return patch16(0xC0, 7, 0); }, JXP_ERR_CORRUPT,
     "Error - image size 0 x 32 is invalid\n"},
    {"height_0", [] { return patch16(0xC0, 5, 0); }, JXP_ERR_CORRUPT,
     "Error - image size 48 x 0 is invalid\n"},
    {"beyond_the_size_limit",
     [] {
       auto j = patch16(0xC0, 5, 65535);
       // Only the high byte of the width is replaced: 48 is 0x0030, so the width becomes 0xFF30,
       // which is 65328.
       j[size_t(find_marker(j, 0xC0)) + 7] = 0xFF;
       return j;
     },
     JXP_ERR_UNSUPPORTED, "Error - image of 65328 x 65535 pixels is too large\n"},
    {"larger_than_its_data", [] { return patch16(0xC0, 5, 4000); }, JXP_ERR_CORRUPT,
     "Error - the scan data is too short for a 48 x 4000 image\n"},
    {"quant_16_bit", [] { return patch(0xDB, 4, 0x10); }, JXP_ERR_CORRUPT,
     "Error - quantisation table must be 8 bits, found a Pq of 1\n"},
    {"quant_id_4", [] { return patch(0xDB, 4, 0x04); }, JXP_ERR_CORRUPT,
     "Error - quantisation table id must be in range 0 to 3, found 4\n"},
    {"quant_truncated", [] { return patch16(0xDB, 2, 2 + 1 + 54); }, JXP_ERR_CORRUPT,
     "Error - marker 0xDB segment is too short\n"},
    {"huffman_class_2", [] { return patch(0xC4, 4, 0x20); }, JXP_ERR_CORRUPT,
     "Error - table class can only have a value of 0 or 1, found 2\n"},
    {"huffman_id_4", [] { return patch(0xC4, 4, 0x04); }, JXP_ERR_CORRUPT,
     "Error - Huffman table id must be in range 0 to 3, found 4\n"},
    {"huffman_over_256_codes", [] { return patch(0xC4, 5 + 15, 255); }, JXP_ERR_CORRUPT,
     "Error - Huffman table has 267 codes, at most 256 allowed\n"},
    {"huffman_lengths_overfull",
     [] {
       // Two codes of length 1 (one of them all ones), the total kept at 12.
       auto j = patch(0xC4, 5, 2);
       const size_t at = size_t(find_marker(j, 0xC4));
       // The first three counts are now 2, 0 and 4. The two one-bit codes use up the whole code
       // space, so nothing is left for longer codes, while the total and the segment length still
       // fit and cannot trigger another refusal first.
       j[at + 6] = 0;
       j[at + 7] = 4;
       return j;
     },
     JXP_ERR_CORRUPT, "Error - Huffman table 0 has invalid code lengths\n"},
    {"huffman_dc_value_16", [] { return patch(0xC4, 5 + 16, 16); }, JXP_ERR_CORRUPT,
     "Error - DC Huffman table 0 has a value of 16, above 15\n"},
    {"huffman_truncated", [] { return patch16(0xC4, 2, 2 + 1 + 16 + 5); }, JXP_ERR_CORRUPT,
     "Error - marker 0xC4 segment is too short\n"},
    {"scan_of_one_component", [] { return patch(0xDA, 4, 1); }, JXP_ERR_UNSUPPORTED,
     "Error - expected 3 components in the scan, found 1\n"},
    {"scan_id_order", [] { return patch(0xDA, 5, 2); }, JXP_ERR_CORRUPT,
     "Error - expected a component id of 1 in the scan, found 2\n"},
    {"scan_dc_table_undefined", [] { return patch(0xDA, 6, 0x20); }, JXP_ERR_CORRUPT,
     "Error - DC Huffman table 2 has not been defined\n"},
    {"scan_ac_table_5", [] { return patch(0xDA, 6, 0x05); }, JXP_ERR_CORRUPT,
     "Error - AC Huffman table 5 has not been defined\n"},
    {"scan_spectral_end_62", [] { return patch(0xDA, 12, 62); }, JXP_ERR_CORRUPT,
     "Error - last 3 bytes of scan header have invalid values\n"},
    {"segment_length_1", [] { return patch16(0xDB, 2, 1); }, JXP_ERR_CORRUPT,
     "Error - marker 0xDB has an invalid length of 1\n"},
    {"segment_past_the_end", [] { return patch16(0xDB, 2, 0xFFF0); }, JXP_ERR_CORRUPT,
     "Error - decoder has gone past end of file\n"},
    {"restart_interval_length_5", [] { return patch(0xDD, 3, 5, 1); }, JXP_ERR_CORRUPT,
     "Error - marker 0xDD has an invalid length of 5\n"},
    {"garbage_for_a_marker",
     [] {
       auto j = base_jpeg();
       // The byte goes in front of the 0xFF of DQT, just where the previous segment ends and the
       // next marker has to begin.
       j.insert(j.begin() + find_marker(j, 0xDB), 0x00);
       return j;
     },
     JXP_ERR_CORRUPT, "Error - expected byte 0xFF, found 0x0\n"},
    {"cut_in_the_entropy_data",
     [] {
       auto j = base_jpeg();
       // The mean of the start of the entropy data and the file size is the middle of that data,
       // so the headers stay whole and the bits run out during the scan.
       j.resize((entropy_start(j) + j.size()) / 2);
       return j;
     },
     JXP_ERR_CORRUPT, "Error - decoder has gone past end of file\n"},
    {"marker_in_the_entropy_data",
     [] {
       auto j = base_jpeg();
       const size_t at = entropy_start(j) + (j.size() - entropy_start(j)) / 3;
       // An end marker a third of the way into the data. The bit reader meets its 0xFF while it
       // still needs bits, and there only a stuffed 0 may follow.
       j[at] = 0xFF;
       j[at + 1] = 0xD9;
       return j;
     },
     JXP_ERR_CORRUPT, "Error - get bit expected a stuffed byte of 0, found 0xD9\n"},
    {"no_end_marker",
     [] {
       auto j = base_jpeg();
       // Only the end marker is dropped. Every MCU can still be decoded, so the case shows that
       // the decoder insists on the marker as well.
       j.resize(j.size() - 2);
       return j;
     },
     JXP_ERR_CORRUPT, "Error - decoder has gone past end of file\n"},
    {"frame_without_scan",
     [] {
       auto j = base_jpeg();
       // Everything before the scan header is kept and an end marker is put straight after it, so
       // the tables and the frame are valid but no picture data follows.
       j.resize(size_t(find_marker(j, 0xDA)));
       j.push_back(0xFF);
       j.push_back(0xD9);
       return j;
     },
     JXP_ERR_CORRUPT, "Error - no scan before the end of the image\n"},
    {"restart_marker_out_of_turn", [] { return replace_first_restart(0xD1, false); },
     JXP_ERR_CORRUPT, "Error - expected restart marker RST0, found RST1\n"},
    {"restart_marker_missing", [] { return replace_first_restart(0, true); }, JXP_ERR_CORRUPT,
     "Error - expected an RSTm marker, found 0xF281\n"},
    {"huffman_code_not_in_table",
     [] {
       HandJpeg h;
       // The first bit is a 1, with which no code of the hand-made DC table begins, so the very
       // first symbol fails.
       h.entropy = {0x80, 0x00};
       return h.build();
     },
     JXP_ERR_CORRUPT, "Error - Huffman decode failed\n"},
    {"coefficient_run_past_63",
     [] {
       // AC value 0xF1 (15 zeros, then a 1-bit value): the fourth one lands past 63.
       HandJpeg h;
       // Counting from position 1 after the DC value, each symbol skips 15 places and fills the
       // next: 16, 32, 48 and then 64, one past the last coefficient.
       h.ac_values = {0xF1};
       // 0x2A holds the DC code, three full pairs and the "0" of the fourth. Its "1" is the first
       // bit of 0xFF, which needs the stuffed 0 behind it to count as data.
       h.entropy = {0x2A, 0xFF, 0x00};  // "0", then "0" "1" four times, padding
       return h.build();
     },
     JXP_ERR_CORRUPT, "Error - decode DCT coefficients failed\n"},
};

class JxpRefusal : public JxpTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(JxpRefusal, FailsWithItsErrorAndLeavesThePictureAlone) {
  const std::vector<uint8_t> jpeg = GetParam().make();
  JxpPicture picture;
  // The picture gets recognisable contents first, so that a refusal that had already resized or
  // overwritten it would be noticed.
  picture.pixels = {1, 2, 3};
  picture.width = picture.height = 1;
  // Reports have to be on while the message is captured. They are turned off again before the
  // checks, so the second decode at the end prints nothing.
  ASSERT_TRUE(JXP_set_parameter("JXP_output_type", 0));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(JXP_decode_jpeg(&picture, jpeg.data(), jpeg.size()), 0);
  const std::string report = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(JXP_set_parameter("JXP_output_type", 1));
  // Only the start of the report is compared, since the closing line follows it. A report shorter
  // than the message gives a shorter string and a plain mismatch.
  EXPECT_EQ(report.substr(0, std::strlen(GetParam().message)), GetParam().message);
  EXPECT_TRUE(report.ends_with("Error decoding file\n")) << report;
  EXPECT_EQ(JXP_get_error(), GetParam().error);
  EXPECT_EQ(picture.pixels, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(picture.width, 1);
  JxpCoefficients coefficients;
  // The coefficient reader must refuse the same files, not just the route that goes on to pixels.
  EXPECT_EQ(JXP_decode_coefficients(&coefficients, jpeg.data(), jpeg.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Jxp, JxpRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& test) { return std::string(test.param.name); });

// The control for the refusals: the unpatched files they start from, with and without restart
// markers and made by hand, must decode. Otherwise a case could fail because of its base and not
// because of the changed field.
TEST_F(JxpTest, BaseOfTheRefusalsDecodes) {
  for (int restart : {0, 1}) {
    const std::vector<uint8_t> j = base_jpeg(restart);
    JxpPicture picture;
    EXPECT_EQ(JXP_decode_jpeg(&picture, j.data(), j.size()), 1);
  }
  const std::vector<uint8_t> hand = HandJpeg().build();
  JxpPicture picture;
  EXPECT_EQ(JXP_decode_jpeg(&picture, hand.data(), hand.size()), 1);
}

}  // namespace
