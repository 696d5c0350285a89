// The windowing module's start and end, the screen-mode change, the preferences and the
// messages sent along the handler lists.
#include <cstring>
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "intuition/clipboard.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/private.h"
#include "intuition/regions.h"
#include "limner/colour.h"
#include "limner/display.h"
#include "vision/visionbase.h"
#include "limner/state.h"

// The module's one shared state. InitIntuition clears and fills it, and the functions below find
// the screens, handler lists, preferences and rings through it.
T_INTUITION_BASE _IntBase;

namespace {

// Fonts and the icon bank are shared, counted and kept on the device while open.
constexpr uint16_t kSystemOpen = RF_LOCKONADD | RF_SHARE | RF_OWNNAME | RF_OPTION8 | RF_OPTION4;

// Lists take a release function for plain nodes, so this adapts DelHandler to that form. The cast
// relies on the node being at the start of t_Handler.
void DelHandlerNode(t_Node *node)
{
    DelHandler(reinterpret_cast<t_Handler *>(node));
}

void FreeExtensionNode(t_Node *node)
{
    auto *e = reinterpret_cast<T_EXTENSION *>(node);
    FreeString(&e->text);
    if (e->icons != nullptr) {
        // The icon bank is an opened resource, so it is given back through RemoveResource and not
        // freed as memory. Clearing the pointer keeps a second pass from giving it back again.
        RemoveResource(&e->icons->resource);
        e->icons = nullptr;
    }
}

// Returns null for a missing name or a list that was never set up, so an optional font or bank
// needs no check by the caller. The cast relies on the resource being at the start of T.
template <typename T>
T *OpenNamed(t_List *list, const char *name)
{
    if (name == nullptr || list == nullptr || list->head == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<T *>(OpenResource(list, name, kSystemOpen, 0));
}

// Takes the pointer by reference so that it can clear the caller's copy, which makes a repeated
// call harmless.
template <typename T>
void Release(T *&resource)
{
    if (resource != nullptr) {
        RemoveResource(&resource->resource);
        resource = nullptr;
    }
}

// Returns null if the allocation fails, in which case no ring is set up.
T_RBUFFER *NewRing(uint32_t entries, uint32_t entrysize)
{
    auto *ring = static_cast<T_RBUFFER *>(AllocMemC(sizeof(T_RBUFFER)));
    if (ring != nullptr) {
        InitRBuffer(ring, entries, entrysize);
    }
    return ring;
}

void FreeRing(T_RBUFFER *&ring)
{
    if (ring != nullptr) {
        // The entries go first, because the ring record that leads to them is freed on the next
        // line. The size has to match the one allocated in NewRing.
        FreeNodeData(ring);
        FreeMem(ring, sizeof(T_RBUFFER));
        ring = nullptr;
    }
}

// Dithering and the 3D scene's flag follow the description's flags.
void ApplyScreenFlags(const T_SCREEN_DESC &desc)
{
    SetDitherMode((desc.flags & SCREENF_DITHER) != 0 ? 2 : 0);
    SetVisionScreenFlag((desc.flags & SCREENF_VISION) != 0 ? 1 : 0);
}

void OpenDescribedScreen(const T_SCREEN_DESC &desc)
{
    OpenScreen(desc.mode, uint8_t(desc.windowed), desc.adaptor, desc.device, desc.interval);
    // The limits are read from the display, so they can be set only once the screen is open.
    SetScreenLimitsFromDisplay();
}

// Replaces the requested size with the one the display really has, as the two may differ. The
// results are stored in 16 bits.
void ReadScreenSize(T_SCREEN_DESC &desc)
{
    T_RPOS size = {};
    GetPhysicalScreenRes(&size);
    desc.width = uint16_t(size.w);
    desc.height = uint16_t(size.h);
}

void SendToAll(t_List *list, uint32_t command)
{
    if (list == nullptr || list->head == nullptr) {
        return;
    }
    // The parameter is the address of this local list pointer, so it is valid only while the
    // command runs.
    t_List *word = list;
    for (t_Node *n = list->head; n->succ != nullptr;) {
        // The successor is read before the command is sent, since a handler may unlink itself
        // while handling it. The list ends at a tail node whose succ is null, and that node is not
        // a handler.
        t_Node *next = n->succ;
        SendHandlerCommand(reinterpret_cast<t_Handler *>(n), command, &word);
        n = next;
    }
}

}  // namespace

uintptr_t SendHandlerCommand(t_Handler *handler, uint32_t command, void *parameter)
{
    return handler->command(handler, command, static_cast<T_HANDLER_BLOCK *>(parameter));
}

// ---- start and end ---------------------------------------------------------------------------

bool InitIntuition(T_INTUITION_INIT *init)
{
    // Taken before anything is allocated, so the difference reported at the end covers the whole
    // start.
    const uint32_t before = AvailableMem(MEMTYPE_MAIN);
    // Forgets all pointers without releasing them, so an earlier start has to be ended with
    // RemoveIntuition first.
    std::memset(&_IntBase, 0, sizeof(_IntBase));
    _IntBase.initbyte = init->initbyte;
    AddList(&_IntBase.extensions, "File extensions", FreeExtensionNode, 0);
    InitTempRegion();
    // This check has to come before the screen loop, which indexes a fixed array of MAX_SCREENS
    // entries. Only the extension list and the temporary region exist by now, so these two are all
    // there is to undo.
    if (init->screencount > GetAdaptorCount() || init->screencount > MAX_SCREENS) {
        // Nothing of a refused start stays behind.
        FreeTempRegion();
        RemoveOwnList(&_IntBase.extensions, sizeof(T_EXTENSION));
        return false;
    }
    _IntBase.multitask = init->multitask;
    _IntBase.controlenabled = 1;
    AddList(&_IntBase.controllist, "ControlHandlers", DelHandlerNode, 0);

    for (uint16_t i = 0; i < init->screencount; i++) {
        T_INTUITION_SCREEN &s = _IntBase.screens[i];
        AddList(&s.displayhandlers, "DisplayHandlers", DelHandlerNode, 0);
        // The current handler list follows the screen being opened and goes back to the first
        // screen after the loop.
        _IntBase.displaylist = &s.displayhandlers;
        s.desc = init->screens[i];
        OpenDescribedScreen(s.desc);
        ApplyScreenFlags(s.desc);
        // From here on the stored description holds the real size and not the requested one.
        ReadScreenSize(s.desc);
    }
    _IntBase.currentscreen = 0;
    _IntBase.displaylist = &_IntBase.screens[0].displayhandlers;
    _IntBase.screencount = init->screencount;

    T_INTUITION_PREFS &p = _IntBase.prefs;
    if (init->prefs != nullptr) {
        p = *init->prefs;
    } else {
        InitDefaultIntuitionPrefs(&p);
    }
    // These pointers are set after the preferences are copied, so whatever fonts or bank the
    // caller's structure held is replaced by resources opened here. RemoveIntuition gives back
    // each one that was opened.
    p.MENU_FONT = OpenNamed<T_FONT>(&_FontBase.fonts, init->menufont);
    p.TITLE_FONT = OpenNamed<T_FONT>(&_FontBase.fonts, init->titlefont);
    p.GADGET_FONT = OpenNamed<T_FONT>(&_FontBase.fonts, init->gadgetfont);
    p.HOVER_FONT = OpenNamed<T_FONT>(&_FontBase.fonts, init->hoverfont);
    // The banks belong to the display, so without one there is no list to search and the icon bank
    // stays null.
    p.iconbank = _LimnerBase.display != nullptr
                     ? OpenNamed<T_TEXTURE_BANK>(&_LimnerBase.display->banks, init->iconbank)
                     : nullptr;

    LoadIntuitionTexts();
    RegisterClipTypes();
    _IntBase.keyring = NewRing(KEY_RING_ENTRIES, sizeof(T_KEY_MSG));
    _IntBase.mousering = NewRing(MOUSE_RING_ENTRIES, sizeof(T_MOUSE_MSG));

    const uint32_t after = AvailableMem(MEMTYPE_MAIN);
    char amount[64];
    // The amounts are unsigned, so if more memory is free than before, the subtraction would wrap
    // to a huge number; 0 is printed instead.
    myprintf(3, "InitIntuition Allocated %s", MemUnitExact(before > after ? before - after : 0, amount));
    return true;
}

void RemoveIntuition()
{
    myprintf(3, "Intuition: Removing...");
    EmptyTable(&_IntBase.gadgettypes);
    FreeTempRegion();
    RemoveClipTypes();
    FreeIntuitionTexts();
    T_INTUITION_PREFS &p = _IntBase.prefs;
    // There is one set of preferences for all screens, so the first pass releases the resources
    // and clears the pointers, and later passes find nothing left.
    for (uint16_t i = 0; i < _IntBase.screencount; i++) {
        _IntBase.currentscreen = i;
        Release(p.iconbank);
        Release(p.MENU_FONT);
        Release(p.TITLE_FONT);
        Release(p.HOVER_FONT);
        Release(p.GADGET_FONT);
    }
    _IntBase.currentscreen = 0;
    RemoveOwnList(&_IntBase.extensions, sizeof(T_EXTENSION));
    FreeRing(_IntBase.keyring);
    FreeRing(_IntBase.mousering);
}

// The order matters: the new size can be read only after the screen is opened, and the mouse
// limits depend on that size. Both are in place before the handlers are told and the desktop is
// laid out again.
void ApplyScreenModeChange(T_SCREEN_DESC *desc)
{
    OpenDescribedScreen(*desc);
    T_SCREEN_DESC &current = _IntBase.screens[_IntBase.currentscreen].desc;
    ReadScreenSize(current);
    T_RPOS limits = {0, 0, int16_t(current.width), int16_t(current.height)};
    SetMouseLimits(&limits);
    SendPrefsChangedMessage(_IntBase.displaylist);
    RelayoutDesktop();
    ApplyScreenFlags(*desc);
}

// ---- preferences and messages ----------------------------------------------------------------

void InitDefaultColourScheme(T_WINCOLOURS *c)
{
    // The rows follow the order of the fields in T_WINCOLOURS, one row for each 32-bit word. The
    // assertion below stops the build if the counts differ, but it can't notice rows in the wrong
    // order.
    struct Rgb { uint8_t r, g, b; };
    static constexpr Rgb kScheme[] = {
        {255, 255, 255}, {127, 127, 127}, {255, 248, 239}, {0, 0, 0}, {191, 191, 191},
        {223, 223, 223}, {0, 0, 0}, {0, 0, 127}, {64, 64, 64}, {255, 255, 255},
        {160, 160, 160}, {128, 0, 0}, {0, 0, 0}, {255, 255, 255}, {160, 160, 160},
        {0, 0, 0}, {127, 127, 127}, {160, 160, 160}, {0, 0, 0}, {0, 128, 128},
    };
    static_assert(sizeof(kScheme) / sizeof(kScheme[0]) == sizeof(T_WINCOLOURS) / 4);
    auto *words = reinterpret_cast<uint32_t *>(c);
    for (const Rgb &rgb : kScheme) {
        *words++ = GetConstantRGBA(rgb.r, rgb.g, rgb.b, 255);
    }
}

void InitDefaultIntuitionPrefs(T_INTUITION_PREFS *p)
{
    // Fields not set below stay zero, among them the font and icon bank pointers, which can
    // therefore be tested against null.
    std::memset(p, 0, sizeof(*p));
    InitDefaultColourScheme(&p->colours);
    p->word7200 = 7200;
    p->KEY_DELAY = 500;
    p->KEY_REPEAT = 200;
    p->TITLEBAR_HEIGHT = 14;
    p->BORDER_WIDTH = 4;
    p->BLINK_RATE = 500;
    p->SCROLLBAR_WIDTH = 16;
    p->MENUDRAG_HEIGHT = 10;
    p->STICKY_DISTANCE = 4;
    p->POPUP_MENU_DELAY = 500;
    p->DBL_CLICK = 500;
    p->HOVER_DELAY = 500;
    p->READING_SPEED = 200;
    p->GLOBAL_SCALE = 1.0f;
    // This reaches beyond the structure: filling in defaults also resets the font scale in use, to
    // match GLOBAL_SCALE.
    SetFontScale(1.0f);
}

void SendPrefsChangedMessage(t_List *list)
{
    SendToAll(list, ICMD_PREFS_CHANGED);
}

void SendFontChangedMessage(t_List *list)
{
    SendToAll(list, ICMD_FONT_CHANGED);
}

void SendReconstructToDisplay()
{
    t_List *list = _IntBase.displaylist;
    if (list == nullptr || list->head == nullptr) {
        return;
    }
    // One word serves the whole walk and is not reset between handlers, so anything a handler
    // writes there is seen by the next.
    uint32_t screenwide = 0;
    for (t_Node *n = list->head; n->succ != nullptr;) {
        t_Node *next = n->succ;
        SendHandlerCommand(reinterpret_cast<t_Handler *>(n), ICMD_RECONSTRUCT, &screenwide);
        n = next;
    }
}
