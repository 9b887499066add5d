// The server-list service's three small codes, shared by the game's list
// client, the server's query answers and our test master server:
//
// - the stream cipher of the challenge-response (a keyed byte permutation
//   whose index also advances by each plain byte),
// - base64 without "=" padding (RFC 4648 alphabet; a last group of one or
//   two bytes is filled with zero bits and still gives four characters),
// - the list code ("enctype 2"): a key stream XORed over the server list.
//   Decoding and encoding are the same XOR, so one object does both.
//
// Pure code; any thread; instances are not shared.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace netproto {

// Encrypts `data` in place with `key` (a key of length 0 leaves it as it is).
void list_stream_cipher(std::string_view key, uint8_t* data, size_t length);
std::string list_base64(const uint8_t* data, size_t length);
// The answer to a challenge: cipher with the key, then base64.
std::string list_validate(std::string_view key, std::string_view challenge);
// The master server's challenge answer as the list client sends it: the
// cipher's bytes also XORed with the key's characters, then base64.
std::string list_client_validate(std::string_view key, std::string_view challenge);

class ListCode {
 public:
  // Keyed with the list header's bytes.
  ListCode(const uint8_t* key, size_t key_length);
  // XORs each byte with the next key-stream byte.
  void apply(uint8_t* data, size_t length);

 private:
  void seed(uint32_t s, uint32_t v);
  void advance(uint32_t a, uint32_t c);
  void combine(uint32_t a, uint32_t c);
  void refill();

  std::array<uint32_t, 256> t_{};
  std::array<uint32_t, 16> stack_a_{}, stack_b_{}, stack_s_{};
  int index_ = 0;
  uint32_t c_ = 0, e_ = 0, d_ = 0, seed_ = 0;
  std::array<uint32_t, 16> block_{};
  int read_ = -1;  // next byte of the block; -1 before the first refill
};

}  // namespace netproto
