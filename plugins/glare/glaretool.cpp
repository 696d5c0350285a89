// The main window "Glare" and its documents: commands, keys and menus, the set-up
// "AppGlare", the script selectors, the pane of a document (name, list, halo and element
// panels), the preview with its movable light, the save question and the close.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "application/application.h"
#include "application/appcommands.h"
#include "application/asksave.h"
#include "application/drop.h"
#include "application/toolsetup.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/strings.h"
#include "exec/resources.h"
#include "gadget/containers.h"
#include "gadget/drawhelpers.h"
#include "gadget/gadget.h"
#include "gadget/scrollbar.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/menu.h"
#include "intuition/msgbox.h"
#include "intuition/window.h"
#include "limner/bitmap.h"
#include "limner/clip.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"
#include "limner/raster.h"
#include "limner/state.h"
#include "limner/texfile.h"
#include "limner/texture.h"
#include "plugins/glare/glare.h"
#include "selectors/coloursel.h"
#include "selectors/filesel.h"
#include "session/session.h"
#include "sfx/effecttexture.h"

namespace {

// The main window takes no gain-context message, but a document does, and that is how GlareDocMsg
// learns which document the commands should act on. The preview answer is also in the document's
// mask alone, because the colour selector belongs to a document while the script selectors belong
// to the main window.
constexpr int16_t kMainW = 760, kMainH = 560;
constexpr uint32_t kMainFlags = 0x511FC;
constexpr uint32_t kMainMask = IDCMP_TERMINATE | IDCMP_WINDOW_RESIZE | IDCMP_RECEIVE_OBJECT | IDCMP_MENU_OPEN | IDCMP_KEY |
                               IDCMP_FIRSTTIME_RUN | IDCMP_REQUESTER_OK | IDCMP_REQUESTER_CANCEL |
                               IDCMP_REQUESTER_TERMINATE;
constexpr int16_t kDocX = 140, kDocY = 48, kDocW = 549, kDocH = 456;
constexpr uint32_t kDocFlags = WF_CLOSE | WF_RESIZE | WF_TITLE | WF_MOVE | WF_BORDER | WF_CHILD | WF_CLIP_PARENT;
constexpr uint32_t kDocMask = IDCMP_GAIN_CONTEXT | IDCMP_TERMINATE | IDCMP_WINDOW_RESIZE | IDCMP_RECEIVE_OBJECT |
                              IDCMP_KEY | IDCMP_FIRSTTIME_RUN | IDCMP_REQUESTER_OK | IDCMP_REQUESTER_PREVIEW;
constexpr uint8_t kRecentType = 1, kRecentCount = 4;
// Measures shared by FillPane and BuildPane: kPane is the width of the control column, kRow the
// step from a label to the bar beneath it, and kBar the height of a bar. A labelled bar thus takes
// 14 + 12 + 4 = 30 pixels of the column.
constexpr int16_t kPane = 256, kRow = 14, kBar = 12;

// One row of the command table. `item` is the code that comes back to RunCommand, so a new row
// needs a case there as well.
struct T_GLARE_COMMAND {
    const char *group, *name, *description;
    uint32_t item;
    uint16_t key;
};

// OpenGlareTool registers these rows before it builds the menus from the same item codes. Exit and
// About are not in the table; they are added as plain menu items and reach RunCommand by their
// codes alone.
const T_GLARE_COMMAND kCommands[] = {
    {"File", "New", "Create a new document", GCMD_NEW, 294},
    {"File", "Open", "Open a document", GCMD_OPEN, 295},
    {"File", "Close", "Close the current document", GCMD_CLOSE, 0},
    {"File", "Save", "Save the current document", GCMD_SAVE, 299},
    {"File", "Save as", "Save the current document with a new name", GCMD_SAVE_AS, 0},
    {"File", "Save all", "Save all open documents", GCMD_SAVE_ALL, 0},
    {"View", "Low detail", "Low Detail Glare", GCMD_LOW, KEYCODE_F1 + 4},
    {"View", "Medium detail", "Medium Detail Glare", GCMD_MEDIUM, KEYCODE_F1 + 5},
    {"View", "High detail", "High Detail Glare", GCMD_HIGH, KEYCODE_F1 + 6},
    {"View", "Display Edit info", "Display editing information", GCMD_EDIT_INFO, KEYCODE_F1 + 8},
    {"Tool", "Keyboard", "Redefine keyboard shortcuts", GCMD_KEYBOARD, 0},
};

// Returns a std::string, so a caller keeps its own copy of the path. An empty result means that no
// path could be made, and GameTextureRoot turns that into a null root.
std::string GameFolder(const char *folder)
{
    const char *path = MakePathFromSystem((std::string("ZVX\\") + folder).c_str());
    return path != nullptr ? path : "";
}

// The game's folder is the effects' texture root.
struct GameTextureRoot {
    // The order of the two members matters: `previous` is initialised from `root`, so `root` has
    // to be declared first. Keeping the string here also keeps the pointer handed to
    // SetThreadResourceRoot valid for the life of the object.
    std::string root = GameFolder("");
    const char *previous = SetThreadResourceRoot(root.empty() ? nullptr : root.c_str());
    // Puts back the root that was in force before, so these objects can be nested and an early
    // return cannot leave the thread on the game's root.
    ~GameTextureRoot() { SetThreadResourceRoot(previous); }
};

// The state's block in place of the set-up's; the old one kept when there is no memory.
void GiveBlock(T_TOOL_SETUP *setup, const T_GLARE_TOOL_STATE &state)
{
    const std::vector<uint8_t> block = EncodeGlareToolState(state);
    // The new block is allocated before the old one is released, so a failure leaves the set-up
    // with a matching pointer and size. FreeMem is given the size, which is why `config` and
    // `configsize` have to change together.
    if (void *copy = AllocMem(uint32_t(block.size()))) {
        std::memcpy(copy, block.data(), block.size());
        FreeMem(setup->config, setup->configsize);
        setup->config = copy;
        setup->configsize = uint32_t(block.size());
    }
}

// Serves both as the delete function of the tool's document list and as a direct call from
// CloseDoc. It unlinks the node first and then frees the name and the node; the document's window
// is not touched.
void FreeDocNode(t_Node *node)
{
    SubNode(node);
    FreeString(&reinterpret_cast<T_GLARE_DOC_NODE *>(node)->name);
    FreeMem(node, sizeof(T_GLARE_DOC_NODE));
}

// Clean-up of the tool's handler. The set-up is not released here, since CloseTool hands it to the
// session before the window goes.
uintptr_t ToolCmd(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *)
{
    if (command == HCMD_DELETE) {
        auto *t = reinterpret_cast<T_GLARE_TOOL *>(handler);
        // The list is set up late in OpenGlareTool, so a handler deleted before that point has no
        // head and must not be emptied.
        if (t->docs.head != nullptr) {
            EmptyList(&t->docs, 0);
        }
        if (t->sun != nullptr) {
            RemoveResource(&t->sun->resource);
            t->sun = nullptr;
        }
        // The state holds strings and vectors and was made with new, so it needs delete; freeing
        // it as raw handler memory would leak what they own.
        delete t->toolstate;
        t->toolstate = nullptr;
    }
    return 0;
}

// Greys or enables one menu item. `checked` has three meanings: -1 leaves the tick as it is, 0
// removes it and 1 sets it. A window without menus, or a code that is in none of them, is passed
// over.
void SetItem(t_Window *window, uint32_t code, bool enabled, int checked = -1)
{
    T_MENU_HANDLER *menus = FindMenuHandler(window);
    t_Menu *item = menus != nullptr ? FindMenuInHandler(menus, code) : nullptr;
    if (item == nullptr) {
        return;
    }
    item->flags = enabled ? uint16_t(item->flags & ~MENUF_DISABLED) : uint16_t(item->flags | MENUF_DISABLED);
    if (checked >= 0) {
        item->flags = checked != 0 ? uint16_t(item->flags | MENUF_CHECKED) : uint16_t(item->flags & ~MENUF_CHECKED);
    }
}

// ---- gadgets -------------------------------------------------------------------------------------

t_gadget *Last(t_Window *w)
{
    // In an empty list `tailpred` points back at the list's own head, which is not a gadget, so
    // that case has to give null instead of a cast pointer.
    t_List *list = w->gadgets != nullptr ? w->gadgets->current : nullptr;
    return list != nullptr && list->tailpred != reinterpret_cast<t_Node *>(&list->head)
               ? reinterpret_cast<t_gadget *>(list->tailpred)
               : nullptr;
}

// Creates a gadget and returns it by taking the tail of the current gadget list. CreateObject's
// own result is tested for null and no more, because it need not be the gadget: for a combo it is
// the T_COMBO, as BuildPane shows. This relies on new gadgets being appended to the current list.
t_gadget *Make(t_Window *w, const char *name, T_GADGETOBJECTINIT &g)
{
    return w->gadgets != nullptr && CreateObject(&w->gadgets->handler, const_cast<char *>(name), &g) != nullptr ? Last(w)
                                                                                                                : nullptr;
}

void Label(t_Window *w, const char *text, int16_t x, int16_t y)
{
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_TEXT;
    g.x = x, g.y = y;
    g.flags = GADGET_FLAGS_PASSIVE;
    Make(w, text, g);
}

// Checks the type before casting `typedata`, and accepts null, so the result of Make or PaneGadget
// can be passed straight in.
T_SCROLLBAR *BarOf(t_gadget *g)
{
    return g != nullptr && g->type == GADGET_TYPE_SCROLLBAR ? static_cast<T_SCROLLBAR *>(g->typedata) : nullptr;
}

// Makes a bar running from 0 to `max` in steps of 1. No position is set here; Refresh fills it in
// from the current glare once the pane is complete.
void Bar(t_Window *w, uint32_t item, int16_t y, int32_t max, const char *hover)
{
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_SCROLLBAR;
    g.flags = GADGET_FLAGS_HORIZONTAL | GADGET_FLAGS_REPORT_DRAG | GADGET_FLAGS_FIXED_THUMB;
    g.x = 4, g.y = y, g.base_width = kPane - 24, g.base_height = kBar;
    g.item_code = item;
    g.min = 0, g.max = max, g.step = 1;
    g.mark_width = 1;
    g.hover_text = hover;
    if (T_SCROLLBAR *bar = BarOf(Make(w, "My ScrollBar", g))) {
        bar->extra = ShowScrollBarValue;
    }
}

// The button is 15 pixels high, and FillPane moves on by 18 after a row of them, which leaves a
// gap of 3.
void Button(t_Window *w, uint32_t item, const char *text, int16_t x, int16_t y, uint16_t width, const char *hover)
{
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_BUTTON;
    g.x = x, g.y = y, g.base_width = width, g.base_height = 15;
    g.item_code = item;
    g.hover_text = hover;
    Make(w, text, g);
}

// Finds a control of the pane by its item code. Null is a normal answer, since the gadgets of a
// folded panel are not created, so callers must test for it.
t_gadget *PaneGadget(T_GLARE_DOC *doc, uint32_t item)
{
    if (doc->combo == nullptr) {
        return nullptr;
    }
    auto *combo = static_cast<T_COMBO *>(doc->combo->typedata);
    // The lists end in a sentinel node whose `succ` is null; testing `succ` rather than the node
    // itself stops the walk before the sentinel is read as a gadget. The other list walks here
    // follow the same pattern.
    for (t_Node *n = combo->children.head; n->succ != nullptr; n = n->succ) {
        if (reinterpret_cast<t_gadget *>(n)->itemcode == item) {
            return reinterpret_cast<t_gadget *>(n);
        }
    }
    return nullptr;
}

T_GLARE_TOOL *ToolOf(T_GLARE_DOC *doc)
{
    return FindGlareTool(doc->main);
}

// Sets the document's flag, which AskAndClose reads, and the window's own state bit together.
// SaveGlareDocument clears the same pair, so a change that must be saved should go through here.
void Mark(T_GLARE_DOC *doc)
{
    doc->modified = 1;
    doc->window->state |= WS_MODIFIED;
}

// Lays out the control column from top to bottom with `y` as a running cursor. It must run while
// the window's gadget list is switched to the combo's children, as BuildPane arranges, or the
// controls would land directly in the window. A folded panel adds just its header button and no
// height.
void FillPane(T_GLARE_DOC *doc)
{
    t_Window *w = doc->window;
    int16_t y = 2;
    Label(w, "Name", 4, y);
    y = int16_t(y + kRow);
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_STRING;
    g.x = 4, g.y = y, g.base_width = kPane - 24, g.base_height = 17;
    g.item_code = GITEM_NAME;
    g.max = GLARE_NAME_SIZE;
    g.action = 0x40;
    g.hover_text = "Element name";
    // The string gadget is given the document's own `namefield`, the buffer that TakeGlareName
    // reads when the field reports. Code that changes the current glare therefore writes the new
    // name there too.
    g.data = doc->namefield;
    g.words[0] = GLARE_NAME_SIZE;
    Make(w, "My String", g);
    y = int16_t(y + 20);
    // The header buttons use GITEM_PANEL plus a bit number, and GlareDocMsg flips exactly that bit
    // in `panels`: 0 for halo, 1 for elements, 2 for the list. The GLARE_PANEL_ flags tested below
    // have to agree with those bits.
    Button(w, GITEM_PANEL + 2, "Flare Listbox", 2, y, kPane - 20, nullptr);
    y = int16_t(y + 18);
    // The former list box went away with the old combo. Clearing the pointer first leaves it null
    // when the list panel is folded, which is what Refresh, GlareDocMsg and SaveGlareToolState
    // test for.
    doc->list = nullptr;
    if ((doc->panels & GLARE_PANEL_LIST) != 0) {
        g = T_GADGETOBJECTINIT{};
        g.type = GADGET_TYPE_LIST_BOX;
        g.x = 4, g.y = y, g.base_width = kPane - 24, g.base_height = 6 * kRow + 4;
        g.item_code = GITEM_LIST;
        g.icon = LISTENTRY_NO_ICON;
        g.init_val = -1;
        g.hover_text = "List of Glares";
        doc->list = Make(w, "My Listbox", g);
        y = int16_t(y + 6 * kRow + 8);
    }
    Button(w, GITEM_PANEL, "Halo and Flare Control", 2, y, kPane - 20, nullptr);
    y = int16_t(y + 18);
    if ((doc->panels & GLARE_PANEL_HALO) != 0) {
        // The sprite buttons carry the texture names as their captions, so a newly chosen texture
        // needs a rebuilt pane and not just a Refresh.
        const char *halo = doc->current != nullptr && doc->current->haloname.text != nullptr ? doc->current->haloname.text
                                                                                          : "No Filename";
        const char *flare = doc->current != nullptr && doc->current->flarename.text != nullptr
                                ? doc->current->flarename.text
                                : "No Filename";
        Label(w, "Halo sprite", 4, y);
        Button(w, GITEM_HALO, halo, 90, y, kPane - 110, "Select the texture for the halo.");
        y = int16_t(y + 18);
        Label(w, "Halo Scale", 4, y);
        Bar(w, GITEM_HALO_SCALE, int16_t(y + kRow), GLARE_SCALE_MAX, "Scale for the Halo");
        y = int16_t(y + kRow + kBar + 4);
        Label(w, "Halo Alpha", 4, y);
        Bar(w, GITEM_HALO_ALPHA, int16_t(y + kRow), 255, "Set the transparency for the halo texture");
        y = int16_t(y + kRow + kBar + 4);
        Label(w, "Halo Rotation", 4, y);
        Bar(w, GITEM_HALO_SPIN, int16_t(y + kRow), GLARE_SCALE_MAX, "Set the rotation speed for the Halo");
        y = int16_t(y + kRow + kBar + 4);
        Label(w, "Flare sprite", 4, y);
        Button(w, GITEM_FLARE, flare, 90, y, kPane - 110, nullptr);
        y = int16_t(y + 18);
    }
    Button(w, GITEM_PANEL + 1, "Element Control", 2, y, kPane - 20, nullptr);
    y = int16_t(y + 18);
    if ((doc->panels & GLARE_PANEL_ELEMENT) != 0) {
        int16_t x = 4;
        for (uint32_t i = 0; i < GLARE_IMAGES; i++) {
            char text[4];
            std::snprintf(text, sizeof(text), "%u", i + 1);
            Button(w, GITEM_ELEMENT + i, text, x, y, 24, nullptr);
            x = int16_t(x + 26);
            // Breaks the row when another button would not fit. The buttons start at 4, 30, 56 and
            // so on; the eighth starts at 186, the next would start at 212, which is above 206, so
            // a row holds eight.
            if (x > 230 - 24) {
                x = 4;
                y = int16_t(y + 18);
            }
        }
        y = int16_t(y + 20);
        Label(w, "Element Colour", 4, y);
        // The colour gadget works on the document's `rgba` and `hsi`, the same pair the colour
        // selector is given. Refresh can therefore show another element's colour by writing to
        // those two fields.
        T_COLOUR_GADGET record{&doc->rgba, &doc->hsi, COLOUR_CHANNEL_HUE, 0};
        g = T_GADGETOBJECTINIT{};
        g.type = GADGET_TYPE_COLOUR_FLAT;
        g.x = 140, g.y = y, g.base_width = 40, g.base_height = 14;
        g.item_code = GITEM_COLOUR;
        g.data = &record;
        g.action = ACT_LMOUSE_UP;
        Make(w, "Colour", g);
        y = int16_t(y + 18);
        const struct {
            uint32_t item;
            const char *label, *hover;
            int32_t max;
        } bars[] = {{GITEM_ALPHA, "Element Alpha", "Set the transparency for the element", 255},
                    {GITEM_SCALE, "Element Scale", "Set the scale for the element", GLARE_SCALE_MAX},
                    {GITEM_POSITION, "Element Position", "Set the position for the element", GLARE_POSITION_MAX},
                    {GITEM_IMAGE, "Element Image", "Set the image for the element", 255}};
        for (const auto &b : bars) {
            Label(w, b.label, 4, y);
            Bar(w, b.item, int16_t(y + kRow), b.max, b.hover);
            y = int16_t(y + kRow + kBar + 4);
        }
        Label(w, "Level Of detail", 4, y);
        g = T_GADGETOBJECTINIT{};
        g.type = GADGET_TYPE_DROP_BOX;
        g.x = 110, g.y = y, g.base_width = 110, g.base_height = 16;
        g.item_code = GITEM_DETAIL;
        g.icon = LISTENTRY_NO_ICON;
        g.init_val = -1;
        if (T_DROP_BOX *db = GetDropBox(Make(w, "DropBox", g))) {
            // The order of these entries is the stored value: Off is 0, Low 1, Medium 2 and High
            // 3. GlareDocMsg copies the chosen row number straight into the element's `detail`, so
            // reordering them would change what a choice means.
            for (const char *text : {"Off", "Low", "Medium", "High"}) {
                T_GADGETOBJECTINIT e{};
                e.type = GADGET_TYPE_DROP_BOX;
                e.entry_list = db;
                e.icon = LISTENTRY_NO_ICON;
                CreateObject(&w->gadgets->handler, const_cast<char *>(text), &e);
            }
        }
    }
}

// Brings the existing gadgets into line with the current glare and element without creating or
// removing controls. It is enough after a change of selection; a change of panels, captions or
// size needs `rebuild` instead.
void Refresh(T_GLARE_DOC *doc)
{
    if (doc->combo == nullptr) {
        return;
    }
    auto *combo = static_cast<T_COMBO *>(doc->combo->typedata);
    const bool on = doc->current != nullptr;
    for (t_Node *n = combo->children.head; n->succ != nullptr; n = n->succ) {
        auto *g = reinterpret_cast<t_gadget *>(n);
        // Name, list, labels and the three panel headers stay usable without a current glare,
        // because the name field and the list are the ways to get one. The remaining controls edit
        // a glare and are disabled until there is one.
        if (g->itemcode != GITEM_NAME && g->itemcode != GITEM_LIST && g->type != GADGET_TYPE_TEXT &&
            (g->itemcode < GITEM_PANEL || g->itemcode > GITEM_PANEL + 2)) {
            g->flags = on ? g->flags & ~GADGET_FLAGS_DISABLED : g->flags | GADGET_FLAGS_DISABLED;
        }
    }
    if (doc->list != nullptr) {
        RefreshListBoxEntries(&doc->flares, doc->list);
        if (T_LIST_BOX *lb = GetListBox(doc->list)) {
            // `saved` holds the row numbers read back from the stored state. A row that no longer
            // exists in the list yields no entry and is passed over.
            for (uint32_t index : *doc->saved) {
                if (T_LISTBOX_ENTRY *entry = GetListBoxEntry(lb, int32_t(index))) {
                    SetListEntrySelected(&entry->node, 1);
                }
            }
        }
    }
    if (!on) {
        return;
    }
    const T_GLARE *g = doc->current;
    const T_GLARE_IMAGE &e = g->image[doc->element];
    // Fills one bar, holding the value inside the bar's own range. A bar whose panel is folded is
    // not found and is left out, so the calls below need no test of their own.
    const auto set = [doc](uint32_t item, int32_t value) {
        if (T_SCROLLBAR *bar = BarOf(PaneGadget(doc, item))) {
            bar->position = std::clamp(value, bar->minimum, bar->maximum);
        }
    };
    set(GITEM_HALO_SCALE, GlareHaloScaleControl(g->haloscale));
    set(GITEM_HALO_ALPHA, GlareHaloAlphaControl(g->halocolour));
    set(GITEM_HALO_SPIN, GlareSpinControl(g->halospin));
    set(GITEM_ALPHA, int32_t(e.alpha));
    set(GITEM_SCALE, GlareSizeControl(e.size));
    set(GITEM_POSITION, GlarePositionControl(e.position));
    set(GITEM_IMAGE, int32_t(e.frame));
    // The number of images in the flare texture sets the end of the image bar, up to 255. Without
    // a texture or a cut table the count is 0 and the bar's maximum is left as it stands.
    const uint32_t cuts = g->flare != nullptr && g->flare->cuts != nullptr ? g->flare->cuts->used : 0;
    if (T_SCROLLBAR *bar = BarOf(PaneGadget(doc, GITEM_IMAGE)); bar != nullptr && cuts != 0) {
        bar->maximum = std::min<int32_t>(255, int32_t(cuts));
    }
    if (t_gadget *drop = PaneGadget(doc, GITEM_DETAIL)) {
        // The box has four rows, 0 to 3, so a larger stored detail is shown as High. The element
        // itself is not changed by this.
        UpdateDropBox(drop, std::min<uint32_t>(e.detail, 3));
    }
    // Splits the packed colour with red in the high byte: 0xFF8000 gives 255, 128 and 0. Alpha is
    // fixed at 255 because the element's transparency is kept apart in `alpha`. The HSI form is
    // derived at once so that the two descriptions agree.
    doc->rgba = T_RGBA{float((e.colour >> 16) & 0xFF), float((e.colour >> 8) & 0xFF), float(e.colour & 0xFF), 255};
    RGBToHSI(&doc->rgba, &doc->hsi);
    for (uint32_t i = 0; i < GLARE_IMAGES; i++) {
        if (t_gadget *b = PaneGadget(doc, GITEM_ELEMENT + i)) {
            // The selected element's button looks pressed only while that element exists and is
            // not switched off. After a deletion the selection may rest on a slot that fails this
            // test, and then no button is pressed.
            const bool pressed = i == doc->element && g->image[i].detail != 0 && i < g->images;
            b->flags = pressed ? b->flags | GADGET_FLAGS_PRESSED : b->flags & ~GADGET_FLAGS_PRESSED;
        }
    }
}

uint32_t PreviewControl(t_Window *window, t_gadget *gadget, T_MOUSE_MSG *message);

// Releases the pixels first and then the T_RASTER itself, which ScaleBackground made with new. The
// pointer is cleared because the preview decides by it whether there is an image to draw.
void FreeBackRaster(T_GLARE_DOC *doc)
{
    if (doc->backraster != nullptr) {
        FreeRaster(doc->backraster);
        delete doc->backraster;
        doc->backraster = nullptr;
    }
}

// The background image at the preview's size.
void ScaleBackground(T_GLARE_DOC *doc)
{
    // Dropping the old raster before the tests means that an early return leaves no image, not one
    // of an outdated size. Scaling starts from the loaded picture each time, so repeated resizing
    // does not degrade it.
    FreeBackRaster(doc);
    if (doc->background == nullptr || doc->preview == nullptr || doc->preview->width == 0 ||
        doc->preview->height == 0 || doc->background->raster.data == nullptr) {
        return;
    }
    doc->backraster = new T_RASTER{};
    ResizeRaster(&doc->background->raster, doc->backraster, int16_t(doc->preview->width), int16_t(doc->preview->height),
                 2);
    // A failed resize leaves no pixels. Removing the empty raster lets DrawGlarePreview get by
    // with a test of the pointer alone.
    if (doc->backraster->data == nullptr) {
        FreeBackRaster(doc);
    }
}

// Tears down and recreates the control column and the preview. Other code reaches it through the
// `rebuild` flag and DocRefresh; the direct call in OpenGlareDocument comes before the document
// has been used.
void BuildPane(T_GLARE_DOC *doc)
{
    t_Window *w = doc->window;
    if (w->gadgets == nullptr) {
        return;
    }
    // Both pointers are cleared as their gadgets go, so a failure further down leaves nulls, which
    // Refresh, PaneGadget and MoveLight check for.
    for (t_gadget **g : {&doc->combo, &doc->preview}) {
        if (*g != nullptr) {
            RemoveObject(&w->gadgets->handler, *g);
            *g = nullptr;
        }
    }
    T_RPOS u = w->user;
    // The user area may not have been worked out yet when the document is first built. The
    // fallback takes 8 and 24 pixels off the initial window size, giving 541 by 432.
    if (u.w <= 0 || u.h <= 0) {
        u = T_RPOS{0, 0, int16_t(kDocW - 8), int16_t(kDocH - 24)};
    }
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_COMBO;
    g.base_width = kPane, g.base_height = uint16_t(std::max<int>(u.h, 16));
    g.flags = GADGET_FLAGS_VERTICAL | GADGET_FLAGS_SOLID;
    // Calls CreateObject directly and not through Make, because the T_COMBO it returns is needed
    // for its `children` list; the gadget is then taken from `owner`.
    auto *combo = static_cast<T_COMBO *>(CreateObject(&w->gadgets->handler, const_cast<char *>("Combo"), &g));
    if (combo == nullptr) {
        return;
    }
    doc->combo = combo->owner;
    // Sends the gadgets created by FillPane into the combo. The list has to be restored before the
    // preview is made, or the preview would become a child of the column too. The combo's user
    // area is updated in between, when its children are known.
    SaveSetGadgetList(w->gadgets, &combo->children);
    FillPane(doc);
    UpdateComboUserArea(combo->owner);
    RestoreGadgetList(w->gadgets);
    g = T_GADGETOBJECTINIT{};
    g.type = GADGET_TYPE_USER;
    // Clear of the column's right edge, which its frame draws one pixel past.
    g.x = kPane + 2;
    // The preview takes what the column leaves: with the fallback width of 541 that is 541 - 256 -
    // 2 = 283. The lower limit of 1 keeps a very narrow window from producing a negative number
    // that would wrap when cast to unsigned.
    g.base_width = uint16_t(std::max<int>(u.w - kPane - 2, 1));
    g.base_height = uint16_t(std::max<int>(u.h, 1));
    g.flags = GADGET_FLAGS_SOLID;
    g.item_code = GITEM_PREVIEW;
    g.action = ACT_RMOUSE_DOWN | ACT_LMOUSE_DROP;
    g.words[3] = reinterpret_cast<uintptr_t>(DrawGlarePreview);
    // The drawing and control functions get the window and the gadget but not the document, so the
    // gadget carries the document's address for them.
    g.user_data = reinterpret_cast<uintptr_t>(doc);
    doc->preview = Make(w, "Glare Display", g);
    if (doc->preview != nullptr) {
        doc->preview->control = PreviewControl;
    }
    // Has to follow the creation of the preview, since the image is scaled to the new gadget's
    // size.
    ScaleBackground(doc);
    RecalcUserSize(w);
    Refresh(doc);
}

// Makes this the document that CurrentGlareDoc returns and thus the target of the menu commands.
// The name is copied into the tool's hover text, so it does not depend on the document's string
// staying alive.
void MakeCurrent(T_GLARE_DOC *doc)
{
    if (T_GLARE_TOOL *t = ToolOf(doc)) {
        t->currentdoc = doc->window;
        std::snprintf(t->hover, sizeof(t->hover), "%s", doc->name.text != nullptr ? doc->name.text : "");
    }
}

// Opens one of the four file selectors. `mode` is also the item code that comes back with the
// answer, and `owner` decides where it arrives: the main window for scripts, the document for
// textures.
void OpenSelector(T_GLARE_TOOL *t, t_Window *owner, uint32_t mode, const char *name)
{
    const bool script = mode == GSEL_OPEN || mode == GSEL_SAVE;
    T_FILE_REQUESTER_INIT init{};
    init.owner = owner;
    init.item = mode;
    init.title = mode == GSEL_OPEN ? "Open Glare script" : mode == GSEL_SAVE ? "Save Glare"
                 : mode == GSEL_HALO ? "Open Halo texture" : "Open Flare texture";
    init.ok = mode == GSEL_OPEN ? "Open" : mode == GSEL_SAVE ? "Save" : "Ok";
    init.cancel = "Cancel";
    init.folder = script ? t->toolstate->scripts : t->toolstate->textures;
    init.name = name;
    init.pattern = script ? "*.ini.crf" : "*.tex";
    t_Window *selector = NewFileSelector(&init);
    // SelectorOk reads the choice through this pointer. A texture answer brings the selector's
    // state along as message data, so those selectors are not recorded here.
    if (script) {
        t->selector = selector;
    }
    if (T_FILE_SELECTOR *state = selector != nullptr ? GetFileSelector(selector) : nullptr; name != nullptr) {
        SetFileSelectorName(state, name);
    }
}

// Cuts a trailing ".crf", so "sun.ini.crf" becomes "sun.ini". The comparison is case-sensitive, a
// name consisting of nothing but ".crf" is kept, and null gives an empty string.
std::string ScriptName(const char *chosen)
{
    std::string path = chosen != nullptr ? chosen : "";
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".crf") == 0) {
        path.erase(path.size() - 4);
    }
    return path;
}

