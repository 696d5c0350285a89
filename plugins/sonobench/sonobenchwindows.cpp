// Sonobench's other windows: the sound selector's modes, "New bank", the reverb window, and
// the bank saves.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "application/toolsetup.h"
#include "exec/log.h"
#include "exec/resources.h"
#include "gadget/creategadget.h"
#include "gadget/gadget.h"
#include "intuition/intuition.h"
#include "intuition/msgbox.h"
#include "intuition/window.h"
#include "plugins/sonobench/sonobench.h"

namespace {

// Runs the sound selector, the New bank window and the reverb window around the tool's main
// window, and saves the current bank. The two small windows come from one builder, and their
// handles sit in the T_SONOBENCH record; their message functions act only while the handle there
// matches. The selector makes a file current as soon as it is previewed, while keptsample and
// keptbank remember what was current before, so that a cancel can go back to it. The reverb window
// follows the sound unit: ApplySonobenchReverb writes one setting to it, then ShowSonobenchReverb
// reads the unit back into the gadgets.
constexpr uint32_t kSmallFlags = WF_CLOSE | WF_TITLE | WF_MOVE | WF_BORDER | WF_CHILD;
constexpr uint32_t kSmallMask = IDCMP_TERMINATE;
const char *const kSampleTypes[] = {"*.wav", nullptr};
const char *const kBankTypes[] = {"*.sbk", nullptr};
// The selector's mode is stored in t->selectormode when it opens and decides there and in
// SonobenchSelectorMessage which folder, file types and loader are used.
constexpr uint32_t kModeSample = 0, kModeAdd = 1, kModeBank = 2;

// The text gadget gets no item code, so it cannot be told apart by one later; ShowSonobenchReverb
// finds its changing label by the text instead.
t_gadget *Label(t_Window *window, const char *text, int16_t x, int16_t y)
{
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_TEXT;
    g.flags = GADGET_FLAGS_PASSIVE;
    g.x = x, g.y = y;
    return CreateGadget(window, text, g);
}

// Builds a child of the main window, with x and y counted from that window's position. A window
// whose gadget handler cannot be made is removed again, so the caller gets either one ready for
// gadgets or nullptr.
t_Window *SmallWindow(T_SONOBENCH *t, const char *name, int16_t x, int16_t y, int16_t w, int16_t h,
                      t_WindowMessage message)
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (manager == nullptr) {
        return nullptr;
    }
    T_WINDOWOBJINIT init{};
    init.x = int16_t(t->window->pos.x + x), init.y = int16_t(t->window->pos.y + y), init.w = w, init.h = h;
    init.flags = kSmallFlags;
    init.idcmp = kSmallMask;
    init.icon_bank = t->window->iconbank;
    init.message = message;
    init.parent = t->window;
    auto *window = static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>(name), &init));
    if (!IsWindow(window) || NewGadgetHandler(window) == nullptr) {
        if (IsWindow(window)) {
            RemoveWindow(window);
        }
        return nullptr;
    }
    return window;
}

void CopyFolder(char *dest, const char *folder)
{
    // A folder that does not fit the block keeps the one before.
    const size_t n = std::strlen(folder);
    // The 2 is for an added backslash and the terminator: "C:\A" has n = 4 and takes 6 bytes with
    // both. The test comes before the copy, so dest is either written whole or left alone.
    if (n + 2 > SONOBENCH_TEXT) {
        return;
    }
    std::memcpy(dest, folder, n + 1);
    // An empty folder stays empty; a backslash on its own would name the root.
    if (n > 0 && folder[n - 1] != '\\') {
        dest[n] = '\\', dest[n + 1] = 0;
    }
}

void ReleasePreviews(T_SNDSEL *selector)
{
    SetSoundSelPreviewSample(selector, nullptr);
    SetSoundSelPreviewBank(selector, nullptr);
}

// The remembered sample or bank current again, and let go.
void RestoreKept(T_SONOBENCH *t)
{
    // The sample is tried first, then the bank; with neither, a null sample clears what a preview
    // made current. The holds are let go only afterwards, so the object is still held while it is
    // made current again.
    if (t->keptsample != nullptr) {
        SetSonobenchSample(t, t->keptsample);
    } else if (t->keptbank != nullptr) {
        SetSonobenchBank(t, t->keptbank);
    } else {
        SetSonobenchSample(t, nullptr);
    }
    SonobenchHold<t_Sample>(&t->keptsample, nullptr);
    SonobenchHold<T_SAMPLE_BANK>(&t->keptbank, nullptr);
}

