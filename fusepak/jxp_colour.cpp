#include "fusepak/jxp_colour.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define JXP_COLOUR_SSSE3 1
#endif

namespace jxp {
namespace {

// Per Cb or Cr value, the amount each channel moves from Y. Green is kept
// with 20 fraction bits so that the sum of its two parts rounds down once.
struct ColourTables {
  int16_t cr_r[256];  // floor(1.402 (Cr - 128))
  int16_t cb_b[256];  // floor(1.772 (Cb - 128))
  int32_t cb_g[256];  // 0.34414 (Cb - 128) x 2^20, rounded
  int32_t cr_g[256];  // 0.71414 (Cr - 128) x 2^20, rounded
  // Clips -kLimitOffset .. 767 - kLimitOffset to 0..255 (Y plus any move).
  uint8_t limit[1024];

  int16_t green(int cb, int cr) const { return int16_t((-cb_g[cb] - cr_g[cr]) >> kGreenShift); }
  static constexpr int kGreenShift = 20;
};
constexpr int kLimitOffset = 256;

const ColourTables& tables() {
  static const ColourTables t = [] {
    ColourTables c;
    for (int i = 0; i < 256; ++i) {
      const double d = i - 128;
      c.cr_r[i] = int16_t(std::floor(1.402 * d));
      c.cb_b[i] = int16_t(std::floor(1.772 * d));
      c.cb_g[i] = int32_t(std::lround(0.34414 * d * (1 << ColourTables::kGreenShift)));
      c.cr_g[i] = int32_t(std::lround(0.71414 * d * (1 << ColourTables::kGreenShift)));
    }
    for (int i = 0; i < 1024; ++i) c.limit[i] = uint8_t(std::clamp(i - kLimitOffset, 0, 255));
    return c;
  }();
  return t;
}

// Moves of one chroma sample: red, green, blue.
struct Moves {
  int16_t* r;
  int16_t* g;
  int16_t* b;
};

template <bool kBgr>
inline void put(const uint8_t* limit, uint8_t* out, int y, int r, int g, int b) {
  out[kBgr ? 2 : 0] = limit[y + r];
  out[1] = limit[y + g];
  out[kBgr ? 0 : 2] = limit[y + b];
}

#if JXP_COLOUR_SSSE3
// 16 pixels at a time while at least two more follow (the last store of a
// group runs 4 bytes into the next pixels, which are written afterwards).
// Sums saturate to 0..255 as the scalar clipping does. Returns the pixels done.
template <bool kBgr, int F>
__attribute__((target("ssse3"))) int row_shared_ssse3(const uint8_t* y, const Moves& m,
                                                      uint8_t* out, int width) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i pack3 = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int x = 0;
  for (; x + 18 <= width; x += 16, out += 48) {
    const __m128i yv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
    const __m128i y_lo = _mm_unpacklo_epi8(yv, zero);
    const __m128i y_hi = _mm_unpackhi_epi8(yv, zero);
    __m128i channel[3];
    const int16_t* moves[3] = {m.r, m.g, m.b};
    for (int c = 0; c < 3; ++c) {
      __m128i lo, hi;
      if (F == 1) {
        lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(moves[c] + x));
        hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(moves[c] + x + 8));
      } else {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(moves[c] + x / 2));
        lo = _mm_unpacklo_epi16(v, v);
        hi = _mm_unpackhi_epi16(v, v);
      }
      channel[c] = _mm_packus_epi16(_mm_add_epi16(y_lo, lo), _mm_add_epi16(y_hi, hi));
    }
    const __m128i first = kBgr ? channel[2] : channel[0];
    const __m128i third = kBgr ? channel[0] : channel[2];
    const __m128i pairs_lo = _mm_unpacklo_epi8(first, channel[1]);
    const __m128i pairs_hi = _mm_unpackhi_epi8(first, channel[1]);
    const __m128i third_lo = _mm_unpacklo_epi8(third, zero);
    const __m128i third_hi = _mm_unpackhi_epi8(third, zero);
    const __m128i quads[4] = {
        _mm_unpacklo_epi16(pairs_lo, third_lo), _mm_unpackhi_epi16(pairs_lo, third_lo),
        _mm_unpacklo_epi16(pairs_hi, third_hi), _mm_unpackhi_epi16(pairs_hi, third_hi)};
    for (int q = 0; q < 4; ++q) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12 * q), _mm_shuffle_epi8(quads[q], pack3));
    }
  }
  return x;
}

bool have_ssse3() {
  static const bool yes = __builtin_cpu_supports("ssse3");
  return yes;
}
#endif

// A row whose Y is not subsampled and whose Cb and Cr share the factor F.
template <bool kBgr, int F>
void row_shared(const uint8_t* y, const Moves& m, const uint8_t* limit, uint8_t* out, int width) {
  int x = 0;
#if JXP_COLOUR_SSSE3
  if (have_ssse3()) {
    x = row_shared_ssse3<kBgr, F>(y, m, out, width);
    out += 3 * x;
  }
#endif
  for (int i = x / F; x + F <= width; ++i) {
    const int r = m.r[i], g = m.g[i], b = m.b[i];
    for (int k = 0; k < F; ++k, ++x, out += 3) put<kBgr>(limit, out, y[x], r, g, b);
  }
  for (; x < width; ++x, out += 3) put<kBgr>(limit, out, y[x], m.r[x / F], m.g[x / F], m.b[x / F]);
}

