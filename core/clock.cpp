#include "core/clock.h"

#include <cmath>

#include "core/lock.h"
#include "core/numeric.h"
#include "platform/time.h"

namespace {

// Limits of the smoothed rate: its change per real second, and its range.
constexpr double kRateSlewPerSecond = 0.05;
constexpr double kMaxRate = 1.1;
constexpr double kMinRate = 1.0 / 1.1;
// Weight of the rate difference in the error term: how hard r chases k.
constexpr double kRateErrorGain = 6.0;

constexpr double kMinSetRate = 0.1;
constexpr double kMaxSetRate = 10.0;

Lock g_lock;
// Guarded by g_lock.
int64_t g_frequency = 0;        // counter ticks per second
int64_t g_real_base = 0;        // counter at start or reset
int64_t g_scaled_base = 0;      // counter from which scaled time counts
double g_rate = 1.0;            // k: scaled seconds per real second
double g_smoothed_rate = 1.0;   // r: current rate of game time
double g_game_time = 0.0;       // T: seconds, the value last returned
double g_last_real_time = 0.0;  // L: real seconds at the last game-time reading

int64_t now_ticks() { return int64_t(plat::counter_now()); }

// Callers hold the lock.
double real_seconds(int64_t now) { return double(now - g_real_base) / double(g_frequency); }
double scaled_seconds(int64_t now) {
  return double(now - g_scaled_base) * g_rate / double(g_frequency);
}

}  // namespace

void clock_init() {
  const int64_t now = now_ticks();
  create_mutex(&g_lock);
  LockHold hold(g_lock);
  g_real_base = now;
  g_scaled_base = now;
  g_frequency = int64_t(plat::counter_frequency());
  g_rate = 1.0;
  g_smoothed_rate = 1.0;
  // A start is a start: game time counts from 0 again, whatever an earlier
  // run in this process (a second start, a test) left.
  g_game_time = 0.0;
  g_last_real_time = 0.0;
}

void clock_shutdown() { destroy_mutex(&g_lock); }

double clock_get_real_time() {
  const int64_t now = now_ticks();
  LockHold hold(g_lock);
  return real_seconds(now);
}

double clock_get_scaled_time() {
  const int64_t now = now_ticks();
  LockHold hold(g_lock);
  return scaled_seconds(now);
}

double clock_get_game_time() {
  const int64_t now = now_ticks();
  LockHold hold(g_lock);
  const double t = real_seconds(now);
  const double dt = t - g_last_real_time;
  const double scaled = scaled_seconds(now);
  const double r = g_smoothed_rate;

  // Where game time should be (scaled time, leaning ahead while r lags k)
  // minus where it would be at the current rate.
  const double error = scaled + kRateErrorGain * (g_rate - r) - (g_game_time + r * dt);
  double next = r + error * dt;
  double hi = r * (1.0 + kRateSlewPerSecond * dt);
  if (hi > kMaxRate) hi = kMaxRate;
  double lo = r * (1.0 - kRateSlewPerSecond * dt);
  if (lo < kMinRate) lo = kMinRate;
  if (next > hi)
    next = hi;
  else if (next < lo)
    next = lo;

  g_game_time += next * dt;
  g_smoothed_rate = next;
  g_last_real_time = t;
  return g_game_time;
}

void clock_reset() {
  const int64_t now = now_ticks();
  {
    LockHold hold(g_lock);
    g_real_base = now;
    g_scaled_base = now;
  }
  clock_resync();
}

void clock_resync() {
  const int64_t now = now_ticks();
  LockHold hold(g_lock);
  g_smoothed_rate = g_rate;
  g_last_real_time = real_seconds(now);
  g_game_time = scaled_seconds(now);
}

void clock_shift(double seconds) {
  const double game = clock_get_game_time();
  const double scaled = clock_get_scaled_time();
  LockHold hold(g_lock);
  const double ticks = (game - scaled + seconds) * double(g_frequency) / g_rate;
  g_scaled_base -= clamp_to_int<int64_t>(ticks);
}

void clock_set_rate(double rate) {
  if (!std::isfinite(rate) || rate < kMinSetRate || rate > kMaxSetRate) return;
  const int64_t now = now_ticks();
  LockHold hold(g_lock);
  // Scaled time at `now` is the same before and after the change.
  const double elapsed = double(now - g_scaled_base) * g_rate / rate;
  g_scaled_base = now - clamp_to_int<int64_t>(elapsed);
  g_rate = rate;
}

int64_t clock_read_counter() { return now_ticks(); }
int64_t clock_read_frequency() { return int64_t(plat::counter_frequency()); }
