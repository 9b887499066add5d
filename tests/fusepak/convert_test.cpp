// The conversions of ".jtx", ".jbm" and ".jtg", on inputs our own writers
// make: headers, row order, pixel layouts, the key-colour rule, and a fatal
// error naming the file for every broken field.
#include "fusepak/convert.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "core/bytes.h"
#include "fusepak/compress.h"
#include "fusepak/jxp.h"
#include "fusepak/jxpenc.h"
#include "tests/support/fatal.h"

namespace {

// Both sizes must stay below 256, since the expected ".tga" header holds each in one byte, and the
// expected messages below spell out "24x16". A row of 24 pixels takes 72 bytes, already a multiple
// of 4, so ".bmp" padding needs its own test with another width.
constexpr int kWidth = 24;
constexpr int kHeight = 16;
// Only text for the messages: the conversions from memory get their data as a pointer and a size,
// so no file of this name is needed.
const char* const kName = ".\\textures\\wall.jtx";

class ConvertTest : public ::testing::Test {
 protected:
  // Google Test skips the test body when SetUp fails fatally, so a refused parameter shows up here
  // and not as a run of pixel mismatches. Tests use decode() beside the conversions, so both work
  // under these settings.
  void SetUp() override {
    convert_init();
    ASSERT_TRUE(JXP_set_parameter("JXP_byte_order", 1));
    ASSERT_TRUE(JXP_set_parameter("JXP_reduction_cache", 1));
  }
};

// Blue, green, red, alpha. The top half is red, the bottom half blue, with
// a gentle gradient across; alpha rises from left to right, and is 0 or 255
// in a checker of 4 x 4 squares when `binary_alpha`.
std::vector<uint8_t> picture_bgra(int width, int height, bool binary_alpha) {
  std::vector<uint8_t> px;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool top = y < height / 2;
      // At width 24 the shade runs from 40 to 132. That keeps it below the limit of 200 by which
      // the row-order checks tell red from blue. Past x = 53 it would wrap around.
      const uint8_t shade = uint8_t(40 + x * 4);
      // In the checker, (4, 0) gives (1 + 0) % 2 = 1, so 255, and (4, 4) gives 2 % 2 = 0. The ramp
      // gives 0 at x = 0, 12 * 255 / 23 = 133 at x = 12 and 255 at x = 23. It divides by width -
      // 1, so the width must be at least 2.
      const uint8_t alpha =
          binary_alpha ? uint8_t(((x / 4 + y / 4) % 2) * 255) : uint8_t(x * 255 / (width - 1));
      px.insert(px.end(),
                {top ? shade : uint8_t(230), uint8_t(60), top ? uint8_t(230) : shade, alpha});
    }
  }
  return px;
}

// The length must be a multiple of 4, as whole pixels are read: 1536 bytes for 24 x 16 become
// 1152.
std::vector<uint8_t> bgr_of(const std::vector<uint8_t>& bgra) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < bgra.size(); i += 4)
    out.insert(out.end(), {bgra[i], bgra[i + 1], bgra[i + 2]});
  return out;
}

std::vector<uint8_t> alpha_of(const std::vector<uint8_t>& bgra) {
  std::vector<uint8_t> out;
  for (size_t i = 3; i < bgra.size(); i += 4) out.push_back(bgra[i]);
  return out;
}

// JPEG is lossy, so tests take their expected colours from decoding the same JPEG again, not from
// the source picture. The pixels are compared as blue, green, red. EXPECT is used because the
// ASSERT macros cannot stand in a function that returns a value.
JxpPicture decode(const std::vector<uint8_t>& jpeg) {
  JxpPicture p;
  EXPECT_EQ(JXP_decode_jpeg(&p, jpeg.data(), jpeg.size()), 1);
  return p;
}

// The values differ from one another, so a swapped or dropped field shows. 0x01020304 also reveals
// a wrong byte order, and 0xFFFFFFFF a field that is narrowed on the way.
JtxHeaderFields sample_fields() {
  JtxHeaderFields f;
  f.byte5 = 0x5A;
  f.byte6 = 0xA5;
  f.words[0] = 0x01020304;
  f.words[1] = 7;
  f.words[2] = 0xFFFFFFFF;
  f.words[3] = 123456;
  return f;
}

