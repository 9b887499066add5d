#include "core/pit.h"

#include <atomic>
#include <climits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "core/etrace.h"
#include "core/lock.h"
#include "platform/event.h"
#include "platform/process.h"
#include "platform/time.h"

namespace {

struct PitEntry {
  PitEntryId id;
  int period;   // milliseconds
  int64_t due;  // milliseconds since the timer started
  PitCallback callback;
  PitEntry* next;
};

// One run of the timer, from `pit_init` to `pit_shutdown`. The run is freed
// when its last user lets go: the module (until `pit_shutdown`), the timer
// thread (until it ends) and any add or delete under way. So a shutdown from
// the timer thread, which cannot wait for the thread, and adds racing with a
// shutdown never touch a freed run.
struct PitRun {
  uint64_t counter_base = 0;
  uint64_t frequency = 0;
  Lock lock;
  // Guarded by `lock`.
  PitEntry* head = nullptr;  // sorted by due time
  bool quit = false;
  plat::Event* event = nullptr;  // auto-reset: the list changed or quit
  std::thread thread;
  int users = 0;  // guarded by g_run_guard
};

// Guards g_run and every run's user count; never held while a run's lock is taken.
std::mutex g_run_guard;
PitRun* g_run = nullptr;
std::atomic<PitEntryId> g_next_id{1};

int64_t ms_now(const PitRun& run) {
  const unsigned __int128 ticks = plat::counter_now() - run.counter_base;
  return int64_t(ticks * 1000u / run.frequency);
}

// The counter value at which `due` (milliseconds) has been reached.
uint64_t counter_at(const PitRun& run, int64_t due) {
  if (due <= 0) return run.counter_base;
  const unsigned __int128 ticks = (unsigned __int128)due * run.frequency + 999u;
  return run.counter_base + uint64_t(ticks / 1000u);
}

// At the head when earlier than the head; otherwise after the last of the
// leading entries due earlier than it. Caller holds the lock.
void insert_entry(PitRun& run, PitEntry* entry) {
  if (!run.head || entry->due < run.head->due) {
    entry->next = run.head;
    run.head = entry;
    return;
  }
  PitEntry* before = run.head;
  while (before->next && before->next->due < entry->due) before = before->next;
  entry->next = before->next;
  before->next = entry;
}

void free_entries(PitRun& run) {
  while (PitEntry* entry = run.head) {
    run.head = entry->next;
    delete entry;
  }
}

void free_run(PitRun* run) {
  free_entries(*run);
  plat::event_destroy(run->event);
  destroy_mutex(&run->lock);
  delete run;
}

// The running timer with one more user, or nullptr when it is stopped.
PitRun* use_run() {
  std::lock_guard<std::mutex> hold(g_run_guard);
  if (g_run) ++g_run->users;
  return g_run;
}

void let_go(PitRun* run) {
  bool last;
  {
    std::lock_guard<std::mutex> hold(g_run_guard);
    last = --run->users == 0;
  }
  if (last) free_run(run);
}

// One pass: runs the head when it is due. Returns false when nothing was due;
// then *wait_until is the counter value of the next due time, or 0 when the
// list is empty. Caller holds the lock.
bool run_due_entry(PitRun& run, uint64_t* wait_until) {
  *wait_until = 0;
  if (!run.head) return false;
  const int64_t remaining = run.head->due - ms_now(run);
  if (remaining > 0) {
    *wait_until = counter_at(run, run.head->due);
    return false;
  }
  PitEntry* entry = run.head;
  run.head = entry->next;
  const int lateness = -remaining > INT_MAX ? INT_MAX : int(-remaining);
  const int keep = entry->callback(lateness);
  // A callback that shut the timer down leaves nothing to re-queue.
  if (keep && !run.quit) {
    entry->due += entry->period;
    insert_entry(run, entry);
  } else {
    delete entry;
  }
  return true;
}

void pit_thread_loop(PitRun* run) {
  for (;;) {
    take_mutex(&run->lock);
    if (run->quit) {
      release_mutex(&run->lock);
      return;
    }
    uint64_t wait_until = 0;
    const bool ran = run_due_entry(*run, &wait_until);
    release_mutex(&run->lock);
    if (ran) continue;  // several entries may be due at once
    const plat::WaitResult result =
        wait_until ? plat::event_wait_until(run->event, wait_until) : plat::event_wait(run->event);
    if (result == plat::WaitResult::Failed) return;  // no callback runs after this
  }
}

void pit_thread_func(PitRun* run) {
  plat::crash_note_thread_stack();
  pit_thread_loop(run);
  let_go(run);
}

}  // namespace

void pit_init() {
  auto* run = new (std::nothrow) PitRun;
  if (!run) ETRACE_FATAL("Insufficient memory");
  run->counter_base = plat::counter_now();
  run->frequency = plat::counter_frequency();
  create_mutex(&run->lock);
  run->event = plat::event_create();
  if (!run->event) {
    destroy_mutex(&run->lock);
    delete run;
    ETRACE_FATAL("Unable to create PIT event");
  }
  run->users = 2;  // the module and the thread
  try {
    run->thread = std::thread(pit_thread_func, run);
  } catch (const std::system_error&) {
    free_run(run);
    ETRACE_FATAL("Unable to create PIT thread");
  }
  std::lock_guard<std::mutex> hold(g_run_guard);
  g_run = run;
}

void pit_shutdown() {
  PitRun* run;
  {
    std::lock_guard<std::mutex> hold(g_run_guard);
    run = g_run;
    g_run = nullptr;
  }
  if (!run) return;
  const bool on_timer_thread = run->thread.get_id() == std::this_thread::get_id();
  take_mutex(&run->lock);
  run->quit = true;
  // Queued entries go now; one that a callback adds later goes with the run.
  free_entries(*run);
  // Joining from the timer thread would wait for itself: it ends once the
  // running callback has returned.
  if (on_timer_thread) run->thread.detach();
  release_mutex(&run->lock);
  plat::event_set(run->event);
  if (!on_timer_thread) run->thread.join();
  let_go(run);
}

PitEntryId pit_add_entry(int delay_ms, int period_ms, PitCallback callback) {
  PitRun* run = use_run();
  if (!run) return 0;
  auto* entry = new (std::nothrow) PitEntry;
  if (!entry) ETRACE_FATAL("Insufficient memory");
  const PitEntryId id = g_next_id.fetch_add(1);
  *entry = PitEntry{id, period_ms, ms_now(*run) + delay_ms, callback, nullptr};
  take_mutex(&run->lock);
  insert_entry(*run, entry);
  release_mutex(&run->lock);
  plat::event_set(run->event);
  let_go(run);
  return id;
}

void pit_delete_entry(PitEntryId id) {
  if (id == 0) return;
  PitRun* run = use_run();
  if (!run) return;
  take_mutex(&run->lock);
  PitEntry** link = &run->head;
  while (*link && (*link)->id != id) link = &(*link)->next;
  PitEntry* found = *link;
  if (found) *link = found->next;
  release_mutex(&run->lock);
  if (found) {
    delete found;
    plat::event_set(run->event);
  }
  let_go(run);
}
