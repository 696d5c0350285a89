// The Magnify application: its block, its open and close, the display pass, the mouse, the
// window's messages, its commands and menus, and its registration (or, in the plug-in build,
// its export).
#include "tools/magnify/magnify.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "application/appcommands.h"
#include "exec/byteorder.h"
#include "exec/log.h"
#include "gadget/gadget.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/menu.h"
#include "intuition/regions.h"
#include "intuition/titlebar.h"
#include "intuition/window.h"
#include "limner/drawbuffer.h"
#include "tools/toolshell/toolshell.h"

namespace {

// Reads a zone of the screen, enlarges it by a whole factor and shows it in a tool window.
// OpenMagnifyWindow loads or repairs the stored settings, creates the window and attaches a
// handler that carries the running state. From then on menu commands, title-bar buttons and
// dragging just change fields of that handler, and the next MagnifyRefresh acts on them through
// Pass, which clamps the zone, remakes rasters of the wrong size, captures if needed and draws.
// The file-wide `tool` ties the parts together, so one window is served at a time. StoreBlock
// copies the handler's fields back into the settings block, and must run before CloseTool.
constexpr const char *kName = "Magnify";
constexpr const char *kSetup = "AppMagnify";
constexpr const char *kHandlerName = "magnify";
constexpr int16_t kHandlerPriority = 0;
constexpr uint16_t kBackBuffer = 1;
constexpr uint16_t kNearest = 1;   // ResizeRaster's filter 0 copies unscaled

// State shared by the whole file: window, setup block, command state and texts. Handler() finds
// the running handler through tool.window, and callbacks compare their window with it before
// acting.
T_TOOL tool{kName, kSetup};

// The item codes tie this table to BuildMenus, which places the items, and to RunCommand, which
// carries them out. A new command needs an entry in all three.
const T_TOOL_COMMAND kCommands[] = {
    {"File", "Exit", "Close the program", MAGNIFY_EXIT, ToolKeyF(4), 0},
    {"View", "Decrease Magnification", "Decrease Magnification", MAGNIFY_DECREASE, '-', 0},
    {"View", "Increase Magnification", "Increase Magnification", MAGNIFY_INCREASE, '+', 0},
    {"View", "Always refresh", "Constantly refresh the window", MAGNIFY_REFRESH_ITEM, ToolKeyF(1), 0},
    {"View", "Auto follow", "Magnify zone follows the mouse pointer", MAGNIFY_FOLLOW_ITEM, ToolKeyF(2), 0},
    {"View", "Grid", "Toggle the grid", MAGNIFY_GRID_ITEM, ToolKeyF(3), 0},
    // The same key as "Exit": the first registered wins, so F4 closes.
    {"View", "Hide title", "Toggle the titlebar", MAGNIFY_HIDE_TITLE, ToolKeyF(4), 0},
    {"Tools", "Keyboard", "Customise keyboard", MAGNIFY_KEYBOARD, TOOL_KEY_NONE, 0},
};

T_MAGNIFY_HANDLER *Handler()
{
    return reinterpret_cast<T_MAGNIFY_HANDLER *>(ToolHandlerOf(tool.window));
}

uint16_t ClampMagnification(uint32_t m)
{
    // Pass and MakeRasters divide by the magnification, so a stored word must not reach them raw;
    // a stored 30 becomes 20.
    return uint16_t(std::clamp<uint32_t>(m, MAGNIFY_MIN, MAGNIFY_MAX));
}

// The block's x, y and options follow the handler's, field by field.
void StoreBlock(const T_MAGNIFY_HANDLER *h)
{
    // The size is checked before the writes below. Bytes from 8 on are left alone, so the mark
    // must already be in place; OpenMagnifyWindow writes a whole block whenever the stored one is
    // refused.
    if (h == nullptr || tool.setup == nullptr || tool.setup->config == nullptr ||
        tool.setup->configsize != MAGNIFY_BLOCK_SIZE) {
        return;
    }
    auto *b = static_cast<uint8_t *>(tool.setup->config);
    PutLe16(b + 0, uint16_t(h->x));
    PutLe16(b + 2, uint16_t(h->y));
    PutLe16(b + 4, h->magnification);
    PutLe16(b + 6, h->options);
}

void FreeRasters(T_MAGNIFY_HANDLER *h)
{
    FreeRaster(&h->capture);
    FreeRaster(&h->enlarged);
    // Puts both descriptors back in the state a new handler starts with, because MakeRasters may
    // go on to allocate nothing and Pass then tests their data pointers.
    InitRaster(&h->capture);
    InitRaster(&h->enlarged);
}

void SetSubTitle(t_Window *window, T_MAGNIFY_HANDLER *h)
{
    // The longest text, "*20", takes 4 of the 8 bytes with its terminator.
    std::snprintf(h->subtitle, sizeof(h->subtitle), "*%d", int(h->magnification));
    SetWindowSubTitle(window, h->subtitle);
}

// The check marks are derived from h->options and hold no state of their own, so this has to be
// called after an option changes. It does nothing when the window has no menus.
void RefreshMarks(const T_MAGNIFY_HANDLER *h)
{
    T_MENU_HANDLER *menus = FindMenuHandler(tool.window);
    if (menus == nullptr) {
        return;
    }
    const struct {
        uint32_t item;
        uint16_t option;
    } checks[] = {
        {MAGNIFY_REFRESH_ITEM, MAGNIFY_ALWAYS_REFRESH},
        {MAGNIFY_FOLLOW_ITEM, MAGNIFY_AUTO_FOLLOW},
        {MAGNIFY_HIDE_TITLE, MAGNIFY_NO_TITLE},
        {MAGNIFY_GRID_ITEM, MAGNIFY_GRID},
    };
    for (const auto &c : checks) {
        if (t_Menu *item = FindMenuInHandler(menus, c.item)) {
            const bool on = (h->options & c.option) != 0;
            // Changes the check bit alone and keeps the item's other flags.
            item->flags = uint16_t(on ? item->flags | MENUF_CHECKED : item->flags & ~MENUF_CHECKED);
        }
    }
}

// Sets the option bit, the window's chrome and the menu mark together, so that they agree.
void ShowTitle(t_Window *window, T_MAGNIFY_HANDLER *h, bool shown)
{
    if (shown) {
        h->options &= uint16_t(~MAGNIFY_NO_TITLE);
        UnHideTitleBar(window);
        ShowMenuStrip(window);
    } else {
        h->options |= MAGNIFY_NO_TITLE;
        HideTitleBar(window);
        HideMenuStrip(window);
    }
    // The user area changes with the title bar and strip gone or back. Pass compares its size with
    // madew and madeh and remakes the rasters when they differ.
    RecalcUserSize(window);
    RefreshMarks(h);
}

void ChangeMagnification(t_Window *window, T_MAGNIFY_HANDLER *h, int step)
{
    const int m = int(h->magnification) + step;
    // A step past either end is ignored: at 20, plus one gives 21 and nothing changes, not even
    // the subtitle.
    if (m < MAGNIFY_MIN || m > MAGNIFY_MAX) {
        return;
    }
    h->magnification = uint16_t(m);
    // Zero cannot match a real size, since Pass returns before the comparison when the user area
    // is smaller than one magnified pixel.
    h->madew = h->madeh = 0;   // the rasters are made again at the next pass
    StoreBlock(h);
    SetSubTitle(window, h);
}

// The title-bar buttons: a minus and a plus sign in a box, acting on their release.
void DrawSign(t_TitleBar_Object *o, bool plus)
{
    // The sign is a square taken from the width alone. For a width of 16, s is 13, mid is 6 and
    // arm is 3, so the bar runs from x + 3 to x + 10. While pressed, p moves the sign one pixel
    // right and down and the border takes the darker edge colour.
    const int16_t x = o->area.x, y = o->area.y, s = int16_t(std::max(o->area.w - 3, 4));
    const int16_t p = (o->state & TBO_PRESSED) != 0 ? 1 : 0;
    const T_WINCOLOURS &c = _IntBase.prefs.colours;
    DrawRectangle(x, y, s, s, c.SYSTEM_AREA);
    DrawOutLineBox(x, y, s, s, p != 0 ? c.EDGE_LO : c.EDGE_HI);
    const int16_t mid = int16_t(s / 2 + p), arm = int16_t(std::max(s / 4, 1));
    DrawLine(int16_t(x + mid - arm), int16_t(y + mid), int16_t(x + mid + arm + 1), int16_t(y + mid), c.SYSTEM_TEXT);
    if (plus) {
        DrawLine(int16_t(x + mid), int16_t(y + mid - arm), int16_t(x + mid), int16_t(y + mid + arm + 1), c.SYSTEM_TEXT);
    }
}

void DrawZoomOut(t_Window *, t_TitleBar_Object *o)
{
    DrawSign(o, false);
}

void DrawZoomIn(t_Window *, t_TitleBar_Object *o)
{
    DrawSign(o, true);
}

uint32_t ZoomAction(t_Window *window, t_TitleBar_Object *o, uint32_t command)
{
    T_MAGNIFY_HANDLER *h = Handler();
    // Command 0 is the one that zooms; other commands get 0 back, as does a window that is not the
    // tool's.
    if (command != 0 || h == nullptr || window != tool.window) {
        return 0;
    }
    // Both buttons share this action, so the object's address tells them apart: plus for zoomin,
    // minus for the other.
    ChangeMagnification(window, h, o == h->zoomin ? 1 : -1);
    return 1;
}

void AddZoomButtons(t_Window *window, T_MAGNIFY_HANDLER *h)
{
    T_TITLEBAR_HANDLER *bar = FindTitleBar(window);
    if (bar == nullptr) {
        return;
    }
    h->zoomout = NewTitleBarBarObject(&bar->handler, nullptr, 0, "Zoom Out", DrawZoomOut);
    h->zoomin = NewTitleBarBarObject(&bar->handler, nullptr, 0, "Zoom In", DrawZoomIn);
    // Either button may fail to be created without costing the other its action.
    for (t_TitleBar_Object *o : {h->zoomout, h->zoomin}) {
        if (o != nullptr) {
            o->action = ZoomAction;
        }
    }
}

// While the left button is held after a press in the window, the zone follows the pointer.
void DragZone(t_Window *window, void *data)
{
    auto *h = static_cast<T_MAGNIFY_HANDLER *>(data);
    if (!IsWindow(window) || h == nullptr) {
        return;
    }
    int16_t at[2] = {0, 0};
    GetMouseXY(at);
    // Centres the zone on the pointer: with a capture 51 pixels wide, a pointer at 300 gives x =
    // 275. The result may lie off the screen here; Pass clamps it before it is used for reading.
    const int32_t x = at[0] - h->capture.width / 2, y = at[1] - h->capture.height / 2;
    if (x != h->x || y != h->y) {
        h->x = x;
        h->y = y;
        // Needed because Pass copies x and y to previousx and previousy on entry, so a move made
        // between passes does not count as movement there. The flag also makes Pass draw the
        // outline round the zone.
        h->captureneeded = 1;
    }
}

void StopDrag(t_Window *window, T_MAGNIFY_HANDLER *h)
{
    // Removes the tracking only if it is this handler's own, leaving another callback on the
    // window untouched. It runs on release, at the close and at deletion, so that trackdata does
    // not keep pointing at a handler that is going away.
    if (IsWindow(window) && window->track == DragZone && window->trackdata == h) {
        window->track = nullptr;
        window->trackdata = nullptr;
    }
}

uintptr_t MagnifyCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    // The cast relies on t_Handler being the first member of T_MAGNIFY_HANDLER; MagnifyRefresh
    // does the same.
    auto *h = reinterpret_cast<T_MAGNIFY_HANDLER *>(handler);
    t_Window *window = reinterpret_cast<t_Window *>(handler->data);
    switch (command) {
    case HCMD_DELETE:
        StopDrag(window, h);
        FreeRasters(h);
        // A window removed without the close: nothing is saved.
        if (tool.window == window) {
            ForgetTool(&tool);
        }
        return 0;
    case ICMD_MOUSE: {
        const auto *mouse = reinterpret_cast<const T_MOUSE_MSG *>(block);
        if (mouse == nullptr || !IsWindow(window)) {
            return 0;
        }
        // A press outside the user area, on the title bar for example, starts no drag.
        if (mouse->type == ACT_LMOUSE_DOWN && PointBoxColl(&window->user, mouse->x, mouse->y) != 0) {
            window->track = DragZone;
            window->trackdata = h;
            return 0;
        }
        if (mouse->type == ACT_LMOUSE_UP) {
            StopDrag(window, h);
        }
        return 0;
    }
    default:
        return 0;
    }
}

