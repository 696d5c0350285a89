// Graphs: making, sampling, the range's growth and the average of the history.
#include <algorithm>
#include <cstring>
#include "exec/memory.h"
#include "intuition/graph.h"
#include "intuition/graphinternal.h"

namespace {

// Samples watched values into ring buffers and keeps the range, peak and average that the drawing
// needs. NewGraph ties a list node to its ring; UpdateGraph then reads the value, updates the
// peak, lets Range adjust the scale and writes the sample. Readers go through GraphEntry, which
// counts on entries of 32 bits as NewGraph sets them up. RemoveGraph has to run before the owner
// deletes the node, or the ring and texts are lost.
T_GRAPH *AsGraph(t_Node *n)
{
    return reinterpret_cast<T_GRAPH *>(n);
}

t_GraphUnit UnitOf(uint16_t format)
{
    switch (format) {
    case GRAPH_FORMAT_TIME:
        return TimeUnit;
    case GRAPH_FORMAT_MEMORY:
        return MemUnit;
    default:
        return DecimalUnit;
    }
}

bool Watches(t_List *list, const int32_t *value)
{
    for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
        if (AsGraph(n)->value == value) {
            return true;
        }
    }
    return false;
}

// The next maximum for a sample above it, saturated at the largest 32-bit value.
int32_t Grown(int32_t v)
{
    // Adds an eighth as headroom, and at least 1 for small values: 800 gives 900, 5 gives 6. The
    // sum is made in 64 bits so that it cannot overflow before the clamp.
    const int32_t more = (v >> 3) != 0 ? (v >> 3) : 1;
    return int32_t(std::clamp<int64_t>(int64_t(v) + more, INT32_MIN, INT32_MAX));
}

void Range(T_GRAPH *g, int32_t v)
{
    if ((g->flags & GRAPH_FIXED_RANGE) != 0) {
        return;
    }
    g->minimum = std::min(g->minimum, v);
    if (v <= g->maximum) {
        // A sample within the range breaks the run that GRAPH_SLOW_GROWTH counts.
        g->overrange = 0;
    } else if (g->maximum == 0) {
        // A maximum of 0 means no scale yet, so the first positive sample is taken as it is,
        // without headroom.
        g->maximum = v;
    } else {
        g->overrange++;
        if ((g->flags & GRAPH_SLOW_GROWTH) == 0 || g->overrange > 3) {
            g->maximum = Grown(v);
        }
    }
}

}  // namespace

int32_t GraphEntry(const T_RBUFFER *ring, uint32_t index)
{
    int32_t v = 0;
    if (ring != nullptr && ring->data != nullptr && index < ring->count) {
        std::memcpy(&v, ring->data + size_t(index) * sizeof(int32_t), sizeof(v));
    }
    return v;
}

int32_t NewestGraphEntry(T_GRAPH *g)
{
    T_RBUFFER *r = g->history;
    // write is the slot to be filled next, so the newest entry is the one before it.
    return r != nullptr && r->count != 0 ? GraphEntry(r, uint32_t(RBufferPrevFrom(r, int32_t(r->write)))) : 0;
}

T_GRAPH *NewGraph(t_List *list, T_RGBA *colour, char *name, char *label, int32_t *value, uint32_t historylength,
                  uint32_t interval, uint32_t recordsize, uint16_t format)
{
    if (value != nullptr && Watches(list, value)) {
        return nullptr;
    }
    // The ring is allocated before the node, so a failure of either leaves the list unchanged.
    auto *ring = static_cast<T_RBUFFER *>(AllocMemC(sizeof(T_RBUFFER)));
    if (ring == nullptr) {
        return nullptr;
    }
    const uint32_t size = std::max<uint32_t>(recordsize, sizeof(T_GRAPH));
    auto *g = AsGraph(NewTail(list, size, name));
    if (g == nullptr) {
        FreeMem(ring, sizeof(T_RBUFFER));
        return nullptr;
    }
    if (colour != nullptr) {
        g->colour = *colour;
    }
    AllocString(name, &g->name);
    AllocString(label, &g->label);
    InitRBuffer(ring, historylength, sizeof(int32_t));
    g->history = ring;
    g->value = value;
    g->interval = interval;
    g->recordsize = size;
    g->format = format;
    g->unit = UnitOf(format);
    return g;
}

void UpdateGraph(t_Node *node, void *force)
{
    T_GRAPH *g = AsGraph(node);
    // An interval of 2 samples on every third call. A forced sample leaves the countdown as it
    // was.
    if (force == nullptr) {
        if (g->skip != 0) {
            g->skip--;
            return;
        }
        g->skip = g->interval;
    }
    if (g->value == nullptr) {
        return;
    }
    const int32_t v = *g->value;
    if (v > g->peak) {
        g->peak = v;
        // The peak is held for as many samples as the history has entries, about as long as it
        // stays on the curve. An equal sample does not renew the hold.
        g->peakhold = g->history != nullptr ? g->history->count : 0;
    } else if (g->peakhold != 0 && --g->peakhold == 0) {
        g->peak = 0;
    }
    Range(g, v);
    if (g->history != nullptr) {
        WriteToRBuffer(g->history, &v);
    }
}

void ResetGraph(t_Node *node)
{
    T_GRAPH *g = AsGraph(node);
    // A maximum of 0 makes Range take the scale from the next positive sample.
    g->maximum = 0;
    g->peak = 0;
    if (g->history != nullptr) {
        ClearRBuffer(g->history);
    }
}

void RemoveGraph(t_Node *node)
{
    T_GRAPH *g = AsGraph(node);
    if (g->history != nullptr) {
        // The ring's data goes first, since the ring is needed to reach it.
        FreeNodeData(g->history);
        FreeMem(g->history, sizeof(T_RBUFFER));
        g->history = nullptr;
    }
    FreeString(&g->name);
    FreeString(&g->label);
}

uint32_t GetGraphAverage(T_GRAPH *g, uint32_t n)
{
    T_RBUFFER *r = g->history;
    if (r == nullptr || r->count == 0) {
        return 0;
    }
    if (n < 2) {
        return uint32_t(NewestGraphEntry(g));
    }
    // More entries than the history holds would read past the ring.
    n = std::min(n, r->count);
    // Steps back n entries from the write position, round the end if needed: count 8, write 3 and
    // n 5 give -2, so 6, and entries 6, 7, 0, 1, 2 are summed. Slots not yet written count as 0
    // and lower the mean.
    int64_t start = int64_t(r->write % r->count) - n;
    start += start < 0 ? r->count : 0;
    uint32_t sum = 0;
    for (uint32_t i = 0, at = uint32_t(start); i < n; i++, at = RBufferNextFrom(r, at)) {
        sum += uint32_t(GraphEntry(r, at));
    }
    return sum / n;
}
