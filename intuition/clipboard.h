// The windowing clipboard, apart from the operating system's: a list of clip types, each
// holding one clip of its kind and an action function that cuts, copies, pastes, shows and
// frees it. "Text" (0) serves the string and colour gadgets, "Raster" (1) image rectangles;
// plug-ins register their own. Callers go through ClipBoardAction only. No lock: the
// display pass uses it. Sections: records, actions, types.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "limner/raster.h"

// ---- records ----------------------------------------------------------------------------------

typedef uint32_t (*t_ClipAction)(uint32_t action, void *clip, void *parameter);

struct T_CLIP_TYPE {
    t_Node node;                   // name: the type's name
    t_ClipAction action;
    uint32_t type;                 // CLIP_TEXT, CLIP_RASTER or a registered number
    void *clip;                    // zeroed at registration, clipsize bytes
    uint32_t clipsize;
};

constexpr uint32_t CLIP_TEXT = 0;
constexpr uint32_t CLIP_RASTER = 1;

// The text type's parameter: a NUL-ended text in a buffer of capacity bytes.
struct T_CLIP_TEXT {
    char *buffer;
    uint32_t start;                // byte offset of the selection
    uint32_t length;               // bytes
    uint32_t capacity;             // bytes of the buffer
};

// The raster type's parameter.
struct T_CLIP_RASTER {
    T_RASTER *source;
    T_RPOS rect;
};

// ---- actions ----------------------------------------------------------------------------------

enum : uint32_t {
    CLIP_INIT = 0,
    CLIP_CUT = 1,
    CLIP_COPY = 2,
    CLIP_PASTE = 6,
    CLIP_SHOW = 7,
    CLIP_FREE = 10,
};

// The type's action result; 0 when no type has the number.
uint32_t ClipBoardAction(uint32_t action, void *parameter, uint32_t type);

// ---- types ------------------------------------------------------------------------------------

void RegisterClipTypes();          // the list and the two built-in types
void RemoveClipTypes();
T_CLIP_TYPE *RegisterClipType(const char *name, t_ClipAction action, uint32_t type, uint32_t clipsize);
T_CLIP_TYPE *FindClipType(uint32_t type);
