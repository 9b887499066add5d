/*
 * Steers the game clock to follow the server's. A timer sends requests carrying the local real
 * time; each reply that echoes a noted time adds one point, local time against server time, to a
 * line fit. Slope and intercept of that line give the rate and the present server time, which are
 * then applied to the game clock. The session state is shared between threads and reached under
 * one mutex, while calls to the timer, the network and the clock setters are made outside it.
 */
#include "Multiplayer/clock_sync.h"

#include <bit>
#include <cmath>
#include <mutex>

#include "Multiplayer/net_car_state.h"
#include "Multiplayer/sample_buffer.h"
#include "core/bytes.h"
#include "core/clock.h"
#include "core/etrace.h"
#include "core/hook_record.h"
#include "core/numeric.h"
#include "core/pit.h"

namespace {

void drop_datagram(const uint8_t*, size_t) {}
int not_racing() { return 0; }

const ClockSyncNeighbours kDefaults{
    .send_datagram = drop_datagram,
    .racing = not_racing,
    .request_timed_state = nc_request_timed_state,
};
ClockSyncNeighbours hooks = kDefaults;

// One synchronisation, from `rs_start` to the next; cleared with one
// assignment.
struct SyncSession {
  // The session owns both windows through plain pointers: free them before assigning a new session
  // over this one.
  StatWindow* fit_window = nullptr;
  StatWindow* ping_window = nullptr;
  // Asks the next accepted reply to empty both windows before it adds its own sample.
  int restart = 0;
  // Stays set until the first usable fit, which also resynchronises the clock once.
  int first_fit = 0;
  uint32_t recent[kRsRecentRequests] = {};  // bits of the last request times
  int recent_count = 0;
  int recent_next = 0;
  double last_rate = 1.0;
};

// Guarded by `lock`: the timer, receive and main threads all reach it.
struct Sync {
  std::mutex lock;
  PitEntryId timer_entry = 0;
  SyncSession session;
};
Sync g_sync;

constexpr double kMinRate = 0.8;
constexpr double kMaxRate = 1.2;

// The caller holds the mutex, as for every function here ending in _locked. When the ring is full
// the oldest time is overwritten.
void note_request_locked(float client_time) {
  g_sync.session.recent[g_sync.session.recent_next] = std::bit_cast<uint32_t>(client_time);
  g_sync.session.recent_next = (g_sync.session.recent_next + 1) % kRsRecentRequests;
  if (g_sync.session.recent_count < kRsRecentRequests) ++g_sync.session.recent_count;
}

bool matches_request_locked(uint32_t bits) {
  // Until the ring has filled, only the first recent_count places hold real times; the rest are
  // zero and must not match.
  for (int i = 0; i < g_sync.session.recent_count; ++i)
    if (g_sync.session.recent[i] == bits) return true;
  return false;
}

// In seconds; 0 when no session has windows.
double ping_locked() {
  return g_sync.session.ping_window ? stat_window_stats(g_sync.session.ping_window).mean : 0.0;
}

int timer_callback(int lateness_ms) { return rs_send_sync_request(lateness_ms); }

}  // namespace

void rs_set_neighbours(const ClockSyncNeighbours* neighbours) {
  hook_record_install("ClockSyncNeighbours", &hooks, neighbours, kDefaults);
}

void rs_start(int use_timer) {
  clock_reset();
  {
    std::lock_guard<std::mutex> guard(g_sync.lock);
    stat_window_free(g_sync.session.fit_window);
    stat_window_free(g_sync.session.ping_window);
    // Members not named here take their defaults, so times noted in an earlier session no longer
    // match a late reply.
    g_sync.session = SyncSession{
        .fit_window = stat_window_create(10, 120, 60.0f, kStatLine, 50, 0),
        .ping_window = stat_window_create(1, 10, 2.0f, kStatMean, 50, 0),
        .restart = 1,
        .first_fit = 1,
    };
  }
  if (use_timer) {
    // Called without the mutex, since the callback takes it too.
    const PitEntryId entry = pit_add_entry(0, kRsRequestPeriodMs, timer_callback);
    std::lock_guard<std::mutex> guard(g_sync.lock);
    g_sync.timer_entry = entry;
  }
}

void rs_stop() {
  PitEntryId entry;
  {
    std::lock_guard<std::mutex> guard(g_sync.lock);
    // Taking the id and zeroing it in one hold means a second stop finds nothing to delete.
    entry = g_sync.timer_entry;
    g_sync.timer_entry = 0;
  }
  // Outside our lock: a running callback may be waiting for it.
  if (entry) pit_delete_entry(entry);
  std::lock_guard<std::mutex> guard(g_sync.lock);
  stat_window_free(g_sync.session.fit_window);
  stat_window_free(g_sync.session.ping_window);
  // The null pointers make a reply that arrives after the stop return 0 instead of using freed
  // windows.
  g_sync.session.fit_window = g_sync.session.ping_window = nullptr;
}

