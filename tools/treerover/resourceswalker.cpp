// The "Resources" root of the Treerover: every resource handler with its loaded resources and
// its page (folder, extension, type, users, version and the type's memory or voice summary);
// the icon banks the Treerover holds while it is open; the palette walker.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "exec/resources.h"
#include "exec/strings.h"
#include "exec/tables.h"
#include "intuition/input.h"
#include "intuition/window.h"
#include "limner/bank.h"
#include "limner/colour.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"
#include "limner/limner.h"
#include "limner/texture.h"
#include "plugins/palette/palette.h"
#ifdef ZVX_PLUGIN_BUILD
#include "spatial/spatial.h"
#include "spusound/spusound.h"
#endif
#include "tools/treerover/resourcewalkers.h"
#include "tools/treerover/treerover.h"
#include "tools/treerover/treeroverwalkers.h"
#include "tools/walker/walker.h"
#include "vision/visionbase.h"

namespace {

// Fills the "Resources" branch of the tree and prints the pages of its handlers and of palettes.
// The tree calls ResourcesWalkerCallback twice over: when a handler's entry is added, to hang the
// handler's resources below it, and when it is shown, to print its page. The icon banks are held
// from OpenTreeroverIconBanks to CloseTreeroverIconBanks, which also takes the walkers off the
// lists in a plugin build. The memory figures are read afresh for each page.
constexpr int16_t kRightMargin = 4;
constexpr int16_t kSquareInset = 2;

// One slot for each row of ResourceTypeIcons. A slot is null if its row names no bank, repeats the
// bank of an earlier row or got nothing from OpenResource.
T_TEXTURE_BANK *held[RESOURCE_ICON_ROWS];

const char *Text(const char *s)
{
    return s != nullptr ? s : "";
}

// Caps instead of wrapping: 5 GiB gives 4294967295, where a plain cast would give 1073741824, a
// believable but wrong 1 GiB.
uint32_t Saturated(uint64_t bytes)
{
    return bytes > UINT32_MAX ? UINT32_MAX : uint32_t(bytes);
}

// The text is written to the caller's buffer, and the pages use one buffer for all their figures,
// so each must be printed before the next is made.
const char *Mem(uint64_t bytes, char *out)
{
    return MemUnit(Saturated(bytes), out);
}

// The three counters of the device layer and their sum.
struct VideoMemory {
    uint64_t targets, textures, buffers;
    // Added in 64 bits, so only the finished sum is capped and not its parts.
    uint64_t Total() const { return targets + textures + buffers; }
};

VideoMemory ReadVideoMemory()
{
    // The counter numbers follow the order of the members: 0 targets, 1 textures, 2 buffers.
    return {GetVideoMemoryUsage(0), GetVideoMemoryUsage(1), GetVideoMemoryUsage(2)};
}

// The table holds pointers to lists, so an entry is a pointer to a pointer. Null without a table
// or past its used entries.
t_List *HandlerList(T_RESOURCE_HANDLER *h, uint32_t i)
{
    return h->lists.data != nullptr && i < h->lists.used ? *static_cast<t_List **>(GetTableEntry(&h->lists, i))
                                                        : nullptr;
}

void PrintHandlerPage(T_RESOURCE_HANDLER *h)
{
    const uint16_t type = h->handler.node.type;
    Print("Path\t\t\t:%s\n", Text(h->folder.text));
    Print("Extension\t\t:%s\n", Text(h->extension));
    Print("Type\t\t\t:%d\n", int(type));
    Print("Open\t\t\t:%d\n", int(h->users));
    Print("Version\t\t:%d\n", int(h->version));
    Print("\n");
    // Takes in each type numbered from RT_FONTS to RT_BITMAP, so the order of those constants
    // decides which pages get the texture totals.
    if (type >= RT_FONTS && type <= RT_BITMAP) {
        PrintTextureMemoryTotals();
    } else if (type == RT_SCENES) {
        PrintVideoMemoryTotals();
    }
#ifdef ZVX_PLUGIN_BUILD
    else if ((type >= RT_SAMPLES && type <= RT_STREAM_BANKS) || type == RT_SPATIAL_SOUNDS ||
             type == RT_SPATIAL_SOURCES) {
        PrintSpuVoices();
    }
#else
    else if (type == RT_SND || type == RT_SNDS_BANK) {
        PrintSoundVoices();
    }
#endif
}

}  // namespace

// ---- the resources root ------------------------------------------------------------------------

void InstallResourcesWalker(T_TREE_ENTRY *root)
{
    if (root == nullptr || _ResourceBase.handlers.head == nullptr) {
        return;
    }
    // Set before the list goes into the tree, because the callback's answer to WALKER_ADDED is
    // what puts the resources under each handler.
    _ResourceBase.handlers.walker = ResourcesWalkerCallback;
    T_TREE_ENTRY *e = AddWalkerTreeEntry(&root->children, WalkerIconBank(), "Resources", WALKER_ICON_RESOURCES);
    if (e != nullptr) {
        AddListToWalkerTreeWithIcons(e, &_ResourceBase.handlers, ResourceTypeIcons, true);
    }
}