void Refused(T_SONOBENCH *t, T_SNDSEL *selector)
{
    const char *name = selector->state != nullptr ? selector->state->name : "";
    char text[FILESEL_NAME_SIZE + 64];
    // The text is cut to the buffer if it is too long; the 64 extra bytes leave room for the 37
    // characters after the name.
    std::snprintf(text, sizeof(text), "%s is not a WAV file this tool can play", name);
    NewMsgBox(t->window, SONOBENCH_NAME, text, 0, 0, nullptr);
}

// ---- New bank -------------------------------------------------------------------------------------

uint32_t NewBankMsg(t_Window *window, uint32_t item, uint32_t message, void *)
{
    T_SONOBENCH *t = FindSonobench(window);
    // A window the record no longer names gets no answer, which also covers messages that arrive
    // while it is being removed.
    if (t == nullptr || t->newbank != window) {
        return 0;
    }
    if (message == ACT_TERMINATE || (item == SONO_NEWBANK_CANCEL && message == ACT_LMOUSE_UP)) {
        // Cleared before the removal, so that a message sent by RemoveWindow fails the test above
        // and cannot remove the window a second time.
        t->newbank = nullptr;
        RemoveWindow(window);
        return 1;
    }
    if (item == SONO_NEWBANK_CREATE && message == ACT_LMOUSE_UP) {
        // The message counts as handled even if no bank was made; the window then stays open with
        // the wrong fields marked.
        CreateSonobenchBank(t);
        return 1;
    }
    return 0;
}

// Sets or clears only the marked bit and leaves the gadget's other flags as they are, so the same
// call also takes back a mark from an earlier try.
void Mark(t_Window *window, uint32_t item, bool wrong)
{
    if (t_gadget *g = FindGadgetByItemCode(window, item)) {
        g->flags = wrong ? (g->flags | GADGET_FLAGS_MARKED) : (g->flags & ~GADGET_FLAGS_MARKED);
    }
}

// ---- the reverb window -------------------------------------------------------------------------------

struct ReverbSlider {
    uint32_t item;
    const char *name;
    int32_t minimum, maximum, step;
};
// The order must match kReverbLabels from its second entry on, because a slider's row is its index
// plus one.
const ReverbSlider kReverbSliders[] = {
    {SONO_REV_TIME, "RTime slider", 1, 0x4000, 16},
    {SONO_REV_SIZE, "RSize slider", 0, 30, 1},
    {SONO_REV_DELAY, "Rdelay slider", 0, 4095, 16},
    {SONO_REV_FILTER, "Rev filter slider", 0, 15392, 256},
    {SONO_REV_OUT_FILTER, "out filter slider", -0x3FFF, 0, 256},
    {SONO_REV_VOLUME, "Rvol slider", 0, 0x3FFF, 16},
};
const char *const kReverbLabels[] = {"Mode :", "Rev time :", "Room size :", "Delay    :", "Rev filter :",
                                     "Output filter :", "Volume :"};
constexpr int16_t kRevLabelX = 4, kRevValueX = 92, kRevSliderX = 150, kRevRowY = 6, kRevRow = 18;

// In these two modes the time slider stands for feedback, and room size and delay get wider
// ranges.
bool FeedbackMode(uint32_t mode)
{
    return mode == 7 || mode == 8;
}

// The type is tested before the cast, because typedata is a T_SLIDER only in a slider gadget; a
// missing gadget gives nullptr too.
T_SLIDER *SliderOf(t_Window *window, uint32_t item)
{
    t_gadget *g = FindGadgetByItemCode(window, item);
    return g != nullptr && g->type == GADGET_TYPE_SLIDER ? static_cast<T_SLIDER *>(g->typedata) : nullptr;
}

