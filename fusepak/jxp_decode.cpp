// The JXP baseline JPEG decoder.
//
// Accepted input: SOI, directly followed by a JFIF APP0 segment; then
// quantisation tables (DQT), Huffman tables (DHT), a restart interval (DRI)
// and other segments (skipped by their length) in any order; one baseline
// frame (SOF0) of three components with the ids 1, 2, 3 (Y, Cb, Cr), 8-bit
// samples; scans (SOS) of all three components, interleaved; EOI. Progressive,
// extended, lossless and arithmetic-coded frames are refused as unsupported.
//
// Decoding runs one MCU row at a time: the entropy decoder fills a band of
// samples per component (H x V blocks per MCU), the inverse DCT writes into
// the band, and the band is turned into pixels (nearest-neighbour enlargement
// of subsampled components, then YCbCr to RGB) before the next MCU row.
//
// Entropy-coded data is read through a 64-bit bit buffer. A refill stops at a
// marker (0xFF followed by a non-zero byte) or at the end of the data and
// supplies zero bits from there on; the bit count then goes negative, and the
// MCU that needed those bits fails. So the refill may look ahead over the
// end-of-scan marker without a false error, and no read ever leaves the data.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "core/bytes.h"
#include "fusepak/jxp.h"
#include "fusepak/jxp_colour.h"
#include "fusepak/jxp_idct.h"
#include "fusepak/jxp_internal.h"

namespace {

// The pixel buffer of the picture a decode replaced (or of a failed decode),
// reused by the next decode so that pictures of one size cost no new memory
// and no clearing. Module state of the library's one thread.
std::vector<uint8_t> g_spare_pixels;

using jxp::fail;
using jxp::kNatural;
using jxp::report;

// Marker codes (the byte after 0xFF).
constexpr int kSOF0 = 0xC0;
constexpr int kDHT = 0xC4;
constexpr int kRST0 = 0xD0;
constexpr int kSOI = 0xD8;
constexpr int kEOI = 0xD9;
constexpr int kSOS = 0xDA;
constexpr int kDQT = 0xDB;
constexpr int kDRI = 0xDD;
constexpr int kAPP0 = 0xE0;

// Codes up to this length are decoded by one table look-up.
constexpr int kLookBits = 11;
constexpr int kLookSize = 1 << kLookBits;

// The smallest number of bits one block can take (a DC code and an AC code
// of one bit each): a scan needs at least this much data per block.
constexpr uint64_t kMinBitsPerBlock = 2;

constexpr int kMaxBlocksPerMcu = 10;

// Entries of the look-up tables, indexed by the next kLookBits bits of input.
//
// AC tables: bits 0-7 are the bits to consume, bits 8-15 the zero run before
// the coefficient, bits 16-31 the coefficient itself, when the code and its
// extra bits fit in kLookBits. Every other case carries a run of 64 or more,
// which takes the position past the block's end, so the decoder's one check
// of the position also catches it:
// - kAcEndOfBlock: the end-of-block code (bits 0-7: its length);
// - kAcPending: a shorter code whose extra bits do not fit, or a code without
//   a coefficient other than end-of-block (bits 0-7: the code's length,
//   bits 16-23: its value);
// - kAcLong: no code of up to kLookBits bits starts here (nothing consumed).
constexpr int32_t kAcEndOfBlock = 64 << 8;
constexpr int32_t kAcPending = 128 << 8;
constexpr int32_t kAcLong = 255 << 8;

// DC tables: bits 0-7 are the bits to consume and bits 16-31 the difference,
// when the code and its extra bits fit in kLookBits; kDcPending | s << 8 |
// length for a shorter code with s extra bits that do not fit; 0 where no
// code of up to kLookBits bits starts.
constexpr int32_t kDcPending = 1 << 15;

struct HuffmanTable {
  bool defined = false;
  uint8_t values[256] = {};
  // Per code length l (1..16): the largest code, -1 when there are none; the
  // smallest code; and the offset that turns a code into its values index.
  int32_t maxcode[17] = {};
  int32_t mincode[17] = {};
  int32_t valoffset[17] = {};
  // Entries as described above; every one is written when the table is
  // built, so the array is not initialised here.
  int32_t fast[kLookSize];
};

inline int extend(uint32_t v, int s) {
  return v < (1u << (s - 1)) ? int(v) - (1 << s) + 1 : int(v);
}

// Builds the decoding tables of the canonical code given by the counts of
// codes per length. False when the lengths do not form a prefix code (a code
// would not fit its length, or a length's all-ones code would be used).
bool build_huffman(HuffmanTable* t, const uint8_t counts[16], bool is_ac) {
  int32_t code = 0;
  int k = 0;
  for (int l = 1; l <= 16; ++l) {
    const int n = counts[l - 1];
    t->mincode[l] = code;
    t->valoffset[l] = k - code;
    if (n) {
      code += n;
      if (code >= (int32_t(1) << l)) return false;
      t->maxcode[l] = code - 1;
      k += n;
    } else {
      t->maxcode[l] = -1;
    }
    code <<= 1;
  }
  std::fill(std::begin(t->fast), std::end(t->fast), is_ac ? kAcLong : 0);
  for (int l = 1; l <= kLookBits; ++l) {
    for (int32_t c = t->mincode[l]; c <= t->maxcode[l]; ++c) {
      const uint8_t value = t->values[c + t->valoffset[l]];
      const int spare = kLookBits - l;
      const int run = value >> 4;
      const int size = value & 15;
      for (int s = 0; s < (1 << spare); ++s) {
        const int index = int(c) << spare | s;
        const int32_t extra =
            size && l + size <= kLookBits
                ? extend(uint32_t(index >> (spare - size)) & ((1u << size) - 1), size)
                : 0;
        int32_t entry;
        if (!is_ac) {
          entry = l + size <= kLookBits ? int32_t(uint32_t(extra) << 16) | (l + size)
                                        : kDcPending | size << 8 | l;
        } else if (value == 0) {
          entry = kAcEndOfBlock | l;
        } else if (size && l + size <= kLookBits) {
          entry = int32_t(uint32_t(extra) << 16) | run << 8 | (l + size);
        } else {
          entry = kAcPending | value << 16 | l;
        }
        t->fast[index] = entry;
      }
    }
  }
  t->defined = true;
  return true;
}

enum class BitStop { kNone, kMarker, kEnd };

inline uint64_t load_be64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// The bit buffer over the entropy-coded data (see the file comment). The
// MCU decoder keeps acc, bits and pos in locals while it runs and hands them
// back here between MCUs.
struct BitReader {
  const uint8_t* data;
  size_t size;
  size_t pos;        // the first byte not yet in acc
  uint64_t acc = 0;  // the next bits, most significant first
  int bits = 0;      // valid bits in acc; negative once zero bits were used
  BitStop stop = BitStop::kNone;

