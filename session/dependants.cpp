// A tool's dependent windows asked to close before the tool does, and a refused close.
#include <vector>

#include "intuition/window.h"
#include "session/session.h"

namespace {

bool IsChild(const t_Window *parent, const t_Window *child)
{
    for (const t_Node *n = parent->children.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        if (reinterpret_cast<const t_Window *>(n) == child) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool WaitForNDependantWindowLeft(t_Window *window, uint32_t n)
{
    if (!IsWindow(window)) {
        return true;
    }
    // A close may take other children with it: only those still listed are asked.
    std::vector<t_Window *> children;
    for (t_Node *c = window->children.head; c != nullptr && c->succ != nullptr; c = c->succ) {
        children.push_back(reinterpret_cast<t_Window *>(c));
    }
    for (t_Window *child : children) {
        if (IsChild(window, child) && IsWindow(child)) {
            SendWindowMessage(child, 0, ACT_TERMINATE, nullptr);
        }
    }
    uint32_t left = 0;
    for (t_Node *c = window->children.head; c != nullptr && c->succ != nullptr; c = c->succ) {
        left += IsWindow(reinterpret_cast<t_Window *>(c)) ? 1 : 0;
    }
    return left <= n;
}

void RefuseSessionClose()
{
    if (_SessionBase.state == SESSION_CLOSING) {
        _SessionBase.state = SESSION_CLOSE_REFUSED;
    }
}
