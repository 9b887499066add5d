// The computer drivers round the demo oval in a quick race of the program
// itself (drive_session.h), the player's car handed to one of them at the
// green flag. The run prints its figures to standard output.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>

#include "tests/rva2/drive_fixture.h"
#include "tests/support/child.h"
#include "tests/support/fatal.h"

namespace {

constexpr const char* kWetnessEnv = "RVA2_DRIVE_WETNESS";
constexpr const char* kLapsEnv = "RVA2_DRIVE_LAPS";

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

// One race at the wetness a parent run asks for (below): the computer
// cars' lap times after the first are written to the file it names.
TEST_F(DriveTest, OneRaceAtTheAskedWetness) {
  const char* wetness = std::getenv(kWetnessEnv);
  const char* laps_file = std::getenv(kLapsEnv);
  if (!wetness || !laps_file) GTEST_SKIP() << "run by WetOvalIsDrivenSlowerThanDry";
  DriveSessionOptions options;
  options.opponents = 3;
  options.laps = 4;
  options.arrow_keys = false;
  options.race_step = 0.25;
  options.wetness_percent = std::atoi(wetness);
  const DriveSessionResult r = run(options);
  ASSERT_EQ(r.failure, "");
  std::ofstream out(laps_file);
  for (const DriveCarFigures& c : r.cars)
    for (size_t lap = 1; lap < c.laps.size(); ++lap) out << c.laps[lap] << "\n";
}

// The same quick race on the dry and on the soaked demo oval, each in a run
// of this program of its own: the computer cars lap the wet track slower.
TEST(WetOval, IsDrivenSlowerThanDry) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  TempDir out;
  const std::string dry = out.path() + "/dry.txt", wet = out.path() + "/wet.txt";
  const std::vector<std::string> args = {"--gtest_filter=DriveTest.OneRaceAtTheAskedWetness"};
  ChildProcess dry_run(self, args, out.path(), {{kWetnessEnv, "0"}, {kLapsEnv, dry}});
  ChildProcess wet_run(self, args, out.path(), {{kWetnessEnv, "100"}, {kLapsEnv, wet}});
  ASSERT_EQ(dry_run.wait(300000), 0) << dry_run.stderr_text();
  ASSERT_EQ(wet_run.wait(300000), 0) << wet_run.stderr_text();
  const auto mean = [](const std::string& path) {
    std::ifstream in(path);
    std::vector<double> laps;
    for (double t; in >> t;) laps.push_back(t);
    return laps.empty() ? 0.0
                        : std::accumulate(laps.begin(), laps.end(), 0.0) / double(laps.size());
  };
  const double dry_lap = mean(dry), wet_lap = mean(wet);
  std::printf("mean lap: dry %.2f s, wet %.2f s\n", dry_lap, wet_lap);
  ASSERT_GT(dry_lap, 0.0);
  EXPECT_GT(wet_lap, dry_lap * 1.03);
}

}  // namespace
