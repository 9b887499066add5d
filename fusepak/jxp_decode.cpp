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
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
constexpr int32_t kEndOfBlock = 1 << 12;

// The smallest number of bits one block can take (a DC code and an AC code
// of one bit each): a scan needs at least this much data per block.
constexpr uint64_t kMinBitsPerBlock = 2;

constexpr int kMaxBlocksPerMcu = 10;

struct HuffmanTable {
  bool defined = false;
  uint8_t values[256] = {};
  // Per code length l (1..16): the largest code, -1 when there are none; the
  // smallest code; and the offset that turns a code into its values index.
  int32_t maxcode[17] = {};
  int32_t mincode[17] = {};
  int32_t valoffset[17] = {};
  // (length << 8) | value for the codes of up to kLookBits bits, indexed by
  // the next kLookBits bits of input; 0 where the code is longer.
  uint16_t look[kLookSize] = {};
  // AC tables: (coefficient << 16) | (run << 8) | bits, when the code and its
  // extra bits together fit in kLookBits; kEndOfBlock | bits for the end-of-block
  // code; 0 otherwise.
  int32_t fast_ac[kLookSize] = {};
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
  std::memset(t->look, 0, sizeof t->look);
  std::memset(t->fast_ac, 0, sizeof t->fast_ac);
  for (int l = 1; l <= kLookBits; ++l) {
    for (int32_t c = t->mincode[l]; c <= t->maxcode[l]; ++c) {
      const uint8_t value = t->values[c + t->valoffset[l]];
      const int spare = kLookBits - l;
      for (int s = 0; s < (1 << spare); ++s) {
        const int index = int(c) << spare | s;
        t->look[index] = uint16_t(l << 8 | value);
        const int run = value >> 4;
        const int size = value & 15;
        if (is_ac && value == 0) t->fast_ac[index] = kEndOfBlock | l;
        if (is_ac && size && l + size <= kLookBits) {
          const uint32_t extra = uint32_t(index >> (spare - size)) & ((1u << size) - 1);
          t->fast_ac[index] = int32_t(uint32_t(extend(extra, size)) << 16) | run << 8 | (l + size);
        }
      }
    }
  }
  t->defined = true;
  return true;
}

enum class BitStop { kNone, kMarker, kEnd };

// The bit buffer over the entropy-coded data (see the file comment).
struct BitReader {
  const uint8_t* data;
  size_t size;
  size_t pos;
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

  void refill() {
    if (stop != BitStop::kNone) return;
    // Fast path (from ensure, so with fewer than 32 bits held): the next 8
    // bytes hold no 0xFF, so 4 to 7 whole bytes go in at once.
    if (bits < 32 && size - pos >= 8) {
      uint64_t word = 0;
      for (int i = 0; i < 8; ++i) word = word << 8 | data[pos + size_t(i)];
      const uint64_t inverted = ~word;
      const bool has_ff = ((inverted - 0x0101010101010101ull) & word & 0x8080808080808080ull) != 0;
      if (!has_ff) {
        const int n = (63 - bits) >> 3;  // whole bytes that fit
        acc |= (word >> (64 - 8 * n)) << (64 - bits - 8 * n);
        bits += 8 * n;
        pos += size_t(n);
        return;
      }
    }
    while (bits <= 56) {
      if (pos >= size) {
        stop = BitStop::kEnd;
        return;
      }
      const uint8_t b = data[pos];
      if (b == 0xFF) {
        if (pos + 1 >= size) {
          stop = BitStop::kEnd;
          return;
        }
        if (data[pos + 1] != 0) {
          stop = BitStop::kMarker;
          return;
        }
        pos += 2;
      } else {
        pos += 1;
      }
      acc |= uint64_t(b) << (56 - bits);
      bits += 8;
    }
  }
  // At least 32 bits ahead (a code of up to 16 bits and up to 15 extra bits).
  void ensure() {
    if (bits < 32) refill();
  }
  uint32_t peek(int n) const { return uint32_t(acc >> (64 - n)); }
  void skip(int n) {
    acc <<= n;
    bits -= n;
  }
  int receive_extend(int s) {
    const uint32_t v = peek(s);
    skip(s);
    return extend(v, s);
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

inline int decode_huffman(BitReader& br, const HuffmanTable& t) {
  const uint32_t e = t.look[br.peek(kLookBits)];
  if (e) {
    br.skip(int(e >> 8));
    return int(e & 0xFF);
  }
  const uint32_t code = br.peek(16);
  for (int l = kLookBits + 1; l <= 16; ++l) {
    const int32_t c = int32_t(code >> (16 - l));
    if (c <= t.maxcode[l] && c >= t.mincode[l]) {
      br.skip(l);
      return t.values[c + t.valoffset[l]];
    }
  }
  return -1;
}

enum class BlockResult { kOk, kBadCode, kBadPosition };

inline void clear_block(int16_t* blk) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < 64; i += 8) _mm_store_si128(reinterpret_cast<__m128i*>(blk + i), zero);
#else
  std::memset(blk, 0, 64 * sizeof(int16_t));
#endif
}

