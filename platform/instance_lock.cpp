#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/sysdirs.h"
#include "platform/time.h"

namespace plat {

struct InstanceLock {
  int fd = -1;
  bool owned = false;
};

namespace {
bool try_own(InstanceLock* lock) {
  while (flock(lock->fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return false;
  }
  lock->owned = true;
  return true;
}
}  // namespace

InstanceLock* instance_lock_create(const char* name, bool* already_held) {
  // /tmp is shared between users, so the user id joins the name there.
  std::string path = runtime_folder() + name + "." + std::to_string(getuid()) + ".lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  auto* lock = new InstanceLock;
  lock->fd = fd;
  *already_held = !try_own(lock);
  return lock;
}

bool instance_lock_wait(InstanceLock* lock, unsigned ms) {
  if (lock->owned) return true;
  uint64_t end = monotonic_ms() + ms;
  for (;;) {
    if (try_own(lock)) return true;
    if (monotonic_ms() >= end) return false;
    sleep_ms(10);
  }
}

void instance_lock_close(InstanceLock* lock) {
  if (!lock) return;
  close(lock->fd);  // closing the only descriptor drops the flock
  delete lock;
}

}  // namespace plat