uint16_t ResourcesWalkerCallback(void *node, uint32_t mode, int16_t, T_TREE_ENTRY *entry)
{
    auto *h = static_cast<T_RESOURCE_HANDLER *>(node);
    // The address is looked up in the list before any field is read: an entry may outlast its
    // handler.
    if (h == nullptr || !IsInWalkerList(&_ResourceBase.handlers, &h->handler.node)) {
        return 0;
    }
    if (mode == WALKER_ADDED) {
        // Rows that found no bank look again (one may have been loaded since); the banks found
        // stay: entries made before this one draw with them.
        for (T_RESOURCE_TYPE_ICON &row : ResourceTypeIcons) {
            row.missing = false;
        }
        for (uint32_t i = 0; entry != nullptr && i < h->lists.used; i++) {
            t_List *list = HandlerList(h, i);
            // A null head is tested first, so IsListEmpty sees only lists that have one.
            if (list != nullptr && list->head != nullptr && !IsListEmpty(list)) {
                AddListToWalkerTreeWithIcons(entry, list, ResourceTypeIcons, false);
            }
        }
    } else if (mode == WALKER_SHOW) {
        PrintHandlerPage(h);
    }
    return 0;
}

// The first total adds up the textures in the display's list, the later ones come from the
// device's counters, so the two texture figures need not agree. Without a display the first is 0.
void PrintTextureMemoryTotals()
{
    char unit[64];
    uint64_t sum = 0;
    if (_LimnerBase.display != nullptr && _LimnerBase.display->textures.head != nullptr) {
        for (t_Node *n = _LimnerBase.display->textures.head; IsWalkerNode(n); n = n->succ) {
            sum += reinterpret_cast<const T_TEXTURE *>(n)->datasize;
        }
    }
    Print("Total Texture Mem allocated :");
    Print("%s\n", Mem(sum, unit));
    // Read once, so that the total printed is the sum of the parts printed above it.
    const VideoMemory v = ReadVideoMemory();
    Print("\nTotal Frame Buffer Mem allocated :%s\n", Mem(v.targets, unit));
    Print("Total Texture Mem allocated :%s\n", Mem(v.textures, unit));
    Print("Total Mesh Mem allocated :%s\n\n", Mem(v.buffers, unit));
    Print("Total Video Mem allocated :%s\n\n", Mem(v.Total(), unit));
    Print("Video Mem free:%s\n", Mem(GetFreeVideoMemory(), unit));
}

void PrintVideoMemoryTotals()
{
    char unit[64];
    const VideoMemory v = ReadVideoMemory();
    Print("Total Mesh Mem allocated :%s\n\n", Mem(v.buffers, unit));
    Print("Total Frame Buffer Mem allocated :%s\n", Mem(v.targets, unit));
    Print("Total Texture Mem allocated :%s\n\n", Mem(v.textures, unit));
    Print("Total Video Mem allocated :%s\n\n", Mem(v.Total(), unit));
    Print("Video Mem free:%s\n", Mem(GetFreeVideoMemory(), unit));
    // The low 16 bits are taken as signed: 0xFFFF prints as -1.
    Print("\nLOD bias\t: %d\n", int(int16_t(_VisionBase.lodbias)));
}

// Does nothing outside a plugin build. A list is cleared only if its walker is still the one set
// here, so one installed by others stays.
void CloseResourcesWalker()
{
#ifdef ZVX_PLUGIN_BUILD
    // Its code may be unloaded: no list keeps a walker of it.
    if (_ResourceBase.handlers.walker == ResourcesWalkerCallback) {
        _ResourceBase.handlers.walker = nullptr;
    }
    if (T_RESOURCE_HANDLER *h = GetResourceHandler(RT_PALETTES)) {
        if (t_List *list = HandlerList(h, 0); list != nullptr && list->walker == PaletteWalkerCallback) {
            list->walker = nullptr;
        }
    }
    CloseSampleWalker();
    CloseSpatialWalker();
#endif
}

// ---- the icon banks ---------------------------------------------------------------------------------

void OpenTreeroverIconBanks()
{
    if (_LimnerBase.display == nullptr) {
        return;
    }
    // The slots are overwritten without a release, so CloseTreeroverIconBanks must come before a
    // second call.
    for (uint32_t i = 0; i < RESOURCE_ICON_ROWS; i++) {
        const char *name = ResourceTypeIcons[i].bankname;
        held[i] = nullptr;
        if (name == nullptr) {
            continue;
        }
        // One handle per bank: a bank named by several rows is opened by the first.
        bool earlier = false;
        // If rows 0 and 3 name the same bank, only slot 0 gets a handle, and TreeroverIconBank(3)
        // gives null.
        for (uint32_t k = 0; k < i && !earlier; k++) {
            earlier = ResourceTypeIcons[k].bankname != nullptr && std::strcmp(ResourceTypeIcons[k].bankname, name) == 0;
        }
        if (!earlier) {
            held[i] = reinterpret_cast<T_TEXTURE_BANK *>(
                OpenResource(&_LimnerBase.display->banks, name, TREEROVER_ICON_BANK_OPEN, 0));
        }
    }
}

