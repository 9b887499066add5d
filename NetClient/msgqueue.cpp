#include "NetClient/msgqueue.h"

#include <chrono>
#include <cstring>

namespace netproto {

namespace {
constexpr auto kLockWait = std::chrono::milliseconds(100);
// The release looks at the clock at most this often (seconds).
constexpr double kReleaseStep = 0.005;
}  // namespace

MsgQueue::MsgQueue(size_t entries) : ring_(entries ? entries : 1) {}

bool MsgQueue::lock() { return mutex_.try_lock_for(kLockWait); }

void MsgQueue::reset() {
  if (!lock()) return;
  head_ = count_ = released_ = 0;
  budget_ = 0;
  mutex_.unlock();
}

int MsgQueue::count() {
  if (!lock()) return 0;
  const int n = int(released_);
  mutex_.unlock();
  return n;
}

int MsgQueue::stored() {
  if (!lock()) return 0;
  const int n = int(count_);
  mutex_.unlock();
  return n;
}

bool MsgQueue::peek(QueuedMessage* out) {
  if (!lock()) return false;
  const bool any = released_ > 0;
  if (any) *out = ring_[head_];
  mutex_.unlock();
  return any;
}

void MsgQueue::drop_oldest() {
  if (count_ == 0) return;
  --count_;
  head_ = (head_ + 1) % ring_.size();
  if (released_ > 0) --released_;
}

void MsgQueue::pop() {
  if (!lock()) return;
  drop_oldest();
  mutex_.unlock();
}

bool MsgQueue::push(int sender, Carrier carrier, ByteSpan data) {
  if (data.empty() || data.size() > kMaxUserMessageBytes) return false;
  if (!lock()) return false;
  if (count_ == ring_.size()) drop_oldest();
  QueuedMessage& e = ring_[(head_ + count_) % ring_.size()];
  e.sender = sender;
  e.carrier = carrier;
  e.length = int32_t(data.size());
  std::memcpy(e.data.data(), data.data(), data.size());
  ++count_;
  if (rate_ <= 0) ++released_;
  mutex_.unlock();
  return true;
}

void MsgQueue::set_release_rate(double bytes_per_second, double now) {
  if (!lock()) return;
  if (bytes_per_second > 0) {
    if (rate_ <= 0) {
      // Starting: nothing released yet counts as released by the rate.
      released_ = 0;
      budget_ = 0;
      time_base_ = now;
    }
    rate_ = bytes_per_second;
  } else {
    rate_ = 0;
    released_ = count_;
  }
  mutex_.unlock();
}

double MsgQueue::release_rate() {
  if (!lock()) return 0;
  const double r = rate_;
  mutex_.unlock();
  return r;
}

int MsgQueue::release_step(double now) {
  if (!mutex_.try_lock()) return 0;
  int released = 0;
  if (rate_ > 0) {
    if (released_ >= count_) {
      // Nothing waits: the budget does not pile up while idle.
      budget_ = 0;
    } else if (now - time_base_ > kReleaseStep) {
      budget_ += rate_ * (now - time_base_);
      while (released_ < count_) {
        const QueuedMessage& next = ring_[(head_ + released_) % ring_.size()];
        if (!(budget_ > double(next.length))) break;
        budget_ -= double(next.length);
        ++released_;
        ++released;
      }
      time_base_ = now;
    }
  }
  mutex_.unlock();
  return released;
}

}  // namespace netproto
