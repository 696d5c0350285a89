// The colour selector: its handler record, menus, gadgets, texts and callback.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "exec/log.h"
#include "exec/memory.h"
#include "gadget/colour.h"
#include "gadget/slider.h"
#include "gadget/string.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "limner/drawbuffer.h"
#include "selectors/coloursel.h"
#include "selectors/texts.h"

namespace {

constexpr char kTag[4] = {'C', 'O', 'L', 'H'};
constexpr uint32_t kWindowFlags = WF_CLOSE | WF_TITLE | WF_MOVE;
constexpr uint32_t kCallbackMask = IDCMP_TERMINATE | IDCMP_KEY | IdcmpOf(ACT_CAPTURED_MOUSE) | IDCMP_REQUESTER_OK |
                                   IDCMP_REQUESTER_CANCEL | IDCMP_REQUESTER_PREVIEW | IDCMP_REQUESTER_TERMINATE;
// This pins the combined values, so a change to any of the flag constants stops the build here.
static_assert(kWindowFlags == 0x34 && kCallbackMask == 0x14D014);
constexpr const char *kKeeperName = "ColourSel";
// After the gadget handler, before the requester's own keeper that frees the requester record.
constexpr int16_t kKeeperPriority = -100;
constexpr uint16_t kFieldMaxima[COLOURSEL_FIELDS] = {32, 32, 32, 359, 255, 255};
constexpr const char *kMenuNames[3] = {"Mode", "Mode 1", "Mode 2"};
constexpr uint8_t kChannelKeys[COLOURSEL_FIELDS] = {'R', 'G', 'B', 'H', 'S', 'I'};
enum { kBarMenu = 0, kBoxMenu = 1, kFieldMenu = 2 };

// As used below, texts 0 to 5 are the channels in field order, 6 and 7 the horizontal and vertical
// entries, 8 the tear-off, 9 and 10 the OK and cancel buttons, and 11 the pick button.
const char *Text(uint32_t n)
{
    return SelectorText(&SelectorColourTexts, n);
}

// A requester's data may be some other record, so this is asked before each cast. It compares the
// first bytes of the record, which means the tag must stay the first member of T_COLOUR_HANDLER.
bool IsHandler(const void *record)
{
    return record != nullptr && std::memcmp(record, kTag, sizeof(kTag)) == 0;
}

// The owner receives the handler itself as the message data, under the item code it gave when
// opening the selector. It is checked first because it may no longer be a window.
void Preview(t_Window *window, T_COLOUR_HANDLER *h)
{
    const T_REQUESTER *r = GetRequester(window);
    if (r != nullptr && IsWindow(r->owner)) {
        SendWindowMessage(r->owner, h->item, ACT_REQUESTER_PREVIEW, h);
    }
}

// The cast cuts the fraction off, so 127.9 is shown as 127 while the stored float keeps its full
// value.
void WriteNumber(char *text, float value)
{
    std::snprintf(text, COLOURSEL_TEXT_SIZE, "%d", int32_t(value));
}

// Alpha runs to 255 and the integer division rounds down: 255 gives 25500 / 255 = 100, and 127
// gives 12700 / 255 = 49. A typed 50 is stored as 127.5, and 12750 / 255 shows 50 again.
uint32_t OpacityPercent(float alpha)
{
    return uint32_t(uint16_t(int32_t(alpha * 100.0f))) / 255u;
}

// Text that does not start with a number gives 0.
float Number(const char *text)
{
    return float(std::strtod(text, nullptr));
}

// The result is null when the window has no gadget list, so users of the stored gadget pointers
// must test them.
void *Make(t_Window *window, const char *name, T_GADGETOBJECTINIT &init)
{
    return window->gadgets != nullptr
               ? CreateObject(&window->gadgets->handler, const_cast<char *>(name), &init)
               : nullptr;
}

// The window's keeper: the handler record goes with the window, however it goes.
uintptr_t KeeperCommand(t_Handler *keeper, uint32_t command, T_HANDLER_BLOCK *)
{
    if (command != HCMD_DELETE) {
        return 0;
    }
    auto *window = reinterpret_cast<t_Window *>(keeper->data);
    // Both tags are checked before the cast, first the requester's and then the handler's, since
    // appdata and data are untyped pointers.
    T_REQUESTER *r = static_cast<T_REQUESTER *>(window->appdata);
    if (r != nullptr && std::memcmp(r->tag, "REQ", 4) == 0 && IsHandler(r->data)) {
        auto *h = static_cast<T_COLOUR_HANDLER *>(r->data);
        // Once this is cleared, GetColourHandler returns null for the window, so a message
        // arriving later in the teardown cannot reach the freed record.
        r->data = nullptr;
        // The window may close in the middle of a pick, and the pointer lock taken for it has to
        // be given back.
        if (h->picking != 0) {
            UnLockMouseImage();
        }
        FreeColourHandler(h);
    }
    return 0;
}

void AddKeeper(t_Window *window)
{
    NewHandler(&window->handlers, KeeperCommand, nullptr, kKeeperName, kKeeperPriority, sizeof(t_Handler),
               reinterpret_cast<uintptr_t>(window));
}

// On success the handler belongs to the window, whose keeper frees it. On null it still belongs to
// the caller, which must free it. The handler's name has to be set beforehand, because it becomes
// the requester's name.
T_REQUESTER *OpenRequester(t_Window *owner, T_COLOUR_HANDLER *h, int16_t x, int16_t y, int16_t w, int16_t ht,
                           uint32_t flags, uint32_t mask)
{
    T_REQUESTER_INIT init{};
    init.owner = owner;
    init.x = x, init.y = y, init.w = w, init.h = ht;
    init.flags = flags;
    init.item = h->item;
    init.name = h->name.text != nullptr ? h->name.text : "";
    init.data = h;
    init.callback = ColourSelectorMsg;
    init.mask = mask;
    T_REQUESTER *r = NewRequester(&init);
    if (r != nullptr) {
        AddKeeper(r->window);
    }
    return r;
}

// A match needs the same owner, the same name and the same colour address, not merely an equal
// colour. Without a name nothing matches, so unnamed selectors may stand side by side.
t_Window *FindOpenSelector(t_Window *owner, const char *name, const T_RGBA *colour)
{
    for (t_Node *n = owner->children.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *w = reinterpret_cast<t_Window *>(n);
        // The search starts at this node, so it returns this very node only when the node's own
        // name matches.
        if (n->name == nullptr || name == nullptr || FindNode(n, name) != n) {
            continue;
        }
        const T_REQUESTER *r = GetRequester(w);
        if (r != nullptr && IsHandler(r->data) && static_cast<T_COLOUR_HANDLER *>(r->data)->colour == colour) {
            return w;
        }
    }
    return nullptr;
}

void TakePixel(T_COLOUR_HANDLER *h, const T_MOUSE_MSG *m)
{
    IntToRGBA(ReadPixel(m->x, int16_t(m->y + 2)), h->colour);
    // HSI is derived again at once so that the two forms of the colour agree.
    RGBToHSI(h->colour, h->hsi);
}

// Both halves are conditional: the capture is released only if this window holds it, and the
// pointer lock only if the flag says it was taken. That makes repeated calls harmless and allows a
// null handler.
void EndPick(t_Window *window, T_COLOUR_HANDLER *h)
{
    const T_WINDOW_MANAGER *m = CurrentWindowManager();
    if (m != nullptr && m->capture == window) {
        ReleaseMouse(window);
    }
    if (h != nullptr && h->picking != 0) {
        h->picking = 0;
        UnLockMouseImage();
    }
}

// The left button takes the pixel and ends the pick, while the right button takes it and lets the
// pick go on. Any other captured message only refreshes the texts and the owner.
void CapturedMouse(t_Window *window, T_COLOUR_HANDLER *h, const T_MOUSE_MSG *m)
{
    if (m != nullptr && m->type == ACT_LMOUSE_DOWN) {
        TakePixel(h, m);
        EndPick(window, h);
    } else if (m != nullptr && m->type == ACT_RMOUSE_DOWN) {
        TakePixel(h, m);
    }
    UpdateColourStrings(h);
    Preview(window, h);
}

// Both forms are copied back from the values saved in NewColourHandler, instead of converting one
// into the other, so no conversion error creeps in.
void Restore(T_COLOUR_HANDLER *h)
{
    *h->colour = h->backup;
    *h->hsi = h->backuphsi;
}

// Cancel: the colour and the name as they were.
void RestoreAll(T_COLOUR_HANDLER *h)
{
    Restore(h);
    // The label is set only after AddColourSelectorName. Its backup was copied from this same
    // buffer, so it fits when written back.
    if (h->label != nullptr) {
        std::memcpy(h->label, h->labelbackup, std::strlen(h->labelbackup) + 1);
    }
}

// RGB and HSI each carry an alpha, and they are written together so that neither goes stale.
void SetAlpha(T_COLOUR_HANDLER *h, float alpha)
{
    h->colour->a = alpha;
    h->hsi->a = alpha;
}

// The texts are edited in place by their gadgets, so this reads the new value from the handler and
// not from the message. A change then goes one way: the edited form is stored, the other form is
// derived, its texts are rewritten and the owner is told.
void ItemMessage(t_Window *window, T_COLOUR_HANDLER *h, uint32_t item, uint32_t message, void *data)
{
    t_gadget *g = GetCurrentGadget(window);
    if (item == COLOURSEL_TEAR_OFF) {
        const T_COLOUR_TEAROFF record{100, 100, WF_CLOSE | WF_RESIZE | WF_TITLE | WF_MOVE, window};
        TearOffColourGadget(g, &record);
        return;
    }
    // Codes below 0x9000 are the owner's, such as that of the name field added by
    // AddColourSelectorName, and are passed on unchanged.
    if (item < 0x9000) {
        const T_REQUESTER *r = GetRequester(window);
        if (r != nullptr && IsWindow(r->owner)) {
            SendWindowMessage(r->owner, item, message, data);
        }
        return;
    }
    float *rgb[3] = {&h->colour->r, &h->colour->g, &h->colour->b};
    float *hsi[3] = {&h->hsi->h, &h->hsi->s, &h->hsi->i};
    switch (item) {
    case COLOURSEL_RED:
    case COLOURSEL_RED + 1:
    case COLOURSEL_RED + 2:
        *rgb[item - COLOURSEL_RED] = Number(h->texts[item - COLOURSEL_RED]);
        // Only the HSI texts are rewritten, so the field being edited keeps what was typed. For
        // example, the code COLOURSEL_RED + 1 reads text 1 into green.
        RGBToHSI(h->colour, h->hsi);
        UpdateHSIStrings(h);
        Preview(window, h);
        return;
    case COLOURSEL_RED + 3:
    case COLOURSEL_RED + 4:
    case COLOURSEL_RED + 5:
        *hsi[item - COLOURSEL_RED - 3] = Number(h->texts[item - COLOURSEL_RED]);
        // The three HSI codes follow the RGB ones, hence the offset of 3: COLOURSEL_RED + 4 reads
        // text 4 into hsi[1], the saturation.
        HSIToRGB(h->hsi, h->colour);
        UpdateRGBStrings(h);
        Preview(window, h);
        return;
    case COLOURSEL_BACKUP:
        // This brings back the colour only; a changed label stays, unlike on cancel.
        Restore(h);
        UpdateColourStrings(h);
        Preview(window, h);
        return;
    case COLOURSEL_BAR:
    case COLOURSEL_BOX:
        // The bar and the box were given pointers to the colour itself, so only the texts and the
        // owner need bringing up to date.
        UpdateColourStrings(h);
        Preview(window, h);
        return;
    case COLOURSEL_VERTICAL:
    case COLOURSEL_HORIZONTAL:
        if (g != nullptr) {
            const bool vertical = item == COLOURSEL_VERTICAL;
            // Both bits are cleared before one is set, so the gadget never ends up with two
            // orientations.
            g->flags &= ~(GADGET_FLAGS_HORIZONTAL | GADGET_FLAGS_VERTICAL);
            g->flags |= vertical ? GADGET_FLAGS_VERTICAL : GADGET_FLAGS_HORIZONTAL;
        }
        return;
    case COLOURSEL_PICK:
        CaptureMouse(window);
        NewCancelHandler(window);
        SetMouseImage(COLOURSEL_PICK_POINTER);
        // Pressing the button again during a pick must not lock a second time, because EndPick
        // unlocks once.
        if (h->picking == 0) {
            LockMouseImage();
            h->picking = 1;
        }
        return;
    case COLOURSEL_SLIDER:
        if (g != nullptr && g->type == GADGET_TYPE_SLIDER && g->typedata != nullptr) {
            // The slider runs in alpha units, not percent, so its value is stored as it is.
            SetAlpha(h, float(static_cast<T_SLIDER *>(g->typedata)->value));
            std::snprintf(h->texts[COLOURSEL_FIELDS], COLOURSEL_TEXT_SIZE, "%u", OpacityPercent(h->colour->a));
            Preview(window, h);
        }
        return;
    case COLOURSEL_OPACITY:
        // The field is in percent: 50 becomes 50 * 255 / 100 = 127.5. UpdateRGBStrings leaves the
        // opacity text alone, so the typed number stays.
        SetAlpha(h, Number(h->texts[COLOURSEL_FIELDS]) * 255.0f / 100.0f);
        UpdateRGBStrings(h);
        Preview(window, h);
        return;
    case COLOURSEL_RADIO:
        if (g != nullptr && g->type == GADGET_TYPE_RADIOBUTTON) {
            // The button's number counts from 1 and the modes from 0, so button 1 selects mode 0.
            SetColourMode(h, uint16_t(reinterpret_cast<uintptr_t>(g->typedata) - 1));
        }
        return;
    default:
        break;
    }
    if (item >= COLOURSEL_MODE) {
        // The difference is limited before it is narrowed to 16 bits. Otherwise 0x10000 would wrap
        // to mode 0 instead of ending at the last mode.
        SetColourMode(h, uint16_t(std::min<uint32_t>(item - COLOURSEL_MODE, 0xFFFF)));
    }
}

}  // namespace

