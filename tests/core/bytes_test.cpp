/*
 * Checks bounded little-endian reading and writing on small buffers, and the float-to-integer
 * conversion that saturates. A failed read latches its reader, so cases that probe several bad
 * inputs build a fresh reader for each, and no result depends on the one before.
 */
#include "core/bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/numeric.h"

TEST(ByteReader, ReadsLittleEndianAndFailsStickyPastTheEnd) {
  const uint8_t data[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
  ByteReader r(data, sizeof data);
  EXPECT_EQ(r.read_le32(), 0x04030201u);
  EXPECT_EQ(r.read_le16(), 0x0605u);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.read_le32(), 0u);  // only one byte left
  EXPECT_TRUE(r.failed());
  EXPECT_EQ(r.pos(), 6u);      // a failed read does not advance
  EXPECT_EQ(r.read_u8(), 0u);  // sticky, even though a byte is left
}

TEST(ByteReader, CountsAreCheckedAgainstBytesLeftAndTable) {
  uint8_t data[16] = {};
  ByteReader r(data, sizeof data);
  EXPECT_TRUE(r.check_count(4, 4));
  EXPECT_FALSE(ByteReader(data, 16).check_count(5, 4));
  // Here 3 x 4 = 12 bytes would fit in the 16, but 3 entries exceed the table limit of 2.
  EXPECT_FALSE(ByteReader(data, 16).check_count(3, 4, 2));
  EXPECT_FALSE(ByteReader(data, 16).check_count(UINT64_MAX, 8));
}

TEST(ByteReader, CStringsAreBoundedAndConsumeTheirTerminator) {
  const char data[] = "abc\0defgh";
  ByteReader r(data, sizeof data - 1);
  EXPECT_EQ(r.read_cstring(10), "abc");
  EXPECT_EQ(r.pos(), 4u);
  // These five bytes are "defgh". The array's closing null lies just past the range, so a search
  // that ignored the length would find it and succeed.
  ByteReader unterminated(data + 4, 5);
  EXPECT_EQ(unterminated.read_cstring(10), "");
  EXPECT_TRUE(unterminated.failed());
  // The terminator is within these four bytes, so only the limit of 2 can make the read fail.
  ByteReader too_long(data, 4);
  too_long.read_cstring(2);
  EXPECT_TRUE(too_long.failed());
}

TEST(ByteReader, NonFiniteFloatsFailWhereFinitenessIsAsked) {
  ByteWriter w;
  w.write_le_f32(1.5f);
  w.write_le_f32(std::numeric_limits<float>::quiet_NaN());
  ByteReader r(w.buffer().data(), w.size());
  EXPECT_EQ(r.read_le_f32_finite(), 1.5f);
  EXPECT_EQ(r.read_le_f32_finite(), 0.0f);
  EXPECT_TRUE(r.failed());
}

TEST(ByteWriter, CheckedFieldsRefuseValuesThatDoNotFit) {
  ByteWriter w;
  EXPECT_TRUE(w.write_le16_checked(0xFFFF));
  EXPECT_FALSE(w.write_le16_checked(0x10000));
  EXPECT_FALSE(w.write_fixed_string("abcd", 4));
  EXPECT_TRUE(w.write_fixed_string("abc", 4));
  // Refused writes add nothing: 2 bytes from 0xFFFF plus the 4-byte field.
  EXPECT_EQ(w.size(), 6u);
}

TEST(ClampToInt, SaturatesAndTruncates) {
  EXPECT_EQ(clamp_to_int(1.9f), 1);
  EXPECT_EQ(clamp_to_int(-1.9f), -1);
  EXPECT_EQ(clamp_to_int(3e9f), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(clamp_to_int(-3e9f), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(clamp_to_int(std::nanf("")), 0);
  EXPECT_EQ(clamp_to_int<int16_t>(40000.0), 32767);
}