void BuildMenus(t_Window *window)
{
    T_TOOL_MENU m;
    if (!BeginToolMenu(&m, window, tool.state)) {
        return;
    }
    ToolMenuTitle(&m, ToolText(&tool, 2), MAGNIFY_FILE_MENU, 'F');
    ToolMenuCommand(&m, MAGNIFY_EXIT);
    ToolMenuTitle(&m, ToolText(&tool, 4), MAGNIFY_VIEW_MENU, 'S');
    ToolMenuCommand(&m, MAGNIFY_DECREASE);
    ToolMenuCommand(&m, MAGNIFY_INCREASE);
    ToolMenuSeparator(&m);
    ToolMenuCommand(&m, MAGNIFY_REFRESH_ITEM);
    ToolMenuCommand(&m, MAGNIFY_FOLLOW_ITEM);
    ToolMenuSeparator(&m);
    ToolMenuCommand(&m, MAGNIFY_GRID_ITEM);
    ToolMenuSeparator(&m);
    ToolMenuCommand(&m, MAGNIFY_HIDE_TITLE);
    ToolMenuTitle(&m, "Tools", MAGNIFY_TOOLS_MENU, 'T');
    ToolMenuCommand(&m, MAGNIFY_KEYBOARD);
    ToolMenuTitle(&m, ToolText(&tool, 10), MAGNIFY_HELP_MENU, 'H');
    // About has no entry in kCommands, so its item is filled in by hand here.
    m.init.type = MENU_ITEM;
    m.init.itemcode = MAGNIFY_ABOUT;
    m.init.key = 'A';
    CreateObject(&m.menus->handler, const_cast<char *>(ToolText(&tool, 11)), &m.init);
    m.init.key = 0;
}

