/*
 * Builds a sample file in memory by appending fields to a ByteWriter strictly in file order, so
 * each field's offset is the sum of the writes before it.
 */
#include "Sound/its_writer.h"

#include "core/bytes.h"
#include "core/etrace.h"

std::vector<uint8_t> its_write(const ItsSample& s) {
  if (s.global_volume < 0 || s.global_volume > 64)
    ETRACE_FATAL("its_write: volume %d", s.global_volume);
  // Any 16-bit data wins over data8, and the length counts samples, not bytes, in both cases.
  const bool sixteen = !s.data16.empty();
  const uint32_t length = uint32_t(sixteen ? s.data16.size() : s.data8.size());
  ByteWriter w;
  w.write_bytes("IMPS", 4);
  for (int i = 4; i < 17; ++i) w.write_u8(0);  // file name (12) and a zero
  w.write_u8(uint8_t(s.global_volume));
  w.write_u8(uint8_t(0x01 | (sixteen ? 0x02 : 0) | (s.looping ? 0x10 : 0)));
  w.write_u8(64);                               // default volume
  for (int i = 20; i < 46; ++i) w.write_u8(0);  // name
  w.write_u8(1);                                // convert: signed samples
  w.write_u8(0);                                // default pan
  w.write_le32(s.length_override ? s.length_override : length);
  w.write_le32(s.loop_begin);
  w.write_le32(s.loop_end);
  w.write_le32(s.rate);
  w.write_le32(0);                              // sustain loop begin
  w.write_le32(0);                              // sustain loop end
  // Must match the header's real size: the fields up to here end at byte 76 and the four vibrato
  // bytes make 80, where the samples begin.
  w.write_le32(80);                             // sample data offset
  for (int i = 76; i < 80; ++i) w.write_u8(0);  // vibrato
  if (sixteen) {
    for (int16_t v : s.data16) w.write_le16(uint16_t(v));
  } else {
    for (int8_t v : s.data8) w.write_u8(uint8_t(v));
  }
  return std::move(w.buffer());
}