// Takes the document out of everything that refers to it and removes its window last. The document
// lives in a handler of that window, so callers return without using `doc` again.
void CloseDoc(T_GLARE_DOC *doc)
{
    T_GLARE_TOOL *t = ToolOf(doc);
    if (t != nullptr) {
        // The set-up's entry stays but lets go of the window; the id given in OpenGlareDocument is
        // what finds it.
        if (T_TOOL_SETUP_OBJECT *o = FindToolSetupObject(t->setup, TSK_WINDOW, doc->id)) {
            o->object = nullptr;
        }
        if (t->currentdoc == doc->window) {
            t->currentdoc = nullptr;
            t->hover[0] = 0;
        }
        if (doc->docnode != nullptr) {
            FreeDocNode(&doc->docnode->node);
            doc->docnode = nullptr;
        }
    }
    RemoveWindow(doc->window);
}

// Closes an unmodified document at once and otherwise asks first. Any answer but yes or no leaves
// the document open and still marked as modified.
void AskAndClose(T_GLARE_DOC *doc)
{
    if (doc->modified == 0) {
        CloseDoc(doc);
        return;
    }
    // A second close request can arrive while the question is still on screen; this keeps it from
    // opening another one.
    if (doc->closing != 0) {
        return;
    }
    doc->closing = 1;
    std::string text = "The Document '%s' has not been saved, save before closing ?";
    text.replace(text.find("%s"), 2, doc->title);
    const uint32_t answer = AskSaveChanges(doc->window, "Glare query", text.c_str());
    doc->closing = 0;
    if (!IsWindow(doc->window)) {
        return;
    }
    if (answer == ASK_SAVE_YES) {
        if (doc->hasfile != 0) {
            // A failed save keeps the document open, so the changes are not lost with the window.
            if (SaveGlareDocument(doc, nullptr)) {
                CloseDoc(doc);
            }
        } else {
            // A document without a file needs a name first, and the selector answers later. The
            // flag tells SelectorOk to close the document after a successful save. MakeCurrent
            // comes before the message because Save as works on the current document.
            doc->closeaftersave = 1;
            MakeCurrent(doc);
            SendWindowMessage(doc->main, GCMD_SAVE_AS, APP_MENU_MESSAGE, nullptr);
        }
    } else if (answer == ASK_SAVE_NO) {
        CloseDoc(doc);
    }
}

