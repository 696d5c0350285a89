// The application tests' fixture: the window system on the recording back-end, the gadget
// types, the application module started with its built-in definitions, and helpers to
// register applications and to make windows whose messages are recorded with their items.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "application/application.h"
#include "gadget/gadget.h"
#include "gadget/types.h"
#include "intuition/menu.h"
#include "intuition/tests/windows_fixture.h"

namespace apptest {

struct Message {
    std::string window;
    uint32_t item, message;
    bool operator==(const Message &) const = default;
};

inline std::ostream &operator<<(std::ostream &o, const Message &m)
{
    return o << m.window << ":" << m.item << "/" << std::hex << m.message << std::dec;
}

class AppTest : public inttest::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        InitGadgetSystem();
        _InitApplicationSystem();
        InitApplications();
        messages.clear();
        opened.clear();
    }
    void TearDown() override
    {
        if (_ApplicationBase.states.node.name != nullptr) {
            RemoveApplicationSystem();
        }
        messages.clear();
        WindowTest::TearDown();
    }
    // A registered entry of the definition named `name`.
    static T_REGISTERED_APPLICATION *Register(const char *name)
    {
        t_Node *def = FindNode(_ApplicationBase.applications.head, name);
        auto *entry = reinterpret_cast<T_REGISTERED_APPLICATION *>(
            NewTail(&_ApplicationBase.registered, sizeof(T_REGISTERED_APPLICATION), const_cast<char *>(name)));
        entry->definition = reinterpret_cast<T_APPLICATION_DEF *>(def);
        return entry;
    }
    // A window whose messages land in `messages`; the name must outlive it.
    static t_Window *MakeWindow(const char *name, t_Window *parent = nullptr)
    {
        T_WINDOWOBJINIT init{};
        init.x = 20, init.y = 20, init.w = 300, init.h = 200;
        init.flags = parent != nullptr ? uint32_t(WF_CHILD) : 0u;
        init.idcmp = ~0u;
        init.message = Recorded;
        init.parent = parent;
        return static_cast<t_Window *>(CreateObject(&CurrentWindowManager()->handler, const_cast<char *>(name), &init));
    }
    // An open function that gives a window named after the instance (kept in `opened`).
    static t_Window *OpenTestWindow(T_CREATE_APPLICATION *record)
    {
        opened.push_back(record->instancename);
        return MakeWindow(opened.back().c_str());
    }
    static t_Window *OpenNothing(T_CREATE_APPLICATION *record)
    {
        opened.push_back(record->instancename);
        return nullptr;
    }
    // A title (no parent) or an item of `parent` made through the handler.
    static t_Menu *AddMenu(T_MENU_HANDLER *menus, const char *name, t_Menu *parent = nullptr, uint32_t code = 0)
    {
        T_MENUOBJECTINIT init{};
        init.menu = parent;
        init.type = parent != nullptr ? MENU_ITEM : MENU_TITLE;
        init.itemcode = code;
        init.icon = NO_ICON;
        return static_cast<t_Menu *>(CreateObject(&menus->handler, const_cast<char *>(name), &init));
    }
    static inline std::vector<Message> messages;
    static inline std::deque<std::string> opened;   // window names are not copied

private:
    static uint32_t Recorded(t_Window *w, uint32_t item, uint32_t message, void *)
    {
        messages.push_back({w->node.name != nullptr ? w->node.name : "", item, message});
        return 0;
    }
};

}  // namespace apptest