// ---- the handler --------------------------------------------------------------------------------

T_COLOUR_HANDLER *NewColourHandler(T_COLOURSEL_INIT *init)
{
    if (init == nullptr || init->colour == nullptr || init->hsi == nullptr) {
        return nullptr;
    }
    auto *h = static_cast<T_COLOUR_HANDLER *>(AllocMemC(sizeof(T_COLOUR_HANDLER)));
    if (h == nullptr) {
        myprintf(0, "NewColourHandler: out of memory");
        return nullptr;
    }
    std::memcpy(h->tag, kTag, sizeof(kTag));
    // The handler edits the caller's own colour records through these pointers, so they must
    // outlive the selector and every copy torn off it. The backups beside them are values, taken
    // before any edit.
    h->colour = init->colour;
    h->hsi = init->hsi;
    h->backup = *init->colour;
    h->backuphsi = *init->hsi;
    h->mode = uint32_t(init->mode);
    h->item = uint32_t(init->item);
    h->user = init->user;
    return h;
}

void FreeColourHandler(T_COLOUR_HANDLER *h)
{
    if (h == nullptr) {
        return;
    }
    for (t_Menu &menu : h->menus) {
        // A menu without a head was never set up, as when the requester failed to open before
        // CreateColourModeMenus ran.
        if (menu.items.head != nullptr) {
            EmptyList(&menu.items, sizeof(t_Menu));
        }
    }
    FreeString(&h->name);
    // The tag is wiped before the memory is returned, so the old bytes no longer pass for a
    // handler.
    std::memset(h->tag, 0, sizeof(h->tag));
    FreeMem(h, sizeof(T_COLOUR_HANDLER));
}

