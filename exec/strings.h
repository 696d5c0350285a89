// Owned texts, path helpers, number parsing and unit texts.
#pragma once
#include <cstdint>

// An owned text: size is the allocated size (NUL included), 0 when not owned.
struct STRING {
    char *text;
    uint32_t size;
};
