// The menu tests' fixture: the windows with the input handlers and the screen's menu box
// and hover handlers, windows whose message function records every pick with its item code
// and data, a standard strip of three titles, and input posted as the window procedure
// posts it, one frame per message.
#pragma once
#include <functional>
#include <string>
#include <vector>
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/menuinternal.h"
#include "intuition/window.h"
#include "windows_fixture.h"

namespace inttest {

// Keeps the window's name as its own string, so a pick can still be read after the window is gone.
// The data pointer is stored and compared as an address; what it points to is not copied.
struct Pick {
    std::string window;
    uint32_t item;
    uint32_t message;
    void *data;
    bool operator==(const Pick &) const = default;
};

// Lets a failed comparison print picks in readable form. The message is in hex, and std::dec is
// set again because hex stays on in a stream: message 16 prints as 10, and the next pick's item is
// decimal again.
inline std::ostream &operator<<(std::ostream &o, const Pick &p)
{
    return o << p.window << ":" << p.item << ":" << std::hex << p.message << std::dec << ":" << p.data;
}

// Item codes of the standard strip.
enum : uint32_t {
    // The codes count up from each given number: Open 1, Save 2, Recent 3, Quit 4, One 5, Two 6,
    // then Undo 11 to Copy 13, Small 21 and Large 22. Inserting a name shifts the ones after it.
    CODE_OPEN = 1, CODE_SAVE, CODE_RECENT, CODE_QUIT, CODE_ONE, CODE_TWO,
    CODE_UNDO = 11, CODE_CUT, CODE_COPY, CODE_SMALL = 21, CODE_LARGE,
};

class MenuTest : public WindowTest {
protected:
    void SetUp() override { StartMenus(gpu::Backend::Recording); }
    // Separate from SetUp so that a derived fixture can choose another backend or screen size. The
    // size goes to both the windows and the mouse reader, which keeps the pointer's limits equal
    // to the screen.
    void StartMenus(gpu::Backend backend, uint16_t width = 640, uint16_t height = 480)
    {
        StartWindows(backend, width, height);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        platform::SetPointerPosition(0, 0);
        ASSERT_NE(NewMouseReadHandler(&_IntBase.controllist, width, height), nullptr);
        ASSERT_NE(NewMouseDisplayHandler(_IntBase.displaylist, MOUSE_POINTER_BANK), nullptr);
        ASSERT_NE(NewKeyboardHandler(_IntBase.displaylist), nullptr);
        ASSERT_NE(NewMenuBoxHandlers(_IntBase.displaylist), nullptr);
        ASSERT_NE(NewHoverHandler(_IntBase.displaylist), nullptr);
        // Both are static and survive from test to test, so they are reset before the first frame
        // can send a message.
        picks.clear();
        onmessage = nullptr;
        RunFrame();
    }
    void TearDown() override
    {
        // A test's onmessage may refer to its local variables, which are gone by now. It is
        // dropped before the windows are taken down, so that a message sent while closing cannot
        // call it.
        onmessage = nullptr;
        WindowTest::TearDown();
    }

