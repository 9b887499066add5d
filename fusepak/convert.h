// Conversions of the compressed texture formats of "compress.pf" back into
// the files the game reads: ".jtx" into a ".tex" texture, ".jbm" into a
// 24-bit ".bmp" with a colour key, ".jtg" into a ".tga". Pictures are baseline
// JPEG data decoded through JXP; transparency is an "MSK" mask or a second,
// grey JPEG whose grey levels (fitted to a 256-entry grey palette) are the
// alpha values.
//
// ".jtx", little-endian:
//   0  u32   version, 1
//   4  u8    alpha format: 0 none, 1 mask, 2 alpha only, 3 alpha JPEG
//   5  u8    copied to byte 2 of the ".tex" header
//   6  u8    copied to byte 3 of the ".tex" header
//   7  u8    unused
//   8  u32 x 4  copied to the ".tex" header words at 4, 8, 12, 16
//   24 u32   colour data size (alpha formats 1 and 3)
//   28 u32   alpha data size (alpha formats 1 and 3)
//   formats 0 and 2: one JPEG from byte 28 to the end; formats 1 and 3: the
//   colour JPEG from byte 32, then the mask (1) or the alpha JPEG (3).
// ".tex": u8 2, u8 alpha format, the two copied bytes, the four copied words,
//   u32 width, u32 height, u32 bits per pixel (16 for format 0, else 32),
//   then the pixels from the top row: R5G6B5 words (format 0) or blue,
//   green, red, alpha bytes (alpha = mask value, grey level, or 255 colour
//   with grey alpha for format 2).
// ".jbm": u32 key colour (bytes blue, green, red), u32 colour data size,
//   u32 mask data size (0: the colour data is a whole ".bmp" kept as it is),
//   then the colour JPEG and the mask.
// ".bmp": file and information headers (24 bits, positive height), then the
//   rows from the top, each padded to 4 bytes; masked pixels carry the key
//   colour, and an unmasked pixel equal to it has its red byte moved by one.
// ".jtg": u32 bits per pixel: 8: a whole ".tga" follows; 24: a JPEG follows;
//   32: u32 colour data size, u32 alpha data size, colour JPEG, alpha JPEG.
// ".tga": 18-byte header (uncompressed true colour, top-left origin), then
//   blue, green, red (and alpha) from the top row.
//
// Failures are fatal errors (`etrace_fatal`); a broken input names the file
// (`name`, the source path when null). `convert_init` must run first: it
// makes the image library quiet and turns dithering off. Main thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

void convert_init();

// Read the source file, convert it, write the destination file (host paths).
// `name` is how messages call the source (e.g. its path inside the pack).
void convert_jtx_to_tex_file(const char* source_path, const char* destination_path,
                             const char* name = nullptr);
void convert_jbm_to_bmp_file(const char* source_path, const char* destination_path,
                             const char* name = nullptr);
void convert_jtg_to_tga_file(const char* source_path, const char* destination_path,
                             const char* name = nullptr);

// The conversions in memory.
std::vector<uint8_t> convert_jtx_to_tex(const uint8_t* data, size_t size, const char* name);
std::vector<uint8_t> convert_jbm_to_bmp(const uint8_t* data, size_t size, const char* name);
std::vector<uint8_t> convert_jtg_to_tga(const uint8_t* data, size_t size, const char* name);
