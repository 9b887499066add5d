// The periodic interval timer ("PIT"): timed callbacks on a thread of its own.
//
// Work that must happen on time while the main thread is busy loading or
// rendering (the multiplayer client's clock synchronisation requests) is
// queued here as an entry {period, due time, callback}. The timer thread
// keeps the entries sorted by due time and sleeps until the first is due or
// the list changes; it never polls. A due entry is taken off the list and
// its callback runs with how late it is, in milliseconds; a nonzero return
// keeps the entry, due one period after its previous due time (so a timer
// that fell behind runs once per pass until it has caught up), and zero
// frees it.
//
// Time is milliseconds since `pit_init`, from plat::counter_now, in 64 bits;
// a fake time source drives the timer in tests.
//
// Entries are named by ids that are never reused, so deleting an entry that
// has already run its last time, or one left from an earlier run of the
// timer, does nothing (it cannot hit a later entry).
//
// Threads: `pit_add_entry` and `pit_delete_entry` may be called from any
// thread and from callbacks; every access to the list holds the PIT lock.
// Callbacks run on the timer thread with that lock held: a callback may add
// and delete entries (the lock is re-entrant); its own entry is off the list
// while it runs, so deleting it there does nothing. A delete from another
// thread waits until a running callback has returned. An add or delete that
// races with `pit_shutdown` either lands before the stop (the entry is then
// freed with the queue) or finds the timer stopped. `pit_init` and
// `pit_shutdown` belong to the owner of the timer (the multiplayer client);
// `pit_shutdown` may also be called by a callback on the timer thread, which
// then ends as soon as that callback has returned.
#pragma once
#include <cstdint>

// Runs on the timer thread; `lateness_ms` is 0 or more. Nonzero keeps the entry.
using PitCallback = int (*)(int lateness_ms);
// 0 names no entry.
using PitEntryId = uint64_t;

// Starts the timer thread (fatal "Unable to create PIT event" or "Unable to
// create PIT thread").
void pit_init();
// Stops the thread, waits for it (unless called on it) and frees every entry
// still queued without calling it. Does nothing when the timer is stopped.
void pit_shutdown();
// Queues a callback first due `delay_ms` from now, then every `period_ms`
// while it returns nonzero. Fatal "Insufficient memory". With the timer
// stopped nothing is queued and 0 is returned.
PitEntryId pit_add_entry(int delay_ms, int period_ms, PitCallback callback);
// Unlinks and frees the entry when it is queued; otherwise nothing happens.
void pit_delete_entry(PitEntryId entry);
