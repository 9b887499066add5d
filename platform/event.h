// Auto-reset events: one thread sleeps until another signals it or until a
// deadline passes.
//
// `event_set` makes the event signalled; the next wait (one already waiting,
// or the next to come) consumes the signal and returns `Signalled`, after
// which the event is unsignalled again. Deadlines are values of the time
// source's counter (platform/time.h), so a fake source drives timed waits as
// it drives every other reading of time: the wait ends with `Timeout` once
// `counter_now()` has reached the deadline, checked again at each
// `time_advanced`. Create, set and wait from any thread; destroy only when no
// thread waits.
#pragma once
#include <cstdint>

namespace plat {

struct Event;

enum class WaitResult { Signalled, Timeout, Failed };

// A new event, not signalled; nullptr when it cannot be made.
Event* event_create();
void event_destroy(Event* event);
void event_set(Event* event);
// Waits without a limit. Failed for a null event.
WaitResult event_wait(Event* event);
// Waits until the event is set or the counter reaches `deadline` (counter ticks).
WaitResult event_wait_until(Event* event, uint64_t deadline);

}  // namespace plat
