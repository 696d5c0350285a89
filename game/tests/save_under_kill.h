// The save-under-kill harness: this test program runs again as a child that saves in a loop
// with changing contents, while the parent kills it at random moments and, after each kill,
// checks what is on disk. Before each save the child reports a digest of what it is about to
// write through a pipe, so the parent knows every version that may be on disk.
// Child side: a test that starts with `if (!savekill::Reports()) GTEST_SKIP();`, saves in its
// loop and calls savekill::Report(bytes) before each save; savekill::Folder() is its folder.
// RunToEnd runs a child test that reads back what the parent saved, in a fresh process.
// Sections: the child, the parent.
#pragma once
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

extern char **environ;

namespace savekill {

// ---- the child -------------------------------------------------------------------------------------

inline const char *Folder()
{
    return std::getenv("ZVX_SAVEKILL_FOLDER");
}

inline bool IsChild()
{
    return Folder() != nullptr && std::getenv("ZVX_SAVEKILL_FD") != nullptr;
}

// A report for the parent: a folder was given and a descriptor to report through.
inline bool Reports()
{
    return IsChild() && std::atoi(std::getenv("ZVX_SAVEKILL_FD")) >= 0;
}

// FNV-1a, 64 bits: enough to tell the versions of one run apart.
inline uint64_t Digest(const uint8_t *bytes, size_t size)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; i++) {
        h = (h ^ bytes[i]) * 0x100000001b3ull;
    }
    return h;
}

inline void Report(const uint8_t *bytes, size_t size)
{
    const uint64_t h = Digest(bytes, size);
    const int fd = std::atoi(std::getenv("ZVX_SAVEKILL_FD"));
    if (write(fd, &h, sizeof(h)) != ssize_t(sizeof(h))) {
        _exit(3);
    }
}

// ---- the parent ------------------------------------------------------------------------------------

// Starts this program's test `filter` as a child in `folder`, its output dropped, reporting
// through `fd` (-1: none).
inline bool Spawn(const std::string &filter, const std::string &folder, int fd, pid_t *pid)
{
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; e++) {
        env.emplace_back(*e);
    }
    env.push_back("ZVX_SAVEKILL_FOLDER=" + folder);
    env.push_back("ZVX_SAVEKILL_FD=" + std::to_string(fd));
    // What a killed child's own fixture leaves goes with the parent's folder.
    env.push_back("TEST_TMPDIR=" + folder);
    std::vector<char *> envp;
    for (std::string &s : env) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string arg = "--gtest_filter=" + filter;
    char *argv[] = {self.data(), arg.data(), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(pid, self.c_str(), &quiet, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&quiet);
    return spawned == 0;
}

// Runs the child test to its end; its exit status (0: it passed).
inline int RunToEnd(const std::string &filter, const std::string &folder)
{
    pid_t pid = 0;
    if (!Spawn(filter, folder, -1, &pid)) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs the child test `filter` of this program `kills` times in `folder`, killing each one
// (SIGKILL) a random 0 to maxdelayus microseconds after its first report; check(kill,
// versions) runs after each kill with every digest reported so far.
inline void Run(const std::string &filter, const std::string &folder, int kills, unsigned maxdelayus,
                const std::function<void(int, const std::set<uint64_t> &)> &check)
{
    std::mt19937 random(12345);
    std::set<uint64_t> versions;
    for (int k = 0; k < kills && !::testing::Test::HasFatalFailure(); k++) {
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        // The child's end stays open across exec.
        const int childfd = dup(fds[1]);
        ASSERT_GE(childfd, 0);
        pid_t pid = 0;
        ASSERT_TRUE(Spawn(filter, folder, childfd, &pid));
        close(childfd);
        close(fds[1]);
        uint64_t h = 0;
        bool started = false;
        if (read(fds[0], &h, sizeof(h)) == ssize_t(sizeof(h))) {
            versions.insert(h);
            started = true;
        }
        usleep(std::uniform_int_distribution<unsigned>(0, maxdelayus)(random));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        while (read(fds[0], &h, sizeof(h)) == ssize_t(sizeof(h))) {
            versions.insert(h);
        }
        close(fds[0]);
        ASSERT_TRUE(started) << "the child never saved (kill " << k << ")";
        check(k, versions);
    }
}

}  // namespace savekill
