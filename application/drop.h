// What a window receives with the drop message (ACT_RECEIVE_OBJECT, 0x8008): item code
// DROP_COLOUR carries a T_RGBA, item code DROP_FILE a T_DROPPED_FILE, the file as its folder
// and its name. A file source's own record (the Finder's act block) begins with the two.
// Sections: records.
#pragma once
#include <cstdint>

// ---- records ----------------------------------------------------------------------------------

enum : uint32_t {
    DROP_COLOUR = 1,
    DROP_FILE = 2,
};

struct T_DROPPED_FILE {
    const char *folder;            // the folder the file is in, not copied
    const char *name;              // the file's name in it, not copied
};
