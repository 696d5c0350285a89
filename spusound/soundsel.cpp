// The sound selector: a file selector whose record holds the preview sample or bank.
#include "spusound/soundsel.h"

#include <cstdio>
#include <cstring>

#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "gadget/gadget.h"
#include "intuition/intuition.h"
#include "intuition/requester.h"
#include "limner/font.h"

namespace {

// A sound selector is a file selector window with a preview row on top and a T_SNDSEL record
// attached through the selector's userdata. NewSoundSelector builds the record, opens the window
// and installs a release hook, which frees the record when the window goes. The load functions
// turn the chosen name into a path and open it as a sample or bank resource. A preview holds its
// own use of the sound, and whenever it changes the old one is keyed off, its use is dropped and
// the info label is rewritten.
constexpr uint32_t kRecordMask = IDCMP_TERMINATE | IDCMP_REQUESTER_OK | IDCMP_REQUESTER_CANCEL |
                                 IDCMP_REQUESTER_TERMINATE;
constexpr int16_t kWidth = 420, kHeight = 300;    // pixels

void FreeRecord(T_SNDSEL *s)
{
    // Setting both previews to null keys them off and gives their uses back, which must happen
    // while the record still exists.
    SetSoundSelPreviewSample(s, nullptr);
    SetSoundSelPreviewBank(s, nullptr);
    s->tag = 0;
    FreeMem(s, sizeof(T_SNDSEL));
}

// The window is going: the record and its preview with it.
void Release(T_FILE_SELECTOR *state)
{
    auto *s = static_cast<T_SNDSEL *>(state->userdata);
    // With userdata cleared first, GetSoundSelector no longer finds the record through this window
    // while it is being freed.
    state->userdata = nullptr;
    state->release = nullptr;
    if (s != nullptr && s->tag == SNDSEL_TAG) {
        FreeRecord(s);
    }
}

void ShowInfo(T_SNDSEL *s)
{
    const t_Sample *p = s->preview;
    // A bank is described by its first sample, and only when no single sample is set. An empty
    // bank shows "-" like no preview at all.
    if (p == nullptr && s->previewbank != nullptr && s->previewbank->count > 0) {
        p = s->previewbank->samples[0];
    }
    if (p == nullptr) {
        std::snprintf(s->infotext, sizeof(s->infotext), "-");
    } else {
        // Whole seconds and a three-digit remainder are printed from this, so 1234 ms reads 1.234
        // s.
        const uint64_t ms = SampleLengthMs(p->size, p->bytesperframe, p->rate);
        std::snprintf(s->infotext, sizeof(s->infotext), "%s  %lu Hz  %u ch  %llu.%03llu s",
                      p->resource.node.name != nullptr ? p->resource.node.name : "", static_cast<unsigned long>(p->rate),
                      unsigned(p->channels), static_cast<unsigned long long>(ms / 1000),
                      static_cast<unsigned long long>(ms % 1000));
    }
    // The label is missing if its gadget could not be made; the text is then only kept in the
    // record.
    if (s->info != nullptr) {
        // The node's name is the label's text: it follows the new buffer.
        AllocString(s->infotext, &s->info->name);
        s->info->node.name = s->info->name.text;
    }
}

uint32_t SelectorMsg(t_Window *window, uint32_t item, uint32_t message, void *)
{
    T_SNDSEL *s = GetSoundSelector(window);
    // The preview reacts when the mouse button is released over Play; other messages pass without
    // effect.
    if (s != nullptr && item == SNDSEL_PLAY_ITEM && message == ACT_LMOUSE_UP) {
        ToggleSoundSelPreview(s);
    }
    return 0;
}

t_gadget *LastGadget(t_Window *window)
{
    t_List *list = window->gadgets != nullptr ? window->gadgets->current : nullptr;
    // In an empty exec list tailpred points back at the list head, which is not a gadget and must
    // not be returned as one.
    return list != nullptr && list->tailpred != reinterpret_cast<t_Node *>(&list->head)
               ? reinterpret_cast<t_gadget *>(list->tailpred)
               : nullptr;
}

t_gadget *Make(t_Window *window, const char *name, T_GADGETOBJECTINIT &init)
{
    if (window->gadgets == nullptr || CreateObject(&window->gadgets->handler, const_cast<char *>(name), &init) == nullptr) {
        return nullptr;
    }
    // The object created is fetched as the last in the window's list, so this relies on new
    // gadgets being added at the tail.
    return LastGadget(window);
}

void BuildPreviewRow(T_SNDSEL *s)
{
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_BUTTON;
    g.x = 4, g.y = 4;
    // The row has to fit in the top margin set by NewSoundSelector. With a font 16 high the button
    // covers 4 to 24 and the margin is 28, leaving 4 pixels before the file list.
    g.base_width = 60, g.base_height = uint16_t(GetFontHeight(_IntBase.prefs.GADGET_FONT) + 4);
    g.item_code = SNDSEL_PLAY_ITEM;
    g.hover_text = "Play or stop the chosen sound";
    s->play = Make(s->window, "Play", g);
    g = {};
    g.type = GADGET_TYPE_TEXT;
    g.flags = GADGET_FLAGS_PASSIVE;
    g.x = 72, g.y = 7;
    g.item_code = SNDSEL_INFO_ITEM;
    s->info = Make(s->window, "-", g);
}

}  // namespace

