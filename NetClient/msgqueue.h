// The user-message queue: a ring of fixed entries in which received user
// messages wait until the current game mode (or the server's lobby and race
// code) takes them, with the dejitter release that lets them out at a set
// data rate.
//
// Entries hold {sender slot (16 = the server), carrier, length, up to 1000
// data bytes}; the game's queue has 100 entries, the server's 200. The queue
// keeps a head, a count of stored messages and a count of released ones
// (released <= count always); a reader sees only released messages. A push
// into a full ring drops the oldest message first; a message longer than
// 1000 bytes is never stored.
//
// Release: with no rate set every pushed message is released at once. With
// a rate R (bytes per second) the owner of the release step calls
// `release_step(now)` every few milliseconds: the budget grows by R x the
// seconds since the last step, and unreleased messages are released in
// order while the budget exceeds the next one's length. `now` is seconds of
// any monotonic clock the caller chooses (tests pass a fake one).
//
// Threads: every operation takes the queue's lock, which each holds only
// for a copy of at most one entry; `release_step` only tries it and does
// nothing when it is busy. Any thread.
#pragma once
#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "NetClient/frame.h"

namespace netproto {

inline constexpr size_t kClientQueueEntries = 100;
inline constexpr size_t kServerQueueEntries = 200;

struct QueuedMessage {
  int32_t sender = 0;
  Carrier carrier = Carrier::Tcp;
  int32_t length = 0;
  std::array<uint8_t, kMaxUserMessageBytes> data{};
  ByteSpan bytes() const { return ByteSpan(data.data(), size_t(length)); }
};

class MsgQueue {
 public:
  explicit MsgQueue(size_t entries);

  // Empties the queue (the rate stays).
  void reset();
  // The number of released messages.
  int count();
  // The number of stored messages, released or not.
  int stored();
  // Copies the oldest released message; false when none is released.
  bool peek(QueuedMessage* out);
  // Drops the oldest message.
  void pop();
  // Appends a message; false when it is empty or longer than 1000 bytes. A
  // full ring drops its oldest message first.
  bool push(int sender, Carrier carrier, ByteSpan data);

  // Sets the release rate in bytes per second; 0 releases everything and
  // stops the release. `now` starts the time base.
  void set_release_rate(double bytes_per_second, double now);
  double release_rate();
  // One step of the release (see above). Returns the number released.
  int release_step(double now);

 private:
  void drop_oldest();

  std::mutex mutex_;
  std::vector<QueuedMessage> ring_;
  size_t head_ = 0;
  size_t count_ = 0;
  size_t released_ = 0;
  double rate_ = 0;
  double budget_ = 0;
  double time_base_ = 0;
};

}  // namespace netproto