int rs_send_sync_request(int) {
  // During a race a timed state request is made in place of the plain one.
  if (hooks.racing()) {
    hooks.request_timed_state();
    return 1;
  }
  // Rounded to float once, so the noted bits and the bits sent are identical.
  const float now = float(clock_get_real_time());
  int32_t ping_ms;
  {
    std::lock_guard<std::mutex> guard(g_sync.lock);
    // Noted before the datagram leaves, so that even an immediate reply finds its time. A mean
    // ping of 0.05 s is sent as 50.
    note_request_locked(now);
    ping_ms = clamp_to_int(ping_locked() * 1000.0);
  }
  ByteWriter out;
  out.write_u8(kRsSyncRequestType);
  out.write_le_f32(now);
  out.write_le_s32(ping_ms);
  hooks.send_datagram(out.buffer().data(), out.size());
  return 1;
}

// For requests built elsewhere: pass the exact float that is sent, because replies are matched bit
// by bit.
void rs_note_request(float client_time) {
  std::lock_guard<std::mutex> guard(g_sync.lock);
  note_request_locked(client_time);
}

// Returns 0 when the reply is refused and 1 when its sample was taken, even if the clock was left
// alone.
int rs_recv_sync_req_reply(const uint8_t* message, size_t size) {
  ByteReader in(message, size);
  const int type = in.read_u8();
  const uint32_t t0_bits = in.read_le32();
  const float tr = in.read_le_f32_finite();
  const float t0 = std::bit_cast<float>(t0_bits);
  if (!in.ok() || (type != kRsSyncReplyType && type != kRsCarStateReplyType) ||
      !std::isfinite(t0) || std::fabs(tr) > kRsMaxServerSeconds)
    return 0;
  const double g = clock_get_game_time();
  const double r1 = clock_get_real_time();
  double rate, target;
  bool first;
  {
    std::lock_guard<std::mutex> guard(g_sync.lock);
    if (!g_sync.session.fit_window || !g_sync.session.ping_window ||
        !matches_request_locked(t0_bits))
      return 0;
    // The server's time is taken to belong to the middle of the round trip. Sent at 10.0 and
    // answered at 10.1 with server time 50.0, the point is (10.05, 50.0); at rate 1 the target is
    // 50.05.
    const double m = (double(t0) + r1) / 2.0;
    if (g_sync.session.restart) {
      g_sync.session.restart = 0;
      stat_window_clear(g_sync.session.fit_window);
      stat_window_clear(g_sync.session.ping_window);
    }
    stat_window_add(g_sync.session.fit_window, float(m), tr);
    double echo = r1 - double(t0);
    if (echo < 0) echo = 0;
    stat_window_add(g_sync.session.ping_window, float(m), echo);
    // With fewer than three points the sample is kept but the clock is not touched.
    if (stat_window_count(g_sync.session.fit_window) < 3) return 1;
    const StatWindowStats& fit = stat_window_stats(g_sync.session.fit_window);
    rate = fit.slope;
    target = rate * r1 + fit.intercept;
    if (!std::isfinite(rate) || !std::isfinite(target) ||
        std::fabs(target) > 2.0 * kRsMaxServerSeconds)
      return 1;
    // Rates from 0.8 to 1.2 inclusive pass. Otherwise the windows keep their samples until the
    // next accepted reply clears them.
    if (rate < kMinRate || rate > kMaxRate) {
      // Bad clock data: start the fit again at the next reply.
      etrace_queue_line(
          "rs_recv_sync_req_reply: received bad clock data? resetting. details follow.\n");
      etrace_queue_line("\told_rel_freq: %lf; new_rel_freq: %lf\n", g_sync.session.last_rate, rate);
      etrace_queue_line("\tsync data triple (t0l,tr,r1l): %lf,%lf,%lf\n", double(t0), double(tr),
                        r1);
      g_sync.session.restart = 1;
      rate = 1.0;
    }
    g_sync.session.last_rate = rate;
    first = g_sync.session.first_fit != 0;
    g_sync.session.first_fit = 0;
  }
  // The shift is a difference, not a time: a game time of 49.0 and a target of 50.05 move the
  // clock by 1.05.
  clock_shift(target - g);
  clock_set_rate(rate);
  if (first) clock_resync();
  return 1;
}

double rs_ping_estimate() {
  std::lock_guard<std::mutex> guard(g_sync.lock);
  return ping_locked();
}

int rs_fit_count() {
  std::lock_guard<std::mutex> guard(g_sync.lock);
  return g_sync.session.fit_window ? stat_window_count(g_sync.session.fit_window) : 0;
}

double rs_last_rate() {
  std::lock_guard<std::mutex> guard(g_sync.lock);
  return g_sync.session.last_rate;
}

void rs_test_reset() {
  // Stopping first frees the windows, whose pointers the assignment below would otherwise lose.
  rs_stop();
  hooks = kDefaults;
  std::lock_guard<std::mutex> guard(g_sync.lock);
  g_sync.session = SyncSession{};
}
