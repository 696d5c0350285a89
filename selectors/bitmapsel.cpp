// The bitmap selector: the record, the preview, the chosen names and the bank loader.
#include <string>
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "gadget/listbox.h"
#include "gadget/texture.h"
#include "intuition/intuition.h"
#include "limner/display.h"
#include "selectors/bitmapsel.h"
#include "selectors/private.h"

namespace {

// The preview is 128 wide and is placed 4 from the right, so it takes 132 of these 140 pixels and
// 8 are left over.
constexpr uint16_t kRightMargin = 140;            // pixels
constexpr int16_t kWidth = 440, kHeight = 300;    // pixels

// Besides freeing the record, this function's address marks a file selector as a bitmap selector:
// GetBitmapSelector compares against it.
void Release(T_FILE_SELECTOR *state)
{
    FreeBitmapSelector(static_cast<T_BITMAPSEL *>(state->userdata));
}

// The preview is emptied first, since its gadget holds a plain pointer to a bitmap that may go
// with the record's reference. Clearing the field makes a second call do nothing.
void DropBitmap(T_BITMAPSEL *record)
{
    SetSelectorPreviewBitmap(record, nullptr);
    if (record->bitmap != nullptr) {
        RemoveResource(&record->bitmap->resource);
        record->bitmap = nullptr;
    }
}

void CreateBitmapPreview(T_BITMAPSEL *record)
{
    t_Window *window = record->window;
    if (!IsWindow(window) || window->gadgets == nullptr) {
        return;
    }
    T_TEXTURE_GADGET preview{};
    preview.mode = TEXTURE_MODE_BITMAP;
    preview.flags = TEXGF_EMPTY_BORDER;
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_TEXTURE;
    g.flags = GADGET_FLAGS_FROM_RIGHT | GADGET_FLAGS_NO_BORDER | GADGET_FLAGS_DISABLED;
    g.x = 4, g.y = int16_t(record->state->topmargin + 8);
    g.base_width = g.base_height = BITMAPSEL_PREVIEW_SIDE;
    g.item_code = BITMAPSEL_PREVIEW_ITEM;
    g.data = &preview;
    record->preview =
        static_cast<t_gadget *>(CreateObject(&window->gadgets->handler, const_cast<char *>("Bitmap preview"), &g));
}

}  // namespace

T_BITMAPSEL *NewBitmapSelector(T_BITMAPSEL_INIT *init)
{
    if (init == nullptr) {
        return nullptr;
    }
    // Bitmap, preview and names are not set below and are later tested or freed as they are, so
    // this relies on cleared memory.
    auto *record = static_cast<T_BITMAPSEL *>(AllocMemC(sizeof(T_BITMAPSEL)));
    if (record == nullptr) {
        myprintf(0, "NewBitmapSelector: out of memory");
        return nullptr;
    }
    record->kind = uint32_t(init->kind);
    T_FILE_REQUESTER_INIT file = FileRequesterOf(init, BitmapSelectorMsg);
    file.cancel = init->cancel;
    file.flags = init->multiple != 0 ? FILESEL_MULTIPLE : 0;
    T_FILE_SELECTOR *state = nullptr;
    t_Window *window = OpenRecordFileSelector(&file, record, Release, &state);
    if (window == nullptr) {
        // At this point the record owns no bitmap, names or preview, so its own memory is all
        // there is to free.
        FreeMem(record, sizeof(T_BITMAPSEL));
        return nullptr;
    }
    // Both links must be set before CreateBitmapPreview, which reads the window and the top margin
    // through them.
    record->state = state;
    record->window = window;
    CreateBitmapPreview(record);
    state->rightmargin = kRightMargin;
    SizeWindow(window, kWidth, kHeight);
    return record;
}

T_BITMAPSEL *GetBitmapSelector(t_Window *window)
{
    const T_FILE_SELECTOR *state = GetFileSelector(window);
    // The release function is checked before the cast because another kind of file selector may
    // keep a different record in its user data.
    return state != nullptr && state->release == Release ? static_cast<T_BITMAPSEL *>(state->userdata) : nullptr;
}

