// A document's background image, as the glare and particle tools take one: a shared bitmap
// resource opened from a whole file path in place of the one the document had.
#include <string>

#include "application/application.h"
#include "exec/log.h"
#include "exec/resources.h"
#include "exec/strings.h"
#include "limner/bitmap.h"

bool OpenBackgroundImage(const char *tool, const char *path, T_BITMAP **image, STRING *name)
{
    if (path == nullptr || path[0] == 0 || _BitmapBase.handler == nullptr) {
        return false;
    }
    const std::string keep = path;   // the path may be the name's own text
    auto *opened = reinterpret_cast<T_BITMAP *>(
        OpenResource(&_BitmapBase.bitmaps, keep.c_str(), uint16_t(RF_SHARE | RF_FULLPATH), 0));
    if (opened == nullptr) {
        myprintf(1, "%s: %s refused: not an image", tool, keep.c_str());
        return false;
    }
    if (*image != nullptr) {
        RemoveResource(&(*image)->resource);
    }
    *image = opened;
    AllocString(keep.c_str(), name);
    return true;
}
