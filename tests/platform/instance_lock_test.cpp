#include "platform/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/sysdirs.h"

namespace {

// The lock is asked for by a process of its own, as a second start of the
// game would: its exit code says whether the lock was free.
int held_in_another_process(const char* name) {
  const pid_t pid = fork();
  if (pid == 0) {
    bool held = false;
    plat::InstanceLock* lock = plat::instance_lock_create(name, &held);
    _exit(!lock ? 2 : held ? 1 : 0);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(InstanceLock, IsHeldAgainstAnotherProcessAndFreedOnClose) {
  const std::string name = "rva2_lock_test_" + std::to_string(getpid());
  bool held = true;
  plat::InstanceLock* lock = plat::instance_lock_create(name.c_str(), &held);
  ASSERT_NE(lock, nullptr);
  EXPECT_FALSE(held);
  EXPECT_EQ(held_in_another_process(name.c_str()), 1);
  plat::instance_lock_close(lock);
  EXPECT_EQ(held_in_another_process(name.c_str()), 0);
}

TEST(InstanceLock, ChildOfTheOwnerDoesNotKeepItAfterTheOwnerLetsGo) {
  const std::string name = "rva2_lock_child_test_" + std::to_string(getpid());
  bool held = true;
  plat::InstanceLock* lock = plat::instance_lock_create(name.c_str(), &held);
  ASSERT_NE(lock, nullptr);
  // A forked child (a box shown from a child process) that outlives the
  // owner's hold on the lock.
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(gate[1]);
    char c;
    (void)!read(gate[0], &c, 1);
    _exit(0);
  }
  close(gate[0]);
  plat::instance_lock_close(lock);
  EXPECT_EQ(held_in_another_process(name.c_str()), 0);
  close(gate[1]);
  waitpid(child, nullptr, 0);
}

}  // namespace