// Decodes one block's coefficients into blk (natural order, zeroed by the
// caller) and updates the component's DC prediction.
inline BlockResult decode_block(BitReader& br, const HuffmanTable& dc, const HuffmanTable& ac,
                                int* prediction, int16_t* blk, bool* has_ac) {
  br.ensure();
  const int s = decode_huffman(br, dc);
  if (s < 0) return BlockResult::kBadCode;
  const int diff = s ? br.receive_extend(s) : 0;
  // Broken data can push the prediction anywhere; wrap instead of overflowing.
  *prediction = int(uint32_t(*prediction) + uint32_t(diff));
  blk[0] = int16_t(*prediction);
  bool any = false;
  for (int k = 1; k < 64;) {
    br.ensure();
    const int32_t f = ac.fast_ac[br.peek(kLookBits)];
    if (f) {
      br.skip(f & 0xFF);
      if (f & kEndOfBlock) break;
      k += (f >> 8) & 15;
      if (k > 63) return BlockResult::kBadPosition;
      blk[kNatural[k]] = int16_t(f >> 16);
      any = true;
      ++k;
      continue;
    }
    const int rs = decode_huffman(br, ac);
    if (rs < 0) return BlockResult::kBadCode;
    const int run = rs >> 4;
    const int size = rs & 15;
    if (size == 0) {
      if (run == 15) {
        k += 16;
        continue;
      }
      break;  // end of block
    }
    k += run;
    if (k > 63) return BlockResult::kBadPosition;
    blk[kNatural[k]] = int16_t(br.receive_extend(size));
    any = true;
    ++k;
  }
  *has_ac = any;
  return BlockResult::kOk;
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

// Inverse DCT into one MCU row of samples per component, then pixels.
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
      if (!jxp::allocate(band_[c], size_t(stride_[c]) * size_t(fc.v) * 8, uint8_t(0),
                         kMemoryMessages[c])) {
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

  void block(int c, int bx, int, int by, const int16_t* blk, bool has_ac) {
    uint8_t* out = band_[c].data() + size_t(by) * 8 * size_t(stride_[c]) + size_t(bx) * 8;
    if (has_ac) {
      jxp::idct_float(blk, multipliers_[c], out, stride_[c]);
    } else {
      jxp::idct_dc_only(blk[0], multipliers_[c], out, stride_[c]);
    }
  }

  void end_row(int mcu_y) {
    const Frame& f = *frame_;
    const int y0 = mcu_y * 8 * f.vmax;
    jxp::ColourBand band;
    for (int c = 0; c < 3; ++c) {
      band.planes[c] = band_[c].data();
      band.strides[c] = size_t(stride_[c]);
      band.fx[c] = f.hmax / f.components[c].h;
      band.fy[c] = f.vmax / f.components[c].v;
    }
    const size_t row_bytes = size_t(f.width) * 3;
    jxp::colour_convert(band, std::min(8 * f.vmax, f.height - y0), f.width, bgr_,
                        rgb_.data() + size_t(y0) * row_bytes, row_bytes, &moves_);
  }

  std::vector<uint8_t>& rgb() { return rgb_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  const Frame* frame_ = nullptr;  // the decoder's, while it decodes
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> band_[3];
  int stride_[3] = {};
  float multipliers_[3][64] = {};
  std::vector<uint8_t> rgb_;
  std::vector<int16_t> moves_;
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
  alignas(16) int16_t blk[64];
  for (int my = 0; my < f.mcus_down; ++my) {
    for (int mx = 0; mx < f.mcus_across; ++mx) {
      for (int c = 0; c < 3; ++c) {
        const FrameComponent& fc = f.components[c];
        const HuffmanTable& dc = dc_[fc.dc_table];
        const HuffmanTable& ac = ac_[fc.ac_table];
        for (int by = 0; by < fc.v; ++by) {
          for (int bx = 0; bx < fc.h; ++bx) {
            clear_block(blk);
            bool has_ac = false;
            const BlockResult result = decode_block(br, dc, ac, &prediction[c], blk, &has_ac);
            if (result != BlockResult::kOk) {
              if (result == BlockResult::kBadCode) report("Error - Huffman decode failed\n");
              report("Error - decode DCT coefficients failed\n");
              report("Error - decoding MCU failed\n");
              return fail(JXP_ERR_CORRUPT);
            }
            sink.block(c, mx * fc.h + bx, my, by, blk, has_ac);
          }
        }
      }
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
