// The program's benchmarks run the game in this process, headless, on the
// demo data written by the built data builder into a scratch game folder,
// with a scratch home (settings, runtime lock) and the folder entered for
// the life of the object.
#pragma once
#include <cstdlib>
#include <memory>

#include "tests/support/child.h"
#include "tests/support/fatal.h"

class DemoGame {
 public:
  DemoGame()
      : home_env_("HOME", home_.path().c_str()),
        config_env_("XDG_CONFIG_HOME", (home_.path() + "/.config").c_str()),
        run_env_("XDG_RUNTIME_DIR", home_.path().c_str()) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ChildProcess mkdemo(RVA2_MKDEMO_PATH, {game_.path()}, game_.path(), {});
    if (mkdemo.wait(60000) == 0) in_game_ = std::make_unique<ScopedChdir>(game_.path());
  }
  // Whether the builder wrote the data (the folder is then the current one).
  bool ready() const { return in_game_ != nullptr; }

 private:
  TempDir game_, home_;
  ScopedEnv home_env_, config_env_, run_env_;
  std::unique_ptr<ScopedChdir> in_game_;
};
