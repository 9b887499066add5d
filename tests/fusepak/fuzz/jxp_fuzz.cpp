// libFuzzer target for the JXP library: every input is decoded as a JPEG and
// read as an "MSK" mask; a picture that decodes is fitted to a palette, with
// dithering, so that the fitting runs on the decoder's output too.
#include <cstddef>
#include <cstdint>

#include "fusepak/jxp.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  JXP_set_parameter("JXP_output_type", 1);
  JXP_set_parameter("JXP_dither_option", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  JxpPicture picture;
  if (JXP_decode_jpeg(&picture, data, size)) {
    if (picture.pixels.size() != size_t(picture.width) * size_t(picture.height) * 3)
      __builtin_trap();
    if (picture.width <= 256 && picture.height <= 256) {
      static uint8_t palette[16 * 3];
      for (int i = 0; i < 16 * 3; ++i) palette[i] = uint8_t(i * 17);
      JxpIndexedPicture indexed;
      if (!JXP_fit_to_palette(&picture, &indexed, palette, 16)) __builtin_trap();
    }
  }
  JxpMask mask;
  if (JXP_read_mask(&mask, data, size)) {
    if (mask.values.size() != size_t(mask.width) * size_t(mask.height)) __builtin_trap();
  }
  return 0;
}
