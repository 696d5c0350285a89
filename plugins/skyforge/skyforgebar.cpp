// The tool bar of 20 x 20 icon buttons with the navigation-mode and axis-constraint groups,
// the "Dropbox" of coordinate systems, the four status fields, the camera icon set and the
// two context menus.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "gadget/dropbox.h"
#include "gadget/drawhelpers.h"
#include "gadget/listbox.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"
#include "plugins/skyforge/skyforge.h"

namespace {

// Serves as both width and height of a button; the "Dropbox" is 4 pixels lower, so 16 with this
// value.
constexpr uint16_t kButton = 20;   // pixels

// Where a button is anchored: the bar's left, the bar's right, the status line's right.
enum class Place : uint8_t { Left, Right, StatusRight };
// Modes rows are collected in tool->modes, where one button at a time is made current; None rows
// stand alone.
enum class Group : uint8_t { None, Modes };

// One row per button. BuildWorldToolBar creates gadgets from the rows and SetDisplayButtons reads
// them again later, so the code has to identify the same gadget both times.
struct T_BAR_BUTTON {
    uint16_t code;
    uint16_t icon;
    int16_t x;         // pixels from the anchor's edge
    Place place;
    bool toggle;       // keeps its pressed state
    Group group;
    // Tested against tool->config.flags when the bar is built and again by SetDisplayButtons, so
    // the stored flag decides the look, not the gadget.
    uint32_t pressedby;   // the tool flag that shows it pressed, 0 none
};

// The order of the Modes rows matters: they join tool->modes in this order, and ShowCameraIcons
// replaces the icons of the first six by position. Moving a row, or putting a new mode row before
// 0x106, would give buttons the wrong icons.
constexpr T_BAR_BUTTON kButtons[] = {
    {0x205, 13, 0, Place::Right, false, Group::None, 0},
    {0x203, 41, 20, Place::Right, true, Group::None, 0},
    {0x204, 11, 40, Place::Right, true, Group::None, 0},
    {0x201, 40, 60, Place::Right, true, Group::None, 0},
    {0x202, 10, 80, Place::Right, true, Group::None, 0},
    {0x103, 9, 110, Place::Right, false, Group::Modes, 0},
    {0x102, 2, 130, Place::Right, false, Group::Modes, 0},
    {0x100, 8, 150, Place::Right, false, Group::Modes, 0},
    {0x101, 1, 170, Place::Right, false, Group::Modes, 0},
    {0x104, 12, 190, Place::Right, false, Group::Modes, 0},
    {0x105, 56, 50, Place::Left, false, Group::Modes, 0},
    {0x106, 57, 70, Place::Left, false, Group::Modes, 0},
    {0x206, 30, 184, Place::Left, true, Group::None, 0},
    {0x212, 24, 204, Place::Left, true, Group::None, 0},
    {WTC_DROP_OBJECTS, 60, 244, Place::Left, true, Group::None, WTF_DROP_OBJECTS},
    {0x108, 27, 304, Place::Left, false, Group::Modes, 0},
    {0x110, 29, 324, Place::Left, false, Group::Modes, 0},
    {0x200, 4, 10, Place::StatusRight, true, Group::None, 0},
    {0x207, 50, 30, Place::StatusRight, false, Group::None, 0},
    {0x211, 54, 50, Place::StatusRight, false, Group::None, 0},
    {0x213, 0, 70, Place::StatusRight, false, Group::None, 0},
    {WTC_NORMALS, 47, 110, Place::StatusRight, true, Group::None, WTF_NORMALS},
    {WTC_AXIS, 46, 130, Place::StatusRight, true, Group::None, WTF_AXIS},
    {WTC_WIREFRAME, 53, 150, Place::StatusRight, true, Group::None, WTF_WIREFRAME},
};

// The axis buttons follow directly: 366 + 70 + 2 puts the first at x = 438.
constexpr int16_t kDropboxX = 366, kDropboxWidth = 70;
// The position in this array is the number kept in config.coordinatesystem, 0 for "View" to 4 for
// "Local". A new entry also needs the upper bound 4 in BuildWorldToolBar raised.
constexpr const char *kCoordinateSystems[] = {"View", "Screen", "World", "Parent", "Local"};
// Starting widths only; LayoutWorldStatus replaces them with widths worked out from the window.
constexpr uint16_t kStatusWidths[WORLD_TOOL_STATUS_FIELDS] = {300, 100, 100, 100};
constexpr int32_t kStatusReserve = 220;   // pixels the status line's buttons keep at its right
// The first six mode buttons' icons: other views, then a camera view.
constexpr uint16_t kViewIcons[6] = {9, 2, 8, 1, 12, 38};
// Matched by position with kViewIcons. The last three entries are equal in both sets, so only the
// first three buttons change their look between the two.
constexpr uint16_t kCameraIcons[6] = {43, 42, 45, 1, 12, 38};

// One line of a context menu, in display order. The code, not the text, decides whether it becomes
// an item or a separator.
struct T_CONTEXT_ITEM {
    const char *text;
    uint32_t code;     // 0 a separator
    char key;
};
constexpr T_CONTEXT_ITEM kObjectItems[] = {
    {"Select", 0x100, 'S'}, {"Fit", 0x101, 'F'}, {"Properties", 0x102, 'P'}, {"", 0, 0}, {"View Options", 0x200, 'O'},
};
// "View Options" has code 0x200 in both menus but a different key, 'O' there and 'S' here.
constexpr T_CONTEXT_ITEM kViewportItems[] = {
    {"Environment", 0x300, 'P'}, {"", 0, 0}, {"View Options", 0x200, 'S'},
};

// Linear search in which the first entry with the code wins. A code without an entry gives
// nullptr, which MakeButton replaces by the code in hexadecimal.
const char *CommandName(uint32_t code)
{
    for (const T_WORLD_TOOL_COMMAND &c : WorldToolCommands) {
        if (c.itemcode == code) {
            return c.name;
        }
    }
    return nullptr;
}

const char *CommandHover(uint32_t code)
{
    for (const T_WORLD_TOOL_COMMAND &c : WorldToolCommands) {
        if (c.itemcode == code) {
            return c.description;
        }
    }
    return nullptr;
}

// The gadget is fetched by its item code after creation, so an item code of 0 gives nullptr even
// when the object was made. The drop box entries are created that way and their result is ignored.
t_gadget *MakeGadget(T_WORLD_TOOL *tool, const char *name, T_GADGETOBJECTINIT *init)
{
    CreateObject(&tool->window->gadgets->handler, const_cast<char *>(name), init);
    return init->item_code != 0 ? FindGadgetByItemCode(tool->window, init->item_code) : nullptr;
}

// Shared by the table buttons and the axis buttons. The anchor flags decide from which edge x
// counts; y is 0 for all of them.
t_gadget *MakeButton(T_WORLD_TOOL *tool, uint32_t code, uint16_t icon, int16_t x, uint32_t anchor, const char *name)
{
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_BUTTON;
    g.x = x;
    g.y = 0;
    g.base_width = kButton, g.base_height = kButton;
    g.item_code = code;
    g.icon = icon;
    g.icon_bank = tool->icons;
    // The icon flag is set only when there is an icon bank to take the picture from.
    g.flags = anchor | (tool->icons != nullptr ? GADGET_FLAGS_ICON : 0u);
    g.hover_text = CommandHover(code);
    // Room for seven hexadecimal digits and the terminator; 0x205 becomes "205", and snprintf cuts
    // anything longer.
    char fallback[8];
    std::snprintf(fallback, sizeof(fallback), "%X", code);
    // With icons the button shows no text; without them (a broken installation) its code.
    return MakeGadget(tool, tool->icons != nullptr ? "" : (name != nullptr ? name : fallback), &g);
}

// Drawing callback of the status gadgets. It reads the text through the gadget's userdata at each
// drawing, so what SetWorldStatus writes shows the next time the field is drawn.
void DrawStatusField(t_Window *, t_gadget *g)
{
    const T_WINCOLOURS &c = _IntBase.prefs.colours;
    const int16_t x = g->screen.x, y = g->screen.y, w = int16_t(g->width), h = int16_t(g->height);
    DrawInverseWorkBorder(x, y, w, h, c.EDGE_LO, c.EDGE_HI);
    const char *text = reinterpret_cast<const char *>(g->userdata);
    // Below 6 pixels the text width w - 6 would turn negative and wrap as uint16_t: a width of 4
    // would ask for 65534 pixels.
    if (text == nullptr || w < 6) {
        return;
    }
    SetConsoleColour(c.WORK_TEXT);
    ClipInsideWindow(int16_t(x + 2), y, int16_t(x + w - 3), int16_t(y + h - 1));
    SetConsoleXY(int16_t(x + 3), int16_t(y + (h - GetActiveFontHeight()) / 2));
    DisplayDDTextDisabled(text, 0, uint16_t(w - 6));
}

// The root is initialised before the menu handler is looked up, so it is set up, though empty,
// even when the window has no handler.
void BuildContextMenu(T_WORLD_TOOL *tool, t_Menu *root, const char *name, const T_CONTEXT_ITEM *items, size_t count)
{
    InitContextMenu(root, name);
    T_MENU_HANDLER *menus = FindMenuHandler(tool->window);
    if (menus == nullptr) {
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        T_MENUOBJECTINIT init{};
        init.menu = root;
        init.type = items[i].code != 0 ? MENU_ITEM : MENU_SEPARATOR;
        init.itemcode = items[i].code;
        init.key = uint8_t(items[i].key);
        init.icon = NO_ICON;
        CreateObject(&menus->handler, const_cast<char *>(items[i].text), &init);
    }
}

}  // namespace

