// Probe pixels: a frame read back through the driver (LFBRead, 3 bytes a
// pixel, rows from the top) and tests of single pixels against colours.
#pragma once
#include <cstdint>
#include <ostream>
#include <vector>

struct Rgb {
  int r, g, b;
};

void PrintTo(const Rgb& c, std::ostream* os);

// The current frame of the bound driver, `width` x `height`.
std::vector<char> read_frame(int width, int height);
Rgb probe(const std::vector<char>& rgb, int width, int x, int y);
// Within `tol` of `want` in every channel.
bool near(Rgb got, Rgb want, int tol = 8);
// Within `tol` of either colour (a texture's two checks).
bool near_either(Rgb got, Rgb a, Rgb b, int tol);
// When RVA2_TEST_FRAMES names a folder, writes the frame there as
// "<name>.ppm", to look at.
void save_frame_if_asked(const char* name, const std::vector<char>& rgb, int width, int height);
// The frame drawn last through the engine's bound driver (its scene is
// ended and begun again around the read), `*width` pixels wide; also
// written out as "<name>.ppm" when RVA2_TEST_FRAMES asks. Empty without a
// screen.
std::vector<char> save_screen(const char* name, int* width = nullptr);