uintptr_t DocCmd(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *)
{
    auto *doc = reinterpret_cast<T_GLARE_DOC *>(handler);
    if (command == HCMD_DELETE) {
        // The window's name points at `title` inside this handler's memory. It is switched to a
        // constant string before that memory goes, so the window is not left with a dangling name.
        if (IsWindow(doc->window) && doc->window->node.name == doc->title) {
            doc->window->node.name = const_cast<char *>(GLARE_HANDLER);
        }
        if (doc->flares.head != nullptr) {
            EmptyList(&doc->flares, 0);
        }
        FreeString(&doc->name);
        FreeBackRaster(doc);
        if (doc->background != nullptr) {
            RemoveResource(&doc->background->resource);
            doc->background = nullptr;
        }
        FreeString(&doc->backgroundname);
        delete doc->saved;
        doc->saved = nullptr;
    }
    return 0;
}

// Carries out a rebuild requested through `rebuild`. The requests mostly come from the pane's own
// gadgets, so putting the work off until the refresh avoids destroying a gadget while its message
// is still being handled.
void DocRefresh(t_Handler *handler)
{
    auto *doc = reinterpret_cast<T_GLARE_DOC *>(handler);
    if (doc->rebuild != 0 && IsWindow(doc->window)) {
        doc->rebuild = 0;
        BuildPane(doc);
    }
}

