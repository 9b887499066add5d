#include "fusepak/jxp_idct.h"

#include <cmath>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
// GCC 12's AVX-512 intrinsics fill their unused pass-through operand with a
// deliberately uninitialised value, and warn about it where they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#define JXP_IDCT_AVX 1  // chosen at run time where the processor has it
#endif

namespace jxp {
namespace {

// One 8-point inverse transform, in place: d[0..7] hold the dequantised
// (pre-scaled) coefficients of one line in frequency order and come back as
// its 8 samples. T is float or a SIMD vector of floats (several lines at
// once, one per lane); the operations are the same either way.
template <typename T>
__attribute__((always_inline)) inline void idct_1d(T* d) {
  // Even part.
  T tmp0 = d[0];
  T tmp1 = d[2];
  T tmp2 = d[4];
  T tmp3 = d[6];
  T tmp10 = tmp0 + tmp2;
  T tmp11 = tmp0 - tmp2;
  T tmp13 = tmp1 + tmp3;
  T tmp12 = (tmp1 - tmp3) * 1.414213562f - tmp13;  // 2 c4
  tmp0 = tmp10 + tmp13;
  tmp3 = tmp10 - tmp13;
  tmp1 = tmp11 + tmp12;
  tmp2 = tmp11 - tmp12;

  // Odd part.
  T tmp4 = d[1];
  T tmp5 = d[3];
  T tmp6 = d[5];
  T tmp7 = d[7];
  T z13 = tmp6 + tmp5;
  T z10 = tmp6 - tmp5;
  T z11 = tmp4 + tmp7;
  T z12 = tmp4 - tmp7;
  tmp7 = z11 + z13;
  T odd11 = (z11 - z13) * 1.414213562f;  // 2 c4
  T z5 = (z10 + z12) * 1.847759065f;     // 2 c2
  T odd10 = z5 - z12 * 1.082392200f;     // 2 (c2 - c6)
  T odd12 = z5 - z10 * 2.613125930f;     // 2 (c2 + c6)
  tmp6 = odd12 - tmp7;
  tmp5 = odd11 - tmp6;
  tmp4 = odd10 - tmp5;

  d[0] = tmp0 + tmp7;
  d[7] = tmp0 - tmp7;
  d[1] = tmp1 + tmp6;
  d[6] = tmp1 - tmp6;
  d[2] = tmp2 + tmp5;
  d[5] = tmp2 - tmp5;
  d[3] = tmp3 + tmp4;
  d[4] = tmp3 - tmp4;
}

inline uint8_t to_sample(float v) {
  v += 128.0f;
  if (v < 0.0f) return 0;
  if (v > 255.0f) return 255;
  return uint8_t(int(v));
}

#if defined(__SSE2__)

// Transposes the 4 x 4 block held in rows a, b, c, d.
inline void transpose4(__m128& a, __m128& b, __m128& c, __m128& d) {
  __m128 t0 = _mm_unpacklo_ps(a, b);
  __m128 t1 = _mm_unpackhi_ps(a, b);
  __m128 t2 = _mm_unpacklo_ps(c, d);
  __m128 t3 = _mm_unpackhi_ps(c, d);
  a = _mm_movelh_ps(t0, t2);
  b = _mm_movehl_ps(t2, t0);
  c = _mm_movelh_ps(t1, t3);
  d = _mm_movehl_ps(t3, t1);
}

// x[half][i]: line i, lanes 4 x half .. 4 x half + 3 across the lines.
// Transposes the 8 x 8 block: the 4 x 4 quadrants are transposed in place and
// the two off-diagonal ones swap.
inline void transpose8(__m128 (&x)[2][8]) {
  transpose4(x[0][0], x[0][1], x[0][2], x[0][3]);
  transpose4(x[1][4], x[1][5], x[1][6], x[1][7]);
  transpose4(x[1][0], x[1][1], x[1][2], x[1][3]);
  transpose4(x[0][4], x[0][5], x[0][6], x[0][7]);
  for (int i = 0; i < 4; ++i) {
    __m128 t = x[1][i];
    x[1][i] = x[0][i + 4];
    x[0][i + 4] = t;
  }
}

void idct_float_sse2(const int16_t* coefficients, const float* multipliers, uint8_t* out,
                     int stride) {
  // x[h][r]: row r of the block, columns 4h .. 4h + 3.
  __m128 x[2][8];
  const __m128i zero = _mm_setzero_si128();
  for (int r = 0; r < 8; ++r) {
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + r * 8));
    __m128i sign = _mm_cmpgt_epi16(zero, c);
    __m128 lo = _mm_cvtepi32_ps(_mm_unpacklo_epi16(c, sign));
    __m128 hi = _mm_cvtepi32_ps(_mm_unpackhi_epi16(c, sign));
    x[0][r] = _mm_mul_ps(lo, _mm_loadu_ps(multipliers + r * 8));
    x[1][r] = _mm_mul_ps(hi, _mm_loadu_ps(multipliers + r * 8 + 4));
  }
  // Columns: each lane is one column, the rows are its frequencies.
  idct_1d(x[0]);
  idct_1d(x[1]);
  // Rows: after the transpose x[h][c] holds column c of rows 4h .. 4h + 3.
  transpose8(x);
  idct_1d(x[0]);
  idct_1d(x[1]);
  transpose8(x);