// Needs four bytes from `at` on; nothing here checks that.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  ByteReader r(b.data() + at, 4);
  return r.read_le32();
}

// ---------------------------------------------------------------------------
// ".jtx" to ".tex".

TEST_F(ConvertTest, JtxOfEachAlphaFormatGivesItsTexLayout) {
  const JtxHeaderFields fields = sample_fields();
  for (int format = 0; format <= 3; ++format) {
    SCOPED_TRACE("alpha format " + std::to_string(format));
    // Format 1 keeps its alpha as a mask of two values, so only a picture with alpha 0 or 255 can
    // come back exactly.
    const std::vector<uint8_t> source = picture_bgra(kWidth, kHeight, format == 1);
    const std::vector<uint8_t> colour_jpeg =
        jxpenc_jpeg(bgr_of(source).data(), kWidth, kHeight, {});
    const std::vector<uint8_t> alpha = alpha_of(source);
    // Stays empty for format 0, which has no alpha, and for format 2, whose alpha travels in the
    // place of the colour.
    std::vector<uint8_t> alpha_data;
    if (format == 1) alpha_data = jxpenc_mask(alpha.data(), kWidth, kHeight);
    if (format == 3) alpha_data = jxpenc_grey_jpeg(alpha.data(), kWidth, kHeight, {});
    // Format 2 has no colour data: its grey JPEG goes where the other formats put the colour JPEG.
    const std::vector<uint8_t> jtx = compress_jtx(
        format, fields,
        format == 2 ? jxpenc_grey_jpeg(alpha.data(), kWidth, kHeight, {}) : colour_jpeg,
        alpha_data);
    const std::vector<uint8_t> tex = convert_jtx_to_tex(jtx.data(), jtx.size(), kName);

    const int bytes_per_pixel = format == 0 ? 2 : 4;
    // 384 pixels give 32 + 768 = 800 bytes for format 0 and 32 + 1536 = 1568 for the others. This
    // is an ASSERT because the checks below index up to that size.
    ASSERT_EQ(tex.size(), 32u + size_t(kWidth * kHeight * bytes_per_pixel));
    EXPECT_EQ(tex[0], 2);
    EXPECT_EQ(tex[1], format);
    EXPECT_EQ(tex[2], 0x5A);
    EXPECT_EQ(tex[3], 0xA5);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(le32(tex, 4 + 4 * size_t(i)), fields.words[i]);
    EXPECT_EQ(le32(tex, 20), uint32_t(kWidth));
    EXPECT_EQ(le32(tex, 24), uint32_t(kHeight));
    EXPECT_EQ(le32(tex, 28), format == 0 ? 16u : 32u);

    const JxpPicture colour = decode(colour_jpeg);
    for (size_t i = 0; i < size_t(kWidth * kHeight); ++i) {
      const uint8_t* c = &colour.pixels[i * 3];
      const uint8_t* t = &tex[32 + i * size_t(bytes_per_pixel)];
      switch (format) {
        case 0: {
          // Five bits of red, six of green and five of blue, with the low bits dropped, not
          // rounded. Blue 40, green 60, red 230 gives 28 << 11 | 15 << 5 | 5 = 0xE1E5, stored low
          // byte first as E5 E1.
          const uint16_t expected = uint16_t((c[2] >> 3) << 11 | (c[1] >> 2) << 5 | (c[0] >> 3));
          ASSERT_EQ(uint16_t(t[0] | t[1] << 8), expected) << i;
          break;
        }
        case 1:
          ASSERT_EQ(0, std::memcmp(t, c, 3)) << i;
          ASSERT_EQ(t[3], alpha[i]) << i;  // the mask is exact
          break;
        case 2:
          // Format 2 has white texels, and the grey JPEG supplies only the alpha. The tolerance of
          // 8 allows for the loss in that JPEG.
          ASSERT_EQ(t[0], 255);
          ASSERT_EQ(t[1], 255);
          ASSERT_EQ(t[2], 255);
          ASSERT_NEAR(t[3], alpha[i], 8) << i;
          break;
        case 3:
          ASSERT_EQ(0, std::memcmp(t, c, 3)) << i;
          ASSERT_NEAR(t[3], alpha[i], 8) << i;
          break;
      }
    }
    // Format 0 is left out because its texels are two bytes long, so neither the step back of 4
    // nor the byte positions below would fit it.
    if (format != 0) {
      // Rows run from the top: the first texel is red, the last one blue.
      const uint8_t* first = &tex[32];
      const uint8_t* last = &tex[tex.size() - 4];
      // The white texels of format 2 would pass both checks in whatever order the rows came.
      if (format != 2) {
        EXPECT_GT(first[2], 200);
        EXPECT_GT(last[0], 200);
      }
    }
  }
}