void RunCommand(t_Window *window, T_MAGNIFY_HANDLER *h, uint32_t item)
{
    switch (item) {
    case MAGNIFY_EXIT:
        // Goes through MagnifyMessage like any other close request, so Exit stores the settings
        // too. The handler must not be used after this call.
        SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
        return;
    case MAGNIFY_DECREASE:
        ChangeMagnification(window, h, -1);
        return;
    case MAGNIFY_INCREASE:
        ChangeMagnification(window, h, 1);
        return;
    case MAGNIFY_REFRESH_ITEM:
        // Toggling the bit is enough, since Pass reads the options afresh on each display pass;
        // the same goes for follow and grid.
        h->options ^= MAGNIFY_ALWAYS_REFRESH;
        RefreshMarks(h);
        return;
    case MAGNIFY_FOLLOW_ITEM:
        h->options ^= MAGNIFY_AUTO_FOLLOW;
        RefreshMarks(h);
        return;
    case MAGNIFY_GRID_ITEM:
        h->options ^= MAGNIFY_GRID;
        RefreshMarks(h);
        return;
    case MAGNIFY_HIDE_TITLE:
        // Passes the current hidden bit as `shown`, which makes it a toggle: a hidden title is
        // shown, a visible one hidden.
        ShowTitle(window, h, (h->options & MAGNIFY_NO_TITLE) != 0);
        return;
    case MAGNIFY_KEYBOARD:
        OpenApplicationCmdEditWindow(window, tool.state);
        return;
    case MAGNIFY_ABOUT:
        ShowToolAbout(window, ToolText(&tool, 0), ToolText(&tool, 1));
        return;
    default:
        return;
    }
}

