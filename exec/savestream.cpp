// The save stream: the text is gathered in memory and written at the end in one step, so a
// reader of the target sees either the old file or the whole new one.
#include <mutex>
#include <string>

#include "exec/log.h"
#include "exec/savestream.h"
#include "platform/files.h"

namespace {

constexpr size_t kMaxStream = 256u << 20;   // bytes one file may reach

struct SaveStream {
    std::mutex lock;
    std::string host;            // the target; empty when no file is begun
    std::string text;
    bool open = false;
    bool failed = false;         // grew past its limit
};

SaveStream &Stream()
{
    static SaveStream stream;
    return stream;
}

// The stream's lock held.
bool Finish(SaveStream &s)
{
    if (!s.open) {
        return true;
    }
    s.open = false;
    bool ok = !s.failed && !s.host.empty() && platform::ReplaceFile(s.host, s.text.data(), s.text.size());
    if (!ok) {
        myprintf(1, "EndSaveFile: could not write %s", s.host.c_str());
    }
    s.host.clear();
    s.text.clear();
    s.text.shrink_to_fit();
    s.failed = false;
    return ok;
}

}  // namespace

void InitSaveFile(const char *path)
{
    SaveStream &s = Stream();
    const std::lock_guard<std::mutex> hold(s.lock);
    Finish(s);
    if (path == nullptr || path[0] == 0) {
        return;
    }
    s.host = platform::HostPath(path);
    s.open = true;
}

void SavePrint(const char *text)
{
    SaveStream &s = Stream();
    const std::lock_guard<std::mutex> hold(s.lock);
    if (!s.open || s.failed || text == nullptr) {
        return;
    }
    for (const char *p = text; *p != 0; ++p) {
        if (s.text.size() + 2 > kMaxStream) {
            s.failed = true;
            return;
        }
        if (*p == '\n') {
            s.text += "\r\n";
        } else {
            s.text += *p;
        }
    }
}

bool EndSaveFile()
{
    SaveStream &s = Stream();
    const std::lock_guard<std::mutex> hold(s.lock);
    return Finish(s);
}
