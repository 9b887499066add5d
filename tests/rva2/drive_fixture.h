// The fixture of the drive tests: the demo data in a scratch game folder,
// the program's settings in a scratch home, and a quick race of the program
// whose figures are printed to standard output. One race a test program:
// a second start of the program in one process would find the car
// module's touched-face lists pointing into the engine's list pool of the
// first.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>

#include "GameStructure/sif_shell_groups.h"
#include "tests/rva2/drive_session.h"
#include "tests/support/child.h"
#include "tests/support/fatal.h"

class DriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ChildProcess mkdemo(RVA2_MKDEMO_PATH, {game_.path()}, game_.path(), {});
    ASSERT_EQ(mkdemo.wait(60000), 0) << mkdemo.stderr_text();
    sif_shell_groups_test_reset();  // each run's shell store is prepared afresh
  }
  DriveSessionResult run(const DriveSessionOptions& options) {
    DriveSessionResult r = drive_session_run(options);
    std::fputs(drive_session_table(r).c_str(), stdout);
    return r;
  }
  TempDir game_, home_;
  ScopedEnv home_env_{"HOME", home_.path().c_str()};
  ScopedEnv config_env_{"XDG_CONFIG_HOME", (home_.path() + "/.config").c_str()};
  ScopedEnv run_env_{"XDG_RUNTIME_DIR", home_.path().c_str()};
  ScopedChdir in_game_{game_.path()};
};