T_COLOUR_HANDLER *GetColourHandler(t_Window *window)
{
    const T_REQUESTER *r = GetRequester(window);
    return r != nullptr && IsHandler(r->data) ? static_cast<T_COLOUR_HANDLER *>(r->data) : nullptr;
}

void CreateColourModeMenus(T_COLOUR_HANDLER *h)
{
    if (h == nullptr) {
        return;
    }
    t_List builders;
    InitList(&builders, "Colour menus", nullptr, 0);
    // This handler serves only to build the entries and is deleted at the end. The entries stay in
    // the colour handler's own menus.
    t_Handler *menus = CreateMenuHandler(&builders, nullptr);
    // The menus are set up before the null test below, so they are proper empty lists even when no
    // entry can be added.
    for (int m = 0; m < 3; m++) {
        InitContextMenu(&h->menus[m], kMenuNames[m]);
    }
    if (menus == nullptr) {
        return;
    }
    // The radio argument is the group: 1 for the channels, 2 for the orientations, and 0 for an
    // entry outside any group.
    auto add = [&](t_Menu *root, const char *text, uint16_t type, uint32_t code, uint8_t key, uint16_t radio) {
        T_MENUOBJECTINIT rec{};
        rec.menu = root;
        rec.type = type;
        rec.itemcode = code;
        rec.key = key;
        rec.radio = radio;
        rec.flags = radio != 0 ? MENUF_RADIO : 0;
        rec.icon = NO_ICON;
        CreateObject(menus, const_cast<char *>(text), &rec);
    };
    for (int m = kBarMenu; m <= kBoxMenu; m++) {
        for (uint32_t k = 0; k < COLOURSEL_FIELDS; k++) {
            // ItemMessage takes COLOURSEL_MODE off again, so entry k selects channel k.
            add(&h->menus[m], Text(k), MENU_ITEM, COLOURSEL_MODE + k, kChannelKeys[k], 1);
        }
        // Only the bar can be turned, so only its menu gets the orientation entries.
        if (m == kBarMenu) {
            add(&h->menus[m], Text(7), MENU_ITEM, COLOURSEL_VERTICAL, 'V', 2);
            add(&h->menus[m], Text(6), MENU_ITEM, COLOURSEL_HORIZONTAL, 'o', 2);
        }
        add(&h->menus[m], "", MENU_SEPARATOR, 0, 0, 0);
        add(&h->menus[m], Text(8), MENU_ITEM, COLOURSEL_TEAR_OFF, 'D', 0);
    }
    add(&h->menus[kFieldMenu], Text(8), MENU_ITEM, COLOURSEL_TEAR_OFF, 'D', 0);
    DelHandler(menus);
}

