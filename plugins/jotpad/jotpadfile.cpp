// A text file read into a Jotpad list.
#include <cstdio>
#include <string>

#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "gadget/gadget.h"
#include "intuition/msgbox.h"
#include "plugins/jotpad/jotpad.h"

namespace {

// Reads a file into memory, cuts it into lines and makes a list box entry of each. LoadJotpadFile
// makes its checks before it empties the list, then passes the bytes to SplitJotpadLines with
// AddEntry as the receiver. The splitter knows nothing of windows: it hands over one
// zero-terminated line at a time and stops when the receiver returns false.
constexpr uint32_t kLineLength = JOTPAD_LINE_SIZE - 1;

bool AddEntry(void *data, const char *line)
{
    auto *jotpad = static_cast<T_JOTPAD *>(data);
    t_Gaget_Handler *gadgets = jotpad->window != nullptr ? FindGadgetHandler(jotpad->window) : nullptr;
    if (gadgets == nullptr || jotpad->box == nullptr) {
        return false;
    }
    T_GADGETOBJECTINIT init{};
    init.type = GADGET_TYPE_LIST_BOX;
    init.entry_list = jotpad->box;
    init.icon = LISTENTRY_NO_ICON;
    return CreateObject(&gadgets->handler, const_cast<char *>(line), &init) != nullptr;
}

void EmptyEntries(T_JOTPAD *jotpad)
{
    if (jotpad->box == nullptr) {
        return;
    }
    EmptyList(&jotpad->box->contents, sizeof(T_LISTBOX_ENTRY));
    // The selection, scroll position and widest width described the removed entries, so they are
    // reset with them.
    jotpad->box->current = -1;
    jotpad->box->top = 0;
    jotpad->box->widest = 0;
    jotpad->box->flags |= LISTBOX_RECOUNT;
}

}  // namespace

// Returns the number of lines that add accepted. A break at the very end makes no extra entry:
// "a\n" gives one line, while "a\n\nb" gives three with an empty one between.
uint32_t SplitJotpadLines(const char *text, uint32_t size, t_JotpadLine add, void *data)
{
    char line[JOTPAD_LINE_SIZE];
    const char *p = text;
    const char *const end = text + size;
    uint32_t lines = 0;
    while (p < end && lines < JOTPAD_MAX_LINES) {
        uint32_t n = 0;
        while (p < end && *p != '\n' && *p != '\r' && n < kLineLength) {
            // A zero byte would end the entry's string early and hide the rest of the line.
            line[n++] = *p != 0 ? *p : '?';
            ++p;
        }
        line[n] = 0;
        // A full buffer with more of the line behind it: the rest starts the next entry.
        const bool cut = n == kLineLength && p < end && *p != '\n' && *p != '\r';
        if (!cut && p < end) {
            // CR LF is skipped as a pair; otherwise the LF would count as a second, empty line.
            if (*p == '\r' && p + 1 < end && p[1] == '\n') {
                ++p;
            }
            ++p;
        }
        if (!add(data, line)) {
            break;
        }
        ++lines;
    }
    return lines;
}

bool LoadJotpadFile(T_JOTPAD *jotpad, const char *path)
{
    if (jotpad == nullptr || path == nullptr || path[0] == 0) {
        return false;
    }
    // Copied: the path may be a shared buffer that the calls below reuse.
    const std::string file = path;
    if (DirectoryExists(file.c_str())) {
        myprintf(1, "LoadJotpadFile: %s is a folder", file.c_str());
        return false;
    }
    // Asked before loading, so an oversized file is never read into memory.
    if (XGetFileSize(file.c_str()) > JOTPAD_MAX_FILE) {
        char text[600];
        std::snprintf(text, sizeof(text), "%s is too large to show", file.c_str());
        myprintf(1, "LoadJotpadFile: %s", text);
        if (jotpad->window != nullptr) {
            NewMsgBox(jotpad->window, JOTPAD_NAME, text, 0x40, 0, nullptr);
        }
        return false;
    }
    auto *data = static_cast<const char *>(LoadFile(file.c_str(), 0));
    if (data == nullptr) {
        myprintf(1, "LoadJotpadFile: can't open %s", file.c_str());
        return false;
    }
    // What the load gave, unpacked: a packed file may grow past the limit.
    const uint32_t size = GetLoadFileSize();
    if (size > JOTPAD_MAX_FILE) {
        FreeMem(const_cast<char *>(data), 0);
        myprintf(1, "LoadJotpadFile: %s is too large to show", file.c_str());
        return false;
    }
    // From here the old entries are gone, so the checks that can refuse the file come before it.
    // An empty file that loads leaves an empty list and still counts as shown.
    EmptyEntries(jotpad);
    const uint32_t lines = SplitJotpadLines(data, size, AddEntry, jotpad);
    FreeMem(const_cast<char *>(data), 0);
    if (lines == JOTPAD_MAX_LINES) {
        myprintf(2, "LoadJotpadFile: %s shows its first %u lines", file.c_str(), unsigned(lines));
    }
    return true;
}