void SetTexture(T_GLARE_DOC *doc, uint32_t mode, T_FILE_SELECTOR *state)
{
    T_GLARE_TOOL *t = ToolOf(doc);
    if (doc->current == nullptr || state == nullptr || t == nullptr) {
        return;
    }
    // Turns the chosen file into a name relative to the game's texture folder. Case is ignored by
    // comparing lowered copies, while the name is cut from the original path and keeps its
    // spelling. Lowering works character by character, so the length of the root is valid for
    // both.
    const std::string root = GameFolder("Resources\\Textures");
    std::string path = MakeFilename(state->folder, state->name);
    std::string lower = path, top = root;
    for (std::string *s : {&lower, &top}) {
        for (char &c : *s) {
            c = char(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    const std::string name = lower.compare(0, top.size(), top) == 0 ? path.substr(root.size()) : "";
    if (name.empty() || !IsTextureTreeName(name.c_str())) {
        myprintf(1, "Glare: %s is not a texture of the game's texture folder", state->name);
        return;
    }
    // Remembers the folder, so the next texture selector starts where this one ended.
    CopyWholeString(t->toolstate->textures, sizeof(t->toolstate->textures), state->folder);
    // In force until the function returns, so that the relative name below is looked up from the
    // game's folder.
    GameTextureRoot game;
    T_GLARE *g = doc->current;
    T_TEXTURE **slot = mode == GSEL_HALO ? &g->halo : &g->flare;
    // The slot is released before it is refilled; overwriting it directly would lose the reference
    // to the old texture.
    ReleaseEffectTexture(slot);
    *slot = OpenEffectTexture(nullptr, name.c_str(), "Glare");
    AllocString(name.c_str(), mode == GSEL_HALO ? &g->haloname : &g->flarename);
    Mark(doc);
    doc->rebuild = 1;
}

// Stores a bar's value in the current glare or element. GlareDocMsg sends it all items it did not
// take itself, so the gadget's type is checked first, and an unknown item returns before the
// document is marked.
void OnBar(T_GLARE_DOC *doc, uint32_t item, const t_gadget *gadget)
{
    const T_SCROLLBAR *bar = gadget != nullptr && gadget->type == GADGET_TYPE_SCROLLBAR
                                 ? static_cast<const T_SCROLLBAR *>(gadget->typedata)
                                 : nullptr;
    if (bar == nullptr || doc->current == nullptr) {
        return;
    }
    T_GLARE *g = doc->current;
    T_GLARE_IMAGE &e = g->image[doc->element];
    const int32_t v = bar->position;
    // The bars work in whole numbers while several fields hold other units. The ...Of conversions
    // here are the counterparts of the ...Control ones in Refresh, so a new scale has to be
    // changed in both places.
    switch (item) {
    case GITEM_HALO_SCALE: g->haloscale = float(v); break;
    case GITEM_HALO_ALPHA: g->halocolour = GlareHaloColourOf(v); break;
    case GITEM_HALO_SPIN: g->halospin = GlareSpinOf(v); break;
    case GITEM_ALPHA: e.alpha = uint32_t(std::clamp(v, 0, 255)); break;
    case GITEM_SCALE: e.size = GlareSizeOf(v); break;
    case GITEM_POSITION: e.position = GlarePositionOf(v); break;
    case GITEM_IMAGE: e.frame = uint16_t(std::max(v, 0)); break;
    default: return;
    }
    Mark(doc);
}

// Control function of the preview. A press of the right button starts moving the light and
// captures the mouse, so the release reaches GlareDocMsg even when the pointer has left the
// preview; the drag ends there.
uint32_t PreviewControl(t_Window *window, t_gadget *gadget, T_MOUSE_MSG *message)
{
    auto *doc = reinterpret_cast<T_GLARE_DOC *>(gadget->userdata);
    if (doc == nullptr || message == nullptr) {
        return 0;
    }
    if (message->type == ACT_RMOUSE_DOWN) {
        doc->dragging = 1;
        CaptureMouse(window);
        return 1;
    }
    return 0;
}

void MoveLight(T_GLARE_DOC *doc, int16_t x, int16_t y)
{
    const t_gadget *p = doc->preview;
    if (p == nullptr) {
        return;
    }
    // Converts screen coordinates to ones relative to the preview and keeps the light 4 pixels
    // inside: a width of 283 allows 4 to 278. The inner maximum matters for tiny previews, because
    // std::clamp needs an upper bound not below the lower one.
    doc->lightx = float(std::clamp<int>(x - p->screen.x, 4, std::max<int>(4, p->width - 5)));
    doc->lighty = float(std::clamp<int>(y - p->screen.y, 4, std::max<int>(4, p->height - 5)));
}

}  // namespace

// ---- the element rules ---------------------------------------------------------------------------

bool ClickGlareElement(T_GLARE_DOC *doc, uint32_t n)
{
    // Selects element `n`, or creates it when it is the first free slot. With 3 images, 0 to 2
    // select, 3 adds a fourth and 4 is refused, so the used slots stay without gaps.
    T_GLARE *g = doc != nullptr ? doc->current : nullptr;
    if (g == nullptr || n >= GLARE_IMAGES || n > g->images) {
        return false;
    }
    if (n == g->images) {
        g->image[n] = NewGlareElement(n);
        g->images++;
    } else if (g->image[n].detail == 0) {
        g->image[n].detail = 3;
    }
    doc->element = n;
    Mark(doc);
    return true;
}

bool DeleteGlareElement(T_GLARE_DOC *doc, uint32_t n)
{
    // Deleting works in two ways. With 3 images, deleting 1 just sets its detail to 0, so the
    // other elements keep their numbers; deleting 3, the first free slot, takes the last element
    // off the count. With no images there is nothing to take off, and the call fails.
    T_GLARE *g = doc != nullptr ? doc->current : nullptr;
    if (g == nullptr || n >= GLARE_IMAGES || n > g->images) {
        return false;
    }
    if (n == g->images) {
        if (g->images == 0) {
            return false;
        }
        g->images--;
    } else {
        g->image[n].detail = 0;
    }
    // The selection moves back by one and stops at 0, since `element` is unsigned and would
    // otherwise wrap.
    doc->element = doc->element > 0 ? doc->element - 1 : 0;
    Mark(doc);
    return true;
}

// Handles an entry in the name field. With shift the current glare is renamed; without it the
// glare of that name becomes current, or a new one is made if there is none. With no current
// glare, shift makes no difference. An empty field is ignored.
void TakeGlareName(T_GLARE_DOC *doc, bool shift)
{
    if (doc->namefield[0] == 0) {
        return;
    }
    if (shift && doc->current != nullptr) {
        // The node's name points into the allocated string, so it has to be set again whenever
        // that string is replaced.
        doc->current->node.name = AllocString(doc->namefield, &doc->current->name);
    } else {
        T_GLARE *found = nullptr;
        // The comparison is exact as to case, and the walk runs to the end, so of several glares
        // with the same name the last one is taken.
        for (t_Node *n = doc->flares.head; n->succ != nullptr; n = n->succ) {
            if (n->name != nullptr && std::strcmp(n->name, doc->namefield) == 0) {
                found = reinterpret_cast<T_GLARE *>(n);
            }
        }
        doc->current = found != nullptr ? found : NewGlare(&doc->flares, doc->namefield);
        doc->element = 0;
    }
    Mark(doc);
    doc->rebuild = 1;
}

// ---- documents -------------------------------------------------------------------------------------

T_GLARE_TOOL *FindGlareTool(t_Window *main)
{
    // The main window and the documents both carry a handler called GLARE_HANDLER, and the
    // window's name tells them apart. Without this test a document's handler could be cast to a
    // T_GLARE_TOOL.
    if (!IsWindow(main) || main->node.name == nullptr || std::strcmp(main->node.name, GLARE_MAIN_NAME) != 0) {
        return nullptr;
    }
    auto *t = reinterpret_cast<T_GLARE_TOOL *>(FindNode(main->handlers.head, GLARE_HANDLER));
    return t != nullptr && t->window == main ? t : nullptr;
}

T_GLARE_DOC *FindGlareDoc(t_Window *window)
{
    // The counterpart of FindGlareTool for documents. IsWindow comes first, so the window pointers
    // kept in `currentdoc` and in the document nodes can be passed in without a check by the
    // caller.
    if (!IsWindow(window) || window->node.name == nullptr || std::strcmp(window->node.name, GLARE_MAIN_NAME) == 0) {
        return nullptr;
    }
    auto *doc = reinterpret_cast<T_GLARE_DOC *>(FindNode(window->handlers.head, GLARE_HANDLER));
    return doc != nullptr && doc->window == window ? doc : nullptr;
}

T_GLARE_DOC *CurrentGlareDoc(t_Window *main)
{
    T_GLARE_TOOL *t = FindGlareTool(main);
    return t != nullptr ? FindGlareDoc(t->currentdoc) : nullptr;
}

// Creates the window, its gadget handler and the document, loads the glares if there are some, and
// then registers the document with the tool. `panels` says which panels start unfolded; 7 sets all
// three bits. Null is returned when the window or the document cannot be made.
t_Window *OpenGlareDocument(t_Window *main, const char *path, uint32_t panels)
{
    T_GLARE_TOOL *t = FindGlareTool(main);
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (t == nullptr || manager == nullptr) {
        return nullptr;
    }
    T_WINDOWOBJINIT init{};
    init.x = kDocX, init.y = kDocY, init.w = kDocW, init.h = kDocH;
    init.flags = kDocFlags;
    init.idcmp = kDocMask;
    init.icon_bank = main->iconbank;
    init.message = GlareDocMsg;
    init.parent = main;
    auto *window = static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>(GLARE_HANDLER), &init));
    // The gadget handler has to exist before BuildPane, which gives up without one. If it cannot
    // be made, the window is removed again.
    if (!IsWindow(window) || NewGadgetHandler(window) == nullptr) {
        if (IsWindow(window)) {
            RemoveWindow(window);
        }
        return nullptr;
    }
    // The handler's memory is the document itself. DocCmd therefore ends the document's life
    // together with the window, and DocRefresh gets the chance to rebuild the pane.
    auto *doc = reinterpret_cast<T_GLARE_DOC *>(NewHandler(&window->handlers, DocCmd, DocRefresh, GLARE_HANDLER, 10,
                                                           sizeof(T_GLARE_DOC), reinterpret_cast<uintptr_t>(window)));
    if (doc == nullptr) {
        RemoveWindow(window);
        return nullptr;
    }
    doc->window = window;
    doc->main = main;
    doc->saved = new std::vector<uint32_t>();
    doc->detail = 3;
    doc->editinfo = 1;
    doc->panels = panels;
    doc->lightx = doc->lighty = 4.0f;
    doc->colour = 0xFF000000u;
    InitList(&doc->flares, "Flares", RemoveGlare, 0);
    // Only an existing script sets `hasfile`, and that flag decides later whether Save writes
    // straight away or asks for a name.
    if (path != nullptr && path[0] != 0 && FileExists(path) != 0) {
        doc->hasfile = 1;
        AllocString(path, &doc->name);
        SetAppPathFromName(t->state, path);
        // Limited to this branch: the textures named in the script are looked up from the game's
        // folder while it loads, and the former root returns afterwards.
        GameTextureRoot game;
        LoadGlares(nullptr, path, &doc->flares);
    } else if (path != nullptr && path[0] != 0) {
        AllocString(path, &doc->name);   // a name that is no script: an empty document
    } else {
        char name[64];
        // The counter starts at 0 on each launch and is raised before use, so the first unnamed
        // document is number 1.
        std::snprintf(name, sizeof(name), "New Document %u", unsigned(++t->toolstate->counter));
        AllocString(name, &doc->name);
    }
    char copy[512];
    // The title is taken from a copy, so the full path in `doc->name`, which saving needs, stays
    // as it is.
    std::snprintf(copy, sizeof(copy), "%s", doc->name.text);
    std::snprintf(doc->title, sizeof(doc->title), "%s", GetPathPartial(copy));
    // The window borrows the document's buffer instead of owning a name. Writing to `title`
    // therefore changes the window's name too, and DocCmd has to undo the link.
    window->node.name = doc->title;
    doc->current = reinterpret_cast<T_GLARE *>(IsListEmpty(&doc->flares) ? nullptr : doc->flares.head);
    if (doc->current != nullptr) {
        std::snprintf(doc->namefield, sizeof(doc->namefield), "%s", doc->current->node.name);
    }
    BuildPane(doc);
    // Puts the document on the tool's list, which Save all and the stored state go through. If
    // there is no memory for the node the document still opens, but it is left out of both.
    auto *node = static_cast<T_GLARE_DOC_NODE *>(AllocMemC(sizeof(T_GLARE_DOC_NODE)));
    if (node != nullptr) {
        node->node.name = AllocString(doc->name.text, &node->name);
        node->window = window;
        AddTail(&t->docs, &node->node);
        doc->docnode = node;
    }
    // Ties the window to an entry in the set-up. CloseDoc later finds the entry by this id, so ids
    // are not reused within a run.
    doc->id = t->toolstate->nextid++;
    AddToolSetupObject(t->setup, window, 0, doc->id);
    ISetActiveWindow(window);
    MakeCurrent(doc);
    return window;
}

