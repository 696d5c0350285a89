// Texture resources and texture files: the ".tex" record in every version, textures
// from image files, refresh, bitmap textures, cuts, map conversion and the handler.
#include "limner/texfile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include "exec/byteorder.h"
#include "exec/chunks.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "limner/bitmap.h"
#include "limner/devres.h"
#include "limner/display.h"
#include "limner/fieldwrite.h"
#include "limner/drawbuffer.h"

namespace {

// Counts the terminating zero, so the tests of strlen against it use a strict "less than": 511
// characters are the longest path that fits.
constexpr uint32_t PATH_SIZE = 512;
// Six 4-byte floats: left, top, right, bottom and the two origins, in the order WriteTextureRecord
// puts them.
constexpr uint32_t CUT_BYTES = 24;
// Cuts of records before version 6 are passed over by this size and not decoded.
constexpr uint32_t OLD_CUT_BYTES = 12;

char mapdrive = 'X';

// Reads fields off a stream; once anything is missing it stays failed and reads zeros.
struct Reader {
    T_RFILE *f;
    bool ok = true;

    // The remaining length is tested before the read, and a failed read still fills dest. Callers
    // may therefore read several fields in a row and test ok once, before they rely on the values.
    bool Bytes(void *dest, uint32_t n)
    {
        if (!ok || RFileRemaining(f) < n) {
            ok = false;
            std::memset(dest, 0, n);
            return false;
        }
        ReadStruct(f, dest, n);
        return true;
    }
    uint32_t U32()
    {
        uint8_t b[4];
        Bytes(b, 4);
        return Le32(b);
    }
    int16_t I16()
    {
        uint8_t b[2];
        Bytes(b, 2);
        return int16_t(Le16(b));
    }
    float F32()
    {
        const uint32_t bits = U32();
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    // Moves the cursor without copying. It obeys the same sticky failure as Bytes, so a skip past
    // the end makes the later reads fail too.
    void Skip(uint32_t n)
    {
        if (!ok || RFileRemaining(f) < n) {
            ok = false;
            return;
        }
        f->cursor += n;
    }
};

void PutF32(T_RFILE *f, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    PutU32(f, bits);
}

// Zeros in place of a missing block, so that the layout stays whole.
void PutBlock(T_RFILE *f, const uint8_t *data, uint32_t n)
{
    if (data != nullptr) {
        WriteStruct(f, data, n);
        return;
    }
    static const uint8_t zeros[256] = {};
    while (n > 0) {
        const uint32_t piece = std::min<uint32_t>(n, sizeof(zeros));
        WriteStruct(f, zeros, piece);
        n -= piece;
    }
}

// Counts the terminating zero: "a.tex" gives 6, an empty text 1 and a null text 0.
// GetTextureRecordSize, WriteTextureRecord and SaveTexture must agree on this number.
uint32_t NameBytes(const T_TEXTURE *t)
{
    return t->name.text != nullptr ? uint32_t(std::strlen(t->name.text)) + 1 : 0;
}

uint32_t MaxTextureSide()
{
    uint32_t max = MAX_TEXTURE_SIDE;
    // A display that reports 0 sets no limit of its own, and MAX_TEXTURE_SIDE alone applies.
    if (_LimnerBase.display != nullptr && _LimnerBase.display->maxtexturesize != 0) {
        max = std::min(max, _LimnerBase.display->maxtexturesize);
    }
    return max;
}

// The node name is an owned copy of the bare name, as resources have it.
void SetNodeName(T_TEXTURE *t, const char *name)
{
    char bare[PATH_SIZE];
    bare[0] = 0;
    // A null or overlong name leaves bare empty, because StripPathAndExt writes into a buffer of
    // fixed size.
    if (name != nullptr && std::strlen(name) < PATH_SIZE) {
        StripPathAndExt(bare, name);
    }
    // A namesize other than 0 marks the node name as owned. With 0 the pointer is replaced but not
    // freed.
    if (t->resource.namesize != 0) {
        FreeMem(t->resource.node.name, t->resource.namesize);
    }
    uint32_t size = 0;
    t->resource.node.name = allocString(bare, nullptr, &size);
    // The size follows the pointer: if the allocation failed it is 0, so nothing later tries to
    // free a null name.
    t->resource.namesize = uint16_t(t->resource.node.name != nullptr ? size : 0);
}

T_DISPLAY *Display()
{
    return _LimnerBase.display;
}

bool EqualNoCase(const char *a, const char *b)
{
    // Null equals nothing, not even another null, so textures without a name are not matched in
    // LoadBitmapTexture.
    if (a == nullptr || b == nullptr) {
        return false;
    }
    for (; *a != 0 && *b != 0; a++, b++) {
        if (ToUpperChar(*a) != ToUpperChar(*b)) {
            return false;
        }
    }
    // The loop ends at the first zero in either text, so both must end here: "ab" against "abc"
    // compares 0 with 'c' and fails.
    return *a == *b;
}

// A private copy, so that converting it in place leaves a shared bitmap as it was.
bool CopyRaster(const T_RASTER *src, T_RASTER *dst)
{
    InitRaster(dst);
    AllocRaster(dst, src->mode, src->width, src->height);
    if (dst->data == nullptr) {
        return false;
    }
    std::memcpy(dst->data, src->data, std::min(dst->size, src->size));
    if (src->palette != nullptr) {
        AllocRasterPalette(dst, src->palette);
    }
    return true;
}

// Frees the owned node name and the record but not the texels, palette or cuts; RebuildTexture
// calls FreeTextureData first. The RCMD_CLOSE case differs in leaving the node name alone.
void FreeTextureRecordOnly(T_TEXTURE *t)
{
    if (t->resource.namesize != 0) {
        FreeMem(t->resource.node.name, t->resource.namesize);
        t->resource.namesize = 0;
    }
    FreeMem(t, sizeof(T_TEXTURE));
}

}  // namespace

// ---- the ".tex" record ------------------------------------------------------------

uint32_t GetTexturePaletteSize(uint32_t format)
{
    switch (format) {
    case RM_YIQ_422: case RM_AYIQ_8422: return 112;
    case RM_P_8: case RM_AP_88: return 1024;
    default: return 0;
    }
}

// Must stay in step with WriteTextureRecord, since SaveTexture opens its stream with a size
// derived from this. The 40 bytes are eight 32-bit fields, the cut count and two 16-bit hot spot
// values. A P_8 texture with one cut, named "a.tex", takes 40 + 1024 + datasize + 24 + 4 + 6 =
// 1098 + datasize.
uint32_t GetTextureRecordSize(const T_TEXTURE *t)
{
    // Flags, descriptor, cut count and hot spot take 40 bytes; the name its size word and text.
    return 40 + GetTexturePaletteSize(t->format) + t->datasize + CUT_BYTES * GetTextureCutCount(t) + 4 +
           NameBytes(t);
}

// Reads in two stages. The descriptor, palette and counts go into locals first and are checked
// against sane ranges and the bytes left; only then is the texture allocated and filled. Failures
// in the second stage free the texture, so the caller gets a whole texture or null.
T_TEXTURE *ReadTextureRecord(T_RFILE *f, const char *name, uint16_t version)
{
    if (f == nullptr || version == 0 || version > TEXTURE_FILE_VERSION) {
        myprintf(0, "ReadTextureRecord: Version %u of %s is not read", unsigned(version), name ? name : "");
        return nullptr;
    }
    Reader in{f};
    T_TEXTURE_DESC d = {};
    // From version 5 the flags lead the record; in older ones they follow the palette and are read
    // there.
    uint32_t flags = version >= 5 ? in.U32() : 0;
    d.smalllod = int32_t(in.U32());
    d.largelod = int32_t(in.U32());
    d.aspect = int32_t(in.U32());
    d.format = in.U32();
    d.bumpscale = 1.0f;
    uint32_t mipcount = 0;
    if (version >= 9) {
        d.bumpscale = in.F32();
        mipcount = in.U32();
        in.U32();
    } else if (version >= 7) {
        d.bumpscale = in.F32();
        in.U32();
    } else {
        in.U32();
    }
    // Checked before any size is calculated from these values. With largelod held to 0..11 the
    // shifts below stay small, and the aspect cannot exceed the largest level in either direction:
    // largelod 3 allows -3 to 3.
    const bool sane = d.format < RM_COUNT && d.largelod >= 0 && d.largelod <= 11 && d.smalllod >= 0 &&
                      d.smalllod <= d.largelod && d.aspect >= -d.largelod && d.aspect <= d.largelod;
    if (!in.ok || !sane) {
        myprintf(0, "ReadTextureRecord: Damaged level descriptor in %s", name ? name : "");
        return nullptr;
    }
    // Held on the stack because the palette comes before the counts that decide whether a texture
    // is allocated at all. 1024 is the largest size GetTexturePaletteSize returns.
    uint8_t palette[1024];
    const uint32_t palettesize = GetTexturePaletteSize(d.format);
    in.Bytes(palette, palettesize);
    if (version < 5) {
        flags = in.U32();
    }
    // Versions 1 and 2 have one more word here. It must be consumed, or the cut count and hot spot
    // would be read 4 bytes early.
    if (version <= 2) {
        in.U32();
    }
    const uint32_t cutcount = version >= 2 ? in.U32() : 0;
    const int16_t hotx = in.I16();
    const int16_t hoty = in.I16();

    // Levels the device cannot take are skipped.
    const uint32_t faces = (flags & TEXF_CUBEMAP) ? 6 : 1;
    uint32_t skip = 0;
    // With a limit of 512 and levels 0 to 11, levels 11 and 10 are dropped and 9 becomes the
    // largest. The smallest level is kept even when it exceeds the limit. The bytes of the dropped
    // levels add up in skip and are passed over in one stretch before the texels.
    while ((1u << d.largelod) > MaxTextureSide() && d.largelod > d.smalllod) {
        skip += CalcLevelsSize(d.largelod, d.largelod, d.aspect, d.format) * faces;
        flags |= TEXF_DROPPED;
        d.largelod--;
    }
    if (version < 9) {
        mipcount = uint32_t(d.largelod - d.smalllod + 1);
    }
    // Dropped levels also lower the count, so it cannot exceed the levels that are left.
    mipcount = std::min(mipcount, uint32_t(d.largelod - d.smalllod + 1));
    // The sums are 64-bit so that a damaged cut count cannot wrap to a small one: 178956971 cuts
    // of 24 bytes would come out as 8 in 32 bits and pass the test below.
    const uint64_t datasize = uint64_t(CalcLevelsSize(d.smalllod, d.largelod, d.aspect, d.format)) * faces;
    const uint64_t cutbytes = uint64_t(cutcount) * (version >= 6 ? CUT_BYTES : OLD_CUT_BYTES);
    // From version 8 the 4 bytes are the size word of the stored name. The name's own characters
    // are not counted, so the stream can still run out at ReadStrStruct.
    const uint64_t needed = uint64_t(skip) + datasize + cutbytes + (version >= 8 ? 4 : 0);
    if (!in.ok || needed > RFileRemaining(f)) {
        myprintf(0, "ReadTextureRecord: %s is shorter than its texture record", name ? name : "");
        return nullptr;
    }

    auto *t = static_cast<T_TEXTURE *>(AllocMemC(sizeof(T_TEXTURE)));
    if (t == nullptr) {
        return nullptr;
    }
    t->resource.usecount = 1;
    t->resource.node.type = RT_TEXTURES;
    // Set only now, because the flags may have come after the palette and may have gained
    // TEXF_DROPPED.
    d.flags = flags;
    InitTexture(t, &d);
    // InitTexture returns nothing to test here, so a failed allocation shows as a null block whose
    // size is not 0.
    if ((t->data == nullptr && t->datasize != 0) || (t->palette == nullptr && palettesize != 0)) {
        myprintf(0, "ReadTextureRecord: Could not allocate the texels of %s", name ? name : "");
        FreeTexture(t);
        return nullptr;
    }
    // Only version 9 stores a count. For older records t->mipcount stays as InitTexture left it.
    if (version >= 9) {
        t->mipcount = std::min(mipcount, uint32_t(t->largelod + 1));
    }
    SetNodeName(t, name);
    // The path serves as the name until a stored one replaces it, which can happen from version 8
    // on.
    AllocString(name != nullptr ? name : "", &t->name);
    if (palettesize != 0) {
        std::memcpy(t->palette, palette, palettesize);
    }
    t->hotx = hotx;
    t->hoty = hoty;
    in.Skip(skip);
    if (t->datasize != 0) {
        in.Bytes(t->data, t->datasize);
    }
    // Older cuts become the default cut, which covers the whole texture. One is added for each cut
    // in the file, so the cut numbers stay the same.
    for (uint32_t i = 0; i < cutcount && in.ok; i++) {
        T_TEX_CUT cut = {0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f};
        if (version >= 6) {
            cut.left = in.F32();
            cut.top = in.F32();
            cut.right = in.F32();
            cut.bottom = in.F32();
            cut.originx = in.F32();
            cut.originy = in.F32();
        } else {
            in.Skip(OLD_CUT_BYTES);
        }
        AddCutPosToTexture(t, &cut);
    }
    // Derived from the format, so the flag is set even when the record lacks it. The RCMD_LOCK
    // case reads it to set t->alpha.
    if (FormatContainsAlpha(t->format)) {
        t->flags |= TEXF_ALPHA;
    }
    if (in.ok && version >= 8) {
        STRING stored = {};
        if (!ReadStrStruct(f, &stored)) {
            FreeString(&stored);
            in.ok = false;
        } else if (stored.text != nullptr) {
            // The buffer of stored passes to t->name, so the old name is freed here and stored
            // must not be. A null text keeps the path as the name.
            FreeString(&t->name);
            t->name = stored;
        }
    }
    // One test covers the skip, texels, cuts and name, because a failed read keeps ok false.
    if (!in.ok) {
        myprintf(0, "ReadTextureRecord: %s is shorter than its texture record", name ? name : "");
        FreeTexture(t);
        return nullptr;
    }
    return t;
}

// The order of the fields must match the version 9 path of ReadTextureRecord. Nothing is returned;
// SaveTexture learns of a failed write from lastfileerror after closing the stream.
void WriteTextureRecord(T_RFILE *f, T_TEXTURE *t)
{
    PutU32(f, t->flags);
    PutU32(f, uint32_t(t->smalllod));
    PutU32(f, uint32_t(t->largelod));
    PutU32(f, uint32_t(t->aspect));
    PutU32(f, t->format);
    PutF32(f, t->bumpscale);
    PutU32(f, t->mipcount);
    PutU32(f, 0);    // where the data pointer was kept
    PutBlock(f, t->palette, GetTexturePaletteSize(t->format));
    const uint32_t cuts = GetTextureCutCount(t);
    PutU32(f, cuts);
    PutI16(f, t->hotx);
    PutI16(f, t->hoty);
    PutBlock(f, t->data, t->datasize);
    for (uint32_t i = 0; i < cuts; i++) {
        const T_TEX_CUT *c = GetTextureCut(t, i);
        PutF32(f, c->left);
        PutF32(f, c->top);
        PutF32(f, c->right);
        PutF32(f, c->bottom);
        PutF32(f, c->originx);
        PutF32(f, c->originy);
    }
    // The text with its zero, however large its buffer.
    const STRING name = {t->name.text, NameBytes(t)};
    WriteStrStruct(f, &name);
}

// ---- files --------------------------------------------------------------------------

T_TEXTURE *LoadTexFile(const char *path)
{
    T_RFILE *f = ROpen(path, "r+ch", RT_TEXTURES, 0);
    if (f == nullptr) {
        return nullptr;
    }
    // The version is the 16-bit little-endian value at byte 6 of the stream's buffer.
    // ReadTextureRecord decides whether that version can be read.
    const uint16_t version = Le16(f->buffer + 6);
    T_TEXTURE *t = ReadTextureRecord(f, path, version);
    RClose(f);
    return t;
}

// Texels that exist only on the device are read back for the write and freed again afterwards, so
// the texture keeps the state it had. The node name is the destination, so it must hold the save
// path when this is called.
uintptr_t SaveTexture(T_TEXTURE *t)
{
    if (t == nullptr || t->resource.node.name == nullptr) {
        return 0;
    }
    const char *path = t->resource.node.name;
    const bool readback = t->data == nullptr && t->datasize != 0 && t->device != NO_DEVICE_TEXTURE;
    if (readback) {
        ReadBackTexture(t);
    }
    char folder[PATH_SIZE];
    if (std::strlen(path) < PATH_SIZE) {
        XGetPath(folder, path);
        // A folder equal to the path itself is taken to mean that the path has no folder part, so
        // nothing is created for it.
        if (folder[0] != 0 && std::strcmp(folder, path) != 0 && !DirectoryExists(folder)) {
            MakeEntireDirectory(folder);
        }
    }
    // Everything but the name's characters, which the direct stream adds as it writes them.
    const uint32_t size = GetTextureRecordSize(t) - NameBytes(t);
    T_RFILE *f = ROpen(path, "whp", RT_TEXTURES, size);
    uintptr_t result = 0;
    if (f == nullptr) {
        myprintf(0, "SaveTexture: Could not open file for saving %s", path);
    } else {
        WriteTextureRecord(f, t);
        RClose(f);
        // Tested only after RClose, so that an error raised while closing also counts as a failed
        // save.
        result = _ExecBase.lastfileerror == RERR_NONE ? 1 : 0;
    }
    if (readback && t->data != nullptr) {
        FreeMem(t->data, t->datasize);
        t->data = nullptr;
    }
    return result;
}

// One entry for both directions: a save returns 1 or 0, an open returns the texture pointer as an
// integer, or 0. The name is used only for opening, as a save takes its path from the texture.
uintptr_t TexFileFormat(const char *name, uint32_t command, uintptr_t texture)
{
    if (command == RCMD_SAVE) {
        return SaveTexture(reinterpret_cast<T_TEXTURE *>(texture));
    }
    if (command == RCMD_OPEN) {
        return reinterpret_cast<uintptr_t>(LoadTexFile(name));
    }
    return 0;
}

// ---- image files ----------------------------------------------------------------------

void AddTextureImageFormats()
{
    // Both handlers must be registered before this runs; otherwise nothing is added.
    T_RESOURCE_HANDLER *bitmaps = GetResourceHandler(RT_BITMAP);
    if (bitmaps == nullptr || GetResourceHandler(RT_TEXTURES) == nullptr) {
        return;
    }
    // The list ends in a node whose succ is null. That node is not a format and must not be read
    // as one.
    for (t_Node *n = bitmaps->formats.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        const char *extension = reinterpret_cast<T_RESOURCE_FORMAT *>(n)->extension.text;
        if (extension == nullptr) {
            continue;
        }
        // FindResourceFormat is asked with a file name, so the extension is put behind a dummy
        // one: "png" is looked up as "x.png". Extensions that textures already have are left
        // alone, so a second call adds nothing twice.
        char probe[64];
        std::snprintf(probe, sizeof(probe), "x.%s", extension);
        if (FindResourceFormat(probe, RT_TEXTURES) == nullptr) {
            AddResourceFormat(RT_TEXTURES, extension, TextureImageFormat);
        }
    }
}

uintptr_t TextureImageFormat(const char *name, uint32_t command, uintptr_t texture)
{
    if (command == RCMD_SAVE) {
        return SaveTextureAsBitmap(reinterpret_cast<T_TEXTURE *>(texture));
    }
    if (command == RCMD_OPEN) {
        return reinterpret_cast<uintptr_t>(LoadTextureFile(name));
    }
    return 0;
}

// The bitmap is opened without RF_SHARE, so its raster goes straight to CreateTexture;
// LoadBitmapTexture, which does share, copies first. The bitmap is removed whether or not the
// texture was made.
T_TEXTURE *LoadTextureFile(const char *path)
{
    auto *b = reinterpret_cast<T_BITMAP *>(
        OpenResource(&_BitmapBase.bitmaps, path, RF_FULLPATH, _ResourceBase.openargument));
    if (b == nullptr) {
        return nullptr;
    }
    T_TEXTURE *t = CreateTexture(&b->raster, path, 6);
    RemoveResource(&b->resource);
    return t;
}

// Copies level 0 into a temporary bitmap, which is converted if need be, saved under the node name
// and removed on both outcomes. The bitmap takes the texture's own name when there is one.
uintptr_t SaveTextureAsBitmap(T_TEXTURE *t)
{
    if (t == nullptr || t->resource.node.name == nullptr || t->width == 0 || t->height == 0) {
        return 0;
    }
    const char *path = t->resource.node.name;
    auto *b = reinterpret_cast<T_BITMAP *>(
        CreateResource(&_BitmapBase.bitmaps, t->name.text != nullptr ? t->name.text : path, nullptr, 0));
    if (b == nullptr) {
        myprintf(0, "SaveTextureAsBitmap: Could not make a bitmap for %s", path);
        return 0;
    }
    // Without texels in memory the device's image is drawn and grabbed back.
    const bool grabbed = t->data == nullptr;
    const uint32_t keptflags = t->flags;
    if (grabbed) {
        t->data = static_cast<uint8_t *>(AllocMemC(t->datasize));
        if (t->data != nullptr) {
            // The flags are cleared just for this drawing and put back after the grab. The flush
            // must come between the two, so that the queued drawing is done before its pixels are
            // read.
            t->flags = 0;
            DrawTexture(t, float(t->hotx), float(t->hoty));
            FlushDrawBuffers();
            T_RPOS rect = {0, 0, int16_t(t->width), int16_t(t->height)};
            GrabTexture(t, &rect);
            t->flags = keptflags;
        }
    }
    // A cube map gets a bitmap six faces wide: faces of 64 give a width of 384.
    const uint16_t width = uint16_t((t->flags & TEXF_CUBEMAP) ? t->width * 6 : t->width);
    AllocRaster(&b->raster, uint16_t(t->format), width, t->height);
    uintptr_t result = 0;
    if (b->raster.data != nullptr && t->data != nullptr) {
        // The copy is held to the smallest of raster, level 0 and texel block, so neither side is
        // overrun when their sizes differ.
        const uint32_t bytes = std::min(b->raster.size, GetTextureLevelBytes(t->format, width, t->height));
        std::memcpy(b->raster.data, t->data, std::min(bytes, t->datasize));
        char extension[PATH_SIZE] = {};
        if (std::strlen(path) < PATH_SIZE) {
            GetExtension(extension, path);
        }
        if (t->format == RM_P_8 && t->palette != nullptr) {
            uint32_t argb[256];
            // Palette entries are stored as red, green, blue, alpha bytes, while the raster wants
            // ARGB words: 10 20 30 FF in hex becomes 0xFF102030.
            for (uint32_t i = 0; i < 256; i++) {
                const uint8_t *e = t->palette + 4 * i;
                argb[i] = uint32_t(e[3]) << 24 | uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
            }
            AllocRasterPalette(&b->raster, argb);
        }
        // The BMP writer takes the texture's own mode or refuses it; the other writers are
        // given ARGB_8888, which every one of them takes.
        if (std::strcmp(extension, "BMP") != 0 && t->format != RM_ARGB_8888) {
            ConvertRaster(&b->raster, nullptr, RM_ARGB_8888);
        }
        result = SaveResourceAs(&b->resource, path);
    }
    if (result == 0) {
        myprintf(0, "SaveTextureAsBitmap: Could not save %s", path);
    }
    RemoveResource(&b->resource);
    // Only the block allocated here is freed; texels the texture came with stay.
    if (grabbed) {
        FreeMemSafe(t->data);
        t->data = nullptr;
    }
    return result;
}

// ---- refresh and bitmap textures --------------------------------------------------------

T_TEXTURE *RebuildTexture(T_TEXTURE *t)
{
    T_DISPLAY *d = Display();
    if (t == nullptr || d == nullptr || t->name.text == nullptr || t->name.text[0] == 0 ||
        !FileExists(t->name.text)) {
        return nullptr;
    }
    // Opened before anything of t is released, so a file that cannot be opened leaves the old
    // texture intact.
    auto *fresh = reinterpret_cast<T_TEXTURE *>(OpenResource(&d->textures, t->name.text, TEX_OPEN_CONVERT, 0));
    if (fresh == nullptr) {
        return nullptr;
    }
    // Noted before UnlockResource, since the lock state has to be restored after the exchange.
    const bool waslocked = (t->resource.flags & RF_LOCKED) != 0;
    UnlockResource(&t->resource);
    // Catches a device texture that is still held after the unlock.
    if (t->device != NO_DEVICE_TEXTURE && t->device != nullptr) {
        ReleaseD3DTexture(t->device, t->datasize);
    }
    FreeMemSafe(t->data);
    FreeMemSafe(t->palette);
    // The contents move into the existing record, so pointers to t stay valid. Flags, cuts, hot
    // spot and name are not taken over and remain those of t.
    t->data = fresh->data;
    t->palette = fresh->palette;
    t->format = fresh->format;
    t->largelod = fresh->largelod;
    t->smalllod = fresh->smalllod;
    t->aspect = fresh->aspect;
    t->mipcount = fresh->mipcount;
    t->width = fresh->width;
    t->height = fresh->height;
    t->device = fresh->device;
    t->datasize = fresh->datasize;
    // The device texture taken over is released by the next unlock.
    if (waslocked || t->device != NO_DEVICE_TEXTURE) {
        t->resource.flags |= RF_LOCKED;
    }
    // These now belong to t. They are cleared in fresh so that FreeTextureData below does not
    // release them a second time.
    fresh->data = nullptr;
    fresh->palette = nullptr;
    fresh->device = NO_DEVICE_TEXTURE;
    // Both links set means the node is still in a list; it has to come out before its memory is
    // freed.
    if (fresh->resource.node.succ != nullptr && fresh->resource.node.pred != nullptr) {
        SubNode(&fresh->resource.node);
    }
    FreeTextureData(fresh);
    FreeTextureRecordOnly(fresh);
    return t;
}

// Returns a texture already in the list with one more use, or makes one from the application's
// bitmap. Each successful call therefore gives the caller a use of its own to release.
T_TEXTURE *LoadBitmapTexture(APPLICATION_STATE *app, const char *name, uint32_t option)
{
    T_DISPLAY *d = Display();
    if (d == nullptr || name == nullptr || std::strlen(name) >= PATH_SIZE) {
        return nullptr;
    }
    char bare[PATH_SIZE];
    StripPathAndExt(bare, name);
    for (t_Node *n = d->textures.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *t = reinterpret_cast<T_TEXTURE *>(n);
        // The bare name alone is not enough: "a\x.bmp" and "b\x.bmp" share the node name "x", and
        // only the full name tells them apart.
        if (EqualNoCase(n->name, bare) && EqualNoCase(t->name.text, name)) {
            t->resource.usecount++;
            return t;
        }
    }
    auto exists = reinterpret_cast<t_AppExistsHook>(_ExecBase.apphooks[APPHOOK_EXISTS]);
    const bool found = exists != nullptr ? exists(app, &_BitmapBase.bitmaps, name, 0) != 0
                                         : ResourceExists(&_BitmapBase.bitmaps, name, 0);
    if (!found) {
        return nullptr;
    }
    auto open = reinterpret_cast<t_AppOpenHook>(_ExecBase.apphooks[APPHOOK_OPEN]);
    auto *b = reinterpret_cast<T_BITMAP *>(open != nullptr ? open(app, &_BitmapBase.bitmaps, name, RF_SHARE, option)
                                                           : OpenResource(&_BitmapBase.bitmaps, name, RF_SHARE, option));
    if (b == nullptr) {
        return nullptr;
    }
    // Kept now because the bitmap is gone by the time the cut is calculated.
    const uint16_t imagew = b->raster.width, imageh = b->raster.height;
    T_RASTER copy;
    T_TEXTURE *t = nullptr;
    if (CopyRaster(&b->raster, &copy)) {
        t = CreateTexture(&copy, name, 5);
        FreeRaster(&copy);
    }
    RemoveResource(&b->resource);
    if (t == nullptr) {
        myprintf(0, "LoadBitmapTexture: Could not make a texture of %s", name);
        return nullptr;
    }
    // The cut's edges are fractions of the texture. An image of 100 by 60 in a texture of 128 by
    // 64 gets right 0.78125 and bottom 0.9375.
    const T_TEX_CUT whole = {0.0f, 0.0f, t->width ? float(imagew) / float(t->width) : 0.0f,
                             t->height ? float(imageh) / float(t->height) : 0.0f, 0.0f, 0.0f};
    AddCutPosToTexture(t, &whole);
    LockResource(&t->resource);
    return t;
}

// ---- cuts -----------------------------------------------------------------------------------

void AddCutPosToTexture(T_TEXTURE *t, const T_TEX_CUT *cut)
{
    if (t == nullptr || cut == nullptr) {
        return;
    }
    // The table is made with the first cut, so a texture without cuts has a null pointer here. If
    // it cannot be allocated, the call returns without adding the cut.
    if (t->cuts == nullptr) {
        t->cuts = static_cast<T_TABLE *>(AllocMemC(sizeof(T_TABLE)));
        if (t->cuts == nullptr) {
            return;
        }
        // A table of capacity two holds one entry.
        AddTable(t->cuts, sizeof(T_TEX_CUT), 2);
    }
    // Doubling, so that a file of many cuts loads in linear time.
    AddTableEntryResize(t->cuts, cut, std::max<uint32_t>(4, t->cuts->capacity));
}

uint32_t GetTextureCutCount(const T_TEXTURE *t)
{
    return t != nullptr && t->cuts != nullptr && t->cuts->data != nullptr ? t->cuts->used : 0;
}

// The result points into the table itself. Do not keep it across AddCutPosToTexture, which may
// have to enlarge that table.
T_TEX_CUT *GetTextureCut(const T_TEXTURE *t, uint32_t n)
{
    if (n >= GetTextureCutCount(t)) {
        return nullptr;
    }
    return reinterpret_cast<T_TEX_CUT *>(t->cuts->data + size_t(n) * sizeof(T_TEX_CUT));
}

// ---- conversion -------------------------------------------------------------------------------

void SetTextureMapDrive(char letter)
{
    mapdrive = letter;
}

// Maps a source path to an output path: with the root "D:\out\", "X:\maps\wall\brick.tga" becomes
// "D:\out\maps\wall\brick.tex". The root is joined as it stands, so it must end in its own
// separator. The conversion settings made here stay in force after the return.
bool ConvertTextureMap(T_TEXTURE *source, const char *outRoot, uint32_t format, uint32_t levels)
{
    T_DISPLAY *d = Display();
    if (source == nullptr || outRoot == nullptr || d == nullptr) {
        return false;
    }
    const char *name = source->name.text != nullptr ? source->name.text : "";
    // The tests run from left to right and stop at the first mismatch, so a name shorter than
    // three characters is not read past its zero.
    if (ToUpperChar(name[0]) != ToUpperChar(mapdrive) || name[1] != ':' || name[2] != '\\') {
        myprintf(1, "%s : map path should be on drive %c:, texture not converted", name, ToUpperChar(mapdrive));
        return false;
    }
    // The folder below the drive must stay below the output root.
    const char *rest = name + 3;
    char folder[PATH_SIZE];
    XGetPath(folder, std::strlen(rest) < PATH_SIZE ? rest : "");
    // A result equal to the input means there is no folder, and the file goes directly into the
    // root.
    if (std::strcmp(folder, rest) == 0) {
        folder[0] = 0;
    }
    // A leading separator or a further colon would make the rest an absolute path or name another
    // drive.
    bool inside = std::strlen(rest) < PATH_SIZE && rest[0] != '\\' && rest[0] != '/' &&
                  std::strchr(rest, ':') == nullptr;
    // Checks the folder part by part and stops at the first that is empty, "." or "..". In
    // "a\..\b" the "a" passes and ".." ends the loop with inside false. One separator at the very
    // end is accepted.
    for (const char *p = folder; inside && *p != 0;) {
        const char *end = p;
        while (*end != 0 && *end != '\\' && *end != '/') {
            end++;
        }
        const size_t n = size_t(end - p);
        inside = n != 0 && !(n == 2 && p[0] == '.' && p[1] == '.') && !(n == 1 && p[0] == '.');
        p = *end != 0 ? end + 1 : end;
    }
    if (!inside) {
        myprintf(1, "%s : map path leaves the output folder, texture not converted", name);
        return false;
    }
    char bare[PATH_SIZE];
    StripPathAndExt(bare, rest);
    char outfolder[PATH_SIZE * 2];
    char outfile[PATH_SIZE * 3];
    std::snprintf(outfolder, sizeof(outfolder), "%s%s%s", outRoot, folder, folder[0] != 0 ? "\\" : "");
    const T_RESOURCE_HANDLER *handler = GetResourceHandler(RT_TEXTURES);
    const int n = std::snprintf(outfile, sizeof(outfile), "%s%s%s", outfolder, bare,
                                handler != nullptr && handler->extension != nullptr ? handler->extension : ".tex");
    // snprintf returns the full length even when it cuts the text, so this also catches
    // truncation. The limit is PATH_SIZE, not the larger buffer, because SaveTexture creates
    // folders only for paths below that size.
    if (n <= 0 || size_t(n) >= PATH_SIZE) {
        myprintf(0, "ConvertTextureMap: Path too long for %s", name);
        return false;
    }

    // These settings must be in place before OpenResource, which makes the texture from the image.
    // DXT3 is replaced by DXT5.
    SetTextureConversionFormat(format == RM_DXT3 ? uint32_t(RM_DXT5) : format);
    SetTextureConversionMipLevel(levels);
    SetTextureConversionMipCount(source->mipcount);
    // An output file of an older version is rebuilt with the level range of source instead of the
    // caller's levels: largelod 9 and smalllod 0 give 10 for both settings.
    if (FileExists(outfile) && GetResourceFileVersion(outfile) < TEXTURE_FILE_VERSION) {
        SetTextureConversionMipLevel(uint32_t(source->largelod + 1));
        SetTextureConversionMipCount(uint32_t(source->largelod - source->smalllod + 1));
    }
    if (!FileExists(name)) {
        myprintf(0, "Can't convert map, missing map file : %s", name);
        return false;
    }
    auto *t = reinterpret_cast<T_TEXTURE *>(OpenResource(&d->textures, name, TEX_OPEN_CONVERT, 0));
    if (t == nullptr) {
        myprintf(0, "ConvertTextureMap: Could not open %s", name);
        return false;
    }
    if (!DirectoryExists(outfolder)) {
        MakeEntireDirectory(outfolder);
    }
    const bool saved = SaveResourceAsSafe(&t->resource, outfile) != 0;
    RemoveResource(&t->resource);
    return saved;
}

// ---- the resource handler (type 257) -----------------------------------------------------------

void FreeTextureNode(t_Node *node)
{
    // Unlinked first, because FreeTexture releases the memory that holds the links.
    if (node->succ != nullptr && node->pred != nullptr) {
        SubNode(node);
    }
    FreeTexture(reinterpret_cast<T_TEXTURE *>(node));
}

// The meaning of block->argument depends on the command: a descriptor for HCMD_INIT, a path for
// RCMD_OPEN, and the texture for the close, save, lock, unlock and refresh commands.
uintptr_t TextureCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    switch (command) {
    case HCMD_CREATE:
        return reinterpret_cast<uintptr_t>(AllocMemC(sizeof(T_TEXTURE)));
    case HCMD_DELETE:
        if (T_DISPLAY *d = Display(); d != nullptr && d->textures.head != nullptr) {
            SubResourceList(&d->textures, 0);
        }
        return 0;
    case HCMD_INIT: {
        auto *t = reinterpret_cast<T_TEXTURE *>(block->object);
        auto *desc = reinterpret_cast<T_TEXTURE_DESC *>(block->argument);
        if (t == nullptr || desc == nullptr) {
            return 0;
        }
        InitTexture(t, desc);
        return reinterpret_cast<uintptr_t>(t);
    }
    case RCMD_CLOSE: {
        // The owned node name is the resource system's to free.
        auto *t = reinterpret_cast<T_TEXTURE *>(block->argument);
        if (t != nullptr) {
            FreeTextureData(t);
            FreeMem(t, sizeof(T_TEXTURE));
        }
        return 0;
    }
    case RCMD_SAVE: {
        auto *t = reinterpret_cast<T_TEXTURE *>(block->argument);
        // The extension of the node name picks the writer, so the same texture is saved as a
        // ".tex" file or as an image according to its path.
        return t != nullptr ? CallResourceFormat(t->resource.node.name, RT_TEXTURES, block->argument) : 0;
    }
    case RCMD_LOCK: {
        auto *t = reinterpret_cast<T_TEXTURE *>(block->argument);
        // Without this option the lock succeeds but makes no device texture.
        if ((t->resource.flags & RF_OPTION8) == 0) {
            return 1;
        }
        // The order matters: the sizes are brought up to date before the device texture is
        // created, and the texels are downloaded only once it exists.
        CalcTextureSize(t);
        t->device = CreateD3DTexture(t);
        if (t->device == NO_DEVICE_TEXTURE || t->device == nullptr) {
            // The caller still holds the texture: it is not freed here.
            t->device = NO_DEVICE_TEXTURE;
            // The lock flag is taken back so that the texture does not count as locked without a
            // device texture.
            t->resource.flags &= uint16_t(~RF_LOCKED);
            _ExecBase.lastfileerror = 4;
            myprintf(0, "TextureCommand: Could not create the device texture of %s",
                     t->resource.node.name ? t->resource.node.name : "");
            return 0;
        }
        DownloadTexture(t);
        t->alpha = (t->flags & TEXF_ALPHA) != 0 ? 1 : 0;
        return 1;
    }
    case RCMD_UNLOCK: {
        auto *t = reinterpret_cast<T_TEXTURE *>(block->argument);
        if (t->device != NO_DEVICE_TEXTURE && t->device != nullptr) {
            ReleaseD3DTexture(t->device, t->datasize);
        }
        // Marks the device texture as gone, so a second unlock releases nothing. The texels in
        // memory are not touched, and a later lock can download them again.
        t->device = NO_DEVICE_TEXTURE;
        return 1;
    }
    case RCMD_OPEN:
        return LoadResourceFormat(reinterpret_cast<const char *>(block->argument), RT_TEXTURES);
    case RCMD_REFRESH:
        return reinterpret_cast<uintptr_t>(RebuildTexture(reinterpret_cast<T_TEXTURE *>(block->argument)));
    default:
        return 0;
    }
}

