// The clipboard types and the built-in text and raster clips.
#include <cstring>
#include "exec/lists.h"
#include "exec/memory.h"
#include "exec/strings.h"
#include "intuition/clipboard.h"
#include "intuition/intuition.h"
#include "intuition/private.h"
#include "limner/font.h"

namespace {

// ---- text -------------------------------------------------------------------------------------

// The text's length: never past the capacity when one is given.
uint32_t TextLength(const T_CLIP_TEXT &p)
{
    // With a capacity of 0 the text must end in a NUL. With a capacity, a buffer without a NUL
    // counts as full, and PasteText then refuses it.
    return uint32_t(p.capacity != 0 ? strnlen(p.buffer, p.capacity) : std::strlen(p.buffer));
}

uint32_t ClipLength(const STRING &clip)
{
    return clip.text != nullptr ? uint32_t(std::strlen(clip.text)) : 0;
}

// Replaces the clip with the selection, clamped into the text; false when memory is short.
bool CopyText(STRING *clip, const T_CLIP_TEXT &p, uint32_t textlength, uint32_t &start, uint32_t &length)
{
    // The start is clamped first, then the length to what is left: start 8 and length 5 in a
    // 10-byte text give 8 and 2. Comparing with the remainder avoids an overflowing start +
    // length.
    start = p.start < textlength ? p.start : textlength;
    length = p.length < textlength - start ? p.length : textlength - start;
    // Allocated before the old clip is freed, so a failure keeps the previous clip, and TextAction
    // leaves the text uncut.
    auto *copy = static_cast<char *>(AllocMem(length + 1));
    if (copy == nullptr) {
        return false;
    }
    std::memcpy(copy, p.buffer + start, length);
    copy[length] = 0;
    FreeString(clip);
    clip->text = copy;
    clip->size = length + 1;
    return true;
}

// Inserts at the start of the selection; p.length is not read, so selected text is not replaced. A
// clip that does not fit is shortened and the result is still 1.
uint32_t PasteText(const STRING *clip, const T_CLIP_TEXT &p, uint32_t textlength)
{
    // Also refuses a capacity of 0, since an insertion needs a known limit. It keeps the
    // subtraction for room from wrapping below zero.
    if (clip->text == nullptr || textlength >= p.capacity) {
        return 0;
    }
    const uint32_t cliplength = ClipLength(*clip);
    // One byte is kept for the NUL: a capacity of 16 holding 10 bytes leaves room for 5.
    const uint32_t room = p.capacity - textlength - 1;
    uint32_t n = cliplength < room ? cliplength : room;
    // Never half a character: back to the start of the one the room ends in.
    while (n > 0 && n < cliplength && (uint8_t(clip->text[n]) & 0xC0) == 0x80) {
        // The byte tested is the first one left out. For the bytes 61 C3 A9 with room for 2, A9
        // continues a character, so n drops to 1; C3 begins one, so the loop stops and only 61 is
        // pasted.
        --n;
    }
    const uint32_t start = p.start < textlength ? p.start : textlength;
    // The tail must move before the clip is written over its old place, and the extra byte carries
    // the NUL along. The ranges can overlap, hence memmove.
    std::memmove(p.buffer + start + n, p.buffer + start, textlength - start + 1);
    std::memcpy(p.buffer + start, clip->text, n);
    return 1;
}

uint32_t TextAction(uint32_t action, void *clip, void *parameter)
{
    auto *text = static_cast<STRING *>(clip);
    auto *p = static_cast<T_CLIP_TEXT *>(parameter);
    switch (action) {
    case CLIP_CUT:
    case CLIP_COPY: {
        if (p == nullptr || p->buffer == nullptr) {
            return 0;
        }
        const uint32_t textlength = TextLength(*p);
        uint32_t start = 0, length = 0;
        if (!CopyText(text, *p, textlength, start, length)) {
            return 0;
        }
        // An empty selection still replaces the clip with an empty string and returns 1, but
        // leaves the buffer untouched.
        if (action == CLIP_CUT && length != 0) {
            const uint32_t end = start + length;
            std::memmove(p->buffer + start, p->buffer + end, textlength - end);
            // The move above does not include a terminator, because a full buffer may have none;
            // this writes the new one.
            p->buffer[textlength - length] = 0;
        }
        return 1;
    }
    case CLIP_PASTE:
        return p != nullptr && p->buffer != nullptr ? PasteText(text, *p, TextLength(*p)) : 0;
    case CLIP_SHOW:
        if (text->text != nullptr) {
            Print("%s", text->text);
        }
        return 1;
    case CLIP_FREE:
        FreeString(text);
        return 1;
    // CLIP_INIT ends here too: a zeroed STRING already stands for an empty clip.
    default:
        return 1;
    }
}

// ---- raster -----------------------------------------------------------------------------------

uint32_t RasterAction(uint32_t action, void *clip, void *parameter)
{
    auto *raster = static_cast<T_RASTER *>(clip);
    auto *p = static_cast<T_CLIP_RASTER *>(parameter);
    switch (action) {
    case CLIP_CUT:
    case CLIP_COPY:
        // An empty or negative size is rejected before the casts to unsigned, and before the old
        // clip is freed, so the previous image survives a bad request.
        if (p == nullptr || p->source == nullptr || p->rect.w <= 0 || p->rect.h <= 0) {
            return 0;
        }
        FreeRaster(raster);
        AllocRaster(raster, p->source->mode, uint16_t(p->rect.w), uint16_t(p->rect.h));
        CopyRasterRegion(p->source, raster, &p->rect, 0);
        // Copying returns 0 as well, so a caller cannot tell a raster copy from a refused one by
        // the result.
        return 0;
    case CLIP_FREE:
        FreeRaster(raster);
        return 0;
    default:
        return 0;
    }
}

// ---- the list -----------------------------------------------------------------------------------

void FreeClipType(t_Node *node)
{
    // Given to AddList as the list's node callback. The action frees what the clip owns first,
    // while the block holding those pointers still exists.
    auto *t = reinterpret_cast<T_CLIP_TYPE *>(node);
    if (t->clip != nullptr) {
        t->action(CLIP_FREE, t->clip, nullptr);
        FreeMem(t->clip, t->clipsize);
        t->clip = nullptr;
    }
}

}  // namespace