// ---- lengths ----------------------------------------------------------------------------------

uint64_t SampleFrameCount(uint64_t size, uint32_t bytesperframe)
{
    // A trailing partial frame is dropped: 10 bytes at 4 a frame count as 2 frames. A frame size
    // of 0 gives 0 instead of a division by zero.
    return bytesperframe != 0 ? size / bytesperframe : 0;
}

uint64_t SampleLengthMs(uint64_t size, uint32_t bytesperframe, uint32_t rate)
{
    // Frames first: size x 1000 would pass 64 bits only beyond any sample the reader takes,
    // but frames x 1000 / rate never can.
    return rate != 0 ? SampleFrameCount(size, bytesperframe) * 1000 / rate : 0;
}

// ---- functions ----------------------------------------------------------------------------------

T_SNDSEL *NewSoundSelector(t_Window *owner, const char *title, const char *ok, const char *folder,
                           const char *pattern, const char *const *types, uint32_t entry, uint32_t item)
{
    if (!IsWindow(owner)) {
        return nullptr;
    }
    auto *s = static_cast<T_SNDSEL *>(AllocMemC(sizeof(T_SNDSEL)));
    if (s == nullptr) {
        myprintf(0, "NewSoundSelector: out of memory");
        return nullptr;
    }
    s->tag = SNDSEL_TAG;
    s->owner = owner;
    InitList(&s->types, "Sound types", nullptr, 0);
    uint32_t count = 0;
    // The types array ends at a null pointer, and entries past SNDSEL_MAX_TYPES are ignored. The
    // nodes point at the caller's strings without copying them, so those strings must live as long
    // as the selector's list.
    for (; types != nullptr && types[count] != nullptr && count < SNDSEL_MAX_TYPES; count++) {
        s->typenodes[count].name = const_cast<char *>(types[count]);
        AddTail(&s->types, &s->typenodes[count]);
    }
    // Entries count from 1. With two types, 1 and 2 are kept and 3 falls back to 0.
    s->entry = entry <= count ? entry : 0;
    T_FILE_REQUESTER_INIT file{};
    file.owner = owner;
    file.item = item;
    file.title = title;
    file.ok = ok;
    file.folder = folder != nullptr && folder[0] != 0 ? folder : nullptr;
    file.pattern = pattern;
    file.patterns = count > 0 ? &s->types : nullptr;
    file.patternindex = s->entry;
    file.callback = SelectorMsg;
    file.userdata = s;
    file.topmargin = uint16_t(GetFontHeight(_IntBase.prefs.GADGET_FONT) + 12);
    t_Window *window = NewFileSelector(&file);
    T_FILE_SELECTOR *state = GetFileSelector(window);
    if (state == nullptr) {
        // A plain free is enough here: no preview has been set and the release hook is not
        // installed.
        FreeMem(s, sizeof(T_SNDSEL));
        return nullptr;
    }
    window->mask |= kRecordMask;
    // From this point the window owns the record, and closing the window frees it.
    state->release = Release;
    s->window = window;
    s->state = state;
    // The row needs the window stored above, and ShowInfo needs the label made here, so the order
    // matters.
    BuildPreviewRow(s);
    ShowInfo(s);
    SizeWindow(window, kWidth, kHeight);
    return s;
}

T_SNDSEL *GetSoundSelector(t_Window *window)
{
    T_FILE_SELECTOR *state = GetFileSelector(window);
    auto *s = state != nullptr ? static_cast<T_SNDSEL *>(state->userdata) : nullptr;
    // Other file selectors may carry userdata of their own. The record is accepted only if its tag
    // matches and it points back at this very selector.
    return s != nullptr && s->tag == SNDSEL_TAG && s->state == state ? s : nullptr;
}