uint32_t ReverbMsg(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_SONOBENCH *t = FindSonobench(window);
    if (t == nullptr || t->reverb != window) {
        return 0;
    }
    if (message == ACT_TERMINATE) {
        t->reverb = nullptr;
        RemoveWindow(window);
        return 1;
    }
    if (item == SONO_ITEM_REVERB_MODE && (message == ACT_LMOUSE_UP || message == ACT_LMOUSE_DOWN)) {
        const T_DROP_BOX *box = GetDropBox(FindGadgetByItemCode(window, item));
        // A negative index means that no entry is chosen; the message is still taken, but the unit
        // is left alone.
        if (box != nullptr && box->current >= 0) {
            ApplySonobenchReverb(t, item, box->current);
        }
        return 1;
    }
    // The test takes each code from SONO_REV_TIME to SONO_REV_VOLUME as a slider, so a new
    // slider's code has to lie between them.
    if (item >= SONO_REV_TIME && item <= SONO_REV_VOLUME && data != nullptr &&
        (message == ACT_LMOUSE_UP || message == ACT_LMOUSE_DOWN)) {
        if (T_SLIDER *s = SliderOf(window, item)) {
            ApplySonobenchReverb(t, item, s->value);
        }
        return 1;
    }
    return 0;
}

}  // namespace

// ---- the selector -------------------------------------------------------------------------------------

bool OpenSonobenchSelector(T_SONOBENCH *t, uint32_t mode)
{
    if (IsWindow(t->selector) && GetSoundSelector(t->selector) != nullptr) {
        return false;
    }
    if (mode == kModeAdd && t->bank == nullptr) {
        return false;
    }
    const char *title = mode == kModeSample ? "Open sample" : (mode == kModeAdd ? "Add sample" : "Open bank");
    const bool bank = mode == kModeBank;
    T_SNDSEL *s = NewSoundSelector(t->window, title, "Ok", bank ? t->config.bankfolder : t->config.samplefolder,
                                   bank ? "*.sbk" : "*.*", bank ? kBankTypes : kSampleTypes,
                                   bank ? 0 : t->config.selectorentry, SONO_ITEM_SELECTOR);
    if (s == nullptr) {
        return false;
    }
    t->selector = s->window;
    t->selectormode = mode;
    // Both are held before a preview can replace them. RestoreKept goes back to them on a cancel
    // or a failed load, and adding a sample finds its bank here.
    SonobenchHold<t_Sample>(&t->keptsample, t->sample);
    SonobenchHold<T_SAMPLE_BANK>(&t->keptbank, t->bank);
    return true;
}

// Returns 1 for a message it has dealt with and 0 for one from another selector or of another
// kind.
uint32_t SonobenchSelectorMessage(T_SONOBENCH *t, uint32_t message, void *data)
{
    T_SNDSEL *sel = SoundSelectorOf(data);
    if (sel == nullptr || sel->window != t->selector) {
        return 0;
    }
    const bool bank = t->selectormode == kModeBank;
    switch (message) {
    case ACT_REQUESTER_PREVIEW:
        // The earlier preview is dropped first, so a file that does not load leaves the selector
        // without one.
        ReleasePreviews(sel);
        if (bank) {
            if (T_SAMPLE_BANK *b = LoadSampleBankFromSelector(sel, SONOBENCH_OPEN_FLAGS, 0)) {
                SetSoundSelPreviewBank(sel, b);
                SetSonobenchBank(t, b);
                // The use that came with the load is given back last, after the selector and the
                // tool have been handed the bank; the sample below goes the same way.
                RemoveResource(&b->resource);
            }
        } else if (t_Sample *s = LoadSampleFromSelector(sel, SONOBENCH_OPEN_FLAGS, 0)) {
            SetSoundSelPreviewSample(sel, s);
            SetSonobenchSample(t, s);
            RemoveResource(&s->resource);
        }
        RebuildSonobenchTree(t);
        return 1;
    case ACT_REQUESTER_OK: {
        ReleasePreviews(sel);
        // The folder is remembered before the load, so the next selector starts there even if this
        // file is refused.
        CopyFolder(bank ? t->config.bankfolder : t->config.samplefolder, sel->state->folder);
        if (bank) {
            T_SAMPLE_BANK *b = LoadSampleBankFromSelector(sel, SONOBENCH_OPEN_FLAGS, 0);
            if (b != nullptr) {
                // Once the load has succeeded there is nothing to go back to, so both holds end.
                // The loaded bank is passed to KeepSonobenchResource instead of being removed as
                // after a preview.
                SonobenchHold<T_SAMPLE_BANK>(&t->keptbank, nullptr);
                SonobenchHold<t_Sample>(&t->keptsample, nullptr);
                SetSonobenchBank(t, b);
                KeepSonobenchResource(t, &b->resource);
            } else {
                // A bank that does not load brings back the earlier object without a message box;
                // only samples go through Refused.
                RestoreKept(t);
            }
        } else {
            t_Sample *s = LoadSampleFromSelector(sel, SONOBENCH_OPEN_FLAGS, 40);
            if (s == nullptr) {
                RestoreKept(t);
                Refused(t, sel);
            } else if (t->selectormode == kModeAdd && t->keptbank != nullptr) {
                // The target is the bank that was current when the selector opened, not t->bank,
                // because a preview may have made a sample current since.
                T_SAMPLE_BANK *b = t->keptbank;
                // An extra use carries the bank over the release of keptbank. If that hold were
                // the last one, the count would go from 1 to 2 and back to 1 instead of to 0. The
                // RemoveResource after SetSonobenchBank gives this use back.
                b->resource.usecount++;
                SonobenchHold<T_SAMPLE_BANK>(&t->keptbank, nullptr);
                SonobenchHold<t_Sample>(&t->keptsample, nullptr);
                AddSampleToBank(b, s);
                SetSonobenchBank(t, b);
                RemoveResource(&b->resource);
                RemoveResource(&s->resource);
            } else {
                SonobenchHold<T_SAMPLE_BANK>(&t->keptbank, nullptr);
                SonobenchHold<t_Sample>(&t->keptsample, nullptr);
                SetSonobenchSample(t, s);
                KeepSonobenchResource(t, &s->resource);
            }
        }
        // The entry is remembered for samples only, as a bank selector is opened with 0; this also
        // happens when the sample was refused.
        if (!bank) {
            t->config.selectorentry = sel->entry;
        }
        // From here the selector's messages no longer match and a new selector may open. It comes
        // after the last use of sel.
        t->selector = nullptr;
        RebuildSonobenchTree(t);
        ShowSonobenchObject(t);
        return 1;
    }
    case ACT_REQUESTER_CANCEL:
    case ACT_REQUESTER_TERMINATE:
        // Cancelling and closing end alike: the previews go, then the object from before the
        // selector is current again.
        ReleasePreviews(sel);
        RestoreKept(t);
        t->selector = nullptr;
        RebuildSonobenchTree(t);
        return 1;
    default:
        return 0;
    }
}

