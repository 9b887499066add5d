// The software rasteriser's thread count chosen from the usable cores, and
// the user's own choice left alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/rasteriser_threads.h"

namespace {

TEST(RasteriserThreads, AtMostTwoAndNoneBelowThreeCores) {
  const struct { int cores, threads; } cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 2}, {6, 2}, {64, 2}};
  for (const auto& c : cases)
    EXPECT_EQ(plat::software_rasteriser_threads(c.cores), c.threads) << c.cores << " cores";
}

TEST(RasteriserThreads, TheUsersCountStands) {
  const char* before = std::getenv("LP_NUM_THREADS");
  const std::string saved = before ? before : "";
  setenv("LP_NUM_THREADS", "5", 1);
  plat::choose_software_rasteriser_threads();
  EXPECT_STREQ(std::getenv("LP_NUM_THREADS"), "5");
  if (before)
    setenv("LP_NUM_THREADS", saved.c_str(), 1);
  else
    unsetenv("LP_NUM_THREADS");
}

}  // namespace
