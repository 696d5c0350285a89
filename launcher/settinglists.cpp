// The items of a list setting and the short text formatter.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "exec/memory.h"
#include "exec/strings.h"
#include "launcher/settings.h"

namespace {

// Keeps a list setting's items as nodes of a singly linked list and converts them to and from one
// text with ";" after each item. Selection is only an index, resolved by walking from the head at
// each request. An index without an item gives this shared empty text, which callers must not
// write to, as later callers would see the change.
char gEmpty[1] = {0};

T_SETTING_ITEM *AppendItem(T_LIST_SETTING *setting, const char *text, size_t length)
{
    // Record, text and end mark share one block, so the text lives exactly as long as its node.
    const uint32_t size = static_cast<uint32_t>(sizeof(T_SETTING_ITEM) + length + 1);
    auto *item = reinterpret_cast<T_SETTING_ITEM *>(NewSTail(&setting->items, size));
    if (!item) {
        return nullptr;
    }
    item->text = reinterpret_cast<char *>(item + 1);
    std::memcpy(item->text, text, length);
    item->text[length] = 0;
    item->flags = SETTING_ITEM_OWNS_TEXT;
    return item;
}

}  // namespace

// The casts between node and item rely on node being the first member. A node without a successor
// is the list's end mark, not an item; a null head is a list not yet initialised.
T_SETTING_ITEM *FirstSettingItem(T_LIST_SETTING *setting)
{
    t_sNode *node = setting->items.head;
    return node && node->succ ? reinterpret_cast<T_SETTING_ITEM *>(node) : nullptr;
}

T_SETTING_ITEM *NextSettingItem(T_SETTING_ITEM *item)
{
    t_sNode *node = item->node.succ;
    return node && node->succ ? reinterpret_cast<T_SETTING_ITEM *>(node) : nullptr;
}

char *GetSettingListItem(T_LIST_SETTING *setting, uint32_t index)
{
    T_SETTING_ITEM *item = FirstSettingItem(setting);
    for (uint32_t i = 0; item && i < index; ++i) {
        item = NextSettingItem(item);
    }
    return item ? item->text : gEmpty;
}

char *GetSelectedSettingItem(T_LIST_SETTING *setting)
{
    return GetSettingListItem(setting, setting->index);
}

int32_t GetSettingListNumber(T_LIST_SETTING *setting)
{
    char digits[16];
    GetNumbers(digits, GetSelectedSettingItem(setting));
    return AsciiToLong(digits);
}

// Adds to the items already there, so a caller that wants to replace them empties the list first.
// "None;1.3;" gives two items, as the last ";" opens no further one, while "a;;b" gives three with
// an empty one in the middle.
void SplitSettingList(T_LIST_SETTING *setting, const char *text)
{
    const char *start = text;
    for (const char *end = std::strchr(start, ';'); end; end = std::strchr(start, ';')) {
        AppendItem(setting, start, static_cast<size_t>(end - start));
        start = end + 1;
    }
    // The second test makes an empty text give one empty item rather than none.
    if (*start || start == text) {
        AppendItem(setting, start, std::strlen(start));
    }
}

char *JoinSettingList(T_LIST_SETTING *setting)
{
    // One byte for the end mark, then each text and its ";": "None" and "1.3" need 1 + 5 + 4 = 10.
    size_t size = 1;
    for (T_SETTING_ITEM *item = FirstSettingItem(setting); item; item = NextSettingItem(item)) {
        size += std::strlen(item->text) + 1;
    }
    auto *text = static_cast<char *>(AllocMemC(static_cast<uint32_t>(size)));
    if (!text) {
        return nullptr;
    }
    char *at = text;
    for (T_SETTING_ITEM *item = FirstSettingItem(setting); item; item = NextSettingItem(item)) {
        const size_t length = std::strlen(item->text);
        std::memcpy(at, item->text, length);
        at[length] = ';';
        at += length + 1;
    }
    *at = 0;
    return text;
}

// The search starts at the given item, which may be null, and the first match wins.
T_SETTING_ITEM *FindSettingItem(T_SETTING_ITEM *first, const char *text)
{
    for (T_SETTING_ITEM *item = first; item && item->node.succ; item = NextSettingItem(item)) {
        if (StrEqualNoCase(item->text, text)) {
            return item;
        }
    }
    return nullptr;
}

T_SETTING_ITEM *AppendSettingItem(T_LIST_SETTING *setting, const char *text)
{
    return AppendItem(setting, text, std::strlen(text));
}

void EmptySettingList(T_LIST_SETTING *setting)
{
    if (setting->items.head) {
        EmptySList(&setting->items, nullptr, sizeof(T_SETTING_ITEM));
    }
}

void FormatShortString(char *buffer, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, 32, format, args);
    va_end(args);
    // A negative count means formatting failed and the buffer cannot be relied on.
    if (n < 0) {
        buffer[0] = 0;
    }
}
