// The file selector's list (folders first, then the files that match the pattern) and the
// bounded changes of its name, pattern, folder and drive.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "exec/files.h"
#include "exec/log.h"
#include "gadget/gadget.h"
#include "gadget/string.h"
#include "intuition/intuition.h"
#include "platform/files.h"
#include "selectors/filesel.h"

namespace {

t_Window *WindowOf(const T_FILE_SELECTOR *state)
{
    return reinterpret_cast<t_Window *>(state->handler.data);
}

char LowerAZ(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

// The list's order: names compared byte by byte with a-z folded, as the list sort does.
bool NameBefore(const std::string &a, const std::string &b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++) {
        const auto x = static_cast<unsigned char>(LowerAZ(a[i]));
        const auto y = static_cast<unsigned char>(LowerAZ(b[i]));
        if (x != y) {
            return x < y;
        }
    }
    return a.size() < b.size();
}

// Characters of a UTF-8 text: every byte that is not a continuation byte.
size_t CharCount(const char *text)
{
    size_t n = 0;
    for (const char *p = text; *p != 0; p++) {
        n += (static_cast<unsigned char>(*p) & 0xC0) != 0x80 ? 1 : 0;
    }
    return n;
}

// Hidden names (a leading dot) are not plain folders: they list as files.
bool IsPlainFolder(const platform::FolderEntry &e)
{
    return e.folder && !e.name.empty() && e.name[0] != '.';
}

bool Excluded(const std::string &name)
{
    return name == "." || name == ".." || name == ".svn";
}

// An enciphered file's name as its reader is given it: without the trailing ".crf".
std::string ShownName(const T_FILE_SELECTOR *state, const std::string &name)
{
    const size_t n = name.size();
    if ((state->flags & FILESEL_HIDE_CRF) == 0 || n <= 4 || name[n - 4] != '.' || LowerAZ(name[n - 3]) != 'c' ||
        LowerAZ(name[n - 2]) != 'r' || LowerAZ(name[n - 1]) != 'f') {
        return name;
    }
    return name.substr(0, n - 4);
}

// A string gadget's offsets after its buffer changed under it.
void ResetField(t_Window *window, const char *buffer)
{
    t_Gaget_Handler *h = IsWindow(window) ? window->gadgets : nullptr;
    if (h == nullptr) {
        return;
    }
    for (t_Node *n = h->gadgets.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        T_STRING_GADGET *r = GetStringGadget(reinterpret_cast<t_gadget *>(n));
        if (r != nullptr && r->text == buffer) {
            r->anchor = r->mark = r->first = r->cursor = 0;
            r->typed = r->expect = 0;
        }
    }
}

void AddEntry(t_Window *window, T_LIST_BOX *list, const std::string &name, T_TEXTURE_BANK *bank, uint16_t icon,
              uint16_t flags)
{
    T_GADGETOBJECTINIT init{};
    init.type = GADGET_TYPE_LIST_BOX;
    init.entry_list = list;
    init.icon_bank = bank;
    init.icon = icon;
    auto *e = static_cast<T_LISTBOX_ENTRY *>(
        CreateObject(&window->gadgets->handler, const_cast<char *>(name.c_str()), &init));
    if (e != nullptr) {
        e->flags = uint16_t(e->flags | flags);
    }
}

// The icon of a file: its registered extension's, else the file icon of the system bank.
void FileIcon(const std::string &name, T_TEXTURE_BANK **bank, uint16_t *icon)
{
    *bank = _IntBase.prefs.iconbank;
    *icon = FILESEL_FILE_ICON;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 >= name.size()) {
        return;
    }
    const T_EXTENSION *e = FindExtension(name.c_str() + dot + 1);
    if (e != nullptr && e->icons != nullptr) {
        *bank = e->icons;
        *icon = uint16_t(e->words[0]);
    }
}

// Reads the current folder back into the state; false (the state unchanged) when it does
// not fit.
bool ReadCurrentFolder(T_FILE_SELECTOR *state)
{
    char folder[FILESEL_FOLDER_SIZE];
    if (!GetCurrentPath(folder, sizeof(folder))) {
        return false;
    }
    std::memcpy(state->folder, folder, sizeof(folder));
    ResetField(WindowOf(state), state->folder);
    return true;
}

// Enters a folder through the system's current folder; a refusal leaves both as they were.
bool Enter(T_FILE_SELECTOR *state, bool entered, const char *what)
{
    if (!entered) {
        myprintf(1, "FileSelector: can't enter %s", what);
        return false;
    }
    if (!ReadCurrentFolder(state)) {
        SetCurrentPath(state->folder);
        myprintf(1, "FileSelector: the folder %s is too long", what);
        return false;
    }
    RefreshFileList(state);
    return true;
}

}  // namespace