  BitReader(const uint8_t* d, size_t n, size_t at) : data(d), size(n), pos(at) {}

  void restart(size_t at) {
    pos = at;
    acc = 0;
    bits = 0;
    stop = BitStop::kNone;
  }

  // Byte by byte, unstuffing 0xFF 0x00, stopping at a marker or the end.
  struct Refill {
    uint64_t acc;
    int bits;
    size_t pos;
  };
  __attribute__((noinline)) Refill refill_slow(uint64_t a, int b, size_t p) {
    if (stop != BitStop::kNone) return {a, b, p};
    while (b <= 56) {
      if (p >= size) {
        stop = BitStop::kEnd;
        break;
      }
      const uint8_t byte = data[p];
      if (byte == 0xFF) {
        if (p + 1 >= size) {
          stop = BitStop::kEnd;
          break;
        }
        if (data[p + 1] != 0) {
          stop = BitStop::kMarker;
          break;
        }
        p += 2;
      } else {
        p += 1;
      }
      a |= uint64_t(byte) << (56 - b);
      b += 8;
    }
    return {a, b, p};
  }

  // The offset of the first byte after the byte that holds the last bit used
  // (the rest of that byte is padding). Needs bits >= 0.
  size_t next_byte() const {
    size_t p = pos;
    for (int j = 0; j < bits / 8; ++j) {
      const uint8_t b = uint8_t(acc >> (64 - bits + 8 * j));
      p -= (b == 0xFF) ? 2 : 1;
    }
    return p;
  }
};

// The value of the code of more than kLookBits bits at the front of acc, its
// length in *length; -1 when no code matches.
__attribute__((noinline)) int decode_long_code(uint64_t acc, const HuffmanTable& t, int* length) {
  const uint32_t code = uint32_t(acc >> 48);
  for (int l = kLookBits + 1; l <= 16; ++l) {
    const int32_t c = int32_t(code >> (16 - l));
    if (c <= t.maxcode[l] && c >= t.mincode[l]) {
      *length = l;
      return t.values[c + t.valoffset[l]];
    }
  }
  return -1;
}

enum class BlockResult { kOk, kBadCode, kBadPosition };

// Which tables each block of an MCU uses, in the order the blocks come.
struct McuLayout {
  int blocks = 0;
  int component[kMaxBlocksPerMcu] = {};
  const HuffmanTable* dc[kMaxBlocksPerMcu] = {};
  const HuffmanTable* ac[kMaxBlocksPerMcu] = {};
};

// Decodes the blocks of one MCU into blocks[0..layout.blocks) (coefficients in
// natural order; zeroed here first) and updates the DC predictions.
// has_ac[i]: whether block i has an AC coefficient. The bit buffer lives in
// locals meanwhile, so that it stays in registers.
__attribute__((noinline)) BlockResult decode_mcu(BitReader& br, const McuLayout& layout,
                                                 int prediction[3], int16_t (*blocks)[64],
                                                 bool* has_ac) {
  uint64_t acc = br.acc;
  int bits = br.bits;
  size_t pos = br.pos;
  const uint8_t* const data = br.data;
  const size_t size = br.size;
  // Brings the buffer to at least 32 bits (a code of up to 16 bits and up to
  // 15 extra bits) unless the data stops first.
  //
  // Fast path: the next 8 bytes hold no 0xFF, so they go in as one word and
  // the whole bytes that fit are counted as taken. The bits of the last,
  // partly taken byte already sit in acc below the valid ones; they are the
  // stream's own bits at their own place, so the next refill, which loads
  // that byte again, only sets them once more.
  const auto ensure = [&] {
    if (bits >= 32) return;
    if (size - pos >= 8) {
      const uint64_t word = load_be64(data + pos);
      const bool has_ff = ((~word - 0x0101010101010101ull) & word & 0x8080808080808080ull) != 0;
      if (!has_ff) {
        acc |= word >> bits;
        pos += size_t((63 - bits) >> 3);
        bits |= 56;
        return;
      }
    }
    const BitReader::Refill r = br.refill_slow(acc, bits, pos);
    acc = r.acc;
    bits = r.bits;
    pos = r.pos;
  };
  const auto consume = [&](int n) {
    acc <<= n;
    bits -= n;
  };
  // The next s (1..16) bits as a signed value.
  const auto receive_extend = [&](int s) {
    const int v = extend(uint32_t(acc >> (64 - s)), s);
    consume(s);
    return v;
  };

  // One call for all blocks: a loop of vector stores per block is turned into
  // a string instruction, which is slow to start on some processors.
  std::memset(blocks, 0, size_t(layout.blocks) * sizeof blocks[0]);
  BlockResult result = BlockResult::kOk;
  for (int b = 0; b < layout.blocks && result == BlockResult::kOk; ++b) {
    int16_t* blk = blocks[b];
    const HuffmanTable& dc = *layout.dc[b];
    const int32_t* ac_fast = layout.ac[b]->fast;

    ensure();
    int diff = 0;
    const int32_t d = dc.fast[acc >> (64 - kLookBits)];
    if (d != 0 && !(d & kDcPending)) {
      consume(d & 0xFF);
      diff = d >> 16;
    } else {
      int s, length = 0;
      if (d != 0) {
        length = d & 0xFF;
        s = (d >> 8) & 0x7F;
      } else {
        s = decode_long_code(acc, dc, &length);
      }
      if (s < 0) {
        result = BlockResult::kBadCode;
        break;
      }
      consume(length);
      if (s) diff = receive_extend(s);
    }
    // Broken data can push the prediction anywhere; wrap instead of
    // overflowing.
    int& p = prediction[layout.component[b]];
    p = int(uint32_t(p) + uint32_t(diff));
    blk[0] = int16_t(p);

    bool any = false;
    for (int k = 1; k < 64;) {
      ensure();
      const int32_t f = ac_fast[acc >> (64 - kLookBits)];
      consume(f & 0xFF);
      const int run = (f >> 8) & 0xFF;
      if (k + run <= 63) {
        k += run;
        blk[kNatural[k]] = int16_t(f >> 16);
        any = true;
        ++k;
        continue;
      }
      // Past the end: the end of the block, a code the table does not
      // finish, or a run that breaks out of the block.
      if (run == (kAcEndOfBlock >> 8)) break;
      int rs;
      if (run == (kAcPending >> 8)) {
        rs = (f >> 16) & 0xFF;
      } else if (run == (kAcLong >> 8)) {
        int length = 0;
        rs = decode_long_code(acc, *layout.ac[b], &length);
        if (rs < 0) {
          result = BlockResult::kBadCode;
          break;
        }
        consume(length);
      } else {
        result = BlockResult::kBadPosition;
        break;
      }
      const int size_bits = rs & 15;
      if (size_bits == 0) {
        if ((rs >> 4) == 15) {
          k += 16;
          continue;
        }
        break;  // end of block
      }
      k += rs >> 4;
      if (k > 63) {
        result = BlockResult::kBadPosition;
        break;
      }
      blk[kNatural[k]] = int16_t(receive_extend(size_bits));
      any = true;
      ++k;
    }
    has_ac[b] = any;
  }
  br.acc = acc;
  br.bits = bits;
  br.pos = pos;
  return result;
}

struct FrameComponent {
  int id = 0;
  int h = 1;
  int v = 1;
  int quant_table = 0;
  int dc_table = 0;
  int ac_table = 0;
};

struct Frame {
  int width = 0;
  int height = 0;
  int hmax = 1;
  int vmax = 1;
  int mcus_across = 0;
  int mcus_down = 0;
  FrameComponent components[3];
};

// ---------------------------------------------------------------------------
// Block sinks: what the entropy decoder hands each block to.

// Sample memory kept from one decode to the next (module state of the
// library's one thread, like the spare pixel buffer): every byte of a band is
// written by the inverse DCT before the colour conversion reads it, so the
// bands are neither cleared nor given back between pictures.
struct SampleBand {
  std::unique_ptr<uint8_t[]> bytes;
  size_t capacity = 0;

