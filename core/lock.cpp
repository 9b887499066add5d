/*
 * Creates a recursive mutex on first need and shares it through an atomic pointer.
 */
#include "core/lock.h"

#include <new>

#include "core/etrace.h"

void create_mutex(Lock* lock) {
  // Acquire pairs with the release in the exchange below, so a thread that sees the pointer sees a
  // constructed mutex.
  if (lock->section.load(std::memory_order_acquire)) return;
  auto* made = new (std::nothrow) std::recursive_mutex;
  if (!made) ETRACE_FATAL("Insufficient memory");
  std::recursive_mutex* expected = nullptr;
  if (!lock->section.compare_exchange_strong(expected, made, std::memory_order_acq_rel))
    delete made;  // another thread created it first
}

void take_mutex(Lock* lock) {
  create_mutex(lock);
  lock->section.load(std::memory_order_acquire)->lock();
}

void release_mutex(Lock* lock) {
  if (std::recursive_mutex* section = lock->section.load(std::memory_order_acquire))
    section->unlock();
}

void destroy_mutex(Lock* lock) {
  // Deleting null does nothing, so an absent lock may be destroyed.
  delete lock->section.exchange(nullptr, std::memory_order_acq_rel);
}