// False means that the window or its gadget handler is absent and nothing was built. A single
// gadget that cannot be created is skipped and the result is still true. The groups get their
// current member last, once all their gadgets have joined.
bool BuildWorldToolBar(T_WORLD_TOOL *tool)
{
    if (!IsWindow(tool->window) || tool->window->gadgets == nullptr) {
        return false;
    }
    for (const T_BAR_BUTTON &b : kButtons) {
        const uint32_t anchor = b.place == Place::Left    ? 0u
                                : b.place == Place::Right ? uint32_t(GADGET_FLAGS_FROM_RIGHT)
                                                          : uint32_t(GADGET_FLAGS_FROM_RIGHT | GADGET_FLAGS_FROM_BOTTOM);
        t_gadget *g = MakeButton(tool, b.code, b.icon, b.x, anchor, CommandName(b.code));
        if (g == nullptr) {
            continue;
        }
        if (b.group == Group::Modes) {
            AddGadgetToGroup(&tool->modes, g);
        }
        if (b.pressedby != 0 && (tool->config.flags & b.pressedby) != 0) {
            g->flags |= GADGET_FLAGS_PRESSED;
        }
    }

    // The coordinate systems, with the stored one chosen.
    T_GADGETOBJECTINIT d{};
    d.type = GADGET_TYPE_DROP_BOX;
    d.x = kDropboxX, d.y = 2;
    d.base_width = kDropboxWidth, d.base_height = kButton - 4;
    d.item_code = WORLD_DROPBOX_ITEM;
    d.icon = LISTENTRY_NO_ICON;
    d.init_val = -1;
    t_gadget *dropbox = MakeGadget(tool, "Dropbox", &d);
    // Without a drop box to attach the entries to, both the entries and the stored choice are left
    // out.
    if (T_DROP_BOX *db = dropbox != nullptr ? GetDropBox(dropbox) : nullptr) {
        for (const char *text : kCoordinateSystems) {
            T_GADGETOBJECTINIT e{};
            e.type = GADGET_TYPE_DROP_BOX;
            e.entry_list = db;
            e.icon = LISTENTRY_NO_ICON;
            MakeGadget(tool, text, &e);
        }
        // A stored value beyond the last entry is brought back to 4, so 9 would choose "Local".
        UpdateDropBox(dropbox, std::min<uint32_t>(tool->config.coordinatesystem, 4));
    }
    const int16_t axesx = int16_t(kDropboxX + kDropboxWidth + 2);
    for (uint32_t i = 0; i < 4; ++i) {
        static constexpr const char *kAxes[] = {"X", "Y", "Z", "Free"};
        // Codes, icons and positions all run with i: X is at 438, Y at 458, Z at 478 and Free at
        // 498, with icons 61 to 64.
        if (t_gadget *g = MakeButton(tool, WORLD_AXIS_ITEM + i, uint16_t(61 + i), int16_t(axesx + 20 * i), 0, kAxes[i])) {
            AddGadgetToGroup(&tool->axes, g);
        }
    }

    // The status fields along the bottom, each showing its text of the tool record.
    int16_t x = 0;
    for (uint32_t i = 0; i < WORLD_TOOL_STATUS_FIELDS; ++i) {
        // Each buffer needs at least 33 bytes here: 32 spaces and the terminator.
        std::memset(tool->status[i], ' ', 32);
        tool->status[i][32] = 0;
        T_GADGETOBJECTINIT s{};
        s.type = GADGET_TYPE_USER;
        s.x = x, s.y = 0;
        s.base_width = kStatusWidths[i], s.base_height = uint16_t(WORLD_STATUS_HEIGHT);
        s.item_code = WORLD_STATUS_ITEM + i;
        s.flags = GADGET_FLAGS_FROM_BOTTOM | GADGET_FLAGS_PASSIVE;
        // The gadget carries the callback and a pointer into the tool record, not a copy of the
        // text. The record must therefore stay at its address for as long as the gadget can be
        // drawn.
        s.words[3] = reinterpret_cast<uintptr_t>(&DrawStatusField);
        s.user_data = reinterpret_cast<uintptr_t>(tool->status[i]);
        s.icon = NO_ICON;
        MakeGadget(tool, "Status", &s);
        x = int16_t(x + kStatusWidths[i]);
    }

    // Chosen by item code, not by position. If the stored mode matches no button, the group's
    // current member is left as it is; the axis loop below works the same way.
    for (uint32_t i = 0; i < tool->modes.count; ++i) {
        if (tool->modes.gadgets[i]->itemcode == tool->config.navigationmode) {
            SetGadgetGroupCurrent(&tool->modes, tool->modes.gadgets[i]);
        }
    }
    for (uint32_t i = 0; i < tool->axes.count; ++i) {
        if (tool->axes.gadgets[i]->itemcode == tool->config.axisconstraint) {
            SetGadgetGroupCurrent(&tool->axes, tool->axes.gadgets[i]);
        }
    }
    return true;
}

