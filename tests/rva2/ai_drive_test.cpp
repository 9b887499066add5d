// The computer drivers round the demo oval in a quick race of the program
// itself (drive_session.h), the player's car handed to one of them at the
// green flag. The run prints its figures to standard output.
#include "tests/rva2/drive_fixture.h"

namespace {

// Four computer cars, the player's car among them, three laps at a quarter
// of a second a pass (the drivers decide every physics frame): each finishes
// without standing still, and none swings its steering from lock to lock
// round the bends (the car steered too weakly for their control law).
TEST_F(DriveTest, ComputerCarsLapTheOvalWithoutSwingingFromLockToLock) {
  DriveSessionOptions options;
  options.opponents = 3;
  options.laps = 3;
  options.arrow_keys = false;
  options.race_step = 0.25;
  const DriveSessionResult r = run(options);
  ASSERT_EQ(r.failure, "");
  ASSERT_EQ(r.cars.size(), 4u);
  for (size_t i = 0; i < r.cars.size(); ++i) {
    const DriveCarFigures& c = r.cars[i];
    SCOPED_TRACE("car " + std::to_string(i));
    EXPECT_GE(c.laps.size(), 3u);
    EXPECT_EQ(c.retired, 0);
    EXPECT_EQ(c.still_seconds, 0.0f);
    EXPECT_LT(c.steer_swings, 25);
  }
}

}  // namespace
