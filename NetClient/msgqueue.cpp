/*
 * Keeps messages in a mutex-guarded ring where head_ marks the oldest entry and the first
 * released_ of the count_ stored ones are visible to readers. push writes behind the newest entry,
 * release_step moves the released boundary forward as a byte budget allows, and peek copies the
 * head without removing it, so a reader follows it with pop.
 */
#include "NetClient/msgqueue.h"

#include <cstring>

namespace netproto {

namespace {
// The release looks at the clock at most this often (seconds).
constexpr double kReleaseStep = 0.005;
}  // namespace

// A size of 0 becomes 1, since the index arithmetic takes remainders by ring_.size().
MsgQueue::MsgQueue(size_t entries) : ring_(entries ? entries : 1) {}

void MsgQueue::reset() {
  std::lock_guard<std::mutex> hold(mutex_);
  head_ = count_ = released_ = 0;
  budget_ = 0;
}

int MsgQueue::count() {
  std::lock_guard<std::mutex> hold(mutex_);
  return int(released_);
}

int MsgQueue::stored() {
  std::lock_guard<std::mutex> hold(mutex_);
  return int(count_);
}

bool MsgQueue::peek(QueuedMessage* out) {
  std::lock_guard<std::mutex> hold(mutex_);
  const bool any = released_ > 0;
  if (any) *out = ring_[head_];
  return any;
}

// The caller must already hold mutex_, which cannot be locked twice by one thread.
void MsgQueue::drop_oldest() {
  if (count_ == 0) return;
  --count_;
  head_ = (head_ + 1) % ring_.size();
  // The dropped entry was the first released one, if there was any, so released_ must shrink with
  // count_.
  if (released_ > 0) --released_;
}

void MsgQueue::pop() {
  std::lock_guard<std::mutex> hold(mutex_);
  drop_oldest();
}

bool MsgQueue::push(int sender, Carrier carrier, ByteSpan data) {
  if (data.empty() || data.size() > kMaxUserMessageBytes) return false;
  std::lock_guard<std::mutex> hold(mutex_);
  if (count_ == ring_.size()) drop_oldest();
  // In a ring of 100 with head_ 98 and count_ 5, the new entry goes to 103 % 100 = 3.
  QueuedMessage& e = ring_[(head_ + count_) % ring_.size()];
  e.sender = sender;
  e.carrier = carrier;
  e.length = int32_t(data.size());
  std::memcpy(e.data.data(), data.data(), data.size());
  ++count_;
  if (rate_ <= 0) ++released_;
  return true;
}

void MsgQueue::set_release_rate(double bytes_per_second, double now) {
  std::lock_guard<std::mutex> hold(mutex_);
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
}

double MsgQueue::release_rate() {
  std::lock_guard<std::mutex> hold(mutex_);
  return rate_;
}

int MsgQueue::release_step(double now) {
  std::unique_lock<std::mutex> hold(mutex_, std::try_to_lock);
  if (!hold.owns_lock()) return 0;
  int released = 0;
  if (rate_ > 0) {
    if (released_ >= count_) {
      // Nothing waits: the budget does not pile up while idle.
      budget_ = 0;
    } else if (now - time_base_ > kReleaseStep) {
      budget_ += rate_ * (now - time_base_);
      while (released_ < count_) {
        const QueuedMessage& next = ring_[(head_ + released_) % ring_.size()];
        // The budget must exceed the length: 20 bytes of budget hold back a 20-byte message, and
        // what is left carries over to the next step.
        if (!(budget_ > double(next.length))) break;
        budget_ -= double(next.length);
        ++released_;
        ++released;
      }
      time_base_ = now;
    }
  }
  return released;
}

}  // namespace netproto