// Reaching 0xFFFF takes red and blue of at least 248 and green of at least 252 after decoding, so
// this also shows that white survives the JPEG.
TEST_F(ConvertTest, WhiteTexelOfAlphaFormatZeroIsFFFF) {
  const std::vector<uint8_t> white(8 * 8 * 4, 255);
  const std::vector<uint8_t> jtx = compress_texture_jtx(white.data(), 8, 8, 0, {}, {});
  const std::vector<uint8_t> tex = convert_jtx_to_tex(jtx.data(), jtx.size(), kName);
  for (size_t i = 32; i < tex.size(); i += 2) ASSERT_EQ(tex[i] | tex[i + 1] << 8, 0xFFFF);
}

// ---------------------------------------------------------------------------
// ".jbm" to ".bmp".

struct Bmp {
  std::vector<uint8_t> bytes;
  int width = 0, height = 0;
  // Length of a stored row, padding included.
  size_t row_bytes = 0;
  // Counts rows as they lie in the file, y = 0 being the first one stored, with no flipping. With
  // rows of 92 bytes, pixel (2, 1) starts at 54 + 92 + 6 = 152.
  const uint8_t* pixel(int x, int y) const {
    return &bytes[54 + size_t(y) * row_bytes + size_t(x) * 3];
  }
};

// Checks the 54 header bytes and returns a view with which callers can look up pixels. The checks
// do not stop the test, so a wrong header is reported along with the pixel results.
Bmp check_bmp_headers(const std::vector<uint8_t>& bytes, int width, int height) {
  Bmp b;
  b.bytes = bytes;
  b.width = width;
  b.height = height;
  // Rounds up to a multiple of 4: 90 becomes 93 / 4 * 4 = 92, while 72 stays 72.
  b.row_bytes = (size_t(width) * 3 + 3) / 4 * 4;
  EXPECT_EQ(bytes.size(), 54 + b.row_bytes * size_t(height));
  // The reader moves on with each read, so the lines below must keep the order of the fields in
  // the file; leaving one out would shift those after it.
  ByteReader r(bytes.data(), bytes.size());
  EXPECT_EQ(r.read_le16(), 0x4D42);
  EXPECT_EQ(r.read_le32(), bytes.size());
  EXPECT_EQ(r.read_le32(), 0u);
  EXPECT_EQ(r.read_le32(), 54u);
  EXPECT_EQ(r.read_le32(), 40u);
  EXPECT_EQ(r.read_le_s32(), width);
  // The height is positive while the first stored row is the top of the picture;
  // JbmRowsRunFromTheTop holds that order in place.
  EXPECT_EQ(r.read_le_s32(), height);
  EXPECT_EQ(r.read_le16(), 1);
  EXPECT_EQ(r.read_le16(), 24);
  // The last 24 bytes of the 40-byte information header: compression, image size, two resolutions
  // and two colour counts. Zero compression means plain pixels.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r.read_le32(), 0u) << "field " << i;
  return b;
}

TEST_F(ConvertTest, JbmMaskedPixelsAloneCarryTheKeyColour) {
  // Black decodes to exactly (0, 0, 0): with the key colour black, unmasked
  // pixels get red 1. The mask covers the left 10 columns.
  const int width = 30, height = 4;  // rows of 90 bytes and 2 of padding
  const std::vector<uint8_t> black(size_t(width * height * 3), 0);
  std::vector<uint8_t> mask(size_t(width * height), 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < 10; ++x) mask[size_t(y * width + x)] = 1;
  }
  const uint8_t key[3] = {0, 0, 0};
  const std::vector<uint8_t> jbm =
      compress_image_jbm(black.data(), mask.data(), width, height, key, {});
  const Bmp bmp =
      check_bmp_headers(convert_jbm_to_bmp(jbm.data(), jbm.size(), kName), width, height);
  // 90 bytes of pixels and 2 of padding. Without the padding, rows after the first would start too
  // early and the column checks would fail.
  EXPECT_EQ(bmp.row_bytes, 92u);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = bmp.pixel(x, y);
      // An unmasked pixel equal to the key must differ from it by one step of red. Here red is
      // already 0 and cannot go down, so it goes up to 1.
      const uint8_t red = x < 10 ? 0 : 1;
      ASSERT_EQ(p[0], 0) << x << "," << y;
      ASSERT_EQ(p[1], 0) << x << "," << y;
      ASSERT_EQ(p[2], red) << x << "," << y;
    }
  }
}

