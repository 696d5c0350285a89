// The file extension registry: the applications add their types; this module only finds
// them and opens their icon banks on first use.
#include "exec/lists.h"
#include "exec/resources.h"
#include "intuition/intuition.h"
#include "limner/display.h"

namespace {

// Looks up file types in the shared extension list and opens an entry's icon bank when a lookup
// first needs it. The bank's name comes from this hook, so until one is set entries are found
// without their icons being loaded. FreeExtensionIcons gives the banks back but keeps the entries,
// and a later FindExtension opens them again.
t_ExtensionBankName bankname = nullptr;

}  // namespace

void SetExtensionBankNameHook(t_ExtensionBankName hook)
{
    bankname = hook;
}

T_EXTENSION *FindExtension(const char *extension)
{
    t_List &list = _IntBase.extensions;
    if (extension == nullptr || list.head == nullptr) {
        return nullptr;
    }
    t_Node *n = FindNode(list.head, extension);
    // A node without a successor is the list's tail, not an entry.
    if (n == nullptr || n->succ == nullptr) {
        return nullptr;
    }
    auto *e = reinterpret_cast<T_EXTENSION *>(n);
    const char *bank = e->owner != nullptr && bankname != nullptr ? bankname(e) : nullptr;
    // Icons already set are not opened twice; an entry left without them is tried again at the
    // next lookup.
    if (bank != nullptr && bank[0] != 0 && e->icons == nullptr && _LimnerBase.display != nullptr) {
        e->icons = reinterpret_cast<T_TEXTURE_BANK *>(
            OpenResource(&_LimnerBase.display->banks, bank, RF_LOCKONADD | RF_SHARE | RF_OWNNAME | RF_OPTION8, 0));
    }
    return e;
}

void FreeExtensionIcons()
{
    t_List &list = _IntBase.extensions;
    if (list.head == nullptr) {
        return;
    }
    for (t_Node *n = list.head; n->succ != nullptr; n = n->succ) {
        auto *e = reinterpret_cast<T_EXTENSION *>(n);
        if (e->icons != nullptr) {
            RemoveResource(&e->icons->resource);
            e->icons = nullptr;
        }
    }
}
