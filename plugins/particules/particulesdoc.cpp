// A Particules document: its window, the parameter pane in a scrolling combo, the list of
// systems, the live preview and its control handler, the attach, image group and alpha
// windows, the save question and the close. Every change of the list or of a definition
// and every draw of it hold the document's semaphore, which the control pass holds too.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "application/application.h"
#include "application/asksave.h"
#include "application/drop.h"
#include "application/toolsetup.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/strings.h"
#include "gadget/drawhelpers.h"
#include "gadget/containers.h"
#include "gadget/gadget.h"
#include "gadget/scrollbar.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "limner/bitmap.h"
#include "limner/display.h"
#include "limner/raster.h"
#include "limner/drawbuffer.h"
#include "limner/clip.h"
#include "limner/state.h"
#include "limner/texture.h"
#include "plugins/particules/particules.h"
#include "selectors/coloursel.h"
#include "selectors/filesel.h"
#include "sfx/effecttexture.h"
#include "vision/context.h"

namespace {

constexpr int16_t kDocX = 140, kDocY = 48, kDocW = 549, kDocH = 456;
constexpr uint32_t kDocFlags = WF_CLOSE | WF_RESIZE | WF_TITLE | WF_MOVE | WF_BORDER | WF_CHILD | WF_CLIP_PARENT;
// ParticuleDocMsg depends on these bits: resize and first-run messages request the pane rebuild,
// the requester bits bring the colour and texture selectors' answers, and the context bit tells
// the tool which document is current. A new case there needs its bit here.
constexpr uint32_t kDocMask = IDCMP_GAIN_CONTEXT | IDCMP_TERMINATE | IDCMP_WINDOW_RESIZE | IDCMP_RECEIVE_OBJECT |
                              IDCMP_KEY | IDCMP_FIRSTTIME_RUN | IDCMP_REQUESTER_OK | IDCMP_REQUESTER_CANCEL |
                              IDCMP_REQUESTER_PREVIEW | IDCMP_INTERNAL_REBUILD;
// Vertical layout units of the pane. A slider with its label takes kRow + kBar + kGap = 14 + 12 +
// 4 = 30 pixels.
constexpr int16_t kRow = 14, kBar = 12, kGap = 4;
constexpr int16_t kControlPri = 63;
constexpr uint32_t kTextureSelector = 1;
// Indexed by the bit number of the section flag, so entry 2 belongs to PARTICULE_SECTION_EMIT
// (0x4) and to the button PITEM_SECTION + 2. The order must follow the flags.
constexpr const char *kSectionTitles[5] = {"Number of particules/LifeTime", "Air friction/Weight",
                                           "Emit And Random Emit", "Size and Rotation", "Blend and Colour States"};

// ---- the control handler -----------------------------------------------------------------------

void ControlRefresh(t_Handler *handler)
{
    auto *c = reinterpret_cast<T_PARTICULE_CONTROL *>(handler);
    ObtainSemaphore(&c->sem);
    ControlParticuleSystem(c->list);
    XReleaseSemaphore(&c->sem);
}

uintptr_t ControlCmd(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *)
{
    if (command == HCMD_DELETE) {
        auto *c = reinterpret_cast<T_PARTICULE_CONTROL *>(handler);
        // The document outlives its control handler when the control list is emptied first.
        // Clearing its pointer makes later DocLocks skip the semaphore that is freed just below,
        // and stops FreeDoc from deleting the handler again.
        if (c->owner != nullptr) {
            c->owner->control = nullptr;
        }
        FreeSemaphore(&c->sem);
    }
    return 0;
}

// The control pass holds this while it runs the list: a handler comes and goes between passes.
struct ControlListLock {
    // Decided once at construction, so the destructor releases exactly what was obtained. Without
    // a mutex in the semaphore both ends do nothing.
    bool held = _ExecBase.controlsem.mutex != nullptr;
    ControlListLock()
    {
        if (held) {
            ObtainSemaphore(&_ExecBase.controlsem);
        }
    }
    ~ControlListLock()
    {
        if (held) {
            XReleaseSemaphore(&_ExecBase.controlsem);
        }
    }
};

// The document's semaphore for as long as the scope lasts.
struct DocLock {
    t_Semaphore *sem;
    // A document without a control handler has no control pass stepping its list, so the lock is
    // then empty. That is the case while OpenParticuleDocument is still building the window.
    explicit DocLock(T_PARTICULE_DOC *doc) : sem(doc->control != nullptr ? &doc->control->sem : nullptr)
    {
        if (sem != nullptr) {
            ObtainSemaphore(sem);
        }
    }
    ~DocLock()
    {
        if (sem != nullptr) {
            XReleaseSemaphore(sem);
        }
    }
};

// The game's folder is the effects' texture root.
struct GameTextureRoot {
    // Kept as a member so that the pointer handed to SetThreadResourceRoot stays valid for the
    // whole scope; the destructor puts the previous root back before the string goes.
    std::string root;
    const char *previous;
    GameTextureRoot()
    {
        const char *path = MakePathFromSystem("ZVX");
        root = path != nullptr ? path : "";
        previous = SetThreadResourceRoot(root.empty() ? nullptr : root.c_str());
    }
    ~GameTextureRoot() { SetThreadResourceRoot(previous); }
};

// ---- gadgets -----------------------------------------------------------------------------------------

t_gadget *LastGadget(t_Window *window)
{
    t_List *list = window->gadgets != nullptr ? window->gadgets->current : nullptr;
    return list != nullptr && list->tailpred != reinterpret_cast<t_Node *>(&list->head)
               ? reinterpret_cast<t_gadget *>(list->tailpred)
               : nullptr;
}

// Creates a gadget in the window's current gadget list and returns the gadget itself. CreateObject
// gives back the type's own object (a T_COMBO for a combo, for example), so the t_gadget is picked
// up from the tail of the list it was just added to. While BuildParticulePane has the combo's
// children as the current list, the gadgets land there.
t_gadget *Make(t_Window *window, const char *name, T_GADGETOBJECTINIT &init)
{
    if (window->gadgets == nullptr) {
        return nullptr;
    }
    void *made = CreateObject(&window->gadgets->handler, const_cast<char *>(name), &init);
    return made != nullptr ? LastGadget(window) : nullptr;
}

t_gadget *Label(t_Window *window, const char *text, int16_t x, int16_t y)
{
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_TEXT;
    g.x = x, g.y = y;
    g.flags = GADGET_FLAGS_PASSIVE;
    return Make(window, text, g);
}

// Takes only the item, range, step and hover text from the slider entry and starts at the minimum.
// The record's value is put in later by RefreshParticulePane or by the small windows' refresh
// functions.
t_gadget *ScrollBar(t_Window *window, const T_PARTICULE_SLIDER &s, int16_t x, int16_t y, uint16_t w)
{
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_SCROLLBAR;
    g.flags = GADGET_FLAGS_HORIZONTAL | GADGET_FLAGS_REPORT_DRAG | GADGET_FLAGS_FIXED_THUMB;
    g.x = x, g.y = y, g.base_width = w, g.base_height = kBar;
    g.item_code = s.item;
    g.min = s.minimum, g.max = s.maximum, g.step = s.step;
    g.mark_width = 1;
    g.init_val = s.minimum;
    g.hover_text = s.hover;
    return Make(window, "My ScrollBar", g);
}

// Typedata is a T_SCROLLBAR only for this gadget type, so the type is tested before the cast. Null
// passes through, which lets callers hand in the result of a lookup directly.
T_SCROLLBAR *BarOf(t_gadget *g)
{
    return g != nullptr && g->type == GADGET_TYPE_SCROLLBAR ? static_cast<T_SCROLLBAR *>(g->typedata) : nullptr;
}

void Enable(t_gadget *g, bool on)
{
    if (g != nullptr) {
        g->flags = on ? g->flags & ~GADGET_FLAGS_DISABLED : g->flags | GADGET_FLAGS_DISABLED;
    }
}

// The small flag halves the pane. BuildParticulePane and BuildPreview both take the width from
// here, which keeps the preview flush against the pane.
int16_t PaneWidth(const T_PARTICULE_DOC *doc)
{
    return (doc->pane & PARTICULE_PANE_SMALL) != 0 ? 128 : 256;
}

T_RPOS UserArea(const t_Window *w)
{
    T_RPOS u = w->user;
    // Before the window has a usable user area, the size is estimated from the creation size: 549
    // - 8 = 541 wide and 456 - 24 = 432 high. The rebuild asked for by the first-run message lays
    // everything out again.
    if (u.w <= 0 || u.h <= 0) {
        u = T_RPOS{0, 0, int16_t(kDocW - 8), int16_t(kDocH - 24)};
    }
    return u;
}

// Takes the address of the document's pointer so that it is cleared together with the gadget, and
// no later code finds a pointer to a removed one.
void RemoveGadgetIf(t_Window *w, t_gadget **g)
{
    if (*g != nullptr && w->gadgets != nullptr) {
        RemoveObject(&w->gadgets->handler, *g);
    }
    *g = nullptr;
}

// The pane's children, top to bottom from the combo's corner.
void FillPane(T_PARTICULE_DOC *doc, int16_t width)
{
    t_Window *w = doc->window;
    // Leaves 24 pixels beside the controls: 256 gives 232 and the small pane's 128 gives 104. The
    // lower limit of 40 keeps the width positive for the unsigned cast.
    const uint16_t inner = uint16_t(std::max(width - 24, 40));
    int16_t y = 2;
    Label(w, "Name", 4, y);
    y = int16_t(y + kRow);
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_STRING;
    g.x = 4, g.y = y, g.base_width = inner, g.base_height = 17;
    g.item_code = PITEM_NAME;
    g.max = PARTICULE_NAME_SIZE;
    g.action = 0x40;
    g.hover_text = "Element name";
    // The field edits the record's buffer in place, and TakeParticuleName reads the typed name
    // from there. Both limits equal the buffer's 32 bytes.
    g.data = doc->namefield;
    g.words[0] = PARTICULE_NAME_SIZE;
    Make(w, "My String", g);
    y = int16_t(y + 20);
    g = T_GADGETOBJECTINIT{};
    g.type = GADGET_TYPE_LIST_BOX;
    g.x = 4, g.y = y, g.base_width = inner, g.base_height = uint16_t(8 * kRow + 4);
    g.item_code = PITEM_LIST;
    g.icon = LISTENTRY_NO_ICON;
    g.init_val = -1;
    doc->list = Make(w, "Particule list", g);
    if (T_LIST_BOX *lb = doc->list != nullptr ? GetListBox(doc->list) : nullptr) {
        // Several systems can be selected at once: each selected one emits in the preview, while
        // doc->current is the single one whose values the pane edits.
        SetListBoxFlags(lb, uint16_t(lb->flags | LISTBOX_MULTIPLE));
    }
    y = int16_t(y + 8 * kRow + 8);
    // Label above, bar below, then y moves on by 30 in all. The bar's extra function makes it show
    // its value.
    auto bar = [&](const T_PARTICULE_SLIDER &s) {
        Label(w, s.label, 4, y);
        y = int16_t(y + kRow);
        if (t_gadget *made = ScrollBar(w, s, 4, y, inner)) {
            if (T_SCROLLBAR *sb = BarOf(made)) {
                sb->extra = ShowScrollBarValue;
            }
        }
        y = int16_t(y + kBar + kGap);
    };
    // The result is dereferenced at once, so the slider table must keep an entry for PITEM_CHUCK.
    // This slider stands above the sections and stays visible when all of them are folded.
    bar(*FindParticuleSlider(PITEM_CHUCK));
    for (uint32_t section = 0; section < 5; section++) {
        const uint32_t bit = 1u << section;
        g = T_GADGETOBJECTINIT{};
        g.type = GADGET_TYPE_BUTTON;
        g.x = 2, g.y = y, g.base_width = uint16_t(inner + 4), g.base_height = 15;
        g.item_code = PITEM_SECTION + section;
        g.flags = (doc->sections & bit) != 0 ? uint32_t(GADGET_FLAGS_HILIGHT) : 0u;
        Make(w, kSectionTitles[section], g);
        y = int16_t(y + 18);
        // A folded section keeps only its button. Its gadgets are not created at all, so unfolding
        // needs a full pane rebuild, and code that looks for a slider must accept that it is
        // absent.
        if ((doc->sections & bit) == 0) {
            continue;
        }
        if (bit == PARTICULE_SECTION_BLEND) {
            Label(w, "Blend", 4, y);
            y = int16_t(y + kRow);
            g = T_GADGETOBJECTINIT{};
            g.type = GADGET_TYPE_DROP_BOX;
            g.x = 4, g.y = y, g.base_width = inner, g.base_height = 16;
            g.item_code = PITEM_BLEND;
            g.icon = LISTENTRY_NO_ICON;
            g.init_val = -1;
            g.hover_text = "Blend mode";
            t_gadget *drop = Make(w, "DropBox", g);
            if (T_DROP_BOX *db = drop != nullptr ? GetDropBox(drop) : nullptr) {
                // The row number is the stored blend value: OnBlend writes db->current into the
                // record and RefreshParticulePane selects the row from it. The order of the texts
                // is therefore part of the data.
                for (const char *text : {"Constant Alpha", "Texture Alpha"}) {
                    T_GADGETOBJECTINIT e{};
                    e.type = GADGET_TYPE_DROP_BOX;
                    e.entry_list = db;
                    e.icon = LISTENTRY_NO_ICON;
                    CreateObject(&w->gadgets->handler, const_cast<char *>(text), &e);
                }
            }
            y = int16_t(y + 20);
        }
        if (bit == PARTICULE_SECTION_EMIT) {
            Label(w, "Emit X,Y,Z", 4, y);
            y = int16_t(y + kRow);
        }
        for (uint32_t i = 0; i < ParticuleSliderCount; i++) {
            const T_PARTICULE_SLIDER &s = ParticuleSliders[i];
            // Sliders appear in table order within their section, so reordering the table reorders
            // the pane.
            if (s.section != bit) {
                continue;
            }
            // Item 8 is the slider before which the second group heading belongs; the heading
            // follows the item code, not the position in the table.
            if (s.item == 8) {
                Label(w, "Random Emit X,Y,Z", 4, y);
                y = int16_t(y + kRow);
            }
            bar(s);
        }
        if (bit == PARTICULE_SECTION_BLEND) {
            for (uint32_t k = 0; k < 6; k++) {
                char label[32];
                std::snprintf(label, sizeof(label), "Colour for state %u", k + 1);
                Label(w, label, 4, y);
                // The gadget record refers to the document's own rgba and hsi slots, so
                // ColoursFromSystem changes what the pane shows by refilling them.
                T_COLOUR_GADGET record{&doc->rgba[k], &doc->hsi[k], COLOUR_CHANNEL_HUE, 0};
                g = T_GADGETOBJECTINIT{};
                g.type = GADGET_TYPE_COLOUR_FLAT;
                // Right-aligned with the other controls: with inner = 232 the field starts at 196
                // and ends at 236, the same edge as a bar at 4 with width 232.
                g.x = int16_t(inner - 36), g.y = y, g.base_width = 40, g.base_height = 14;
                g.item_code = PITEM_COLOUR + k;
                g.data = &record;
                g.action = ACT_RMOUSE_UP | ACT_LMOUSE_UP | ACT_LMOUSE_DROP;
                Make(w, "Colour", g);
                y = int16_t(y + 17);
            }
        }
    }
}

// Fills the user area that the pane leaves free. With the estimated 541 pixels and the wide pane,
// the preview gets 285, starting at 256, or at 0 when the pane is on the right. A window narrower
// than the pane still gives a width of 1, because the size fields are unsigned.
void BuildPreview(T_PARTICULE_DOC *doc)
{
    t_Window *w = doc->window;
    const T_RPOS u = UserArea(w);
    const int16_t pane = PaneWidth(doc);
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_USER;
    g.x = (doc->pane & PARTICULE_PANE_RIGHT) != 0 ? 0 : pane;
    g.y = 0;
    g.base_width = uint16_t(std::max<int>(u.w - pane, 1));
    g.base_height = uint16_t(std::max<int>(u.h, 1));
    g.flags = GADGET_FLAGS_SOLID;
    g.item_code = PITEM_PREVIEW;
    g.action = ACT_LMOUSE_DROP | ACT_RMOUSE_DROP;
    // The draw function travels in words[3] and the document in user_data. DrawParticulePreview
    // gets its document from the gadget alone, so both must be set here.
    g.words[3] = reinterpret_cast<uintptr_t>(DrawParticulePreview);
    g.user_data = reinterpret_cast<uintptr_t>(doc);
    doc->preview = Make(w, "Particule Display", g);
}

void FreeBackRaster(T_PARTICULE_DOC *doc)
{
    if (doc->backraster != nullptr) {
        FreeRaster(doc->backraster);
        delete doc->backraster;
        doc->backraster = nullptr;
    }
}

// The background image at the preview's size, in the image's mode.
void ScaleBackground(T_PARTICULE_DOC *doc)
{
    FreeBackRaster(doc);
    // Without an image, or a preview with an area, backraster stays null and the preview shows the
    // plain background colour. The original image is kept, so the next rebuild can scale it afresh
    // without loss.
    if (doc->background == nullptr || doc->preview == nullptr || doc->preview->width == 0 ||
        doc->preview->height == 0 || doc->background->raster.data == nullptr) {
        return;
    }
    doc->backraster = new T_RASTER{};
    ResizeRaster(&doc->background->raster, doc->backraster, int16_t(doc->preview->width),
                 int16_t(doc->preview->height), 2);
    if (doc->backraster->data == nullptr) {
        FreeBackRaster(doc);
    }
}

// Releases what the record owns and resets the pointers as it goes, because it runs from two
// places: CloseParticuleDoc calls it directly, and DocCmd calls it when the handler is deleted.
// The record itself belongs to the handler list.
void FreeDoc(T_PARTICULE_DOC *doc)
{
    if (doc->control != nullptr) {
        // Holding the control semaphore means that no pass is inside ControlRefresh for this list
        // while its handler is unlinked. Only after that may the list be emptied.
        ControlListLock lock;
        DelHandler(&doc->control->handler);
        doc->control = nullptr;
    }
    if (doc->particules.head != nullptr) {
        EmptyList(&doc->particules, 0);
    }
    FreeBackRaster(doc);
    if (doc->background != nullptr) {
        RemoveResource(&doc->background->resource);
        doc->background = nullptr;
    }
    FreeString(&doc->backgroundname);
    FreeString(&doc->name);
    delete doc->saved;
    doc->saved = nullptr;
    FreeParticuleChucks(doc->chucks);
    doc->chucks = nullptr;
}

uintptr_t DocCmd(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *)
{
    auto *doc = reinterpret_cast<T_PARTICULE_DOC *>(handler);
    if (command == HCMD_DELETE) {
        // The window's name points into this record, which goes with the handler. It is turned to
        // a constant string first, so the window is not left with a name in freed memory.
        if (IsWindow(doc->window) && doc->window->node.name == doc->title) {
            doc->window->node.name = const_cast<char *>(PARTICULE_HANDLER);
        }
        FreeDoc(doc);
    }
    return 0;
}

// Deferred pane rebuilds: never inside the event of a gadget that goes with the pane.
void DocRefresh(t_Handler *handler)
{
    auto *doc = reinterpret_cast<T_PARTICULE_DOC *>(handler);
    // The flag is cleared before the work, so a request made during the rebuild is kept for the
    // next pass. Several requests between two passes cost one rebuild.
    if (doc->rebuild != 0 && IsWindow(doc->window)) {
        doc->rebuild = 0;
        // The order matters. The selection is read while the old list box still exists, the pane
        // is replaced, and the list is refilled with keep = true, because saving again would read
        // the new, empty box. The background comes last, since it needs the new preview's size.
        SaveListSelection(doc->window);
        SetParticulePaneFlags(doc->window, doc->pane);
        RefreshParticuleList(doc->window, true);
        RefreshParticulePane(doc->window);
        ScaleBackground(doc);
    }
}

T_PARTICULE_TOOL *ToolOf(T_PARTICULE_DOC *doc)
{
    return FindParticuleTool(doc->main);
}

// Points the tool at this document and copies the full name into its hover text, cut to the
// buffer's 512 bytes. Does nothing when the tool cannot be found.
void MakeCurrentDoc(T_PARTICULE_DOC *doc)
{
    if (T_PARTICULE_TOOL *t = ToolOf(doc)) {
        t->currentdoc = doc->window;
        std::snprintf(t->hover, sizeof(t->hover), "%s", doc->name.text != nullptr ? doc->name.text : "");
    }
}

// Unpacks the six ARGB state colours into the 0 to 255 float channels the gadgets use. For example
// 0x80FF4000 gives red 255, green 64, blue 0 and alpha 128. Without a current system the slots are
// opaque white.
void ColoursFromSystem(T_PARTICULE_DOC *doc)
{
    for (uint32_t k = 0; k < 6; k++) {
        const uint32_t argb = doc->current != nullptr ? doc->current->packed[k] : 0xFFFFFFFFu;
        doc->rgba[k] = T_RGBA{float((argb >> 16) & 0xFF), float((argb >> 8) & 0xFF), float(argb & 0xFF),
                              float(argb >> 24)};
        RGBToHSI(&doc->rgba[k], &doc->hsi[k]);
    }
}

// The record holds each state colour twice, packed and as channels. Both are written here under
// one lock so that they cannot drift apart between passes; change a state colour through this
// function.
void SetColour(T_PARTICULE_DOC *doc, uint32_t k, uint32_t argb)
{
    if (doc->current == nullptr || k >= 6) {
        return;
    }
    DocLock lock(doc);
    doc->current->packed[k] = argb;
    IntToRGBA(argb, &doc->current->colours[k]);
}

void OpenColourSelector(T_PARTICULE_DOC *doc, uint32_t k)
{
    doc->colourslot = k;
    T_COLOURSEL_INIT init{};
    init.owner = doc->window;
    init.colour = &doc->rgba[k];
    init.hsi = &doc->hsi[k];
    init.mode = 0;
    // Selector answers come back to the document window by item number. Colours use 3 to 8 for
    // states 0 to 5, which stays clear of kTextureSelector (1), and TakeSelectorColour subtracts
    // the 3 again.
    init.item = k + 3;
    init.name = "Choose state colour";
    AddColourSelector(&init);
}

// The selector works directly on doc->rgba, so the new colour is read from there. A preview
// applies it without marking the document; only the confirmed answer marks it.
void TakeSelectorColour(T_PARTICULE_DOC *doc, uint32_t item, bool ok)
{
    // Unsigned, so an item below 3 wraps to a huge number and is caught by the k >= 6 test.
    const uint32_t k = item - 3;
    if (doc->current == nullptr || k >= 6) {
        return;
    }
    // Only red, green and blue are taken. The alpha stays as stored, since it is set separately by
    // the right-click popup: a stored 0x80112233 with a chosen 0xFFAABBCC becomes 0x80AABBCC.
    const uint32_t rgb = GetConstantTRGBA(&doc->rgba[k]) & 0x00FFFFFFu;
    SetColour(doc, k, (doc->current->packed[k] & 0xFF000000u) | rgb);
    if (ok) {
        MarkParticuleDoc(doc);
    }
}

void OpenTextureSelector(T_PARTICULE_DOC *doc)
{
    T_PARTICULE_TOOL *t = ToolOf(doc);
    if (doc->current == nullptr || t == nullptr) {
        return;
    }
    T_FILE_REQUESTER_INIT init{};
    init.owner = doc->window;
    init.item = kTextureSelector;
    init.title = "Open texture bank";
    init.ok = "Ok";
    init.cancel = "Cancel";
    init.folder = t->toolstate->textures[0] != 0 ? t->toolstate->textures : nullptr;
    NewParticuleFileSelector(&init, ParticuleTexturePatterns(),
                             ParticuleTexturePattern(doc->current->texturename.text));
}

// The chosen file as a name below the game's texture folder; empty when it is not one.
std::string TextureNameOf(const char *folder, const char *name)
{
    const std::string root = MakePathFromSystem("ZVX\\Resources\\Textures") != nullptr
                                 ? MakePathFromSystem("ZVX\\Resources\\Textures")
                                 : "";
    std::string path = MakeFilename(folder, name);
    // A path no longer than the root cannot name anything below it. The test also keeps the two
    // substr calls within the string.
    if (root.empty() || path.size() <= root.size()) {
        return "";
    }
    std::string head = path.substr(0, root.size()), top = root;
    // The folder comparison ignores case by lowering copies of both parts; the returned remainder
    // keeps the case of the chosen name.
    for (std::string *s : {&head, &top}) {
        for (char &c : *s) {
            c = char(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return head == top ? path.substr(root.size()) : "";
}

void TakeTexture(T_PARTICULE_DOC *doc, T_FILE_SELECTOR *state)
{
    T_PARTICULE_TOOL *t = ToolOf(doc);
    if (doc->current == nullptr || state == nullptr) {
        return;
    }
    const std::string name = TextureNameOf(state->folder, state->name);
    if (name.empty() || !IsTextureTreeName(name.c_str())) {
        myprintf(1, "Particules: %s is not a texture of the game's texture folder", state->name);
        return;
    }
    // The folder is remembered only after the name was accepted, so a refused choice does not
    // change where the selector opens next time.
    if (t != nullptr) {
        CopyWholeString(t->toolstate->textures, sizeof(t->toolstate->textures), state->folder);
    }
    // The root is set before the texture is opened and restored when the function ends, after the
    // later-declared lock has been released.
    GameTextureRoot root;
    T_TEXTURE *texture = OpenEffectTexture(nullptr, name.c_str(), "Particules");
    // The texture is opened before the semaphore is taken, so loading does not hold up the control
    // pass. The old texture is released and the new one put in within one lock, so neither a step
    // nor a draw meets a half-changed definition.
    DocLock lock(doc);
    ReleaseEffectTexture(&doc->current->texture);
    doc->current->texture = texture;
    AllocString(name.c_str(), &doc->current->texturename);
    MarkParticuleDoc(doc);
}

void OnSlider(T_PARTICULE_DOC *doc, const T_PARTICULE_SLIDER &s, const t_gadget *g)
{
    // The position is read from the gadget in the message. A null gadget or another gadget type
    // gives no bar, and the record is left alone.
    const T_SCROLLBAR *bar = g != nullptr && g->type == GADGET_TYPE_SCROLLBAR ? static_cast<const T_SCROLLBAR *>(g->typedata) : nullptr;
    if (bar == nullptr || doc->current == nullptr) {
        return;
    }
    {
        DocLock lock(doc);
        SetParticuleSliderValue(s, doc->current, bar->position);
    }
    MarkParticuleDoc(doc);
}

void OnBlend(T_PARTICULE_DOC *doc, t_gadget *g)
{
    T_DROP_BOX *db = GetDropBox(g);
    // A drop box with no row chosen reports a negative index, which the cast to 16 bits would turn
    // into a large mode number.
    if (db == nullptr || doc->current == nullptr || db->current < 0) {
        return;
    }
    {
        DocLock lock(doc);
        SetParticuleBlendMode(doc->current, uint16_t(db->current));
    }
    MarkParticuleDoc(doc);
}

void OnListPick(T_PARTICULE_DOC *doc)
{
    T_LIST_BOX *lb = doc->list != nullptr ? GetListBox(doc->list) : nullptr;
    if (lb == nullptr || lb->current < 0) {
        return;
    }
    // List rows count from 0 and GetParticuleBase from 1, so row 0 is system 1. This works because
    // the list box holds the systems in the list's own order.
    doc->current = GetParticuleBase(&doc->particules, uint32_t(lb->current) + 1);
    std::snprintf(doc->namefield, sizeof(doc->namefield), "%s",
                  doc->current != nullptr && doc->current->node.name != nullptr ? doc->current->node.name : "");
    RefreshParticulePane(doc->window);
}

void OnColourGadget(T_PARTICULE_DOC *doc, uint32_t k, uint32_t event, t_gadget *g)
{
    if (doc->current == nullptr) {
        return;
    }
    // The events mean different things: a right click opens the alpha slider, a dropped colour is
    // taken whole with its alpha, and the remaining left click opens the selector.
    if (event == ACT_RMOUSE_UP) {
        // The popup carries no colour number of its own; PopupMsg reads the slot from here when
        // its slider moves.
        doc->popupslot = k;
        OpenAlphaPopup(doc->window, g, 128, int32_t(doc->current->packed[k] >> 24), 0, 255, 1, 14);
    } else if (event == ACT_LMOUSE_DROP) {
        SetColour(doc, k, GetConstantTRGBA(&doc->rgba[k]));
        MarkParticuleDoc(doc);
    } else {
        OpenColourSelector(doc, k);
    }
}

void DropOnDoc(T_PARTICULE_DOC *doc, uint32_t type, void *data)
{
    if (type == DROP_COLOUR && data != nullptr) {
        T_RGBA rgba = *static_cast<const T_RGBA *>(data);
        doc->colour = GetConstantTRGBA(&rgba);
        return;
    }
    const auto *file = static_cast<const T_DROPPED_FILE *>(data);
    if (type != DROP_FILE || file == nullptr || file->folder == nullptr || file->name == nullptr) {
        return;
    }
    if (SetParticuleBackground(doc, MakeFilename(file->folder, file->name))) {
        MarkParticuleDoc(doc);
    }
}

// The close: nothing asked for an unchanged document; the question's answer for another.
void AskAndClose(T_PARTICULE_DOC *doc)
{
    T_PARTICULE_TOOL *t = ToolOf(doc);
    if (doc->modified == 0) {
        CloseParticuleDoc(doc->window, t);
        return;
    }
    // The question is already open. A second close request must not put up another one on top of
    // it.
    if (doc->closing != 0) {
        return;
    }
    doc->closing = 1;
    std::string text = "The Document '%s' has not been saved, save before closing ?";
    text.replace(text.find("%s"), 2, doc->title);
    const uint32_t answer = AskSaveChanges(doc->window, "Particule Systems query", text.c_str());
    doc->closing = 0;
    if (!IsWindow(doc->window)) {
        return;
    }
    if (answer == ASK_SAVE_YES) {
        // A document with a file is written to it and closes only if the save succeeded, so a
        // failed write leaves the window and its changes in place.
        if (doc->hasfile != 0) {
            if (SaveParticuleDocument(doc, nullptr)) {
                CloseParticuleDoc(doc->window, t);
            }
        } else {
            // A document without a file needs a name first, so the close is left pending in this
            // flag while Save As runs. The message to the main window names no document, which is
            // why this one is made current beforehand.
            doc->closeaftersave = 1;
            MakeCurrentDoc(doc);
            SendWindowMessage(doc->main, PCMD_SAVE_AS, APP_MENU_MESSAGE, nullptr);
        }
    } else if (answer == ASK_SAVE_NO) {
        CloseParticuleDoc(doc->window, t);
    }
}

// ---- the small windows ------------------------------------------------------------------------------

struct T_SMALL_WINDOW {
    t_Handler handler;
    t_Window *doc;
};

T_PARTICULE_DOC *DocOfSmall(t_Window *window)
{
    auto *h = reinterpret_cast<T_SMALL_WINDOW *>(FindNode(window->handlers.head, "Particule child"));
    return h != nullptr ? FindParticuleDoc(h->doc) : nullptr;
}

// Makes a child window of the document with its gadget handler and the link back to the document.
// The rebuild bit in the mask is needed because RefreshParticulePane uses that message to tell
// open children that the current system or its values changed.
t_Window *SmallWindow(t_Window *parent, const char *name, int16_t w, int16_t h, t_WindowMessage message)
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (manager == nullptr) {
        return nullptr;
    }
    T_WINDOWOBJINIT init{};
    init.x = 32, init.y = 32, init.w = w, init.h = h;
    init.flags = WF_CLOSE | WF_TITLE | WF_MOVE | WF_BORDER | WF_CHILD;
    init.idcmp = IDCMP_TERMINATE | IDCMP_INTERNAL_REBUILD | IDCMP_LOOSE_CONTEXT;
    init.icon_bank = parent->iconbank;
    init.message = message;
    init.parent = parent;
    auto *window = static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>(name), &init));
    if (!IsWindow(window) || NewGadgetHandler(window) == nullptr) {
        return nullptr;
    }
    auto *small = reinterpret_cast<T_SMALL_WINDOW *>(NewHandler(&window->handlers, nullptr, nullptr,
                                                                 "Particule child", 0, sizeof(T_SMALL_WINDOW),
                                                                 reinterpret_cast<uintptr_t>(window)));
    if (small != nullptr) {
        small->doc = parent;
    }
    return window;
}

enum : uint32_t { kAttachList = 1, kAttachSlot = 3, kAttachPeriod = 6 };

// Returns -1 when the box is missing or has no row chosen. Callers raise that to 0, the periodic
// slot.
int32_t DropIndex(t_Window *w, uint32_t item)
{
    T_DROP_BOX *db = GetDropBox(FindGadgetByItemCode(w, item));
    return db != nullptr ? db->current : -1;
}

void RefreshAttach(t_Window *w, T_PARTICULE_DOC *doc)
{
    t_gadget *list = FindGadgetByItemCode(w, kAttachList);
    T_LIST_BOX *lb = list != nullptr ? GetListBox(list) : nullptr;
    if (lb == nullptr) {
        return;
    }
    EmptyList(&lb->contents, sizeof(T_LISTBOX_ENTRY));   // the entries' free function only frees their texts
    lb->flags |= LISTBOX_RECOUNT;
    const int32_t slot = std::max(DropIndex(w, kAttachSlot), 0);
    int32_t row = 0;
    for (t_Node *n = doc->particules.head; n->succ != nullptr; n = n->succ) {
        auto *d = reinterpret_cast<t_Particule_base *>(n);
        // A system is not offered as a target for itself. The rows therefore do not match list
        // indices, which is why row is counted separately and advances only for entries that were
        // added.
        if (d == doc->current) {
            continue;
        }
        T_GADGETOBJECTINIT e{};
        e.type = GADGET_TYPE_LIST_BOX;
        e.entry_list = lb;
        e.icon = LISTENTRY_NO_ICON;
        CreateObject(&w->gadgets->handler, d->node.name, &e);
        if (doc->current != nullptr && doc->current->attach[slot].definition == d) {
            SetListEntrySelected(reinterpret_cast<t_Node *>(GetListBoxEntry(lb, row)), 1);
        }
        row++;
    }
    if (T_SCROLLBAR *bar = BarOf(FindGadgetByItemCode(w, kAttachPeriod))) {
        // The period always lives in slot 0, whichever condition is shown. The value is held at
        // the bar's maximum for display only: a stored 200 shows as 128 and stays 200 until the
        // bar is moved.
        bar->position = doc->current != nullptr ? int32_t(std::min<uint32_t>(doc->current->attach[0].period, 128)) : 0;
    }
}

uint32_t AttachMsg(t_Window *w, uint32_t item, uint32_t message, void *data)
{
    T_PARTICULE_DOC *doc = DocOfSmall(w);
    if (message == ACT_TERMINATE) {
        if (doc != nullptr && doc->attach == w) {
            doc->attach = nullptr;
        }
        RemoveWindow(w);
        return 1;
    }
    // The document may be gone while a message is still delivered; past this test doc is valid.
    // Closing is handled above it, so the window can go without its document.
    if (doc == nullptr) {
        return 0;
    }
    if (message == ACT_INTERNAL_REBUILD) {
        RefreshAttach(w, doc);
        return 0;
    }
    if (message >= 0x8000 || doc->current == nullptr) {
        return 0;
    }
    const int32_t slot = std::max(DropIndex(w, kAttachSlot), 0);
    if (item == kAttachList) {
        T_LIST_BOX *lb = GetListBox(static_cast<t_gadget *>(data));
        T_LISTBOX_ENTRY *entry = lb != nullptr ? GetListBoxEntry(lb, lb->current) : nullptr;
        if (entry == nullptr || entry->text == nullptr) {
            return 1;
        }
        t_Particule_base *target = nullptr;
        // Clicking a selected row deselects it, and target then stays null, which clears the
        // attachment.
        if ((entry->flags & LISTENTRY_SELECTED) != 0) {
            for (t_Node *n = doc->particules.head; n->succ != nullptr; n = n->succ) {
                // The row's text is matched against the names, since rows skip the current system
                // and cannot serve as indices. With duplicate names the first one in the list is
                // taken.
                if (n != &doc->current->node && n->name != nullptr && std::strcmp(n->name, entry->text) == 0) {
                    target = reinterpret_cast<t_Particule_base *>(n);
                    break;
                }
            }
        }
        DocLock lock(doc);
        doc->current->attach[slot].definition = target;
        // The countdown belongs to the previous target, so it starts afresh with the new one.
        doc->current->attach[slot].countdown = 0;
        MarkParticuleDoc(doc);
    } else if (item == kAttachSlot) {
        RefreshAttach(w, doc);
    } else if (item == kAttachPeriod) {
        if (const T_SCROLLBAR *bar = BarOf(static_cast<t_gadget *>(data))) {
            DocLock lock(doc);
            doc->current->attach[0].period = uint32_t(std::max(bar->position, 0));
            MarkParticuleDoc(doc);
        }
    }
    return 1;
}

enum : uint32_t { kGroupImages = 1, kGroupFrom = 2, kGroupTo = 3, kGroupOk = 5, kGroupCancel = 6, kGroupSpeed = 7,
                  kGroupMode = 8 };

// Number of images in the system's texture. Zero covers no system, no texture and a texture
// without a cut table, so a nonzero result also means those pointers can be followed.
uint32_t CutCount(const t_Particule_base *d)
{
    const T_TEXTURE *t = d != nullptr ? d->texture : nullptr;
    return t != nullptr && t->cuts != nullptr ? t->cuts->used : 0;
}

void RefreshGroup(t_Window *w, T_PARTICULE_DOC *doc)
{
    const uint32_t cuts = CutCount(doc->current);
    for (uint32_t item : {kGroupImages, kGroupFrom, kGroupTo, kGroupSpeed, kGroupMode}) {
        Enable(FindGadgetByItemCode(w, item), cuts != 0);
    }
    // Leaves before doc->current is used: a nonzero count is what proves that there is a current
    // system.
    if (cuts == 0) {
        return;
    }
    for (uint32_t item : {kGroupFrom, kGroupTo}) {
        if (T_SCROLLBAR *bar = BarOf(FindGadgetByItemCode(w, item))) {
            // The end of the range is exclusive, so the bars must reach the count itself. With 8
            // cuts, from = 0 and to = 8 covers images 0 to 7.
            bar->maximum = int32_t(cuts);
            bar->position = std::min<int32_t>(item == kGroupFrom ? doc->current->animfrom : doc->current->animto,
                                              int32_t(cuts));
        }
    }
    if (T_SCROLLBAR *bar = BarOf(FindGadgetByItemCode(w, kGroupSpeed))) {
        bar->position = std::clamp<int32_t>(doc->current->animspeed, 1, 512);
    }
    UpdateDropBox(FindGadgetByItemCode(w, kGroupMode), std::min<uint32_t>(doc->current->animmode, 4));
}

// The cuts from the first image to the last, exclusive, in rows. The gadget is solid: the
// window's queued background would be drawn over these at-once quads, so it fills its own.
void DrawGroupImages(t_Window *window, t_gadget *g)
{
    DrawFillBox(g->screen.x, g->screen.y, uint16_t(g->screen.w), uint16_t(g->screen.h), window->UserAreaColour);
    FlushDrawBuffers();
    T_PARTICULE_DOC *doc = DocOfSmall(window);
    const t_Particule_base *d = doc != nullptr ? doc->current : nullptr;
    const uint32_t cuts = CutCount(d);
    if (cuts == 0) {
        return;
    }
    T_TEXTURE *t = d->texture;
    auto *table = reinterpret_cast<T_TEX_CUT *>(t->cuts->data);
    const float tw = float(t->width), th = float(t->height);
    int16_t x = g->screen.x, y = g->screen.y, row = 0;
    // Bounded by the real count as well as by animto, because the stored range may come from a
    // texture with more images than the present one.
    for (uint32_t i = d->animfrom; i < d->animto && i < cuts; i++) {
        T_TEX_CUT &cut = table[i];
        // Cut edges are fractions of the texture. A cut from 0.25 to 0.5 on a texture 256 wide is
        // 64 pixels.
        const int16_t w = int16_t((cut.right - cut.left) * tw);
        const int16_t h = int16_t((cut.bottom - cut.top) * th);
        // Starts a new row below the tallest image of the last one. The test against the left edge
        // lets an image wider than the gadget stand in a row of its own instead of wrapping
        // without effect.
        if (x != g->screen.x && x + w > g->screen.x + g->screen.w) {
            x = g->screen.x;
            y = int16_t(y + row);
            row = 0;
        }
        // The cut is drawn about its origin; its top-left goes to the current point.
        DrawTextureCutScaled(t, &cut, float(x) + (cut.originx - cut.left) * tw, float(y) + (cut.originy - cut.top) * th,
                             1.0f, 1.0f);
        x = int16_t(x + w);
        row = std::max(row, h);
    }
}

uint32_t GroupMsg(t_Window *w, uint32_t item, uint32_t message, void *data)
{
    T_PARTICULE_DOC *doc = DocOfSmall(w);
    if (message == ACT_TERMINATE) {
        RemoveWindow(w);
        return 1;
    }
    if (doc == nullptr) {
        return 0;
    }
    if (message == ACT_INTERNAL_REBUILD) {
        RefreshGroup(w, doc);
        return 0;
    }
    // Past this point data is treated as the gadget that sent the message, and there is a current
    // system with at least one image. Messages from 0x8000 up are not gadget events here.
    if (message >= 0x8000 || doc->current == nullptr || CutCount(doc->current) == 0) {
        return 0;
    }
    const T_SCROLLBAR *bar = BarOf(static_cast<t_gadget *>(data));
    // One lock covers whichever field the switch changes, so the control pass does not step the
    // system in the middle of an edit.
    DocLock lock(doc);
    switch (item) {
    case kGroupFrom:
        if (bar != nullptr) {
            doc->current->animfrom = uint16_t(std::max(bar->position, 0));
        }
        break;
    case kGroupTo:
        if (bar != nullptr) {
            doc->current->animto = uint16_t(std::max(bar->position, 0));
        }
        break;
    case kGroupSpeed:
        if (bar != nullptr) {
            doc->current->animspeed = uint16_t(std::max(bar->position, 1));
        }
        break;
    case kGroupMode:
        if (T_DROP_BOX *db = GetDropBox(static_cast<t_gadget *>(data)); db != nullptr && db->current >= 0) {
            doc->current->animmode = uint16_t(db->current);
        }
        break;
    default:
        return 1;
    }
    MarkParticuleDoc(doc);
    return 1;
}

uint32_t PopupMsg(t_Window *w, uint32_t item, uint32_t message, void *data)
{
    // The popup closes as soon as it loses the focus. The document's pointer is cleared first, if
    // the document still exists.
    if (message == ACT_LOOSE_CONTEXT || message == ACT_TERMINATE) {
        if (T_PARTICULE_DOC *doc = DocOfSmall(w)) {
            doc->popup = nullptr;
        }
        RemoveWindow(w);
        return 1;
    }
    T_PARTICULE_DOC *doc = DocOfSmall(w);
    const T_SCROLLBAR *bar = BarOf(static_cast<t_gadget *>(data));
    if (doc == nullptr || item != 1 || message >= 0x8000 || bar == nullptr || doc->current == nullptr) {
        return 0;
    }
    const uint32_t k = doc->popupslot;
    // Replaces only the top byte. With position 128, a packed 0xFF204060 becomes 0x80204060. The
    // clamp keeps a value from running into the colour bits or out of the 32.
    SetColour(doc, k, (doc->current->packed[k] & 0x00FFFFFFu) | uint32_t(std::clamp(bar->position, 0, 255)) << 24);
    MarkParticuleDoc(doc);
    return 1;
}

t_gadget *SmallBar(t_Window *w, uint32_t item, int16_t x, int16_t y, uint16_t width, int32_t min, int32_t max,
                   int32_t step, const char *hover)
{
    // Built only to reuse ScrollBar, which does not read the section, kind, scale or offset; those
    // are fillers here, and the windows' own message functions store the value.
    T_PARTICULE_SLIDER s{item, 0, "", hover, min, max, step, PSF_U16, 1.0f, 0};
    t_gadget *g = ScrollBar(w, s, x, y, width);
    if (T_SCROLLBAR *bar = BarOf(g)) {
        bar->extra = ShowScrollBarValue;
    }
    return g;
}

}  // namespace

