// Host programs through posix_spawn: the argument vector goes to the program as it is.
#include "platform/process.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace platform {

namespace {

// stat follows links, so a link to a program passes; the regular-file test refuses folders, whose
// execute bit only means they may be entered.
bool IsRunnable(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A file descriptor that closes itself.
struct Fd {
    int fd = -1;
    Fd() = default;
    // A copy would close the same descriptor twice, the second time perhaps one since reused for
    // another file.
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd()
    {
        if (fd >= 0) {
            close(fd);
        }
    }
};

bool OpenStream(const std::string &name, Fd &out)
{
    const char *path = name.empty() ? "/dev/null" : name.c_str();
    // Close-on-exec keeps this descriptor itself out of the child, which gets only the duplicates
    // made for 0, 1 and 2.
    out.fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return out.fd >= 0;
}

}  // namespace

std::string FindExecutable(const std::string &name)
{
    if (name.empty()) {
        return {};
    }
    if (name.find('/') != std::string::npos) {
        return IsRunnable(name) ? name : std::string();
    }
    const char *path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // The bound is inclusive so that a trailing colon still yields its empty entry: for "/bin:"
    // the second round has start = end = 5 and tries "./" plus the name.
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) {
            end = folders.size();
        }
        // An empty entry stands for the current folder.
        const std::string candidate = (end > start ? folders.substr(start, end - start) : std::string(".")) + "/" + name;
        if (IsRunnable(candidate)) {
            return candidate;
        }
        start = end + 1;
    }
    return {};
}

int RunProcess(const std::vector<std::string> &argv, const ProcessOutput &streams)
{
    if (argv.empty()) {
        return PROCESS_NOT_STARTED;
    }
    const std::string program = FindExecutable(argv[0]);
    if (program.empty()) {
        return PROCESS_NOT_STARTED;
    }
    Fd in, out, err;
    in.fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in.fd < 0 || !OpenStream(streams.output, out)) {
        return PROCESS_NOT_STARTED;
    }
    // Opening one file twice would give two separate write positions, and output and error would
    // overwrite each other; one descriptor used for both keeps a single position.
    const bool shared = !streams.error.empty() && streams.error == streams.output;
    if (!shared && !OpenStream(streams.error, err)) {
        return PROCESS_NOT_STARTED;
    }

    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (const std::string &a : argv) {
        args.push_back(const_cast<char *>(a.c_str()));
    }
    // The vector borrows the strings of argv, which outlive the spawn, and the null marks its end
    // for posix_spawn.
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return PROCESS_NOT_STARTED;
    }
    posix_spawn_file_actions_adddup2(&actions, in.fd, 0);
    posix_spawn_file_actions_adddup2(&actions, out.fd, 1);
    posix_spawn_file_actions_adddup2(&actions, shared ? out.fd : err.fd, 2);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        return PROCESS_NOT_STARTED;
    }
    int status = 0;
    // A signal handled by this process can interrupt the wait; the child is still running then, so
    // the wait starts again.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return PROCESS_NOT_STARTED;
        }
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        // A child killed by signal 9 gives 137, the shell's convention, so a program that itself
        // exits with 137 looks the same.
        return 128 + WTERMSIG(status);
    }
    return PROCESS_NOT_STARTED;
}

}  // namespace platform