void Close(T_MAGNIFY_HANDLER *h)
{
    // The order matters: the drag is detached and the fields are stored while the window, the
    // handler and tool.setup are still there, and CloseTool comes last.
    StopDrag(tool.window, h);
    StoreBlock(h);
    CloseTool(&tool);
}

// The rasters for the user size: whole magnification steps, one step more than the area so
// that the half-step offset of the picture still covers it. The plug-in build sizes them to
// the window as it is.
void MakeRasters(T_MAGNIFY_HANDLER *h, int32_t w, int32_t hgt)
{
    const int32_t m = h->magnification;
    FreeRasters(h);
    const uint16_t mode = GetScreenRasterMode();
#ifdef ZVX_PLUGIN_BUILD
    const int32_t cw = w / m, ch = hgt / m, ew = w, eh = hgt;
#else
    // Rounds the size up to whole steps. A width of 201 at x4 gives wr = 204, then cw = 52 and ew
    // = 208, so the enlarged raster is exactly m times the capture.
    const int32_t wr = (w + m - 1) / m * m, hr = (hgt + m - 1) / m * m;
    const int32_t cw = (wr + m) / m, ch = (hr + m) / m, ew = wr + m, eh = hr + m;
#endif
    // Rejects sizes that would be cut off by the 16-bit casts below, and captures without a single
    // pixel.
    if (cw >= 1 && ch >= 1 && ew <= 0xFFFF && eh <= 0xFFFF) {
        AllocRaster(&h->capture, mode, uint16_t(cw), uint16_t(ch));
        AllocRaster(&h->enlarged, mode, uint16_t(ew), uint16_t(eh));
    }
    // Recorded even when nothing was allocated, so Pass does not try again every frame; it returns
    // at its null check until the size or the magnification changes.
    h->madew = int16_t(w);
    h->madeh = int16_t(hgt);
    h->captureneeded = 1;
}