// ---- documents -----------------------------------------------------------------------------------------

T_PARTICULE_DOC *FindParticuleDoc(t_Window *window)
{
    if (!IsWindow(window)) {
        return nullptr;
    }
    // The main window's handler has the same name, and its record also begins with a handler and a
    // window pointer, so the pointer test alone would accept it. The comparison with the main
    // window's name is what tells the two apart; a document's window must therefore never carry
    // that name.
    auto *doc = reinterpret_cast<T_PARTICULE_DOC *>(FindNode(window->handlers.head, PARTICULE_HANDLER));
    return doc != nullptr && doc->window == window && window->node.name != nullptr &&
                   std::strcmp(window->node.name, PARTICULE_MAIN_NAME) != 0
               ? doc
               : nullptr;
}

// The window flag and the record's byte are set together. AskAndClose decides by the record's byte
// whether to ask.
void MarkParticuleDoc(T_PARTICULE_DOC *doc)
{
    doc->modified = 1;
    doc->window->state |= WS_MODIFIED;
}

std::vector<t_Particule_base *> SelectedParticules(T_PARTICULE_DOC *doc)
{
    std::vector<t_Particule_base *> out;
    T_LIST_BOX *lb = doc->list != nullptr ? GetListBox(doc->list) : nullptr;
    if (lb == nullptr) {
        return out;
    }
    t_Node *p = doc->particules.head;
    // Walks the rows and the systems in step, so it is right only while the box mirrors the list.
    // After adding or removing a system, call RefreshParticuleList before relying on this. The
    // loop ends at the shorter of the two; a node without a successor is the list's end marker,
    // not an entry.
    for (t_Node *n = lb->contents.head; n->succ != nullptr && p->succ != nullptr; n = n->succ, p = p->succ) {
        if ((reinterpret_cast<T_LISTBOX_ENTRY *>(n)->flags & LISTENTRY_SELECTED) != 0) {
            out.push_back(reinterpret_cast<t_Particule_base *>(p));
        }
    }
    return out;
}