// ---- texts --------------------------------------------------------------------------------------

void UpdateRGBStrings(T_COLOUR_HANDLER *h)
{
    float *rgb[3] = {&h->colour->r, &h->colour->g, &h->colour->b};
    for (int k = 0; k < 3; k++) {
        // The clamp works on the stored channel and not just on the text, so a refresh also
        // corrects the caller's colour: 300 becomes 255.
        ClampFloat(rgb[k], 0.0f, 255.0f);
        WriteNumber(h->texts[k], *rgb[k]);
    }
}

void UpdateHSIStrings(T_COLOUR_HANDLER *h)
{
    // Hue ends at 359 and not 360, while saturation and intensity share the 255 of the RGB
    // channels.
    ClampFloat(&h->hsi->h, 0.0f, 359.0f);
    ClampFloat(&h->hsi->s, 0.0f, 255.0f);
    ClampFloat(&h->hsi->i, 0.0f, 255.0f);
    WriteNumber(h->texts[3], h->hsi->h);
    WriteNumber(h->texts[4], h->hsi->s);
    WriteNumber(h->texts[5], h->hsi->i);
}

void UpdateColourStrings(T_COLOUR_HANDLER *h)
{
    if (h == nullptr) {
        return;
    }
    UpdateRGBStrings(h);
    UpdateHSIStrings(h);
    std::snprintf(h->texts[COLOURSEL_FIELDS], COLOURSEL_TEXT_SIZE, "%u", OpacityPercent(h->colour->a));
}

