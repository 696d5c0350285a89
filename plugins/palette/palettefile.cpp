// The palette resource type, its file reader and writer, the window's fit and the export text.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "exec/byteorder.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/rfile.h"
#include "platform/files.h"
#include "plugins/palette/palette.h"

namespace {

// Linked into the resource layer by InstallPaletteType and meaningful only while installed is
// true, which is why PaletteList tests the flag before giving out its address.
t_List palettes;
// Set only after this code has registered the handler itself. It stays false when another handler
// serves the type, so RemovePaletteType then leaves that handler alone.
bool installed = false;

void FreePaletteNode(t_Node *node)
{
    // The node goes to the resource layer, not straight to FreePalette, which the RCMD_CLOSE case
    // calls. The cast needs the node to sit at the start of the resource.
    RemoveResource(reinterpret_cast<T_RESOURCE *>(node));
}

float ReadChannel(const uint8_t *p)
{
    // Bounds what a file can put in a channel: -3 gives 0, 300 gives 255, 127.5 stays as it is.
    // The bits are copied with memcpy because reading an integer through a float pointer is
    // undefined.
    const uint32_t bits = Le32(p);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    // The negated test matters: every ordered comparison with NaN is false, so "value < 0" would
    // let NaN through.
    if (!(value >= 0.0f)) {          // NaN and negatives
        return 0.0f;
    }
    return value > 255.0f ? 255.0f : value;
}

void PutChannel(uint8_t *p, float value)
{
    // The bits are written as they are, with no clamp; the 0 to 255 range is enforced by
    // ReadChannel when the file is read back.
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    PutLe32(p, bits);
}

int16_t Le16s(const uint8_t *p)
{
    // Placements are signed, so the bytes F8 FF give -8, not 65528.
    return int16_t(Le16(p));
}

}  // namespace

// ---- the resource type -----------------------------------------------------------------------

T_PALETTE *NewPalette(const char *name)
{
    auto *palette = static_cast<T_PALETTE *>(AllocMemC(sizeof(T_PALETTE)));
    if (palette == nullptr) {
        return nullptr;
    }
    // Zeroed memory is not yet a valid list: the walks read head->succ at once, so the list must
    // be set up before the palette is handed out.
    InitList(&palette->colours, "palette colours", nullptr, 0);
    // Without a name the buffer stays empty; a palette made by HCMD_CREATE gets its name later, in
    // HCMD_INIT.
    if (name != nullptr) {
        std::snprintf(palette->name, sizeof(palette->name), "%s", name);
    }
    return palette;
}

void FreePalette(T_PALETTE *palette)
{
    // Null is accepted so that the decoder can use one refusal path before and after the palette
    // exists.
    if (palette == nullptr) {
        return;
    }
    // The colours go first, because the list that reaches them lives inside the record freed next.
    EmptyList(&palette->colours, sizeof(T_PALETTE_COLOUR));
    FreeMem(palette, sizeof(T_PALETTE));
}

T_PALETTE_COLOUR *AddPaletteColour(T_PALETTE *palette, const T_RGBA &rgba, const char *name)
{
    auto *colour = static_cast<T_PALETTE_COLOUR *>(AllocMemC(sizeof(T_PALETTE_COLOUR)));
    if (colour == nullptr) {
        return nullptr;
    }
    colour->rgba = rgba;
    RGBToHSI(&colour->rgba, &colour->hsi);
    // A longer name is cut to 127 characters, and null is replaced by an empty string because "%s"
    // must not be given null.
    std::snprintf(colour->name, sizeof(colour->name), "%s", name != nullptr ? name : "");
    AddTail(&palette->colours, &colour->node);
    // Recounted from the list rather than incremented, so the field agrees with the list after
    // each change made here.
    palette->count = CountPaletteColours(palette);
    return colour;
}

void DeletePaletteColour(T_PALETTE *palette, T_PALETTE_COLOUR *colour)
{
    if (colour == nullptr) {
        return;
    }
    // Unlinked before it is freed, or its neighbours would point at freed memory. Pointers to the
    // colour held elsewhere, such as a window's current colour, are not cleared here.
    SubNode(&colour->node);
    FreeMem(colour, sizeof(T_PALETTE_COLOUR));
    palette->count = CountPaletteColours(palette);
}

uint32_t CountPaletteColours(const T_PALETTE *palette)
{
    uint32_t n = 0;
    // The node whose succ is null is the list's end marker, not a colour. In an empty list head is
    // already that marker, so the result is 0.
    for (const t_Node *node = palette->colours.head; node->succ != nullptr; node = node->succ) {
        n++;
    }
    return n;
}

