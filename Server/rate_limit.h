// Answers per source address and in all, counted per second of the tick
// count. A fixed table of sources: a flood from many addresses only pushes
// the oldest out, it never grows the server.
#pragma once
#include <array>
#include <cstdint>

namespace server {

class SourceRateLimit {
 public:
  SourceRateLimit(int per_source, int overall) : per_source_(per_source), overall_(overall) {}

  // True when an answer to `ip` may go out in the second of `now_ms`.
  bool admit(uint32_t ip, uint32_t now_ms) {
    const uint32_t second = now_ms / 1000;
    if (overall_second_ != second) {
      overall_second_ = second;
      overall_count_ = 0;
    }
    if (overall_count_ >= overall_) return false;
    Source* slot = nullptr;
    Source* oldest = &sources_[0];
    for (Source& s : sources_) {
      if (s.ip == ip && s.count > 0) slot = &s;
      if (s.second < oldest->second) oldest = &s;
    }
    if (!slot) {
      slot = oldest;
      *slot = Source{ip, second, 0};
    }
    if (slot->second != second) {
      slot->second = second;
      slot->count = 0;
    }
    if (slot->count >= per_source_) return false;
    ++slot->count;
    ++overall_count_;
    return true;
  }

 private:
  struct Source {
    uint32_t ip = 0;
    uint32_t second = 0;
    int count = 0;
  };
  int per_source_;
  int overall_;
  std::array<Source, 64> sources_{};
  uint32_t overall_second_ = 0;
  int overall_count_ = 0;
};

}  // namespace server
