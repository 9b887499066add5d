#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/fatal.h"

int main(int argc, char** argv) {
  // Tests never need a display: the headless drivers stand in.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  install_fatal_hook();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