uintptr_t PaletteResourceCmd(t_Handler *, uint32_t command, T_HANDLER_BLOCK *block)
{
    // The result is a pointer or a flag, depending on the command; 0 stands for a failed create,
    // open or save, and for a command not handled here.
    switch (command) {
    case HCMD_CREATE:
        return reinterpret_cast<uintptr_t>(NewPalette(nullptr));
    case HCMD_INIT: {
        // The record's own name buffer takes the bare name the resource was made under.
        auto *palette = reinterpret_cast<T_PALETTE *>(block->object);
        if (palette != nullptr) {
            const std::string name = PaletteNameOf(reinterpret_cast<const char *>(block->name));
            std::snprintf(palette->name, sizeof(palette->name), "%s", name.c_str());
        }
        // Passed back even when it is null, so a failed creation still reads as 0.
        return block->object;
    }
    case RCMD_CLOSE:
        FreePalette(reinterpret_cast<T_PALETTE *>(block->argument));
        return 0;
    case RCMD_SAVE:
        return WritePaletteFile(reinterpret_cast<T_PALETTE *>(block->argument)) ? 1 : 0;
    case RCMD_OPEN:
        return reinterpret_cast<uintptr_t>(ReadPaletteFile(reinterpret_cast<const char *>(block->argument)));
    default:
        return 0;
    }
}

bool InstallPaletteType()
{
    if (installed) {
        return true;
    }
    // This path leaves installed false, so PaletteList returns null although the type is served.
    if (GetResourceHandler(RT_PALETTES) != nullptr) {
        return true;                  // served by another: its list is its own
    }
    T_RESOURCEH_INIT init{};
    // The type, version and identifier are the same constants that DecodePaletteImage demands in a
    // file's header, so changing one makes existing files unreadable.
    init.type = RT_PALETTES;
    init.version = PALETTE_VERSION;
    init.identifier = PALETTE_IDENTIFIER;
    init.size = sizeof(T_RESOURCE_HANDLER);
    init.command = PaletteResourceCmd;
    init.name = PALETTE_HANDLER_NAME;
    init.folder = PALETTE_FOLDER;
    init.extension = PALETTE_EXTENSION;
    init.pri = PALETTE_HANDLER_PRI;
    if (NewResourceHandler(&init) == nullptr) {
        myprintf(0, "Palette: could not register the palette type");
        return false;
    }
    // Added only once the handler exists, so a failed registration leaves no list behind.
    AddResourceList(&palettes, PALETTE_LIST_NAME, FreePaletteNode, RT_PALETTES);
    installed = true;
    return true;
}

void RemovePaletteType()
{
    if (!installed) {
        return;
    }
    // Undone in the reverse order of InstallPaletteType: the list first, then the handler of its
    // type.
    SubResourceList(&palettes, 0);
    DelResourceHandler(RT_PALETTES);
    installed = false;
}

t_List *PaletteList()
{
    return installed ? &palettes : nullptr;
}

// ---- the file --------------------------------------------------------------------------------

std::string PaletteNameOf(const char *path)
{
    std::string name = path != nullptr ? path : "";
    // The folder goes first so that a dot in a folder name is not taken for the extension:
    // "a.b\sky.blue.pal" becomes "sky.blue.pal", then "sky.blue".
    const size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    const size_t dot = name.find_last_of('.');
    // A leading dot is kept, so ".pal" stays ".pal" instead of becoming an empty name.
    if (dot != std::string::npos && dot != 0) {
        name.erase(dot);
    }
    if (name.size() > PALETTE_NAME_SIZE - 1) {
        name.resize(PALETTE_NAME_SIZE - 1);
    }
    return name;
}

