// TGA readers: row order, header and size checks.
#include <string>
#include <vector>

#include "catalogue/tga.h"
#include "core/tga_writer.h"
#include "tests/support/catalogue_fixture.h"

namespace {

using TgaTest = CatalogueTest;

// Steps of 7 modulo 256 repeat only after 256 bytes, so swapped rows or colour bytes in a small
// picture change the result.
std::vector<uint8_t> ramp(int width, int height, int bytes_per_pixel) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * bytes_per_pixel);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + 1);
  return pixels;
}

std::string as_text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The last argument of tga_write picks the order in which rows are stored. Both files must load to
// the same pixels, top row first, so callers need not know how a file was saved.
TEST_F(TgaTest, BothRowOrdersReadTopRowFirst) {
  const auto pixels = ramp(3, 2, 4);
  write("a.tga", as_text(tga_write(3, 2, 32, pixels, false)));
  write("b.tga", as_text(tga_write(3, 2, 32, pixels, true)));
  EXPECT_EQ(load_tga32("data\\a.tga", 3, 2), pixels);
  EXPECT_EQ(load_tga32("data\\b.tga", 3, 2), pixels);
  const auto rgb = ramp(2, 3, 3);
  write("c.tga", as_text(tga_write(2, 3, 24, rgb)));
  EXPECT_EQ(load_tga24("data\\c.tga", 2, 3), rgb);
}

TEST_F(TgaTest, BadHeadersAndShortFilesAreFatal) {
  const auto file = tga_write(4, 4, 32, ramp(4, 4, 4));
  write("ok.tga", as_text(file));
  EXPECT_FATAL(load_tga24("data\\ok.tga", 4, 4), "Expected 24 bit TGA: data\\ok.tga");
  // The message gives the file's own size, 4x4, not the size asked for.
  EXPECT_FATAL(load_tga32("data\\ok.tga", 8, 4), "File data\\ok.tga has wrong dimensions (4x4)");
  EXPECT_FATAL(load_tga32("data\\none.tga", 4, 4), "Unable to open file: data\\none.tga");
  // One byte less than the 4 * 4 * 4 = 64 pixel bytes is already too short.
  write("short.tga", as_text(file).substr(0, file.size() - 1));
  EXPECT_FATAL(load_tga32("data\\short.tga", 4, 4), "Unexpected end of TGA file: data\\short.tga");
  // A TGA header has 18 bytes, so 17 fail before any field is used.
  write("head.tga", as_text(file).substr(0, 17));
  EXPECT_FATAL(load_tga32("data\\head.tga", 4, 4), "Broken TGA header: data\\head.tga");
  std::string packed = as_text(file);
  // Byte 2 of the header is the image type.
  packed[2] = 10;  // run-length encoded
  write("rle.tga", packed);
  EXPECT_FATAL(load_tga32("data\\rle.tga", 4, 4), "Unsupported TGA type (10): data\\rle.tga");
}

// Both limits are inclusive, hence the good sides 32 and 512. The bad sizes each break one rule:
// 256x128 is not square, 16 is too small, 1024 too large and 48 no power of two.
TEST_F(TgaTest, CheckedPicturesAreSquarePowersOfTwoFrom32To512) {
  int width = 0, height = 0, bits = 0;
  for (int side : {32, 512}) {
    const auto pixels = ramp(side, side, 3);
    write("sq.tga", as_text(tga_write(side, side, 24, pixels)));
    EXPECT_EQ(load_tga_checked("data\\sq.tga", &width, &height, &bits), pixels);
    EXPECT_EQ(width, side);
    EXPECT_EQ(bits, 24);
  }
  struct Case {
    int width, height;
  } bad[] = {{256, 128}, {16, 16}, {1024, 1024}, {48, 48}};
  for (const Case& c : bad) {
    write("bad.tga", as_text(tga_write(c.width, c.height, 32, ramp(c.width, c.height, 4))));
    EXPECT_FATAL(load_tga_checked("data\\bad.tga", &width, &height, &bits),
                 "File data\\bad.tga has wrong dimensions (" + std::to_string(c.width) + "x" +
                     std::to_string(c.height) + ")");
  }
  std::string deep = as_text(tga_write(32, 32, 32, ramp(32, 32, 4)));
  // Byte 16 of the header is the pixel depth. The 32x32 size is allowed, so only the depth can be
  // refused.
  deep[16] = 16;
  write("deep.tga", deep);
  EXPECT_FATAL(load_tga_checked("data\\deep.tga", &width, &height, &bits),
               "Expected 24 or 32 bit TGA: data\\deep.tga");
}

// A refusal is an empty result, not a fatal error. The 16-bit buffer has the right 8 bytes, so the
// depth is what fails; 11 bytes are one short of 2 * 2 * 3; and a width of 0 fails although its
// empty buffer fits.
TEST(TgaWriter, RefusesWhatItCannotWrite) {
  EXPECT_TRUE(tga_write(2, 2, 16, std::vector<uint8_t>(8)).empty());
  EXPECT_TRUE(tga_write(2, 2, 24, std::vector<uint8_t>(11)).empty());
  EXPECT_TRUE(tga_write(0, 2, 24, {}).empty());
}

}  // namespace
