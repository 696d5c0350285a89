// The file selectors that carry a font or texture selector record.
#include "intuition/window.h"
#include "selectors/private.h"

namespace {

// The union of what the window must hear for a record to work: its own termination and the
// requester's OK, Cancel and termination.
constexpr uint32_t kRecordMask = IDCMP_TERMINATE | IDCMP_REQUESTER_OK | IDCMP_REQUESTER_CANCEL |
                                 IDCMP_REQUESTER_TERMINATE;
static_assert(kRecordMask == 0x10C004);

}  // namespace

t_Window *OpenRecordFileSelector(T_FILE_REQUESTER_INIT *init, void *record, t_FileSelectorRelease release,
                                 T_FILE_SELECTOR **state)
{
    t_Window *window = NewFileSelector(init);
    // The window goes in unchecked, so the one test of s covers a window that was not made. On
    // that path the caller's state pointer is left unwritten.
    T_FILE_SELECTOR *s = GetFileSelector(window);
    if (s == nullptr) {
        return nullptr;
    }
    // Added to the mask, so the messages the file selector already hears stay on.
    window->mask |= kRecordMask;
    s->userdata = record;
    s->release = release;
    *state = s;
    return window;
}

void *GetSelectorRecord(t_Window *window)
{
    const T_FILE_SELECTOR *state = GetFileSelector(window);
    return state != nullptr ? state->userdata : nullptr;
}

void UnlinkSelectorRecord(T_FILE_SELECTOR *state, void *record)
{
    // A state that carries another record keeps it. Both fields are cleared together, so no
    // release function is left without its record.
    if (state != nullptr && state->userdata == record) {
        state->userdata = nullptr;
        state->release = nullptr;
    }
}