// ---- New bank --------------------------------------------------------------------------------------------

void OpenSonobenchNewBank(T_SONOBENCH *t)
{
    if (IsWindow(t->newbank)) {
        ISetActiveWindow(t->newbank);
        return;
    }
    t_Window *w = SmallWindow(t, "New bank", 137, 139, 126, 95, NewBankMsg);
    if (w == nullptr) {
        return;
    }
    t->newbank = w;
    // The start values are written before the gadgets are made, because the fields are given these
    // two blocks as their data.
    t->newbankname[0] = 0;
    std::snprintf(t->newbankcount, sizeof(t->newbankcount), "1");
    // Label and field on one line each: the window is small.
    Label(w, "Name :", 4, 5);
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_STRING;
    g.x = 44, g.y = 3, g.base_width = 74;
    // One less than the block, which leaves a byte for the terminator.
    g.max = SONOBENCH_TEXT - 1;
    g.words[0] = SONOBENCH_TEXT;
    g.data = t->newbankname;
    g.item_code = SONO_NEWBANK_NAME;
    CreateGadget(w, "Name", g);
    Label(w, "N samples :", 4, 25);
    // The type, the limit and words[0] carry over from the name field, so newbankcount must hold a
    // text of the same length.
    g.x = 80, g.y = 23, g.base_width = 38;
    g.data = t->newbankcount;
    g.item_code = SONO_NEWBANK_COUNT;
    CreateGadget(w, "Count", g);
    // Cleared so that the buttons do not inherit the string fields' data and limits; Cancel then
    // reuses Create's row and size.
    g = {};
    g.type = GADGET_TYPE_BUTTON;
    g.x = 4, g.y = 44, g.base_width = 54, g.base_height = 16;
    g.item_code = SONO_NEWBANK_CREATE;
    CreateGadget(w, "Create", g);
    g.x = 64;
    g.item_code = SONO_NEWBANK_CANCEL;
    CreateGadget(w, "Cancel", g);
}

