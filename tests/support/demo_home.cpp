/*
 * Builds the demo game data and moves the process into it, with the home folders redirected, all
 * from one constructor.
 */
#include "tests/support/demo_home.h"

#include <cstdlib>

#include "tests/support/child.h"

namespace {

constexpr int kBuildMs = 60000;  // the demo builder's longest run

bool build_demo(const char* mkdemo, const std::string& game, std::string* errors) {
  ChildProcess builder(mkdemo, {game}, game, {});
  const bool built = builder.wait(kBuildMs) == 0;
  *errors = builder.stderr_text();
  return built;
}

}  // namespace

// Members initialise in the header's order: game_ and builder_errors_ exist before build_demo uses
// them. Destruction runs backwards, so the working folder is left before it is removed.
DemoHome::DemoHome(const char* mkdemo)
    : built_(build_demo(mkdemo, game_.path(), &builder_errors_)),
      home_env_("HOME", home_.path().c_str()),
      config_env_("XDG_CONFIG_HOME", (home_.path() + "/.config").c_str()),
      run_env_("XDG_RUNTIME_DIR", home_.path().c_str()),
      in_game_(game_.path()) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
}
