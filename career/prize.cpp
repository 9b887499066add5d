/*
 * Works out race payouts from the current series' store and the career state, and moves won money
 * into the career. The amount functions only read, taking places from 0 for the winner. Paying is
 * separate: prize_hold parks an amount, the count-up gives the figure to show for an elapsed time,
 * and prize_pay_pending credits the money and both earnings totals once.
 */
#include "career/prize.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "career/career_state.h"
#include "career/series.h"
#include "core/etrace.h"
#include "store/store.h"
#include "store/thread_context.h"

namespace {

constexpr int kPromoted[3] = {1, 2, 4};    // into the next main, by opponent level
constexpr int kMainCars[3] = {8, 12, 16};  // from the heats into each main
constexpr int kField[3] = {56, 60, 48};    // drivers with the player

// The flag is separate from the amount so that a held prize of 0 still counts as pending.
struct Pending {
  bool active = false;
  int amount = 0;
} pending;

// Clamped because the result indexes the three-entry tables above.
int level() { return std::clamp(career.opponent_level, 0, 2); }

// A missing key reads as -1, so it is fatal just like a negative amount; without a series store
// the result is 0. fatal_form must take the event number (%d), then the series name (%s).
int event_money(const char* key, const char* fatal_form) {
  Store* store = series_store(career.current_series);
  if (!store) return 0;
  const std::string section = format_temp("event %d", career.current_event);
  store_push_section(store, section.c_str());
  const int v = store_get_int(store, key, -1);
  store_pop_section(store);
  if (v < 0) ETRACE_FATAL(fatal_form, career.current_event, series_name(career.current_series));
  return v;
}

}  // namespace

int prize_entry_cost() {
  Store* store = series_store(career.current_series);
  if (!store) return 0;
  const std::string section = format_temp("event %d", career.current_event);
  store_push_section(store, section.c_str());
  const int v = store_get_int(store, "cost", -1);
  store_pop_section(store);
  if (v < 0)
    ETRACE_FATAL("entry cost for event %d in series %s is negative or missing (%d)",
                 career.current_event, series_name(career.current_series), v);
  return v;
}

int prize_qualifying_money() {
  return event_money("qualifying prize money",
                     "qualifying prize money for event %d in series %s is missing or negative");
}

int prize_heat(int place, int heat_cars) {
  const int h = event_money("heat money maximum",
                            "heat money maximum for event %d in series %s is "
                            "missing or negative");
  if (place <= 0) return h;
  if (place == 1) return h / 2;
  if (place == 2) return h / 4;
  // Linear from H/4 at the third place to 0 at the last: each place H/4
  // divided by the places after the third (n - 3), in integers. A heat of
  // three or fewer cars has no such places.
  const int after_third = heat_cars - 3;
  if (after_third <= 0) return 0;
  // With h = 1000 and 8 cars, place 3 gets 250 - 1 * 250 / 5 = 200 and place 7 gets 0.
  return std::max(0, h / 4 - (place - 2) * (h / 4) / after_third);
}

int prize_main(int main, int place) {
  const int l = level();
  // These places move up into the next main, so they are paid nothing here.
  if (main > 0 && place < kPromoted[l]) return 0;
  const int m =
      event_money("A main money maximum",
                  "A main money maximum for event %d in series %s is missing or negative");
  // Rank across all mains: at level 0, place 1 of main 1 is 1 + 8 = 9, giving 0.8 * (46 / 55)^2.5,
  // about 0.512 of the maximum.
  const int g = place + kMainCars[l] * main;
  double factor = 0.0;
  if (g == 0)
    factor = 1.0;
  else if (g == 1)
    factor = 0.85;
  else
    factor = 0.8 * std::pow(double(kField[l] - g - 1) / double(kField[l] - 1), 2.5);
  // Written this way round to catch NaN too, which pow gives for a negative base once g passes the
  // field size.
  if (!(factor > 0.0)) return 0;
  return int(factor * double(m));
}

int prize_main_best(int main) {
  if (main < 0 || main > 3) return 0;
  // In a lower main the best paid place is the first one not promoted.
  return prize_main(main, main == 0 ? 0 : kPromoted[level()]);
}

int prize_series(int place) {
  Store* store = series_store(career.current_series);
  if (!store || place < 0) return 0;
  store_push_section(store, "awards");
  const std::string key = format_temp("position %d money", place);
  const int v = store_get_int(store, key.c_str(), 0);
  store_pop_section(store);
  // The minimum applies to the amount as the series gives it: 18 pays
  // nothing, though it would round to 20.
  if (v < kPrizeMinimum) return 0;
  // Rounds to the nearest 5: 52 becomes 50, 53 becomes 55.
  const int r = v % 5;
  return r <= 2 ? v - r : v + (5 - r);
}

int prize_appearance() {
  const int a = event_money("appearance money",
                            "appearance money for event %d in series %s is missing or negative");
  return a < kPrizeMinimum ? 0 : a;
}

int prize_count_up_shown(int amount, uint32_t elapsed_ms) {
  if (amount <= 0 || elapsed_ms < kPrizeCountUpDelayMs) return 0;
  // Seconds the count takes: 1 up to 100, then rising logarithmically to 5 at 5000 and above. An
  // amount of 1000 takes about 4.2 s, at 237 a second.
  double d = 5.0;
  if (amount <= 100)
    d = 1.0;
  else if (amount < 5000)
    d = 4.0 * std::log(double(amount - 100)) / std::log(4900.0) + 1.0;
  const int64_t rate = std::max<int64_t>(1, int64_t(double(amount) / d));
  const int64_t shown = int64_t(elapsed_ms - kPrizeCountUpDelayMs) * rate / 1000;
  return int(std::min<int64_t>(shown, amount));
}

void prize_hold(int amount) {
  // Pays the earlier prize first, since the assignment below would lose it.
  if (pending.active) prize_pay_pending();
  pending = Pending{true, std::max(amount, 0)};
}

int prize_pay_pending() {
  if (!pending.active) return 0;
  const int amount = pending.amount;
  // Emptied before crediting, so a second call pays nothing.
  pending = Pending{};
  prize_add_money(amount);
  career.event_winnings = int(std::min<int64_t>(int64_t(career.event_winnings) + amount, INT_MAX));
  career.season_earnings =
      int(std::min<int64_t>(int64_t(career.season_earnings) + amount, INT_MAX));
  return amount;
}

int prize_pending() { return pending.active ? pending.amount : 0; }
bool prize_has_pending() { return pending.active; }

void prize_add_money(int amount) {
  // A negative amount takes money away, stopping at 0; the 64-bit sum keeps the addition from
  // overflowing. Earnings totals are untouched.
  career.money = int(std::clamp<int64_t>(int64_t(career.money) + amount, 0, INT_MAX));
}

// Drops a held prize without paying it.
void prize_clear_pending() { pending = Pending{}; }

void prize_test_reset() { prize_clear_pending(); }
