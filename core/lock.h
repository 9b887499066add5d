// Locks: re-entrant sections that come into being on first use.
//
// A `Lock` is one pointer to a section, null until the section is created.
// It can live in static storage with no constructor running first, so a
// module may take its lock before its own start-up has run. `take_mutex`
// creates the section when it is absent, then enters it; the thread that
// holds it may take it again and must release it as often. Two threads that
// race to create the same lock end up with one section: the loser frees its
// own. When no section can be made the program stops with "Insufficient
// memory" (a lock that silently does not lock would let threads collide).
//
// Any thread. `destroy_mutex` must only run when no thread holds or waits
// for the lock; the lock is absent afterwards and the next take makes a new one.
#pragma once
#include <atomic>
#include <mutex>

struct Lock {
  std::atomic<std::recursive_mutex*> section{nullptr};
};

// Creates the section when absent (once, however many threads race).
void create_mutex(Lock* lock);
// Creates the section when absent, then enters it.
void take_mutex(Lock* lock);
// Leaves the section when present.
void release_mutex(Lock* lock);
// Deletes the section; the lock is absent afterwards.
void destroy_mutex(Lock* lock);

// Holds a lock for one scope.
class LockHold {
 public:
  explicit LockHold(Lock& lock) : lock_(lock) { take_mutex(&lock_); }
  ~LockHold() { release_mutex(&lock_); }
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;

 private:
  Lock& lock_;
};