void InitTextureSystem()
{
    const T_RESOURCEH_INIT init = {RT_TEXTURES, TEXTURE_FILE_VERSION, TEXTURE_FILE_IDENTIFIER,
                                   sizeof(T_RESOURCE_HANDLER), TextureCommand, nullptr, "Textures",
                                   "Resources\\Textures\\", ".tex", -17};
    if (NewResourceHandler(&init) == nullptr) {
        myprintf(0, "InitTextureSystem: Could not register the texture handler");
        return;
    }
    // Reached only once the handler is registered, since the list and the ".tex" format below are
    // set up for its type.
    ResetTextureConversionSettings();
    if (T_DISPLAY *d = Display()) {
        for (T_TEXTURE *&b : d->bound) {
            b = nullptr;
        }
        // True for a list that was never set up and for an empty one, whose head is the end node.
        // A list that holds textures is kept, and only its free function is set.
        if (d->textures.head == nullptr || d->textures.head->succ == nullptr) {
            AddResourceList(&d->textures, "Texture list", FreeTextureNode, RT_TEXTURES);
        } else {
            d->textures.freefunc = FreeTextureNode;
        }
    }
    // The lookup keeps a repeated start from registering the format twice.
    if (FindResourceFormat("x.tex", RT_TEXTURES) == nullptr) {
        AddResourceFormat(RT_TEXTURES, "tex", TexFileFormat);
    }
}

void RemoveTextureSystem()
{
    DelResourceHandler(RT_TEXTURES);
}