// The moves of chroma samples [0, n) by whole-number arithmetic, 8 at a time,
// equal to the tables for every Cb and Cr (d = sample - 128):
// red floor(11485 d / 2^13), blue floor(3629 d / 2^11), green
// floor((8 - 2886855 dCb - 5990640 dCr) / 2^23), the green products taken in
// two 16-bit halves of the constants. Returns how many were done.
size_t chroma_moves_simd([[maybe_unused]] const uint8_t* cb, [[maybe_unused]] const uint8_t* cr,
                         [[maybe_unused]] const Moves& m, [[maybe_unused]] size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i centre = _mm_set1_epi16(128);
  const __m128i red = _mm_set1_epi16(11485);
  const __m128i blue = _mm_set1_epi16(3629);
  // Pairs (dCb, dCr) times (low, high) 16-bit words of the constants.
  const __m128i green_high = _mm_set1_epi32(91 << 16 | 44);
  const __m128i green_low = _mm_set1_epi32(26864 << 16 | 3271);
  const __m128i green_bias = _mm_set1_epi32(8);
  for (; i + 8 <= n; i += 8) {
    const __m128i b = _mm_sub_epi16(
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + i)), zero), centre);
    const __m128i r = _mm_sub_epi16(
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + i)), zero), centre);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(m.r + i),
                     _mm_mulhi_epi16(_mm_slli_epi16(r, 3), red));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(m.b + i),
                     _mm_mulhi_epi16(_mm_slli_epi16(b, 5), blue));
    __m128i g[2];
    const __m128i pairs[2] = {_mm_unpacklo_epi16(b, r), _mm_unpackhi_epi16(b, r)};
    for (int h = 0; h < 2; ++h) {
      const __m128i sum = _mm_add_epi32(_mm_slli_epi32(_mm_madd_epi16(pairs[h], green_high), 16),
                                        _mm_madd_epi16(pairs[h], green_low));
      g[h] = _mm_srai_epi32(_mm_sub_epi32(green_bias, sum), 23);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(m.g + i), _mm_packs_epi32(g[0], g[1]));
  }
#endif
  return i;
}

template <bool kBgr>
void convert_rows(const ColourBand& band, int rows, int width, uint8_t* out, size_t out_stride,
                  std::vector<int16_t>* scratch) {
  const ColourTables& t = tables();
  const uint8_t* limit = t.limit + kLimitOffset;
  const bool shared = band.fx[1] == band.fx[2];
  const int f = band.fx[1];
  const size_t columns = size_t((width + f - 1) / f);
  Moves m{};
  if (shared) {
    if (scratch->size() < columns * 3) scratch->resize(columns * 3);
    m = {scratch->data(), scratch->data() + columns, scratch->data() + 2 * columns};
  }
  int moves_for_cb = -1, moves_for_cr = -1;
  for (int ly = 0; ly < rows; ++ly, out += out_stride) {
    const uint8_t* y = band.planes[0] + size_t(ly / band.fy[0]) * band.strides[0];
    const int cb_row = ly / band.fy[1];
    const int cr_row = ly / band.fy[2];
    const uint8_t* cb = band.planes[1] + size_t(cb_row) * band.strides[1];
    const uint8_t* cr = band.planes[2] + size_t(cr_row) * band.strides[2];
    if (!shared) {
      uint8_t* o = out;
      for (int x = 0; x < width; ++x, o += 3) {
        const int b = cb[x / band.fx[1]], r = cr[x / band.fx[2]];
        put<kBgr>(limit, o, y[x / band.fx[0]], t.cr_r[r], t.green(b, r), t.cb_b[b]);
      }
      continue;
    }
    // The moves of a chroma row serve every output row that shares it.
    if (cb_row != moves_for_cb || cr_row != moves_for_cr) {
      size_t i = chroma_moves_simd(cb, cr, m, columns);
      for (; i < columns; ++i) {
        m.r[i] = t.cr_r[cr[i]];
        m.g[i] = t.green(cb[i], cr[i]);
        m.b[i] = t.cb_b[cb[i]];
      }
      moves_for_cb = cb_row;
      moves_for_cr = cr_row;
    }
    if (band.fx[0] == 1 && f == 1) {
      row_shared<kBgr, 1>(y, m, limit, out, width);
    } else if (band.fx[0] == 1 && f == 2) {
      row_shared<kBgr, 2>(y, m, limit, out, width);
    } else {
      uint8_t* o = out;
      for (int x = 0; x < width; ++x, o += 3) {
        put<kBgr>(limit, o, y[x / band.fx[0]], m.r[x / f], m.g[x / f], m.b[x / f]);
      }
    }
  }
}

}  // namespace

void colour_convert(const ColourBand& band, int rows, int width, bool bgr, uint8_t* out,
                    size_t out_stride, std::vector<int16_t>* scratch) {
  if (bgr) {
    convert_rows<true>(band, rows, width, out, out_stride, scratch);
  } else {
    convert_rows<false>(band, rows, width, out, out_stride, scratch);
  }
}

void colour_pixel(int y, int cb, int cr, uint8_t rgb[3]) {
  const ColourTables& t = tables();
  const uint8_t* limit = t.limit + kLimitOffset;
  put<false>(limit, rgb, y, t.cr_r[cr], t.green(cb, cr), t.cb_b[cb]);
}

}  // namespace jxp