void SetColourMode(T_COLOUR_HANDLER *h, uint16_t mode)
{
    if (h == nullptr) {
        return;
    }
    // Modes 0 to 5 stand for R, G, B, H, S and I; anything larger becomes 5.
    h->mode = std::min<uint16_t>(mode, 5);
    // Any of these may be null, notably in a torn-off window, which fills at most one of the
    // three.
    for (t_gadget *g : {h->swatch, h->bar, h->box}) {
        if (g != nullptr && g->typedata != nullptr) {
            static_cast<T_COLOUR_GADGET *>(g->typedata)->channel = uint16_t(h->mode);
        }
    }
}

// ---- the selector window ---------------------------------------------------------------------------

t_Window *AddColourSelector(T_COLOURSEL_INIT *init)
{
    if (init == nullptr || !IsWindow(init->owner)) {
        return nullptr;
    }
    // Null is also returned when an open selector is brought to the front, so the caller cannot
    // take null to mean that no selector exists.
    if (t_Window *open = FindOpenSelector(init->owner, init->name, init->colour)) {
        ISetActiveWindow(open);
        WindowToFront(open);
        return nullptr;
    }
    T_COLOUR_HANDLER *h = NewColourHandler(init);
    if (h == nullptr) {
        return nullptr;
    }
    // The name must be in place before OpenRequester, which reads it from the handler.
    AllocString(init->name != nullptr ? init->name : "", &h->name);
    T_REQUESTER *r = OpenRequester(init->owner, h, 20, 20, 240, 205, kWindowFlags, kCallbackMask);
    if (r == nullptr) {
        // The keeper is attached only to an opened requester, so the handler has to be freed here.
        FreeColourHandler(h);
        return nullptr;
    }
    CreateColourModeMenus(h);
    CreateColourSelectorGadgets(r);
    return r->window;
}

t_gadget *AddColourSelectorName(t_Window *selector, char *name, uint32_t size, uint32_t item)
{
    T_COLOUR_HANDLER *h = GetColourHandler(selector);
    // A selector takes one name field only. The size must leave room for at least one character
    // and the terminator.
    if (h == nullptr || h->label != nullptr || name == nullptr || size < 2 || selector->gadgets == nullptr) {
        return nullptr;
    }
    const uint32_t capacity = std::min(size, COLOURSEL_NAME_SIZE);
    // The caller's text is cut to the capacity before strlen runs over it: with a size of 8, at
    // most 7 characters remain.
    name[capacity - 1] = 0;
    std::memcpy(h->labelbackup, name, std::strlen(name) + 1);
    // The caller's buffer is edited in place and written again on cancel, so it must live as long
    // as the selector.
    h->label = name;
    // Below the colour box; the rows kept from the bottom move down with the window's edge.
    const int16_t top = 136;
    SizeWindow(selector, selector->pos.w, int16_t(selector->pos.h + COLOURSEL_NAME_ROW));
    // The minimum is taken after the window has grown, so it includes the new row.
    selector->minh = uint16_t(selector->pos.h);
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_TEXT;
    g.x = 5, g.y = int16_t(top + 1), g.base_width = 61, g.base_height = 15;
    g.action = ACT_LMOUSE_UP | ACT_LMOUSE_DBL;
    Make(selector, COLOURSEL_NAME_LABEL, g);
    g = {};
    g.type = GADGET_TYPE_STRING;
    g.x = 70, g.y = top, g.base_width = COLOURSEL_NAME_WIDTH;
    // A code below 0x9000 is needed here for ItemMessage to pass the field's messages on to the
    // owner.
    g.item_code = item;
    g.max = uint16_t(capacity);                 // characters with the terminator
    g.words[0] = capacity;
    g.action = ACT_LMOUSE_UP | ACT_LMOUSE_DBL;
    g.data = name;
    return static_cast<t_gadget *>(Make(selector, "", g));
}

