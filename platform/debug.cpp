/*
 * Appends text to a stream chosen once, at the first call, and flushes every write under a mutex
 * so that messages from several threads do not mix.
 */
#include "platform/debug.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {

void DebugOutput(const char *text)
{
    static std::mutex lock;
    static FILE *out = [] {
        const char *path = std::getenv("ZVX_DEBUG_OUTPUT");
        // An unset or empty path, or a file that will not open, falls back to stderr.
        FILE *f = (path && *path) ? std::fopen(path, "a") : nullptr;
        return f ? f : stderr;
    }();
    std::lock_guard<std::mutex> guard(lock);
    std::fwrite(text, 1, std::strlen(text), out);
    std::fflush(out);
}

}  // namespace platform