bool SetGlareBackground(T_GLARE_DOC *doc, const char *path)
{
    if (doc == nullptr || !OpenBackgroundImage("Glare", path, &doc->background, &doc->backgroundname)) {
        return false;
    }
    ScaleBackground(doc);
    return true;
}

// A null `path` saves under the present name; a given one is Save as. The new name is taken over
// only after the file has been written, so a failed save leaves name, title and the modified mark
// unchanged.
bool SaveGlareDocument(T_GLARE_DOC *doc, const char *path)
{
    const std::string target = path != nullptr ? path : (doc->name.text != nullptr ? doc->name.text : "");
    if (target.empty() || !SaveGlares(target.c_str(), &doc->flares)) {
        return false;
    }
    if (path != nullptr) {
        AllocString(target.c_str(), &doc->name);
        if (doc->docnode != nullptr) {
            // The list node has its own copy of the name and has to follow the document.
            doc->docnode->node.name = AllocString(target.c_str(), &doc->docnode->name);
        }
        char copy[512];
        std::snprintf(copy, sizeof(copy), "%s", target.c_str());
        std::snprintf(doc->title, sizeof(doc->title), "%s", GetPathPartial(copy));
        doc->window->node.name = doc->title;
    }
    doc->hasfile = 1;
    doc->modified = 0;
    doc->window->state &= ~WS_MODIFIED;
    return true;
}

