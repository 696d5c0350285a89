// The level scripts of the game's folder: "Resources\Scripts\Levels\<level>.ini" below the
// game's folder ("ZVX" of the installation root), read plain.
#include <cstdio>
#include "car/autopilot.h"
#include "car/carobject.h"
#include "exec/files.h"
#include "exec/resources.h"
#include "exec/script.h"

t_Script *Game_OpenLevelScript(const char *name)
{
    // A level's name becomes a file name only when it is a bare name.
    if (name == nullptr || !IsSafeModelName(name) || _ResourceBase.rootpath.text == nullptr) {
        return nullptr;
    }
    char path[512];
    const int n = std::snprintf(path, sizeof(path), "%sZVX\\Resources\\Scripts\\Levels\\%s.ini",
                                _ResourceBase.rootpath.text, name);
    if (n < 0 || size_t(n) >= sizeof(path) || !FileExists(path)) {
        return nullptr;
    }
    return LoadScript(path, 0, nullptr, 0);
}