TEST_F(ConvertTest, JbmPixelEqualToTheKeyHasItsRedLoweredByOne) {
  const int width = 16, height = 8;
  const std::vector<uint8_t> grey(size_t(width * height * 3), 150);
  const std::vector<uint8_t> jpeg = jxpenc_jpeg(grey.data(), width, height, {});
  const JxpPicture decoded = decode(jpeg);
  const uint8_t* k = decoded.pixels.data();  // a flat picture: every pixel is this one
  // Lowering red needs a value above 0; at 0 the rule raises it, as the test before this one
  // shows.
  ASSERT_GT(k[2], 0);
  // The key comes from the decoded pixel, not from the 150 that was encoded: if the JPEG shifted
  // the value even by one, no pixel would equal the key and the rule would go untested.
  const uint8_t key[3] = {k[0], k[1], k[2]};
  std::vector<uint8_t> mask(size_t(width * height), 0);
  mask[0] = 1;
  const std::vector<uint8_t> jbm = compress_jbm(key, jpeg, jxpenc_mask(mask.data(), width, height));
  const Bmp bmp =
      check_bmp_headers(convert_jbm_to_bmp(jbm.data(), jbm.size(), kName), width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* d = &decoded.pixels[size_t(y * width + x) * 3];
      const uint8_t* p = bmp.pixel(x, y);
      const bool is_key = std::memcmp(d, key, 3) == 0;
      ASSERT_EQ(p[0], d[0]);
      ASSERT_EQ(p[1], d[1]);
      // Were the decoded red 150, the one masked pixel would keep 150 and the other pixels equal
      // to the key would get 149. Blue and green stay as decoded in both cases.
      ASSERT_EQ(p[2], (x == 0 && y == 0) ? key[2] : uint8_t(is_key ? d[2] - 1 : d[2]));
    }
  }
}

TEST_F(ConvertTest, JbmRowsRunFromTheTop) {
  const std::vector<uint8_t> source = picture_bgra(kWidth, kHeight, true);
  // Nothing is masked: the key has both red and blue at 255, so a masked pixel would pass either
  // check below and prove nothing about the order.
  const std::vector<uint8_t> none(size_t(kWidth * kHeight), 0);
  const uint8_t key[3] = {255, 0, 255};
  const std::vector<uint8_t> jbm =
      compress_image_jbm(bgr_of(source).data(), none.data(), kWidth, kHeight, key, {});
  const Bmp bmp =
      check_bmp_headers(convert_jbm_to_bmp(jbm.data(), jbm.size(), kName), kWidth, kHeight);
  EXPECT_GT(bmp.pixel(0, 0)[2], 200);            // red on top
  EXPECT_GT(bmp.pixel(0, kHeight - 1)[0], 200);  // blue at the bottom
}

TEST_F(ConvertTest, JbmWithoutMaskIsItsBmpByteForByte) {
  // These bytes are no valid picture. With no mask data the stored bytes must come back as they
  // are, neither decoded nor changed by the key. This differs from a mask that is present but all
  // zero, as in the test above.
  std::vector<uint8_t> bmp(70);
  for (size_t i = 0; i < bmp.size(); ++i) bmp[i] = uint8_t(i * 7);
  const uint8_t key[3] = {1, 2, 3};
  const std::vector<uint8_t> jbm = compress_jbm(key, bmp, {});
  EXPECT_EQ(convert_jbm_to_bmp(jbm.data(), jbm.size(), kName), bmp);
}

// ---------------------------------------------------------------------------
// ".jtg" to ".tga".

