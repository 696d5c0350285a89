// Script-named textures of the effects, kept inside the texture tree.
#include "sfx/effecttexture.h"

#include <cstring>
#include "exec/log.h"
#include "exec/resources.h"
#include "limner/display.h"
#include "limner/texfile.h"
#include "limner/texture.h"
#include "vision/scene.h"

// Opens and releases textures that scripts name, refusing a name that could leave the texture tree
// before a loader sees it. The check walks the name component by component, accepting both kinds
// of slash as separators.
bool IsTextureTreeName(const char *name)
{
    if (name == nullptr || name[0] == 0 || name[0] == '\\' || name[0] == '/' || std::strchr(name, ':') != nullptr) {
        return false;
    }
    for (const char *c = name; *c != 0;) {
        const size_t length = std::strcspn(c, "\\/");
        // The whole component must be "..", so "smoke..tga" passes while "fx\..\a" is refused.
        if (length == 2 && c[0] == '.' && c[1] == '.') {
            return false;
        }
        c += length;
        c += *c != 0 ? 1 : 0;
    }
    return true;
}

T_TEXTURE *OpenEffectTexture(t_scene *source, const char *name, const char *caller)
{
    if (!IsTextureTreeName(name)) {
        myprintf(1, "%s: Refused texture %s", caller, name != nullptr ? name : "");
        return nullptr;
    }
    if (_LimnerBase.display == nullptr) {
        return nullptr;
    }
    T_TEXTURE *t = source != nullptr
                       ? OpenSceneTexture(source, name)
                       : reinterpret_cast<T_TEXTURE *>(OpenResource(&_LimnerBase.display->textures, name, TEX_OPEN_BITMAP, 0));
    if (t == nullptr) {
        myprintf(1, "%s: Can't open texture %s", caller, name);
    }
    return t;
}

// Clears the caller's pointer after the release, so a second call does nothing and a slot can be
// refilled; the pointer to the slot itself must not be null.
void ReleaseEffectTexture(T_TEXTURE **texture)
{
    if (*texture != nullptr) {
        RemoveResource(&(*texture)->resource);
        *texture = nullptr;
    }
}
