/*
 * Scales pictures with one bilinear routine shared by the 3- and 4-byte pixel forms, and
 * separately reduces 24-bit pictures to 5 bits a channel by error diffusion. Scaling returns a new
 * buffer and leaves the source alone, while the dither overwrites its input. Neither keeps state
 * between calls.
 */
#include "catalogue/picture.h"

#include <algorithm>
#include <utility>

namespace {

std::vector<uint8_t> resample(const uint8_t* src, int src_width, int src_height, int dst_width,
                              int dst_height, int channels) {
  std::vector<uint8_t> out(static_cast<size_t>(dst_width) * dst_height * channels);
  const float step_x = static_cast<float>(src_width) / static_cast<float>(dst_width);
  const float step_y = static_cast<float>(src_height) / static_cast<float>(dst_height);
  auto at = [&](int x, int y, int c) {
    return static_cast<float>(src[(static_cast<size_t>(y) * src_width + x) * channels + c]);
  };
  for (int y = 0; y < dst_height; ++y) {
    const float sy = step_y * static_cast<float>(y);
    const int y0 = std::min(static_cast<int>(sy), src_height - 1);
    // Capped so the last row blends with itself instead of reading past the source. Going from 2
    // rows to 4, step_y is 0.5, so y = 3 gives sy = 1.5 and y0 = y1 = 1.
    const int y1 = std::min(y0 + 1, src_height - 1);
    const float fy = sy - static_cast<float>(y0);
    for (int x = 0; x < dst_width; ++x) {
      const float sx = step_x * static_cast<float>(x);
      const int x0 = std::min(static_cast<int>(sx), src_width - 1);
      const int x1 = std::min(x0 + 1, src_width - 1);
      const float fx = sx - static_cast<float>(x0);
      for (int c = 0; c < channels; ++c) {
        const float top = at(x0, y0, c) + fx * (at(x1, y0, c) - at(x0, y0, c));
        const float bottom = at(x0, y1, c) + fx * (at(x1, y1, c) - at(x0, y1, c));
        const float value = top + fy * (bottom - top);
        out[(static_cast<size_t>(y) * dst_width + x) * channels + c] =
            static_cast<uint8_t>(std::clamp(value, 0.0f, 255.0f));
      }
    }
  }
  return out;
}

}  // namespace

std::vector<uint8_t> resample_rgba32(const uint8_t* src, int src_width, int src_height,
                                     int dst_width, int dst_height) {
  return resample(src, src_width, src_height, dst_width, dst_height, 4);
}

std::vector<uint8_t> resample_rgb24(const uint8_t* src, int src_width, int src_height,
                                    int dst_width, int dst_height) {
  return resample(src, src_width, src_height, dst_width, dst_height, 3);
}

void dither_to_5bit(uint8_t* image, int width, int height) {
  // Error rows of width + 2 entries per channel: entry x + 1 is column x, so
  // the neighbours of the first and last columns have a place.
  const size_t row_size = static_cast<size_t>(width) + 2;
  std::vector<int32_t> current(row_size * 3, 0);
  std::vector<int32_t> next(row_size * 3, 0);
  for (int y = 0; y < height; ++y) {
    const bool leftward = y % 2 == 0;
    const int dir = leftward ? -1 : 1;
    for (int n = 0; n < width; ++n) {
      const int x = leftward ? width - 1 - n : n;
      uint8_t* pixel = image + (static_cast<size_t>(y) * width + x) * 3;
      for (int c = 0; c < 3; ++c) {
        int32_t* cur = current.data() + c * row_size;
        int32_t* below = next.data() + c * row_size;
        const int value = pixel[c];
        // Errors are summed in sixteenths, so the shift brings them back to channel units. The
        // clamp keeps v within a byte, and stored is then at most 248.
        const int v = std::clamp(value + (cur[x + 1] >> 4), 0, 255);
        const int stored = v & ~7;
        // Measured from the pixel's own value, before the incoming error. A value of 100 with
        // nothing incoming is stored as 96, so e is 4 and the pixel ahead receives 28, which adds
        // 28 >> 4 = 1.
        const int e = value - stored;
        pixel[c] = static_cast<uint8_t>(stored);
        cur[x + 1 + dir] += 7 * e;
        below[x + 1] += 5 * e;
        below[x + 1 - dir] += 3 * e;
        below[x + 1 + dir] += e;
      }
    }
    // The row below becomes the current one; next then holds the used row and must be cleared, or
    // its errors would be counted again.
    std::swap(current, next);
    std::fill(next.begin(), next.end(), 0);
  }
}
