// What the graph files share: reading the history's entries.
#pragma once
#include <cstdint>
#include "intuition/graph.h"

int32_t GraphEntry(const T_RBUFFER *ring, uint32_t index);   // 0 outside the ring
int32_t NewestGraphEntry(T_GRAPH *graph);                   // the one before the write index