TEST_F(ConvertTest, JtgOfEachDepthGivesItsTga) {
  // A header of 18 bytes for a picture with a palette, and three bytes more. That is enough,
  // because data of 8 bits is handed back whole.
  const std::vector<uint8_t> tga = {0, 1, 1, 0, 0, 2, 0, 24, 0, 0, 0, 0, 1, 0, 1, 0, 8, 0, 9, 9, 9};
  const std::vector<uint8_t> jtg8 = compress_jtg(8, tga, {});
  EXPECT_EQ(convert_jtg_to_tga(jtg8.data(), jtg8.size(), kName), tga);

  const std::vector<uint8_t> source = picture_bgra(kWidth, kHeight, false);
  for (int bits : {24, 32}) {
    SCOPED_TRACE(std::to_string(bits) + " bits");
    const std::vector<uint8_t> pixels = bits == 24 ? bgr_of(source) : source;
    const std::vector<uint8_t> jtg = compress_image_jtg(pixels.data(), kWidth, kHeight, bits, {});
    const std::vector<uint8_t> out = convert_jtg_to_tga(jtg.data(), jtg.size(), kName);
    // Type 2 is uncompressed true colour, and 0x20 in the last byte puts the first pixel at the
    // top left. Width and height are two-byte fields with the low byte first.
    const uint8_t header[18] = {
        0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, kWidth, 0, kHeight, 0, uint8_t(bits), 0x20};
    ASSERT_EQ(out.size(), 18u + size_t(kWidth * kHeight * bits / 8));
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 18),
              std::vector<uint8_t>(header, header + 18));
    // With 24 bits only the depth word precedes the JPEG, which runs to the end of the file. With
    // 32 bits the colour size at 4 and the alpha size at 8 follow it, so the colour starts at 12.
    const size_t colour_at = bits == 24 ? 4 : 12;
    const uint32_t colour_size = bits == 24 ? uint32_t(jtg.size() - 4) : le32(jtg, 4);
    const JxpPicture colour = decode(std::vector<uint8_t>(
        jtg.begin() + long(colour_at), jtg.begin() + long(colour_at + colour_size)));
    const std::vector<uint8_t> alpha = alpha_of(source);
    for (size_t i = 0; i < size_t(kWidth * kHeight); ++i) {
      const uint8_t* t = &out[18 + i * size_t(bits / 8)];
      ASSERT_EQ(0, std::memcmp(t, &colour.pixels[i * 3], 3)) << i;
      if (bits == 32) {
        ASSERT_NEAR(t[3], alpha[i], 8) << i;
      }
    }
    EXPECT_GT(out[18 + 2], 200);  // the first pixel is red: top row first
  }
}

// ---------------------------------------------------------------------------
// Broken inputs: one bad field at a time, each a fatal error naming the file.

std::vector<uint8_t> good_jtx(int format) {
  // Must give the same bytes on every call: cases change one copy, while their expected messages
  // take the sizes from another.
  const std::vector<uint8_t> source = picture_bgra(kWidth, kHeight, format == 1);
  return compress_texture_jtx(source.data(), kWidth, kHeight, format, sample_fields(), {});
}

std::vector<uint8_t> good_jbm() {
  const std::vector<uint8_t> source = picture_bgra(kWidth, kHeight, true);
  // The mask holds 0 and 255 here, where other tests use 0 and 1.
  const std::vector<uint8_t> mask = alpha_of(source);
  const uint8_t key[3] = {255, 0, 255};
  return compress_image_jbm(bgr_of(source).data(), mask.data(), kWidth, kHeight, key, {});
}

std::vector<uint8_t> good_jtg(int bits) {
  const std::vector<uint8_t> source = picture_bgra(kWidth, kHeight, false);
  const std::vector<uint8_t> pixels = bits == 24 ? bgr_of(source) : source;
  return compress_image_jtg(pixels.data(), kWidth, kHeight, bits, {});
}

// Works on its own copy, so the caller's bytes stay as they were. Writes the low byte first: the
// value 2 becomes 2, 0, 0, 0. All four bytes must lie within the data.
std::vector<uint8_t> set32(std::vector<uint8_t> b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  return b;
}

std::vector<uint8_t> set8(std::vector<uint8_t> b, size_t at, uint8_t v) {
  b[at] = v;
  return b;
}

// `size` must not exceed the present length, or resize would append zeros instead of cutting.
std::vector<uint8_t> cut(std::vector<uint8_t> b, size_t size) {
  b.resize(size);
  return b;
}