  bool reserve(size_t n) {
    if (n <= capacity) return true;
    bytes.reset(new (std::nothrow) uint8_t[n]);
    capacity = bytes ? n : 0;
    return bytes != nullptr;
  }
};
SampleBand g_bands[3];
std::vector<int16_t> g_moves;  // the colour conversion's scratch

// Inverse DCT into one MCU row of samples per component, then pixels. Blocks
// with AC coefficients are transformed two at a time (see idct_float_pair):
// one waits for the next, and the last of an MCU goes alone.
class PixelSink {
 public:
  bool begin(const Frame& frame, const uint16_t (*quant)[64]) {
    static const char* const kMemoryMessages[3] = {
        "Error - insufficient memory to hold decoded Y component\n",
        "Error - insufficient memory to hold decoded Cb component\n",
        "Error - insufficient memory to hold decoded Cr component\n"};
    frame_ = &frame;
    width_ = frame.width;
    height_ = frame.height;
    for (int c = 0; c < 3; ++c) {
      const FrameComponent& fc = frame.components[c];
      stride_[c] = frame.mcus_across * fc.h * 8;
      if (!g_bands[c].reserve(size_t(stride_[c]) * size_t(fc.v) * 8)) {
        report("%s", kMemoryMessages[c]);
        return false;
      }
      jxp::idct_make_multipliers(quant[fc.quant_table], multipliers_[c]);
    }
    // The pixels go into the spare buffer when there is one: every byte is
    // written by the colour conversion, so only a longer picture's extra
    // bytes are initialised first.
    rgb_ = std::move(g_spare_pixels);
    try {
      rgb_.resize(size_t(frame.width) * size_t(frame.height) * 3);
    } catch (const std::bad_alloc&) {
      jxp::report("%s", "Insufficient memory for the rgb data\n");
      return false;
    }
    bgr_ = jxp::parameters().byte_order != 0;
    return true;
  }

