/*
 * Assembles a baseline JPEG from the tables and entropy bytes held in HandJpeg, and finds
 * positions in such a stream again. The builder writes the header segments in order and adds the
 * entropy bytes unchanged. The search steps from segment to segment by their length fields, and
 * the entropy offset is derived from the SOS segment it finds.
 */
#include "tests/fusepak/jxp_test_util.h"

#include "core/bytes.h"

std::vector<uint8_t> HandJpeg::build() const {
  ByteWriter w;
  w.write_be16(0xFFD8);
  w.write_be16(0xFFE0);
  w.write_be16(16);
  w.write_bytes("JFIF", 5);
  const uint8_t jfif[] = {1, 1, 0, 0, 1, 0, 1, 0, 0};
  w.write_bytes(jfif, sizeof jfif);
  w.write_be16(0xFFDB);
  // A segment length counts its own two bytes but not the marker: 2 + 1 + 64 = 67.
  w.write_be16(2 + 1 + 64);
  w.write_u8(0);
  w.write_bytes(quant, 64);
  w.write_be16(0xFFC0);
  w.write_be16(2 + 6 + 9);
  w.write_u8(8);
  w.write_be16(uint16_t(height));
  w.write_be16(uint16_t(width));
  w.write_u8(3);
  const uint8_t components[9] = {1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0};
  w.write_bytes(components, 9);
  auto table = [&w](int class_id, const std::vector<uint8_t>& counts,
                    const std::vector<uint8_t>& values) {
    w.write_be16(0xFFC4);
    w.write_be16(uint16_t(2 + 1 + 16 + values.size()));
    w.write_u8(uint8_t(class_id));
    w.write_bytes(counts.data(), 16);
    w.write_bytes(values.data(), values.size());
  };
  table(0x00, dc_counts, dc_values);
  table(0x10, ac_counts, ac_values);
  w.write_be16(0xFFDA);
  w.write_be16(12);
  const uint8_t scan[10] = {3, 1, 0, 2, 0, 3, 0, 0, 63, 0};
  w.write_bytes(scan, 10);
  w.write_bytes(entropy.data(), entropy.size());
  w.write_be16(0xFFD9);
  return std::move(w.buffer());
}

int find_marker(const std::vector<uint8_t>& jpeg, int code) {
  size_t p = 2;
  while (p + 4 <= jpeg.size() && jpeg[p] == 0xFF) {
    if (jpeg[p + 1] == code) return int(p);
    // Entropy data after SOS has no length field to step over, so the walk must stop here.
    if (jpeg[p + 1] == 0xDA) return -1;
    p += 2 + size_t(jpeg[p + 2] << 8 | jpeg[p + 3]);
  }
  return -1;
}

size_t entropy_start(const std::vector<uint8_t>& jpeg) {
  const int sos = find_marker(jpeg, 0xDA);
  return size_t(sos) + 2 + size_t(jpeg[size_t(sos) + 2] << 8 | jpeg[size_t(sos) + 3]);
}
