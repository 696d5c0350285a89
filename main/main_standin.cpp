// Stand-ins until their modules exist, named as the real functions. Each does nothing but
// note its call in _StandIns.
#include "main/mainloop.h"
#include "main/program.h"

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

t_Window *OpenLoginWindow()
{
    Note("OpenLoginWindow");
    return nullptr;
}