  const __m128 bias = _mm_set1_ps(128.0f);
  const __m128 low = _mm_setzero_ps();
  const __m128 high = _mm_set1_ps(255.0f);
  for (int r = 0; r < 8; ++r) {
    __m128 lo = _mm_min_ps(_mm_max_ps(_mm_add_ps(x[0][r], bias), low), high);
    __m128 hi = _mm_min_ps(_mm_max_ps(_mm_add_ps(x[1][r], bias), low), high);
    __m128i words = _mm_packs_epi32(_mm_cvttps_epi32(lo), _mm_cvttps_epi32(hi));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + r * stride), _mm_packus_epi16(words, words));
  }
}

#endif

#if JXP_IDCT_AVX

// One row of the block per 8-lane vector.
__attribute__((target("avx"))) inline void transpose8_avx(__m256* r) {
  const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]);
  const __m256 t1 = _mm256_unpackhi_ps(r[0], r[1]);
  const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]);
  const __m256 t3 = _mm256_unpackhi_ps(r[2], r[3]);
  const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]);
  const __m256 t5 = _mm256_unpackhi_ps(r[4], r[5]);
  const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]);
  const __m256 t7 = _mm256_unpackhi_ps(r[6], r[7]);
  const __m256 u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
  r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
  r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
  r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
  r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
  r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
  r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
  r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
  r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

__attribute__((target("avx"))) void idct_float_avx(const int16_t* coefficients,
                                                   const float* multipliers, uint8_t* out,
                                                   int stride) {
  __m256 x[8];
  for (int r = 0; r < 8; ++r) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + r * 8));
    const __m256i wide = _mm256_insertf128_si256(_mm256_castsi128_si256(_mm_cvtepi16_epi32(c)),
                                                 _mm_cvtepi16_epi32(_mm_srli_si128(c, 8)), 1);
    x[r] = _mm256_mul_ps(_mm256_cvtepi32_ps(wide), _mm256_loadu_ps(multipliers + r * 8));
  }
  idct_1d(x);  // columns: one per lane
  transpose8_avx(x);
  idct_1d(x);  // rows: one per lane
  transpose8_avx(x);
  const __m256 bias = _mm256_set1_ps(128.0f);
  const __m256 low = _mm256_setzero_ps();
  const __m256 high = _mm256_set1_ps(255.0f);
  for (int r = 0; r < 8; ++r) {
    const __m256 v = _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(x[r], bias), low), high);
    const __m256i i = _mm256_cvttps_epi32(v);
    const __m128i words =
        _mm_packs_epi32(_mm256_castsi256_si128(i), _mm256_extractf128_si256(i, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + r * stride), _mm_packus_epi16(words, words));
  }
}