// Draws from back to front: colour, background image, the sun at the light, the glare, and the
// edit box on top. Without a current glare it stops after the sun.
void DrawGlarePreview(t_Window *, t_gadget *gadget)
{
    auto *doc = reinterpret_cast<T_GLARE_DOC *>(gadget->userdata);
    if (doc == nullptr || _LimnerBase.display == nullptr) {
        return;
    }
    const T_RPOS r{gadget->screen.x, gadget->screen.y, int16_t(gadget->width), int16_t(gadget->height)};
    // Limits drawing, and with it the clearing on the next lines, to the preview's rectangle, so
    // that the control column beside it is not wiped.
    SetClip(r.x, r.y, int16_t(r.x + r.w), int16_t(r.y + r.h));
    SetViewportRect(r.x, r.y, r.x + r.w, r.y + r.h);
    ClearColourAndDepth(doc->colour | 0xFF000000u);
    if (doc->backraster != nullptr) {
        T_RPOS clip = r;
        WriteRasterClip(doc->backraster, r.x, r.y, &clip);
    }
    if (doc->dragging != 0) {
        // The light follows the pointer between the captured button messages.
        int16_t at[2];
        GetMouseXY(at);
        MoveLight(doc, at[0], at[1]);
    }
    // The light is stored relative to the preview, so it stays in place when the window moves;
    // drawing needs it in screen coordinates.
    const float lx = float(r.x) + doc->lightx, ly = float(r.y) + doc->lighty;
    T_GLARE_TOOL *t = ToolOf(doc);
    if (t != nullptr && t->sun != nullptr) {
        DrawTextureRotScaled(t->sun, lx, ly, 0.0f, 1.0f);
    }
    if (doc->current == nullptr) {
        return;
    }
    fvector sun{lx, ly, 10000.0f};
    T_GLARE_CONTROL control{};
    control.point = &sun;
    control.colour = 0xFFFFFFFFu;
    control.glare = doc->current;
    control.level = 1.0f;
    control.images = doc->current->images;
    // This is the detail level picked in the View menu for the whole document, not the `detail` of
    // a single element.
    control.detail = doc->detail;
    DisplayGlare(&control);
    const T_GLARE_IMAGE &e = doc->current->image[doc->element];
    if (doc->editinfo != 0 && doc->element < doc->current->images) {
        const float cx = float(r.x) + float(r.w) / 2, cy = float(r.y) + float(r.h) / 2;
        // Places the box on the line from the light through the centre. With the light at x 100
        // and the centre at 200, position 0 gives 100, 64 gives 150, 128 gives the centre and 256
        // the mirrored point at 300.
        const float f = 2.0f * float(GlarePositionControl(e.position)) / 256.0f;
        const float ex = lx + (cx - lx) * f, ey = ly + (cy - ly) * f;
        // The box the image is drawn in: its cut (the last one past the table, as drawn)
        // around the cut's hot spot, or the whole texture around its centre.
        float w = 16, h = 16, ox = 8, oy = 8;
        const T_TEXTURE *flare = doc->current->flare;
        const uint32_t cuts = GetTextureCutCount(flare);
        if (cuts != 0) {
            const T_TEX_CUT *cut = GetTextureCut(flare, std::min<uint32_t>(e.frame, cuts - 1));
            const float tw = float(flare->width), th = float(flare->height);
            // The cut's edges are fractions of the texture. On a texture 256 wide, a cut from 0.25
            // to 0.5 is 64 pixels wide, and a hot spot at 0.375 lies 32 pixels from its left edge.
            w = (cut->right - cut->left) * tw, h = (cut->bottom - cut->top) * th;
            ox = (cut->originx - cut->left) * tw, oy = (cut->originy - cut->top) * th;
        } else if (flare != nullptr) {
            w = float(flare->width), h = float(flare->height);
            ox = w / 2, oy = h / 2;
        }
        const float s = e.size;
        // The hot spot is scaled along with the size, so the box grows around the element's
        // position and not from its corner.
        DrawOutLineBox(int16_t(std::lround(ex - ox * s)), int16_t(std::lround(ey - oy * s)), int16_t(std::lround(w * s)),
                       int16_t(std::lround(h * s)), 0xFFFFFFFFu);
    }
}

// Message function of a document window. The named messages are dealt with in the switch; what is
// left below 0x8000 is a gadget's report, with the item code saying which gadget.
uint32_t GlareDocMsg(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_GLARE_DOC *doc = FindGlareDoc(window);
    if (doc == nullptr) {
        return 0;
    }
    switch (message) {
    case ACT_GAIN_CONTEXT:
        MakeCurrent(doc);
        return 0;
    case ACT_KEY: {
        auto *key = static_cast<T_KEY_MSG *>(data);
        t_gadget *focus = GetCurrentGadget(window);
        if (focus != nullptr && focus == doc->combo) {
            // The pane's buttons sit in the combo, which hands keys to the child last used.
            focus = static_cast<T_COMBO *>(doc->combo->typedata)->currentchild;
        }
        // Delete removes an element only while one of the number buttons has the focus. Other keys
        // go on to the registered commands, so the shortcuts work from a document window as well.
        if (key != nullptr && key->code == KEYCODE_DELETE && focus != nullptr && focus->itemcode >= GITEM_ELEMENT &&
            focus->itemcode < GITEM_ELEMENT + GLARE_IMAGES) {
            DeleteGlareElement(doc, focus->itemcode - GITEM_ELEMENT);
            Refresh(doc);
            return 1;
        }
        T_GLARE_TOOL *t = ToolOf(doc);
        return t != nullptr ? ExecuteAppCommand(t->state, nullptr, key) : 0;
    }
    case ACT_WINDOW_RESIZE:
    case ACT_FIRSTTIME_RUN:
        // Sizes are worked out anew in BuildPane, so a resize needs nothing beyond the request.
        doc->rebuild = 1;
        return 0;
    case ACT_RECEIVE_OBJECT:
        if (item == DROP_COLOUR && data != nullptr) {
            T_RGBA c = *static_cast<const T_RGBA *>(data);
            doc->colour = GetConstantTRGBA(&c);
        } else if (item == DROP_FILE && data != nullptr) {
            const auto *file = static_cast<const T_DROPPED_FILE *>(data);
            if (file->folder != nullptr && file->name != nullptr) {
                SetGlareBackground(doc, MakeFilename(file->folder, file->name));
            }
        }
        return 1;
    case ACT_TERMINATE:
        AskAndClose(doc);
        return 1;
    case ACT_CAPTURED_MOUSE:
        // The light follows the pointer while the right button holds it.
        if (doc->dragging != 0 && data != nullptr) {
            const auto *m = static_cast<const T_MOUSE_MSG *>(data);
            MoveLight(doc, m->x, m->y);
            if (m->type == ACT_RMOUSE_UP) {
                doc->dragging = 0;
                ReleaseMouse(window);
            }
            return 1;
        }
        return 0;
    // The selector writes into the document's `rgba`, so trying a colour and accepting it both
    // copy it to the element, but only accepting marks the document. The mask drops the alpha
    // byte, which the element keeps separately.
    case ACT_REQUESTER_PREVIEW:
    case ACT_REQUESTER_OK:
        if (item == GSEL_COLOUR && doc->current != nullptr) {
            doc->current->image[doc->element].colour = GetConstantTRGBA(&doc->rgba) & 0xFFFFFFu;
            if (message == ACT_REQUESTER_OK) {
                Mark(doc);
            }
        } else if (message == ACT_REQUESTER_OK && (item == GSEL_HALO || item == GSEL_FLARE)) {
            SetTexture(doc, item, static_cast<T_FILE_SELECTOR *>(data));
        }
        return 0;
    default:
        break;
    }
    // From here on `data` is taken to be a gadget. Messages from 0x8000 up that no case has
    // handled must not get that far.
    if (message >= 0x8000) {
        return 0;
    }
    auto *g = static_cast<t_gadget *>(data);
    if (item == GITEM_NAME) {
        TakeGlareName(doc, (_IntBase.keyqualifier & QUAL_SHIFT) != 0);
    } else if (item == GITEM_LIST) {
        T_LIST_BOX *lb = doc->list != nullptr ? GetListBox(doc->list) : nullptr;
        t_Node *n = doc->flares.head;
        // The list box reports a row number, so the glare is found by counting along `flares`;
        // this relies on the rows being in the order of that list. A row below 0 or past the end
        // changes nothing.
        for (int32_t i = 0; lb != nullptr && i < lb->current && n->succ != nullptr; i++) {
            n = n->succ;
        }
        if (lb != nullptr && lb->current >= 0 && n->succ != nullptr) {
            doc->current = reinterpret_cast<T_GLARE *>(n);
            doc->element = 0;
            std::snprintf(doc->namefield, sizeof(doc->namefield), "%s", n->name);
            Refresh(doc);
        }
    } else if (item >= GITEM_PANEL && item <= GITEM_PANEL + 2) {
        doc->panels ^= 1u << (item - GITEM_PANEL);
        doc->rebuild = 1;
    } else if (item >= GITEM_ELEMENT && item < GITEM_ELEMENT + GLARE_IMAGES) {
        if (ClickGlareElement(doc, item - GITEM_ELEMENT)) {
            Refresh(doc);
        }
    } else if (item == GITEM_HALO || item == GITEM_FLARE) {
        if (T_GLARE_TOOL *t = ToolOf(doc); t != nullptr && doc->current != nullptr) {
            OpenSelector(t, window, item == GITEM_HALO ? GSEL_HALO : GSEL_FLARE, nullptr);
        }
    } else if (item == GITEM_COLOUR && doc->current != nullptr) {
        // The selector is given the addresses of the document's own colour fields, not copies,
        // which is why the answers above can read the result from `doc->rgba`.
        T_COLOURSEL_INIT init{};
        init.owner = window;
        init.colour = &doc->rgba;
        init.hsi = &doc->hsi;
        init.item = GSEL_COLOUR;
        init.name = "Choose element colour";
        AddColourSelector(&init);
    } else if (item == GITEM_DETAIL && doc->current != nullptr) {
        if (T_DROP_BOX *db = GetDropBox(g); db != nullptr && db->current >= 0) {
            doc->current->image[doc->element].detail = uint16_t(db->current);
            Mark(doc);
        }
    } else {
        // What remains is left to OnBar, which ignores items and gadgets it does not know.
        OnBar(doc, item, g);
    }
    return 1;
}

