/*
 * Lists the car-number font folders and draws two-digit race numbers from a font's picture.
 * Drawing reads the font file afresh on each call and does not consult the list, so the name given
 * must be a folder's. Each digit is trimmed to its visible columns, then both are copied side by
 * side into a transparent image.
 */
#include "catalogue/carfonts.h"

#include <cstring>

#include "catalogue/catalogue_dir.h"
#include "catalogue/tga.h"
#include "core/etrace.h"
#include "core/path.h"
#include "store/thread_context.h"

int carfonts_count = 0;
std::vector<std::string> carfonts_names;

namespace {

constexpr int kFontSize = 256;  // pixels, square
constexpr int kCell = 64;       // pixels, square
constexpr int kPixel = 4;       // bytes

struct GlyphColumns {
  int left;
  int right;
};

// The first and last column of a digit's cell with a visible pixel; 0 and 63
// for an empty cell.
GlyphColumns glyph_columns(const std::vector<uint8_t>& font, int digit) {
  const int x0 = (digit % 4) * kCell;
  const int y0 = (digit / 4) * kCell;
  int left = -1;
  int right = -1;
  for (int x = 0; x < kCell; ++x)
    for (int y = 0; y < kCell; ++y)
      if (font[(static_cast<size_t>(y0 + y) * kFontSize + x0 + x) * kPixel + 3] != 0) {
        if (left < 0) left = x;
        right = x;
        break;
      }
  return left < 0 ? GlyphColumns{0, kCell - 1} : GlyphColumns{left, right};
}

}  // namespace

void carfonts_init() {
  const auto listing = catalogue_list_dir(format_temp("%scar fonts\\", data_dir));
  if (listing.empty()) ETRACE_FATAL("couldn't find any car number fonts!!");
  for (const auto& entry : listing) {
    if (!entry.is_folder)
      ETRACE_FATAL("file %s in car fonts directory is not a directory", entry.name.c_str());
    // Appended to what is there, so a second listing needs `carfonts_free` first.
    carfonts_names.push_back(catalogue_lower(entry.name));
  }
  carfonts_count = static_cast<int>(carfonts_names.size());
}

void carfonts_free() {
  carfonts_names.clear();
  carfonts_count = 0;
}

std::vector<uint8_t> carfonts_make_number_image(const char* font, int number) {
  // Held in a string because `format_temp` hands out a shared buffer that later calls reuse.
  const std::string path = format_temp("%scar fonts\\%s\\font.tga", data_dir, font);
  const std::vector<uint8_t> picture = load_tga32(path.c_str(), kFontSize, kFontSize);
  if (number < 0) ETRACE_FATAL("number must not be negative (found %d)", number);
  if (number > 99) ETRACE_FATAL("number must not be larger than 99 (found %d)", number);
  const int digits[2] = {number / 10, number % 10};
  const GlyphColumns columns[2] = {glyph_columns(picture, digits[0]),
                                   glyph_columns(picture, digits[1])};
  // Each glyph is one column wider than its difference. Visible columns 10..49 and 12..51 give w =
  // 78 and a start at 64 - 39 = 25, so the glyphs fill 25..64 and 65..104.
  const int w = (columns[0].right - columns[0].left) + (columns[1].right - columns[1].left);
  std::vector<uint8_t> image(static_cast<size_t>(kNumberImageWidth) * kNumberImageHeight * kPixel,
                             0);
  int x = kNumberImageWidth / 2 - w / 2;
  for (int g = 0; g < 2; ++g) {
    const int x0 = (digits[g] % 4) * kCell;
    const int y0 = (digits[g] / 4) * kCell;
    for (int k = 0; k <= columns[g].right - columns[g].left; ++k) {
      const int column = x + k;
      // Two glyphs of full width start at column 1 and would end on column 128, one past the
      // image; that column is skipped instead of spilling into the next row.
      if (column < 0 || column >= kNumberImageWidth) continue;
      for (int y = 0; y < kCell; ++y)
        std::memcpy(
            &image[(static_cast<size_t>(y) * kNumberImageWidth + column) * kPixel],
            &picture[(static_cast<size_t>(y0 + y) * kFontSize + x0 + columns[g].left + k) * kPixel],
            kPixel);
    }
    x += columns[g].right - columns[g].left + 1;
  }
  return image;
}
