/*
 * Feeds command lines to the start-up option reader and checks its return value and the global
 * switches it leaves, which the fixture resets before and after each test.
 */
#include "rva2/main.h"

#include <gtest/gtest.h>

#include "Sound/sound.h"
#include "presentation/race_info.h"
#include "shell/named_functions.h"

namespace {

struct StartupOptions : ::testing::Test {
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    // The second test compares against these values, not the program's own initial ones, so change
    // both together.
    sound_check_results = 1;
    sound_disabled = 0;
    sound_options_enabled = 1;
    ri_test_reset();
  }
};

}  // namespace

TEST_F(StartupOptions, EachOptionSetsTheSwitchItsSubsystemReads) {
  EXPECT_TRUE(main_read_startup_options(
      "-nointro -defaulttexelrules -nocheckhresult -disablesound -noexecheck"));
  EXPECT_TRUE(ri_default_texel_rules());
  EXPECT_EQ(sound_check_results, 0);
  EXPECT_EQ(sound_disabled, 1);
  EXPECT_EQ(sound_options_enabled, 0);
}

TEST_F(StartupOptions, WithoutThemEverySwitchKeepsItsStart) {
  // Both tests pass -nointro, so that option alone does not make the call return true.
  EXPECT_FALSE(main_read_startup_options("-nointro -connect 10.0.0.1 -name bob"));
  EXPECT_FALSE(ri_default_texel_rules());
  EXPECT_EQ(sound_check_results, 1);
  EXPECT_EQ(sound_disabled, 0);
  EXPECT_EQ(sound_options_enabled, 1);
}