  // blk stays valid until end_mcu.
  void block(int c, int bx, int, int by, const int16_t* blk, bool has_ac) {
    uint8_t* out = g_bands[c].bytes.get() + size_t(by) * 8 * size_t(stride_[c]) + size_t(bx) * 8;
    if (!has_ac) {
      jxp::idct_dc_only(blk[0], multipliers_[c], out, stride_[c]);
      return;
    }
    const jxp::IdctBlock job{blk, multipliers_[c], out, stride_[c]};
    if (!waiting_) {
      waiting_ = true;
      waiting_job_ = job;
      return;
    }
    jxp::idct_float_pair(waiting_job_, job);
    waiting_ = false;
  }

  void end_mcu() {
    if (!waiting_) return;
    const jxp::IdctBlock& j = waiting_job_;
    jxp::idct_float(j.coefficients, j.multipliers, j.out, j.stride);
    waiting_ = false;
  }

  void end_row(int mcu_y) {
    const Frame& f = *frame_;
    const int y0 = mcu_y * 8 * f.vmax;
    jxp::ColourBand band;
    for (int c = 0; c < 3; ++c) {
      band.planes[c] = g_bands[c].bytes.get();
      band.strides[c] = size_t(stride_[c]);
      band.fx[c] = f.hmax / f.components[c].h;
      band.fy[c] = f.vmax / f.components[c].v;
    }
    const size_t row_bytes = size_t(f.width) * 3;
    jxp::colour_convert(band, std::min(8 * f.vmax, f.height - y0), f.width, bgr_,
                        rgb_.data() + size_t(y0) * row_bytes, row_bytes, &g_moves);
  }

  std::vector<uint8_t>& rgb() { return rgb_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  const Frame* frame_ = nullptr;  // the decoder's, while it decodes
  int width_ = 0;
  int height_ = 0;
  int stride_[3] = {};
  float multipliers_[3][64] = {};
  bool waiting_ = false;
  jxp::IdctBlock waiting_job_{};
  std::vector<uint8_t> rgb_;
  bool bgr_ = true;
};

// Keeps every block's quantised coefficients.
class CoefficientSink {
 public:
  bool begin(const Frame& frame, const uint16_t (*quant)[64]) {
    out_.width = frame.width;
    out_.height = frame.height;
    for (int c = 0; c < 3; ++c) {
      const FrameComponent& fc = frame.components[c];
      JxpCoefficients::Component& oc = out_.components[c];
      oc.h = fc.h;
      oc.v = fc.v;
      oc.blocks_across = frame.mcus_across * fc.h;
      oc.blocks_down = frame.mcus_down * fc.v;
      std::memcpy(oc.quant, quant[fc.quant_table], sizeof oc.quant);
      if (!jxp::allocate(oc.blocks, size_t(oc.blocks_across) * size_t(oc.blocks_down) * 64,
                         int16_t(0), "Insufficient memory for the coefficients\n")) {
        return false;
      }
    }
    return true;
  }
  void block(int c, int bx, int mcu_y, int by, const int16_t* blk, bool) {
    JxpCoefficients::Component& oc = out_.components[c];
    const size_t row = size_t(mcu_y) * size_t(oc.v) + size_t(by);
    std::memcpy(&oc.blocks[(row * size_t(oc.blocks_across) + size_t(bx)) * 64], blk,
                64 * sizeof(int16_t));
  }
  void end_mcu() {}
  void end_row(int) {}
  JxpCoefficients& coefficients() { return out_; }

