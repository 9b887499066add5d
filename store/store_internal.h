// Pieces shared by the store's own files (not for other modules).
#pragma once
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "store/store.h"

namespace store_detail {

// Holds the body's lock for one operation and clears the last error at its
// start when the handle asks for that.
class OperationLock {
 public:
  explicit OperationLock(Store* store) : hold_(store->db->lock) {
    if (store->flags & STORE_CLEAR_ERRORS) clear_error(store);
  }
  static void clear_error(Store* store) {
    store->last_error = STORE_OK;
    for (char*& arg : store->error_args)
      if (arg) {
        std::free(arg);
        arg = nullptr;
      }
  }

 private:
  std::lock_guard<std::recursive_mutex> hold_;
};

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

struct LowerTable {
  uint8_t of[256] = {};
  constexpr LowerTable() {
    for (int c = 0; c < 256; ++c) of[c] = uint8_t((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
  }
};
inline constexpr LowerTable kLower;

// A hash of the ASCII-lower-cased bytes: names that compare equal without
// regard to case hash equal, so the hash is checked before the name. A
// rotate and xor per byte keeps the chain short; one multiply at the end
// spreads the bits.
inline uint32_t name_hash(const char* name) {
  uint32_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
    h = std::rotl(h, 5) ^ kLower.of[*p];
  h *= 0x9E3779B1u;
  return h ^ (h >> 15);
}

inline bool names_equal(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (ascii_lower(*a) != ascii_lower(*b)) return false;
    if (*a == '\0') return true;
  }
}

// The setters for a caller that already holds the body's lock (the parser
// during a load), with the lengths of the name and the text known. Each
// clears the last error first when the handle asks for that, as the setters
// do, and otherwise behaves as the setter of the same value.
int held_set_section(Store* store, const char* name);
int held_set_int(Store* store, const char* key, size_t key_length, int value);
int held_set_float(Store* store, const char* key, size_t key_length, float value);
int held_set_string(Store* store, const char* key, size_t key_length, const char* text,
                    size_t text_length);
int held_set_ints(Store* store, const char* key, size_t key_length, const int* values, int count);
int held_set_floats(Store* store, const char* key, size_t key_length, const float* values,
                    int count);

inline char* copy_text(const char* text) {
  size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(std::malloc(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

}  // namespace store_detail
