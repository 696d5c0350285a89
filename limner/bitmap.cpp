// Bitmaps: the resource handler of type 259, the open with its autosize cache, rebuilds,
// and the registration of the image formats.
#include "limner/bitmap.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include "exec/chunks.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "limner/display.h"
#include "limner/imagefile.h"
#include "limner/texfile.h"

// Opens bitmaps through the registered image formats, resizes them on request and keeps the
// resized copy in a cache folder beside the source. OpenBitmap takes its options from
// _ResourceBase.openargument, lets ChooseTarget turn them into a size or scale, and then either
// opens a current cache file or loads, resizes and saves a new one. The source path and options
// stay in the record so that RebuildBitmap can repeat the open. BitmapCommand links all this to
// the resource system once InitBitmapSystem has registered it, and InitImageFormats supplies the
// formats.
T_BITMAP_BASE _BitmapBase = {nullptr, {}, 1.0f, 1.0f, 0, 0, 100};

namespace {

constexpr uint32_t PATH_SIZE = 512;
// The largest side that fits the int16_t arguments of ResizeRaster.
constexpr int32_t MAX_SIDE = 32767;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The offset behind the last separator (0 when there is none).
size_t NameOffset(const char *path)
{
    // Both kinds of separator count: for "a\b/c.bmp" the result is 4, the offset of "c.bmp".
    size_t offset = 0;
    for (size_t i = 0; path[i]; i++) {
        if (IsSeparator(path[i])) {
            offset = i + 1;
        }
    }
    return offset;
}

// The path must be shorter than PATH_SIZE, which OpenBitmap checks. The new name is built in bare
// before the old one is freed, so path may even be the old name.
void SetOwnedName(T_BITMAP *b, const char *path)
{
    char bare[PATH_SIZE];
    StripPathAndExt(bare, path);
    if (b->resource.namesize != 0) {
        FreeMem(b->resource.node.name, b->resource.namesize);
    }
    uint32_t size = 0;
    b->resource.node.name = allocString(bare, nullptr, &size);
    // A failed allocation records size 0, so the free paths do not touch the missing name.
    b->resource.namesize = uint16_t(b->resource.node.name ? size : 0);
    b->resource.flags |= RF_OWNNAME;
}

// When autosize is false the bitmap keeps its own size. For BMO_AUTOSCALE width and height stay 0,
// because Resize works them out from the loaded raster.
struct Target {
    bool autosize = false;
    uint32_t kind = 0;          // the option that chose it
    int32_t width = 0, height = 0;
};

// The first option present wins, in the order screen, scale, fixed. There is no falling back:
// BMO_AUTOSCREEN without a display gives no autosize even if BMO_AUTOFIXED is set too.
Target ChooseTarget(uint32_t options)
{
    Target t;
    if (options & BMO_AUTOSCREEN) {
        t.kind = BMO_AUTOSCREEN;
        if (_LimnerBase.display != nullptr) {
            t.width = _LimnerBase.display->screen.w;
            t.height = _LimnerBase.display->screen.h;
        }
        t.autosize = t.width > 0 && t.height > 0;
    } else if (options & BMO_AUTOSCALE) {
        t.kind = BMO_AUTOSCALE;
        // Scales this close to 1 count as 1: 1.00005 on both axes leaves the bitmap alone.
        t.autosize = std::fabs(_BitmapBase.autosizescalex - 1.0f) > 0.0001f ||
                     std::fabs(_BitmapBase.autosizescaley - 1.0f) > 0.0001f;
    } else if (options & BMO_AUTOFIXED) {
        t.kind = BMO_AUTOFIXED;
        t.width = _BitmapBase.autosizewidth;
        t.height = _BitmapBase.autosizeheight;
        t.autosize = t.width > 0 && t.height > 0;
    }
    return t;
}

// "<folder>\<w>x<h>\<file>" or, by scale, "<folder>\<sx>x<sy>\<file>"; false when too long.
bool CachePaths(const char *path, const Target &t, char *folder, char *file)
{
    // For "art\logo.bmp" and 640 by 480 the offset is 4 and base is 3, which gives the folder
    // "art\640x480" and the file "art\640x480\logo.bmp". Scales of 0.5 give the folder
    // "art\0.5000x0.5000".
    const size_t offset = NameOffset(path);
    const int base = offset > 0 ? int(offset - 1) : 0;
    int n;
    if (t.kind == BMO_AUTOSCALE) {
        n = std::snprintf(folder, PATH_SIZE, "%.*s%s%1.4fx%1.4f", base, path, offset > 0 ? "\\" : "",
                          double(_BitmapBase.autosizescalex), double(_BitmapBase.autosizescaley));
    } else {
        n = std::snprintf(folder, PATH_SIZE, "%.*s%s%dx%d", base, path, offset > 0 ? "\\" : "", int(t.width),
                          int(t.height));
    }
    // snprintf returns the length it wanted to write, so PATH_SIZE or more means the text was cut
    // off.
    if (n < 0 || n >= int(PATH_SIZE)) {
        return false;
    }
    n = std::snprintf(file, PATH_SIZE, "%s\\%s", folder, path + offset);
    return n >= 0 && n < int(PATH_SIZE);
}

// The cache file is used when it is not older than its source.
bool CacheCurrent(const char *cache, const char *source)
{
    if (!FileExists(cache)) {
        return false;
    }
    T_FILETIME cachetime = {}, sourcetime = {};
    GetFileModifiedData(cache, &cachetime);
    GetFileModifiedData(source, &sourcetime);
    return CompareFileDate(&cachetime, &sourcetime) >= 0;
}

void Resize(T_BITMAP *b, const Target &t, uint32_t options)
{
    T_RASTER *r = &b->raster;
    int32_t width = t.width, height = t.height;
    uint16_t filter = 2;
    if (t.kind == BMO_AUTOSCALE) {
        // The fraction is dropped: 101 pixels at a scale of 0.5 become 50. A result of 0 is caught
        // by the range check below.
        width = int32_t(float(r->width) * _BitmapBase.autosizescalex);
        height = int32_t(float(r->height) * _BitmapBase.autosizescaley);
    } else if (t.kind == BMO_AUTOFIXED && (options & BMO_NEAREST)) {
        // BMO_NEAREST has an effect with a fixed size only; the other kinds keep filter 2.
        filter = 1;
    }
    // Out of range is no failure of the open: the raster keeps the size it was loaded with.
    if (width < 1 || width > MAX_SIDE || height < 1 || height > MAX_SIDE) {
        myprintf(1, "OpenBitmap: autosize %dx%d out of range, not resized", int(width), int(height));
        return;
    }
    if (t.kind == BMO_AUTOSCALE || width != r->width || height != r->height) {
        ResizeRaster(r, nullptr, int16_t(width), int16_t(height), filter);
    }
}

}  // namespace

