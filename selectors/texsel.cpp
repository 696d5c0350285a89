// The texture selector: the record, the preview and conversion boxes, and its callback.
#include <cstdio>
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "gadget/dropbox.h"
#include "gadget/texture.h"
#include "intuition/intuition.h"
#include "limner/raster.h"
#include "selectors/private.h"
#include "selectors/texsel.h"

namespace {

// Opens a file selector extended by a preview gadget, a mip level box and a pixel format box.
// NewTextureSelector copies the caller's settings into a heap record, ties it to the selector's
// state and passes the same values to the texture conversion. From then on TextureSelectorMsg
// turns a choice in a box into a record field, the matching conversion setting and a message to
// the requester's owner. Release and the terminate message both end in RemoveTextureSelector,
// which frees the record, so no pointer to it may be used afterwards.
constexpr uint16_t kRightMargin = 260;            // pixels
constexpr int16_t kWidth = 440, kHeight = 300;    // pixels
constexpr uint32_t kMipEntries = 9;
constexpr int32_t kLastFormatEntry = 14;          // ARGB_8888; the later formats are shown only
constexpr uint32_t kLabelFlags = GADGET_FLAGS_FROM_RIGHT | GADGET_FLAGS_BOLD | GADGET_FLAGS_NO_BORDER |
                                 GADGET_FLAGS_AUTOSIZE;

void Release(T_FILE_SELECTOR *state)
{
    RemoveTextureSelector(static_cast<T_TEXSEL *>(state->userdata));
}

void *Make(t_Window *window, const char *name, T_GADGETOBJECTINIT &init)
{
    return CreateObject(&window->gadgets->handler, const_cast<char *>(name), &init);
}

void AddEntry(t_Window *window, void *box, const char *text)
{
    T_GADGETOBJECTINIT init{};
    init.type = GADGET_TYPE_DROP_BOX;
    init.entry_list = box;
    CreateObject(&window->gadgets->handler, const_cast<char *>(text), &init);
}

int32_t CurrentEntry(t_Window *window, uint32_t item)
{
    // -1 stands for a missing box, so callers test for a negative entry before they use it.
    const T_DROP_BOX *box = GetDropBox(FindGadgetByItemCode(window, item));
    return box != nullptr ? box->current : -1;
}

}  // namespace

// The format box leaves out two reserved modes, so modes above 7 sit two entries lower: mode 5 is
// entry 5, mode 8 is entry 6. TextureSelectorMsg does the reverse, and the two must change
// together.
int32_t TextureFormatEntry(uint32_t format)
{
    return int32_t(format > 7 ? format - 2 : format);
}

T_TEXSEL *NewTextureSelector(T_TEXSEL_INIT *init)
{
    if (init == nullptr) {
        return nullptr;
    }
    auto *record = static_cast<T_TEXSEL *>(AllocMemC(sizeof(T_TEXSEL)));
    if (record == nullptr) {
        myprintf(0, "NewTextureSelector: out of memory");
        return nullptr;
    }
    record->mipcount = uint32_t(init->mipcount);
    record->word12 = init->word12;
    record->format = uint32_t(init->format);
    record->word14 = init->word14;
    record->bumpscale = init->bumpscale;
    record->user = init->user;
    T_FILE_REQUESTER_INIT file = FileRequesterOf(init, TextureSelectorMsg);
    file.third = init->third;
    file.cancel = init->cancel;
    file.topmargin = uint16_t(GetFontHeight(_IntBase.prefs.GADGET_FONT) + 10);
    T_FILE_SELECTOR *state = nullptr;
    t_Window *window = OpenRecordFileSelector(&file, record, Release, &state);
    if (window == nullptr) {
        // The record owns no texture or bank yet, so freeing its memory is enough.
        FreeMem(record, sizeof(T_TEXSEL));
        return nullptr;
    }
    // CreateTexturePreview works from the window pointer and does nothing without a valid one, so
    // it is set first.
    record->state = state;
    record->window = window;
    CreateTexturePreview(record);
    SetTextureConversionFormat(record->format);
    SetTextureConversionMipLevel(record->mipcount);
    SetTextureConversionBumpScale(record->bumpscale);
    state->rightmargin = kRightMargin;
    SizeWindow(window, kWidth, kHeight);
    return record;
}

