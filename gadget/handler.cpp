// The gadget handler: its record, the object protocol (making, initialising and removing
// gadgets and list entries) and the setters the types call at creation.
#include <cstring>
#include "exec/memory.h"
#include "exec/resources.h"
#include "gadget/gadget.h"
#include "gadget/private.h"
#include "gadget/string.h"
#include "gadget/types.h"
#include "intuition/intuition.h"
#include "limner/font.h"

namespace {

// Fonts and sound banks are shared, counted and kept loaded while open.
constexpr uint16_t kSharedOpen = RF_LOCKONADD | RF_SHARE | RF_OWNNAME | RF_OPTION8 | RF_OPTION4;
constexpr uint16_t kSoundBankType = 460;   // the open flags the sound banks are asked with
constexpr uint32_t kCollisionGrowth = 8;

// Only valid for handlers made by NewGadgetHandler, which asks NewHandler for
// sizeof(t_Gaget_Handler) bytes; the cast relies on the common t_Handler part standing first in
// that record.
t_Gaget_Handler *AsHandler(t_Handler *h)
{
    return reinterpret_cast<t_Gaget_Handler *>(h);
}

// Init installs this when a type's init leaves control null, so an initialised gadget has a
// control to call; the 0 says the event was not used.
uint32_t TakesNothing(t_Window *, t_gadget *, T_MOUSE_MSG *)
{
    return 0;
}

void UseDefaultFont()
{
    _FontBase.active = _IntBase.prefs.GADGET_FONT;
}

// A null name falls back to the name of the preferences font, which is opened like a named one, so
// the gadget holds a counted use that RemoveGadget can give back. Null comes back when there is no
// name or the font list has no head.
T_FONT *OpenGadgetFont(const char *name)
{
    if (name == nullptr) {
        name = _IntBase.prefs.GADGET_FONT != nullptr ? GetFontName(_IntBase.prefs.GADGET_FONT) : nullptr;
    }
    if (name == nullptr || _FontBase.fonts.head == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<T_FONT *>(OpenResource(&_FontBase.fonts, name, kSharedOpen, 0));
}

// An entry is made when the record names a list and the type makes entries.
bool MakesEntry(const T_GADGETOBJECTINIT *init, const T_GADGET_TYPE *type)
{
    return init->entry_list != nullptr && type->newentry != nullptr;
}

// Takes over the caller's use of font, which may be null: the gadget keeps it until RemoveGadget,
// or it is given back here when the allocation fails.
t_gadget *NewGadget(t_Gaget_Handler *h, T_GADGETOBJECTINIT *init, T_FONT *font)
{
    auto *g = static_cast<t_gadget *>(AllocMemC(sizeof(t_gadget)));
    if (g == nullptr) {
        if (font != nullptr) {
            RemoveResource(&font->resource);
        }
        return nullptr;
    }
    // The list is current, not gadgets, so a gadget made while a container's list is switched in
    // becomes a child there.
    AddTail(h->current, &g->node);
    const T_WINCOLOURS &c = _IntBase.prefs.colours;
    g->font = font;
    g->flags = init->flags;
    g->contextmenu = init->context_menu;
    if (init->icon_bank != nullptr) {
        g->iconbank = init->icon_bank;
        g->icon = init->icon;
    }
    g->previous = init->tab[0];
    g->next = init->tab[1];
    g->colours[0] = c.WORK_AREA;
    g->colours[1] = c.WORK_TEXT;
    g->colours[2] = c.MENU_TEXTHI;
    g->colours[3] = c.MENU_HI;
    g->itemcode = init->item_code;
    if ((init->flags & GADGET_FLAGS_CURSOR) != 0) {
        g->pointer = init->cursor;
    }
    AddTable(&g->collision, sizeof(T_RPOS *), kCollisionGrowth);
    AddGadgetCollisionRect(g, &g->screen);
    SetFontStyle(GadgetFontStyle(g));
    if (init->sound_bank != nullptr) {
        if (t_List *banks = GadgetSoundBanks()) {
            g->soundbank = reinterpret_cast<T_SOUND_RESOURCE *>(
                OpenResource(banks, init->sound_bank, kSoundBankType, 0));
        }
        g->soundbyte = init->sound_byte;
    }
    return g;
}

// First of two steps: this allocates and links the gadget, and Init later fills it from the same
// record. A missing record, an unknown type or a failed allocation gives 0.
uintptr_t Create(t_Gaget_Handler *h, T_GADGETOBJECTINIT *init)
{
    UseDefaultFont();
    const T_GADGET_TYPE *type = init != nullptr ? GetGadgetType(init->type) : nullptr;
    if (type == nullptr) {
        return 0;
    }
    if (MakesEntry(init, type)) {
        return reinterpret_cast<uintptr_t>(type->newentry(init, init->entry_list));
    }
    T_FONT *font = nullptr;
    // A record that names a list but whose type has no newentry still becomes a gadget, only
    // without a font of its own.
    if (init->entry_list == nullptr) {
        font = OpenGadgetFont(init->font);
        if (font != nullptr) {
            _FontBase.active = font;
        }
    }
    return reinterpret_cast<uintptr_t>(NewGadget(h, init, font));
}

// The order matters: RemoveGadget runs the type's remove while the record is whole, SubNode needs
// the node's links, and only then can the memory go.
void FreeGadget(t_Gaget_Handler *h, t_gadget *g)
{
    RemoveGadget(&g->node, h);
    SubNode(&g->node);
    FreeMem(g, sizeof(t_gadget));
}

// Second step, run on what Create returned. A type's init that returns 0 has not failed, as
// InitLinesGadget shows; the gadget is returned instead. For a gadget, 0 from here means missing
// arguments, an unknown type or a type without init, and in the last case g has been freed.
uintptr_t Init(t_Gaget_Handler *h, t_gadget *g, T_GADGETOBJECTINIT *init, const char *name)
{
    UseDefaultFont();
    const T_GADGET_TYPE *type = init != nullptr ? GetGadgetType(init->type) : nullptr;
    if (g == nullptr || type == nullptr) {
        return 0;
    }
    // The same test as in Create, so the record must not change between the two calls: here g is
    // really the list entry newentry made, not a t_gadget.
    if (MakesEntry(init, type)) {
        return type->initentry != nullptr
                   ? reinterpret_cast<uintptr_t>(type->initentry(g, init->icon_bank, init->icon))
                   : reinterpret_cast<uintptr_t>(g);
    }
    EnterGadget(g);
    h->currentgadget = g;
    AllocString(init->hover_text, &g->hover);
    AllocString(init->text, &g->text);
    AllocString(name, &g->name);
    // The node borrows the text that g->name owns, so the two have to be cleared together, as
    // RemoveGadget does.
    g->node.name = g->name.text;
    if (type->init == nullptr) {
        // A type without an init function would leave a gadget that cannot draw.
        FreeGadget(h, g);
        SetFontStyle(0);
        return 0;
    }
    const uintptr_t result = type->init(g, init);
    if (g->control == nullptr) {
        g->control = TakesNothing;
    }
    // Must follow type->init, which sets the position and size. ReconstructGadgets starts from
    // these base values, so offsets do not add up: with basex 10, width 50 and a reference 400
    // wide, a gadget placed from the right gets x 400 - 50 - 10 = 340 on each layout.
    g->basex = g->x;
    g->basey = g->y;
    g->basewidth = g->width;
    g->baseheight = g->height;
    const t_Window *w = WindowOf(h);
    g->screen = {int16_t(g->x + w->user.x), int16_t(g->y + w->user.y), int16_t(g->width), int16_t(g->height)};
    g->userdata = init->user_data;
    SetFontStyle(0);
    g->node.type = NT_GADGET;
    return result != 0 ? result : reinterpret_cast<uintptr_t>(g);
}

void RemoveAll(t_Gaget_Handler *h)
{
    t_List *list = h->current;
    while (list->head != nullptr && !IsListEmpty(list)) {
        FreeGadget(h, AsGadget(list->head));
    }
    h->currentgadget = nullptr;
}

// The low 16 bits of argument must be 0 or nothing changes; object is the number of steps through
// the current list. Landing on a node that is no gadget leaves nothing current, yet still returns
// 1.
uintptr_t Set(t_Gaget_Handler *h, T_HANDLER_BLOCK *block)
{
    if ((block->argument & 0xFFFF) != 0) {
        return 0;
    }
    h->currentgadget = AsGadget(StepListEntries(h->current, uint32_t(block->object)));
    if (h->currentgadget != nullptr && !IsGadgetNode(&h->currentgadget->node)) {
        h->currentgadget = nullptr;
    }
    return 1;
}

void LooseContext(t_Gaget_Handler *h)
{
    if (h->currentgadget != nullptr) {
        h->currentgadget->flags &= ~GADGET_FLAGS_CURRENT;
    }
    WindowOf(h)->track = nullptr;
}

uintptr_t ScreenHook(t_Gaget_Handler *h, void *parameter)
{
    T_WINDOW_MANAGER *m = CurrentWindowManager();
    if (m != nullptr && m->gadgetlisthook != nullptr) {
        m->gadgetlisthook(&h->gadgets, parameter);
    }
    return 0;
}

}  // namespace

// ---- the handler ------------------------------------------------------------------------------

t_Handler *NewGadgetHandler(t_Window *window)
{
    t_Handler *handler = NewHandler(&window->handlers, GadgetHandlerControl, GadgetHandlerDisplay, "Gadget", 0,
                                    sizeof(t_Gaget_Handler), reinterpret_cast<uintptr_t>(window));
    if (handler == nullptr) {
        return nullptr;
    }
    t_Gaget_Handler *h = AsHandler(handler);
    InitList(&h->gadgets, "Gadget", nullptr, GADGET_LIST_TYPE);
    h->current = &h->gadgets;
    window->gadgets = h;
    return handler;
}

t_Gaget_Handler *FindGadgetHandler(t_Window *window)
{
    return window != nullptr ? window->gadgets : nullptr;
}

// What block means depends on command: for the HCMD_ commands its fields carry the object,
// argument and name, while for mouse, key and hover commands the block is itself the message and
// is cast whole.
uintptr_t GadgetHandlerControl(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    t_Gaget_Handler *h = AsHandler(handler);
    switch (command) {
    case HCMD_CREATE:
        return Create(h, reinterpret_cast<T_GADGETOBJECTINIT *>(block->argument));
    case HCMD_DELETE:
        RemoveAll(h);
        if (WindowOf(h)->gadgets == h) {
            WindowOf(h)->gadgets = nullptr;
        }
        return 0;
    case HCMD_INIT:
        return Init(h, reinterpret_cast<t_gadget *>(block->object), reinterpret_cast<T_GADGETOBJECTINIT *>(block->argument),
                    reinterpret_cast<const char *>(block->name));
    case HCMD_REMOVE:
        // The gadget to remove comes in argument, not object; with 0 the command only clears
        // currentgadget.
        if (block->argument != 0) {
            FreeGadget(h, reinterpret_cast<t_gadget *>(block->argument));
        }
        h->currentgadget = nullptr;
        return 0;
    case HCMD_SET:
        return Set(h, block);
    case ICMD_MOUSE:
        return GadgetCollision(h, reinterpret_cast<T_MOUSE_MSG *>(block));
    case ICMD_LOOSE_CONTEXT:
        LooseContext(h);
        return 0;
    case ICMD_RECONSTRUCT:
        ReconstructGadgets(h);
        return 0;
    case ICMD_KEY:
        return GadgetHandlerKey(h, reinterpret_cast<T_KEY_MSG *>(block));
    case ICMD_HOVER:
        return GadgetHandlerHover(h, reinterpret_cast<T_MOUSE_MSG *>(block));
    case ICMD_SCREEN_HOOK:
        return ScreenHook(h, block);
    default:
        return 0;
    }
}

// Releases what the gadget holds but leaves it linked and allocated, which FreeGadget then undoes.
// With a null handler the type's remove gets a null window, and focus and tracking are not
// touched.
void RemoveGadget(t_Node *node, void *handler)
{
    t_gadget *g = AsGadget(node);
    auto *h = static_cast<t_Gaget_Handler *>(handler);
    if (g->font != nullptr) {
        RemoveResource(&g->font->resource);
        g->font = nullptr;
    }
    if (g->soundbank != nullptr) {
        RemoveResource(reinterpret_cast<T_RESOURCE *>(g->soundbank));
        g->soundbank = nullptr;
    }
    if (g->remove != nullptr) {
        g->remove(h != nullptr ? WindowOf(h) : nullptr, g);
        g->remove = nullptr;
    }
    if (h != nullptr && h->currentgadget == g) {
        h->currentgadget = nullptr;
    }
    // A drag the gadget started must not call into it once it is gone.
    if (t_Window *w = h != nullptr ? WindowOf(h) : nullptr; w != nullptr && w->trackdata == g) {
        w->track = nullptr;
        w->trackdata = nullptr;
    }
    FreeString(&g->text);
    FreeString(&g->hover);
    FreeString(&g->name);
    g->node.name = nullptr;
    EmptyTable(&g->collision);
}

// ---- the setters the types call -----------------------------------------------------------------

void AddGadgetCollisionRect(t_gadget *gadget, T_RPOS *rect)
{
    // The table entry is the pointer itself, hence the address of the parameter. The rectangle is
    // not copied, so it must live as long as the gadget; for &g->screen this lets the entry follow
    // the layout.
    AddTableEntryResize(&gadget->collision, &rect, kCollisionGrowth);
}

// A 0 in the record counts as not given and picks defaultmask, so a gadget that wants no actions
// must say ACTION_NONE, which is stored as 0.
void SetGadgetActionMask(t_gadget *gadget, T_GADGETOBJECTINIT *init, uint16_t defaultmask)
{
    const uint32_t action = init != nullptr ? init->action : 0;
    gadget->action = action == ACTION_NONE ? 0 : action != 0 ? action : defaultmask;
}

void SetGadgetColours(t_gadget *gadget, uint32_t first, uint32_t second)
{
    gadget->colours[0] = first;
    gadget->colours[1] = second;
}

// The old text is freed before the new one is copied, so text must not point into the present
// hover. Null just removes the hover.
void SetGadgetHover(t_gadget *gadget, const char *text)
{
    FreeString(&gadget->hover);
    gadget->hover = STRING{};
    if (text != nullptr) {
        AllocString(text, &gadget->hover);
    }
}

// Rebuilds a creation record from the gadget and hands it to CreateObject under the same name, at
// the fixed position 2, 4. Only colour and string gadgets pass their data on; other types start
// with none.
void *CopyGadgetToHandler(t_gadget *gadget, t_Handler *handler)
{
    T_GADGETOBJECTINIT init{};
    init.type = gadget->type;
    init.base_height = gadget->height;
    init.base_width = gadget->width;
    init.item_code = gadget->itemcode;
    // The states the handler keeps are not the copy's.
    init.flags = gadget->flags & ~(GADGET_FLAGS_CURRENT | GADGET_FLAGS_FROM_KEYBOARD | GADGET_FLAGS_OUT_OF_VIEW);
    init.context_menu = gadget->contextmenu;
    init.x = 2;
    init.y = 4;
    if (gadget->type >= GADGET_TYPE_COLOUR_FLAT && gadget->type <= GADGET_TYPE_COLOUR_BOX) {
        init.data = gadget->typedata;
        init.icon_bank = gadget->iconbank;
    }
    if (const T_STRING_GADGET *s = GetStringGadget(gadget)) {
        // The copy edits the same buffer, bounded by the same size.
        init.data = s->text;
        init.max = s->maximum;
        init.words[0] = s->capacity;
    }
    return CreateObject(handler, gadget->name.text, &init);
}
