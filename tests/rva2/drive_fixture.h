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
#include "tests/support/demo_home.h"

class DriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(demo_.built()) << demo_.builder_errors();
    sif_shell_groups_test_reset();  // each run's shell store is prepared afresh
  }
  DriveSessionResult run(const DriveSessionOptions& options) {
    DriveSessionResult r = drive_session_run(options);
    std::fputs(drive_session_table(r).c_str(), stdout);
    return r;
  }
  DemoHome demo_{RVA2_MKDEMO_PATH};
};