void Pass(T_MAGNIFY_HANDLER *h, t_Window *window, const T_RPOS &user);

}  // namespace

// ---- the stored block -------------------------------------------------------------------------------

T_MAGNIFY_CONFIG DefaultMagnifyConfig()
{
    return T_MAGNIFY_CONFIG{0, 0, MAGNIFY_MIN, MAGNIFY_ALWAYS_REFRESH};
}

bool ReadMagnifyBlock(const uint8_t *block, size_t size, T_MAGNIFY_CONFIG *out)
{
    *out = DefaultMagnifyConfig();
    // The size test comes before the mark is read, so a short block is not read past its end. On
    // refusal `out` already holds the defaults, which OpenMagnifyWindow writes back.
    if (block == nullptr || size != MAGNIFY_BLOCK_SIZE || Le16(block + 16) != MAGNIFY_BLOCK_MARK) {
        return false;
    }
    // The position is taken as stored, since the screen size is not known here; Pass clamps it
    // later. Option bits are not filtered either.
    out->x = Le16(block + 0);
    out->y = Le16(block + 2);
    out->magnification = ClampMagnification(Le16(block + 4));
    out->options = Le16(block + 6);
    return true;
}

void WriteMagnifyBlock(uint8_t block[MAGNIFY_BLOCK_SIZE], const T_MAGNIFY_CONFIG &config)
{
    // Clears the bytes that no field below covers, 8 to 15 and 18 to 19, so the same settings give
    // the same 20 bytes. The magnification is written unclamped; the reader clamps it.
    std::memset(block, 0, MAGNIFY_BLOCK_SIZE);
    PutLe16(block + 0, config.x);
    PutLe16(block + 2, config.y);
    PutLe16(block + 4, config.magnification);
    PutLe16(block + 6, config.options);
    PutLe16(block + 16, MAGNIFY_BLOCK_MARK);
}

// ---- the handler ----------------------------------------------------------------------------------------

void ClampMagnifyZone(int32_t *x, int32_t *y, int32_t zonew, int32_t zoneh, int32_t screenw, int32_t screenh)
{
    *x = std::max(std::min(*x, screenw - zonew), 0);
    *y = std::max(std::min(*y, screenh - zoneh), 0);
}

void MagnifyRefresh(t_Handler *handler)
{
    auto *h = reinterpret_cast<T_MAGNIFY_HANDLER *>(handler);
    t_Window *window = reinterpret_cast<t_Window *>(handler->data);
    if (!IsWindow(window)) {
        return;
    }
    const T_RPOS user = window->user;
    // The clip is given back at the end: the title's and the strip's texts are drawn later.
    const T_RECT kept = _WindowClips.current;
    ClipRposInsideWindow(&user);
    Pass(h, window, user);
    // Done here rather than in Pass, which has several early returns and may leave the clip at
    // full screen after drawing the outline.
    ClipInsideWindow(kept.x1, kept.y1, kept.x2, kept.y2);
}