void CloseTreeroverIconBanks()
{
    // By reference, so that the slot itself is emptied and a second close releases nothing twice.
    for (T_TEXTURE_BANK *&bank : held) {
        if (bank != nullptr) {
            RemoveResource(&bank->resource);
            bank = nullptr;
        }
    }
    CloseResourcesWalker();
}

// Null for a row out of range as well as for an empty slot. The caller doesn't own the bank and
// mustn't use it after the close.
T_TEXTURE_BANK *TreeroverIconBank(uint32_t row)
{
    return row < RESOURCE_ICON_ROWS ? held[row] : nullptr;
}

// ---- the palette -----------------------------------------------------------------------------------

void InstallPaletteWalker(T_TREE_ENTRY *)
{
    // Without a palette handler or its first list there is nothing to attach to.
    // CloseResourcesWalker looks in the same list.
    if (T_RESOURCE_HANDLER *h = GetResourceHandler(RT_PALETTES)) {
        if (t_List *list = HandlerList(h, 0)) {
            list->walker = PaletteWalkerCallback;
        }
    }
}

// Prints the palette's figures, leaves a line free and draws the colours as a grid of squares
// below. The name and values of the colour under the pointer go into the free line.
uint16_t PaletteWalkerCallback(void *node, uint32_t mode, int16_t, T_TREE_ENTRY *)
{
    auto *palette = static_cast<T_PALETTE *>(node);
    if (palette == nullptr || mode != WALKER_SHOW || palette->colours.head == nullptr) {
        return 0;
    }
    uint32_t count = 0;
    for (t_Node *n = palette->colours.head; IsWalkerNode(n); n = n->succ) {
        count++;
    }
    // One byte longer than the stored name and zeroed, so the copy is terminated even if the name
    // fills its field.
    char name[PALETTE_NAME_SIZE + 1] = {};
    std::memcpy(name, palette->name, PALETTE_NAME_SIZE);
    Print("Name      :%s\n", name);
    Print("N Open    :%d\n", int(palette->resource.usecount));
    Print("Nb entries:%d\n", int(count));
    int16_t linea[2], lineb[2];
    // linea is the free line, lineb the one after it where the grid begins.
    GetConsoleXY(linea);
    Print("\n");
    GetConsoleXY(lineb);
    const t_Window *window = TreeroverWindow();
    int16_t clip[4];
    GetClip(clip);
    // The limits come from the Treerover's user area, or from the clip if it has no window.
    const int32_t right = window != nullptr ? int32_t(window->user.x) + window->user.w - kRightMargin : clip[2];
    const int32_t bottom = window != nullptr ? int32_t(window->user.y) + window->user.h : clip[3];
    int16_t pointer[2];
    GetMouseXY(pointer);
    const int32_t startx = lineb[0] + kSquareInset;
    int32_t x = startx, y = lineb[1] + kSquareInset;
    for (t_Node *n = palette->colours.head; IsWalkerNode(n) && y < bottom; n = n->succ) {
        const auto *c = reinterpret_cast<const T_PALETTE_COLOUR *>(n);
        DrawRectangle(int16_t(x), int16_t(y), PALETTE_WALKER_SQUARE, PALETTE_WALKER_SQUARE, GetConstantTRGBA(&c->rgba));
        // The right and lower edges are left out: a square at 10 with a side of 8 takes in 10 to
        // 17.
        if (pointer[0] >= x && pointer[0] < x + PALETTE_WALKER_SQUARE && pointer[1] >= y &&
            pointer[1] < y + PALETTE_WALKER_SQUARE) {
            int16_t after[2];
            // The console position is saved and put back, so that writing in the free line doesn't
            // move what is printed later.
            GetConsoleXY(after);
            char colour[PALETTE_COLOUR_NAME_SIZE + 1] = {};
            std::memcpy(colour, c->name, PALETTE_COLOUR_NAME_SIZE);
            SetConsoleXY(linea[0], linea[1]);
            Print("%s (Rgb %.0f,%.0f,%.0f)", colour, double(c->rgba.r), double(c->rgba.g), double(c->rgba.b));
            SetConsoleXY(after[0], after[1]);
        }
        x += PALETTE_WALKER_STEP;
        // Wraps when the next step would pass the margin: with a step of 10 and a limit of 100, x
        // = 90 stays and 91 wraps. A row gets at least one square however narrow the window, so
        // the loop still moves on.
        if (x + PALETTE_WALKER_STEP > right) {
            x = startx;
            y += PALETTE_WALKER_STEP;
        }
    }
    return 0;
}
