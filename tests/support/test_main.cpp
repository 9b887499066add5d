#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/support/fatal.h"

namespace {

bool listing_only(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Tests never need a display: the headless drivers stand in.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  install_fatal_hook();
  bool listing = listing_only(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  // CTest runs one case per test by filter: a filter that selects nothing
  // (a name mangled by discovery) must not count as a pass.
  if (!listing && ::testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
    std::fprintf(stderr, "no test case matched the filter \"%s\"\n",
                 ::testing::GTEST_FLAG(filter).c_str());
    return 1;
  }
  return result;
}