// ---- the tool ---------------------------------------------------------------------------------------

void SaveGlareToolState(t_Window *main)
{
    // Collects the open documents into the tool's state and stores it in the set-up as a block.
    // Once CloseTool has handed the set-up over, `setup` is null and this does nothing.
    T_GLARE_TOOL *t = FindGlareTool(main);
    if (t == nullptr || t->setup == nullptr) {
        return;
    }
    T_GLARE_TOOL_STATE &s = *t->toolstate;
    // The entries are built afresh in the order of the document list, which is also the order in
    // which OpenGlareTool opens them again.
    s.docs.clear();
    for (t_Node *n = t->docs.head; n->succ != nullptr; n = n->succ) {
        T_GLARE_DOC *doc = FindGlareDoc(reinterpret_cast<T_GLARE_DOC_NODE *>(n)->window);
        if (doc == nullptr) {
            continue;
        }
        T_GLARE_DOC_ENTRY e;
        e.name = doc->name.text != nullptr ? doc->name.text : "";
        e.background = doc->backgroundname.text != nullptr ? doc->backgroundname.text : "";
        e.colour = doc->colour;
        e.panels = doc->panels;
        e.half = doc->half;
        e.view = doc->view;
        e.lightx = uint16_t(doc->lightx);
        e.lighty = uint16_t(doc->lighty);
        e.editinfo = doc->editinfo;
        // The current glare is stored as its place in the list, since a pointer would mean nothing
        // in the next run.
        uint16_t index = 0;
        for (t_Node *g = doc->flares.head; g->succ != nullptr; g = g->succ, index++) {
            if (reinterpret_cast<T_GLARE *>(g) == doc->current) {
                e.current = index;
            }
        }
        // Row selections live in the list box alone, so a document whose list panel is folded
        // stores none.
        if (T_LIST_BOX *lb = doc->list != nullptr ? GetListBox(doc->list) : nullptr) {
            uint32_t i = 0;
            for (t_Node *le = lb->contents.head; le->succ != nullptr; le = le->succ, i++) {
                if ((reinterpret_cast<T_LISTBOX_ENTRY *>(le)->flags & LISTENTRY_SELECTED) != 0) {
                    e.selected.push_back(i);
                }
            }
        }
        s.docs.push_back(std::move(e));
    }
    GiveBlock(t->setup, s);
}

namespace {

// Runs a menu command or shortcut. Commands for a document act on the current one and do nothing
// without it, yet still count as handled; false is returned for unknown codes alone.
bool RunCommand(T_GLARE_TOOL *t, uint32_t item)
{
    T_GLARE_DOC *doc = CurrentGlareDoc(t->window);
    switch (item) {
    case GCMD_NEW:
        OpenGlareDocument(t->window, nullptr, 7);
        return true;
    case GCMD_OPEN:
        OpenSelector(t, t->window, GSEL_OPEN, nullptr);
        return true;
    case GCMD_CLOSE:
        if (doc != nullptr) {
            // Sent as a message and not closed directly, so that the document's own save question
            // is asked.
            SendWindowMessage(doc->window, 0, ACT_TERMINATE, nullptr);
        }
        return true;
    case GCMD_SAVE:
        // A document that has never been written has no file to save to and goes to the selector,
        // just as with Save as.
        if (doc != nullptr && doc->hasfile != 0) {
            SaveGlareDocument(doc, nullptr);
        } else if (doc != nullptr) {
            OpenSelector(t, t->window, GSEL_SAVE, doc->title);
        }
        return true;
    case GCMD_SAVE_AS:
        if (doc != nullptr) {
            OpenSelector(t, t->window, GSEL_SAVE, doc->title);
        }
        return true;
    case GCMD_SAVE_ALL:
        for (t_Node *n = t->docs.head; n->succ != nullptr; n = n->succ) {
            T_GLARE_DOC *d = FindGlareDoc(reinterpret_cast<T_GLARE_DOC_NODE *>(n)->window);
            // Documents without a file are passed over, so Save all never opens a selector.
            if (d != nullptr && d->hasfile != 0) {
                SaveGlareDocument(d, nullptr);
            }
        }
        return true;
    case GCMD_EXIT:
        SendWindowMessage(t->window, 0, ACT_TERMINATE, nullptr);
        return true;
    case GCMD_LOW: case GCMD_MEDIUM: case GCMD_HIGH:
        if (doc != nullptr) {
            // Turns the command into a level: low is 1, medium 2, high 3. This requires the three
            // codes to follow one another, as UpdateMenus does too.
            doc->detail = uint16_t(item - GCMD_LOW + 1);
        }
        return true;
    case GCMD_EDIT_INFO:
        if (doc != nullptr) {
            doc->editinfo ^= 1;
        }
        return true;
    case GCMD_KEYBOARD:
        OpenApplicationCmdEditWindow(t->window, t->state);
        return true;
    case GCMD_ABOUT:
        if (t_Window *box = NewMsgBox(t->window, "About Glare", "Glare version 0.0", 64, GCMD_ABOUT, nullptr)) {
            SetMessageBoxIcon(box, t->window->iconbank, t->window->icon);
        }
        return true;
    default:
        return false;
    }
}

// Takes the answer of a script selector. It needs `t->selector`, so GlareToolMsg clears that
// pointer only after this call. An empty name, or a path too long for the buffer, ends it without
// opening or saving.
void SelectorOk(T_GLARE_TOOL *t, uint32_t mode)
{
    T_FILE_SELECTOR *state = t->selector != nullptr ? GetFileSelector(t->selector) : nullptr;
    char joined[FILESEL_FOLDER_SIZE + FILESEL_NAME_SIZE];
    if (state == nullptr || state->name[0] == 0 || !JoinFileSelectorPath(state, joined, sizeof(joined))) {
        return;
    }
    const std::string path = ScriptName(joined);
    CopyWholeString(t->toolstate->scripts, sizeof(t->toolstate->scripts), state->folder);
    if (t->state != nullptr) {
        AddRecentFile(t->state, path.c_str(), kRecentType);
    }
    if (mode == GSEL_OPEN) {
        OpenGlareDocument(t->window, path.c_str(), 7);
        return;
    }
    T_GLARE_DOC *doc = CurrentGlareDoc(t->window);
    // Completes the close begun in AskAndClose. The document goes only when the save has
    // succeeded.
    if (doc != nullptr && SaveGlareDocument(doc, path.c_str()) && doc->closeaftersave != 0) {
        CloseDoc(doc);
    }
}

void CloseTool(T_GLARE_TOOL *t)
{
    // The state is written while the documents are still on the list, because CloseDoc takes them
    // off it; saved after the wait, it would hold none. If windows remain, the tool stays open.
    SaveGlareToolState(t->window);
    if (!WaitForNDependantWindowLeft(t->window, 0)) {
        return;
    }
    T_TOOL_SETUP *setup = t->setup;
    // Cleared before the set-up is passed to the session, so that nothing reached through the tool
    // uses it afterwards.
    t->setup = nullptr;
    SaveAndCloseSessionApplication(t->window, setup);
}

// Runs each time a menu opens, so the commands that change documents need not keep the greyed and
// ticked items up to date.
void UpdateMenus(T_GLARE_TOOL *t)
{
    T_GLARE_DOC *doc = CurrentGlareDoc(t->window);
    for (uint32_t item : {GCMD_CLOSE, GCMD_SAVE, GCMD_SAVE_AS}) {
        SetItem(t->window, item, doc != nullptr);
    }
    SetItem(t->window, GCMD_SAVE_ALL, !IsListEmpty(&t->docs));
    // Each level is compared with the current document's, so at most one of the three is ticked.
    for (uint32_t level = 1; level <= 3; level++) {
        SetItem(t->window, GCMD_LOW + level - 1, doc != nullptr, doc != nullptr && doc->detail == level ? 1 : 0);
    }
    SetItem(t->window, GCMD_EDIT_INFO, doc != nullptr, doc != nullptr && doc->editinfo != 0 ? 1 : 0);
}

}  // namespace

