// JXP: the pack tool's own small image library.
//
// It decodes baseline JPEG pictures in the JFIF layout (sequential Huffman
// coding, three components Y, Cb, Cr) into 24-bit pixels, reads "MSK"
// run-length masks, and fits a 24-bit picture to a palette of 2 to 256
// colours, optionally with error-diffusion dithering.
//
// Every operation returns 1 on success and 0 on failure. A failure sets the
// library's single error code (`JXP_get_error`, turned into a text by
// `JXP_error_text`) and leaves the caller's output untouched: no partial
// result is ever handed back. Nothing is thrown. Everything read from the
// input is checked before use (segment lengths, table counts and indexes,
// sampling factors, image sizes against the data left and against
// kJxpMaxPixels, mask runs), so a broken input is an error code, never an
// out-of-bounds read.
//
// With "JXP_output_type" 0 (the default) every error and a few steps are
// reported on the standard output, with progress dots while decoding; 1 is
// quiet.
//
// The parameters and the error code are module state of the calling program's
// one thread: the library is not for use from several threads at once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Error codes.
enum JxpError : int {
  JXP_OK = 0,
  JXP_ERR_MEMORY = 1,       // "Insufficient memory for internal data"
  JXP_ERR_CORRUPT = 2,      // "File data is invalid or corrupt"
  JXP_ERR_NOT_FOUND = 3,    // "The input file could not be found"
  JXP_ERR_UNSUPPORTED = 4,  // "JPG format not supported by this version of JXP"
  JXP_ERR_COLOURS = 5,      // "Requested number of colours not in allowable range"
  JXP_ERR_DITHER = 6,       // "Requested dithering type is not defined"
};

// The largest picture the decoder accepts, in pixels (8192 x 8192). Larger
// frames fail with JXP_ERR_UNSUPPORTED before anything is allocated.
constexpr int64_t kJxpMaxPixels = int64_t(1) << 26;

// A decoded picture: width x height pixels of 3 bytes, rows from the top,
// each pixel in the order of "JXP_byte_order" (default blue, green, red).
struct JxpPicture {
  std::vector<uint8_t> pixels;
  int width = 0;
  int height = 0;
};

// A mask: width x height bytes of 0 or 255, rows from the top.
struct JxpMask {
  std::vector<uint8_t> values;
  int width = 0;
  int height = 0;
};

// A picture fitted to a palette: one palette index per pixel, rows from the
// top, and the library's copy of the palette (3 bytes per entry: red, green,
// blue; entries past the colour count are 0).
struct JxpIndexedPicture {
  std::vector<uint8_t> indices;
  int width = 0;
  int height = 0;
  uint8_t palette[768] = {};
};

// Sets a named parameter (see the table in jxp.cpp). 1 when the name and
// value are accepted, 0 (nothing changed, no error code) otherwise.
int JXP_set_parameter(const char* name, int value);

// Decodes the JPEG held in data[0..size). On success the picture is replaced.
int JXP_decode_jpeg(JxpPicture* picture, const uint8_t* data, size_t size);

// Reads the "MSK" mask held in data[0..size). On success the mask is replaced.
int JXP_read_mask(JxpMask* mask, const uint8_t* data, size_t size);

// Fits the picture (its bytes in the current byte order) to the first
// colour_count entries of palette (3 bytes each: red, green, blue).
int JXP_fit_to_palette(const JxpPicture* picture, JxpIndexedPicture* result, const uint8_t* palette,
                       int colour_count);

int JXP_get_error();
const char* JXP_error_text(int code);

// The quantised DCT coefficients of a JPEG, as the entropy decoder of
// `JXP_decode_jpeg` produces them: for checking the decoder against other
// decoders. Each component covers the whole MCU grid (blocks_across =
// MCUs across x h, blocks_down = MCUs down x v); blocks are stored in raster
// order, 64 coefficients each in natural (row-major) order, before
// multiplication by the quantisation table `quant` (also in natural order).
struct JxpCoefficients {
  struct Component {
    int h = 0;
    int v = 0;
    int blocks_across = 0;
    int blocks_down = 0;
    uint16_t quant[64] = {};
    std::vector<int16_t> blocks;
  };
  int width = 0;
  int height = 0;
  Component components[3];
};

// Runs the decoder up to and including entropy decoding; same checks, errors
// and return as `JXP_decode_jpeg`.
int JXP_decode_coefficients(JxpCoefficients* coefficients, const uint8_t* data, size_t size);
