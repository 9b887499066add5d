// Readers for uncompressed true-colour TGA pictures (the menu, loading and
// car pictures). Pictures come back top row first: 24-bit pixels as bytes
// blue, green, red; 32-bit as blue, green, red, alpha.
//
// TGA header (18 bytes, little-endian): 0 identification length, 1 colour
// map type, 2 image type (2 = uncompressed true colour), 3-7 colour map,
// 8-11 origin, 12-13 width, 14-15 height, 16 bits per pixel, 17 descriptor
// (bit 5 set: rows stored top first). The pixels follow the header.
//
// The header is checked before the pixels are used: type, depth, the size
// against the one the caller expects, and that the file holds every pixel.
// Every failure is fatal (etrace_fatal) with a message naming the file.
// Main thread only (the pack layer).
#pragma once
#include <cstdint>
#include <vector>

// A width x height 24-bit picture; the file must have exactly that size.
std::vector<uint8_t> load_tga24(const char* path, int width, int height);
// The same for 32-bit pictures.
std::vector<uint8_t> load_tga32(const char* path, int width, int height);
// A square 24- or 32-bit picture whose side is a power of two from 32 to
// 512; its size and depth are returned.
std::vector<uint8_t> load_tga_checked(const char* path, int* width, int* height, int* bits);
