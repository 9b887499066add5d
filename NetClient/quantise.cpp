/*
 * Turns floats into small integer codes and back. The fixed-point packers scale the value and pass
 * it through clamp_range, while the compact ones rearrange the bits of the float itself. A packer
 * and its decoder must agree on scale, bias and widths, because the code does not carry them.
 */
#include "NetClient/quantise.h"

#include <bit>

#include "core/numeric.h"

namespace {

int32_t clamp_range(float f, int32_t lo, int32_t hi) {
  const int32_t v = clamp_to_int(f);
  return v < lo ? lo : (v > hi ? hi : v);
}

// A compact float of `exp_bits` exponent bits biased by `bias` (the IEEE
// biased exponent minus `bias` is stored) and `frac_bits` fraction bits.
uint32_t pack_compact(float x, int bias, int exp_bits, int frac_bits) {
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  const uint32_t sign = bits >> 31;
  const int e = int((bits >> 23) & 0xFF);
  const int top = bias + (1 << exp_bits) - 1;
  const int width = exp_bits + frac_bits;
  // The sign is dropped as well, so a tiny negative value comes back as plain zero.
  if (e < bias) return 0;
  // Infinities and NaNs have exponent 255 and land here; in the 11-bit form the result decodes to
  // 508 or -508.
  if (e > top) return sign << width | ((1u << width) - 1);
  // For 1.5 in 11 bits, e is 127 and stored as 7, frac is 32, and the code is 7 * 64 + 32 = 480.
  const uint32_t frac = (bits & 0x7FFFFF) >> (23 - frac_bits);
  return sign << width | uint32_t(e - bias) << frac_bits | frac;
}

float unpack_compact(uint32_t v, int bias, int exp_bits, int frac_bits) {
  const int width = exp_bits + frac_bits;
  v &= (1u << (width + 1)) - 1;
  // Without this test, code 0 would decode to the smallest power of two of the format.
  if (v == 0) return 0.0f;
  const uint32_t sign = v >> width;
  const uint32_t e = ((v >> frac_bits) & ((1u << exp_bits) - 1)) + uint32_t(bias);
  const uint32_t frac = (v & ((1u << frac_bits) - 1)) << (23 - frac_bits);
  return std::bit_cast<float>(sign << 31 | e << 23 | frac);
}

}  // namespace

int8_t quant_signed_to_s8(float x) { return int8_t(clamp_range(x * 127.0f, -128, 127)); }
float quant_s8_to_signed(int8_t b) { return float(b) / 127.0f; }

uint8_t quant_unit_to_u8(float x) { return uint8_t(clamp_range(x * 255.0f, 0, 255)); }
float quant_u8_to_unit(uint8_t b) { return float(b) / 255.0f; }

// -1 gives -127, byte 129, code 64; decoding reads 128 as -128, slightly below -1.
uint32_t quant_signed_to_s7(float x) { return uint32_t(uint8_t(quant_signed_to_s8(x))) >> 1; }
float quant_s7_to_signed(uint32_t v) { return float(int8_t(uint8_t(v << 1))) / 127.0f; }

uint32_t quant_unit_to_u14(float x) { return uint32_t(clamp_range(x * 65535.0f, 0, 65535)) >> 2; }
float quant_u14_to_unit(uint32_t v) { return float((v & 0x3FFF) * 4) / 65535.0f; }

uint32_t quant_float_to_f24(float x) { return pack_compact(x, 96, 6, 17); }
float quant_f24_to_float(uint32_t v) { return unpack_compact(v, 96, 6, 17); }
uint32_t quant_float_to_f11(float x) { return pack_compact(x, 120, 4, 6); }
float quant_f11_to_float(uint32_t v) { return unpack_compact(v, 120, 4, 6); }