T_PALETTE *DecodePaletteImage(const uint8_t *data, size_t size, const char *name)
{
    const char *shown = name != nullptr ? name : "";
    // Each refusal logs one line, frees whatever was built so far and gives null, so no partly
    // read palette reaches a caller.
    const auto refuse = [&](const char *why, T_PALETTE *palette) -> T_PALETTE * {
        myprintf(0, "ReadPaletteFile: Refused %s: %s", shown, why);
        FreePalette(palette);
        return nullptr;
    };
    // This makes the header and the fixed body readable, and keeps the subtraction of
    // PALETTE_FIXED_BODY below from wrapping.
    if (data == nullptr || size < RESOURCE_HEADER_SIZE + PALETTE_FIXED_BODY) {
        return refuse("too short for its header", nullptr);
    }
    if (Le32(data) != PALETTE_IDENTIFIER || Le16(data + 4) != RT_PALETTES) {
        return refuse("not a palette file", nullptr);
    }
    if (Le16(data + 6) != PALETTE_VERSION) {
        return refuse("an unknown version", nullptr);
    }
    const uint8_t *body = data + RESOURCE_HEADER_SIZE;
    const size_t available = size - RESOURCE_HEADER_SIZE;
    const uint32_t count = Le32(body);
    // Dividing avoids a product that could overflow for a huge count. With 78 bytes available, (78
    // - 12) / 22 allows 3 colours, and a count of 4 is refused.
    if (count > (available - PALETTE_FIXED_BODY) / PALETTE_ENTRY_MIN) {
        return refuse("more colours than the file holds", nullptr);
    }
    T_PALETTE *palette = NewPalette(PaletteNameOf(name).c_str());
    if (palette == nullptr) {
        return refuse("out of memory", nullptr);
    }
    palette->x = Le16s(body + 4);
    palette->y = Le16s(body + 6);
    palette->width = Le16s(body + 8);
    palette->height = Le16s(body + 10);
    size_t at = PALETTE_FIXED_BODY;
    for (uint32_t i = 0; i < count; i++) {
        // The count test assumed the shortest entries; longer names use up more bytes, so each
        // entry is checked again. The offset never passes available, so the subtraction cannot
        // wrap.
        if (available - at < PALETTE_ENTRY_MIN) {
            return refuse("cut in an entry", palette);
        }
        const T_RGBA rgba{ReadChannel(body + at), ReadChannel(body + at + 4), ReadChannel(body + at + 8),
                          ReadChannel(body + at + 12)};
        // The length includes two zero bytes: "red" is stored with length 5.
        const uint32_t length = Le32(body + at + 16);
        at += 20;
        // The range is 2 to 129, that is 0 to 127 characters and the two zeros. The lower bound
        // also keeps length - 2 from wrapping.
        if (length < 2 || length > PALETTE_COLOUR_NAME_SIZE + 1) {
            return refuse("a colour name of a wrong length", palette);
        }
        if (length > available - at) {
            return refuse("cut in a name", palette);
        }
        const char *text = reinterpret_cast<const char *>(body + at);
        if (text[length - 1] != 0 || text[length - 2] != 0) {
            return refuse("a colour name without its zeros", palette);
        }
        char colourname[PALETTE_COLOUR_NAME_SIZE] = {};
        // The buffer starts zeroed and its last byte is never written, so the name is always
        // terminated.
        std::memcpy(colourname, text, std::min<size_t>(length - 2, sizeof(colourname) - 1));
        at += length;
        if (AddPaletteColour(palette, rgba, colourname) == nullptr) {
            return refuse("out of memory", palette);
        }
    }
    palette->count = count;
    return palette;
}

T_PALETTE *ReadPaletteFile(const char *path)
{
    const std::string host = path != nullptr ? platform::HostPath(path) : std::string();
    uint64_t bytes = 0;
    // An empty host path also covers a null path, so the lines below can use path directly.
    if (host.empty() || !platform::GetFileSize(host, bytes)) {
        myprintf(0, "ReadPaletteFile: Could not open %s", path != nullptr ? path : "");
        return nullptr;
    }
    // Checked before loading, so an oversized file is never brought into memory; one of exactly
    // 16,777,216 bytes is still accepted.
    if (bytes > PALETTE_MAX_FILE) {
        myprintf(0, "ReadPaletteFile: Refused %s: larger than any palette", path);
        return nullptr;
    }
    uint32_t size = 0;
    uint8_t *data = LoadFileRaw(path, &size, 0);
    if (data == nullptr) {
        myprintf(0, "ReadPaletteFile: Could not read %s", path);
        return nullptr;
    }
    T_PALETTE *palette = DecodePaletteImage(data, size, path);
    // The palette holds copies of the values and names, nothing that points into the buffer.
    FreeMem(data, size);
    return palette;
}

std::vector<uint8_t> EncodePaletteBody(const T_PALETTE *palette)
{
    std::vector<uint8_t> body(PALETTE_FIXED_BODY);
    PutLe32(body.data(), CountPaletteColours(palette));
    PutLe16(body.data() + 4, uint16_t(palette->x));
    PutLe16(body.data() + 6, uint16_t(palette->y));
    PutLe16(body.data() + 8, uint16_t(palette->width));
    PutLe16(body.data() + 10, uint16_t(palette->height));
    for (const t_Node *node = palette->colours.head; node->succ != nullptr; node = node->succ) {
        const auto *colour = reinterpret_cast<const T_PALETTE_COLOUR *>(node);
        const size_t characters = strnlen(colour->name, sizeof(colour->name) - 1);
        const size_t at = body.size();
        // Growing may move the storage, so the entry is kept as an offset and its pointer taken
        // only afterwards. "red" takes 20 + 3 + 2 = 25 bytes, and the zero fill supplies the two
        // closing bytes.
        body.resize(at + 20 + characters + 2, 0);
        uint8_t *p = body.data() + at;
        PutChannel(p, colour->rgba.r);
        PutChannel(p + 4, colour->rgba.g);
        PutChannel(p + 8, colour->rgba.b);
        PutChannel(p + 12, colour->rgba.a);
        PutLe32(p + 16, uint32_t(characters + 2));
        std::memcpy(p + 20, colour->name, characters);
    }
    return body;
}