T_SNDSEL *SoundSelectorOf(void *data)
{
    auto *state = static_cast<T_FILE_SELECTOR *>(data);
    // The window pointer stored in the handler is checked with IsWindow before it is used.
    if (state == nullptr || !IsWindow(reinterpret_cast<t_Window *>(state->handler.data))) {
        return nullptr;
    }
    return GetSoundSelector(reinterpret_cast<t_Window *>(state->handler.data));
}

bool SoundSelectorPath(const T_SNDSEL *selector, char *out, uint32_t size)
{
    if (selector == nullptr || selector->state == nullptr || selector->state->name[0] == 0) {
        return false;
    }
    if (selector->state->patternindex != 0) {
        // Remembers the pattern last chosen, even if joining the path then fails. An index of 0
        // leaves the earlier entry standing.
        const_cast<T_SNDSEL *>(selector)->entry = selector->state->patternindex;
    }
    return JoinFileSelectorPath(selector->state, out, size);
}

t_Sample *LoadSampleFromSelector(T_SNDSEL *selector, uint16_t flags, uint32_t extra)
{
    char path[FILESEL_FOLDER_SIZE + FILESEL_NAME_SIZE];
    // The sound module has to be started first, because OpenResource below searches a list that
    // InitSpuSound sets up.
    if (!InitSpuSound() || !SoundSelectorPath(selector, path, sizeof(path))) {
        return nullptr;
    }
    return reinterpret_cast<t_Sample *>(OpenResource(&_SoundBase.samples.list, path, uint16_t(flags | RF_FULLPATH), extra));
}

T_SAMPLE_BANK *LoadSampleBankFromSelector(T_SNDSEL *selector, uint16_t flags, uint32_t extra)
{
    char path[FILESEL_FOLDER_SIZE + FILESEL_NAME_SIZE];
    if (!InitSpuSound() || !SoundSelectorPath(selector, path, sizeof(path))) {
        return nullptr;
    }
    return reinterpret_cast<T_SAMPLE_BANK *>(
        OpenResource(&_SoundBase.samplebanks.list, path, uint16_t(flags | RF_FULLPATH), extra));
}

void SetSoundSelPreviewSample(T_SNDSEL *selector, t_Sample *sample)
{
    // Setting the same sample again does nothing: it neither stops the sound nor takes a second
    // use.
    if (selector == nullptr || selector->preview == sample) {
        return;
    }
    if (t_Sample *old = selector->preview) {
        // The old sample is detached before its use is dropped, so the record never points at a
        // sample that may be freed.
        selector->preview = nullptr;
        KeyOffSample(old);
        RemoveResource(&old->resource);
    }
    if (sample != nullptr) {
        // The selector takes a use of its own, separate from the one the caller holds.
        sample->resource.usecount++;
        selector->preview = sample;
    }
    ShowInfo(selector);
}

void SetSoundSelPreviewBank(T_SNDSEL *selector, T_SAMPLE_BANK *bank)
{
    if (selector == nullptr || selector->previewbank == bank) {
        return;
    }
    if (T_SAMPLE_BANK *old = selector->previewbank) {
        selector->previewbank = nullptr;
        // The whole bank is keyed off while the selector's use still keeps it alive.
        KeyOffSampleBank(old);
        RemoveResource(&old->resource);
    }
    if (bank != nullptr) {
        bank->resource.usecount++;
        selector->previewbank = bank;
    }
    ShowInfo(selector);
}

void ToggleSoundSelPreview(T_SNDSEL *selector)
{
    if (selector == nullptr) {
        return;
    }
    // A single sample takes precedence over a bank, matching what ShowInfo describes.
    if (t_Sample *p = selector->preview) {
        if ((p->flags & SMP_PLAYING) != 0) {
            KeyOffSample(p);
        } else {
            KeyOnSample(p);
        }
    } else if (T_SAMPLE_BANK *b = selector->previewbank) {
        // The first sample's playing flag stands for the whole bank. If it has ended while others
        // still sound, the next press starts the bank again rather than stopping it.
        if (b->count > 0 && (b->samples[0]->flags & SMP_PLAYING) != 0) {
            KeyOffSampleBank(b);
        } else {
            KeyOnSampleBank(b);
        }
    }
}
