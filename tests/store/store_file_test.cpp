// Loading and saving stores through the pack layer: the turns the threads
// take at the pack layer, also on the fatal road.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "FilePacker/pack_int.h"
#include "core/cleanup.h"
#include "core/etrace.h"
#include "store/store.h"
#include "tests/support/fatal.h"
#include "tests/support/pack_fixture.h"

namespace {

constexpr int kChildDeadlineMs = 30000;
constexpr int kFatalRoadEnded = 42;

Store* g_shell_store = nullptr;
void save_shell_store() { store_save(g_shell_store); }

// In a child process: a fatal error raised while the pack layer's turn is
// held (a write-back into a pack file that has gone), whose clean-up saves
// another store through the same layer. The report ends the child.
[[noreturn]] void fatal_road_inside_the_pack_layer(const std::string& home) {
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  MsgBoxCapture boxes;
  ExitAsException exits;
  try {
    etrace_set_log_paths("logfile.txt", "error.log", "errorlog.txt");
    fpi_init();
    g_shell_store = store_create();
    store_set_filename(g_shell_store, "data\\shell.str");
    store_load(g_shell_store);
    cleanup_register(save_shell_store);
    Store* game = store_create();
    store_set_filename(game, "data\\game.str");
    store_load(game);
    std::filesystem::remove("store.pf");
    store_set_int(game, "k", 3);
    store_save(game);
  } catch (const ProcessExit& e) {
    _exit(e.code == 1 ? kFatalRoadEnded : 2);
  }
  _exit(3);
}

}  // namespace

// No fatal road waits on a lock its own thread holds: the clean-up's save
// takes its turn at the pack layer on the thread that already has it, and
// the report ends the program.
TEST(StoreFile, AFatalErrorInsideThePackLayerEndsWithoutWaitingOnItsOwnTurn) {
  TempDir dir;
  ScopedChdir in_dir(dir.path());
  write_fixture_pack("data.pf", {});
  write_fixture_pack(
      "store.pf", {{"data\\game.str", "k = 1\r\n", true}, {"data\\shell.str", "k = 2\r\n", true}});
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) fatal_road_inside_the_pack_layer(dir.path());
  int status = 0;
  bool ended = false;
  for (int waited = 0; waited < kChildDeadlineMs && !ended; waited += 10) {
    ended = waitpid(child, &status, WNOHANG) == child;
    if (!ended) usleep(10000);
  }
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  ASSERT_TRUE(ended) << "the fatal road still waits after " << kChildDeadlineMs << " ms";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kFatalRoadEnded);
}