// ---- records ----------------------------------------------------------------

T_BITMAP *NewBitmapRecord()
{
    T_BITMAP *b = static_cast<T_BITMAP *>(AllocMemC(sizeof(T_BITMAP)));
    if (b == nullptr) {
        myprintf(0, "NewBitmapRecord: Could not allocate a bitmap");
        return nullptr;
    }
    b->resource.node.type = RT_BITMAP;
    return b;
}

// Does not unlink the record, so a listed bitmap must leave its list first. Unlike RCMD_CLOSE it
// also frees the name.
void FreeBitmapRecord(T_BITMAP *b)
{
    if (b == nullptr) {
        return;
    }
    FreeRaster(&b->raster);
    FreeString(&b->path);
    if (b->resource.namesize != 0) {
        FreeMem(b->resource.node.name, b->resource.namesize);
    }
    FreeMem(b, sizeof(T_BITMAP));
}

// ---- open and rebuild -------------------------------------------------------

T_BITMAP *OpenBitmap(const char *path, bool noAutosize)
{
    if (path == nullptr || std::strlen(path) >= PATH_SIZE) {
        return nullptr;
    }
    // The options arrive through this shared field, not as an argument, so it must be set before
    // the call, as RebuildBitmap does.
    const uint32_t options = _ResourceBase.openargument;
    const Target target = ChooseTarget(options);
    const bool autosize = target.autosize && !noAutosize;
    char cachefolder[PATH_SIZE];
    char cachefile[PATH_SIZE];
    bool savecache = false;
    // When the cache paths are too long, savecache stays false: the bitmap is still resized but
    // not saved.
    if (autosize && CachePaths(path, target, cachefolder, cachefile)) {
        if (CacheCurrent(cachefile, path)) {
            // Passing true stops the inner call from resizing again or looking for a cache of the
            // cache file, so the recursion is one level deep.
            T_BITMAP *cached = OpenBitmap(cachefile, true);
            if (cached != nullptr) {
                // The record remembers the source and not the cache file, so a rebuild starts from
                // the source and compares the dates again.
                AllocString(path, &cached->path);
                return cached;
            }
            myprintf(0, "Could not open autosized bitmap %s", path + NameOffset(path));
        }
        savecache = true;   // missing, older or unreadable: made again below
    }
    T_BITMAP *b = reinterpret_cast<T_BITMAP *>(LoadResourceFormat(path, RT_BITMAP));
    if (b == nullptr) {
        return nullptr;
    }
    if (autosize) {
        Resize(b, target, options);
        if (savecache) {
            if (!DirectoryExists(cachefolder)) {
                MakeEntireDirectory(cachefolder);
            }
            // Saved before the screen conversion below, so the cache holds unconverted pixels;
            // opening it later runs the conversion under the same options. A failed save is logged
            // and the resized bitmap is still returned.
            if (SaveResourceAs(&b->resource, cachefile) == 0) {
                myprintf(1, "OpenBitmap: Could not save autosized bitmap %s", cachefile);
            }
        }
    }
    if (options & BMO_SCREENMODE) {
        ConvertRaster(&b->raster, nullptr, RM_SCREEN);
    }
    if (!noAutosize) {
        AllocString(path, &b->path);
    }
    // BMO_RLE is carried over from the loaded record, while the other bits are the ones asked for.
    b->options = options | (b->options & BMO_RLE);
    SetOwnedName(b, path);
    return b;
}