// Reads the two fields' blocks, makes the bank, makes it current, selects its line and closes the
// window. It returns false with the window still open if a field is wrong or the bank cannot be
// made.
bool CreateSonobenchBank(T_SONOBENCH *t)
{
    t_Window *w = t->newbank;
    if (!IsWindow(w)) {
        return false;
    }
    uint32_t count = 0;
    const bool name = IsBankName(t->newbankname);
    const bool number = ParseBankCount(t->newbankcount, &count);
    // Both fields were checked before either is marked, so two mistakes show at once and a
    // corrected field loses its mark.
    Mark(w, SONO_NEWBANK_NAME, !name);
    Mark(w, SONO_NEWBANK_COUNT, !number);
    if (!name || !number) {
        return false;
    }
    // The third argument carries the number itself in a pointer's place, not an address: a count
    // of 2 is passed as the pointer value 2.
    auto *bank = reinterpret_cast<T_SAMPLE_BANK *>(CreateResource(
        &_SoundBase.samplebanks.list, t->newbankname, reinterpret_cast<void *>(uintptr_t(count)), 64));
    if (bank == nullptr) {
        myprintf(0, "CreateSonobenchBank: %s could not be made", t->newbankname);
        return false;
    }
    // The tree must be rebuilt before the search below, or it would have no line for the new bank.
    RebuildSonobenchTree(t);
    SetSonobenchBank(t, bank);
    KeepSonobenchResource(t, &bank->resource);
    // The new bank's line selected in the tree.
    if (auto *tree = t->tree != nullptr ? static_cast<t_Tree *>(t->tree->typedata) : nullptr) {
        auto *first = reinterpret_cast<T_TREE_ENTRY *>(tree->contents.head);
        T_TREE_ENTRY *banks = nullptr;
        // The walk ends at the list's closing node, the one without a successor, so an empty list
        // gives no match and banks stays null.
        for (t_Node *n = tree->contents.head; n->succ != nullptr; n = n->succ) {
            banks = n->name != nullptr && std::strcmp(n->name, "Sample Banks") == 0 ? reinterpret_cast<T_TREE_ENTRY *>(n)
                                                                                    : banks;
        }
        T_TREE_ENTRY *entry = nullptr;
        for (t_Node *n = banks != nullptr ? banks->children.head : nullptr; n != nullptr && n->succ != nullptr;
             n = n->succ) {
            auto *e = reinterpret_cast<T_TREE_ENTRY *>(n);
            // Compared by address, not by name, so another entry with the same text cannot be
            // taken for the new bank.
            entry = e->data == bank ? e : entry;
        }
        if (entry != nullptr) {
            // The branch is opened before the line is counted, so that the bank's entry is on show
            // when its offset is taken.
            OpenTreeBranch(banks);
            uint32_t found = 0;
            const uint32_t line = GetBranchOffset(first, entry, &found);
            // Without a line found, the old selection stays. Otherwise it is reset first and the
            // new line set after, as the other order would wipe the new one.
            if (found != 0) {
                ResetTreeEntry(tree);
                tree->current = int32_t(line);
                entry->flags |= TREE_ENTRY_SELECTED;
            }
        }
    }
    t->newbank = nullptr;
    RemoveWindow(w);
    return true;
}

// A null path saves the bank as the resource it already is; a given path saves it under that path.
// False means that there is no current bank or that the save failed.
bool SaveSonobenchBank(T_SONOBENCH *t, const char *path)
{
    if (t->bank == nullptr) {
        return false;
    }
    const uintptr_t done = path != nullptr ? SaveResourceAsSafe(&t->bank->resource, path) : SaveResource(&t->bank->resource);
    return done != 0;
}

// ---- the reverb window ------------------------------------------------------------------------------------