void CreateColourSelectorGadgets(T_REQUESTER *r)
{
    if (r == nullptr || !IsHandler(r->data) || !IsWindow(r->window)) {
        return;
    }
    auto *h = static_cast<T_COLOUR_HANDLER *>(r->data);
    t_Window *w = r->window;
    // The buffers are filled before the fields are created on them.
    UpdateColourStrings(h);
    for (uint32_t k = 0; k < COLOURSEL_FIELDS; k++) {
        T_GADGETOBJECTINIT g{};
        g.type = GADGET_TYPE_STRING;
        g.flags = GADGET_FLAGS_FROM_RIGHT;
        g.x = 8, g.y = int16_t(10 + 20 * k), g.base_width = 30;
        // The code and the text buffer share the index k, and ItemMessage relies on that to find
        // the text from the code.
        g.item_code = COLOURSEL_RED + k;
        g.max = kFieldMaxima[k];
        // The buffer's size bounds what the field takes, whatever its maximum.
        g.words[0] = COLOURSEL_TEXT_SIZE;
        g.action = ACT_LMOUSE_UP;
        g.context_menu = &h->menus[kFieldMenu];
        g.data = h->texts[k];
        h->fields[k] = static_cast<t_gadget *>(Make(w, Text(k), g));
    }
    // The backup swatch reads the handler's saved values and so keeps showing the starting colour.
    // The live record points at the caller's colour and follows each edit.
    T_COLOUR_GADGET backup{&h->backup, &h->backuphsi, COLOUR_CHANNEL_HUE, 0};
    T_COLOUR_GADGET live{h->colour, h->hsi, COLOUR_CHANNEL_HUE, 0};
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_COLOUR_FLAT;
    g.flags = GADGET_FLAGS_FROM_BOTTOM;
    g.x = 100, g.y = 6, g.base_width = 40, g.base_height = 20;
    g.item_code = COLOURSEL_BACKUP;
    g.data = &backup;
    g.context_menu = &h->menus[kFieldMenu];
    Make(w, "Backup Colour", g);
    // The record is used again for the live swatch, so only the differences are set. The menu is
    // cleared because this gadget offers no tear-off.
    g.x = 60;
    g.item_code = COLOURSEL_SWATCH;
    g.data = &live;
    g.context_menu = nullptr;
    h->swatch = static_cast<t_gadget *>(Make(w, "Colour", g));

    g = {};
    g.type = GADGET_TYPE_COLOUR_BAR;
    g.flags = GADGET_FLAGS_VERTICAL | GADGET_FLAGS_REPORT_DRAG;
    g.x = 140, g.y = 10, g.base_width = 20, g.base_height = 120;
    g.item_code = COLOURSEL_BAR;
    g.data = &live;
    g.context_menu = &h->menus[kBarMenu];
    h->bar = static_cast<t_gadget *>(Make(w, "Colourbar", g));
    // Position y, height and data carry over from the bar. The box covers x 5 to 135 and the bar
    // starts at 140, leaving 5 pixels between.
    g.type = GADGET_TYPE_COLOUR_BOX;
    g.flags = GADGET_FLAGS_REPORT_DRAG;
    g.x = 5, g.base_width = 130;
    g.item_code = COLOURSEL_BOX;
    g.context_menu = &h->menus[kBoxMenu];
    h->box = static_cast<t_gadget *>(Make(w, "Colourbox", g));

    g = {};
    g.type = GADGET_TYPE_BUTTON;
    g.flags = GADGET_FLAGS_FROM_BOTTOM | GADGET_FLAGS_AUTOSIZE;
    g.x = 5, g.y = 6;
    g.item_code = REQ_ITEM_OK;
    Make(w, Text(9), g);
    // The flags from the OK button are kept, so cancel sits in the same row but is measured from
    // the right edge.
    g.flags |= GADGET_FLAGS_FROM_RIGHT;
    g.x = 8;
    g.item_code = REQ_ITEM_CANCEL;
    g.context_menu = &h->menus[kFieldMenu];
    Make(w, Text(10), g);

    for (uint32_t k = 0; k < COLOURSEL_FIELDS; k++) {
        g = {};
        g.type = GADGET_TYPE_RADIOBUTTON;
        // The rows use the same step of 20 as the fields, 2 pixels lower, so each button stands
        // beside its channel. They share one item code, and ItemMessage tells them apart by the
        // number in their type data.
        g.x = 165, g.y = int16_t(12 + 20 * k);
        g.item_code = COLOURSEL_RADIO;
        g.init_val = 4;
        Make(w, Text(k), g);
    }
    UpdateColourStrings(h);
    g = {};
    g.type = GADGET_TYPE_BUTTON;
    g.flags = GADGET_FLAGS_FROM_BOTTOM | GADGET_FLAGS_FROM_RIGHT | GADGET_FLAGS_AUTOSIZE;
    g.x = 8, g.y = 32;
    g.item_code = COLOURSEL_PICK;
    Make(w, Text(11), g);

    g = {};
    g.type = GADGET_TYPE_SLIDER;
    g.flags = GADGET_FLAGS_FROM_BOTTOM | GADGET_FLAGS_HORIZONTAL | GADGET_FLAGS_REPORT_DRAG;
    g.x = 50, g.y = 32, g.base_width = 80, g.base_height = 12, g.mark_width = 10, g.mark_height = 8;
    g.item_code = COLOURSEL_SLIDER;
    // The slider stops at 1, so an alpha of 0 can only come from the opacity field or from the
    // colour itself.
    g.min = 1, g.max = 255, g.step = 1;
    g.init_val = int32_t(h->colour->a);
    g.action = ACT_LMOUSE_UP | ACT_LMOUSE_DBL;
    g.hover_text = "";
    Make(w, "My slider", g);

    g = {};
    g.type = GADGET_TYPE_TEXT;
    g.flags = GADGET_FLAGS_FROM_BOTTOM;
    g.x = 5, g.y = 33, g.base_width = 61, g.base_height = 15;
    g.action = ACT_LMOUSE_UP | ACT_LMOUSE_DBL;
    Make(w, "Opacity", g);

    g = {};
    g.type = GADGET_TYPE_STRING;
    g.flags = GADGET_FLAGS_FROM_BOTTOM;
    g.x = 136, g.y = 30, g.base_width = 32;
    g.item_code = COLOURSEL_OPACITY;
    g.max = 32;
    g.words[0] = COLOURSEL_TEXT_SIZE;
    g.action = ACT_LMOUSE_UP | ACT_LMOUSE_DBL;
    // The opacity text uses the slot after the channel texts.
    g.data = h->texts[COLOURSEL_FIELDS];
    h->opacity = static_cast<t_gadget *>(Make(w, "", g));
}

