// Named single-instance lock, standing in for a named mutex that is owned by
// the running process.
//
// The lock is an exclusive record lock (`fcntl`) on a file named after it in
// the runtime folder; the kernel drops it when the process ends, however it
// ends, and no child process inherits it. Within one process the lock is
// not exclusive (one lock per process). Main thread only.
#pragma once
#include <string>

namespace plat {

struct InstanceLock;

// Opens (creating) the lock file and tries to own it at once. Returns nullptr
// when the file cannot be made. `already_held` is set when another process
// owns it.
InstanceLock* instance_lock_create(const char* name, bool* already_held);
// Waits up to `ms` milliseconds for ownership; true when owned.
bool instance_lock_wait(InstanceLock* lock, unsigned ms);
// Releases and closes the lock (nullptr is ignored).
void instance_lock_close(InstanceLock* lock);

}  // namespace plat