// A JPEG of another size in place of the alpha data.
std::vector<uint8_t> small_grey_jpeg() {
  const std::vector<uint8_t> grey(4 * 4, 9);
  return jxpenc_grey_jpeg(grey.data(), 4, 4, {});
}

// The search starts at the JPEG so that header fields cannot match by chance. Only the marker
// changes and the rest stays baseline, so the error must come from the frame type itself.
std::vector<uint8_t> progressive_jpeg_marker(std::vector<uint8_t> jpeg_container, size_t jpeg_at) {
  // Turns the baseline frame marker into the progressive one.
  for (size_t p = jpeg_at; p + 1 < jpeg_container.size(); ++p) {
    if (jpeg_container[p] == 0xFF && jpeg_container[p + 1] == 0xC0) {
      jpeg_container[p + 1] = 0xC2;
      break;
    }
  }
  return jpeg_container;
}

enum class Kind { kJtx, kJbm, kJtg };

// `name` becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores. `make` runs inside the test, while `message` is built together with the table.
struct BrokenCase {
  const char* name;
  Kind kind;
  std::function<std::vector<uint8_t>()> make;
  std::string message;
};

// Google Test finds this by its name and uses it to print the parameter; otherwise a failure would
// show the raw bytes of the struct.
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

// Must stay above `corrupt` and kBroken: objects in one source file are initialised in the order
// of their definitions, and both are built from this string.
const std::string in_name = std::string(" in '") + kName + "'";
const std::string corrupt = "File data is invalid or corrupt" + in_name;