t_Window *CreateParticuleDocWindow(t_Window *main)
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (!IsWindow(main) || manager == nullptr) {
        return nullptr;
    }
    T_WINDOWOBJINIT init{};
    init.x = kDocX, init.y = kDocY, init.w = kDocW, init.h = kDocH;
    init.flags = kDocFlags;
    init.idcmp = kDocMask;
    init.icon_bank = main->iconbank;
    init.message = ParticuleDocMsg;
    init.parent = main;
    auto *window = static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>(PARTICULE_HANDLER), &init));
    // The pane and the preview are gadgets, so a window without its gadget handler is of no use
    // and is removed again.
    if (!IsWindow(window) || NewGadgetHandler(window) == nullptr) {
        if (IsWindow(window)) {
            RemoveWindow(window);
        }
        return nullptr;
    }
    return window;
}

// Adds the document's record to the window and fills the list from the file, if there is one. It
// makes no gadgets and no control handler; OpenParticuleDocument does that afterwards, when the
// list is complete. On null the caller removes the window.
T_PARTICULE_DOC *NewParticuleDocRecord(t_Window *window, const char *path)
{
    T_PARTICULE_TOOL *t = FindParticuleTool(window->parent);
    auto *doc = reinterpret_cast<T_PARTICULE_DOC *>(NewHandler(&window->handlers, DocCmd, DocRefresh, PARTICULE_HANDLER,
                                                                10, sizeof(T_PARTICULE_DOC),
                                                                reinterpret_cast<uintptr_t>(window)));
    if (doc == nullptr || t == nullptr) {
        return nullptr;
    }
    doc->window = window;
    doc->main = window->parent;
    doc->saved = new std::vector<uint32_t>();
    doc->chucks = NewParticuleChucks();
    doc->colour = 0xFF000000u;
    InitList(&doc->particules, "Particules", RemoveParticuleBase, 0);
    AimParticuleCamera(&doc->context, PARTICULE_CAMERA_DISTANCE);
    if (path != nullptr && path[0] != 0 && FileExists(path) == 0) {
        // A stored name that is no file (a document never saved) is opened as nothing:
        // an empty document of that name, without a file to save to.
        AllocString(path, &doc->name);
    } else if (path != nullptr && path[0] != 0) {
        // From here on the document has a file of its own, so a save at closing goes straight to
        // it and does not ask for a name.
        doc->hasfile = 1;
        AllocString(path, &doc->name);
        SetAppPathFromName(t->state, path);
        // Textures named in the script are looked up below the game's folder, so the root must be
        // in place before the load.
        GameTextureRoot root;
        LoadParticules(nullptr, path, &doc->particules);
    } else {
        char name[64];
        // The counter is raised before use: the first unnamed document of a run is "New Document
        // 1".
        std::snprintf(name, sizeof(name), "New Document %u", unsigned(++t->toolstate->counter));
        AllocString(name, &doc->name);
    }
    char copy[512];
    std::snprintf(copy, sizeof(copy), "%s", doc->name.text != nullptr ? doc->name.text : "");
    std::snprintf(doc->title, sizeof(doc->title), "%s", GetPathPartial(copy));
    // The window borrows the record's buffer as its name. DocCmd gives it a constant name before
    // the record is freed.
    window->node.name = doc->title;
    return doc;
}

