// Every amount of money the career pays or charges: entry cost, the
// qualifying, heat, main, appearance and series prizes, and the pace of the
// count-up with which a prize page shows a won amount before it is added.
//
// Amounts are whole dollars read from the current series' store (section
// "event %d" of the current event, or "awards"); a missing or negative
// amount is fatal with a message naming the event and series. A prize is
// paid exactly once: the prize pages hold a pending prize, and
// `prize_pay_pending` adds it to the money, event winnings and season
// earnings and forgets it, whichever way the page is left. Main thread only.
#pragma once
#include <cstdint>

// Entry cost of the current event.
int prize_entry_cost();
// The qualifying prize, paid in full to the fastest qualifier.
int prize_qualifying_money();
// The heat prize at place p (0-based) of a heat of n cars: H, H/2, H/4,
// then falling linearly to 0 at the last place.
int prize_heat(int place, int cars);
// The main prize at place p of main m (0 = A): nothing for a driver
// promoted out of a lower main.
int prize_main(int main, int place);
// The most main `main` pays: its winner in the A main, the best finisher
// not promoted in a lower one.
int prize_main_best(int main);
// The series prize at standings place q, rounded to a multiple of 5.
int prize_series(int place);
// The event's appearance money, 0 below 20 dollars.
int prize_appearance();
// Heat, main and series prizes below this are not paid.
constexpr int kPrizeMinimum = 20;

// The count-up of a won amount: nothing is shown for the first second,
// then the shown amount grows to the amount (the prize pages run it).
constexpr uint32_t kPrizeCountUpDelayMs = 1000;
// The shown amount `elapsed_ms` after the page opened, never above the
// amount.
int prize_count_up_shown(int amount, uint32_t elapsed_ms);
// Holds a won amount until it is paid (paying first an amount still held).
void prize_hold(int amount);
// Adds a held prize once; 0 when nothing was held, else the amount paid.
int prize_pay_pending();
// The amount held (0 when none); whether one is held (it may be 0).
int prize_pending();
bool prize_has_pending();
// Adds money (clamped so it never overflows or goes below 0).
void prize_add_money(int amount);

// A new career: no prize waiting to be paid.
void prize_clear_pending();
// For tests: nothing pending; the tick source.
void prize_test_reset();
