#include "platform/event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/time.h"

namespace plat {

struct Event {
  std::mutex mutex;
  std::condition_variable changed;
  bool signalled = false;
};

namespace {

void wake_event(void* context) {
  Event* event = static_cast<Event*>(context);
  // Taking the event's mutex orders this wake after a waiter's last look at
  // the counter, so the wake cannot fall between that look and the sleep.
  std::lock_guard<std::mutex> hold(event->mutex);
  event->changed.notify_all();
}

// The real time until the deadline, for sleeping between looks at the
// counter. With the real source this is the whole wait; with a fake source
// `time_advanced` ends the sleep earlier. Capped so a fake source that is
// swapped back to the real one is noticed.
std::chrono::nanoseconds real_time_until(uint64_t now, uint64_t deadline) {
  const uint64_t frequency = counter_frequency();
  const unsigned __int128 ticks = deadline - now;
  unsigned __int128 ns = frequency ? ticks * 1000000000u / frequency : 0;
  const unsigned __int128 cap = 1000000000ull * 60;
  if (ns > cap) ns = cap;
  if (ns == 0) ns = 1;
  return std::chrono::nanoseconds(int64_t(ns));
}

}  // namespace

Event* event_create() {
  Event* event = new (std::nothrow) Event;
  if (event) time_add_waker(wake_event, event);
  return event;
}

void event_destroy(Event* event) {
  if (!event) return;
  time_remove_waker(wake_event, event);
  delete event;
}

void event_set(Event* event) {
  if (!event) return;
  std::lock_guard<std::mutex> hold(event->mutex);
  event->signalled = true;
  event->changed.notify_all();
}

WaitResult event_wait(Event* event) {
  if (!event) return WaitResult::Failed;
  std::unique_lock<std::mutex> hold(event->mutex);
  event->changed.wait(hold, [event] { return event->signalled; });
  event->signalled = false;
  return WaitResult::Signalled;
}

WaitResult event_wait_until(Event* event, uint64_t deadline) {
  if (!event) return WaitResult::Failed;
  std::unique_lock<std::mutex> hold(event->mutex);
  for (;;) {
    if (event->signalled) {
      event->signalled = false;
      return WaitResult::Signalled;
    }
    const uint64_t now = counter_now();
    if (now >= deadline) return WaitResult::Timeout;
    event->changed.wait_for(hold, real_time_until(now, deadline));
  }
}

}  // namespace plat
