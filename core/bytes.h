// The bounds-checked little-endian reader and writer that every binary file
// and network format goes through.
//
// ByteReader is a cursor over (pointer, size) with a sticky failure flag: a
// read past the end returns zero, sets the flag and does not advance. Callers
// read a record, then check `ok()` once before acting on it. Counts read from
// the input are checked with `check_count` against both the bytes left and
// the table they index before anything is allocated or indexed.
//
// ByteWriter appends to a growable buffer; the `_checked` setters refuse
// values that do not fit their field, so our own mistakes are caught before
// they reach a file or a peer. Any thread; instances are not shared.
#pragma once
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/numeric.h"

class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const void* data, size_t size)
      : data_(static_cast<const uint8_t*>(data)), size_(size) {}

  bool ok() const { return !failed_; }
  bool failed() const { return failed_; }
  void fail() { failed_ = true; }
  size_t pos() const { return pos_; }
  size_t size() const { return size_; }
  size_t remaining() const { return size_ - pos_; }
  bool at_end() const { return pos_ == size_; }
  const uint8_t* data() const { return data_; }
  const uint8_t* cursor() const { return data_ + pos_; }

  // Moves to an absolute offset; an offset past the end fails.
  void seek(size_t offset) {
    if (offset > size_) {
      failed_ = true;
      return;
    }
    pos_ = offset;
  }
  void skip(size_t n) {
    if (!take(n)) return;
  }

  uint8_t read_u8() {
    const uint8_t* p = take(1);
    return p ? p[0] : 0;
  }
  int8_t read_s8() { return int8_t(read_u8()); }
  uint16_t read_le16() {
    const uint8_t* p = take(2);
    return p ? uint16_t(p[0] | p[1] << 8) : 0;
  }
  int16_t read_le_s16() { return int16_t(read_le16()); }
  uint32_t read_le32() {
    const uint8_t* p = take(4);
    return p ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
             : 0;
  }
  int32_t read_le_s32() { return int32_t(read_le32()); }
  uint64_t read_le64() {
    uint64_t lo = read_le32();
    uint64_t hi = read_le32();
    return failed_ ? 0 : lo | hi << 32;
  }
  float read_le_f32() { return std::bit_cast<float>(read_le32()); }
  // A float that must be finite to be used: a NaN or infinity fails the read.
  float read_le_f32_finite() {
    float f = read_le_f32();
    if (!std::isfinite(f)) {
      failed_ = true;
      return 0.0f;
    }
    return f;
  }
  // A float from a file that reaches the simulation: beyond
  // ±kFileFloatLimit (NaN and infinity included) fails the read.
  float read_le_f32_sane() {
    float f = read_le_f32();
    if (!file_float_ok(f)) {
      failed_ = true;
      return 0.0f;
    }
    return f;
  }
  double read_le_f64() { return std::bit_cast<double>(read_le64()); }

  uint16_t read_be16() {
    const uint8_t* p = take(2);
    return p ? uint16_t(p[0] << 8 | p[1]) : 0;
  }
  uint32_t read_be32() {
    const uint8_t* p = take(4);
    return p ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3])
             : 0;
  }

  // Copies n bytes; on a short input copies nothing, zero-fills and fails.
  bool read_bytes(void* out, size_t n) {
    const uint8_t* p = take(n);
    if (!p) {
      if (n) std::memset(out, 0, n);
      return false;
    }
    if (n) std::memcpy(out, p, n);
    return true;
  }
  // A view of the next n bytes (empty and failed when short).
  std::string_view read_view(size_t n) {
    const uint8_t* p = take(n);
    return p ? std::string_view(reinterpret_cast<const char*>(p), n) : std::string_view();
  }
  // A NUL-terminated text of at most max_len characters before its NUL. The
  // NUL is consumed. A text without its NUL within max_len + 1 bytes fails.
  std::string read_cstring(size_t max_len) {
    size_t limit = remaining() < max_len + 1 ? remaining() : max_len + 1;
    const void* nul = std::memchr(data_ + pos_, 0, limit);
    if (failed_ || !nul) {
      failed_ = true;
      return {};
    }
    size_t n = size_t(static_cast<const uint8_t*>(nul) - (data_ + pos_));
    std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n + 1;
    return s;
  }
  // A text in a fixed field of n bytes, cut at its first NUL.
  std::string read_fixed_string(size_t n) {
    std::string_view v = read_view(n);
    size_t end = v.find('\0');
    return std::string(v.substr(0, end));
  }

  // True when `count` elements of `element_size` bytes can still be read and
  // count does not exceed `table_max`; otherwise fails.
  bool check_count(uint64_t count, size_t element_size, uint64_t table_max = UINT64_MAX) {
    if (failed_ || count > table_max || (element_size && count > remaining() / element_size)) {
      failed_ = true;
      return false;
    }
    return true;
  }

 private:
  const uint8_t* take(size_t n) {
    if (failed_ || n > size_ - pos_) {
      failed_ = true;
      return nullptr;
    }
    const uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool failed_ = false;
};

class ByteWriter {
 public:
  std::vector<uint8_t>& buffer() { return buf_; }
  const std::vector<uint8_t>& buffer() const { return buf_; }
  size_t size() const { return buf_.size(); }

  void write_u8(uint8_t v) { buf_.push_back(v); }
  void write_le16(uint16_t v) {
    buf_.push_back(uint8_t(v));
    buf_.push_back(uint8_t(v >> 8));
  }
  void write_le32(uint32_t v) {
    for (int i = 0; i < 4; ++i) buf_.push_back(uint8_t(v >> (8 * i)));
  }
  void write_le64(uint64_t v) {
    write_le32(uint32_t(v));
    write_le32(uint32_t(v >> 32));
  }
  void write_le_s32(int32_t v) { write_le32(uint32_t(v)); }
  void write_le_f32(float v) { write_le32(std::bit_cast<uint32_t>(v)); }
  void write_le_f64(double v) { write_le64(std::bit_cast<uint64_t>(v)); }
  void write_be16(uint16_t v) {
    buf_.push_back(uint8_t(v >> 8));
    buf_.push_back(uint8_t(v));
  }
  void write_be32(uint32_t v) {
    for (int i = 3; i >= 0; --i) buf_.push_back(uint8_t(v >> (8 * i)));
  }
  void write_bytes(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    buf_.insert(buf_.end(), b, b + n);
  }
  void write_cstring(std::string_view s) {
    write_bytes(s.data(), s.size());
    buf_.push_back(0);
  }
  // A text in a fixed field of n bytes, NUL-padded; a text that does not fit
  // with its NUL returns false and writes nothing.
  bool write_fixed_string(std::string_view s, size_t n) {
    if (s.size() >= n) return false;
    write_bytes(s.data(), s.size());
    buf_.insert(buf_.end(), n - s.size(), 0);
    return true;
  }
  // Field-checked writes: false (and nothing written) when the value does not fit.
  bool write_u8_checked(uint64_t v) {
    if (v > 0xFF) return false;
    write_u8(uint8_t(v));
    return true;
  }
  bool write_le16_checked(uint64_t v) {
    if (v > 0xFFFF) return false;
    write_le16(uint16_t(v));
    return true;
  }
  bool write_le32_checked(uint64_t v) {
    if (v > 0xFFFFFFFFu) return false;
    write_le32(uint32_t(v));
    return true;
  }
  void patch_le32(size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) buf_.at(offset + size_t(i)) = uint8_t(v >> (8 * i));
  }

 private:
  std::vector<uint8_t> buf_;
};