namespace {

void Pass(T_MAGNIFY_HANDLER *h, t_Window *window, const T_RPOS &user)
{
    h->previousx = h->x;
    h->previousy = h->y;
    const int32_t m = h->magnification;
    if ((h->options & MAGNIFY_AUTO_FOLLOW) != 0) {
        int16_t at[2] = {0, 0};
        GetMouseXY(at);
        h->x = at[0] - h->capture.width / 2;
        h->y = at[1] - h->capture.height / 2;
    }
    // The zone in screen pixels, rounded down: a user area of 200 by 150 at x4 shows 50 by 37.
    const int32_t zonew = user.w / m, zoneh = user.h / m;
    int16_t screen[2] = {0, 0};
    GetScreenSize(screen);
    ClampMagnifyZone(&h->x, &h->y, zonew, zoneh, screen[0], screen[1]);
    // An area smaller than one magnified pixel shows nothing, and the rasters are left as they
    // are.
    if (zonew < 1 || zoneh < 1) {
        return;
    }
    if (user.w != h->madew || user.h != h->madeh) {
        MakeRasters(h, user.w, user.h);
    }
    // Read after MakeRasters, which may set the flag, and before the capture clears it. The
    // outline thus appears in the pass that takes up a drag or new rasters.
    h->outline = h->captureneeded;
    // Compares with the position on entry to this pass, so it notices the pointer following and
    // the clamping above, but not a drag.
    const bool moved = h->x != h->previousx || h->y != h->previousy;
    const bool follow = (h->options & MAGNIFY_AUTO_FOLLOW) != 0;
    const bool capture = (h->options & MAGNIFY_ALWAYS_REFRESH) != 0 || (follow && moved) ||
                         (!follow && h->captureneeded != 0);
    if (h->capture.data == nullptr || h->enlarged.data == nullptr) {
        return;
    }
    // What was queued so far (the window's background among it) reaches the back buffer
    // first, so the picture lies over it and the capture sees the frame as drawn.
    FlushDrawBuffers();
    if (capture) {
        h->captureneeded = 0;
        // Read before this pass draws its picture, grid and outline, so none of the three is in
        // the copy just taken.
        ReadRaster(&h->capture, int16_t(h->x), int16_t(h->y), kBackBuffer);
        ResizeRaster(&h->capture, &h->enlarged, int16_t(h->enlarged.width), int16_t(h->enlarged.height), kNearest);
    }
    // Shifted left and up by half a step, 2 pixels at x4. The extra step in MakeRasters keeps the
    // right and bottom edges covered.
    DisplayRasterRegions(&h->enlarged, &window->visible, int16_t(user.x - m / 2), int16_t(user.y - m / 2));
    // At x2 a line on every second column and row would hide much of the picture, so the grid
    // starts at x3.
    if ((h->options & MAGNIFY_GRID) != 0 && m > 2) {
        for (int32_t i = 1; i <= h->capture.width; i++) {
            const int32_t x = user.x + i * m;
            DrawLine(int16_t(x), user.y, int16_t(x), int16_t(user.y + user.h), MAGNIFY_GRID_COLOUR);
        }
        for (int32_t i = 1; i <= h->capture.height; i++) {
            const int32_t y = user.y + i * m;
            DrawLine(user.x, int16_t(y), int16_t(user.x + user.w), int16_t(y), MAGNIFY_GRID_COLOUR);
        }
    }
    if (h->outline != 0) {
        // The zone may lie anywhere on the screen, while the clip so far is limited to the user
        // area.
        SetClipFullScreen();
        DrawOutLineBox(int16_t(h->x), int16_t(h->y), int16_t(zonew), int16_t(zoneh), MAGNIFY_OUTLINE_COLOUR);
    }
}

}  // namespace

// ---- the tool ------------------------------------------------------------------------------------------

