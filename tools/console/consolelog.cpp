// The Console's log pipe and the display pass's side of it: the queue, the list's lines with
// their times, the cap, the scroll, auto flush, and the file drop.
#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "gadget/gadget.h"
#include "intuition/window.h"
#include "tools/console/console.h"
#include "tools/console/consoleprivate.h"

namespace {

struct T_QUEUED_LINE {
    std::string text;
    uint64_t arrival;              // ms since the open
};

using T_QUEUE = std::deque<T_QUEUED_LINE>;
using T_TIMES = std::deque<uint64_t>;

// Both made at their first line and freed by Forget, so that loading builds nothing.
// The pipe runs on every thread that logs: it only appends here, under the lock.
std::mutex queuelock;
T_QUEUE *queue = nullptr;          // under queuelock
thread_local bool inpipe = false;  // this thread is inside the pipe

// The list's arrival times, oldest first, beside its entries (display thread only).
T_TIMES *arrivals = nullptr;

size_t TimesKept()
{
    return arrivals != nullptr ? arrivals->size() : 0;
}

T_LIST_BOX *ListOf(T_CONSOLE_HANDLER *h)
{
    return h != nullptr ? GetListBox(h->list) : nullptr;
}

void RemoveOldest(T_LIST_BOX *lb)
{
    t_Node *first = lb->contents.head;
    if (first == nullptr || first->succ == nullptr) {
        return;
    }
    RemoveListboxContents(first);
    DelNode(first, sizeof(T_LISTBOX_ENTRY));
    if (TimesKept() > 0) {
        arrivals->pop_front();
    }
    lb->count = lb->count > 0 ? lb->count - 1 : 0;
    lb->top = lb->top > 0 ? lb->top - 1 : 0;
    if (lb->current >= 0) {
        lb->current--;
    }
    lb->flags |= LISTBOX_RECOUNT;
}

// Scrolled to the end while the view is within a page of it.
void FollowEnd(T_LIST_BOX *lb)
{
    const int32_t count = int32_t(TimesKept());
    const int32_t visible = lb->visible;
    if (lb->top + visible >= count - visible && count > lb->top + visible) {
        lb->top = std::max(0, count - visible);
    }
}

// A cut that does not split a UTF-8 sequence.
size_t CutAt(const char *text, size_t length, size_t room)
{
    if (length <= room) {
        return length;
    }
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        cut--;
    }
    return cut;
}

}  // namespace

