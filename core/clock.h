// The game clock: seconds of game time from the high-resolution counter.
//
// Three times are kept. Real time counts counter seconds since `clock_init`
// or `clock_reset`. Scaled time counts from the scaled base at rate k
// (scaled seconds per real second): the network clock synchronisation
// changes k to match the server (`clock_set_rate`) and pauses are taken out
// by moving the scaled base (`clock_shift`). Game time, what the race
// session turns into physics frames, chases scaled time without jumping:
// each reading advances it at a smoothed rate r that moves towards k by at
// most 5 % of itself per real second and stays within 1/1.1 .. 1.1, with a
// correction that pulls game time onto scaled time. `clock_resync` makes
// game time jump to scaled time and r equal k.
//
// The counter is plat::counter_now (platform/time.h), so a fake time source
// drives the clock in tests. All state is guarded by the clock's lock; the
// counter is read before the lock is taken, so a caller that waits for the
// lock gets the time of the moment it asked. Any thread (the main thread and
// the multiplayer client's threads).
#pragma once
#include <cstdint>

// Both bases := now, rates := 1, creates the lock. Start-up registers
// `clock_shutdown` on the clean-up stack.
void clock_init();
// Destroys the clock's lock.
void clock_shutdown();

// Seconds since start or reset: (now - real base) / F.
double clock_get_real_time();
// (now - scaled base) x k / F.
double clock_get_scaled_time();
// The smoothed game time in seconds.
double clock_get_game_time();

// Both bases := now, then `clock_resync`.
void clock_reset();
// Smoothed rate := k; game time := scaled time (game time jumps).
void clock_resync();
// Moves the scaled base so that scaled time becomes game time + seconds;
// negative seconds take a pause out. Game time does not jump; call
// `clock_resync` afterwards to make it.
void clock_shift(double seconds);
// Sets k, keeping scaled time continuous. Ignored unless finite and within 0.1 .. 10.
void clock_set_rate(double rate);

// The counter and its frequency (ticks per second).
int64_t clock_read_counter();
int64_t clock_read_frequency();