// Shares the width left of the reserve: half to the first field, a third of that to each of the
// other three. A window 1020 wide gives (1020 - 220) / 2 = 400 and 133 each, 799 in all, within
// the 800 available.
void LayoutWorldStatus(T_WORLD_TOOL *tool)
{
    if (!IsWindow(tool->window)) {
        return;
    }
    // The lower bound of 1 keeps the widths positive in a window narrower than the reserve; they
    // are stored as uint16_t, where a negative one would wrap.
    const int32_t first = std::max<int32_t>((tool->window->pos.w - kStatusReserve) / 2, 1);
    const int32_t others = std::max<int32_t>(first / 3, 1);
    int32_t x = 0;
    for (uint32_t i = 0; i < WORLD_TOOL_STATUS_FIELDS; ++i) {
        t_gadget *g = FindGadgetByItemCode(tool->window, WORLD_STATUS_ITEM + i);
        if (g == nullptr) {
            continue;
        }
        const int32_t w = i == 0 ? first : others;
        // The base values are set along with the current ones, so both describe the same layout.
        g->basex = g->x = int16_t(x);
        g->basewidth = g->width = uint16_t(w);
        x += w;
    }
}

void SetWorldStatus(T_WORLD_TOOL *tool, uint32_t field, const char *text)
{
    if (field >= WORLD_TOOL_STATUS_FIELDS) {
        return;
    }
    // The size includes the terminator, so fields 1 to 3 show at most 31 characters and longer
    // text is cut. A null text empties the field.
    const size_t room = field == 0 ? WORLD_TOOL_STATUS_TEXT : 32;
    std::snprintf(tool->status[field], room, "%s", text != nullptr ? text : "");
}

