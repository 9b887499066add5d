// The inverse DCT of the JXP decoder (library-internal; the tests reach it).
//
// Single-precision floating point, the fast separable 8-point factorisation
// with the scale factors folded into the dequantisation table: all columns
// first, then all rows; then 128 is added, values below 0 become 0, above 255
// become 255, and the rest are truncated toward zero.
//
// `idct_float` is the SIMD form where the target has SSE2, else the plain one;
// both perform the same operations in the same order on every value, so their
// output is identical bit for bit. Any thread.
#pragma once
#include <cstdint>

namespace jxp {

// The dequantisation multipliers of one quantisation table (natural order):
// quant[i] x s(row) x s(column) / 8 with s(0) = 1, s(k) = sqrt(2) cos(k pi / 16).
void idct_make_multipliers(const uint16_t quant[64], float multipliers[64]);

// coefficients: 64 quantised values in natural order; out: 8 rows of 8 bytes,
// `stride` bytes apart.
void idct_float(const int16_t* coefficients, const float* multipliers, uint8_t* out, int stride);
void idct_float_plain(const int16_t* coefficients, const float* multipliers, uint8_t* out,
                      int stride);

// The SIMD forms one by one, for tests: how many this processor runs, and
// the one of that index (the last, where the processor has AVX-512, is the
// two-block form of idct_float_pair run on the block and a copy of it).
int idct_simd_forms();
void idct_float_simd(int form, const int16_t* coefficients, const float* multipliers, uint8_t* out,
                     int stride);

// One block's work for idct_float: its coefficients, its multipliers, where
// its 8 rows go and how far apart.
struct IdctBlock {
  const int16_t* coefficients;
  const float* multipliers;
  uint8_t* out;
  int stride;
};

// The same as idct_float on a and then on b; where the processor has
// AVX-512 both blocks share the lanes of one pass. The blocks' outputs must
// not overlap.
void idct_float_pair(const IdctBlock& a, const IdctBlock& b);

// The block whose only non-zero coefficient is the DC one: the same result as
// the full transform, in one step.
void idct_dc_only(int16_t dc, const float* multipliers, uint8_t* out, int stride);

}  // namespace jxp