// ---- picking -------------------------------------------------------------------------------------

t_Handler *NewCancelHandler(t_Window *window)
{
    if (!IsWindow(window)) {
        return nullptr;
    }
    // The window travels in the handler's data, where CancelHandlerCommand reads it back.
    t_Handler *h = NewHandler(&window->handlers, CancelHandlerCommand, nullptr, COLOURSEL_CANCEL_NAME, 0,
                              sizeof(t_Handler), reinterpret_cast<uintptr_t>(window));
    if (h != nullptr) {
        SetKeyFocus(h);
    }
    return h;
}

uintptr_t CancelHandlerCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    if (command != ICMD_KEY || block == nullptr) {
        return 0;
    }
    const auto *key = reinterpret_cast<const T_KEY_MSG *>(block);
    if (key->code != KEYCODE_ESCAPE) {
        return 0;
    }
    auto *window = reinterpret_cast<t_Window *>(handler->data);
    // Pixels already taken with the right button stay in the colour, since nothing is restored
    // here. A null colour handler is fine, because EndPick still releases the capture.
    EndPick(window, GetColourHandler(window));
    // The focus is dropped before the handler is deleted, as it would otherwise point at freed
    // memory.
    SetKeyFocus(nullptr);
    DelHandler(handler);
    return 1;
}

// ---- the callback ------------------------------------------------------------------------------------

uint32_t ColourSelectorMsg(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_COLOUR_HANDLER *h = GetColourHandler(window);
    // This is also the way out for messages that arrive after the keeper has detached the record.
    if (h == nullptr) {
        return 0;
    }
    switch (message) {
    case ACT_TERMINATE:
    case ACT_REQUESTER_TERMINATE:
        // The record goes with the window (its keeper), after the last result is sent.
        return 0;
    case ACT_KEY:
        // Escape outside a pick keeps the colour and reports OK, unlike the cancel button. Any
        // other key goes on to ItemMessage with its code as the item.
        if (item == KEYCODE_ESCAPE) {
            const T_REQUESTER *r = GetRequester(window);
            if (r != nullptr && IsWindow(r->owner)) {
                // The result is sent before the requester closes, because the handler passed along
                // is freed with the window.
                SendWindowMessage(r->owner, h->item, ACT_REQUESTER_OK, h);
            }
            CloseRequester(window);
            return 0;
        }
        break;
    case ACT_WINDOW_RESIZE:
        // Only torn-off windows ask for resize messages. Their single gadget is the current one
        // and is stretched to fill the user area.
        if (t_gadget *g = GetCurrentGadget(window)) {
            g->width = uint16_t(window->user.w);
            g->height = uint16_t(window->user.h);
        }
        return 0;
    case ACT_CAPTURED_MOUSE:
        CapturedMouse(window, h, static_cast<const T_MOUSE_MSG *>(data));
        return 0;
    case ACT_REQUESTER_OK:
        // Every edit has already been written to the caller's colour, so there is nothing to store
        // on OK.
        return 0;
    case ACT_REQUESTER_CANCEL:
        RestoreAll(h);
        return 0;
    default:
        break;
    }
    ItemMessage(window, h, item, message, data);
    return 0;
}

// ---- tear-off copies -------------------------------------------------------------------------------

