// The file types each application opens, registered with its definition.
#include "application/filetypes.h"
#include "application/private.h"
#include "exec/log.h"
#include "exec/strings.h"
#include "intuition/intuition.h"

namespace {

struct T_FILE_TYPE {
    const char *application;
    const char *extension;     // upper case, the node's name for as long as the program runs
    const char *description;
};

// What each tool opens as its own document; ".ini" is left out, since three tools and the
// program's own scripts share it.
const T_FILE_TYPE filetypes[] = {
    {"Skyforge", "3DS", "3D scene"},
    {"Texelworks", "TEX", "Texture"},
    {"Texelworks", "TGA", "Targa image"},
    {"Texelworks", "BMP", "Bitmap image"},
    {"Texelworks", "JPG", "JPEG image"},
    {"Texelworks", "BNK", "Texture bank"},
    {"Texelworks", "FNT", "Font"},
    {"Sonobench", "WAV", "Sound sample"},
    {"Sonobench", "SBK", "Sample bank"},
    {"Palette", "PAL", "Colour palette"},
    {"Layoutbench", "CPP", "Page source"},
    {"Stockroom", "BLK", "Resource block"},
    {"Jotpad", "TXT", "Text file"},
};

bool IsDefinition(const void *owner)
{
    const t_List &defs = _ApplicationBase.applications;
    for (const t_Node *n = defs.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        if (n == owner) {
            return true;
        }
    }
    return false;
}

// The owner's icon bank, for a type whose owner is still a definition.
const char *OwnerBank(const T_EXTENSION *extension)
{
    const auto *def = static_cast<const T_APPLICATION_DEF *>(extension->owner);
    return IsDefinition(def) ? def->iconbank.text : nullptr;
}

}  // namespace

void InstallApplicationFileTypes()
{
    SetExtensionBankNameHook(OwnerBank);
}

uint32_t AddApplicationFileTypes(T_APPLICATION_DEF *def)
{
    t_List &list = _IntBase.extensions;
    if (def == nullptr || def->node.name == nullptr || list.head == nullptr) {
        return 0;
    }
    uint32_t added = 0;
    for (const T_FILE_TYPE &t : filetypes) {
        if (!StrEqualNoCase(t.application, def->node.name)) {
            continue;
        }
        // Looked up without FindExtension, which would open the owner's bank.
        const t_Node *found = FindNode(list.head, t.extension);
        if (found != nullptr && found->succ != nullptr) {
            const void *owner = reinterpret_cast<const T_EXTENSION *>(found)->owner;
            myprintf(2, "AddApplicationFileTypes: %s keeps %s",
                     IsDefinition(owner) ? static_cast<const t_Node *>(owner)->name : "another owner", t.extension);
            continue;
        }
        auto *e = reinterpret_cast<T_EXTENSION *>(NewTail(&list, sizeof(T_EXTENSION), const_cast<char *>(t.extension)));
        if (e == nullptr) {
            break;
        }
        e->words[0] = FILE_TYPE_ICON;
        AllocString(t.description, &e->text);
        e->owner = def;
        added++;
    }
    return added;
}

void RemoveApplicationFileTypes()
{
    SetExtensionBankNameHook(nullptr);
    t_List &list = _IntBase.extensions;
    if (list.head == nullptr) {
        return;
    }
    for (t_Node *n = list.head; n->succ != nullptr;) {
        t_Node *next = n->succ;
        if (IsDefinition(reinterpret_cast<T_EXTENSION *>(n)->owner)) {
            if (list.freefunc != nullptr) {
                list.freefunc(n);
            }
            DelNode(n, sizeof(T_EXTENSION));
        }
        n = next;
    }
}
