/*
 * Scrambles bytes with keyed streams and writes bytes as base64 text. The two validate functions
 * run the stream cipher over a copy of the challenge and encode the result. In ListCode the
 * constructor mixes the key into a table and seeds a walk, refill turns the walk into blocks of
 * sixteen words, and apply XORs them over the data. The position carries over between apply calls,
 * so decoding needs a fresh object with the same key.
 */
#include "NetClient/list_cipher.h"

#include <utility>

namespace netproto {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

uint32_t ror8(uint32_t x) { return (x >> 8) | (x << 24); }
uint32_t rol8(uint32_t x) { return (x << 8) | (x >> 24); }

}  // namespace

void list_stream_cipher(std::string_view key, uint8_t* data, size_t length) {
  if (key.empty()) return;
  uint8_t s[256];
  for (int i = 0; i < 256; ++i) s[i] = uint8_t(i);
  unsigned j = 0;
  for (unsigned i = 0; i < 256; ++i) {
    j = (j + uint8_t(key[i % key.size()]) + s[i]) & 255;
    std::swap(s[i], s[j]);
  }
  unsigned i = 0;
  j = 0;
  for (size_t n = 0; n < length; ++n) {
    // The index steps by the plain byte, read before the XOR below overwrites it: a first byte of
    // 65 gives i = 66. Running the function again on its output is therefore not a general way
    // back.
    i = (i + data[n] + 1) & 255;
    j = (j + s[i]) & 255;
    std::swap(s[i], s[j]);
    data[n] = uint8_t(data[n] ^ s[(s[i] + s[j]) & 255]);
  }
}

std::string list_base64(const uint8_t* data, size_t length) {
  std::string out;
  out.reserve((length + 2) / 3 * 4);
  // A lone last byte 0x4D gives w = 0x4D0000, so the indices 19, 16, 0, 0 and the text TQAA.
  for (size_t n = 0; n < length; n += 3) {
    const uint32_t b0 = data[n];
    const uint32_t b1 = n + 1 < length ? data[n + 1] : 0;
    const uint32_t b2 = n + 2 < length ? data[n + 2] : 0;
    const uint32_t w = b0 << 16 | b1 << 8 | b2;
    out += kAlphabet[(w >> 18) & 63];
    out += kAlphabet[(w >> 12) & 63];
    out += kAlphabet[(w >> 6) & 63];
    out += kAlphabet[w & 63];
  }
  return out;
}

std::string list_validate(std::string_view key, std::string_view challenge) {
  std::string bytes(challenge);
  list_stream_cipher(key, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
  return list_base64(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string list_client_validate(std::string_view key, std::string_view challenge) {
  std::string bytes(challenge);
  list_stream_cipher(key, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
  // The empty-key test keeps the modulo from dividing by zero.
  for (size_t i = 0; i < bytes.size() && !key.empty(); ++i)
    bytes[i] = char(bytes[i] ^ key[i % key.size()]);
  return list_base64(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

ListCode::ListCode(const uint8_t* key, size_t n) {
  t_.fill(0);
  for (uint32_t r = 0; r < 4; ++r) {
    // Moves each word up a byte, dropping its top one, and puts j in the freed low byte.
    for (uint32_t j = 0; j < 256; ++j) t_[j] = t_[j] * 256 + j;
    uint32_t x = r;
    for (int pass = 0; pass < 2; ++pass)
      for (uint32_t j = 0; j < 256; ++j) {
        x = (x + (n ? key[j % n] : 0) + t_[j]) & 255;
        std::swap(t_[j], t_[x]);
      }
  }
  for (uint32_t j = 0; j < 256; ++j) t_[j] ^= j;
  seed(0, 0);
}

void ListCode::advance(uint32_t a, uint32_t c) {
  uint32_t y = ror8(c);
  a ^= t_[a & 255];
  y ^= t_[y & 255];
  c_ = ror8(y);
  uint32_t z = rol8(a);
  z ^= t_[z & 255];
  c_ ^= t_[c_ & 255];
  e_ = rol8(z);
}

void ListCode::combine(uint32_t a, uint32_t c) {
  uint32_t p = ror8(~a);
  p ^= t_[p & 255];
  c ^= t_[c & 255];
  e_ = ror8(p);
  uint32_t x = rol8(c);
  e_ ^= t_[e_ & 255];
  x ^= t_[x & 255];
  c_ = rol8(x);
}

void ListCode::seed(uint32_t s, uint32_t v) {
  index_ = 0;
  c_ = 0;
  d_ = 1;
  e_ = s;
  // Walks v from bit 15 down while d_ gains one bit per step behind its leading 1. For v = 0 it
  // ends at 0x10000 with sixteen saved entries, so the first refill emits a word at once.
  for (uint32_t g = 0x8000; g != 0; g >>= 1) {
    e_ += d_;
    c_ += e_;
    const uint32_t a = e_ + c_;
    if (v & g) {
      combine(a, c_);
      d_ = 2 * d_ + 1;
    } else {
      if (index_ < 16) {
        stack_a_[size_t(index_)] = a;
        stack_b_[size_t(index_)] = c_;
        stack_s_[size_t(index_)] = d_;
        ++index_;
      }
      advance(a, c_);
      d_ *= 2;
    }
  }
  seed_ = s;
}

void ListCode::refill() {
  for (uint32_t& word : block_) {
    // D doubles each round, so this runs at most 16 times.
    while (d_ < 0x10000) {
      e_ += d_;
      c_ += e_;
      const uint32_t a = e_ + c_;
      if (index_ < 16) {
        stack_a_[size_t(index_)] = a;
        stack_b_[size_t(index_)] = c_;
        stack_s_[size_t(index_)] = d_;
        ++index_;
      }
      advance(a, c_);
      d_ *= 2;
    }
    word = c_ ^ e_;
    // Returns to the last saved branch and takes its other side: after 0x10000 the saved 0x8000
    // gives 0x10001, then 0x4000 gives 0x8001, which the loop above doubles to 0x10002.
    if (index_ > 0) --index_;
    combine(stack_a_[size_t(index_)], stack_b_[size_t(index_)]);
    d_ = 2 * stack_s_[size_t(index_)] + 1;
  }
}

void ListCode::apply(uint8_t* data, size_t length) {
  for (size_t n = 0; n < length; ++n) {
    if (read_ < 0 || read_ >= 63) {
      refill();
      read_ = 0;
    }
    const uint32_t word = block_[size_t(read_ / 4)];
    // Low byte first: read_ = 5 takes bits 8 to 15 of word 1.
    data[n] = uint8_t(data[n] ^ uint8_t(word >> (8 * (read_ % 4))));
    ++read_;
  }
}

}  // namespace netproto
