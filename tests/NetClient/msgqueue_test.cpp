// The user-message queue: the ring's overflow, what a reader may see, and
// the dejitter release at its data rate with the clock driven by hand.
#include "NetClient/msgqueue.h"

#include <gtest/gtest.h>

#include "NetClient/usermsg.h"

using namespace netproto;

namespace {

Bytes message(uint8_t tag, size_t length) {
  Bytes b(length, tag);
  b[0] = UM_CHAT;
  return b;
}

TEST(MsgQueue, The101stMessageDropsTheOldestAndReadersSeeTheRestInOrder) {
  MsgQueue q(kClientQueueEntries);
  for (int i = 0; i < 101; ++i) ASSERT_TRUE(q.push(i % 17, Carrier::Tcp, message(uint8_t(i), 10)));
  EXPECT_EQ(q.count(), 100);
  EXPECT_EQ(q.stored(), 100);
  QueuedMessage m;
  for (int i = 1; i <= 100; ++i) {
    ASSERT_TRUE(q.peek(&m));
    EXPECT_EQ(m.sender, i % 17);
    EXPECT_EQ(m.data[1], uint8_t(i));
    q.pop();
  }
  EXPECT_EQ(q.count(), 0);
  EXPECT_EQ(q.stored(), 0);
  EXPECT_FALSE(q.peek(&m));
  q.pop();  // popping an empty queue changes nothing
  EXPECT_EQ(q.stored(), 0);
}

TEST(MsgQueue, AMessageLongerThanAnEntryIsNeverStored) {
  MsgQueue q(4);
  EXPECT_TRUE(q.push(16, Carrier::Udp, message(1, kMaxUserMessageBytes)));
  EXPECT_FALSE(q.push(16, Carrier::Udp, message(2, kMaxUserMessageBytes + 1)));
  EXPECT_FALSE(q.push(16, Carrier::Udp, {}));
  EXPECT_EQ(q.stored(), 1);
  QueuedMessage m;
  ASSERT_TRUE(q.peek(&m));
  EXPECT_EQ(m.length, int32_t(kMaxUserMessageBytes));
  EXPECT_EQ(m.carrier, Carrier::Udp);
}

TEST(MsgQueue, ReleaseLetsMessagesOutAtTheRateAndNeverMoreThanStored) {
  MsgQueue q(kServerQueueEntries);
  // Binary fractions of a second, so the budget's sums are exact.
  const double t0 = 1024.0;
  q.set_release_rate(800.0, t0);  // bytes per second
  for (int i = 0; i < 5; ++i) q.push(i, Carrier::Udp, message(uint8_t(i), 100));
  EXPECT_EQ(q.count(), 0);
  EXPECT_EQ(q.release_step(t0 + 0.004), 0);   // before the 5 ms step
  EXPECT_EQ(q.release_step(t0 + 0.125), 0);   // a budget of 100 bytes is not more than 100
  EXPECT_EQ(q.release_step(t0 + 0.1875), 1);  // 150 bytes: one, 50 left
  EXPECT_EQ(q.release_step(t0 + 0.4375), 2);  // 250 bytes: two, 50 left
  EXPECT_EQ(q.count(), 3);
  EXPECT_EQ(q.release_step(t0 + 10.0), 2);  // plenty: the last two, no more
  EXPECT_EQ(q.count(), 5);
  EXPECT_EQ(q.stored(), 5);
  // Idle: the budget does not pile up; an overflow keeps released <= stored.
  EXPECT_EQ(q.release_step(t0 + 20.0), 0);
  for (int i = 0; i < int(kServerQueueEntries) + 3; ++i) q.push(1, Carrier::Tcp, message(9, 100));
  EXPECT_LE(q.count(), q.stored());
  EXPECT_EQ(q.stored(), int(kServerQueueEntries));
  // Rate 0 releases everything at once.
  q.set_release_rate(0, t0 + 21.0);
  EXPECT_EQ(q.count(), q.stored());
}

TEST(MsgQueue, WithoutARateEveryPushIsReleasedAtOnce) {
  MsgQueue q(3);
  q.push(1, Carrier::Tcp, message(1, 5));
  EXPECT_EQ(q.count(), 1);
  EXPECT_EQ(q.release_step(5.0), 0);
  q.reset();
  EXPECT_EQ(q.count(), 0);
}

}  // namespace