bool have_avx() {
  static const bool yes = __builtin_cpu_supports("avx");
  return yes;
}

// Two blocks at once: lanes 0-7 of each vector belong to block a, lanes 8-15
// to block b, and every step works on the two halves alike.
//
// Each half is transposed as the AVX form transposes its 8 lanes: the
// unpack and shuffle steps already keep to 128-bit quarters; the last step
// gathers the quarters of each half with one two-source permutation.
__attribute__((target("avx512f"))) inline void transpose8_halves(__m512* r) {
  const __m512 t0 = _mm512_unpacklo_ps(r[0], r[1]);
  const __m512 t1 = _mm512_unpackhi_ps(r[0], r[1]);
  const __m512 t2 = _mm512_unpacklo_ps(r[2], r[3]);
  const __m512 t3 = _mm512_unpackhi_ps(r[2], r[3]);
  const __m512 t4 = _mm512_unpacklo_ps(r[4], r[5]);
  const __m512 t5 = _mm512_unpackhi_ps(r[4], r[5]);
  const __m512 t6 = _mm512_unpacklo_ps(r[6], r[7]);
  const __m512 t7 = _mm512_unpackhi_ps(r[6], r[7]);
  const __m512 u0 = _mm512_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
  const __m512 u1 = _mm512_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
  const __m512 u2 = _mm512_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
  const __m512 u3 = _mm512_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
  const __m512 u4 = _mm512_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
  const __m512 u5 = _mm512_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
  const __m512 u6 = _mm512_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
  const __m512 u7 = _mm512_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
  // Quarters 0 of both, then 2 of both (low quarters of the two halves);
  // the same with the high quarters 1 and 3.
  const __m512i low = _mm512_setr_epi32(0, 1, 2, 3, 16, 17, 18, 19, 8, 9, 10, 11, 24, 25, 26, 27);
  const __m512i high =
      _mm512_setr_epi32(4, 5, 6, 7, 20, 21, 22, 23, 12, 13, 14, 15, 28, 29, 30, 31);
  r[0] = _mm512_permutex2var_ps(u0, low, u4);
  r[1] = _mm512_permutex2var_ps(u1, low, u5);
  r[2] = _mm512_permutex2var_ps(u2, low, u6);
  r[3] = _mm512_permutex2var_ps(u3, low, u7);
  r[4] = _mm512_permutex2var_ps(u0, high, u4);
  r[5] = _mm512_permutex2var_ps(u1, high, u5);
  r[6] = _mm512_permutex2var_ps(u2, high, u6);
  r[7] = _mm512_permutex2var_ps(u3, high, u7);
}

__attribute__((target("avx512f"))) void idct_float_pair_avx512(const IdctBlock& a,
                                                               const IdctBlock& b) {
  __m512 x[8];
  for (int r = 0; r < 8; ++r) {
    const __m256i c = _mm256_inserti128_si256(
        _mm256_castsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.coefficients + r * 8))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.coefficients + r * 8)), 1);
    const __m512 m = _mm512_castpd_ps(_mm512_insertf64x4(
        _mm512_castps_pd(_mm512_castps256_ps512(_mm256_loadu_ps(a.multipliers + r * 8))),
        _mm256_castps_pd(_mm256_loadu_ps(b.multipliers + r * 8)), 1));
    x[r] = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_cvtepi16_epi32(c)), m);
  }
  idct_1d(x);  // columns: one per lane
  transpose8_halves(x);
  idct_1d(x);  // rows: one per lane
  transpose8_halves(x);
  const __m512 bias = _mm512_set1_ps(128.0f);
  const __m512 low = _mm512_setzero_ps();
  const __m512 high = _mm512_set1_ps(255.0f);
  for (int r = 0; r < 8; ++r) {
    const __m512 v = _mm512_min_ps(_mm512_max_ps(_mm512_add_ps(x[r], bias), low), high);
    const __m128i bytes = _mm512_cvtepi32_epi8(_mm512_cvttps_epi32(v));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(a.out + r * a.stride), bytes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(b.out + r * b.stride),
                     _mm_unpackhi_epi64(bytes, bytes));
  }
}