namespace consolelog {

void (*insidepipe)() = nullptr;

void AddLine(T_CONSOLE_HANDLER *h, const char *text, uint64_t arrival)
{
    T_LIST_BOX *lb = ListOf(h);
    t_Window *window = reinterpret_cast<t_Window *>(h->handler.data);
    if (lb == nullptr || !IsWindow(window) || window->gadgets == nullptr) {
        return;
    }
    T_GADGETOBJECTINIT init{};
    init.type = GADGET_TYPE_LIST_BOX;
    init.entry_list = lb;
    init.icon = LISTENTRY_NO_ICON;
    if (CreateObject(&window->gadgets->handler, const_cast<char *>(text), &init) != nullptr) {
        if (arrivals == nullptr) {
            arrivals = new T_TIMES;
        }
        arrivals->push_back(arrival);
        lb->count = int32_t(arrivals->size());
    }
}

void Empty(T_CONSOLE_HANDLER *h)
{
    T_LIST_BOX *lb = ListOf(h);
    if (lb != nullptr) {
        EmptyList(&lb->contents, sizeof(T_LISTBOX_ENTRY));
        lb->top = 0;
        lb->current = -1;
        lb->count = 0;
        lb->flags |= LISTBOX_RECOUNT;
    }
    if (arrivals != nullptr) {
        arrivals->clear();
    }
}

void Forget()
{
    delete arrivals;
    arrivals = nullptr;
    T_QUEUE *dropped = nullptr;
    {
        const std::lock_guard<std::mutex> hold(queuelock);
        std::swap(dropped, queue);
    }
    delete dropped;
}

void Drain(T_CONSOLE_HANDLER *h, uint32_t maxlines, bool pop)
{
    T_QUEUE *taken = nullptr;
    {
        const std::lock_guard<std::mutex> hold(queuelock);
        std::swap(taken, queue);
    }
    const std::unique_ptr<T_QUEUE> arrived(taken);
    T_LIST_BOX *lb = ListOf(h);
    if (arrived == nullptr || arrived->empty() || lb == nullptr) {
        return;
    }
    for (const T_QUEUED_LINE &line : *arrived) {
        AddLine(h, line.text.c_str(), line.arrival);
        while (maxlines != 0 && TimesKept() > maxlines) {
            RemoveOldest(lb);
        }
        FollowEnd(lb);
    }
    t_Window *window = reinterpret_cast<t_Window *>(h->handler.data);
    if (pop && IsWindow(window)) {
        WindowToFront(window);
    }
}

void Flush(T_CONSOLE_HANDLER *h, uint64_t now)
{
    T_LIST_BOX *lb = ListOf(h);
    if (lb == nullptr || TimesKept() == 0) {
        return;
    }
    if (now - arrivals->front() > CONSOLE_FLUSH_AGE) {
        RemoveOldest(lb);
        if (TimesKept() == 0) {
            if (t_Window *window = reinterpret_cast<t_Window *>(h->handler.data); IsWindow(window)) {
                WindowToBack(window);
            }
        }
    }
}

size_t Queued()
{
    const std::lock_guard<std::mutex> hold(queuelock);
    return queue != nullptr ? queue->size() : 0;
}

}  // namespace consolelog

void ConsolePipe(char *text)
{
    // A closed Console's pipe that another pipe gave back takes nothing.
    if (inpipe || text == nullptr || !consolestate::Listening()) {
        return;
    }
    // Whatever this thread logs from here on (an allocation, an assertion) stays out.
    inpipe = true;
    if (consolelog::insidepipe != nullptr) {
        consolelog::insidepipe();
    }
    T_QUEUED_LINE line{text, consolestate::Now()};
    const uint32_t cap = consolestate::QueueCap();
    {
        const std::lock_guard<std::mutex> hold(queuelock);
        if (queue == nullptr) {
            queue = new T_QUEUE;
        }
        queue->push_back(std::move(line));
        // What the cap would remove at the next pass is not kept until then.
        while (cap != 0 && queue->size() > cap) {
            queue->pop_front();
        }
    }
    inpipe = false;
}

void FeedFileToLog(const char *path)
{
    if (path == nullptr) {
        return;
    }
    const uint32_t size = XGetFileSize(path);
    if (size > CONSOLE_LARGEST_DROP) {
        myprintf(1, "Console: %s is too large", path);
        return;
    }
    uint32_t loaded = 0;
    uint8_t *data = LoadFileRaw(path, &loaded, 1);
    if (data == nullptr) {
        return;
    }
    FeedTextToPipe(data, loaded, _ExecBase.loghook);
    FreeMem(data, loaded);
}

void FeedTextToPipe(const uint8_t *data, size_t size, t_PrintfPipe pipe)
{
    const char *text = reinterpret_cast<const char *>(data);
    char line[CONSOLE_LINE_BYTES];
    size_t at = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && text[end] != '\r' && text[end] != '\n') {
            end++;
        }
        // A NUL ends the line's text; the bytes after it up to the line's end are not shown.
        const size_t length = strnlen(text + at, end - at);
        const size_t kept = CutAt(text + at, length, sizeof(line) - 1);
        std::memcpy(line, text + at, kept);
        line[kept] = 0;
        if (pipe != nullptr) {
            pipe(line);
        }
        at = end;
        if (at < size && text[at] == '\r') {
            at++;
            if (at < size && text[at] == '\n') {
                at++;
            }
        } else if (at < size) {
            at++;
        }
    }
}
