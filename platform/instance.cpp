// The single-instance lock over flock. O_NOFOLLOW: a link planted under the lock's name
// is refused rather than followed to a file of someone else's choosing.
#include "platform/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/files.h"
#include "platform/settings.h"

namespace platform {

std::string InstanceLockPath(const char *name)
{
    if (name == nullptr || name[0] == 0) {
        return {};
    }
    // A relative runtime folder is to be ignored.
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder = runtime != nullptr && runtime[0] == '/' ? std::string(runtime) : SettingsFolder();
    return folder.empty() ? std::string() : folder + "/" + name;
}

int AcquireInstanceLock(const char *name)
{
    const std::string path = InstanceLockPath(name);
    const size_t slash = path.rfind('/');
    if (path.empty() || !MakeFolder(path.substr(0, slash))) {
        return INSTANCE_LOCK_FAILED;
    }
    const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return INSTANCE_LOCK_FAILED;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return INSTANCE_RUNNING;
    }
    return fd;
}

void ReleaseInstanceLock(int handle)
{
    if (handle >= 0) {
        ::flock(handle, LOCK_UN);
        ::close(handle);
    }
}

}  // namespace platform