 private:
  JxpCoefficients out_;
};

// ---------------------------------------------------------------------------
// The marker parser and the scan loop.

class JpegDecoder {
 public:
  JpegDecoder(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

  template <typename Sink>
  bool decode(Sink& sink);

 private:
  int past_end() {
    report("Error - decoder has gone past end of file\n");
    return fail(JXP_ERR_CORRUPT);
  }
  bool read_start();
  bool next_marker(int* marker);
  bool read_segment(int marker, ByteReader* segment);
  bool segment_too_short(int marker) {
    report("Error - marker 0x%X segment is too short\n", marker);
    return fail(JXP_ERR_CORRUPT);
  }
  // length: the segment's length field (its body and the two length bytes).
  bool bad_length(int marker, size_t length) {
    report("Error - marker 0x%X has an invalid length of %0d\n", marker, int(length));
    return fail(JXP_ERR_CORRUPT);
  }
  bool read_quantisation(ByteReader segment);
  bool read_huffman(ByteReader segment);
  bool read_restart_interval(ByteReader segment);
  bool read_frame(ByteReader segment);
  bool read_scan_header(ByteReader segment);
  template <typename Sink>
  bool decode_scan(Sink& sink);
  bool read_restart_marker(BitReader& br, int expected);

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  uint16_t quant_[4][64] = {};  // natural order
  bool quant_defined_[4] = {};
  HuffmanTable dc_[4];
  HuffmanTable ac_[4];
  int restart_interval_ = 0;
  Frame frame_;
};

bool JpegDecoder::read_start() {
  if (size_ < 2) return past_end();
  if (data_[0] != 0xFF || data_[1] != kSOI) {
    report("Error - expecting SOI marker, instead found 0x%X\n", data_[0] << 8 | data_[1]);
    return fail(JXP_ERR_CORRUPT);
  }
  if (size_ < 6) return past_end();
  if (data_[2] != 0xFF || data_[3] != kAPP0) {
    report("Error - expecting APP0 marker, instead found 0x%X\n", data_[2] << 8 | data_[3]);
    return fail(JXP_ERR_CORRUPT);
  }
  const size_t length = size_t(data_[4] << 8 | data_[5]);
  static const char kIdentifier[5] = {'J', 'F', 'I', 'F', 0};
  if (length < 2 + sizeof kIdentifier) {
    report("Error - first APP0 marker is invalid\n");
    return fail(JXP_ERR_CORRUPT);
  }
  if (length > size_ - 4) return past_end();
  if (std::memcmp(data_ + 6, kIdentifier, sizeof kIdentifier) != 0) {
    report("Error - not a JFIF file\n");
    return fail(JXP_ERR_CORRUPT);
  }
  pos_ = 4 + length;
  return true;
}

bool JpegDecoder::next_marker(int* marker) {
  if (pos_ >= size_) return past_end();
  if (data_[pos_] != 0xFF) {
    report("Error - expected byte 0xFF, found 0x%X\n", data_[pos_]);
    report("Error - a marker was expected, but not found\n");
    return fail(JXP_ERR_CORRUPT);
  }
  // Any number of 0xFF fill bytes may come before the marker code.
  while (pos_ < size_ && data_[pos_] == 0xFF) ++pos_;
  if (pos_ >= size_) return past_end();
  *marker = data_[pos_++];
  return true;
}

bool JpegDecoder::read_segment(int marker, ByteReader* segment) {
  if (size_ - pos_ < 2) return past_end();
  const size_t length = size_t(data_[pos_] << 8 | data_[pos_ + 1]);
  if (length < 2) return bad_length(marker, length);
  if (length > size_ - pos_) return past_end();
  *segment = ByteReader(data_ + pos_ + 2, length - 2);
  pos_ += length;
  return true;
}

bool JpegDecoder::read_quantisation(ByteReader segment) {
  while (!segment.at_end()) {
    const int pq_tq = segment.read_u8();
    if (pq_tq > 15) {
      report("Error - quantisation table must be 8 bits, found a Pq of %0d\n", pq_tq >> 4);
      return fail(JXP_ERR_CORRUPT);
    }
    const int id = pq_tq & 15;
    if (id > 3) {
      report("Error - quantisation table id must be in range 0 to 3, found %0d\n", id);
      return fail(JXP_ERR_CORRUPT);
    }
    uint8_t values[64];
    if (!segment.read_bytes(values, sizeof values)) return segment_too_short(kDQT);
    for (int k = 0; k < 64; ++k) quant_[id][kNatural[k]] = values[k];
    quant_defined_[id] = true;
  }
  return true;
}

bool JpegDecoder::read_huffman(ByteReader segment) {
  while (!segment.at_end()) {
    const int tc_th = segment.read_u8();
    const int table_class = tc_th >> 4;
    const int id = tc_th & 15;
    if (table_class > 1) {
      report("Error - table class can only have a value of 0 or 1, found %0d\n", table_class);
      return fail(JXP_ERR_CORRUPT);
    }
    if (id > 3) {
      report("Error - Huffman table id must be in range 0 to 3, found %0d\n", id);
      return fail(JXP_ERR_CORRUPT);
    }
    uint8_t counts[16];
    if (!segment.read_bytes(counts, sizeof counts)) return segment_too_short(kDHT);
    int total = 0;
    for (uint8_t n : counts) total += n;
    if (total > 256) {
      report("Error - Huffman table has %0d codes, at most 256 allowed\n", total);
      return fail(JXP_ERR_CORRUPT);
    }
    HuffmanTable& table = table_class == 0 ? dc_[id] : ac_[id];
    table.defined = false;
    if (!segment.read_bytes(table.values, size_t(total))) return segment_too_short(kDHT);
    if (table_class == 0) {
      // A DC value is the bit count of the difference that follows.
      for (int i = 0; i < total; ++i) {
        if (table.values[i] > 15) {
          report("Error - DC Huffman table %0d has a value of %0d, above 15\n", id,
                 table.values[i]);
          return fail(JXP_ERR_CORRUPT);
        }
      }
    }
    if (!build_huffman(&table, counts, table_class == 1)) {
      report("Error - Huffman table %0d has invalid code lengths\n", id);
      return fail(JXP_ERR_CORRUPT);
    }
  }
  return true;
}

bool JpegDecoder::read_restart_interval(ByteReader segment) {
  if (segment.size() != 2) return bad_length(kDRI, segment.size() + 2);
  restart_interval_ = segment.read_be16();
  return true;
}

bool JpegDecoder::read_frame(ByteReader segment) {
  const int precision = segment.read_u8();
  const int height = segment.read_be16();
  const int width = segment.read_be16();
  const int count = segment.read_u8();
  if (!segment.ok()) return segment_too_short(kSOF0);
  if (precision != 8) {
    report("Error - 8 bit precision allowed only, found %0d\n", precision);
    return fail(JXP_ERR_UNSUPPORTED);
  }
  if (count != 3) {
    report("Error - 3 components allowed only, found %0d\n", count);
    return fail(JXP_ERR_UNSUPPORTED);
  }
  if (segment.remaining() != 9) return bad_length(kSOF0, segment.size() + 2);
  static const char* const kIdMessages[3] = {
      "Error - the first component (Y) should have an id of 1, found %0d\n",
      "Error - the second component (Cb) should have an id of 2, found %0d\n",
      "Error - the third component (Cr) should have an id of 3, found %0d\n"};
  Frame f;
  f.width = width;
  f.height = height;
  int blocks = 0;
  for (int c = 0; c < 3; ++c) {
    FrameComponent& fc = f.components[c];
    fc.id = segment.read_u8();
    const int hv = segment.read_u8();
    fc.h = hv >> 4;
    fc.v = hv & 15;
    fc.quant_table = segment.read_u8();
    if (fc.id != c + 1) {
      report(kIdMessages[c], fc.id);
      return fail(JXP_ERR_CORRUPT);
    }
    if (fc.h < 1 || fc.h > 4 || fc.v < 1 || fc.v > 4) {
      report("Error - component %0d has invalid sampling factors %0dx%0d\n", fc.id, fc.h, fc.v);
      return fail(JXP_ERR_CORRUPT);
    }
    if (fc.quant_table > 3) {
      report("Error - quantisation table id must be in range 0 to 3, found %0d\n", fc.quant_table);
      return fail(JXP_ERR_CORRUPT);
    }
    f.hmax = std::max(f.hmax, fc.h);
    f.vmax = std::max(f.vmax, fc.v);
    blocks += fc.h * fc.v;
  }
  if (blocks > kMaxBlocksPerMcu) {
    report("Error - %0d blocks in an MCU, at most %0d allowed\n", blocks, kMaxBlocksPerMcu);
    return fail(JXP_ERR_CORRUPT);
  }
  // Subsampled components are enlarged by whole factors only.
  for (const FrameComponent& fc : f.components) {
    if (f.hmax % fc.h != 0 || f.vmax % fc.v != 0) {
      report("Error - sampling factors %0dx%0d of component %0d are not supported\n", fc.h, fc.v,
             fc.id);
      return fail(JXP_ERR_UNSUPPORTED);
    }
  }
  if (width == 0 || height == 0) {
    report("Error - image size %0d x %0d is invalid\n", width, height);
    return fail(JXP_ERR_CORRUPT);
  }
  if (int64_t(width) * int64_t(height) > kJxpMaxPixels) {
    report("Error - image of %0d x %0d pixels is too large\n", width, height);
    return fail(JXP_ERR_UNSUPPORTED);
  }
  f.mcus_across = (width + 8 * f.hmax - 1) / (8 * f.hmax);
  f.mcus_down = (height + 8 * f.vmax - 1) / (8 * f.vmax);
  frame_ = f;
  return true;
}

bool JpegDecoder::read_scan_header(ByteReader segment) {
  const int count = segment.read_u8();
  if (!segment.ok()) return segment_too_short(kSOS);
  if (count != 3) {
    report("Error - expected 3 components in the scan, found %0d\n", count);
    return fail(JXP_ERR_UNSUPPORTED);
  }
  if (segment.remaining() != 2 * 3 + 3) return bad_length(kSOS, segment.size() + 2);
  for (int c = 0; c < 3; ++c) {
    FrameComponent& fc = frame_.components[c];
    const int id = segment.read_u8();
    const int tables = segment.read_u8();
    if (id != c + 1) {
      report("Error - expected a component id of %0d in the scan, found %0d\n", c + 1, id);
      return fail(JXP_ERR_CORRUPT);
    }
    const int dc = tables >> 4;
    const int ac = tables & 15;
    if (dc > 3 || !dc_[dc].defined) {
      report("Error - DC Huffman table %0d has not been defined\n", dc);
      return fail(JXP_ERR_CORRUPT);
    }
    if (ac > 3 || !ac_[ac].defined) {
      report("Error - AC Huffman table %0d has not been defined\n", ac);
      return fail(JXP_ERR_CORRUPT);
    }
    if (!quant_defined_[fc.quant_table]) {
      report("Error - quantisation table %0d has not been defined\n", fc.quant_table);
      return fail(JXP_ERR_CORRUPT);
    }
    fc.dc_table = dc;
    fc.ac_table = ac;
  }
  const int ss = segment.read_u8();
  const int se = segment.read_u8();
  const int ah_al = segment.read_u8();
  if (ss != 0 || se != 63 || ah_al != 0) {
    report("Error - last 3 bytes of scan header have invalid values\n");
    return fail(JXP_ERR_CORRUPT);
  }
  return true;
}

bool JpegDecoder::read_restart_marker(BitReader& br, int expected) {
  const size_t p = br.next_byte();
  if (size_ - p < 2) return past_end();
  const int b0 = data_[p];
  const int b1 = data_[p + 1];
  if (b0 != 0xFF || b1 < kRST0 || b1 > kRST0 + 7) {
    report("Error - expected an RSTm marker, found 0x%X\n", b0 << 8 | b1);
    return fail(JXP_ERR_CORRUPT);
  }
  if (b1 - kRST0 != expected) {
    report("Error - expected restart marker RST%0d, found RST%0d\n", expected, b1 - kRST0);
    return fail(JXP_ERR_CORRUPT);
  }
  br.restart(p + 2);
  return true;
}

template <typename Sink>
bool JpegDecoder::decode_scan(Sink& sink) {
  const Frame& f = frame_;
  const uint64_t mcus = uint64_t(f.mcus_across) * uint64_t(f.mcus_down);
  int blocks_per_mcu = 0;
  for (const FrameComponent& fc : f.components) blocks_per_mcu += fc.h * fc.v;
  // Every block takes at least two bits: a frame larger than the data can
  // hold is refused before anything is allocated for it.
  if (mcus * uint64_t(blocks_per_mcu) * kMinBitsPerBlock > uint64_t(size_ - pos_) * 8) {
    report("Error - the scan data is too short for a %0d x %0d image\n", f.width, f.height);
    return fail(JXP_ERR_CORRUPT);
  }
  if (!sink.begin(f, quant_)) return fail(JXP_ERR_MEMORY);

  const uint64_t dot_every = mcus >= 40 ? mcus / 40 : 0;
  BitReader br(data_, size_, pos_);
  int prediction[3] = {0, 0, 0};
  int next_restart = 0;
  uint64_t done = 0;
  McuLayout layout;
  struct Place {
    int component, bx, by;
  } places[kMaxBlocksPerMcu];
  for (int c = 0; c < 3; ++c) {
    const FrameComponent& fc = f.components[c];
    for (int by = 0; by < fc.v; ++by) {
      for (int bx = 0; bx < fc.h; ++bx) {
        places[layout.blocks] = {c, bx, by};
        layout.component[layout.blocks] = c;
        layout.dc[layout.blocks] = &dc_[fc.dc_table];
        layout.ac[layout.blocks] = &ac_[fc.ac_table];
        ++layout.blocks;
      }
    }
  }
  alignas(16) int16_t blocks[kMaxBlocksPerMcu][64];
  bool has_ac[kMaxBlocksPerMcu];
  for (int my = 0; my < f.mcus_down; ++my) {
    for (int mx = 0; mx < f.mcus_across; ++mx) {
      const BlockResult result = decode_mcu(br, layout, prediction, blocks, has_ac);
      if (result != BlockResult::kOk) {
        if (result == BlockResult::kBadCode) report("Error - Huffman decode failed\n");
        report("Error - decode DCT coefficients failed\n");
        report("Error - decoding MCU failed\n");
        return fail(JXP_ERR_CORRUPT);
      }
      for (int b = 0; b < layout.blocks; ++b) {
        const Place& at = places[b];
        const int h = f.components[at.component].h;
        sink.block(at.component, mx * h + at.bx, my, at.by, blocks[b], has_ac[b]);
      }
      sink.end_mcu();
      if (br.bits < 0) {
        // The MCU used bits that are not there: the data ended, or a marker
        // stands inside the entropy-coded data.
        if (br.stop == BitStop::kMarker) {
          report("Error - get bit expected a stuffed byte of 0, found 0x%X\n", data_[br.pos + 1]);
        } else {
          report("Error - decoder has gone past end of file\n");
        }
        report("Error - get bit failed\n");
        report("Error - decoding MCU failed\n");
        return fail(JXP_ERR_CORRUPT);
      }
      ++done;
      if (dot_every && done % dot_every == 0 && done / dot_every <= 40) report(".");
      if (restart_interval_ && done % uint64_t(restart_interval_) == 0 && done < mcus) {
        if (!read_restart_marker(br, next_restart)) return false;
        next_restart = (next_restart + 1) & 7;
        prediction[0] = prediction[1] = prediction[2] = 0;
      }
    }
    sink.end_row(my);
  }
  pos_ = br.next_byte();
  return true;
}

template <typename Sink>
bool JpegDecoder::decode(Sink& sink) {
  if (!read_start()) return false;
  bool have_frame = false;
  bool have_scan = false;
  for (;;) {
    int marker = 0;
    if (!next_marker(&marker)) return false;
    if (have_frame && marker == kEOI) {
      if (!have_scan) {
        report("Error - no scan before the end of the image\n");
        return fail(JXP_ERR_CORRUPT);
      }
      return true;
    }
    if (!have_frame && ((marker >= 0xC1 && marker <= 0xC3) || (marker >= 0xC5 && marker <= 0xCF))) {
      report("Error - this programme can not decode a frame of type 0x%X\n", marker);
      return fail(JXP_ERR_UNSUPPORTED);
    }
    ByteReader segment;
    if (!read_segment(marker, &segment)) return false;
    bool ok = true;
    if (marker == kDQT) {
      ok = read_quantisation(segment);
    } else if (marker == kDHT) {
      ok = read_huffman(segment);
    } else if (marker == kDRI) {
      ok = read_restart_interval(segment);
    } else if (marker == kSOF0 && !have_frame) {
      ok = read_frame(segment);
      have_frame = ok;
    } else if (marker == kSOS && have_frame) {
      ok = read_scan_header(segment) && decode_scan(sink);
      have_scan = ok;
    } else {
      report("Found unrecognised marker (0x%0X) of length %0d. Skipping\n\n", marker,
             int(segment.size() + 2));
    }
    if (!ok) return false;
  }
}

}  // namespace

namespace {

// The decoder's tables take about 100 KB: they live on the heap.
template <typename Sink>
bool run_decoder(const uint8_t* data, size_t size, Sink& sink) {
  std::unique_ptr<JpegDecoder> decoder(new (std::nothrow) JpegDecoder(data, size));
  if (!decoder) {
    report("Insufficient memory for internal data\n");
    fail(JXP_ERR_MEMORY);
  } else if (decoder->decode(sink)) {
    return true;
  }
  report("Error decoding file\n");
  return false;
}

}  // namespace

int JXP_decode_jpeg(JxpPicture* picture, const uint8_t* data, size_t size) {
  PixelSink sink;
  const bool decoded = run_decoder(data, size, sink);
  if (decoded) {
    picture->pixels.swap(sink.rgb());
    picture->width = sink.width();
    picture->height = sink.height();
  }
  // The picture's old buffer, or the unfinished one, waits for the next decode.
  g_spare_pixels = std::move(sink.rgb());
  return decoded ? 1 : 0;
}

int JXP_decode_coefficients(JxpCoefficients* coefficients, const uint8_t* data, size_t size) {
  CoefficientSink sink;
  if (!run_decoder(data, size, sink)) return 0;
  *coefficients = std::move(sink.coefficients());
  return 1;
}
