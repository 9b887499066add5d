/*
 * Uses libjpeg as an independent encoder, coefficient reader and decoder for the tests, and
 * generates repeatable pictures to feed them. Each libjpeg call sequence runs under an error
 * manager that jumps back into the calling function, so a library error becomes an empty vector or
 * false instead of ending the process. Pixels are passed as blue, green, red bytes without row
 * padding.
 */
#include "tests/fusepak/libjpeg_helpers.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>  // after <cstdio>: it uses FILE

namespace {

// base has to stay the first member: libjpeg only knows a pointer to it, and error_exit casts that
// pointer back to reach jump.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// libjpeg requires that this handler does not return, and its default one exits the program. The
// jump lands in the setjmp of the function that started the call, which must still be running.
void error_exit(j_common_ptr cinfo) {
  ErrorManager* e = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::longjmp(e->jump, 1);
}

// Drops warnings and trace messages. Data that only causes warnings is still decoded and reported
// as a success.
void quiet(j_common_ptr, int) {}

}  // namespace

std::vector<uint8_t> libjpeg_encode(const uint8_t* bgr, int width, int height,
                                    const LibjpegOptions& options) {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = error_exit;
  // Null and 0 make jpeg_mem_dest allocate the output itself; the caller then owns it and has to
  // release it with free.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Declared before setjmp, so that a jump back does not skip its destructor.
  std::vector<uint8_t> grey;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return {};
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = JDIMENSION(width);
  cinfo.image_height = JDIMENSION(height);
  if (options.greyscale) {
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    grey.resize(size_t(width) * size_t(height));
    // Takes the green byte of each pixel as grey; no weighted brightness is calculated.
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = bgr[i * 3 + 1];
  } else {
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
  }
  // Needs the input colour space set above, and overwrites the other settings, so quality,
  // sampling and the options must follow it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, options.quality, TRUE);
  if (!options.greyscale) {
    // The factors are relative: 2 x 2 here with 1 x 1 for the other two components halves the
    // chroma in both directions.
    cinfo.comp_info[0].h_samp_factor = options.h;
    cinfo.comp_info[0].v_samp_factor = options.v;
    for (int c = 1; c < 3; ++c) {
      cinfo.comp_info[c].h_samp_factor = 1;
      cinfo.comp_info[c].v_samp_factor = 1;
    }
  }
  cinfo.restart_interval = unsigned(options.restart_interval);
  cinfo.optimize_coding = options.optimize_coding ? TRUE : FALSE;
  cinfo.write_JFIF_header = options.jfif ? TRUE : FALSE;
  cinfo.dct_method = JDCT_ISLOW;
  if (options.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  const int stride = options.greyscale ? width : width * 3;
  const uint8_t* rows = options.greyscale ? grey.data() : bgr;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rows + size_t(cinfo.next_scanline) * size_t(stride));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  // buffer and size are only final after jpeg_finish_compress, so the copy cannot be made earlier.
  std::vector<uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

// Returns the coefficients still quantised, as the file holds them, with the quantisation tables
// beside them. Only pictures of three components are accepted. A failure after the header can
// leave out partly filled.
bool libjpeg_coefficients(const std::vector<uint8_t>& jpeg, JxpCoefficients* out) {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = error_exit;
  err.base.emit_message = quiet;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
  if (cinfo.num_components != 3) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  out->width = int(cinfo.image_width);
  out->height = int(cinfo.image_height);
  for (int c = 0; c < 3; ++c) {
    jpeg_component_info& ci = cinfo.comp_info[c];
    JxpCoefficients::Component& oc = out->components[c];
    oc.h = ci.h_samp_factor;
    oc.v = ci.v_samp_factor;
    // The arrays hold whole MCUs.
    oc.blocks_across = int((ci.width_in_blocks + JDIMENSION(oc.h) - 1) / JDIMENSION(oc.h)) * oc.h;
    // Rounds up to whole MCUs: 3 blocks with a factor of 2 become (3 + 2 - 1) / 2 * 2 = 4.
    oc.blocks_down = int((ci.height_in_blocks + JDIMENSION(oc.v) - 1) / JDIMENSION(oc.v)) * oc.v;
    for (int i = 0; i < 64; ++i) oc.quant[i] = uint16_t(ci.quant_table->quantval[i]);
    oc.blocks.assign(size_t(oc.blocks_across) * size_t(oc.blocks_down) * 64, 0);
    for (int by = 0; by < oc.blocks_down; ++by) {
      // Fetches a single block row for reading. The row is copied at once, since the next access
      // may reuse the memory behind it.
      JBLOCKARRAY row = (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo),
                                                         arrays[c], JDIMENSION(by), 1, FALSE);
      for (int bx = 0; bx < oc.blocks_across; ++bx) {
        std::memcpy(&oc.blocks[(size_t(by) * size_t(oc.blocks_across) + size_t(bx)) * 64],
                    row[0][bx], 64 * sizeof(int16_t));
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

bool libjpeg_decode_bgr(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>* bgr, int* width,
                        int* height) {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = error_exit;
  err.base.emit_message = quiet;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  // jpeg_read_header fills in default output settings, so these changes must come after it and
  // before jpeg_start_decompress.
  cinfo.out_color_space = JCS_EXT_BGR;
  cinfo.dct_method = JDCT_FLOAT;
  // Chroma samples are simply repeated when enlarged, not interpolated between neighbours.
  cinfo.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&cinfo);
  *width = int(cinfo.output_width);
  *height = int(cinfo.output_height);
  bgr->assign(size_t(*width) * size_t(*height) * 3, 0);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = bgr->data() + size_t(cinfo.output_scanline) * size_t(*width) * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// The same size and seed give the same picture, because the noise comes from unsigned 32-bit
// arithmetic that wraps in a defined way.
std::vector<uint8_t> test_picture_bgr(int width, int height, uint32_t seed) {
  std::vector<uint8_t> px(size_t(width) * size_t(height) * 3);
  uint32_t state = seed;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 214013u + 2531011u;
      // Uses bits 16 to 20 of the state, giving -16 to 15.
      const int noise = int((state >> 16) & 31) - 16;
      const bool edge = ((x / 13) + (y / 11)) % 3 == 0;
      uint8_t* p = &px[(size_t(y) * size_t(width) + size_t(x)) * 3];
      auto clamp = [](int v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); };
      // Blue rises from 0 to 255 across the width and green down the height; a size of 1 divides
      // by 1 instead of 0. The noise can push the ends out of range, for example 0 - 16, hence the
      // clamp.
      p[0] = clamp(x * 255 / (width > 1 ? width - 1 : 1) + noise);
      p[1] = clamp(y * 255 / (height > 1 ? height - 1 : 1) - noise);
      p[2] = clamp((edge ? 220 : 40) + noise);
    }
  }
  return px;
}