void CreateTexturePreview(T_TEXSEL *record)
{
    if (record == nullptr || !IsWindow(record->window) || record->window->gadgets == nullptr) {
        return;
    }
    t_Window *window = record->window;
    T_TEXTURE_GADGET preview{};
    preview.flags = 128;
    preview.largelod = 8;
    preview.mode = 16;
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_TEXTURE;
    g.flags = GADGET_FLAGS_FROM_RIGHT | GADGET_FLAGS_NO_BORDER | GADGET_FLAGS_DISABLED;
    g.x = 4, g.y = 28, g.base_width = 128, g.base_height = 128;
    g.item_code = TEXSEL_PREVIEW_ITEM;
    g.data = &preview;
    record->preview = static_cast<t_gadget *>(Make(window, "Preview", g));

    g = {};
    g.type = GADGET_TYPE_DROP_BOX;
    g.flags = GADGET_FLAGS_FROM_RIGHT;
    g.x = 8, g.y = 5, g.base_width = 40;
    g.item_code = TEXSEL_MIPS_ITEM;
    // Entries count from 0 and levels from 1: 3 levels select entry 2.
    g.init_val = int32_t(record->mipcount) - 1;
    if (void *box = Make(window, "Dropbox", g)) {
        for (uint32_t n = 1; n <= kMipEntries; n++) {
            const char text[2] = {char('0' + n), 0};
            AddEntry(window, box, text);
        }
    }

    g = {};
    g.type = GADGET_TYPE_TEXT;
    g.flags = kLabelFlags;
    g.x = 56, g.y = 8;
    const auto *label = static_cast<const t_gadget *>(Make(window, "N mipmap :", g));

    g = {};
    g.type = GADGET_TYPE_DROP_BOX;
    g.flags = GADGET_FLAGS_FROM_RIGHT;
    // x counts from the right edge, so the box is moved past the label by the label's real width:
    // a label 60 pixels wide gives 56 + 60 + 8 = 124. Without a label the width counts as 0.
    g.x = int16_t(56 + (label != nullptr ? label->width : 0) + 8), g.y = 5, g.base_width = 100;
    g.item_code = TEXSEL_FORMAT_ITEM;
    g.init_val = TextureFormatEntry(record->format);
    const int16_t formatx = g.x;
    if (void *box = Make(window, "Dropbox", g)) {
        // The list ends at the first null or empty name. Skipped modes take no entry, which is
        // what TextureFormatEntry allows for.
        for (uint32_t mode = 0; mode < RM_COUNT && format_names[mode] != nullptr && format_names[mode][0] != 0;
             mode++) {
            if (mode != RM_RSVD0 && mode != RM_RSVD1) {
                AddEntry(window, box, format_names[mode]);
            }
        }
    }

    g = {};
    g.type = GADGET_TYPE_TEXT;
    g.flags = kLabelFlags;
    g.x = int16_t(formatx + 108), g.y = 8;
    Make(window, "Format :", g);
}

void RemoveTextureSelector(T_TEXSEL *record)
{
    if (record == nullptr) {
        return;
    }
    // Unlinked while the record still exists, since the state's user data points to it.
    UnlinkSelectorRecord(record->state, record);
    if (record->texture != nullptr) {
        RemoveResource(&record->texture->resource);
        record->texture = nullptr;
    }
    if (record->bank != nullptr) {
        RemoveResource(&record->bank->resource);
        record->bank = nullptr;
    }
    FreeMem(record, sizeof(T_TEXSEL));
}

uint32_t TextureSelectorMsg(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    auto *record = static_cast<T_TEXSEL *>(GetSelectorRecord(window));
    if (record == nullptr) {
        return 0;
    }
    if (message == ACT_REQUESTER_TERMINATE) {
        RemoveTextureSelector(record);
        // The record is gone here; returning at once keeps the code below from reading it.
        return 0;
    }
    if (item == TEXSEL_MIPS_ITEM) {
        const int32_t entry = CurrentEntry(window, item);
        if (entry < 0) {
            return 0;
        }
        record->mipcount = uint32_t(entry + 1);
        SetTextureConversionMipLevel(record->mipcount);
    } else if (item == TEXSEL_FORMAT_ITEM) {
        const int32_t entry = CurrentEntry(window, item);
        // Later entries are listed but not taken: the record and the conversion keep their format.
        // Entry 14, the last one accepted, becomes mode 16.
        if (entry < 0 || entry > kLastFormatEntry) {
            return 0;
        }
        record->format = uint32_t(entry >= 6 ? entry + 2 : entry);
        SetTextureConversionFormat(record->format);
    } else {
        return 0;
    }
    // Reached only after a box choice was stored. The owner may be closed already, so it is
    // checked before the message goes out.
    const T_REQUESTER *r = GetRequester(window);
    if (r != nullptr && IsWindow(r->owner)) {
        SendWindowMessage(r->owner, record->state->item, ACT_REQUESTER_PREVIEW, record->state);
    }
    return 0;
}