void AttachColourGadget(t_gadget *copy, T_COLOUR_HANDLER *h)
{
    if (copy == nullptr || h == nullptr) {
        return;
    }
    // The handler starts as a byte copy, so these pointers still name the selector's gadgets. They
    // are cleared so that a mode change here reaches only this window's gadget.
    std::fill(std::begin(h->fields), std::end(h->fields), nullptr);
    h->opacity = h->swatch = h->bar = h->box = nullptr;
    const uint32_t item = copy->itemcode;
    if ((item >= COLOURSEL_RED && item < COLOURSEL_RED + COLOURSEL_FIELDS) || item == COLOURSEL_OPACITY) {
        // The opacity code maps to the slot after the channels, the others to their distance from
        // COLOURSEL_RED: COLOURSEL_RED + 4 gives k = 4.
        const uint32_t k = item == COLOURSEL_OPACITY ? COLOURSEL_FIELDS : item - COLOURSEL_RED;
        (k == COLOURSEL_FIELDS ? h->opacity : h->fields[k]) = copy;
        if (T_STRING_GADGET *s = GetStringGadget(copy)) {
            // The field is turned to this handler's own text, because the selector's buffer is
            // freed with the selector.
            s->text = h->texts[k];
            s->capacity = uint16_t(std::min<uint32_t>(s->capacity, COLOURSEL_TEXT_SIZE));
            // The old positions belonged to the other text and could lie past the end of this one.
            s->anchor = s->mark = s->first = s->cursor = 0;
        }
        copy->contextmenu = nullptr;
    } else if (item == COLOURSEL_BACKUP) {
        h->swatch = copy;
        // The torn-off backup shows the copy's own saved values, so it stays valid after the
        // selector has closed.
        if (auto *c = static_cast<T_COLOUR_GADGET *>(copy->typedata)) {
            c->rgb = &h->backup;
            c->hsi = &h->backuphsi;
        }
        copy->contextmenu = &h->menus[kFieldMenu];
    } else if (item == COLOURSEL_BAR) {
        h->bar = copy;
        // The menu changes to the copy's own, but the gadget's colour pointers are left as they
        // are: the bar goes on editing the caller's colour, as the selector does.
        copy->contextmenu = &h->menus[kBarMenu];
    } else if (item == COLOURSEL_BOX) {
        h->box = copy;
        copy->contextmenu = &h->menus[kBoxMenu];
    }
}

t_Window *TearOffColourGadget(t_gadget *g, const T_COLOUR_TEAROFF *record)
{
    T_COLOUR_HANDLER *from = record != nullptr ? GetColourHandler(record->window) : nullptr;
    const T_REQUESTER *selector = from != nullptr ? GetRequester(record->window) : nullptr;
    if (g == nullptr || selector == nullptr) {
        return nullptr;
    }
    // The torn-off window gets a full handler of its own, so it can stay open after the selector
    // closes. Only the caller's colour, HSI and label buffers remain shared.
    auto *h = static_cast<T_COLOUR_HANDLER *>(AllocMemC(sizeof(T_COLOUR_HANDLER)));
    if (h == nullptr) {
        myprintf(0, "TearOffColourGadget: out of memory");
        return nullptr;
    }
    std::memcpy(h, from, sizeof(T_COLOUR_HANDLER));
    // The copy owns its name and menus: the selector's go with the selector.
    h->name = {};
    // A pointer lock held by the selector is not the copy's. With the flag kept, the copy's keeper
    // would unlock it a second time.
    h->picking = 0;
    const char *name = from->name.text != nullptr ? from->name.text : "";
    if (g->type == GADGET_TYPE_COLOUR_FLAT) {
        char backup[256];
        std::snprintf(backup, sizeof(backup), "%s backup", name);
        AllocString(backup, &h->name);
    } else {
        AllocString(name, &h->name);
    }
    // The copied menu lists still lead to the selector's entries. They must be set up afresh
    // before FreeColourHandler can run on this handler, or it would free entries it does not own.
    CreateColourModeMenus(h);
    // The extra 12 and 28 pixels surround the gadget, with a floor for small ones: a field 30 wide
    // would give 42 and gets 60, while the box, 130 wide, gets 142.
    const int16_t width = int16_t(std::max(g->width + 12, 60));
    const int16_t height = int16_t(std::max(g->height + 28, 45));
    // The owner is the selector's owner and not the selector, so the new window is its sibling and
    // does not close with it.
    T_REQUESTER *r = OpenRequester(selector->owner, h, record->x, record->y, width, height, record->flags,
                                   IDCMP_TERMINATE | IDCMP_KEY | IDCMP_WINDOW_RESIZE | IDCMP_REQUESTER_OK |
                                       IDCMP_REQUESTER_CANCEL | IDCMP_REQUESTER_PREVIEW);
    if (r == nullptr) {
        FreeColourHandler(h);
        return nullptr;
    }
    t_Window *w = r->window;
    auto *copy = static_cast<t_gadget *>(CopyGadgetToHandler(g, &w->gadgets->handler));
    // A copy of a type with contents hands back its record: the gadget is the current one.
    if (copy != nullptr && copy->node.type != NT_GADGET) {
        copy = GetCurrentGadget(w);
    }
    // If the gadget could not be copied, the window still opens and is returned, but empty.
    if (copy != nullptr) {
        AttachColourGadget(copy, h);
        // The user area has to be worked out before its size is given to the gadget.
        RecalcUserSize(w);
        copy->width = uint16_t(w->user.w);
        copy->height = uint16_t(w->user.h);
        // The resize case in ColourSelectorMsg finds its gadget through this setting.
        SetCurrentGadget(w, copy);
    }
    return w;
}