t_Window *OpenMagnifyWindow(T_CREATE_APPLICATION *record)
{
    const char *name = record != nullptr && record->name != nullptr ? record->name : kName;
    // If Magnify is already open, that window is activated and null is returned, so null does not
    // have to mean a failure.
    if (record == nullptr || ActivateOpenTool(name)) {
        return nullptr;
    }
    // The texts first: the menus and the title are made from them.
    InstallToolTexts(&tool, kName);
    tool.name = name;
    tool.setup = OpenToolSetupOf(kSetup, MAGNIFY_BLOCK_SIZE);
    // The texts are already installed at this point and have to be released on this way out.
    if (tool.setup == nullptr) {
        FreeMText(&tool.texts);
        return nullptr;
    }
    tool.state = record->state;
    T_MAGNIFY_CONFIG config;
    if (!ReadMagnifyBlock(static_cast<const uint8_t *>(tool.setup->config), tool.setup->configsize, &config)) {
        const auto *b = static_cast<const uint8_t *>(tool.setup->config);
        // A missing or all-zero block is replaced without a message. All zeros can never pass
        // ReadMagnifyBlock, because the mark is not 0; other unusable contents are logged first.
        const bool cleared = b == nullptr || (tool.setup->configsize == MAGNIFY_BLOCK_SIZE &&
                                              std::all_of(b, b + MAGNIFY_BLOCK_SIZE, [](uint8_t v) { return v == 0; }));
        if (!cleared) {
            myprintf(1, "Magnify: stored settings of another version, defaults taken");
        }
        uint8_t block[MAGNIFY_BLOCK_SIZE];
        WriteMagnifyBlock(block, config);
        WriteToolConfig(tool.setup, block, MAGNIFY_BLOCK_SIZE);
    }
    // Comes before BuildMenus, which builds its items from tool.state.
    RegisterToolCommands(tool.state, kCommands);
    t_Window *window = CreateToolWindow(&tool, record, MAGNIFY_MASK, MagnifyMessage, MAGNIFY_WINDOW_FLAGS);
    if (window == nullptr) {
        ForgetTool(&tool);
        return nullptr;
    }
    auto *h = reinterpret_cast<T_MAGNIFY_HANDLER *>(NewToolHandler(window, MagnifyCommand, MagnifyRefresh,
                                                                   kHandlerName, kHandlerPriority,
                                                                   sizeof(T_MAGNIFY_HANDLER)));
    if (h == nullptr) {
        // Cleared before the removal, so that MagnifyMessage ignores messages the window still
        // receives on its way out.
        tool.window = nullptr;
        RemoveWindow(window);
        ForgetTool(&tool);
        return nullptr;
    }
    InitRaster(&h->capture);
    InitRaster(&h->enlarged);
    // The fields are filled from the stored settings before StoreBlock runs; the other way round,
    // the block would be overwritten with the new handler's unset values.
    h->magnification = config.magnification;
    h->x = h->previousx = config.x;
    h->y = h->previousy = config.y;
    h->options = config.options;
    h->captureneeded = 1;
    StoreBlock(h);
    BuildMenus(window);
    RestoreToolWindow(&tool);
    AddZoomButtons(window, h);
    SetSubTitle(window, h);
    RefreshMarks(h);
    // Comes after BuildMenus so that there is a strip to hide. The option bit and its mark are
    // already set, so ShowTitle is not needed.
    if ((h->options & MAGNIFY_NO_TITLE) != 0) {
        HideTitleBar(window);
        HideMenuStrip(window);
        RecalcUserSize(window);
    }
    return window;
}

void RegisterMagnify()
{
    SetApplicationOpen(kName, OpenMagnifyWindow);
}

uint32_t MagnifyMessage(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_MAGNIFY_HANDLER *h = Handler();
    // Covers messages that arrive while the window is being created and has no handler yet.
    if (h == nullptr || window != tool.window) {
        return 0;
    }
    // Runs before the message is handled, so an option toggled by this message reaches the block
    // with the next one or in Close. ChangeMagnification stores its change itself.
    StoreBlock(h);
    switch (message) {
    case ACT_TERMINATE:
        Close(h);
        return 1;
    case ACT_KEY: {
        const auto *key = static_cast<const T_KEY_MSG *>(data);
        if (key != nullptr && key->code == TOOL_KEY_ESCAPE) {
            // Escape brings a hidden title bar and menu strip back before the window goes behind
            // the others, so they are there when it is next brought forward.
            if ((h->options & MAGNIFY_NO_TITLE) != 0) {
                ShowTitle(window, h, true);
            }
            WindowToBack(window);
            return 1;
        }
        return RunToolKey(tool.state, data);
    }
    case APP_MENU_MESSAGE:
        RunCommand(window, h, item);
        return 1;
    default:
        return 0;
    }
}

// ---- what tests and tools read ----------------------------------------------------------------------------

t_Window *MagnifyWindow()
{
    return IsWindow(tool.window) ? tool.window : nullptr;
}

T_MAGNIFY_HANDLER *MagnifyHandler()
{
    return Handler();
}

#ifdef ZVX_PLUGIN_BUILD
ZVX_PLUGIN_EXPORT t_Window *Dll_OpenMagnifyWindow(T_CREATE_APPLICATION *record)
{
    return OpenMagnifyWindow(record);
}
#endif
