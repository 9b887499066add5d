// Car-number fonts: folders under "%scar fonts\" ("%s" = data_dir), each
// holding "font.tga", a 256 x 256 picture of 4-byte pixels (blue, green, red,
// alpha) with the ten digits in a 4 x 4 grid of 64 x 64 cells: digit d in
// cell column d mod 4, cell row d div 4. The skin compositor asks for the
// picture of a race number in a named font. Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

extern int carfonts_count;
extern std::vector<std::string> carfonts_names;  // folder names, lower-cased

// Lists the fonts (fatal when there is none or a plain file lies among
// them); start-up registers carfonts_free afterwards.
void carfonts_init();
void carfonts_free();

constexpr int kNumberImageWidth = 128;
constexpr int kNumberImageHeight = 64;

// The 128 x 64 picture (4 bytes a pixel, rows top first) of `number`
// (0 .. 99, always two digits, 7 as 07): both glyphs with their blank columns
// trimmed, side by side and centred on column 64. Fatal for a number outside
// 0 .. 99 and for a font picture that cannot be read.
std::vector<uint8_t> carfonts_make_number_image(const char* font, int number);