// Offsets used below: a ".jtx" header is 28 bytes, or 32 in formats 1 and 3, with the colour size
// at 24 and the alpha size at 28; a ".jbm" header is 12, with sizes at 4 and 8; a ".jtg" header is
// 4, or 12 with 32 bits. The short-header cases stop one byte before these lengths. Messages that
// quote sizes call the writers during static initialisation, before any SetUp.
const BrokenCase kBroken[] = {
    {"jtx_version_2", Kind::kJtx, [] { return set32(good_jtx(0), 0, 2); },
     "incompatible version 2, only 1 supported" + in_name},
    {"jtx_alpha_format_4", Kind::kJtx, [] { return set8(good_jtx(0), 4, 4); },
     "Unrecognised alpha format: 4" + in_name},
    {"jtx_short_header", Kind::kJtx, [] { return cut(good_jtx(0), 27); },
     "jtx file too short for its header" + in_name},
    {"jtx_short_split_header", Kind::kJtx, [] { return cut(good_jtx(1), 31); },
     "jtx file too short for its header" + in_name},
    {"jtx_colour_size_past_the_end", Kind::kJtx,
     [] {
       auto j = good_jtx(3);
       // A colour size equal to the whole file cannot fit behind the header.
       return set32(j, 24, uint32_t(j.size()));
     },
     "jtx data sizes " + std::to_string(good_jtx(3).size()) + " and " +
         std::to_string(le32(good_jtx(3), 28)) + " exceed the file" + in_name},
    {"jtx_alpha_size_past_the_end", Kind::kJtx,
     [] {
       auto j = good_jtx(1);
       // The two sizes fill the file exactly, so one byte more is the smallest overrun.
       return set32(j, 28, le32(j, 28) + 1);
     },
     "jtx data sizes " + std::to_string(le32(good_jtx(1), 24)) + " and " +
         std::to_string(le32(good_jtx(1), 28) + 1) + " exceed the file" + in_name},
    {"jtx_cut_jpeg", Kind::kJtx,
     [] {
       auto j = good_jtx(2);
       // Format 2 has a single JPEG running to the end, so the cut is noticed by the decoder and
       // not by the size check.
       return cut(j, j.size() - 40);
     },
     corrupt},
    {"jtx_progressive_jpeg", Kind::kJtx, [] { return progressive_jpeg_marker(good_jtx(0), 28); },
     "JPG format not supported by this version of JXP" + in_name},
    {"jtx_broken_mask", Kind::kJtx,
     [] {
       auto j = good_jtx(1);
       // Hits the first byte of the mask, which follows the 32 header bytes and the colour data.
       return set8(j, 32 + le32(j, 24), 'X');
     },
     "JXP_read_mask() : " + corrupt},
    {"jtx_mask_of_another_size", Kind::kJtx,
     [] {
       const std::vector<uint8_t> source = picture_bgra(kWidth, kHeight, true);
       // The mask is valid in itself, so only the comparison of sizes can refuse it.
       const std::vector<uint8_t> m(16, 0);
       return compress_jtx(1, {}, jxpenc_jpeg(bgr_of(source).data(), kWidth, kHeight, {}),
                           jxpenc_mask(m.data(), 4, 4));
     },
     "Mask size 4x4 does not match picture size 24x16" + in_name},
    {"jtx_alpha_jpeg_of_another_size", Kind::kJtx,
     [] {
       const std::vector<uint8_t> source = picture_bgra(kWidth, kHeight, false);
       return compress_jtx(3, {}, jxpenc_jpeg(bgr_of(source).data(), kWidth, kHeight, {}),
                           small_grey_jpeg());
     },
     "Alpha picture size 4x4 does not match picture size 24x16" + in_name},
    {"jtx_broken_alpha_jpeg", Kind::kJtx,
     [] {
       auto j = good_jtx(3);
       // A JPEG ends with the marker FF D9. Overwriting its FF takes the end away while the sizes
       // in the header still match.
       return set8(j, j.size() - 2, 0);
     },
     corrupt},
    {"jbm_short_header", Kind::kJbm, [] { return cut(good_jbm(), 11); },
     "jbm file too short for its header" + in_name},
    {"jbm_mask_size_past_the_end", Kind::kJbm,
     [] {
       auto j = good_jbm();
       return set32(j, 8, le32(j, 8) + 1);
     },
     "jbm data sizes " + std::to_string(le32(good_jbm(), 4)) + " and " +
         std::to_string(le32(good_jbm(), 8) + 1) + " exceed the file" + in_name},
    {"jbm_copy_size_past_the_end", Kind::kJbm,
     [] {
       const uint8_t key[3] = {};
       // Five bytes are stored and six are claimed, so the size check must also cover pictures
       // that are copied without decoding.
       return set32(compress_jbm(key, std::vector<uint8_t>(5), {}), 4, 6);
     },
     "jbm data sizes 6 and 0 exceed the file" + in_name},
    {"jbm_cut_jpeg", Kind::kJbm,
     [] {
       auto j = good_jbm();
       // The shorter size still fits the file, so the size check passes and the JPEG loses its
       // tail. The mask would also start 30 bytes early, yet the error expected is the one of the
       // JPEG.
       return set32(j, 4, le32(j, 4) - 30);
     },
     corrupt},
    {"jbm_broken_mask", Kind::kJbm,
     [] {
       auto j = good_jbm();
       return set8(j, 12 + le32(j, 4), 0);
     },
     "JXP_read_mask() : " + corrupt},
    {"jtg_16_bits", Kind::kJtg, [] { return set32(good_jtg(24), 0, 16); },
     "Invalid bpp for jtg (16). Must be 8, 24 or 32" + in_name},
    {"jtg_short_header", Kind::kJtg, [] { return cut(good_jtg(24), 3); },
     "jtg file too short for its header" + in_name},
    {"jtg_short_split_header", Kind::kJtg, [] { return cut(good_jtg(32), 11); },
     "jtg file too short for its header" + in_name},
    {"jtg_alpha_size_past_the_end", Kind::kJtg,
     [] {
       auto j = good_jtg(32);
       return set32(j, 8, le32(j, 8) + 1);
     },
     "jtg data sizes " + std::to_string(le32(good_jtg(32), 4)) + " and " +
         std::to_string(le32(good_jtg(32), 8) + 1) + " exceed the file" + in_name},
    {"jtg_cut_jpeg", Kind::kJtg,
     [] {
       auto j = good_jtg(24);
       // With 24 bits the header holds no size to compare with, so the missing end marker has to
       // be found by the decoder.
       return cut(j, j.size() - 2);
     },
     corrupt},
    {"jtg_alpha_jpeg_of_another_size", Kind::kJtg,
     [] {
       const std::vector<uint8_t> source = picture_bgra(kWidth, kHeight, false);
       return compress_jtg(32, jxpenc_jpeg(bgr_of(source).data(), kWidth, kHeight, {}),
                           small_grey_jpeg());
     },
     "Alpha picture size 4x4 does not match picture size 24x16" + in_name},
};

