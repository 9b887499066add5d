// The input format of the server entry's fuzz target: records of
// {u8 head, u16 length, bytes}; head bits 0..3 the slot, bit 4 set: the
// bytes are one datagram from the slot's peer, else TCP stream bytes.
#pragma once
#include <cstdint>
#include <vector>

inline void fuzz_record(std::vector<uint8_t>* out, int slot, bool datagram,
                        const std::vector<uint8_t>& bytes) {
  out->push_back(uint8_t((slot & 15) | (datagram ? 16 : 0)));
  out->push_back(uint8_t(bytes.size() & 0xFF));
  out->push_back(uint8_t(bytes.size() >> 8));
  out->insert(out->end(), bytes.begin(), bytes.end());
}