void BuildWorldContextMenus(T_WORLD_TOOL *tool)
{
    BuildContextMenu(tool, &tool->objectmenu, "Object", kObjectItems, std::size(kObjectItems));
    BuildContextMenu(tool, &tool->viewportmenu, "Viewport", kViewportItems, std::size(kViewportItems));
}

void ShowCameraIcons(T_WORLD_TOOL *tool, bool camera)
{
    tool->config.flags = camera ? tool->config.flags | WTF_CAMERA_ICONS : tool->config.flags & ~WTF_CAMERA_ICONS;
    const uint16_t *icons = camera ? kCameraIcons : kViewIcons;
    // Only the first six members change; the mode buttons after them, 0x106, 0x108 and 0x110, keep
    // their icons. The count test covers a group left shorter by buttons that could not be
    // created.
    for (uint32_t i = 0; i < tool->modes.count && i < 6; ++i) {
        tool->modes.gadgets[i]->icon = icons[i];
    }
}

// Brings the buttons into line with config.flags after the flags were changed elsewhere. Rows
// without a pressedby flag are passed over, so the state of the other toggles is not touched.
void SetDisplayButtons(T_WORLD_TOOL *tool)
{
    if (!IsWindow(tool->window)) {
        return;
    }
    for (const T_BAR_BUTTON &b : kButtons) {
        if (b.pressedby == 0) {
            continue;
        }
        if (t_gadget *g = FindGadgetByItemCode(tool->window, b.code)) {
            g->flags = (tool->config.flags & b.pressedby) != 0 ? g->flags | GADGET_FLAGS_PRESSED
                                                               : g->flags & ~GADGET_FLAGS_PRESSED;
        }
    }
}

// A root whose list head is null is skipped, so on a zeroed record whose menus were not built this
// does nothing.
void FreeWorldContextMenus(T_WORLD_TOOL *tool)
{
    for (t_Menu *root : {&tool->objectmenu, &tool->viewportmenu}) {
        if (root->items.head != nullptr) {
            FreeMenuItem(root);
        }
    }
}
