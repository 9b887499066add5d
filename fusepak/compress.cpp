/*
 * Builds compressed texture files in memory by writing a small header and then one or two data
 * blocks behind it. Where the format fixes whether a second block exists, the container writer
 * checks that first, then appends everything to a ByteWriter and hands its buffer out. The pixel
 * writers sit on top: they separate interleaved colour and alpha where needed, encode each plane
 * with jxpenc and pass the finished blocks down. Nothing is kept between calls.
 */
#include "fusepak/compress.h"

#include "core/bytes.h"
#include "core/etrace.h"

namespace {

// The headers hold block sizes as 32-bit words, so a longer block stops here instead of being
// stored with a cut-off size.
void write_size(ByteWriter& w, const std::vector<uint8_t>& block) {
  if (!w.write_le32_checked(block.size())) ETRACE_FATAL("compress: data block too large");
}

// Splits bgra pixels into bgr and the alpha plane.
void split_alpha(const uint8_t* bgra, int width, int height, std::vector<uint8_t>* bgr,
                 std::vector<uint8_t>* alpha) {
  // Widened before multiplying, so the product is not limited to the range of int.
  const size_t pixels = size_t(width) * size_t(height);
  bgr->resize(pixels * 3);
  alpha->resize(pixels);
  for (size_t i = 0; i < pixels; ++i) {
    (*bgr)[i * 3] = bgra[i * 4];
    (*bgr)[i * 3 + 1] = bgra[i * 4 + 1];
    (*bgr)[i * 3 + 2] = bgra[i * 4 + 2];
    (*alpha)[i] = bgra[i * 4 + 3];
  }
}

}  // namespace

std::vector<uint8_t> compress_jtx(int alpha_format, const JtxHeaderFields& fields,
                                  const std::vector<uint8_t>& colour,
                                  const std::vector<uint8_t>& alpha) {
  const bool split = alpha_format == 1 || alpha_format == 3;
  // The last test catches both mismatches: a split format without alpha data, and a single-block
  // format with some. Format 2 with 10 alpha bytes gives false == false, which is fatal.
  if (alpha_format < 0 || alpha_format > 3 || split == alpha.empty()) {
    ETRACE_FATAL("compress: alpha format %d with %zu alpha bytes", alpha_format, alpha.size());
  }
  ByteWriter w;
  w.write_le32(1);  // version
  w.write_u8(uint8_t(alpha_format));
  w.write_u8(fields.byte5);
  w.write_u8(fields.byte6);
  w.write_u8(0);
  // These words end at byte 24. One more word makes the 28-byte header, two sizes make the 32-byte
  // one.
  for (uint32_t word : fields.words) w.write_le32(word);
  if (split) {
    write_size(w, colour);
    write_size(w, alpha);
  } else {
    w.write_le32(0);  // unused before a single JPEG at byte 28
  }
  w.write_bytes(colour.data(), colour.size());
  w.write_bytes(alpha.data(), alpha.size());
  return std::move(w.buffer());
}

// An empty mask is written as size 0, which is how convert_jbm_to_bmp recognises a stored bitmap.
std::vector<uint8_t> compress_jbm(const uint8_t key[3], const std::vector<uint8_t>& colour,
                                  const std::vector<uint8_t>& mask) {
  ByteWriter w;
  w.write_bytes(key, 3);
  w.write_u8(0);
  write_size(w, colour);
  write_size(w, mask);
  w.write_bytes(colour.data(), colour.size());
  w.write_bytes(mask.data(), mask.size());
  return std::move(w.buffer());
}

std::vector<uint8_t> compress_jtg(int bits, const std::vector<uint8_t>& colour,
                                  const std::vector<uint8_t>& alpha) {
  if ((bits != 8 && bits != 24 && bits != 32) || (bits == 32) == alpha.empty()) {
    ETRACE_FATAL("compress: jtg of %d bits with %zu alpha bytes", bits, alpha.size());
  }
  ByteWriter w;
  w.write_le32(uint32_t(bits));
  // Only the 32-bit form has two blocks to tell apart, so the others go without sizes and their
  // data starts at byte 4.
  if (bits == 32) {
    write_size(w, colour);
    write_size(w, alpha);
  }
  w.write_bytes(colour.data(), colour.size());
  w.write_bytes(alpha.data(), alpha.size());
  return std::move(w.buffer());
}

std::vector<uint8_t> compress_texture_jtx(const uint8_t* bgra, int width, int height,
                                          int alpha_format, const JtxHeaderFields& fields,
                                          const JxpencOptions& options) {
  std::vector<uint8_t> bgr, alpha;
  split_alpha(bgra, width, height, &bgr, &alpha);
  switch (alpha_format) {
    case 0: return compress_jtx(0, fields, jxpenc_jpeg(bgr.data(), width, height, options), {});
    case 1:
      return compress_jtx(1, fields, jxpenc_jpeg(bgr.data(), width, height, options),
                          jxpenc_mask(alpha.data(), width, height));
    case 2:
      // The alpha JPEG travels in the colour slot, because this format has one block and the
      // colour plane is dropped.
      return compress_jtx(2, fields, jxpenc_grey_jpeg(alpha.data(), width, height, options), {});
    case 3:
      return compress_jtx(3, fields, jxpenc_jpeg(bgr.data(), width, height, options),
                          jxpenc_grey_jpeg(alpha.data(), width, height, options));
    default: ETRACE_FATAL("compress: alpha format %d", alpha_format);
  }
}

std::vector<uint8_t> compress_image_jbm(const uint8_t* bgr, const uint8_t* mask, int width,
                                        int height, const uint8_t key[3],
                                        const JxpencOptions& options) {
  return compress_jbm(key, jxpenc_jpeg(bgr, width, height, options),
                      jxpenc_mask(mask, width, height));
}

std::vector<uint8_t> compress_image_jtg(const uint8_t* pixels, int width, int height, int bits,
                                        const JxpencOptions& options) {
  if (bits == 24) return compress_jtg(24, jxpenc_jpeg(pixels, width, height, options), {});
  if (bits != 32) ETRACE_FATAL("compress: jtg of %d bits from pixels", bits);
  // The pixels are interleaved bgra here, while the encoders take separate planes.
  std::vector<uint8_t> bgr, alpha;
  split_alpha(pixels, width, height, &bgr, &alpha);
  return compress_jtg(32, jxpenc_jpeg(bgr.data(), width, height, options),
                      jxpenc_grey_jpeg(alpha.data(), width, height, options));
}
