// Clock synchronisation against a fake server clock that runs fast and
// answers with jitter: the game clock converges onto the server's time and
// rate; bad data, unmatched and broken replies are handled as documented.
#include "Multiplayer/clock_sync.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/bytes.h"
#include "core/clock.h"
#include "core/game_rand.h"
#include "tests/support/fake_time.h"

namespace {

std::vector<std::vector<uint8_t>> sent;
int timed_requests = 0;
int racing = 0;

void capture(const uint8_t* data, size_t size) { sent.emplace_back(data, data + size); }
int is_racing() { return racing; }
void timed_request() { ++timed_requests; }

class ClockSync : public ::testing::Test {
 protected:
  void SetUp() override {
    sent.clear();
    timed_requests = 0;
    racing = 0;
    clock_init();
    rs_test_reset();
    const ClockSyncNeighbours hooks{
        .send_datagram = capture, .racing = is_racing, .request_timed_state = timed_request};
    rs_set_neighbours(&hooks);
    rs_start(0);
  }
  void TearDown() override {
    rs_test_reset();
    clock_shutdown();
  }

  // The reply a server gives to the last request: its four time bytes and
  // the server's time.
  static std::vector<uint8_t> reply_to_last(float server_time, int type = kRsSyncReplyType) {
    const std::vector<uint8_t>& request = sent.back();
    ByteWriter w;
    w.write_u8(uint8_t(type));
    w.write_bytes(request.data() + 1, 4);
    w.write_le_f32(server_time);
    return w.buffer();
  }
  static int deliver(const std::vector<uint8_t>& m) {
    return rs_recv_sync_req_reply(m.data(), m.size());
  }

  FakeTime time;
};

TEST_F(ClockSync, ConvergesOnAServerClockWithDriftAndJitter) {
  // The server's clock: 0.5 % fast, 1000 s ahead; each leg of the trip
  // takes 20..60 ms.
  const double drift = 1.005, offset = 1000.0;
  double real = 0.0;  // seconds of fake time since the start
  game_srand(3);
  for (int round = 0; round < 40; ++round) {
    rs_send_sync_request();
    ASSERT_EQ(sent.back().size(), 9u);
    ASSERT_EQ(sent.back()[0], kRsSyncRequestType);
    const double up = 0.02 + 0.04 * (game_rand() % 1000) / 1000.0;
    const double down = 0.02 + 0.04 * (game_rand() % 1000) / 1000.0;
    time.advance_seconds(up);
    real += up;
    const float server = float(offset + drift * real);
    time.advance_seconds(down);
    real += down;
    ASSERT_EQ(deliver(reply_to_last(server)), 1) << round;
    const double rest = 2.0 - up - down;
    time.advance_seconds(rest);
    real += rest;
  }
  EXPECT_NEAR(rs_last_rate(), drift, 0.002);
  // Scaled time is what game time chases: within a few frames of the server.
  const double server_now = offset + drift * real;
  EXPECT_NEAR(clock_get_scaled_time(), server_now, 0.05);
  EXPECT_NEAR(rs_ping_estimate(), 0.08, 0.04);
}

TEST_F(ClockSync, TheFirstTwoRepliesOnlyFillTheWindowsTheThirdCorrects) {
  const double before = clock_get_scaled_time();
  for (int i = 0; i < 2; ++i) {
    rs_send_sync_request();
    time.advance_ms(50);
    ASSERT_EQ(deliver(reply_to_last(500.0f + float(i))), 1);
    EXPECT_NEAR(clock_get_scaled_time(), before + 0.05 * (i + 1), 1e-6) << "reply " << i;
  }
  rs_send_sync_request();
  time.advance_ms(50);
  ASSERT_EQ(deliver(reply_to_last(502.0f)), 1);
  EXPECT_GT(clock_get_scaled_time(), 400.0);
}

TEST_F(ClockSync, ABadRateResetsAndTheNextReplyEmptiesTheWindows) {
  // The server's time runs at 1.3 x our real time.
  double server = 100.0;
  for (int i = 0; i < 3; ++i) {
    rs_send_sync_request();
    time.advance_ms(1000);
    server += 1.3;
    ASSERT_EQ(deliver(reply_to_last(float(server))), 1);
  }
  EXPECT_EQ(rs_last_rate(), 1.0) << "bad data uses rate 1";
  EXPECT_EQ(rs_fit_count(), 3);
  rs_send_sync_request();
  time.advance_ms(1000);
  ASSERT_EQ(deliver(reply_to_last(float(server + 1.0))), 1);
  EXPECT_EQ(rs_fit_count(), 1) << "the windows were emptied before this reply";
}

TEST_F(ClockSync, NegativeEchoTimesCountAsZero) {
  // A reply echoing a request time from the future (our clock was reset
  // since) adds an echo time of 0.
  rs_note_request(50.0f);
  ByteWriter w;
  w.write_u8(kRsSyncReplyType);
  w.write_le_f32(50.0f);
  w.write_le_f32(10.0f);
  ASSERT_EQ(deliver(w.buffer()), 1);
  EXPECT_EQ(rs_ping_estimate(), 0.0);
}

TEST_F(ClockSync, BrokenOrUnmatchedRepliesAreIgnored) {
  rs_send_sync_request();
  time.advance_ms(40);
  std::vector<uint8_t> good = reply_to_last(10.0f);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> unmatched = good, nan_server = good, short_reply = good, wrong_type = good,
                       huge_server = good;
  const uint32_t huge = std::bit_cast<uint32_t>(3.0e30f);
  std::memcpy(&huge_server[5], &huge, 4);
  unmatched[1] ^= 0x55;
  const uint32_t nan = std::bit_cast<uint32_t>(std::numeric_limits<float>::quiet_NaN());
  std::memcpy(&nan_server[5], &nan, 4);
  short_reply.pop_back();
  wrong_type[0] = 19;
  for (const Case& c : {Case{"unmatched echo", unmatched}, Case{"NaN server time", nan_server},
                        Case{"short", short_reply}, Case{"wrong type", wrong_type},
                        Case{"server time beyond any race", huge_server}}) {
    EXPECT_EQ(deliver(c.bytes), 0) << c.what;
    EXPECT_EQ(rs_fit_count(), 0) << c.what;
  }
  // The car-state reply carries the same first bytes.
  EXPECT_EQ(deliver(reply_to_last(10.0f, kRsCarStateReplyType)), 1);
  EXPECT_EQ(rs_fit_count(), 1);
}

TEST_F(ClockSync, WhileRacingTheRequestRidesOnTheCarStateStream) {
  racing = 1;
  EXPECT_EQ(rs_send_sync_request(), 1);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(timed_requests, 1);
}

}  // namespace
