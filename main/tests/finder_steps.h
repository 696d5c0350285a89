// The Finders of a whole-program run: found among the applications' states, and their objects
// by name.
#pragma once
#include <cstring>
#include <string>

#include "application/application.h"
#include "gadget/gadget.h"
#include "tools/finder/finder.h"

namespace findersteps {

// The first Finder of the kind (on that folder, when one is named), or null.
inline T_FINDER *FinderOfKind(uint16_t kind, const char *path = nullptr)
{
    for (t_Node *n = _ApplicationBase.states.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        T_FINDER *f = FinderOf(reinterpret_cast<APPLICATION_STATE *>(n)->window);
        if (f != nullptr && f->kind == kind &&
            (path == nullptr || (f->path.text != nullptr && std::string(f->path.text) == path))) {
            return f;
        }
    }
    return nullptr;
}

inline T_FINDER *NormalFinder() { return FinderOfKind(FINDER_NORMAL); }

// The first normal Finder whose folder's last component is `last`, or null.
inline T_FINDER *NormalFinderOn(const char *last)
{
    for (t_Node *n = _ApplicationBase.states.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        T_FINDER *f = FinderOf(reinterpret_cast<APPLICATION_STATE *>(n)->window);
        const char *path = f != nullptr && f->kind == FINDER_NORMAL ? f->path.text : nullptr;
        const char *cut = path != nullptr ? std::strrchr(path, '\\') : nullptr;
        if (cut != nullptr && std::strcmp(cut + 1, last) == 0) {
            return f;
        }
    }
    return nullptr;
}

inline t_Window *NormalFinderWindow()
{
    T_FINDER *f = NormalFinder();
    return f != nullptr ? f->window : nullptr;
}

// The Finder's object of that name, or null.
inline t_gadget *Named(T_FINDER *f, const std::string &name)
{
    if (f == nullptr) {
        return nullptr;
    }
    for (t_gadget *g : FinderObjects(f)) {
        if (name == g->name.text) {
            return g;
        }
    }
    return nullptr;
}

}  // namespace findersteps