// Refreshes the pixels in place, so pointers to b stay valid. When the source is gone or cannot be
// opened the result is null and b keeps its old raster.
T_BITMAP *RebuildBitmap(T_BITMAP *b)
{
    if (b == nullptr || b->path.text == nullptr || !FileExists(b->path.text)) {
        return nullptr;
    }
    const uint32_t kept = _ResourceBase.openargument;
    _ResourceBase.openargument = b->options & ~BMO_RLE;
    T_BITMAP *fresh = OpenBitmap(b->path.text, false);
    // Restored before the result is tested, so a failed open cannot leave this bitmap's options
    // behind for the next one.
    _ResourceBase.openargument = kept;
    if (fresh == nullptr) {
        return nullptr;
    }
    FreeRaster(&b->raster);
    b->raster = fresh->raster;
    // b now owns the pixels; fresh must forget them, or FreeBitmapRecord would free them under b.
    InitRaster(&fresh->raster);
    FreeBitmapRecord(fresh);
    return b;
}

// ---- handler ------------------------------------------------------------------

uintptr_t BitmapCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    switch (command) {
        case HCMD_CREATE:
            return reinterpret_cast<uintptr_t>(NewBitmapRecord());
        case HCMD_DELETE: {
            // Bitmaps still open go with the list.
            t_List *list = &_BitmapBase.bitmaps;
            // The head is read afresh each round because its node was just removed. An empty list
            // ends the loop by a head whose succ is null, a list never set up by a null head.
            while (list->head != nullptr && list->head->succ != nullptr) {
                T_BITMAP *b = reinterpret_cast<T_BITMAP *>(list->head);
                SubNode(&b->resource.node);
                FreeBitmapRecord(b);
            }
            return 0;
        }
        case HCMD_INIT:
            return block->object;
        case RCMD_CLOSE: {
            // The owned name is the resource system's to free.
            T_BITMAP *b = reinterpret_cast<T_BITMAP *>(block->argument);
            if (b != nullptr) {
                FreeRaster(&b->raster);
                FreeString(&b->path);
                FreeMem(b, sizeof(T_BITMAP));
            }
            return 0;
        }
        case RCMD_SAVE: {
            T_RESOURCE *r = reinterpret_cast<T_RESOURCE *>(block->argument);
            return r != nullptr ? CallResourceFormat(r->node.name, RT_BITMAP, block->argument) : 0;
        }
        case RCMD_OPEN:
            return reinterpret_cast<uintptr_t>(OpenBitmap(reinterpret_cast<const char *>(block->argument), false));
        case RCMD_REFRESH:
            return reinterpret_cast<uintptr_t>(RebuildBitmap(reinterpret_cast<T_BITMAP *>(block->argument)));
        default:
            return 0;
    }
}

// ---- the system -------------------------------------------------------------

bool InitBitmapSystem()
{
    T_RESOURCEH_INIT init = {};
    init.type = RT_BITMAP;
    init.version = 0;
    init.identifier = 0;
    init.size = sizeof(T_RESOURCE_HANDLER);
    init.command = BitmapCommand;
    init.name = "Bitmap";
    init.folder = "Resources\\BitMaps\\";
    init.extension = ".bmp";
    init.pri = -18;
    _BitmapBase.handler = NewResourceHandler(&init);
    if (_BitmapBase.handler == nullptr) {
        myprintf(0, "InitBitmapSystem: Could not register the bitmap handler");
        return false;
    }
    // The list gets no free function; HCMD_DELETE above empties it itself.
    AddResourceList(&_BitmapBase.bitmaps, "bitmaps", nullptr, RT_BITMAP);
    _BitmapBase.jpegquality = 100;
    return true;
}

void RemoveBitmapSystem()
{
    DelResourceHandler(RT_BITMAP);
    _BitmapBase.handler = nullptr;
}

void InitImageFormats()
{
    // OpenBitmap loads and saves through these formats, so they must be registered before the
    // first bitmap is opened.
    AddResourceFormat(RT_BITMAP, "bmp", BmpFormat);
    AddResourceFormat(RT_BITMAP, "jpg", JpegFormat);
    AddResourceFormat(RT_BITMAP, "tga", TgaFormat);
    AddTextureImageFormats();
}