// Builds a complete document in a fixed order: window, record with the loaded list, pane and
// preview, current system, list and values, then the control handler. Last come the entries that
// tie it to the tool, namely the node in docs, the setup object and the current document.
t_Window *OpenParticuleDocument(t_Window *main, const char *path, uint16_t pane, uint32_t sections)
{
    T_PARTICULE_TOOL *t = FindParticuleTool(main);
    if (t == nullptr) {
        return nullptr;
    }
    t_Window *window = CreateParticuleDocWindow(main);
    T_PARTICULE_DOC *doc = window != nullptr ? NewParticuleDocRecord(window, path) : nullptr;
    if (doc == nullptr) {
        if (window != nullptr) {
            RemoveWindow(window);
        }
        return nullptr;
    }
    // Set before the pane is built, because FillPane reads it to decide which sections are
    // unfolded. Unknown bits from a stored state are dropped.
    doc->sections = sections & PARTICULE_SECTION_ALL;
    SetParticulePaneFlags(window, pane);
    // Counted from 1, so this is the first system, the same one that row 0 selects in the list
    // below. An empty document gives null, and the pane is then shown disabled.
    doc->current = GetParticuleBase(&doc->particules, 1);
    if (doc->current != nullptr) {
        std::snprintf(doc->namefield, sizeof(doc->namefield), "%s", doc->current->node.name);
    }
    RefreshParticuleList(window, false);
    if (doc->list != nullptr && doc->current != nullptr) {
        SetListBoxEntry(doc->list, 0);
    }
    RefreshParticulePane(window);
    {
        // Held until the owner is set, so the first control pass sees a finished handler whose
        // semaphore and list are in place.
        ControlListLock lock;
        doc->control = NewParticuleControl(&doc->particules);
        if (doc->control != nullptr) {
            doc->control->owner = doc;
        }
    }
    auto *node = static_cast<T_PARTICULE_DOC_NODE *>(AllocMemC(sizeof(T_PARTICULE_DOC_NODE)));
    if (node != nullptr) {
        node->node.name = AllocString(doc->name.text, &node->name);
        node->window = window;
        AddTail(&t->docs, &node->node);
        doc->docnode = node;
    }
    // The id links the window to its object in the tool setup; CloseParticuleDoc finds that object
    // again by this number.
    doc->id = t->toolstate->nextid++;
    AddToolSetupObject(t->setup, window, 0, doc->id);
    ISetActiveWindow(window);
    MakeCurrentDoc(doc);
    return window;
}

