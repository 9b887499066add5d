// Answers per source address and in all, counted per second of the tick
// count. A fixed table of sources: a flood from many addresses only pushes
// the oldest out, it never grows the server.
#pragma once
#include <algorithm>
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

// What one client's messages make the server send (relays, broadcasts,
// answers, log lines), paid from one budget: bytes and messages, refilled
// with time up to a burst. A message is taken only while both are above
// zero; what it makes the server send is charged as it goes out, so one
// message may overdraw and the ones after it wait for the refill.
class SendBudget {
 public:
  static constexpr double kBytesPerSecond = 8 * 1024;
  static constexpr double kMessagesPerSecond = 200;
  static constexpr double kBurstSeconds = 4;
  // Messages refused in a row that make their sender a flooder.
  static constexpr uint32_t kRefusalsToDrop = 64;

  void reset(uint32_t now_ms) {
    bytes_ = kBytesPerSecond * kBurstSeconds;
    messages_ = kMessagesPerSecond * kBurstSeconds;
    last_ms_ = now_ms;
    refused_ = 0;
  }
  // True when a message of this client may be acted on at `now_ms`.
  bool admit(uint32_t now_ms) {
    const double seconds = double(now_ms - last_ms_) / 1000.0;
    last_ms_ = now_ms;
    bytes_ = std::min(kBytesPerSecond * kBurstSeconds, bytes_ + seconds * kBytesPerSecond);
    messages_ =
        std::min(kMessagesPerSecond * kBurstSeconds, messages_ + seconds * kMessagesPerSecond);
    if (bytes_ <= 0 || messages_ <= 0) {
      ++refused_;
      return false;
    }
    refused_ = 0;
    return true;
  }
  void charge(double bytes, double messages) {
    bytes_ -= bytes;
    messages_ -= messages;
  }
  bool flooding() const { return refused_ >= kRefusalsToDrop; }
  // Whether a message at `now_ms` would be refused (nothing changes).
  bool spent(uint32_t now_ms) const {
    const double seconds = double(now_ms - last_ms_) / 1000.0;
    return bytes_ + seconds * kBytesPerSecond <= 0 || messages_ + seconds * kMessagesPerSecond <= 0;
  }

 private:
  double bytes_ = kBytesPerSecond * kBurstSeconds;
  double messages_ = kMessagesPerSecond * kBurstSeconds;
  uint32_t last_ms_ = 0;
  uint32_t refused_ = 0;
};

// Lines for the operator about one kind of event: at most one in `gap_ms`,
// with the count of those not told since.
class NoteLimit {
 public:
  explicit NoteLimit(uint32_t gap_ms) : gap_ms_(gap_ms) {}
  // The number of events to tell now (this one included), or 0 to keep quiet.
  uint32_t admit(uint32_t now_ms) {
    ++untold_;
    if (told_ && now_ms - last_ms_ < gap_ms_) return 0;
    told_ = true;
    last_ms_ = now_ms;
    const uint32_t n = untold_;
    untold_ = 0;
    return n;
  }
  // Every event left untold, whatever the time.
  uint32_t take() {
    const uint32_t n = untold_;
    untold_ = 0;
    return n;
  }
  // Events left untold, once their gap has passed (0 otherwise).
  uint32_t flush(uint32_t now_ms) {
    if (untold_ == 0 || now_ms - last_ms_ < gap_ms_) return 0;
    last_ms_ = now_ms;
    const uint32_t n = untold_;
    untold_ = 0;
    return n;
  }

 private:
  uint32_t gap_ms_;
  uint32_t last_ms_ = 0;
  uint32_t untold_ = 0;
  bool told_ = false;
};

}  // namespace server