void OpenSonobenchReverb(T_SONOBENCH *t)
{
    if (IsWindow(t->reverb)) {
        ISetActiveWindow(t->reverb);
        return;
    }
    t_Window *w = SmallWindow(t, "Reverb", 288, 179, 242, 150, ReverbMsg);
    if (w == nullptr) {
        return;
    }
    t->reverb = w;
    for (uint32_t i = 0; i < std::size(kReverbLabels); i++) {
        Label(w, kReverbLabels[i], kRevLabelX, int16_t(kRevRowY + kRevRow * int32_t(i)));
    }
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_DROP_BOX;
    g.x = kRevValueX, g.y = int16_t(kRevRowY - 3), g.base_width = 130;
    g.item_code = SONO_ITEM_REVERB_MODE;
    if (void *box = CreateObject(&w->gadgets->handler, const_cast<char *>("Dropbox"), &g)) {
        // The entries must stay in mode order, since ReverbMsg passes the chosen entry's index on
        // as the mode number.
        for (const char *name : reverb_names) {
            T_GADGETOBJECTINIT e{};
            e.type = GADGET_TYPE_DROP_BOX;
            e.entry_list = box;
            CreateObject(&w->gadgets->handler, const_cast<char *>(name), &e);
        }
    }
    for (uint32_t i = 0; i < std::size(kReverbSliders); i++) {
        const ReverbSlider &s = kReverbSliders[i];
        // Row 0 belongs to the mode box, so the first slider's readout is at y = 6 + 18 = 24 and
        // the slider itself 2 lower.
        const int16_t y = int16_t(kRevRowY + kRevRow * int32_t(i + 1));
        g = {};
        g.type = GADGET_TYPE_TEXT;
        g.flags = GADGET_FLAGS_PASSIVE;
        g.x = kRevValueX, g.y = y;
        // The readout's code is the slider's plus 0x80, which is how ShowSonobenchReverb finds the
        // text that goes with a slider.
        g.item_code = 0x80 + s.item;
        CreateGadget(w, "", g);
        g = {};
        g.type = GADGET_TYPE_SLIDER;
        g.flags = GADGET_FLAGS_REPORT_DRAG;
        g.x = kRevSliderX, g.y = int16_t(y + 2), g.base_width = 84, g.base_height = 8;
        g.mark_width = 6, g.mark_height = 8;
        g.min = s.minimum, g.max = s.maximum, g.step = s.step;
        g.item_code = s.item;
        CreateGadget(w, s.name, g);
    }
    // Enters the window in the tool's set-up as SONO_OBJECT_REVERB.
    AddToolSetupObject(t->setup, w, TSK_WINDOW, SONO_OBJECT_REVERB);
    ShowSonobenchReverb(t);
}

// Copies the unit's present reverb into the gadgets and does nothing while the window is closed,
// so it can be called at any time.
void ShowSonobenchReverb(T_SONOBENCH *t)
{
    t_Window *w = t->reverb;
    if (!IsWindow(w)) {
        return;
    }
    T_SPU_REVERB_PARAM r{};
    r.mask = 255;
    SpuGetReverbModeParam(&r);
    const bool feedback = FeedbackMode(r.mode);
    if (T_DROP_BOX *box = GetDropBox(FindGadgetByItemCode(w, SONO_ITEM_REVERB_MODE))) {
        if (box->current != int32_t(r.mode)) {
            UpdateDropBox(FindGadgetByItemCode(w, SONO_ITEM_REVERB_MODE), r.mode);
        }
    }
    // The second label and the ranges follow the mode.
    for (t_Node *n = w->gadgets->gadgets.head; n->succ != nullptr; n = n->succ) {
        auto *g = reinterpret_cast<t_gadget *>(n);
        // Both wordings are looked for, because the label may still show the one from the mode
        // before.
        if (g->type == GADGET_TYPE_TEXT && g->name.text != nullptr &&
            (std::strcmp(g->name.text, "Rev time :") == 0 || std::strcmp(g->name.text, "Feedback :") == 0)) {
            SetSonobenchLabel(g, feedback ? "Feedback :" : "Rev time :");
        }
    }
    // The maxima have to change before the values are shown, because show clamps to them: a room
    // size of 200 in a feedback mode would otherwise end at 30.
    if (T_SLIDER *s = SliderOf(w, SONO_REV_SIZE)) {
        s->maximum = feedback ? 360 : 30;
    }
    if (T_SLIDER *s = SliderOf(w, SONO_REV_DELAY)) {
        s->maximum = feedback ? 0xBFFF : 4095;
    }
    auto show = [&](uint32_t item, int32_t slider, const char *text) {
        if (T_SLIDER *s = SliderOf(w, item)) {
            // Only the knob is clamped, the text is not: a room size of 40 outside the feedback
            // modes puts the knob at 30 but reads "40 m".
            s->value = std::clamp(slider, s->minimum, s->maximum);
        }
        if (t_gadget *g = FindGadgetByItemCode(w, 0x80 + item)) {
            SetSonobenchLabel(g, text);
        }
    };
    char text[32];
    if (feedback) {
        // 0x4000 stands for 1.0, so a feedback of 8192 reads "0.5"; in the other modes a time of
        // 2500 reads "2.5 s".
        std::snprintf(text, sizeof(text), "%1.1f", double(r.feedback) / 16384.0);
        show(SONO_REV_TIME, int32_t(r.feedback), text);
    } else {
        std::snprintf(text, sizeof(text), "%2.1f s", double(r.time) / 1000.0);
        show(SONO_REV_TIME, int32_t(r.time), text);
    }
    std::snprintf(text, sizeof(text), "%lu m", static_cast<unsigned long>(r.roomsize));
    show(SONO_REV_SIZE, int32_t(r.roomsize), text);
    // Turns samples at 44,100 Hz into whole milliseconds, rounded down: 4095 * 10 / 441 gives 92.
    // The multiplication comes first to keep the precision.
    std::snprintf(text, sizeof(text), "%lu ms", static_cast<unsigned long>(r.delay * 10 / 441));
    show(SONO_REV_DELAY, int32_t(r.delay), text);
    // A percentage of 0x4000, rounded down: 8192 reads 50, and the slider's maximum of 15392 reads
    // 93.
    std::snprintf(text, sizeof(text), "%d", int(r.reverbfilter * 100 / 0x4000));
    show(SONO_REV_FILTER, int32_t(r.reverbfilter), text);
    // The output filter's slider runs from -0x3FFF (closed) to 0 (open).
    std::snprintf(text, sizeof(text), "%d", int(r.outputfilter * 100 / 0x4000));
    show(SONO_REV_OUT_FILTER, int32_t(r.outputfilter) - 0x4000, text);
    std::snprintf(text, sizeof(text), "%d", int(r.leftdepth * 100 / 0x4000));
    // The left depth stands for both sides, which ApplySonobenchReverb sets alike. 0x1800 reads
    // 37, and the maximum of 0x3FFF reads 99.
    show(SONO_REV_VOLUME, r.leftdepth, text);
}