// ---- the list ---------------------------------------------------------------------------------

void FillFileList(T_FILE_SELECTOR *state)
{
    if (state == nullptr || state->external != 0 || state->list == nullptr) {
        return;
    }
    t_Window *window = WindowOf(state);
    if (!IsWindow(window) || window->gadgets == nullptr) {
        return;
    }
    std::vector<platform::FolderEntry> entries;
    if (!platform::ListFolder(platform::CurrentFolder(), entries)) {
        myprintf(1, "FillFileList: can't read %s", state->folder);
        return;
    }
    std::vector<std::string> folders, files;
    for (const platform::FolderEntry &e : entries) {
        if (IsPlainFolder(e)) {
            if (!Excluded(e.name) && platform::MatchPattern("*.*", e.name.c_str())) {
                folders.push_back(e.name);
            }
        } else if (platform::MatchPattern(state->pattern, e.name.c_str())) {
            files.push_back(ShownName(state, e.name));
        }
    }
    // Sorted apart and appended in turn: the folders stay first.
    std::stable_sort(folders.begin(), folders.end(), NameBefore);
    std::stable_sort(files.begin(), files.end(), NameBefore);
    for (const std::string &name : folders) {
        AddEntry(window, state->list, name, _IntBase.prefs.iconbank, FILESEL_FOLDER_ICON, LISTENTRY_FOLDER);
    }
    for (const std::string &name : files) {
        T_TEXTURE_BANK *bank = nullptr;
        uint16_t icon = 0;
        FileIcon(name, &bank, &icon);
        AddEntry(window, state->list, name, bank, icon, 0);
    }
}

void RefreshFileList(T_FILE_SELECTOR *state)
{
    if (state == nullptr || state->list == nullptr) {
        return;
    }
    T_LIST_BOX *list = state->list;
    EmptyList(&list->contents, sizeof(T_LISTBOX_ENTRY));
    FillFileList(state);
    list->current = 0;
    list->top = 0;
    list->widest = 0;
    list->flags |= LISTBOX_RECOUNT;
}

// ---- bounded changes ---------------------------------------------------------------------------

bool SetFileSelectorName(T_FILE_SELECTOR *state, const char *name)
{
    if (state == nullptr || name == nullptr) {
        return false;
    }
    // The name field holds 127 characters and its terminator within four bytes a character.
    const size_t bytes = std::strlen(name);
    if (bytes + 1 >= sizeof(state->name) || CharCount(name) > FILESEL_NAME_CHARS) {
        myprintf(1, "FileSelector: the name %.40s... is too long", name);
        return false;
    }
    std::memmove(state->name, name, bytes + 1);
    ResetField(WindowOf(state), state->name);
    return true;
}

bool SetFileSelectorPattern(T_FILE_SELECTOR *state, const char *pattern)
{
    if (state == nullptr || pattern == nullptr) {
        return false;
    }
    const size_t bytes = std::strlen(pattern);
    if (bytes + 1 > sizeof(state->pattern)) {
        myprintf(1, "FileSelector: the pattern %.40s... is too long", pattern);
        return false;
    }
    std::memmove(state->pattern, pattern, bytes + 1);
    return true;
}

bool EnterFileSelectorFolder(T_FILE_SELECTOR *state, const char *folder)
{
    if (state == nullptr || folder == nullptr) {
        return false;
    }
    return Enter(state, SetCurrentPath(folder) != 0, folder);
}

bool EnterFileSelectorDrive(T_FILE_SELECTOR *state, uint32_t drive)
{
    if (state == nullptr) {
        return false;
    }
    const char what[4] = {char(drive + 64), ':', 0, 0};
    return Enter(state, SetCurrentDrive(drive) != 0, what);
}

bool JoinFileSelectorPath(const T_FILE_SELECTOR *state, char *out, uint32_t size)
{
    if (state == nullptr || out == nullptr || size == 0) {
        return false;
    }
    const size_t folder = strnlen(state->folder, sizeof(state->folder));
    const bool separator = folder != 0 && state->folder[folder - 1] != '\\';
    const size_t name = strnlen(state->name, sizeof(state->name));
    if (folder + (separator ? 1 : 0) + name + 1 > size) {
        myprintf(1, "FileSelector: the path of %.40s is too long", state->name);
        return false;
    }
    std::memcpy(out, state->folder, folder);
    size_t at = folder;
    if (separator) {
        out[at++] = '\\';
    }
    std::memcpy(out + at, state->name, name);
    out[at + name] = 0;
    return true;
}