void SetParticulePaneFlags(t_Window *window, uint16_t pane)
{
    T_PARTICULE_DOC *doc = FindParticuleDoc(window);
    if (doc == nullptr) {
        return;
    }
    doc->pane = uint16_t(pane & (PARTICULE_PANE_SMALL | PARTICULE_PANE_RIGHT));
    // This also removes the old preview, so BuildPreview must follow it. The user size is
    // recalculated once both are in place.
    BuildParticulePane(window);
    BuildPreview(doc);
    RecalcUserSize(window);
}

void BuildParticulePane(t_Window *window)
{
    T_PARTICULE_DOC *doc = FindParticuleDoc(window);
    if (doc == nullptr || window->gadgets == nullptr) {
        return;
    }
    RemoveGadgetIf(window, &doc->combo);
    RemoveGadgetIf(window, &doc->preview);
    // The list box was a child of the combo and went with it; the pointer must not be used until
    // FillPane sets it again.
    doc->list = nullptr;
    const T_RPOS u = UserArea(window);
    const int16_t width = PaneWidth(doc);
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_COMBO;
    g.x = (doc->pane & PARTICULE_PANE_RIGHT) != 0 ? int16_t(u.w - width) : 0;
    g.y = 0, g.base_width = uint16_t(width), g.base_height = uint16_t(std::max<int>(u.h, 16));
    g.item_code = PITEM_PANE;
    g.flags = GADGET_FLAGS_VERTICAL | GADGET_FLAGS_SOLID;
    auto *combo = static_cast<T_COMBO *>(CreateObject(&window->gadgets->handler, const_cast<char *>("Combo"), &g));
    if (combo == nullptr) {
        return;
    }
    doc->combo = combo->owner;
    // From here new gadgets go into the combo instead of the window. The previous list must be
    // restored before returning, or the preview, which is built next, would become a child of the
    // pane.
    SaveSetGadgetList(window->gadgets, &combo->children);
    FillPane(doc, width);
    // Measured after filling, since the scrolling area depends on the children.
    UpdateComboUserArea(combo->owner);
    RestoreGadgetList(window->gadgets);
}