void FreeBitmapSelector(T_BITMAPSEL *record)
{
    if (record == nullptr) {
        return;
    }
    // Both the release callback and the terminate message lead here, so the selector's link is cut
    // before the memory goes.
    UnlinkSelectorRecord(record->state, record);
    DropBitmap(record);
    FreeString(&record->names);
    FreeMem(record, sizeof(T_BITMAPSEL));
}

T_BITMAP *LoadBitmapFromSelector(T_BITMAPSEL *record)
{
    if (record == nullptr || record->state == nullptr) {
        return nullptr;
    }
    char path[FILESEL_FOLDER_SIZE + FILESEL_NAME_SIZE + 1];
    const bool joined = JoinFileSelectorPath(record->state, path, sizeof(path));
    // The old bitmap goes even when the path could not be joined, so after any failure past this
    // step the record holds none and the preview is empty.
    DropBitmap(record);
    if (!joined || record->state->name[0] == 0) {
        return nullptr;
    }
    // Only the record takes the new bitmap. The preview stays empty until SetSelectorPreviewBitmap
    // is called with it.
    record->bitmap = reinterpret_cast<T_BITMAP *>(OpenResource(&_BitmapBase.bitmaps, path, BITMAPSEL_OPEN, 0));
    return record->bitmap;
}

void SetSelectorPreviewBitmap(T_BITMAPSEL *record, T_BITMAP *bitmap)
{
    if (record == nullptr || record->preview == nullptr || record->preview->typedata == nullptr) {
        return;
    }
    auto *preview = static_cast<T_TEXTURE_GADGET *>(record->preview->typedata);
    preview->texture = reinterpret_cast<T_TEXTURE *>(bitmap);
    preview->mode = TEXTURE_MODE_BITMAP;
}

uint32_t CollectSelectorNames(T_BITMAPSEL *record)
{
    if (record == nullptr || record->state == nullptr) {
        return 0;
    }
    std::string joined;
    uint32_t count = 0;
    const T_LIST_BOX *list = record->state->list;
    if (list != nullptr && (record->state->flags & FILESEL_MULTIPLE) != 0) {
        // The walk stops at the node without a successor, which is the list's end mark and not an
        // entry.
        for (const t_Node *n = list->contents.head; n != nullptr && n->succ != nullptr; n = n->succ) {
            const auto *e = reinterpret_cast<const T_LISTBOX_ENTRY *>(n);
            if ((e->flags & LISTENTRY_SELECTED) == 0 || (e->flags & LISTENTRY_FOLDER) != 0 || e->text == nullptr) {
                continue;
            }
            // The comma goes before every name but the first: "a" and "b" give "a,b" with a count
            // of 2.
            joined += (count++ > 0 ? "," : "");
            joined += e->text;
        }
    }
    // A single selected entry is dropped in favour of the field too, so a name typed over it wins.
    // An empty field gives a count of 0 and empty names.
    if (count < 2) {
        // One file: the name field, whatever it holds.
        joined = record->state->name;
        count = joined.empty() ? 0 : 1;
    }
    AllocString(joined.c_str(), &record->names);
    record->count = count;
    return count;
}

T_TEXTURE_BANK *LoadTextureBankFromSelector(T_FILE_SELECTOR *state, uint16_t flags)
{
    if (state == nullptr || state->name[0] == 0 || _LimnerBase.display == nullptr) {
        return nullptr;
    }
    char path[FILESEL_FOLDER_SIZE + FILESEL_NAME_SIZE + 1];
    if (!JoinFileSelectorPath(state, path, sizeof(path))) {
        return nullptr;
    }
    return reinterpret_cast<T_TEXTURE_BANK *>(OpenResource(&_LimnerBase.display->banks, path, flags, 0));
}

uint32_t BitmapSelectorMsg(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_BITMAPSEL *record = GetBitmapSelector(window);
    if (record == nullptr) {
        return 0;
    }
    if (message == ACT_REQUESTER_TERMINATE) {
        // The record is gone after this call and must not be used again here.
        FreeBitmapSelector(record);
    }
    return 0;
}
