// JXP parameters, error codes, "MSK" masks and palette fitting. The JPEG
// decoder is in jxp_decode.cpp.
//
// Parameters:
//   "JXP_output_type"     0 or 1, default 0: 0 reports on the standard output, 1 is quiet
//   "JXP_byte_order"      0 or 1, default 1: decoded bytes 0 red, green, blue; 1 blue, green, red
//   "JXP_dither_option"   0 or 1, default 1: palette fitting with error diffusion
//   "JXP_reduction_cache" 0 or 1, default 1: palette fitting through a cache of nearest indices
//   "JXP_keep_black", "JXP_keep_white" 0 or 1, default 0; "JXP_recursion_depth" 1..8,
//   default 6: kept, but no operation reads them.
//
// "MSK" mask, version 1.00:
//   0  6 bytes  'M' 'S' 'K' 1 0 0
//   6  u16 BE   width
//   8  u16 BE   height
//   10 ...      run lengths, one byte each, to the end of the data
// The runs fill the mask row by row from the first byte; the first run has
// the value 0 and the value flips between 0 and 255 after every run byte, so a
// run of 0 only flips it.
#include "fusepak/jxp.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "fusepak/jxp_internal.h"

namespace {

jxp::Parameters g_parameters;
int g_error = JXP_OK;

const uint8_t kMaskMagic[6] = {'M', 'S', 'K', 1, 0, 0};
constexpr size_t kMaskHeaderSize = 10;
constexpr int kMaxRun = 255;

// The nearest-index cache: one byte per cell of (red >> 2, green >> 2, blue >> 2).
constexpr size_t kCacheCells = 64 * 64 * 64;
constexpr uint8_t kCacheUnknown = 255;

// The palette search of the fitting: smallest squared distance, lower index on ties.
int nearest_index(const uint8_t* palette, int count, int red, int green, int blue) {
  int best = 0;
  int best_distance = 0x7FFFFFFF;
  for (int i = 0; i < count; ++i) {
    int dr = red - palette[i * 3];
    int dg = green - palette[i * 3 + 1];
    int db = blue - palette[i * 3 + 2];
    int d = dr * dr + dg * dg + db * db;
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  return best;
}

struct PaletteFitter {
  const uint8_t* palette;
  int count;
  uint8_t* cache;  // null when the cache is off

  int fit(int red, int green, int blue) const {
    if (!cache) return nearest_index(palette, count, red, green, blue);
    uint8_t& cell = cache[size_t(red >> 2) << 12 | size_t(green >> 2) << 6 | size_t(blue >> 2)];
    if (cell != kCacheUnknown) return cell;
    int index = nearest_index(palette, count, red, green, blue);
    cell = uint8_t(index);
    return index;
  }
};

int clamp_channel(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Error diffusion. Even rows run right to left, odd rows left to right; the
// error of a pixel is its own colour minus the chosen palette colour (the
// diffused error only steers the choice) and goes 7/16 ahead on the row, and
// 3/16, 5/16 and 1/16 behind, below and ahead on the next row. Each error row
// has width + 2 entries of three channels so that x - 1 and x + 1 always exist.
bool fit_dithered(const JxpPicture& picture, const PaletteFitter& fitter, int red_at, int blue_at,
                  uint8_t* out) {
  const int width = picture.width;
  std::vector<int> current, next;
  size_t entries = (size_t(width) + 2) * 3;
  if (!jxp::allocate(current, entries, 0, "Insufficient memory for error arrays\n") ||
      !jxp::allocate(next, entries, 0, "Insufficient memory for error arrays\n")) {
    return false;
  }
  for (int y = 0; y < picture.height; ++y) {
    const int d = (y % 2 == 0) ? -1 : 1;
    int x = d < 0 ? width - 1 : 0;
    for (int n = 0; n < width; ++n, x += d) {
      const uint8_t* px = &picture.pixels[(size_t(y) * size_t(width) + size_t(x)) * 3];
      const int colour[3] = {px[red_at], px[1], px[blue_at]};
      const size_t e = size_t(x + 1) * 3;
      int adjusted[3];
      for (int c = 0; c < 3; ++c) adjusted[c] = clamp_channel(colour[c] + current[e + c] / 16);
      int index = fitter.fit(adjusted[0], adjusted[1], adjusted[2]);
      out[size_t(y) * size_t(width) + size_t(x)] = uint8_t(index);
      const size_t ahead = size_t(x + 1 + d) * 3;
      const size_t behind = size_t(x + 1 - d) * 3;
      for (int c = 0; c < 3; ++c) {
        int error = colour[c] - fitter.palette[index * 3 + c];
        current[ahead + c] += 7 * error;
        next[behind + c] += 3 * error;
        next[e + c] += 5 * error;
        next[ahead + c] += error;
      }
    }
    current.swap(next);
    std::fill(next.begin(), next.end(), 0);
  }
  return true;
}

}  // namespace

namespace jxp {

const Parameters& parameters() { return g_parameters; }

void report(const char* format, ...) {
  if (g_parameters.output_type != 0) return;
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}

int fail(int code) {
  g_error = code;
  return 0;
}

}  // namespace jxp

int JXP_set_parameter(const char* name, int value) {
  struct Entry {
    const char* name;
    int* field;
    int min, max;
  };
  const Entry entries[] = {
      {"JXP_output_type", &g_parameters.output_type, 0, 1},
      {"JXP_byte_order", &g_parameters.byte_order, 0, 1},
      {"JXP_dither_option", &g_parameters.dither, 0, 1},
      {"JXP_reduction_cache", &g_parameters.reduction_cache, 0, 1},
      {"JXP_keep_black", &g_parameters.keep_black, 0, 1},
      {"JXP_keep_white", &g_parameters.keep_white, 0, 1},
      {"JXP_recursion_depth", &g_parameters.recursion_depth, 1, 8},
  };
  if (!name) return 0;
  for (const Entry& e : entries) {
    if (std::strcmp(name, e.name) != 0) continue;
    if (value < e.min || value > e.max) return 0;
    *e.field = value;
    return 1;
  }
  return 0;
}

int JXP_get_error() { return g_error; }

const char* JXP_error_text(int code) {
  switch (code) {
    case JXP_OK: return "No error";
    case JXP_ERR_MEMORY: return "Insufficient memory for internal data";
    case JXP_ERR_CORRUPT: return "File data is invalid or corrupt";
    case JXP_ERR_NOT_FOUND: return "The input file could not be found";
    case JXP_ERR_UNSUPPORTED: return "JPG format not supported by this version of JXP";
    case JXP_ERR_COLOURS: return "Requested number of colours not in allowable range";
    case JXP_ERR_DITHER: return "Requested dithering type is not defined";
    default: return "Undefined error code";
  }
}

int JXP_read_mask(JxpMask* mask, const uint8_t* data, size_t size) {
  if (!data || size < kMaskHeaderSize || std::memcmp(data, kMaskMagic, sizeof kMaskMagic) != 0) {
    jxp::report("Error - not a valid v1.00 MSK file\n");
    return jxp::fail(JXP_ERR_CORRUPT);
  }
  const int width = data[6] << 8 | data[7];
  const int height = data[8] << 8 | data[9];
  const uint64_t total = uint64_t(width) * uint64_t(height);
  const size_t runs = size - kMaskHeaderSize;
  if (int64_t(total) > kJxpMaxPixels) {
    jxp::report("Error - mask of %0d x %0d pixels is too large\n", width, height);
    return jxp::fail(JXP_ERR_UNSUPPORTED);
  }
  // Each run byte covers at most 255 values: fewer runs cannot fill the mask,
  // and nothing is allocated for a size the data cannot back.
  if (total > uint64_t(runs) * kMaxRun) {
    jxp::report("Error - data stream did not fill destination image\n");
    return jxp::fail(JXP_ERR_CORRUPT);
  }
  std::vector<uint8_t> values;
  if (!jxp::allocate(values, size_t(total), uint8_t(0),
                     "Insufficient memory for destination image\n")) {
    return jxp::fail(JXP_ERR_MEMORY);
  }
  size_t filled = 0;
  uint8_t value = 0;
  for (size_t i = kMaskHeaderSize; i < size; ++i) {
    const size_t run = data[i];
    if (run > values.size() - filled) {
      jxp::report("Error - data stream goes past end of image\n");
      return jxp::fail(JXP_ERR_CORRUPT);
    }
    if (run) std::memset(values.data() + filled, value, run);
    filled += run;
    value ^= 0xFF;
  }
  if (filled != values.size()) {
    jxp::report("Error - data stream did not fill destination image\n");
    return jxp::fail(JXP_ERR_CORRUPT);
  }
  mask->values = std::move(values);
  mask->width = width;
  mask->height = height;
  return 1;
}

int JXP_fit_to_palette(const JxpPicture* picture, JxpIndexedPicture* result, const uint8_t* palette,
                       int colour_count) {
  if (colour_count < 2 || colour_count > 256) {
    jxp::report("Error - number of colours must be in the range 2 to 256, found %0d\n",
                colour_count);
    return jxp::fail(JXP_ERR_COLOURS);
  }
  if (!picture || !palette || picture->width < 0 || picture->height < 0 ||
      picture->pixels.size() / 3 < size_t(picture->width) * size_t(picture->height)) {
    jxp::report("Error - the picture does not hold width x height pixels\n");
    return jxp::fail(JXP_ERR_CORRUPT);
  }
  uint8_t table[768] = {};
  std::memcpy(table, palette, size_t(colour_count) * 3);

  std::vector<uint8_t> cache;
  if (g_parameters.reduction_cache &&
      !jxp::allocate(cache, kCacheCells, kCacheUnknown, "Insufficient memory for cache\n")) {
    return jxp::fail(JXP_ERR_MEMORY);
  }
  const size_t count = size_t(picture->width) * size_t(picture->height);
  std::vector<uint8_t> indices;
  if (!jxp::allocate(indices, count, uint8_t(0), "Insufficient memory for destination image\n")) {
    return jxp::fail(JXP_ERR_MEMORY);
  }
  const PaletteFitter fitter{table, colour_count, cache.empty() ? nullptr : cache.data()};
  const int red_at = g_parameters.byte_order ? 2 : 0;
  const int blue_at = 2 - red_at;
  if (g_parameters.dither) {
    if (!fit_dithered(*picture, fitter, red_at, blue_at, indices.data())) {
      return jxp::fail(JXP_ERR_MEMORY);
    }
  } else {
    const uint8_t* px = picture->pixels.data();
    for (size_t i = 0; i < count; ++i, px += 3) {
      indices[i] = uint8_t(fitter.fit(px[red_at], px[1], px[blue_at]));
    }
  }
  result->indices = std::move(indices);
  result->width = picture->width;
  result->height = picture->height;
  std::memcpy(result->palette, table, sizeof table);
  return 1;
}