// Brings the controls in line with the current system without rebuilding any of them: colours,
// slider positions, blend row and the enabled state. Call it after doc->current or its values were
// changed by something other than the control itself.
void RefreshParticulePane(t_Window *window)
{
    T_PARTICULE_DOC *doc = FindParticuleDoc(window);
    if (doc == nullptr || doc->combo == nullptr) {
        return;
    }
    ColoursFromSystem(doc);
    auto *combo = static_cast<T_COMBO *>(doc->combo->typedata);
    const bool on = doc->current != nullptr;
    for (t_Node *n = combo->children.head; n->succ != nullptr; n = n->succ) {
        auto *g = reinterpret_cast<t_gadget *>(n);
        // The name field and the list stay usable without a current system, since they are the
        // ways to create or pick one. Labels are left alone.
        if (g->itemcode != PITEM_NAME && g->itemcode != PITEM_LIST && g->type != GADGET_TYPE_TEXT) {
            Enable(g, on);
        }
        if (!on) {
            continue;
        }
        if (const T_PARTICULE_SLIDER *s = FindParticuleSlider(g->itemcode); s != nullptr && BarOf(g) != nullptr) {
            BarOf(g)->position = ParticuleSliderValue(*s, doc->current);
        } else if (g->itemcode == PITEM_BLEND) {
            UpdateDropBox(g, std::min<uint32_t>(doc->current->blend, 1));
        }
    }
    // Open attach and image group windows show the same system and refresh themselves on this
    // message. The alpha popup is created without a parent and is not reached.
    for (t_Node *c = window->children.head; c->succ != nullptr; c = c->succ) {
        SendWindowMessage(reinterpret_cast<t_Window *>(c), 0, ACT_INTERNAL_REBUILD, nullptr);
    }
}

void SaveListSelection(t_Window *window)
{
    T_PARTICULE_DOC *doc = FindParticuleDoc(window);
    T_LIST_BOX *lb = doc != nullptr && doc->list != nullptr ? GetListBox(doc->list) : nullptr;
    if (lb == nullptr) {
        return;
    }
    // Stores row numbers, not systems, in ascending order. They stay meaningful only while no
    // system before them is removed.
    doc->saved->clear();
    uint32_t i = 0;
    for (t_Node *n = lb->contents.head; n->succ != nullptr; n = n->succ, i++) {
        if ((reinterpret_cast<T_LISTBOX_ENTRY *>(n)->flags & LISTENTRY_SELECTED) != 0) {
            doc->saved->push_back(i);
        }
    }
}

void RestoreListSelection(t_Window *window)
{
    T_PARTICULE_DOC *doc = FindParticuleDoc(window);
    T_LIST_BOX *lb = doc != nullptr && doc->list != nullptr ? GetListBox(doc->list) : nullptr;
    if (lb == nullptr) {
        return;
    }
    // Rows that no longer exist are skipped, so a list that has become shorter does no harm.
    for (uint32_t index : *doc->saved) {
        if (T_LISTBOX_ENTRY *e = GetListBoxEntry(lb, int32_t(index))) {
            SetListEntrySelected(&e->node, 1);
        }
    }
}