    // A window whose message function notes every message with its item code and data.
    static t_Window *OpenWindow(const char *name, T_RPOS r, uint32_t flags = 0)
    {
        T_WINDOWOBJINIT init{};
        init.x = r.x, init.y = r.y, init.w = r.w, init.h = r.h;
        init.flags = flags;
        // All bits are set so that no message is masked out before it reaches Hear.
        init.idcmp = ~0u;
        init.message = Hear;
        return static_cast<t_Window *>(CreateObject(&CurrentWindowManager()->handler, const_cast<char *>(name), &init));
    }
    // Fills every field it takes from its arguments, so a flag or shortcut of one item does not
    // carry over to the next. The parent is the exception: it stays as the caller left it in rec.
    static void *Add(T_MENU_HANDLER *m, T_MENUOBJECTINIT &rec, const char *text, uint16_t type, uint32_t code = 0,
                     uint16_t flags = 0, uint8_t key = 0, const char *shortcut = nullptr, uint16_t radio = 0)
    {
        rec.type = type;
        rec.itemcode = code;
        rec.flags = flags;
        rec.key = key;
        rec.shortcut = shortcut;
        rec.radio = radio;
        rec.icon = NO_ICON;
        return CreateObject(&m->handler, const_cast<char *>(text), &rec);
    }
    // File (Open, Save with a shortcut, a separator, the sub-menu Recent of One and Two,
    // Quit), Edit (Undo, Cut disabled, Copy checked), View (Small and Large, one radio group).
    struct Strip {
        t_Menu *file, *edit, *view;
        t_Menu *open, *save, *separator, *recent, *quit, *one, *two;
        t_Menu *undo, *cut, *copy, *small, *large;
    };
    // The order of the calls builds the strip. With no parent set, an item goes under the title
    // added last, so each title must come before its items.
    static Strip BuildStrip(T_MENU_HANDLER *m)
    {
        Strip s{};
        T_MENUOBJECTINIT rec{};
        s.file = static_cast<t_Menu *>(Add(m, rec, "File", MENU_TITLE, 100, 0, 'F'));
        s.open = static_cast<t_Menu *>(Add(m, rec, "Open", MENU_ITEM, CODE_OPEN, 0, 'O'));
        s.save = static_cast<t_Menu *>(Add(m, rec, "Save", MENU_ITEM, CODE_SAVE, 0, 'S', "Ctrl+S"));
        Add(m, rec, "", MENU_SEPARATOR);
        // The new node is the last of File's items, so it is read from the tail at once, before
        // another item is appended.
        s.separator = reinterpret_cast<t_Menu *>(s.file->items.tailpred);
        // For a sub-menu the result is its list of items, which becomes the parent of One and Two.
        // The menu item itself is therefore fetched from the tail of File's items.
        rec.parent = static_cast<t_List *>(Add(m, rec, "Recent", MENU_SUBMENU, CODE_RECENT, 0, 'R'));
        s.recent = reinterpret_cast<t_Menu *>(s.file->items.tailpred);
        s.one = static_cast<t_Menu *>(Add(m, rec, "One", MENU_ITEM, CODE_ONE, 0, '1'));
        s.two = static_cast<t_Menu *>(Add(m, rec, "Two", MENU_ITEM, CODE_TWO, 0, '2'));
        // Back to the title's own level; otherwise Quit would end up inside Recent.
        rec.parent = nullptr;
        s.quit = static_cast<t_Menu *>(Add(m, rec, "Quit", MENU_ITEM, CODE_QUIT, 0, 'Q'));
        s.edit = static_cast<t_Menu *>(Add(m, rec, "Edit", MENU_TITLE, 101, 0, 'E'));
        s.undo = static_cast<t_Menu *>(Add(m, rec, "Undo", MENU_ITEM, CODE_UNDO, 0, 'U'));
        s.cut = static_cast<t_Menu *>(Add(m, rec, "Cut", MENU_ITEM, CODE_CUT, MENUF_DISABLED, 't'));
        s.copy = static_cast<t_Menu *>(Add(m, rec, "Copy", MENU_ITEM, CODE_COPY, MENUF_CHECKED, 'C'));
        s.view = static_cast<t_Menu *>(Add(m, rec, "View", MENU_TITLE, 102, 0, 'V'));
        // Small and Large belong together through the radio number 1; only Small is given
        // MENUF_RADIO.
        s.small = static_cast<t_Menu *>(Add(m, rec, "Small", MENU_ITEM, CODE_SMALL, MENUF_RADIO, 'S', nullptr, 1));
        s.large = static_cast<t_Menu *>(Add(m, rec, "Large", MENU_ITEM, CODE_LARGE, 0, 'L', nullptr, 1));
        return s;
    }
    // "Main" at (40, 40) with the standard strip, drawn once so the strip is laid out and visible.
    t_Window *OpenMain(Strip &s, uint32_t flags = 0)
    {
        t_Window *w = OpenWindow("Main", {40, 40, 400, 300}, flags);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return the window.
        EXPECT_NE(NewMenuHandler(w), nullptr);
        s = BuildStrip(w->menus);
        RunFrame();
        // Drops what was heard while opening and laying out, so a test sees only the results of
        // its own input.
        picks.clear();
        return w;
    }

    static T_MENUBOX_HANDLER *Boxes() { return reinterpret_cast<T_MENUBOX_HANDLER *>(CurrentMenuBoxHandler()); }
    static T_HOVER_HANDLER *Hover() { return reinterpret_cast<T_HOVER_HANDLER *>(CurrentHoverHandler()); }
    static void MoveTo(int16_t x, int16_t y)
    {
        platform::SetPointerPosition(x, y);
        RunFrame();
    }
    static void Click(uint16_t type, int16_t x, int16_t y)
    {
        platform::SetPointerPosition(x, y);
        PostMouseEvent(type, x, y, 0);
        RunFrame();
    }
    // Uses the item's x and y as laid out, so the strip or box that holds it must have been drawn
    // before. The press and the release each get a frame of their own.
    static void ClickOn(const t_Menu *item, int16_t dx = 4, int16_t dy = 2)
    {
        Click(ACT_LMOUSE_DOWN, int16_t(item->x + dx), int16_t(item->y + dy));
        Click(ACT_LMOUSE_UP, int16_t(item->x + dx), int16_t(item->y + dy));
    }
    static void Key(uint16_t code, uint16_t qualifier = 0)
    {
        PostKeyMessage(code, uint16_t(qualifier | QUAL_KEYBOARD | QUAL_PRESSED));
        RunFrame();
    }
    static void Letter(char c, uint16_t qualifier = 0)
    {
        // The cast through uint8_t stops a negative char from being sign-extended: 0xE9 stays
        // 0x00E9 and does not become 0xFFE9. The first and last flags mark a single, complete
        // character.
        Key(uint8_t(c), uint16_t(qualifier | QUAL_CHAR | QUAL_CHAR_FIRST | QUAL_CHAR_LAST));
    }
    static std::vector<Pick> PicksOf(uint32_t message)
    {
        std::vector<Pick> out;
        for (const Pick &p : picks) {
            if (p.message == message) {
                out.push_back(p);
            }
        }
        return out;
    }

    static inline std::vector<Pick> picks;
    static inline std::function<void(t_Window *, uint32_t, void *)> onmessage;

private:
    // Notes the message first and then calls onmessage, which therefore finds its own entry at the
    // end of picks and can read the item code there. The window is not touched after the callback.
    // A missing name becomes "", since a std::string must not be built from null.
    static uint32_t Hear(t_Window *w, uint32_t item, uint32_t message, void *data)
    {
        picks.push_back({w->node.name != nullptr ? w->node.name : "", item, message, data});
        if (onmessage) {
            onmessage(w, message, data);
        }
        return 0;
    }
};

}  // namespace inttest