bool have_avx512() {
  static const bool yes = __builtin_cpu_supports("avx512f");
  return yes;
}

#endif

}  // namespace

void idct_make_multipliers(const uint16_t quant[64], float multipliers[64]) {
  double scale[8];
  scale[0] = 1.0;
  for (int k = 1; k < 8; ++k) scale[k] = std::sqrt(2.0) * std::cos(k * std::numbers::pi / 16.0);
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      multipliers[r * 8 + c] = float(double(quant[r * 8 + c]) * scale[r] * scale[c] * 0.125);
    }
  }
}

void idct_float_plain(const int16_t* coefficients, const float* multipliers, uint8_t* out,
                      int stride) {
  float work[64];
  for (int c = 0; c < 8; ++c) {
    float line[8];
    for (int r = 0; r < 8; ++r) line[r] = float(coefficients[r * 8 + c]) * multipliers[r * 8 + c];
    idct_1d(line);
    for (int r = 0; r < 8; ++r) work[r * 8 + c] = line[r];
  }
  for (int r = 0; r < 8; ++r) {
    float* line = work + r * 8;
    idct_1d(line);
    for (int c = 0; c < 8; ++c) out[r * stride + c] = to_sample(line[c]);
  }
}

void idct_float(const int16_t* coefficients, const float* multipliers, uint8_t* out, int stride) {
#if JXP_IDCT_AVX
  if (have_avx()) {
    idct_float_avx(coefficients, multipliers, out, stride);
    return;
  }
#endif
#if defined(__SSE2__)
  idct_float_sse2(coefficients, multipliers, out, stride);
#else
  idct_float_plain(coefficients, multipliers, out, stride);
#endif
}

void idct_float_pair(const IdctBlock& a, const IdctBlock& b) {
#if JXP_IDCT_AVX
  if (have_avx512()) {
    idct_float_pair_avx512(a, b);
    return;
  }
#endif
  idct_float(a.coefficients, a.multipliers, a.out, a.stride);
  idct_float(b.coefficients, b.multipliers, b.out, b.stride);
}

int idct_simd_forms() {
#if JXP_IDCT_AVX
  return have_avx512() ? 3 : have_avx() ? 2 : 1;
#elif defined(__SSE2__)
  return 1;
#else
  return 0;
#endif
}

void idct_float_simd([[maybe_unused]] int form, [[maybe_unused]] const int16_t* coefficients,
                     [[maybe_unused]] const float* multipliers, [[maybe_unused]] uint8_t* out,
                     [[maybe_unused]] int stride) {
#if defined(__SSE2__)
  if (form == 0) idct_float_sse2(coefficients, multipliers, out, stride);
#endif
#if JXP_IDCT_AVX
  if (form == 1 && have_avx()) idct_float_avx(coefficients, multipliers, out, stride);
  if (form == 2 && have_avx512()) {
    uint8_t copy[64];
    idct_float_pair_avx512({coefficients, multipliers, out, stride},
                           {coefficients, multipliers, copy, 8});
  }
#endif
}

void idct_dc_only(int16_t dc, const float* multipliers, uint8_t* out, int stride) {
  // Every sum and difference of the transform adds or subtracts exact zeros,
  // so each sample is the scaled DC value itself.
  uint8_t v = to_sample(float(dc) * multipliers[0]);
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) out[r * stride + c] = v;
  }
}

}  // namespace jxp
