#include "platform/instance_lock.h"

#include <fcntl.h>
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
// A record lock belongs to this process alone: a child it forks (a message
// box some libraries show from a child process) never holds it, so a game
// killed while such a child lives leaves the lock free for the next start.
bool try_own(InstanceLock* lock) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  whole.l_start = 0;
  whole.l_len = 0;
  while (fcntl(lock->fd, F_SETLK, &whole) != 0) {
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
  close(lock->fd);  // closing the file drops the process's lock
  delete lock;
}

}  // namespace plat
