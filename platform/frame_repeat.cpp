#include "platform/frame_repeat.h"

#include <atomic>
#include <cstring>

namespace plat::gfx {

namespace {
constexpr uint64_t kSeed = 0xCBF29CE484222325ull;
std::atomic<uint64_t> g_write_stamp{0};
}  // namespace

uint64_t next_write_stamp() { return ++g_write_stamp; }

void FrameRepeat::begin(bool picture_intact) {
  if (!picture_intact) forget();
  marked_ = true;
  unrepeatable_ = false;
  hash_ = kSeed;
  dry_ = shown_known_ && repeated_;
}

void FrameRepeat::mix_bytes(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  mix(size);
  for (; size >= 8; p += 8, size -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    mix(w);
  }
  uint64_t tail = 0;
  std::memcpy(&tail, p, size);
  mix(tail);
}

bool FrameRepeat::end_frame() {
  if (!marked_) {
    // A frame nobody marked (a race, a loading picture) is always shown,
    // and what it shows is not fingerprinted.
    forget();
    return true;
  }
  marked_ = false;
  const bool repeat = !unrepeatable_ && shown_known_ && hash_ == shown_hash_;
  if (dry_) {
    dry_ = false;
    if (!repeat) repeated_ = false;  // dropped: the next frame is drawn
    return false;
  }
  repeated_ = repeat;
  shown_hash_ = hash_;
  shown_known_ = !unrepeatable_;
  return true;
}

void FrameRepeat::forget() {
  shown_known_ = false;
  repeated_ = false;
  dry_ = false;
}

}  // namespace plat::gfx
