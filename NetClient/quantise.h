// The number packings of the car-state stream, shared by the game and the
// server: signed and unsigned bytes, 7- and 14-bit fixed point, and two
// compact floats (24 and 11 bits) that keep a float's sign, a narrowed
// exponent and the top bits of its fraction.
//
// Every float-to-integer step truncates toward zero after the value is
// clamped into its field (a NaN packs as 0), so no input can spill into a
// neighbouring field or overflow a conversion. The compact floats:
//   24 bits: bit 23 sign, bits 17..22 biased exponent - 96, bits 0..16 the
//            top 17 fraction bits. Magnitudes below 2^-31 pack to 0 (so do
//            those of 2^-31 with the 17 fraction bits all 0: that code is 0), above
//            2^33 (and infinities, NaNs) to the largest magnitude with the
//            sign. Relative error below 2^-17.
//   11 bits: bit 10 sign, bits 6..9 biased exponent - 120, bits 0..5 the
//            top 6 fraction bits. Range 2^-7 .. 2^9 (2^-7 itself packs to 0),
//            relative error below 2^-6.
// Decoders take any bit pattern of their width (higher bits are ignored) and
// always give a finite value.
//
// Any thread; nothing here keeps state.
#pragma once
#include <cstdint>

// trunc(x x 127) clamped to -128..127; b / 127.
int8_t quant_signed_to_s8(float x);
float quant_s8_to_signed(int8_t b);
// trunc(x x 255) clamped to 0..255; b / 255.
uint8_t quant_unit_to_u8(float x);
float quant_u8_to_unit(uint8_t b);
// The signed-byte code as an unsigned byte shifted right by 1 (0..127);
// back: shifted left by 1 into a byte, taken as signed, / 127.
uint32_t quant_signed_to_s7(float x);
float quant_s7_to_signed(uint32_t v);
// trunc(x x 65535) clamped to 0..65535, shifted right by 2 (0..16383);
// back: v x 4 / 65535.
uint32_t quant_unit_to_u14(float x);
float quant_u14_to_unit(uint32_t v);
// The compact floats (layouts above).
uint32_t quant_float_to_f24(float x);
float quant_f24_to_float(uint32_t v);
uint32_t quant_float_to_f11(float x);
float quant_f11_to_float(uint32_t v);