// Message function of the main window. Shortcuts, menu picks, script selector answers and dropped
// files all come through here; anything about a single document is passed on through RunCommand or
// OpenGlareDocument.
uint32_t GlareToolMsg(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_GLARE_TOOL *t = FindGlareTool(window);
    if (t == nullptr) {
        return 0;
    }
    switch (message) {
    case ACT_TERMINATE:
        CloseTool(t);
        return 1;
    case ACT_KEY:
        return ExecuteAppCommand(t->state, nullptr, static_cast<T_KEY_MSG *>(data));
    case ACT_FIRSTTIME_RUN:
        RefreshRecentFilesMenu(window, t->filemenu, t->state, kRecentType, GCMD_RECENT);
        return 0;
    case ACT_MENU_OPEN:
        UpdateMenus(t);
        return 0;
    case ACT_RECEIVE_OBJECT:
        if (item == DROP_FILE && data != nullptr) {
            const auto *file = static_cast<const T_DROPPED_FILE *>(data);
            OpenGlareDocument(window, ScriptName(MakeFilename(file->folder, file->name)).c_str(), 7);
            return 1;
        }
        return 0;
    case ACT_REQUESTER_OK:
        if (item == GSEL_OPEN || item == GSEL_SAVE) {
            SelectorOk(t, item);
            t->selector = nullptr;
            return 1;
        }
        return 0;
    case ACT_REQUESTER_CANCEL:
    case ACT_REQUESTER_TERMINATE:
        // The selector is going away, so the pointer to it must not be kept.
        if (item == GSEL_OPEN || item == GSEL_SAVE) {
            t->selector = nullptr;
        }
        return 0;
    case APP_MENU_MESSAGE:
        // Recent files arrive as a menu message with the path in the data, so they are sorted out
        // before RunCommand, which has no case for them.
        if (item == GCMD_RECENT && PickedRecentFile(data) != nullptr) {
            const char *text = PickedRecentFile(data);
            const std::string path = text != nullptr ? text : "";
            OpenGlareDocument(window, path.c_str(), 7);
            return 1;
        }
        return RunCommand(t, item) ? 1 : 0;
    default:
        return 0;
    }
}

// Starts the tool: finds or creates the set-up, opens the main window, reads the stored state,
// adds commands and menus, and reopens the stored documents. Null means either a failure or that
// the tool is already open.
t_Window *OpenGlareTool(T_CREATE_APPLICATION *record)
{
    if (record == nullptr || CurrentWindowManager() == nullptr) {
        return nullptr;
    }
    // There is one main window at a time; a second start just brings it to the front.
    if (t_Window *open = IFindWindow(GLARE_MAIN_NAME)) {
        ISetActiveWindow(open);
        return nullptr;
    }
    char path[512] = "";
    _ExecBase.cipher.mode = 0;
    if (const char *made = MakeSessionConfigPath(GLARE_SETUP_NAME)) {
        std::snprintf(path, sizeof(path), "%s", made);
    }
    auto *setup = path[0] != 0 ? reinterpret_cast<T_TOOL_SETUP *>(OpenResource(&_ApplicationBase.toolsetups, path,
                                                                                uint16_t(RF_SHARE | RF_FULLPATH), 0))
                               : nullptr;
    if (setup == nullptr) {
        setup = CreateToolSetup(GLARE_SETUP_NAME, GLARE_STATE_FIXED, 0);
    }
    if (setup == nullptr) {
        return nullptr;
    }
    t_Window *window = nullptr;
    auto *t = static_cast<T_GLARE_TOOL *>(OpenApplicationToolWindow(record, GLARE_MAIN_NAME, kMainW, kMainH,
                                                                    kMainFlags, kMainMask, GlareToolMsg, ToolCmd,
                                                                    GLARE_HANDLER, sizeof(T_GLARE_TOOL), &window));
    if (t == nullptr) {
        // No tool has taken charge of the set-up yet, so it has to be released here.
        RemoveResource(&setup->resource);
        return nullptr;
    }
    t->window = window;
    t->state = record->state;
    t->setup = setup;
    t->toolstate = new T_GLARE_TOOL_STATE();
    window->appdata = t;
    const uint32_t read = ParseGlareToolState(setup->config, setup->configsize, t->toolstate);
    // A newly created set-up is recognised by its bare fixed size and a zero third byte. It cannot
    // be read as a state either, but that is expected, so only a stored block that is refused is
    // reported in the log.
    const bool fresh = setup->configsize == GLARE_STATE_FIXED && setup->config != nullptr &&
                       static_cast<const uint8_t *>(setup->config)[2] == 0;
    if (read != GLARE_STATE_READ || t->toolstate->scripts[0] == 0) {
        if (!fresh) {
            myprintf(1, "Glare: stored AppGlare replaced by a fresh one");
        }
        *t->toolstate = T_GLARE_TOOL_STATE{};
        std::snprintf(t->toolstate->scripts, GLARE_FOLDER_SIZE, "%s", GameFolder("Resources\\Scripts\\Glares").c_str());
        std::snprintf(t->toolstate->textures, GLARE_FOLDER_SIZE, "%s", GameFolder("Resources\\Textures").c_str());
        // The set-up holds the fresh block from now on, not the refused one.
        GiveBlock(setup, *t->toolstate);
    }
    // Both start again on each run, after the state has been read, because the documents reopened
    // below get new ids.
    t->toolstate->counter = 0;
    t->toolstate->nextid = GLARE_FIRST_ID;
    if (record->state != nullptr) {
        // The commands must be registered before the menus are built from their codes. The group
        // is set ahead of each command because the rows do not carry it into RegisterAppCommand.
        for (const T_GLARE_COMMAND &c : kCommands) {
            SetAppCommandGroup(record->state, c.group);
            RegisterAppCommand(record->state, c.name, c.description, c.item, c.key, 0);
        }
        AddRecentFileType(record->state, kRecentType, kRecentCount);
    }
    AddToolSetupObject(setup, window, 0, 0);
    NewGadgetHandler(window);
    if (NewMenuHandler(window) != nullptr) {
        if (T_MENU_HANDLER *menus = FindMenuHandler(window)) {
            T_MENUOBJECTINIT init{};
            init.icon = NO_ICON;
            t->filemenu = AddApplicationMenuTitle(menus, &init, "File", 0xF000, 'F');
            AddApplicationCmdMenus(t->state, menus, &init,
                                   {GCMD_NEW, GCMD_OPEN, GCMD_CLOSE, 0, GCMD_SAVE, GCMD_SAVE_AS, GCMD_SAVE_ALL});
            init.type = MENU_ITEM;
            init.itemcode = GCMD_EXIT;
            CreateObject(&menus->handler, const_cast<char *>("Exit"), &init);
            // The record still describes the Exit item, so it is cleared before it is used for the
            // next title.
            init = T_MENUOBJECTINIT{};
            init.icon = NO_ICON;
            AddApplicationMenuTitle(menus, &init, "View", 0xF003, 'V');
            AddApplicationCmdMenus(t->state, menus, &init, {GCMD_LOW, GCMD_MEDIUM, GCMD_HIGH, 0, GCMD_EDIT_INFO});
            AddApplicationMenuTitle(menus, &init, "Tools", 0xF004, 'T');
            AddApplicationCmdMenus(t->state, menus, &init, {GCMD_KEYBOARD});
            AddApplicationMenuTitle(menus, &init, "Help", 0xF005, 'H');
            init.type = MENU_ITEM;
            init.itemcode = GCMD_ABOUT;
            CreateObject(&menus->handler, const_cast<char *>("About"), &init);
        }
    }
    // Has to come before the loop below, since OpenGlareDocument appends to this list.
    InitList(&t->docs, "docs", FreeDocNode, 0);
    // A copy, because SaveGlareToolState clears and refills the state's own vector, which would
    // upset a loop running over it.
    const std::vector<T_GLARE_DOC_ENTRY> docs = t->toolstate->docs;
    for (const T_GLARE_DOC_ENTRY &e : docs) {
        // Only an existing script below the scripts folder is opened by its stored name.
        const bool opens = GlareStoredNameOpens(e.name.c_str(), t->toolstate->scripts);
        t_Window *w = OpenGlareDocument(window, opens ? e.name.c_str() : nullptr, e.panels);
        T_GLARE_DOC *doc = FindGlareDoc(w);
        if (doc == nullptr) {
            continue;
        }
        // The document was opened without a path and was given a "New Document" name; its stored
        // name is put back here. `hasfile` stays 0, so Save asks for a file first.
        if (!opens) {
            AllocString(e.name.c_str(), &doc->name);
            std::snprintf(doc->title, sizeof(doc->title), "%s", e.name.c_str());
        }
        if (!e.background.empty()) {
            SetGlareBackground(doc, e.background.c_str());   // none when it no longer opens
        }
        doc->colour = e.colour;
        doc->half = e.half;
        doc->view = e.view;
        doc->lightx = float(e.lightx);
        doc->lighty = float(e.lighty);
        doc->editinfo = e.editinfo;
        // Steps to the stored glare. If the script has become shorter and the index is past the
        // end, the first glare, chosen when the document was opened, stays current.
        t_Node *n = doc->flares.head;
        for (uint32_t i = 0; i < e.current && n->succ != nullptr; i++) {
            n = n->succ;
        }
        doc->current = n->succ != nullptr ? reinterpret_cast<T_GLARE *>(n) : doc->current;
        if (doc->current != nullptr) {
            std::snprintf(doc->namefield, sizeof(doc->namefield), "%s", doc->current->node.name);
        }
        // The pane was already built around the first glare, so it has to be made again for the
        // restored one.
        doc->rebuild = 1;
        *doc->saved = e.selected;
    }
    ExecuteToolSetup(setup, GenericToolSetupHandler);
    {
        // The extra block limits the changed texture root to the opening of the sun. Without a
        // display the sun stays null, and the preview then leaves it out.
        GameTextureRoot game;
        t->sun = reinterpret_cast<T_TEXTURE *>(
            _LimnerBase.display != nullptr ? OpenResource(&_LimnerBase.display->textures, "Sun", TEX_OPEN_BITMAP, 0)
                                           : nullptr);
    }
    // A file passed at the start opens after the stored documents, so it ends up as the current
    // one. An empty argument, or one starting with a quotation mark, is not opened.
    if (record->file != nullptr && record->file[0] != 0 && record->file[0] != '"') {
        OpenGlareDocument(window, ScriptName(record->file).c_str(), 7);
    }
    return window;
}