// Takes SetUp from ConvertTest, so the conversions are initialised before each broken input is
// tried.
class ConvertBroken : public ConvertTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(ConvertBroken, IsAFatalErrorNamingTheFile) {
  const BrokenCase& c = GetParam();
  // Built before the capture starts, so that anything the writers print does not count against the
  // conversions.
  const std::vector<uint8_t> data = c.make();
  ::testing::internal::CaptureStdout();
  switch (c.kind) {
    case Kind::kJtx:
      EXPECT_FATAL(convert_jtx_to_tex(data.data(), data.size(), kName), c.message);
      break;
    case Kind::kJbm:
      EXPECT_FATAL(convert_jbm_to_bmp(data.data(), data.size(), kName), c.message);
      break;
    case Kind::kJtg:
      EXPECT_FATAL(convert_jtg_to_tga(data.data(), data.size(), kName), c.message);
      break;
  }
  // The image library stays quiet once the conversions are set up.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// The generator uses the case's name in place of an index, so a single case can be picked with a
// test filter.
INSTANTIATE_TEST_SUITE_P(Convert, ConvertBroken, ::testing::ValuesIn(kBroken),
                         [](const auto& test) { return std::string(test.param.name); });

// ---------------------------------------------------------------------------
// Files.

TEST_F(ConvertTest, FileConversionsWriteWhatTheMemoryOnesReturn) {
  TempDir dir;
  struct Case {
    std::vector<uint8_t> input;
    // Default arguments do not carry over to function pointers, so the call below has to pass the
    // third argument, the name, itself.
    void (*file)(const char*, const char*, const char*);
    std::vector<uint8_t> (*memory)(const uint8_t*, size_t, const char*);
  };
  const Case cases[] = {
      {good_jtx(3), convert_jtx_to_tex_file, convert_jtx_to_tex},
      {good_jbm(), convert_jbm_to_bmp_file, convert_jbm_to_bmp},
      {good_jtg(32), convert_jtg_to_tga_file, convert_jtg_to_tga},
  };
  for (const Case& c : cases) {
    const std::string in = dir.file("in.bin");
    const std::string out = dir.file("out.bin");
    // Built from iterators, not from a C string, so zero bytes in the data are kept.
    write_file_text(in, std::string(c.input.begin(), c.input.end()));
    c.file(in.c_str(), out.c_str(), nullptr);
    const std::string written = read_file_text(out);
    // The name differs from the one the file conversion uses, which is harmless because it matters
    // only for messages.
    const std::vector<uint8_t> expected = c.memory(c.input.data(), c.input.size(), kName);
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), expected);
  }
}

TEST_F(ConvertTest, FileFailuresNameTheirFiles) {
  TempDir dir;
  const std::string missing = dir.file("missing.jtx");
  const std::string out = dir.file("out.tex");
  EXPECT_FATAL(convert_jtx_to_tex_file(missing.c_str(), out.c_str()),
               "Error: unable to get info on file: '" + missing + "'\n");
  // A folder exists but is not a file to convert, and it gives the same message as a missing path.
  EXPECT_FATAL(convert_jbm_to_bmp_file(dir.path().c_str(), out.c_str()),
               "Error: unable to get info on file: '" + dir.path() + "'\n");

  const std::string in = dir.file("in.jtg");
  const std::vector<uint8_t> jtg = good_jtg(24);
  write_file_text(in, std::string(jtg.begin(), jtg.end()));
  // The source is valid, so the failure can come only from opening an output in folders that do
  // not exist.
  const std::string nowhere = dir.file("no/such/folder/out.tga");
  EXPECT_FATAL(convert_jtg_to_tga_file(in.c_str(), nowhere.c_str()),
               "Unable to open file for writing: " + nowhere);

  // Without a name, messages call the source by its path.
  const std::vector<uint8_t> broken = set32(good_jtx(0), 0, 3);
  write_file_text(in, std::string(broken.begin(), broken.end()));
  EXPECT_FATAL(convert_jtx_to_tex_file(in.c_str(), out.c_str()),
               "incompatible version 3, only 1 supported in '" + in + "'");
  // The same broken file as above: a name that is given replaces the path in the message.
  EXPECT_FATAL(convert_jtx_to_tex_file(in.c_str(), out.c_str(), "pack\\a.jtx"),
               "incompatible version 3, only 1 supported in 'pack\\a.jtx'");
}

}  // namespace
