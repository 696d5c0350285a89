// An image file converted into a ".tex" file in one step, for the tools' batch jobs.
#include <cstring>

#include "exec/files.h"
#include "exec/log.h"
#include "exec/resources.h"
#include "limner/texfile.h"

bool ConvertTextureFile(const char *source, const char *destination)
{
    if (source == nullptr || destination == nullptr || !FileExists(source)) {
        myprintf(0, "ConvertTextureFile: can't open %s", source != nullptr ? source : "(null)");
        return false;
    }
    T_TEXTURE *t = LoadTextureFile(source);
    if (t == nullptr) {
        myprintf(0, "ConvertTextureFile: can't convert %s", source);
        return false;
    }
    const uint32_t format = t->format, width = t->width, height = t->height;
    const bool saved = SaveResourceAsSafe(&t->resource, destination) != 0;
    RemoveResource(&t->resource);
    if (!saved) {
        myprintf(0, "ConvertTextureFile: can't write %s", destination);
        return false;
    }
    // What was written opens as the texture that was made.
    T_TEXTURE *back = LoadTexFile(destination);
    const bool same = back != nullptr && back->format == format && back->width == width && back->height == height;
    if (back != nullptr) {
        RemoveResource(&back->resource);
    }
    if (!same) {
        myprintf(0, "ConvertTextureFile: %s does not read back", destination);
    }
    return same;
}
