/*
 * Steps one shared word by compare-and-swap and returns bits of the new state.
 */
#include "core/game_rand.h"

#include <atomic>

namespace {

std::atomic<uint32_t> g_state{1};

constexpr uint32_t next_state(uint32_t state) { return state * 214013u + 2531011u; }

}  // namespace

void game_srand(uint32_t seed) { g_state.store(seed, std::memory_order_relaxed); }

int game_rand() {
  uint32_t state = g_state.load(std::memory_order_relaxed);
  while (!g_state.compare_exchange_weak(state, next_state(state), std::memory_order_relaxed)) {
  }
  // State 1 steps to 2745024, which shifted gives 41.
  return int((next_state(state) >> 16) & kGameRandMax);
}