// Reads the unit's settings, changes the field that goes with the item and writes them back with a
// mask naming what changed. An unknown item or a mode out of range returns before anything is
// written.
void ApplySonobenchReverb(T_SONOBENCH *t, uint32_t item, int32_t value)
{
    T_SPU_REVERB_PARAM r{};
    SpuGetReverbModeParam(&r);
    switch (item) {
    case SONO_ITEM_REVERB_MODE:
        if (value < 0 || value >= int32_t(SPU_REVERB_MODES)) {
            return;
        }
        r.mask = SPU_REV_MODE;
        r.mode = uint32_t(value);
        SpuSetReverbModeParam(&r);
        // The work area is cleared for the mode just set, so this has to follow the call that sets
        // it.
        SpuClearReverbWorkArea(r.mode);
        break;
    case SONO_REV_TIME:
        r.mask = SPU_REV_FEEDBACK;
        r.time = uint32_t(value);
        // One slider serves both meanings, so both fields get its value, and the mode decides
        // which of them is shown.
        r.feedback = uint32_t(value);
        SpuSetReverbModeParam(&r);
        break;
    case SONO_REV_SIZE:
        r.mask = SPU_REV_ROOM;
        // A negative value would become a huge one as uint32_t, so it is raised to 0 first; delay
        // and reverb filter do the same.
        r.roomsize = uint32_t(std::max(value, 0));
        SpuSetReverbModeParam(&r);
        break;
    case SONO_REV_DELAY:
        r.mask = SPU_REV_DELAY;
        r.delay = uint32_t(std::max(value, 0));
        SpuSetReverbModeParam(&r);
        break;
    case SONO_REV_FILTER:
        r.mask = SPU_REV_REVERB_FILTER;
        r.reverbfilter = uint32_t(std::max(value, 0));
        SpuSetReverbModeParam(&r);
        break;
    case SONO_REV_OUT_FILTER:
        r.mask = SPU_REV_OUTPUT_FILTER;
        // Undoes the shift made for the slider: 0 becomes 0x4000, and the lowest position,
        // -0x3FFF, becomes 1.
        r.outputfilter = uint32_t(std::clamp(value + 0x4000, 0, 0x4000));
        SpuSetReverbModeParam(&r);
        break;
    case SONO_REV_VOLUME:
        r.mask = SPU_REV_LEFT_DEPTH | SPU_REV_RIGHT_DEPTH;
        // The clamp matches the slider's range and keeps the value positive in an int16_t.
        r.leftdepth = r.rightdepth = int16_t(std::clamp(value, 0, 0x3FFF));
        SpuSetReverbModeParam(&r);
        break;
    default:
        return;
    }
    // The window is refreshed from the unit, not from value, so it shows what the unit reports; a
    // new mode also brings its own label and ranges.
    ShowSonobenchReverb(t);
}
