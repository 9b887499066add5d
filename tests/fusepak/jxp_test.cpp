// JXP parameters, error texts, "MSK" masks and palette fitting.
#include "fusepak/jxp.h"

#include <gtest/gtest.h>

#include <string>

#include "core/bytes.h"
#include "fusepak/jxpenc.h"
#include "tests/fusepak/jxp_test_util.h"

namespace {

// Tries both ends of each range and the first value outside it on either side; for
// JXP_recursion_depth, 1 and 8 are accepted while 0 and 9 are refused. Parameters persist after
// the call, so the accepted maxima stay behind. Tests that depend on output type, byte order,
// dithering or the cache rely on the fixture setting those again.
TEST_F(JxpTest, ParametersAcceptTheirRangesOnly) {
  struct Range {
    const char* name;
    int min, max;
  };
  for (const Range& r : {Range{"JXP_output_type", 0, 1}, Range{"JXP_byte_order", 0, 1},
                         Range{"JXP_dither_option", 0, 1}, Range{"JXP_reduction_cache", 0, 1},
                         Range{"JXP_keep_black", 0, 1}, Range{"JXP_keep_white", 0, 1},
                         Range{"JXP_recursion_depth", 1, 8}}) {
    EXPECT_EQ(JXP_set_parameter(r.name, r.min), 1) << r.name;
    EXPECT_EQ(JXP_set_parameter(r.name, r.max), 1) << r.name;
    EXPECT_EQ(JXP_set_parameter(r.name, r.min - 1), 0) << r.name;
    EXPECT_EQ(JXP_set_parameter(r.name, r.max + 1), 0) << r.name;
  }
  EXPECT_EQ(JXP_set_parameter("JXP_no_such_parameter", 0), 0);
  EXPECT_EQ(JXP_set_parameter("jxp_output_type", 1), 0);  // names are exact
  EXPECT_EQ(JXP_set_parameter(nullptr, 1), 0);
}

// Codes 0 to 6 have texts of their own; 7 and -1 are the first values beyond either end and must
// still give a text.
TEST(JxpErrors, EveryCodeHasItsText) {
  EXPECT_STREQ(JXP_error_text(0), "No error");
  EXPECT_STREQ(JXP_error_text(1), "Insufficient memory for internal data");
  EXPECT_STREQ(JXP_error_text(2), "File data is invalid or corrupt");
  EXPECT_STREQ(JXP_error_text(3), "The input file could not be found");
  EXPECT_STREQ(JXP_error_text(4), "JPG format not supported by this version of JXP");
  EXPECT_STREQ(JXP_error_text(5), "Requested number of colours not in allowable range");
  EXPECT_STREQ(JXP_error_text(6), "Requested dithering type is not defined");
  EXPECT_STREQ(JXP_error_text(7), "Undefined error code");
  EXPECT_STREQ(JXP_error_text(-1), "Undefined error code");
}

// ---------------------------------------------------------------------------
// Masks.

std::vector<uint8_t> mask_file(int width, int height, const std::vector<uint8_t>& runs) {
  ByteWriter w;
  // The header is 10 bytes: three letters, three version bytes, then width and height with the
  // high byte first. The length is given explicitly because the literal contains zero bytes.
  // Nothing here checks the runs against the size, so broken files can be built too.
  w.write_bytes("MSK\1\0\0", 6);
  w.write_be16(uint16_t(width));
  w.write_be16(uint16_t(height));
  w.write_bytes(runs.data(), runs.size());
  return std::move(w.buffer());
}

// Each run byte is a length, and the value switches between 0 and 255 after every run. A mask that
// starts with 255 therefore needs an empty run first: {0, 4} means no zeros, then 255 four times.
// A 0 x 5 mask has no pixels and needs no runs.
TEST_F(JxpTest, MaskRunsAlternateFromZero) {
  struct Case {
    int width, height;
    std::vector<uint8_t> runs;
    std::vector<uint8_t> values;
  };
  const Case cases[] = {
      {4, 1, {0, 4}, {255, 255, 255, 255}},
      {4, 1, {2, 2}, {0, 0, 255, 255}},
      {2, 2, {1, 0, 3}, {0, 0, 0, 0}},                       // a run of 0 only flips the value
      {3, 2, {1, 1, 1, 1, 1, 1}, {0, 255, 0, 255, 0, 255}},  // rows run on
      {0, 5, {}, {}},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> file = mask_file(c.width, c.height, c.runs);
    JxpMask mask;
    ASSERT_EQ(JXP_read_mask(&mask, file.data(), file.size()), 1);
    EXPECT_EQ(mask.width, c.width);
    EXPECT_EQ(mask.height, c.height);
    EXPECT_EQ(mask.values, c.values);
  }
}

TEST_F(JxpTest, MaskWriterRoundTripsLongRuns) {
  std::vector<uint8_t> values(700 * 3);
  // Gives 895 set values (5 to 899), then 1101 clear ones and 99 set ones. A run byte holds 255 at
  // most, so long runs must be split by empty runs of the other value: 895 can be written as 255,
  // 0, 255, 0, 255, 0, 130.
  for (size_t i = 0; i < values.size(); ++i) values[i] = (i >= 5 && i < 900) || i > 2000 ? 1 : 0;
  // With the first value set, the file has to open with an empty run of zeros. Using 9 rather than
  // 1 also shows that a non-zero input other than 1 counts as set and reads back as 255.
  values[0] = 9;
  const std::vector<uint8_t> file = jxpenc_mask(values.data(), 700, 3);
  JxpMask mask;
  ASSERT_EQ(JXP_read_mask(&mask, file.data(), file.size()), 1);
  ASSERT_EQ(mask.values.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) ASSERT_EQ(mask.values[i], values[i] ? 255 : 0) << i;
}

TEST_F(JxpTest, BrokenMasksAreRefusedAndLeaveTheMaskAlone) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    int error;
  };
  std::vector<uint8_t> wrong_version = mask_file(1, 1, {1});
  // Byte 4 is the second of the three version bytes, which mask_file writes as 1, 0, 0.
  wrong_version[4] = 1;
  // For four pixels, runs of 2 + 3 = 5 are too long and 2 + 1 = 3 too short. In the last two cases
  // three run bytes cover at most 765 pixels: 1000 x 1000 is reported as corrupt, but 65535 x
  // 65535 gets the separate code for an unsupported size.
  const Case cases[] = {
      {"short header", {'M', 'S', 'K', 1, 0, 0, 0, 1, 0}, JXP_ERR_CORRUPT},
      {"wrong magic", {'M', 'S', 'X', 1, 0, 0, 0, 1, 0, 1, 1}, JXP_ERR_CORRUPT},
      {"wrong version", wrong_version, JXP_ERR_CORRUPT},
      {"run past the end", mask_file(4, 1, {2, 3}), JXP_ERR_CORRUPT},
      {"runs short of the end", mask_file(4, 1, {2, 1}), JXP_ERR_CORRUPT},
      {"no runs", mask_file(4, 1, {}), JXP_ERR_CORRUPT},
      // 65535 x 65535 from three run bytes: refused before any allocation.
      {"size beyond what the runs can fill", mask_file(65535, 65535, {255, 255, 255}),
       JXP_ERR_UNSUPPORTED},
      {"size beyond the data", mask_file(1000, 1000, {255, 255, 255}), JXP_ERR_CORRUPT},
  };
  for (const Case& c : cases) {
    JxpMask mask;
    // A known old value, so that a failed read which changed the values would show.
    mask.values = {7};
    mask.width = mask.height = 1;
    EXPECT_EQ(JXP_read_mask(&mask, c.file.data(), c.file.size()), 0) << c.name;
    EXPECT_EQ(JXP_get_error(), c.error) << c.name;
    EXPECT_EQ(mask.values, std::vector<uint8_t>{7}) << c.name;
  }
}

