// Writes uncompressed true-colour TGA files (see core/tga.h for the layout),
// for test fixtures and the demo data. `pixels` is top row first, 3 or 4
// bytes a pixel as the readers return them; with `top_first` the rows are
// stored in that order (descriptor bit 5 set), otherwise bottom row first.
#pragma once
#include <cstdint>
#include <vector>

// Empty when the size or depth cannot be written (depth 24 or 32, sides
// 1 .. 65535, `pixels` exactly width x height x depth / 8 bytes).
std::vector<uint8_t> tga_write(int width, int height, int bits, const std::vector<uint8_t>& pixels,
                               bool top_first = false);
