#include "core/crc32.h"

#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define CRC32_HAVE_CLMUL 1
#endif

namespace {

constexpr uint32_t kPolynomial = 0x04C11DB7;
constexpr uint32_t kInitial = 0xFFFFFFFF;

// table[k][n]: the register contribution of byte n followed by k zero bytes,
// i.e. n x^(32 + 8k) mod P. table[0] is the classic byte table.
uint32_t g_table[8][256];
bool g_use_clmul = false;

uint32_t load_be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Eight bytes per step through the eight tables, then a byte at a time.
uint32_t update_tables(uint32_t h, const uint8_t* p, size_t n) {
  const auto& t = g_table;
  for (; n >= 8; p += 8, n -= 8) {
    const uint32_t a = h ^ load_be32(p);
    const uint32_t b = load_be32(p + 4);
    h = t[7][a >> 24] ^ t[6][(a >> 16) & 0xFF] ^ t[5][(a >> 8) & 0xFF] ^ t[4][a & 0xFF] ^
        t[3][b >> 24] ^ t[2][(b >> 16) & 0xFF] ^ t[1][(b >> 8) & 0xFF] ^ t[0][b & 0xFF];
  }
  for (; n; ++p, --n) h = (h << 8) ^ t[0][(h >> 24) ^ *p];
  return h;
}

#ifdef CRC32_HAVE_CLMUL

// x^d mod P, the folding constants (degree below 32).
constexpr uint64_t x_power_mod(int d) {
  uint64_t r = 1;
  for (int i = 0; i < d; ++i) {
    r <<= 1;
    if (r & (uint64_t(1) << 32)) r ^= (uint64_t(1) << 32) | kPolynomial;
  }
  return r;
}

// A 128-bit register holds 16 message bytes with the first byte in bits
// 127..120, so bit i is the coefficient of x^i. Folding a register X over
// the d bits that follow it uses X x^d = X_hi x^(d+64) + X_lo x^d (mod P):
// two carry-less products of at most 95 bits, added into the register d bits on.
__attribute__((target("pclmul,ssse3"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
  const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

__attribute__((target("pclmul,ssse3"))) inline __m128i byte_reverse() {
  return _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
}

// 16 message bytes as a register, first byte highest.
__attribute__((target("pclmul,ssse3"))) inline __m128i load_reversed(const uint8_t* p,
                                                                     __m128i reverse) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

// Four registers folded 512 bits at a time, joined, then 16 bytes at a
// time. The last register is handed back as bytes to the table code, which
// turns it into the register value (R x^32 mod P) and takes the tail. n >= 64.
__attribute__((target("pclmul,ssse3"))) uint32_t update_clmul(uint32_t h, const uint8_t* p,
                                                              size_t n) {
  const __m128i reverse = byte_reverse();
  const __m128i k512 = _mm_set_epi64x(int64_t(x_power_mod(512 + 64)), int64_t(x_power_mod(512)));
  const __m128i k128 = _mm_set_epi64x(int64_t(x_power_mod(128 + 64)), int64_t(x_power_mod(128)));

  __m128i x0 = load_reversed(p, reverse);
  __m128i x1 = load_reversed(p + 16, reverse);
  __m128i x2 = load_reversed(p + 32, reverse);
  __m128i x3 = load_reversed(p + 48, reverse);
  // The incoming register adds to the first 32 message bits.
  x0 = _mm_xor_si128(x0, _mm_slli_si128(_mm_cvtsi32_si128(int(h)), 12));
  p += 64;
  n -= 64;
  for (; n >= 64; p += 64, n -= 64) {
    x0 = fold(x0, k512, load_reversed(p, reverse));
    x1 = fold(x1, k512, load_reversed(p + 16, reverse));
    x2 = fold(x2, k512, load_reversed(p + 32, reverse));
    x3 = fold(x3, k512, load_reversed(p + 48, reverse));
  }
  __m128i x = fold(fold(fold(x0, k128, x1), k128, x2), k128, x3);
  for (; n >= 16; p += 16, n -= 16) x = fold(x, k128, load_reversed(p, reverse));

  alignas(16) uint8_t last[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(last), _mm_shuffle_epi8(x, reverse));
  return update_tables(update_tables(0, last, sizeof last), p, n);
}

#endif

}  // namespace

void crc32_init() {
  // The byte table by doubling: entries b..2b-1 are entries 0..b-1 XOR a_i,
  // where a_i is the register of the single bit b shifted in.
  uint32_t* t = g_table[0];
  t[0] = 0;
  uint32_t a = kPolynomial;
  for (int b = 1; b < 256; b <<= 1) {
    for (int j = 0; j < b; ++j) t[b + j] = t[j] ^ a;
    a = (a << 1) ^ ((a & 0x80000000u) ? kPolynomial : 0);
  }
  for (int k = 1; k < 8; ++k)
    for (int n = 0; n < 256; ++n) {
      const uint32_t prev = g_table[k - 1][n];
      g_table[k][n] = (prev << 8) ^ t[prev >> 24];
    }
#ifdef CRC32_HAVE_CLMUL
  __builtin_cpu_init();
  g_use_clmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
#endif
}

uint32_t crc32(const void* bytes, int64_t length) {
  if (length <= 0) return kInitial;
  const auto* p = static_cast<const uint8_t*>(bytes);
  const size_t n = size_t(length);
#ifdef CRC32_HAVE_CLMUL
  if (g_use_clmul && n >= 64) return update_clmul(kInitial, p, n);
#endif
  return update_tables(kInitial, p, n);
}
