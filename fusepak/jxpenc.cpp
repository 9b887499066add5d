/*
 * Builds picture files in memory: a BGR picture becomes a complete baseline JPEG, a byte mask a
 * run-length stream. For a JPEG the pixels become three padded float planes, the headers and
 * tables go into a ByteWriter, and then each MCU is transformed, quantised and Huffman-coded
 * through a BitWriter into the same ByteWriter. The two writers share one output, so the bit
 * writer has to be flushed before a marker is written directly. One HuffmanSpec feeds both the
 * table segment and the codes, which keeps the stream and its header in step. Grey pictures are
 * widened to BGR and take the same path; masks use none of the JPEG code.
 */
#include "fusepak/jxpenc.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "core/bytes.h"
#include "core/etrace.h"
#include "fusepak/jxp_internal.h"

namespace {

using jxp::kNatural;

// The usual quantisation tables at quality 50, natural order.
constexpr uint8_t kLuminanceQuant[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr uint8_t kChrominanceQuant[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// The usual Huffman tables: code counts per length 1..16, then the values.
struct HuffmanSpec {
  // counts[i] is the number of codes of length i + 1; their sum tells how many entries of `values`
  // are in use.
  uint8_t counts[16];
  // 162 entries fit the AC tables exactly. The DC tables fill 12, and the zeros after them are not
  // read because loops and writes follow the counts.
  uint8_t values[162];
};

// The values are bit sizes of a DC difference. With a quantiser of 1 the DC value spans about
// -1024 to 1020, so a difference stays below 2048 and 11 is the largest size needed.
constexpr HuffmanSpec kDcLuminance = {{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
                                      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
constexpr HuffmanSpec kDcChrominance = {{0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
                                        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
// An AC value holds the run of zeros before a coefficient in its high four bits and the
// coefficient's bit size in the low four: 0x32 is three zeros, then a 2-bit value. 0x00 ends the
// block and 0xF0 stands for sixteen zeros.
constexpr HuffmanSpec kAcLuminance = {
    {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
    {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
     0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
     0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
     0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
     0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
     0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
     0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
     0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
     0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
     0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
     0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}};
constexpr HuffmanSpec kAcChrominance = {
    {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
    {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
     0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
     0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
     0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
     0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
     0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
     0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
     0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
     0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
     0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
     0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}};

int spec_total(const HuffmanSpec& spec) {
  int total = 0;
  for (uint8_t n : spec.counts) total += n;
  return total;
}

// Code and length of every value of a table (length 0: the value has no code).
struct HuffmanCodes {
  // Codes are right-aligned, so leading zeros show only through the length: code 0 with length 2
  // is written as 00.
  uint16_t code[256] = {};
  uint8_t length[256] = {};
};

// Assigns canonical codes: consecutive numbers within a length, in the order of `values`. For
// kDcLuminance, value 0 gets 00, values 1 to 5 get 010 to 110, and value 6 gets 1110. A decoder
// rebuilds the same codes from the counts and values alone.
HuffmanCodes make_codes(const HuffmanSpec& spec) {
  HuffmanCodes codes;
  int code = 0;
  int k = 0;
  for (int l = 1; l <= 16; ++l) {
    for (int i = 0; i < spec.counts[l - 1]; ++i, ++k, ++code) {
      codes.code[spec.values[k]] = uint16_t(code);
      codes.length[spec.values[k]] = uint8_t(l);
    }
    // The shift also runs for lengths that have no codes; skipping it there would give the
    // following codes the wrong prefix.
    code <<= 1;
  }
  return codes;
}

// Entropy-coded data: bits most significant first, 0xFF stuffed with 0.
class BitWriter {
 public:
  // The ByteWriter is borrowed and must outlive this object.
  explicit BitWriter(ByteWriter* out) : out_(out) {}
  // Takes the low `count` bits of `bits`, highest first, and ignores the ones above. A count of 0
  // writes nothing.
  void put(uint32_t bits, int count) {
    for (int i = count - 1; i >= 0; --i) {
      byte_ = uint8_t(byte_ << 1 | ((bits >> i) & 1));
      if (++filled_ == 8) emit();
    }
  }
  // Pads the last byte with 1 bits.
  void flush() {
    while (filled_ != 0) put(1, 1);
  }

 private:
  // A 0xFF in the data would read as the start of a marker, so a zero follows it. Padded bytes
  // from flush come through here too and get the same treatment.
  void emit() {
    out_->write_u8(byte_);
    if (byte_ == 0xFF) out_->write_u8(0);
    byte_ = 0;
    filled_ = 0;
  }
  ByteWriter* out_;
  uint8_t byte_ = 0;
  // Bits waiting in byte_, 0 to 7 between calls; at 0 the output stands on a byte boundary.
  int filled_ = 0;
};

// The check is needed because put with length 0 would drop the symbol silently and leave the
// stream undecodable.
void put_symbol(BitWriter& bw, const HuffmanCodes& codes, int value) {
  if (codes.length[value] == 0) ETRACE_FATAL("jxpenc: no Huffman code for value 0x%X", value);
  bw.put(codes.code[value], codes.length[value]);
}

// The size category of a coefficient: the bits its magnitude needs. 0 gives 0, 1 and -1 give 1, -5
// gives 3.
int bit_count(int v) {
  int magnitude = v < 0 ? -v : v;
  int n = 0;
  while (magnitude) {
    ++n;
    magnitude >>= 1;
  }
  return n;
}

// The value's bits as T.81 codes them after its size: negative values as
// v - 1 in the low bits.
uint32_t value_bits(int v, int size) { return uint32_t(v < 0 ? v - 1 : v) & ((1u << size) - 1); }

// One component plane, padded to whole MCUs by repeating the last column and row.
struct Plane {
  // Also the distance between rows in `samples`, which are stored row by row.
  int width = 0;
  int height = 0;
  std::vector<float> samples;
  float at(int x, int y) const { return samples[size_t(y) * size_t(width) + size_t(x)]; }
};

// Separable 8 x 8 DCT: each row first, then each column of that result. out[v * 8 + u] has
// vertical frequency v and horizontal frequency u. A flat block of 138 gives 8 x 10 = 80 at out[0]
// and zero elsewhere, up to rounding.
void forward_dct(const float* in, int stride, double out[64]) {
  // Computed on the first call; the language makes the initialisation of a local static safe
  // across threads.
  static const auto basis = [] {
    std::array<double, 64> b{};
    for (int u = 0; u < 8; ++u) {
      // These factors make the transform orthonormal, so the coefficients can be divided by the
      // quantisation table with no further scaling.
      const double cu = u == 0 ? std::sqrt(0.125) : 0.5;
      for (int x = 0; x < 8; ++x)
        b[u * 8 + x] = cu * std::cos((2 * x + 1) * u * std::numbers::pi / 16);
    }
    return b;
  }();
  double rows[64];
  for (int y = 0; y < 8; ++y) {
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      // Subtracting 128 centres the samples on zero; the decoder adds it back.
      for (int x = 0; x < 8; ++x) s += basis[u * 8 + x] * (in[y * stride + x] - 128.0);
      rows[y * 8 + u] = s;
    }
  }
  for (int u = 0; u < 8; ++u) {
    for (int v = 0; v < 8; ++v) {
      double s = 0;
      for (int y = 0; y < 8; ++y) s += basis[v * 8 + y] * rows[y * 8 + u];
      out[v * 8 + u] = s;
    }
  }
}

// Quality 50 keeps the base table and 90 scales it to 20 percent, turning 16 into (320 + 50) / 100
// = 3. At 100 the scale is 0 and the clamp lifts each entry to 1, since a zero would later be a
// divisor. The upper clamp keeps entries within one byte. Quality must be at least 1 because it
// divides here.
void scale_quant(const uint8_t base[64], int quality, uint8_t out[64]) {
  const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
  for (int i = 0; i < 64; ++i) out[i] = uint8_t(std::clamp((base[i] * scale + 50) / 100, 1, 255));
}

// The segment length counts its own two bytes, the class byte, the 16 counts and the values: 31
// for a DC table, 181 for an AC one. In class_and_id the high digit is 0 for DC and 1 for AC, the
// low digit the table number.
void write_huffman_segment(ByteWriter& w, int class_and_id, const HuffmanSpec& spec) {
  const int total = spec_total(spec);
  w.write_be16(0xFFC4);
  w.write_be16(uint16_t(2 + 1 + 16 + total));
  w.write_u8(uint8_t(class_and_id));
  w.write_bytes(spec.counts, 16);
  w.write_bytes(spec.values, size_t(total));
}

}  // namespace

// `bgr` is read as tightly packed rows of width x 3 bytes, without padding between them.
std::vector<uint8_t> jxpenc_jpeg(const uint8_t* bgr, int width, int height,
                                 const JxpencOptions& options) {
  // 65535 is the most the two-byte size fields of the frame header can hold.
  if (width < 1 || width > 65535 || height < 1 || height > 65535 || !bgr) {
    ETRACE_FATAL("jxpenc: picture size %d x %d out of range", width, height);
  }
  if (options.quality < 1 || options.quality > 100 || options.restart_interval < 0 ||
      options.restart_interval > 65535) {
    ETRACE_FATAL("jxpenc: quality %d or restart interval %d out of range", options.quality,
                 options.restart_interval);
  }
  // h and v are the Y blocks across and down in one MCU, so 4:2:0 has MCUs of 16 x 16 pixels.
  const int h = options.sampling == JxpencSampling::k444 ? 1 : 2;
  const int v = options.sampling == JxpencSampling::k420 ? 2 : 1;
  // Rounds up to whole MCUs: a width of 17 with h = 2 gives (17 + 15) / 16 = 2.
  const int mcus_across = (width + 8 * h - 1) / (8 * h);
  const int mcus_down = (height + 8 * v - 1) / (8 * v);

  // Y at full size, Cb and Cr subsampled by averaging h x v pixels.
  Plane planes[3];
  planes[0].width = mcus_across * h * 8;
  planes[0].height = mcus_down * v * 8;
  for (int c = 1; c < 3; ++c) {
    planes[c].width = mcus_across * 8;
    planes[c].height = mcus_down * 8;
  }
  for (Plane& p : planes) p.samples.assign(size_t(p.width) * size_t(p.height), 0.0f);
  // Chroma is first computed for each padded pixel, then averaged down, so it needs buffers of the
  // size of the Y plane.
  std::vector<float> full_cb(size_t(planes[0].width) * size_t(planes[0].height));
  std::vector<float> full_cr(full_cb.size());
  for (int y = 0; y < planes[0].height; ++y) {
    for (int x = 0; x < planes[0].width; ++x) {
      // Clamping the position repeats the edge pixels into the padding. The frame header keeps the
      // true size, so a decoder crops the padding away.
      const uint8_t* px =
          bgr +
          (size_t(std::min(y, height - 1)) * size_t(width) + size_t(std::min(x, width - 1))) * 3;
      const double b = px[0], g = px[1], r = px[2];
      const size_t i = size_t(y) * size_t(planes[0].width) + size_t(x);
      planes[0].samples[i] = float(0.299 * r + 0.587 * g + 0.114 * b);
      // The weights of red, green and blue cancel out, so a grey pixel gives 128 in both chroma
      // planes.
      full_cb[i] = float(-0.168736 * r - 0.331264 * g + 0.5 * b + 128.0);
      full_cr[i] = float(0.5 * r - 0.418688 * g - 0.081312 * b + 128.0);
    }
  }
  for (int y = 0; y < planes[1].height; ++y) {
    for (int x = 0; x < planes[1].width; ++x) {
      double cb = 0, cr = 0;
      for (int dy = 0; dy < v; ++dy) {
        for (int dx = 0; dx < h; ++dx) {
          // Stays inside the full planes because the Y plane is exactly h times as wide and v
          // times as high as the chroma planes.
          const size_t i = size_t(y * v + dy) * size_t(planes[0].width) + size_t(x * h + dx);
          cb += full_cb[i];
          cr += full_cr[i];
        }
      }
      const size_t o = size_t(y) * size_t(planes[1].width) + size_t(x);
      planes[1].samples[o] = float(cb / (h * v));
      planes[2].samples[o] = float(cr / (h * v));
    }
  }

  uint8_t quant[2][64];
  scale_quant(kLuminanceQuant, options.quality, quant[0]);
  scale_quant(kChrominanceQuant, options.quality, quant[1]);

  ByteWriter w;
  w.write_be16(0xFFD8);
  // JFIF APP0: version 1.01, no density units, 1:1, no thumbnail.
  w.write_be16(0xFFE0);
  w.write_be16(16);
  // The fifth byte is the string's terminating zero, which belongs to the JFIF identifier.
  w.write_bytes("JFIF", 5);
  const uint8_t jfif[] = {1, 1, 0, 0, 1, 0, 1, 0, 0};
  w.write_bytes(jfif, sizeof jfif);
  for (int t = 0; t < 2; ++t) {
    w.write_be16(0xFFDB);
    w.write_be16(2 + 1 + 64);
    w.write_u8(uint8_t(t));
    // The tables are held in natural order but a JPEG stores them in zigzag order.
    for (int k = 0; k < 64; ++k) w.write_u8(quant[t][kNatural[k]]);
  }
  w.write_be16(0xFFC0);
  w.write_be16(2 + 6 + 3 * 3);
  w.write_u8(8);
  w.write_be16(uint16_t(height));
  w.write_be16(uint16_t(width));
  w.write_u8(3);
  // Three bytes per component: id, sampling factors, quantisation table. The Y factors are 0x22
  // for 4:2:0 and 0x21 for 4:2:2.
  const uint8_t frame_components[9] = {1, uint8_t(h << 4 | v), 0, 2, 0x11, 1, 3, 0x11, 1};
  w.write_bytes(frame_components, sizeof frame_components);
  write_huffman_segment(w, 0x00, kDcLuminance);
  write_huffman_segment(w, 0x10, kAcLuminance);
  write_huffman_segment(w, 0x01, kDcChrominance);
  write_huffman_segment(w, 0x11, kAcChrominance);
  if (options.restart_interval) {
    w.write_be16(0xFFDD);
    w.write_be16(4);
    w.write_be16(uint16_t(options.restart_interval));
  }
  w.write_be16(0xFFDA);
  w.write_be16(2 + 1 + 3 * 2 + 3);
  // Each component id is followed by its DC and AC table numbers. The closing 0, 63, 0 are the
  // values of a baseline scan: all coefficients at full precision.
  const uint8_t scan[10] = {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
  w.write_bytes(scan, sizeof scan);

  const HuffmanCodes dc_codes[2] = {make_codes(kDcLuminance), make_codes(kDcChrominance)};
  const HuffmanCodes ac_codes[2] = {make_codes(kAcLuminance), make_codes(kAcChrominance)};
  BitWriter bw(&w);
  int prediction[3] = {0, 0, 0};
  const int mcus = mcus_across * mcus_down;
  int restart = 0;
  for (int m = 0; m < mcus; ++m) {
    const int mx = m % mcus_across;
    const int my = m / mcus_across;
    for (int c = 0; c < 3; ++c) {
      // An MCU holds h x v blocks of Y, row by row, then one of Cb and one of Cr; for 4:2:0 that
      // makes six.
      const int ch = c == 0 ? h : 1;
      const int cv = c == 0 ? v : 1;
      const int t = c == 0 ? 0 : 1;
      for (int by = 0; by < cv; ++by) {
        for (int bx = 0; bx < ch; ++bx) {
          const Plane& p = planes[c];
          const int x0 = (mx * ch + bx) * 8;
          const int y0 = (my * cv + by) * 8;
          double coefficients[64];
          forward_dct(&p.samples[size_t(y0) * size_t(p.width) + size_t(x0)], p.width, coefficients);
          int q[64];
          for (int k = 0; k < 64; ++k) {
            const int n = kNatural[k];
            // q is in zigzag order while coefficients and tables are in natural order, hence the
            // two indices. lround takes halves away from zero.
            q[k] = int(std::lround(coefficients[n] / quant[t][n]));
          }
          // DC values are coded as the change from the previous block of the same component,
          // across MCU borders.
          const int diff = q[0] - prediction[c];
          prediction[c] = q[0];
          const int dc_size = bit_count(diff);
          put_symbol(bw, dc_codes[t], dc_size);
          if (dc_size) bw.put(value_bits(diff, dc_size), dc_size);
          int run = 0;
          for (int k = 1; k < 64; ++k) {
            if (q[k] == 0) {
              ++run;
              continue;
            }
            // Sixteen-zero symbols are written only once a non-zero coefficient turns up. A run of
            // 35 becomes two 0xF0 and leaves 3 for the next symbol.
            while (run > 15) {
              put_symbol(bw, ac_codes[t], 0xF0);
              run -= 16;
            }
            const int size = bit_count(q[k]);
            put_symbol(bw, ac_codes[t], run << 4 | size);
            bw.put(value_bits(q[k], size), size);
            run = 0;
          }
          // Zeros at the end collapse into one end-of-block symbol; a block whose last coefficient
          // is non-zero must not have one.
          if (run) put_symbol(bw, ac_codes[t], 0x00);
        }
      }
    }
    // Markers go between intervals, never after the last MCU. The flush comes first so that the
    // marker starts on a byte boundary, and its 0xFF goes straight to w to escape the stuffing.
    if (options.restart_interval && (m + 1) % options.restart_interval == 0 && m + 1 < mcus) {
      bw.flush();
      w.write_u8(0xFF);
      w.write_u8(uint8_t(0xD0 + restart));
      restart = (restart + 1) & 7;
      // A decoder resets its predictions at a restart marker, so the next differences must start
      // from zero as well.
      prediction[0] = prediction[1] = prediction[2] = 0;
    }
  }
  bw.flush();
  w.write_be16(0xFFD9);
  return std::move(w.buffer());
}

std::vector<uint8_t> jxpenc_grey_jpeg(const uint8_t* grey, int width, int height,
                                      const JxpencOptions& options) {
  // Stops sizes that would turn into huge values in the size_t product below; the upper limits are
  // left to jxpenc_jpeg.
  if (width < 1 || height < 1 || !grey) {
    ETRACE_FATAL("jxpenc: picture size %d x %d out of range", width, height);
  }
  std::vector<uint8_t> bgr(size_t(width) * size_t(height) * 3);
  for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
    bgr[i * 3] = bgr[i * 3 + 1] = bgr[i * 3 + 2] = grey[i];
  }
  return jxpenc_jpeg(bgr.data(), width, height, options);
}

// An empty mask is allowed, even with null values, and yields just the 10-byte header.
std::vector<uint8_t> jxpenc_mask(const uint8_t* values, int width, int height) {
  if (width < 0 || width > 65535 || height < 0 || height > 65535 || (!values && width && height)) {
    ETRACE_FATAL("jxpenc: mask size %d x %d out of range", width, height);
  }
  ByteWriter w;
  const uint8_t magic[6] = {'M', 'S', 'K', 1, 0, 0};
  w.write_bytes(magic, sizeof magic);
  w.write_be16(uint16_t(width));
  w.write_be16(uint16_t(height));
  // Runs of equal values, starting with 0; a run longer than 255 is split by
  // a run of 0 of the other value.
  const size_t total = size_t(width) * size_t(height);
  // The first run counts zeros, so a mask that starts with a non-zero value begins with a run of
  // length 0.
  bool current = false;
  size_t i = 0;
  while (i < total) {
    size_t run = 0;
    while (i + run < total && (values[i + run] != 0) == current) ++run;
    i += run;
    // 300 equal values become 255, 0, 45; a run of exactly 255 needs no split.
    while (run > 255) {
      w.write_u8(255);
      w.write_u8(0);
      run -= 255;
    }
    w.write_u8(uint8_t(run));
    current = !current;
  }
  return std::move(w.buffer());
}