// Refills the box from the systems and selects the remembered rows again. With keep false the
// present selection is saved first; with keep true the caller has already saved or cleared it, as
// after a pane rebuild or a deletion.
void RefreshParticuleList(t_Window *window, bool keep)
{
    T_PARTICULE_DOC *doc = FindParticuleDoc(window);
    if (doc == nullptr || doc->list == nullptr) {
        return;
    }
    if (!keep) {
        SaveListSelection(window);
    }
    RefreshListBoxEntries(&doc->particules, doc->list);
    RestoreListSelection(window);
}

void TakeParticuleName(T_PARTICULE_DOC *doc, bool shift)
{
    if (doc->namefield[0] == 0) {
        return;
    }
    if (shift && doc->current != nullptr) {
        DocLock lock(doc);
        // The node's name pointer must follow the string, because AllocString may put the text
        // elsewhere; both change under the lock.
        doc->current->node.name = AllocString(doc->namefield, &doc->current->name);
    } else {
        t_Particule_base *found = nullptr;
        for (t_Node *n = doc->particules.head; n->succ != nullptr; n = n->succ) {
            // The comparison is exact, including case, and the first match wins. "Smoke" typed
            // when only "smoke" exists makes a second system.
            if (n->name != nullptr && std::strcmp(n->name, doc->namefield) == 0) {
                found = reinterpret_cast<t_Particule_base *>(n);
                break;
            }
        }
        if (found == nullptr) {
            DocLock lock(doc);
            found = NewParticuleBase(&doc->particules, doc->namefield);
        }
        doc->current = found;
    }
    MarkParticuleDoc(doc);
    RefreshParticuleList(doc->window, false);
    RefreshParticulePane(doc->window);
}

uint32_t ParticuleDocMsg(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_PARTICULE_DOC *doc = FindParticuleDoc(window);
    if (doc == nullptr) {
        return 0;
    }
    switch (message) {
    case ACT_GAIN_CONTEXT:
        MakeCurrentDoc(doc);
        return 0;
    case ACT_KEY: {
        T_PARTICULE_TOOL *t = ToolOf(doc);
        return t != nullptr ? ExecuteAppCommand(t->state, nullptr, static_cast<T_KEY_MSG *>(data)) : 0;
    }
    case ACT_WINDOW_RESIZE:
        // The gadgets are not touched here but on the next handler pass: replacing the pane inside
        // a message could free the very gadget that sent it.
        doc->rebuild = 1;
        return 0;
    case ACT_RECEIVE_OBJECT:
        DropOnDoc(doc, item, data);
        return 1;
    case ACT_FIRSTTIME_RUN:
        doc->rebuild = 1;
        return 0;
    case ACT_TERMINATE:
        AskAndClose(doc);
        return 1;
    case ACT_REQUESTER_PREVIEW:
        // Items 3 to 8 are the six state colours as numbered by OpenColourSelector.
        if (item >= 3 && item <= 8) {
            TakeSelectorColour(doc, item, false);
        }
        return 0;
    case ACT_REQUESTER_OK:
        if (item >= 3 && item <= 8) {
            TakeSelectorColour(doc, item, true);
        } else if (item == kTextureSelector) {
            TakeTexture(doc, static_cast<T_FILE_SELECTOR *>(data));
        }
        return 0;
    case APP_MENU_MESSAGE:
        switch (item) {
        case PITEM_SMALL:
            doc->pane ^= PARTICULE_PANE_SMALL;
            doc->rebuild = 1;
            return 1;
        case PITEM_RIGHT:
            doc->pane ^= PARTICULE_PANE_RIGHT;
            doc->rebuild = 1;
            return 1;
        case PITEM_MATERIAL:
            OpenTextureSelector(doc);
            return 1;
        case PITEM_GROUP:
            OpenImageGroupWindow(window);
            return 1;
        case PITEM_PREVIEW:
            // A stored background, given back by the tool state.
            SetParticuleBackground(doc, static_cast<const char *>(data));
            return 1;
        default:
            return 0;
        }
    default:
        break;
    }
    // Messages from 0x8000 up that no case took end here. Below that, data is treated as the
    // gadget that sent the event.
    if (message >= 0x8000) {
        return 0;
    }
    auto *g = static_cast<t_gadget *>(data);
    if (item == PITEM_NAME) {
        TakeParticuleName(doc, (_IntBase.keyqualifier & QUAL_SHIFT) != 0);
        return 1;
    }
    if (item == PITEM_LIST) {
        OnListPick(doc);
        return 1;
    }
    if (item >= PITEM_SECTION && item < PITEM_SECTION + 5) {
        // Flips the section's bit: item 0xB002 gives 1 << 2 = 4, the emit section. The button
        // itself is part of the pane, so the rebuild waits for the next pass.
        doc->sections ^= 1u << (item - PITEM_SECTION);
        doc->rebuild = 1;
        return 1;
    }
    if (item >= PITEM_COLOUR && item < PITEM_COLOUR + 6) {
        OnColourGadget(doc, item - PITEM_COLOUR, message, g);
        return 1;
    }
    if (item == PITEM_BLEND) {
        OnBlend(doc, g);
        return 1;
    }
    if (const T_PARTICULE_SLIDER *s = FindParticuleSlider(item)) {
        OnSlider(doc, *s, g);
        return 1;
    }
    return 0;
}

// Closes without asking; AskAndClose is the way in that puts the question. The tool's references
// are cleared while the record still exists, since the id and the docs node are read from it.
void CloseParticuleDoc(t_Window *window, T_PARTICULE_TOOL *tool)
{
    T_PARTICULE_DOC *doc = FindParticuleDoc(window);
    if (doc == nullptr) {
        return;
    }
    if (tool != nullptr) {
        if (T_TOOL_SETUP_OBJECT *o = FindToolSetupObject(tool->setup, TSK_WINDOW, doc->id)) {
            // The setup entry stays but no longer points to the window that is about to go.
            o->object = nullptr;
        }
        if (tool->currentdoc == window) {
            tool->currentdoc = nullptr;
            tool->hover[0] = 0;
        }
        if (doc->docnode != nullptr) {
            tool->docs.freefunc(&doc->docnode->node);
            doc->docnode = nullptr;
        }
    }
    // The control handler goes before the list it steps.
    FreeDoc(doc);
    RemoveWindow(window);
}

void DeleteCurrentParticule(t_Window *window)
{
    T_PARTICULE_DOC *doc = FindParticuleDoc(window);
    if (doc == nullptr || doc->current == nullptr) {
        return;
    }
    SaveListSelection(window);
    {
        DocLock lock(doc);
        // Other systems may be attached to this one. Their pointers are cleared in the same lock
        // as the removal, so no pass can follow one to freed memory.
        ForgetParticuleTarget(&doc->particules, doc->current);
        RemoveParticuleBase(&doc->current->node);
    }
    doc->current = nullptr;
    // Row numbers after the removed system have shifted, so the old selection would hit the wrong
    // systems. Passing keep = true below stops the refresh from saving it again from the box.
    doc->saved->clear();
    RefreshParticuleList(window, true);
    RefreshParticulePane(window);
    MarkParticuleDoc(doc);
}

// Puts the handler on the global control list, where ControlRefresh runs it. The semaphore and the
// list are set only after the handler is linked, so the caller must hold ControlListLock across
// this call.
T_PARTICULE_CONTROL *NewParticuleControl(t_List *list)
{
    auto *c = reinterpret_cast<T_PARTICULE_CONTROL *>(NewHandler(&_IntBase.controllist, ControlCmd, ControlRefresh,
                                                                  "particule base", kControlPri,
                                                                  sizeof(T_PARTICULE_CONTROL),
                                                                  reinterpret_cast<uintptr_t>(list)));
    if (c != nullptr) {
        InitSemaphore(&c->sem, "particule base");
        c->list = list;
    }
    return c;
}

void EmitParticulePreview(T_PARTICULE_DOC *doc)
{
    for (t_Particule_base *d : SelectedParticules(doc)) {
        // The clock is asked before the lock is taken, so a system that is not yet due costs no
        // wait. The lock is taken per element and released before DrawParticulePreview takes its
        // own for the drawing.
        if (ParticuleChuckDue(doc->chucks, d)) {
            DocLock lock(doc);
            const fvector origin{0, 0, 0};
            NewParticuleElement(d, &origin, &origin, d->count, 0);
        }
    }
}

void DrawParticulePreview(t_Window *, t_gadget *gadget)
{
    auto *doc = reinterpret_cast<T_PARTICULE_DOC *>(gadget->userdata);
    if (doc == nullptr || _LimnerBase.display == nullptr) {
        return;
    }
    const T_RPOS r{gadget->screen.x, gadget->screen.y, int16_t(gadget->width), int16_t(gadget->height)};
    SetClip(r.x, r.y, int16_t(r.x + r.w), int16_t(r.y + r.h));
    SetViewportRect(r.x, r.y, r.x + r.w, r.y + r.h);
    // Depth is switched on for the clear and off again afterwards, so the background image and
    // what follows are drawn without it.
    SetDepthBufferMode(1);
    ClearColourAndDepth(doc->colour);
    SetDepthBufferMode(0);
    if (doc->backraster != nullptr) {
        WriteRasterClipped(doc->backraster, r.x, r.y, &r);
    }
    SetConsoleColour(ContrastColourI(0xFFFFFFFFu, doc->colour));
    Set3DContextFromRpos(&r, &doc->context);
    SetActive3DContext(&doc->context, nullptr);
    // The desktop's last fog would darken the systems: the preview has none.
    SetDeviceFogMode(0);
    SetLightingMode(0);
    SetSamplerMipFilter(0, 0);   // the sprites have one level
    // New elements are added before the list is drawn, so a launch shows in the same frame.
    EmitParticulePreview(doc);
    {
        DocLock lock(doc);
        DisplayParticuleSystem(&doc->particules, nullptr);
    }
    // The desktop's 2D pass after it must not sample the last sprite.
    SetActiveTexture(0, nullptr);
}