TEST_F(JxpTest, MaskMessagesWhenNotQuiet) {
  // SetUp has already chosen quiet output, so the messages have to be turned on here, inside the
  // test.
  ASSERT_TRUE(JXP_set_parameter("JXP_output_type", 0));
  struct Case {
    std::vector<uint8_t> file;
    const char* message;
  };
  const Case cases[] = {
      {{'x'}, "Error - not a valid v1.00 MSK file\n"},
      {mask_file(4, 1, {2, 3}), "Error - data stream goes past end of image\n"},
      {mask_file(4, 1, {2, 1}), "Error - data stream did not fill destination image\n"},
  };
  for (const Case& c : cases) {
    JxpMask mask;
    ::testing::internal::CaptureStdout();
    // EXPECT and not ASSERT, because leaving the test here would keep stdout captured.
    // GetCapturedStdout ends the capture, and the comparison covers the whole output including the
    // line end.
    EXPECT_EQ(JXP_read_mask(&mask, c.file.data(), c.file.size()), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.message);
  }
}

// ---------------------------------------------------------------------------
// Palette fitting.

JxpPicture rgb_picture(int width, int height, std::vector<uint8_t> rgb) {
  // Pictures are stored blue, green, red by default.
  JxpPicture p;
  p.width = width;
  p.height = height;
  // Turns each red, green, blue triple round, so {1, 2, 3} is stored as 3, 2, 1. The length must
  // be a multiple of 3, since i + 2 is read without a check.
  for (size_t i = 0; i < rgb.size(); i += 3) {
    p.pixels.insert(p.pixels.end(), {rgb[i + 2], rgb[i + 1], rgb[i]});
  }
  return p;
}