// Needs the list made by RegisterClipTypes, otherwise it returns null. Duplicate names or numbers
// are not checked; FindClipType returns the first match, so the earlier registration wins.
T_CLIP_TYPE *RegisterClipType(const char *name, t_ClipAction action, uint32_t type, uint32_t clipsize)
{
    t_List &list = _IntBase.cliptypes;
    if (list.head == nullptr || action == nullptr) {
        return nullptr;
    }
    auto *t = reinterpret_cast<T_CLIP_TYPE *>(NewTail(&list, sizeof(T_CLIP_TYPE), const_cast<char *>(name)));
    if (t == nullptr) {
        return nullptr;
    }
    t->action = action;
    t->type = type;
    t->clipsize = clipsize;
    t->clip = AllocMemC(clipsize != 0 ? clipsize : 1);
    // Called once the record is filled in, on a zeroed clip; its result is ignored.
    action(CLIP_INIT, t->clip, nullptr);
    return t;
}

// Can be called again without harm: the list is made only when absent, and a built-in type is
// added only when its name is not found.
void RegisterClipTypes()
{
    t_List &list = _IntBase.cliptypes;
    if (list.head == nullptr) {
        AddList(&list, "Clipboard types", FreeClipType, 0);
    }
    struct BuiltIn { const char *name; t_ClipAction action; uint32_t type; uint32_t size; };
    const BuiltIn kTypes[] = {
        {"Text", TextAction, CLIP_TEXT, sizeof(STRING)},
        {"Raster", RasterAction, CLIP_RASTER, sizeof(T_RASTER)},
    };
    for (const BuiltIn &b : kTypes) {
        t_Node *found = FindNode(list.head, b.name);
        // A node without a successor is the list's end marker, which counts as not found.
        if (found == nullptr || found->succ == nullptr) {
            RegisterClipType(b.name, b.action, b.type, b.size);
        }
    }
}

void RemoveClipTypes()
{
    RemoveOwnList(&_IntBase.cliptypes, sizeof(T_CLIP_TYPE));
}

T_CLIP_TYPE *FindClipType(uint32_t type)
{
    t_List &list = _IntBase.cliptypes;
    if (list.head == nullptr) {
        return nullptr;
    }
    for (t_Node *n = list.head; n->succ != nullptr; n = n->succ) {
        auto *t = reinterpret_cast<T_CLIP_TYPE *>(n);
        if (t->type == type) {
            return t;
        }
    }
    return nullptr;
}

uint32_t ClipBoardAction(uint32_t action, void *parameter, uint32_t type)
{
    T_CLIP_TYPE *t = FindClipType(type);
    // A 0 can mean an unknown type, a failed action or a raster action that did its work, so it is
    // a usable success test only for types that return something else on success, as the text type
    // does.
    return t != nullptr ? t->action(action, t->clip, parameter) : 0;
}