t_Window *OpenAttachWindow(t_Window *window)
{
    T_PARTICULE_DOC *doc = FindParticuleDoc(window);
    if (doc == nullptr) {
        return nullptr;
    }
    // One attach window per document: a second request only brings the open one to the front.
    // AttachMsg clears the pointer when the window closes.
    if (doc->attach != nullptr) {
        ISetActiveWindow(doc->attach);
        return doc->attach;
    }
    t_Window *w = SmallWindow(window, "Particule Attach", 280, 234, AttachMsg);
    if (w == nullptr) {
        return nullptr;
    }
    Label(w, "Attach to", 4, 4);
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_LIST_BOX;
    g.x = 4, g.y = 18, g.base_width = 260, g.base_height = 120;
    g.item_code = kAttachList;
    g.icon = LISTENTRY_NO_ICON;
    g.init_val = -1;
    Make(w, "List Box", g);
    g = T_GADGETOBJECTINIT{};
    g.type = GADGET_TYPE_DROP_BOX;
    g.x = 4, g.y = 144, g.base_width = 120, g.base_height = 16;
    g.item_code = kAttachSlot;
    g.icon = LISTENTRY_NO_ICON;
    g.init_val = -1;
    g.hover_text = "Condition";
    t_gadget *drop = Make(w, "DropBox", g);
    if (T_DROP_BOX *db = drop != nullptr ? GetDropBox(drop) : nullptr) {
        // The row number is the index into the system's attach array: 0 for periodic, 1 for life
        // end.
        for (const char *text : {"Periodic", "Life end"}) {
            T_GADGETOBJECTINIT e{};
            e.type = GADGET_TYPE_DROP_BOX;
            e.entry_list = db;
            e.icon = LISTENTRY_NO_ICON;
            CreateObject(&w->gadgets->handler, const_cast<char *>(text), &e);
        }
        UpdateDropBox(drop, 0);
    }
    SmallBar(w, kAttachPeriod, 4, 168, 230, 0, 128, 1, "Period launch time");
    RefreshAttach(w, doc);
    doc->attach = w;
    return w;
}

t_Window *OpenImageGroupWindow(t_Window *window)
{
    T_PARTICULE_DOC *doc = FindParticuleDoc(window);
    if (doc == nullptr) {
        return nullptr;
    }
    t_Window *w = SmallWindow(window, "Image Group control", 357, 199, GroupMsg);
    if (w == nullptr) {
        return nullptr;
    }
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_USER;
    g.x = 4, g.y = 4, g.base_width = 335, g.base_height = 112;
    g.item_code = kGroupImages;
    g.action = ACTION_NONE;
    g.flags = GADGET_FLAGS_SOLID;
    g.words[3] = reinterpret_cast<uintptr_t>(DrawGroupImages);
    Make(w, "Images", g);
    Label(w, "From", 4, 120);
    // The range of 0 to 1 is a placeholder; RefreshGroup sets the maximum to the texture's number
    // of images.
    SmallBar(w, kGroupFrom, 60, 120, 120, 0, 1, 1, nullptr);
    Label(w, "To", 4, 136);
    SmallBar(w, kGroupTo, 60, 136, 120, 0, 1, 1, nullptr);
    Label(w, "Animation speed", 4, 152);
    SmallBar(w, kGroupSpeed, 120, 152, 120, 1, 512, 4, nullptr);
    g = T_GADGETOBJECTINIT{};
    g.type = GADGET_TYPE_DROP_BOX;
    g.x = 200, g.y = 120, g.base_width = 120, g.base_height = 16;
    g.item_code = kGroupMode;
    g.icon = LISTENTRY_NO_ICON;
    g.init_val = -1;
    t_gadget *drop = Make(w, "DropBox", g);
    if (T_DROP_BOX *db = drop != nullptr ? GetDropBox(drop) : nullptr) {
        // The row number is stored as animmode by GroupMsg, so the order of the texts is part of
        // the data.
        for (const char *text : {"None", "Once", "Loop", "Ping-Pong", "Random"}) {
            T_GADGETOBJECTINIT e{};
            e.type = GADGET_TYPE_DROP_BOX;
            e.entry_list = db;
            e.icon = LISTENTRY_NO_ICON;
            CreateObject(&w->gadgets->handler, const_cast<char *>(text), &e);
        }
    }
    for (const auto &[item, text, x] : {std::tuple{kGroupOk, "Ok", int16_t(180)}, std::tuple{kGroupCancel, "Cancel", int16_t(264)}}) {
        g = T_GADGETOBJECTINIT{};
        g.type = GADGET_TYPE_BUTTON;
        g.x = x, g.y = 172, g.base_width = 80, g.base_height = 15;
        g.item_code = item;
        Make(w, text, g);
    }
    RefreshGroup(w, doc);
    doc->group = w;
    return w;
}

t_Window *OpenAlphaPopup(t_Window *window, t_gadget *gadget, int16_t width, int32_t value, int32_t minimum,
                         int32_t maximum, int32_t step, int16_t height)
{
    if (gadget == nullptr) {
        return nullptr;
    }
    const T_RPOS screen = _LimnerBase.display != nullptr ? _LimnerBase.display->screen : T_RPOS{0, 0, 640, 480};
    const int16_t h = int16_t(height + 8);
    // Centred under the gadget: for a gadget at 100 that is 40 wide and a popup of 128, x is 100 +
    // 20 - 64 = 56.
    int16_t x = int16_t(gadget->screen.x + gadget->screen.w / 2 - width / 2);
    int16_t y = int16_t(gadget->screen.y + gadget->screen.h);
    // Moves above the gadget when there is no room below. On a 480 high screen a gadget at 460, 14
    // high, would put a 22 high popup at 474 to 496, so it goes to 460 - 22 = 438.
    if (y + h > screen.y + screen.h) {
        y = int16_t(gadget->screen.y - h);
    }
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (manager == nullptr) {
        return nullptr;
    }
    T_WINDOWOBJINIT init{};
    init.x = x, init.y = y, init.w = width, init.h = h;
    init.flags = WF_BORDER | WF_IN_FRONT;
    init.idcmp = IDCMP_LOOSE_CONTEXT | IDCMP_TERMINATE;
    init.message = PopupMsg;
    auto *w = static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>("Popup gad"), &init));
    if (!IsWindow(w) || NewGadgetHandler(w) == nullptr) {
        return nullptr;
    }
    auto *small = reinterpret_cast<T_SMALL_WINDOW *>(NewHandler(&w->handlers, nullptr, nullptr, "Particule child", 0,
                                                              sizeof(T_SMALL_WINDOW), reinterpret_cast<uintptr_t>(w)));
    if (small != nullptr) {
        small->doc = window;
    }
    T_PARTICULE_SLIDER s{1, 0, "", nullptr, minimum, maximum, step, PSF_U16, 1.0f, 0};
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_SCROLLBAR;
    g.flags = GADGET_FLAGS_HORIZONTAL | GADGET_FLAGS_REPORT_DRAG | GADGET_FLAGS_FIXED_THUMB;
    g.x = 2, g.y = 2, g.base_width = uint16_t(width - 8), g.base_height = uint16_t(height);
    g.item_code = s.item;
    g.min = minimum, g.max = maximum, g.step = step;
    g.mark_width = 1;
    // The start value is brought into the range, which needs minimum not above maximum.
    g.init_val = std::clamp(value, minimum, maximum);
    Make(w, "Temp Gad", g);
    ISetActiveWindow(w);
    if (T_PARTICULE_DOC *doc = FindParticuleDoc(window)) {
        doc->popup = w;
    }
    return w;
}

t_Window *NewParticuleFileSelector(T_FILE_REQUESTER_INIT *init, const std::vector<const char *> &patterns,
                                   uint32_t index)
{
    t_List list;
    InitList(&list, "Patterns", DelNameNode, 0);
    for (const char *p : patterns) {
        NewNameTail(&list, p, nullptr);
    }
    init->patterns = &list;
    // The selector counts patterns from 1. With four patterns an index of 9 becomes min(9, 3) + 1
    // = 4, the last one. The list must not be empty: size() - 1 would wrap round and the lookup
    // below would read past the end.
    init->patternindex = std::min<size_t>(index, patterns.size() - 1) + 1;
    init->pattern = patterns[init->patternindex - 1];
    t_Window *made = NewFileSelector(init);
    init->patterns = nullptr;   // the selector's box keeps its own texts
    EmptyList(&list, 0);
    return made;
}

std::vector<const char *> ParticuleTexturePatterns()
{
    return {"*.tex", "*.tga", "*.bmp", "*.jpg"};
}

uint32_t ParticuleTexturePattern(const char *texturename)
{
    const char *dot = texturename != nullptr ? std::strrchr(texturename, '.') : nullptr;
    const std::vector<const char *> patterns = ParticuleTexturePatterns();
    for (uint32_t i = 0; dot != nullptr && i < patterns.size(); i++) {
        // Skips the star, so the extensions are compared with their dots and without regard to
        // case: "fire.TGA" matches "*.tga" and gives 1. A missing name, a missing dot or an
        // unknown extension gives 0, the texture banks.
        if (StrEqualNoCase(dot, patterns[i] + 1)) {
            return i;
        }
    }
    return 0;
}

bool SetParticuleBackground(T_PARTICULE_DOC *doc, const char *path)
{
    if (doc == nullptr || !OpenBackgroundImage("Particules", path, &doc->background, &doc->backgroundname)) {
        return false;
    }
    // Scaled at once for the present preview; after a resize DocRefresh scales again from the
    // original image.
    ScaleBackground(doc);
    return true;
}
