// Image helpers for pictures in memory (rows top first; 24-bit pixels blue,
// green, red; 32-bit blue, green, red, alpha): bilinear resampling and the
// error-diffusion dither to 5 bits a channel that 16-bit screen pictures
// (X1R5G5B5) need. Pure functions on caller-owned memory; any thread.
#pragma once
#include <cstdint>
#include <vector>

// A dst_width x dst_height copy: destination pixel (x, y) samples the source
// at (src_width / dst_width x x, src_height / dst_height x y) in 32-bit
// floats, blending the four neighbours (the right and lower ones capped at
// the last column and row) and truncating. `src` holds src_width x
// src_height pixels; all sizes are at least 1.
std::vector<uint8_t> resample_rgba32(const uint8_t* src, int src_width, int src_height,
                                     int dst_width, int dst_height);
std::vector<uint8_t> resample_rgb24(const uint8_t* src, int src_width, int src_height,
                                    int dst_width, int dst_height);
// Keeps the top 5 bits of every channel of a 24-bit picture, in place,
// spreading each pixel's error 7/16 ahead, 5/16 below, 3/16 below behind and
// 1/16 below ahead, rows alternating right to left (row 0) and left to right.
void dither_to_5bit(uint8_t* image, int width, int height);