bool WritePaletteFile(T_PALETTE *palette)
{
    // The resource name is the path to write to; a palette fresh from NewPalette has none and is
    // refused.
    if (palette == nullptr || palette->resource.node.name == nullptr) {
        return false;
    }
    palette->count = CountPaletteColours(palette);
    // Encoded in full before the file is opened, because ROpen is given the body's size.
    const std::vector<uint8_t> body = EncodePaletteBody(palette);
    const char *path = palette->resource.node.name;
    T_RFILE *stream = ROpen(path, "wh", RT_PALETTES, uint32_t(body.size()));
    if (stream == nullptr) {
        myprintf(0, "WritePaletteFile: Could not open %s", path);
        return false;
    }
    WriteStruct(stream, body.data(), uint32_t(body.size()));
    RClose(stream);
    // Read after RClose, so an error recorded while closing counts as well.
    if (_ExecBase.lastfileerror == RERR_WRITE) {
        myprintf(0, "WritePaletteFile: Could not write %s", path);
        return false;
    }
    return true;
}

// ---- the window's layout ---------------------------------------------------------------------

T_PALETTE_FIT FitPaletteArea(uint32_t count)
{
    const int32_t n = int32_t(count);
    // The halving is integer division, so up to 15 colours give 8 columns and 16 or more give 7.
    const int32_t k = n / 2 * PALETTE_CELL < 128 ? 8 : 7;
    // Rounds up: 20 colours in 7 columns need 3 rows, giving 130 x 54. From 50 colours on the rows
    // outnumber the columns and the sides swap: 100 gives 15 rows, so 274 x 126.
    const int32_t m = (n + k - 1) / k;
    // An empty palette keeps one row: a press on its empty spot adds the first colour.
    return T_PALETTE_FIT{std::max(k, m) * PALETTE_CELL + 4, std::max(1, std::min(k, m)) * PALETTE_CELL};
}

// ---- the export ------------------------------------------------------------------------------

std::string PaletteText(const T_PALETTE *palette)
{
    std::string text;
    for (const t_Node *node = palette->colours.head; node->succ != nullptr; node = node->succ) {
        const auto *colour = reinterpret_cast<const T_PALETTE_COLOUR *>(node);
        char line[16];
        // The longest line is 12 characters and the NUL, which fits. "%x" pads nothing, so a word
        // with high zero digits gives a shorter line.
        std::snprintf(line, sizeof(line), "0x%x\r\n", unsigned(GetConstantTRGBA(&colour->rgba)));
        text += line;
    }
    return text;
}

std::string PaletteTextFileName(const char *name)
{
    std::string base = name != nullptr ? name : "";
    // The colon counts as a separator too, so a drive prefix is dropped with the folders.
    const size_t slash = base.find_last_of("\\/:");
    if (slash != std::string::npos) {
        base.erase(0, slash + 1);
    }
    // These would not name a file of their own, so a fixed name takes their place.
    if (base.empty() || base == "." || base == "..") {
        base = "palette";
    }
    return base + ".txt";
}

bool ExportPaletteText(const T_PALETTE *palette)
{
    if (palette == nullptr) {
        return false;
    }
    // The shared path buffer is copied before anything else runs.
    const std::string folder = MakeSystemPath(PALETTE_FOLDER);
    MakeEntireDirectory(folder.c_str());
    // Joined without a separator, so the folder string has to end in one.
    const std::string path = folder + PaletteTextFileName(palette->name);
    const std::string text = PaletteText(palette);
    SaveFile(path.c_str(), text.data(), uint32_t(text.size()), 0);
    if (_ExecBase.lastfileerror != 0) {
        myprintf(0, "ExportPaletteText: Could not write %s", path.c_str());
        return false;
    }
    return true;
}

// ---- the import ------------------------------------------------------------------------------

uint32_t AddTexturePaletteColours(T_PALETTE *palette, const uint8_t *entries, const char *name)
{
    uint32_t added = 0;
    bool black = false;
    for (uint32_t i = 0; entries != nullptr && i < PALETTE_TEXTURE_ENTRIES; i++) {
        const uint8_t *e = entries + 4 * i;
        // Alpha is not compared: after a black with alpha 0, one with alpha 255 is skipped too.
        if (e[0] == 0 && e[1] == 0 && e[2] == 0) {
            if (black) {
                continue;
            }
            black = true;
        }
        const T_RGBA rgba{float(e[0]), float(e[1]), float(e[2]), float(e[3])};
        // Running out of memory ends the import but keeps the colours already appended, and the
        // result counts just those.
        if (AddPaletteColour(palette, rgba, name) == nullptr) {
            break;
        }
        added++;
    }
    return added;
}
