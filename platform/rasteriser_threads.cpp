/*
 * Picks a thread count from the usable cores and puts it in the environment, where a non-empty
 * value set beforehand wins.
 */
#include "platform/rasteriser_threads.h"

#include <sched.h>

#include <cstdlib>
#include <string>

namespace plat {

namespace {
constexpr int kMaxThreads = 2;
}

int software_rasteriser_threads(int usable_cores) {
  return usable_cores >= kMaxThreads + 1 ? kMaxThreads : 0;
}

void choose_software_rasteriser_threads() {
  static bool chosen = false;
  if (chosen) return;
  chosen = true;
  const char* set = std::getenv("LP_NUM_THREADS");
  if (set && *set) return;
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  // A failed affinity query counts as one core, which gives 0 threads.
  const int usable = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  setenv("LP_NUM_THREADS", std::to_string(software_rasteriser_threads(usable)).c_str(), 1);
}

}  // namespace plat
