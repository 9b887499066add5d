// Writes ".its" sample files: the 80-byte "IMPS" header the loader reads
// (global volume, flags, length, loop begin and end, rate at middle C)
// followed by the sample data. Used by the demo data builder and the tests.
#pragma once
#include <cstdint>
#include <vector>

struct ItsSample {
  std::vector<int8_t> data8;    // 8-bit samples (used when data16 is empty)
  std::vector<int16_t> data16;  // 16-bit samples
  uint32_t rate = 22050;
  int global_volume = 64;  // 0..64
  bool looping = false;
  uint32_t loop_begin = 0;
  uint32_t loop_end = 0;
  // Written in place of the real length when not 0 (for broken files).
  uint32_t length_override = 0;
};

std::vector<uint8_t> its_write(const ItsSample& sample);
