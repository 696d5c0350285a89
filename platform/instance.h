// The single-instance lock: a lock file in the user's runtime folder ($XDG_RUNTIME_DIR,
// else the user's settings folder), held with an exclusive lock for the whole run. The
// host drops the lock when the process ends, however it ends.
// Sections: the lock.
#pragma once
#include <string>

namespace platform {

// ---- the lock ---------------------------------------------------------------------------

enum InstanceLockResult : int {
    INSTANCE_LOCK_FAILED = -1,      // the file could not be made or opened
    INSTANCE_RUNNING = -2,          // another process holds the lock
};

std::string InstanceLockPath(const char *name);   // host path; empty when no folder is known
// A handle (0 or more) held until ReleaseInstanceLock, or one of the results above.
int AcquireInstanceLock(const char *name);
void ReleaseInstanceLock(int handle);

}  // namespace platform