TEST_F(JxpTest, ColourCountMustBeTwoTo256) {
  const JxpPicture picture = rgb_picture(1, 1, {1, 2, 3});
  // Holds 257 entries so that even the largest count tried has real palette data behind it.
  const std::vector<uint8_t> palette(257 * 3, 0);
  JxpIndexedPicture result;
  for (int count : {-1, 0, 1, 257}) {
    EXPECT_EQ(JXP_fit_to_palette(&picture, &result, palette.data(), count), 0) << count;
    EXPECT_EQ(JXP_get_error(), JXP_ERR_COLOURS);
  }
  for (int count : {2, 256}) {
    EXPECT_EQ(JXP_fit_to_palette(&picture, &result, palette.data(), count), 1) << count;
  }
}

TEST_F(JxpTest, NearestColourWithTiesToTheLowerIndex) {
  // Without the cache each pixel gets its own search, so an earlier pixel cannot influence the
  // index.
  ASSERT_TRUE(JXP_set_parameter("JXP_reduction_cache", 0));
  // Palette entries: red, green, blue. (100, 0, 0) is as far from entries 1
  // and 2 (both at distance 100^2 + 10000); entry 0 is farther.
  const uint8_t palette[] = {0, 0, 255, 0, 0, 0, 200, 0, 0, 100, 100, 100};
  // In squared distance the first pixel is 100^2 = 10000 from both entry 1 and entry 2, and the
  // lower index wins. (190, 5, 5) is 100 + 25 + 25 = 150 from entry 2, and (90, 90, 110) is 300
  // from entry 3.
  const JxpPicture picture = rgb_picture(3, 1, {100, 0, 0, 190, 5, 5, 90, 90, 110});
  JxpIndexedPicture result;
  ASSERT_EQ(JXP_fit_to_palette(&picture, &result, palette, 4), 1);
  EXPECT_EQ(result.indices, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(result.width, 3);
  EXPECT_EQ(result.height, 1);
  // The palette comes back in red, green, blue order, although the picture's pixels are stored
  // blue first.
  EXPECT_EQ(std::vector<uint8_t>(result.palette, result.palette + 12),
            std::vector<uint8_t>(palette, palette + 12));
  EXPECT_EQ(result.palette[12], 0);  // entries past the count are 0
}

TEST_F(JxpTest, ByteOrderDecidesWhichByteIsRed) {
  ASSERT_TRUE(JXP_set_parameter("JXP_byte_order", 0));
  const uint8_t palette[] = {255, 0, 0, 0, 0, 255};  // red, blue
  JxpPicture picture;
  picture.width = 1;
  picture.height = 1;
  picture.pixels = {250, 0, 0};  // red first in this byte order
  JxpIndexedPicture result;
  ASSERT_EQ(JXP_fit_to_palette(&picture, &result, palette, 2), 1);
  EXPECT_EQ(result.indices[0], 0);
  // The same picture is fitted again, because the byte order is applied during fitting and not
  // kept in the picture. The byte 250 now counts as blue, so entry 1 is nearest. The palette is
  // read as red, green, blue both times.
  ASSERT_TRUE(JXP_set_parameter("JXP_byte_order", 1));
  ASSERT_EQ(JXP_fit_to_palette(&picture, &result, palette, 2), 1);
  EXPECT_EQ(result.indices[0], 1);
}

TEST_F(JxpTest, CacheGivesEveryColourOfACellTheIndexOfTheFirst) {
  // (8, 8, 8) and (11, 11, 11) share the cell (2, 2, 2). Alone, the second
  // would take entry 1.
  const uint8_t palette[] = {8, 8, 8, 11, 11, 11};
  // The order of the pixels matters: (8, 8, 8) comes first and puts index 0 into the shared cell.
  // The other way round, both pixels would get 1.
  const JxpPicture picture = rgb_picture(2, 1, {8, 8, 8, 11, 11, 11});
  JxpIndexedPicture cached, uncached;
  ASSERT_EQ(JXP_fit_to_palette(&picture, &cached, palette, 2), 1);
  EXPECT_EQ(cached.indices, (std::vector<uint8_t>{0, 0}));
  ASSERT_TRUE(JXP_set_parameter("JXP_reduction_cache", 0));
  ASSERT_EQ(JXP_fit_to_palette(&picture, &uncached, palette, 2), 1);
  EXPECT_EQ(uncached.indices, (std::vector<uint8_t>{0, 1}));
}

TEST_F(JxpTest, IndexOf255IsNeverTakenFromTheCache) {
  // Entry 255 is (8, 8, 8); entry 254 (11, 11, 11). The first colour's
  // nearest is 255, which the cache cannot hold, so (11, 11, 11) is searched
  // afresh and finds 254.
  std::vector<uint8_t> palette(256 * 3, 200);
  // The filler 200 is at least 189 away from both test colours in each channel, so only these two
  // entries can win. Index 255 exists only in a full palette of 256.
  for (int c = 0; c < 3; ++c) {
    palette[255 * 3 + size_t(c)] = 8;
    palette[254 * 3 + size_t(c)] = 11;
  }
  const JxpPicture picture = rgb_picture(2, 1, {8, 8, 8, 11, 11, 11});
  JxpIndexedPicture result;
  ASSERT_EQ(JXP_fit_to_palette(&picture, &result, palette.data(), 256), 1);
  // If the cache had kept 255 for the cell, the second pixel would have received 255 as well.
  EXPECT_EQ(result.indices, (std::vector<uint8_t>{255, 254}));
}

TEST_F(JxpTest, DitheringRunsEvenRowsRightToLeft) {
  ASSERT_TRUE(JXP_set_parameter("JXP_dither_option", 1));
  ASSERT_TRUE(JXP_set_parameter("JXP_reduction_cache", 0));
  const uint8_t palette[] = {0, 0, 0, 255, 255, 255};
  // Row 0 from the right: x = 1 takes black (100 is nearer 0) and passes
  // 7 x 100 / 16 = 43 on to x = 0, which becomes 143 and takes white.
  // Row 1 from the left: x = 0 gets 100 - 5 x 155 = -675 from row 0 (-42
  // after the division) and stays black; x = 1 gets 5 x 100 - 3 x 155 = 35
  // from row 0 and 7 x 100 from x = 0: 735 / 16 = 45, so 145, white.
  const JxpPicture picture =
      rgb_picture(2, 2, {100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100});
  JxpIndexedPicture result;
  ASSERT_EQ(JXP_fit_to_palette(&picture, &result, palette, 2), 1);
  // The first two indices show the direction of row 0. Run from the left, x = 0 would take black
  // and pass its 43 to x = 1, giving 0, 1 instead of 1, 0.
  EXPECT_EQ(result.indices, (std::vector<uint8_t>{1, 0, 0, 1}));
  ASSERT_TRUE(JXP_set_parameter("JXP_dither_option", 0));
  ASSERT_EQ(JXP_fit_to_palette(&picture, &result, palette, 2), 1);
  // Without passed-on errors each pixel is judged alone: 100 is 100 away from black and 155 away
  // from white.
  EXPECT_EQ(result.indices, (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(JxpTest, DitheringKeepsTheMeanOfAFlatPicture) {
  // Flat 25 % grey on black and white: about a quarter of the pixels white.
  ASSERT_TRUE(JXP_set_parameter("JXP_dither_option", 1));
  const uint8_t palette[] = {0, 0, 0, 255, 255, 255};
  const int n = 32;
  const JxpPicture picture = rgb_picture(n, n, std::vector<uint8_t>(n * n * 3, 64));
  JxpIndexedPicture result;
  ASSERT_EQ(JXP_fit_to_palette(&picture, &result, palette, 2), 1);
  int white = 0;
  // Black is entry 0 and white entry 1, so the sum of the indices is the number of white pixels.
  for (uint8_t i : result.indices) white += i;
  // For 1024 pixels this expects 256 with a tolerance of 64, so 192 to 320 pass. Keeping the mean
  // exactly would need 1024 x 64 / 255, about 257.
  EXPECT_NEAR(white, n * n / 4, n * n / 16);
}

TEST_F(JxpTest, PictureSmallerThanItsSizeIsRefused) {
  JxpPicture picture;
  picture.width = 4;
  picture.height = 4;
  // One byte short: 47 where 4 x 4 x 3 = 48 are needed. The palette and the count of 2 are valid,
  // so the refusal has to come from the pixels.
  picture.pixels.resize(4 * 4 * 3 - 1);
  const uint8_t palette[6] = {};
  JxpIndexedPicture result;
  EXPECT_EQ(JXP_fit_to_palette(&picture, &result, palette, 2), 0);
  EXPECT_EQ(JXP_get_error(), JXP_ERR_CORRUPT);
}

}  // namespace
