// Stand-ins until their modules exist, named as the real functions. Each does nothing but
// note its call in _StandIns.
#include "main/mainloop.h"
#include "main/program.h"

T_SESSION_BASE _SessionBase;
T_STANDIN_RECORD _StandIns;

namespace {

void Note(const char *name)
{
    T_STANDIN_RECORD &r = _StandIns;
    if (r.count < sizeof(r.calls) / sizeof(r.calls[0])) {
        r.calls[r.count++] = name;
    }
}

}  // namespace

// ---- the session module (subsystem 4) --------------------------------------------------------

void _InitSessionSystem(std::atomic<uint32_t> *running)
{
    Note("_InitSessionSystem");
    _SessionBase.running = running;
}

void RemoveSessionSystem()
{
    Note("RemoveSessionSystem");
    _SessionBase.running = nullptr;
}

t_Window *OpenDesktopApplication(const char *)
{
    Note("OpenDesktopApplication");
    return nullptr;
}

void InitUserFolders(const char *)
{
    Note("InitUserFolders");
}

t_Window *OpenLoginWindow()
{
    Note("OpenLoginWindow");
    return nullptr;
}

