// The program's whole run in this process for a road: a scratch game folder
// the demo builder has just written and a scratch home (the demo home), the
// program started there with a director as the oldest entry of its callback
// stack, and the first pass's set-up (the loading pictures wait on the fake
// clock, the window held small).
#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GameStructure/sif_shell_groups.h"
#include "tests/support/demo_home.h"
#include "tests/support/fake_time.h"
#include "tests/support/fatal.h"
#include "tests/support/menu_walk.h"

class RoadProgram {
 public:
  // `env`: more variables for the run, beside the home's own.
  explicit RoadProgram(const std::vector<std::pair<std::string, std::string>>& env = {})
      : env_(env) {}
  bool built() const { return demo_.built(); }
  const std::string& builder_errors() const { return demo_.builder_errors(); }
  const std::string& home() const { return demo_.home(); }

  // Runs the program to its end with `director` first in every pass.
  int run(void (*director)()) {
    std::vector<std::unique_ptr<ScopedEnv>> set;
    for (const auto& [name, value] : env_)
      set.push_back(std::make_unique<ScopedEnv>(name.c_str(), value.c_str()));
    sif_shell_groups_test_reset();  // the shell store's groups are prepared afresh
    return menu_walk_run(director, "-nointro -noexecheck");
  }

 private:
  DemoHome demo_{RVA2_MKDEMO_PATH};
  std::vector<std::pair<std::string, std::string>> env_;
};

// The first pass of a road: the loading pictures wait on `time`, and the
// window is held at `width` x `height`.
inline void road_first_pass(FakeTime* time, int width, int height) {
  menu_walk_fake_waits(time);
  menu_walk_hold_window(width, height);
}
