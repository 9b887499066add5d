// A lost renderer device seen through the program's window procedure, on the
// recording device: the program stays inactive while the device is lost and
// the renderer's Resume runs as soon as the device can be reset.
#include <gtest/gtest.h>

#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "platform/window.h"
#include "rva2/program_loop.h"
#include "tests/support/driver_fixture.h"

namespace {

int g_suspends = 0;
void count_suspend() { ++g_suspends; }
void no_frame() {}

class LostDevice : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    shell_test_reset();
    // The game's window, whose procedure the driver's lost-device message reaches.
    plat::window_destroy(window);
    window = plat::window_create("game", shell_window_proc, 0, 0, 64, 64, false);
    start();
    shell_callback_push(no_frame, count_suspend, D3D8_Resume);
    g_suspends = 0;
  }
  void TearDown() override {
    shell_test_reset();
    DriverTest::TearDown();
  }
  void activation(int state) { shell_window_proc(window, plat::MSG_ACTIVATEAPP, state, 0); }
  // Loses the device; the next present deactivates the program.
  void lose() {
    rec().config.lost = true;
    rec().config.resettable = false;
    D3D8_Present();
    ASSERT_EQ(shell_active, 0);
  }
};

TEST_F(LostDevice, PresentDeactivatesAndActivationWaitsForTheDevice) {
  lose();
  EXPECT_EQ(g_suspends, 1);
  activation(1);  // the device is still lost: no Resume, still inactive
  EXPECT_EQ(shell_active, 0);
  EXPECT_EQ(rec().resets, 0);
  shell_retry_activation();  // the loop's pass: still lost
  EXPECT_EQ(shell_active, 0);
  EXPECT_EQ(rec().resets, 0);

  // Once the device can be reset the next pass of the loop resumes it.
  rec().config.resettable = true;
  shell_retry_activation();
  EXPECT_EQ(shell_active, 1);
  EXPECT_EQ(rec().resets, 1);
  EXPECT_FALSE(rec().config.lost);
  EXPECT_EQ(D3D8_Present(), gfx::OK);
  shell_retry_activation();  // nothing waits any more
  EXPECT_EQ(rec().resets, 1);
}

TEST_F(LostDevice, ALaterActivationResumesOnceTheDeviceCanBeReset) {
  lose();
  activation(1);
  rec().config.resettable = true;
  activation(1);  // the program is still inactive: this activation is taken
  EXPECT_EQ(shell_active, 1);
  EXPECT_EQ(rec().resets, 1);
}

TEST_F(LostDevice, LeavingTheProgramDropsTheWaitingActivation) {
  lose();
  activation(1);
  activation(0);             // the player switched away meanwhile
  EXPECT_EQ(g_suspends, 1);  // deactivated once only
  rec().config.resettable = true;
  shell_retry_activation();
  EXPECT_EQ(shell_active, 0);
  EXPECT_EQ(rec().resets, 0);
  activation(1);
  EXPECT_EQ(shell_active, 1);
  EXPECT_EQ(rec().resets, 1);
}

}  // namespace
