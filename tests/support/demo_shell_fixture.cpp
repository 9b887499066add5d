/*
 * Runs the menu shell on top of the demo driver: SetUp clears both shell modules before the folder
 * is entered, and open_shell and draw then need start_shell to have bound the engine. TearDown
 * takes the layers down from the shell inwards.
 */
#include "tests/support/demo_shell_fixture.h"

#include "core/cleanup.h"
#include "rva2/program_loop.h"
#include "rva2/wiring.h"
#include "shell/shell.h"
#include "shell/shell_meshes.h"
#include "tests/support/fatal.h"

void DemoShellTest::SetUp() {
  DemoDriverTest::SetUp();
  shell_test_reset();
  qsshell_test_reset();
  enter_demo_folder(mkdemo_);
}

void DemoShellTest::TearDown() {
  if (qsshell_is_active()) {
    // Unregistered first, or the clean-up stack that stop_engine runs would shut the shell down a
    // second time.
    cleanup_unregister(qsshell_shutdown);
    qsshell_shutdown();
  }
  // The menus' models stay loaded while a race runs; a test that ends there
  // frees them here, as the program's shutdown does.
  qsshell_free_meshes();
  stop_engine();
  qsshell_test_reset();
  shell_test_reset();
  free_program_state();
  leave_demo_folder();
  // Skips DemoDriverTest::TearDown, whose steps were done above with free_program_state between
  // them.
  DriverTest::TearDown();
}

void DemoShellTest::start_shell() {
  start_engine();
  wiring_shell();
}

bool DemoShellTest::open_shell(const char* page, std::string* why) {
  try {
    gameshell(page);
  } catch (const FatalError& e) {
    if (std::string(e.what()).find("device") == std::string::npos) throw;
    *why = std::string("no headless OpenGL device (EGL surfaceless on Mesa): ") + e.what();
    return false;
  }
  return true;
}

void DemoShellTest::draw(const std::string& name) {
  qsshell_frame();
  rgb_ = present_and_read();
  record_.SetState(15);
  int w = 0, h = 0;
  record_.GetScreenSize(&w, &h);
  save_frame_if_asked(name.c_str(), rgb_, w, h);
}

bool DemoShellTest::has_text(int x0, int x1, int y) const {
  for (int x = x0; x < x1; ++x) {
    const Rgb c = at(x, y);
    // For example (40, 60, 120) counts as blue, as 120 > 80 and 40 < 120; white fails both tests.
    if ((c.b > c.r + 40 && c.r < 120) || c.r + c.g + c.b < 60) return true;
  }
  return false;
}
