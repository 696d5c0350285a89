// The tool's main window: instances, the text table "Texture", commands, menus and their
// states, the info bar, the "Windows" and "Set Application path" windows, the close.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "application/appcommands.h"
#include "application/drop.h"
#include "application/toolsetup.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "gadget/gadget.h"
#include "gadget/listbox.h"
#include "intuition/intuition.h"
#include "intuition/msgbox.h"
#include "limner/clip.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "plugins/texelworks/texelworks.h"
#include "selectors/bitmapsel.h"
#include "selectors/fontsel.h"
#include "session/session.h"

namespace {

constexpr int16_t kDefaultWidth = 640, kDefaultHeight = 440;
constexpr uint32_t kMainFlags = 0x511FC;
constexpr uint32_t kMainMask = IDCMP_TERMINATE | IDCMP_KEY | IDCMP_MENU_OPEN | IDCMP_RECEIVE_OBJECT |
                               IDCMP_FIRSTTIME_RUN | IDCMP_REQUESTER_OK | IDCMP_REQUESTER_CANCEL |
                               IDCMP_REQUESTER_PREVIEW | IDCMP_REQUESTER_TERMINATE | IDCMP_WINDOW_RESIZE;
// TextureToolMsg answers 0 at once to a message that carries this item code, before it looks at
// the message type.
constexpr uint32_t kOwnControls = 0x30;
// Folders under the system path that IsApplicationFolderName refuses, compared as whole names. The
// check serves the folder list, a newly picked path and the stored path alike, so a name added
// here disappears from all three.
constexpr const char *kExcluded[] = {"Resources", "System", "Creation", "Include", "Lib",
                                     "ScreenCopies", "Snapshots", "Update", "FontSL", "Projects"};

// One text table serves all tool windows. The first OpenTextureToolWindow loads it, and it is
// freed when the instances count falls back to zero, either in ToolCommand or in the failure
// branch of OpenTextureToolWindow.
T_MTEXT texts{};
uint32_t instances = 0;

// The item code ties a command together: it is registered with the application, listed by code in
// AddTextureToolMenus and finally handled by the switch in RunTextureToolCommand. A new row needs
// a case there, or the command is reported as unknown.
struct T_COMMAND {
    const char *group, *name, *description;
    uint32_t item;
    uint16_t key;
};

const T_COMMAND kCommands[] = {
    {"File", "New...", "Create a new document", TWC_NEW, 0x126},
    {"File", "Open", "Open an existing document", TWC_OPEN, 0x127},
    {"File", "Open Font", "Open a font", TWC_OPEN_FONT, 0},
    {"File", "Close", "Close the active document", TWC_CLOSE, 0},
    {"File", "Open Film", "Open Film", TWC_OPEN_FILM, 0},
    {"File", "Set Application", "Set Application path when saving textures", TWC_SET_APP, 0},
    {"File", "Save", "Save the active document", TWC_SAVE, 0x12B},
    {"File", "Save as", "Save the active document under a new name", TWC_SAVE_AS, 0},
    {"File", "Save all", "Save all open documents", TWC_SAVE_ALL, 0},
    {"File", "Exit", "Exit the program", TWC_EXIT, 0},
    {"Edit", "Greyscale", "Convert the image to greyscale colour infomation", TWC_GREY, 0},
    {"Edit", "Indexed colour", "Convert the image to colour infomation", TWC_INDEXED, 0},
    {"Edit", "16Bit RGB", "Convert the image to 16Bit colour infomation", TWC_RGB16, 0},
    {"Edit", "32Bit RGB", "Convert the image to 32Bit colour infomation", TWC_RGB32, 0},
    {"Edit", "Cut texture", "Cut the texture into sub images", TWC_CUT, 0},
    {"Edit", "Generate Alpha mask", "Generate an alpha mask", TWC_GEN_ALPHA, 0},
    {"Edit", "Open Alpha mask", "Open an alpha mask", TWC_OPEN_ALPHA, 0},
    {"Edit", "Rotate", "Rotate", TWC_ROTATE, 0},
    {"Edit", "Filter", "Filter", TWC_FILTER, 0},
    {"Window", "Close All", "Close all the open documents", TWC_CLOSE_ALL, 0},
    {"Window", "Cascade", "Cascade the open documents", TWC_CASCADE, 0},
    {"Window", "Tile horizontally", "Tile horizontally the open documents", TWC_TILE_H, 0},
    {"Window", "Tile vertically", "Tile vertically the open documents", TWC_TILE_V, 0},
    {"Window", "Windows...", "Select and manipulate all open windows", TWC_WINDOWS, 0},
    {"Tools", "Keyboard", "Customise keyboard", TWC_KEYBOARD, 0},
    {"Tools", "Compress Textures", "Compress all the texture resources", TWC_COMPRESS, 0},
    {"Tools", "Add file extensions", "Rename all files without an extension", TWC_EXTENSIONS, 0},
    {"Tools", "Batch", "Reconverts all 8 bit textures", TWC_BATCH, 0},
    {"Tools", "Settings...", "The folders of the batch jobs", TWC_SETTINGS, 0},
};

// Runs as the command callback of the tool's handler on the main window, so the tool's resources
// go when that handler is deleted. The cast holds because the handler is the first part of
// T_TEXTURE_TOOL; NewHandler allocated the whole record.
uintptr_t ToolCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *)
{
    if (command == HCMD_DELETE) {
        auto *tool = reinterpret_cast<T_TEXTURE_TOOL *>(handler);
        FreeTextureToolConfig(&tool->config);
        // A null head means the list was never set up, so there is nothing to empty. The other
        // lists and the two resources below are tested the same way.
        if (tool->texturelist.head != nullptr) {
            SubResourceList(&tool->texturelist, 0);
        }
        if (tool->banklist.head != nullptr) {
            SubResourceList(&tool->banklist, 0);
        }
        if (tool->namelist.head != nullptr) {
            EmptyList(&tool->namelist, 0);
        }
        if (tool->pointers != nullptr) {
            RemoveResource(&tool->pointers->resource);
        }
        if (tool->setup != nullptr) {
            RemoveResource(&tool->setup->resource);
        }
        // The test for zero comes first so that the unsigned count cannot wrap round. With two
        // tools open the first deletion leaves 1 and keeps the texts, the second reaches 0 and
        // frees them.
        if (instances > 0 && --instances == 0) {
            FreeMText(&texts);
        }
    }
    return 0;
}

// ---- the info bar --------------------------------------------------------------------------

struct T_INFOBAR {
    // Must stay the first member: the record is allocated by NewHandler and the callbacks cast the
    // handler pointer back to T_INFOBAR.
    t_Handler handler;
    T_TEXTURE_TOOL *tool;
    T_RPOS bar;
};

// Cuts a strip one font line high off the bottom of the rectangle and keeps it for InfoBarDraw.
// With y 20, height 400 and a font height of 12, the rectangle is left with height 388 and the bar
// gets y 408 and height 12.
void InfoBarRebuild(t_Window *, t_Handler *handler, T_RPOS *rect)
{
    auto *bar = reinterpret_cast<T_INFOBAR *>(handler);
    const int16_t h = int16_t(GetFontHeight(_IntBase.prefs.GADGET_FONT));
    // A window lower than the bar gives a height of 0 instead of a negative one. The bar's y is
    // worked out from the reduced height, so this line must come first.
    rect->h = int16_t(std::max(0, rect->h - h));
    bar->bar = {rect->x, int16_t(rect->y + rect->h), rect->w, h};
}

void InfoBarDraw(t_Handler *handler)
{
    auto *bar = reinterpret_cast<T_INFOBAR *>(handler);
    T_TEXTURE_TOOL *tool = bar->tool;
    t_Window *main = tool != nullptr ? tool->main : nullptr;
    // The bar has no height until InfoBarRebuild has run, and the tool pointer is filled in only
    // after the handler exists, so a draw that comes too early ends here.
    if (!IsWindow(main) || bar->bar.h <= 0 || _LimnerBase.display == nullptr) {
        return;
    }
    const T_RPOS &screen = _LimnerBase.display->screen;
    // The clip limits are the last pixels, not sizes, hence the minus one. The background then
    // spans the full window width, while the text starts at the x kept by InfoBarRebuild.
    SetClip(0, 0, int16_t(screen.w - 1), int16_t(screen.h - 1));
    DrawRectangle(main->pos.x, bar->bar.y, main->pos.w, bar->bar.h, _IntBase.prefs.colours.WORK_AREA);
    T_FONT *font = _IntBase.prefs.GADGET_FONT;
    // The active font is global state and the gadget font is shared through the preferences. Both
    // the active font and the font's style are therefore put back before returning, or later
    // drawing would inherit them.
    T_FONT *was = _FontBase.active;
    _FontBase.active = font;
    if (font != nullptr) {
        const uint16_t style = font->style;
        SetFontStyle(1);
        SetConsoleXY(bar->bar.x, bar->bar.y);
        SetConsoleColour(_IntBase.prefs.colours.WORK_TEXT);
        const char *path = tool->config.apppath.text;
        // A null or empty path stands for the root, the same meaning that IsApplicationFolderName
        // gives to an empty name.
        if (path == nullptr || path[0] == 0) {
            Print("Application is Root");
        } else {
            Print("Application is %s", path);
        }
        font->style = style;
    }
    _FontBase.active = was;
}

void AddInfoBar(T_TEXTURE_TOOL *tool)
{
    auto *bar = reinterpret_cast<T_INFOBAR *>(NewHandler(&tool->main->handlers, NullHandlerCommand, InfoBarDraw,
                                                         "infobar", 10, sizeof(T_INFOBAR),
                                                         reinterpret_cast<uintptr_t>(tool)));
    if (bar != nullptr) {
        bar->tool = tool;
        // The rebuild callback has to be registered before RecalcUserSize, so that the
        // recalculation can already take the bar's strip away from the user area.
        NewWindowRebuild(tool->main, &bar->handler, 16, InfoBarRebuild);
        RecalcUserSize(tool->main);
    }
}

// ---- menus ---------------------------------------------------------------------------------------

void SetItemEnabled(T_MENU_HANDLER *menus, uint32_t code, bool enabled)
{
    t_Menu *item = menus != nullptr ? FindMenuInHandler(menus, code) : nullptr;
    if (item != nullptr) {
        item->flags = enabled ? uint16_t(item->flags & ~MENUF_DISABLED) : uint16_t(item->flags | MENUF_DISABLED);
        // For a sub-menu the entries below it get the same state. The last argument is the new
        // state of the flag: 0 clears MENUF_DISABLED, 1 sets it.
        if (item->type == MENU_SUBMENU) {
            SetAllMenuItemFlags(item, MENUF_DISABLED, enabled ? 0 : 1);
        }
    }
}

void EnableMenu(T_MENU_HANDLER *menus, uint32_t code)
{
    t_Menu *title = FindMenuInHandler(menus, code);
    if (title != nullptr) {
        SetAllMenuItemFlags(title, MENUF_DISABLED, 0);
    }
}

// Steps back from the address of the items member to the menu that contains it. This is valid only
// for a list that really is the items member of a t_Menu, such as the one CreateObject returns for
// a MENU_SUBMENU; null must be ruled out by the caller.
t_Menu *SubMenuOf(t_List *items)
{
    // A sub-menu's list is its menu's item list.
    return reinterpret_cast<t_Menu *>(reinterpret_cast<char *>(items) - offsetof(t_Menu, items));
}

}  // namespace

// ---- shared ---------------------------------------------------------------------------------------

const char *TexelText(uint32_t n, const char *fallback)
{
    // The fallback is returned when the table is not loaded, when the index is at or past the used
    // count, or when the field is null or empty. Each fallback must therefore be a complete label
    // by itself.
    const char *text = texts.made != 0 && n < texts.texts.used ? GetFieldInMText(&texts, n) : nullptr;
    return text != nullptr && text[0] != 0 ? text : fallback;
}

// Accepts any window pointer that IsWindow can judge and returns null when it carries no tool
// record. TextureToolMsg relies on this for messages that come before the record is attached.
T_TEXTURE_TOOL *FindTextureTool(t_Window *main)
{
    if (!IsWindow(main)) {
        return nullptr;
    }
    // A list ends in a node whose succ is null, so a result without a successor is the end of the
    // list and not a tool.
    t_Node *n = FindNode(main->handlers.head, TEXELWORKS_HANDLER);
    // By name: a test binary's copy of the code finds the plug-in's records too.
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<T_TEXTURE_TOOL *>(n) : nullptr;
}

// Collects the format codes offered in the conversion menu, in ascending order. The codes are the
// values stored in config.format and the indexes into format_names, so a menu entry's code is
// TWC_FORMAT plus the value collected here.
std::vector<uint32_t> ConversionFormats()
{
    std::vector<uint32_t> out;
    for (uint32_t f = 0; f <= 17; f++) {
        // These codes are passed over before their names are read, so a missing name among them
        // does not end the loop.
        if (f == 1 || f == 6 || f == 7 || f == 8 || f == 9 || f == 15) {
            continue;
        }
        // The first code without a name ends the search altogether, whereas a format that cannot
        // be written is merely left out.
        if (format_names[f] == nullptr || format_names[f][0] == 0) {
            break;
        }
        // A format nobody can write gives a texture nobody can use.
        if (!TextureFormatWritable(f)) {
            continue;
        }
        out.push_back(f);
    }
    return out;
}

// Has to run before AddTextureToolMenus, which refers to the commands by item code alone. The
// group is set again before each registration, so rows of kCommands can be reordered without a
// command landing in the wrong group.
void RegisterTextureToolCommands(APPLICATION_STATE *app)
{
    if (app == nullptr) {
        return;
    }
    for (const T_COMMAND &c : kCommands) {
        SetAppCommandGroup(app, c.group);
        RegisterAppCommand(app, c.name, c.description, c.item, c.key, 0);
    }
}

// Adds two sub-menus to the given parent, one with the formats and one with the mip counts. The
// caller's init is reused throughout: its parent is put back at the end, but type and itemcode
// keep the last values used and must be set again before the next object.
void AddConversionMenus(T_MENU_HANDLER *menus, T_MENUOBJECTINIT *init, t_List *parent, const char *formats,
                        const char *mips)
{
    init->parent = parent;
    init->type = MENU_SUBMENU;
    init->itemcode = TWM_FORMATS;
    t_List *list = static_cast<t_List *>(CreateObject(&menus->handler, const_cast<char *>(formats), init));
    for (uint32_t f : ConversionFormats()) {
        init->parent = list;
        init->type = MENU_ITEM;
        // The format is coded into the item: format 5, if offered, gets TWC_FORMAT + 5, and
        // RunTextureToolCommand subtracts TWC_FORMAT to get it back.
        init->itemcode = TWC_FORMAT + f;
        CreateObject(&menus->handler, const_cast<char *>(format_names[f]), init);
    }
    init->parent = parent;
    init->type = MENU_SUBMENU;
    init->itemcode = TWM_MIPCOUNTS;
    list = static_cast<t_List *>(CreateObject(&menus->handler, const_cast<char *>(mips), init));
    for (uint32_t n = 1; n <= 9; n++) {
        // One digit and a terminator, which is enough because n stops at 9. For n = 3 the label is
        // "3" and the code is TWC_MIPS + 3.
        const char text[2] = {char('0' + n), 0};
        init->parent = list;
        init->type = MENU_ITEM;
        init->itemcode = TWC_MIPS + n;
        CreateObject(&menus->handler, const_cast<char *>(text), init);
    }
    init->parent = parent;
}

// Makes both groups behave like radio buttons: the matching item is checked and the others are
// unchecked. A null menu is ignored, and a value with no entry of its own leaves its group without
// a check mark.
void CheckConversionMenus(t_Menu *menu, uint32_t format, uint32_t mipcount)
{
    if (menu == nullptr) {
        return;
    }
    // Covers the 18 codes from format 0 to 17, the same range ConversionFormats walks. Formats
    // that were left out of the menu are not found and are skipped.
    for (uint32_t code = TWC_FORMAT; code < TWC_FORMAT + 0x12; code++) {
        if (t_Menu *item = FindMenuByItemCode(menu, code)) {
            item->flags = code == TWC_FORMAT + format ? uint16_t(item->flags | MENUF_CHECKED)
                                                      : uint16_t(item->flags & ~MENUF_CHECKED);
        }
    }
    for (uint32_t code = TWC_MIPS + 1; code <= TWC_MIPS + 9; code++) {
        if (t_Menu *item = FindMenuByItemCode(menu, code)) {
            item->flags = code == TWC_MIPS + mipcount ? uint16_t(item->flags | MENUF_CHECKED)
                                                      : uint16_t(item->flags & ~MENUF_CHECKED);
        }
    }
}

void AddTextureToolMenus(T_TEXTURE_TOOL *tool)
{
    t_Window *main = tool->main;
    // Without a menu handler the tool simply runs without menus. filemenu then stays unset, and
    // RebuildRecentMenus returns early for the same reason.
    if (NewMenuHandler(main) == nullptr) {
        return;
    }
    T_MENU_HANDLER *menus = FindMenuHandler(main);
    APPLICATION_STATE *app = tool->app;
    // A single init record is passed through all the calls below, so fields set for one menu carry
    // over to the next. The parent in particular must go back to null after a sub-menu, or entries
    // meant for the title would land in the sub-menu.
    T_MENUOBJECTINIT init{};
    init.icon = NO_ICON;
    // The File menu is remembered because RebuildRecentMenus later inserts the recent files into
    // it.
    tool->filemenu = AddApplicationMenuTitle(menus, &init, "File", TWM_FILE, 'F');
    AddApplicationCmdMenus(app, menus, &init,
                           {TWC_NEW, TWC_OPEN, TWC_OPEN_FONT, TWC_OPEN_FILM, 0, TWC_SET_APP, 0, TWC_CLOSE, TWC_SAVE,
                            TWC_SAVE_AS, TWC_SAVE_ALL});
    AddApplicationCmdMenus(app, menus, &init, {0, TWC_EXIT});
    t_Menu *edit = AddApplicationMenuTitle(menus, &init, "Edit", TWM_EDIT, 'T');
    init.type = MENU_SUBMENU;
    init.itemcode = TWM_CONVERSION;
    init.parent = nullptr;
    init.menu = edit;
    auto *conversion = static_cast<t_List *>(CreateObject(&menus->handler, const_cast<char *>("Conversion"), &init));
    if (conversion != nullptr) {
        // CreateObject returns the sub-menu's item list, not the menu itself, so SubMenuOf is
        // needed to reach the key field.
        SubMenuOf(conversion)->key = 'C';
        AddConversionMenus(menus, &init, conversion, TexelText(7, "Texel format"), TexelText(8, "Mip levels"));
    }
    init.parent = nullptr;
    t_Menu *image = AddApplicationMenuTitle(menus, &init, "Image", TWM_IMAGE, 'I');
    init.menu = image;
    init.type = MENU_SUBMENU;
    init.itemcode = TWM_MODE;
    // The returned list is used directly as parent for the four mode commands. If the creation
    // failed, parent is null and the commands are skipped, because they would otherwise go into
    // the Image menu itself.
    init.parent = static_cast<t_List *>(CreateObject(&menus->handler, const_cast<char *>("Mode"), &init));
    if (init.parent != nullptr) {
        AddApplicationCmdMenus(app, menus, &init, {TWC_GREY, TWC_INDEXED, TWC_RGB16, TWC_RGB32});
    }
    init.parent = nullptr;
    init.menu = image;
    AddApplicationCmdMenus(app, menus, &init, {0, TWC_CUT, TWC_ROTATE, TWC_FILTER, TWC_GEN_ALPHA, TWC_OPEN_ALPHA});
    AddApplicationMenuTitle(menus, &init, "Window", TWM_WINDOW, 'W');
    // TWC_CLOSE now occurs a second time, after its entry in the File menu. UpdateTextureToolMenus
    // has to disable this copy separately.
    AddApplicationCmdMenus(app, menus, &init,
                           {TWC_CLOSE, TWC_CLOSE_ALL, 0, TWC_CASCADE, TWC_TILE_H, TWC_TILE_V, 0, TWC_WINDOWS});
    AddApplicationMenuTitle(menus, &init, "Tools", TWM_TOOLS, 'T');
    AddApplicationCmdMenus(app, menus, &init, {TWC_COMPRESS, TWC_EXTENSIONS, TWC_BATCH, TWC_SETTINGS, 0, TWC_KEYBOARD});
    AddApplicationMenuTitle(menus, &init, "Help", TWM_HELP, 'H');
    // About has no row in kCommands, so its item is created by hand. Its code still reaches
    // RunTextureToolCommand when the item is picked.
    init.type = MENU_ITEM;
    init.itemcode = TWC_ABOUT;
    init.key = 'A';
    CreateObject(&menus->handler, const_cast<char *>("About"), &init);
    // The conversion sub-menus hang below Edit, so a search from that title finds their items.
    // This shows the decoded or default settings before the menu is first opened.
    CheckConversionMenus(edit, tool->config.format, tool->config.mipcount);
}

// Builds the recent textures, banks and fonts into the File menu, once on ACT_FIRSTTIME_RUN and
// again after a file has been handed to an open tool. It does nothing without a main window, a
// File menu or an application state.
void RebuildRecentMenus(T_TEXTURE_TOOL *tool)
{
    T_MENU_HANDLER *menus = IsWindow(tool->main) ? FindMenuHandler(tool->main) : nullptr;
    if (menus == nullptr || tool->filemenu == nullptr || tool->app == nullptr) {
        return;
    }
    // Exit stays last: the entries go before it.
    t_Menu *exit = FindMenuByItemCode(tool->filemenu, TWC_EXIT);
    // Each rebuild drops the entries of its item code: the types built first are held under
    // codes of their own until the last is in.
    constexpr uint32_t kHeld = 0x1F00;
    // Fonts must stay last in this list, because the inner loop does not rename their entries.
    // After textures and banks their items carry 0x1F00 plus the type, so the next
    // AddRecentFilesToMenu call finds none of them under RECENT_ITEM.
    for (uint8_t type : {RECENT_TEXTURES, RECENT_BANKS, RECENT_FONTS}) {
        AddRecentFilesToMenu(menus, tool->filemenu, tool->app, type, RECENT_ITEM);
        for (t_Node *n = tool->filemenu->items.head; n->succ != nullptr && type != RECENT_FONTS; n = n->succ) {
            auto *item = reinterpret_cast<t_Menu *>(n);
            item->itemcode = item->itemcode == RECENT_ITEM ? kHeld + type : item->itemcode;
        }
    }
    // Gives the held entries their real code back. TextureToolMsg recognises a recent file by
    // RECENT_ITEM alone, and the next rebuild needs all three types under that code to drop the
    // old entries.
    for (t_Node *n = tool->filemenu->items.head; n->succ != nullptr; n = n->succ) {
        auto *item = reinterpret_cast<t_Menu *>(n);
        item->itemcode = item->itemcode == kHeld + RECENT_TEXTURES || item->itemcode == kHeld + RECENT_BANKS
            ? RECENT_ITEM
            : item->itemcode;
    }
    // Exit is taken out and appended again only now, when all the entries are in; moving it
    // earlier would leave the later ones below it.
    if (exit != nullptr) {
        SubNode(&exit->node);
        AddTail(&tool->filemenu->items, &exit->node);
    }
    ReDetachMenu(tool->main, tool->filemenu);
}

// Starts by enabling the menus and then disables what does not fit the active document, so no
// state is left over from an earlier document. It runs whenever a menu opens and after a new
// format or mip count is chosen.
void UpdateTextureToolMenus(t_Window *main)
{
    T_TEXTURE_TOOL *tool = FindTextureTool(main);
    T_MENU_HANDLER *menus = tool != nullptr ? FindMenuHandler(main) : nullptr;
    if (menus == nullptr) {
        return;
    }
    // Edit is not in this list because nothing below disables its items; the alpha, cut and mode
    // commands are under Image.
    for (uint32_t code : {TWM_FILE, TWM_IMAGE, TWM_WINDOW}) {
        EnableMenu(menus, code);
    }
    T_TEXTURE_DOC *doc = FindTextureDoc(tool->active);
    if (doc == nullptr) {
        SetItemEnabled(menus, TWC_CLOSE, false);
        SetItemEnabled(menus, TWC_SAVE, false);
        SetItemEnabled(menus, TWC_SAVE_AS, false);
        if (t_Menu *image = FindMenuInHandler(menus, TWM_IMAGE)) {
            SetAllMenuItemFlags(image, MENUF_DISABLED, 1);
        }
        if (t_Menu *window = FindMenuInHandler(menus, TWM_WINDOW)) {
            // SetItemEnabled above works on one item for the code, but Close stands in both File
            // and Window. The search from the Window title reaches the second copy.
            if (t_Menu *close = FindMenuByItemCode(window, TWC_CLOSE)) {
                close->flags |= MENUF_DISABLED;
            }
        }
    }
    if (IsListEmpty(&tool->namelist)) {
        SetItemEnabled(menus, TWC_CLOSE, false);
    }
    if (doc != nullptr) {
        // The format field is read only for a texture document; for other kinds 0 is a filler, and
        // alpha is false anyway because of the kind test.
        const uint32_t format = doc->kind == TEXDOC_TEXTURE ? doc->format : 0;
        // The alpha commands need a texture whose format contains alpha, with RM_A_8 as the
        // exception: such a texture gets neither command.
        const bool alpha = doc->kind == TEXDOC_TEXTURE && FormatContainsAlpha(format) != 0 && format != RM_A_8;
        SetItemEnabled(menus, TWC_GEN_ALPHA, alpha);
        SetItemEnabled(menus, TWC_OPEN_ALPHA, alpha);
        // The mode conversions belong to image documents and cutting to the other kinds, so
        // exactly one of the two is disabled here.
        if (doc->kind != TEXDOC_IMAGE) {
            SetItemEnabled(menus, TWM_MODE, false);
        } else {
            SetItemEnabled(menus, TWC_CUT, false);
        }
    }
    CheckConversionMenus(FindMenuInHandler(menus, TWM_EDIT), tool->config.format, tool->config.mipcount);
}

// ---- the application path --------------------------------------------------------------------------

bool IsApplicationFolderName(const char *name)
{
    // Null is refused, while an empty name is valid and means the root. Any other name must be a
    // single existing folder directly below the system path, so "Game" can pass but "Game/Data"
    // cannot.
    if (name == nullptr) {
        return false;
    }
    if (name[0] == 0) {
        return true;   // the root
    }
    const std::string n = name;
    // Separators and colons would let the name lead to a deeper folder or another drive, and the
    // two dot names lead to the same or the parent folder. A name of 127 characters is the longest
    // accepted.
    if (n == "." || n == ".." || n.find_first_of("\\/:") != std::string::npos || n.size() > 127) {
        return false;
    }
    for (const char *x : kExcluded) {
        if (n == x) {
            return false;
        }
    }
    // The disk is asked last, after the cheap tests, and with the full path built from the name.
    const char *root = MakePathFromSystem(n.c_str());
    return root != nullptr && DirectoryExists(root) != 0;
}

// Keeps the stored setting and the application's resource path in step. A refused name changes
// neither and gives false; without an application state the setting alone is stored.
bool SetTextureApplicationPath(T_TEXTURE_TOOL *tool, const char *name)
{
    if (tool == nullptr || !IsApplicationFolderName(name)) {
        return false;
    }
    AllocString(name, &tool->config.apppath);
    if (tool->app != nullptr) {
        SetApplicationResourcePath(tool->app, name);
    }
    return true;
}

namespace {

// Record attached to a tool window so that its message function can find the tool again. Both the
// path window and the "Windows" window use it, under different handler names; list is filled in
// for the path window only. The handler must stay first for the casts.
struct T_PATH_WINDOW {
    t_Handler handler;
    T_TEXTURE_TOOL *tool;
    t_gadget *list;
};

constexpr const char *kPathWindowName = "Set Application path";
constexpr const char *kWindowsWindowName = "Windows";

T_PATH_WINDOW *PathWindowOf(t_Window *w)
{
    t_Node *n = IsWindow(w) ? FindNode(w->handlers.head, "AppPath") : nullptr;
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<T_PATH_WINDOW *>(n) : nullptr;
}

uint32_t AppPathMsg(t_Window *window, uint32_t item, uint32_t message, void *)
{
    T_PATH_WINDOW *pw = PathWindowOf(window);
    // A window without its record gets 0. That covers messages sent while the window is being
    // created, before OpenAppPathWindow has attached the handler.
    if (pw == nullptr) {
        return 0;
    }
    if (message == ACT_TERMINATE) {
        RemoveWindow(window);
        return 1;
    }
    if (item == 1 && (message == ACT_LMOUSE_UP || message == ACT_LMOUSE_DBL)) {
        T_LIST_BOX *list = GetListBox(pw->list);
        T_LISTBOX_ENTRY *e = list != nullptr ? GetListBoxEntry(list, list->current) : nullptr;
        if (e == nullptr || e->text == nullptr) {
            return 1;
        }
        // Row 0 is the "Root" label that OpenAppPathWindow adds first, and it stands for the empty
        // name. Without this test the label itself would be looked up as a folder called Root.
        const std::string name = list->current == 0 ? "" : e->text;
        SetTextureApplicationPath(pw->tool, name.c_str());
        // The record and the list entry belong to this window, so nothing may be read through pw,
        // list or e after this call. The name was copied into a string beforehand.
        RemoveWindow(window);
        return 1;
    }
    return 0;
}

// Needs a window that already has a gadget handler, which MakeToolWindow guarantees for the
// windows it returns. entry_list decides which list box receives the row.
void AddListEntry(t_Window *window, T_LIST_BOX *list, const char *text)
{
    T_GADGETOBJECTINIT e{};
    e.type = GADGET_TYPE_LIST_BOX;
    e.entry_list = list;
    e.icon = LISTENTRY_NO_ICON;
    CreateObject(&window->gadgets->handler, const_cast<char *>(text), &e);
}

t_Window *MakeToolWindow(T_TEXTURE_TOOL *tool, const char *name, T_RPOS at, t_WindowMessage message)
{
    T_WINDOWOBJINIT init{};
    init.x = at.x, init.y = at.y, init.w = at.w, init.h = at.h;
    init.flags = WF_CLOSE | WF_TITLE | WF_MOVE | WF_BORDER | WF_RESIZE;
    init.idcmp = IDCMP_TERMINATE | IDCMP_EXTERNAL_REBUILD;
    init.icon_bank = tool->main->iconbank;
    init.message = message;
    t_Window *w = static_cast<t_Window *>(CreateObject(&CurrentWindowManager()->handler, const_cast<char *>(name), &init));
    // A window without a gadget handler would be useless to the callers, which use w->gadgets
    // without a test. It is removed here, so callers get either a complete window or null.
    if (w != nullptr && NewGadgetHandler(w) == nullptr) {
        RemoveWindow(w);
        return nullptr;
    }
    return w;
}

// ---- the "Windows" window -------------------------------------------------------------------------------

T_TEXTURE_TOOL *WindowsOwner(t_Window *w)
{
    t_Node *n = IsWindow(w) ? FindNode(w->handlers.head, "DocWindows") : nullptr;
    // The record has the same type as in the path window, but here the tool is wanted directly.
    // Null means the window is gone or has no record yet.
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<T_PATH_WINDOW *>(n)->tool : nullptr;
}

// Refills the box from the tool's name list. The rows follow the order of that list, which is what
// lets DocumentAtRow turn a row number into a document. When no box is open there is nothing to
// do.
void FillWindowsList(T_TEXTURE_TOOL *tool)
{
    T_LIST_BOX *list = GetListBox(tool->windowslist);
    if (list == nullptr) {
        return;
    }
    RefreshListBoxEntries(&tool->namelist, tool->windowslist);
}

// Turns a row of the box into a document window. A negative row, as when nothing is chosen, and a
// step that ends on the list's closing node both give null.
t_Window *DocumentAtRow(T_TEXTURE_TOOL *tool, int32_t row)
{
    t_Node *n = row >= 0 ? StepListEntries(&tool->namelist, uint32_t(row)) : nullptr;
    return n != nullptr && n->succ != nullptr ? NodeWindow(n) : nullptr;
}

uint32_t WindowsMsg(t_Window *window, uint32_t item, uint32_t message, void *)
{
    T_TEXTURE_TOOL *tool = WindowsOwner(window);
    if (tool == nullptr) {
        return 0;
    }
    switch (message) {
    case ACT_TERMINATE:
        // A non-null windowslist means the window is open, and OpenWindowsWindow refuses to open
        // another while it is set. It must be cleared on every way out that removes the window,
        // since the gadget goes with it.
        tool->windowslist = nullptr;
        RemoveWindow(window);
        return 1;
    case ACT_EXTERNAL_REBUILD:
        FillWindowsList(tool);
        return 0;
    default:
        break;
    }
    T_LIST_BOX *list = GetListBox(tool->windowslist);
    if (item == 1 && list != nullptr && (message == ACT_LMOUSE_UP || message == ACT_LMOUSE_DBL)) {
        // A single click activates the document and leaves the list open; a double click also
        // raises the document and closes the list. A click on an empty row counts as handled but
        // does nothing.
        if (t_Window *doc = DocumentAtRow(tool, list->current)) {
            ActivateDocument(doc);
            if (message == ACT_LMOUSE_DBL) {
                WindowToFront(doc);
                tool->windowslist = nullptr;
                RemoveWindow(window);
            }
        }
        return 1;
    }
    if (message != ACT_LMOUSE_UP) {
        return 0;
    }
    // Items 2, 3 and 4 are the buttons created in OpenWindowsWindow: Activate, OK and Close. The
    // numbers in both places must agree.
    if (item == 2 && IsWindow(tool->active)) {
        WindowToFront(tool->active);
    } else if (item == 3) {
        tool->windowslist = nullptr;
        RemoveWindow(window);
    } else if (item == 4 && list != nullptr) {
        // The windows are collected before the first one is closed, because closing shortens the
        // name list and shifts the rows. With rows 0 and 2 selected, closing row 0 first would
        // turn the old row 2 into row 1.
        std::vector<t_Window *> chosen;
        int32_t row = 0;
        for (t_Node *n = list->contents.head; n->succ != nullptr; n = n->succ, row++) {
            if ((reinterpret_cast<T_LISTBOX_ENTRY *>(n)->flags & LISTENTRY_SELECTED) != 0) {
                chosen.push_back(DocumentAtRow(tool, row));
            }
        }
        // The flag normally holds true, the value OpenTextureToolWindow gives it, and is false
        // only while this loop closes documents. The list is then filled again once, from the
        // documents that remain.
        tool->rebuildsuspended = false;
        for (t_Window *w : chosen) {
            // DocumentAtRow may have given null, and closing one document may have taken another
            // window with it, so each pointer is tested just before use.
            if (IsWindow(w)) {
                SendWindowMessage(w, 0, ACT_TERMINATE, nullptr);
            }
        }
        tool->rebuildsuspended = true;
        FillWindowsList(tool);
    }
    return 1;
}

}  // namespace

t_Window *OpenAppPathWindow(T_TEXTURE_TOOL *tool)
{
    // The title doubles as the search key, so a second request brings the open window forward
    // instead of making another.
    if (t_Window *open = IFindWindow(kPathWindowName)) {
        ISetActiveWindow(open);
        return open;
    }
    t_Window *w = MakeToolWindow(tool, kPathWindowName, {100, 40, 340, 400}, AppPathMsg);
    auto *pw = w != nullptr ? reinterpret_cast<T_PATH_WINDOW *>(NewHandler(&w->handlers, NullHandlerCommand, nullptr,
                                                                           "AppPath", 0, sizeof(T_PATH_WINDOW),
                                                                           reinterpret_cast<uintptr_t>(w)))
                            : nullptr;
    if (pw == nullptr) {
        if (w != nullptr) {
            RemoveWindow(w);
        }
        return nullptr;
    }
    w->appdata = tool;
    pw->tool = tool;
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_LIST_BOX;
    g.x = 4, g.y = 4;
    // Leaves a margin of 4 pixels on each side. The floor of 16 keeps a tiny user area from giving
    // a negative number, which would become a huge width in the unsigned field.
    g.base_width = uint16_t(std::max(16, w->user.w - 8));
    g.base_height = uint16_t(std::max(16, w->user.h - 8));
    g.item_code = 1;
    auto *list = static_cast<T_LIST_BOX *>(CreateObject(&w->gadgets->handler, const_cast<char *>("My Listbox"), &g));
    // CreateObject gives the list box, which is needed to add entries, while AppPathMsg works from
    // the gadget. The gadget is therefore looked up by its item code.
    pw->list = FindGadgetByItemCode(w, 1);
    if (list != nullptr) {
        // Must be added before the folders, because AppPathMsg takes row 0 as the root.
        AddListEntry(w, list, "Root");
        const char *root = MakePathFromSystem("");
        std::string folder = root != nullptr ? root : "";
        for (char &ch : folder) {
            // A backslash is an ordinary character in paths outside Windows, whereas the forward
            // slash separates folders on either kind of system.
            ch = ch == '\\' ? '/' : ch;
        }
        std::error_code error;
        // With the error code a folder that cannot be opened gives an empty range rather than an
        // exception, and the window then offers just "Root".
        for (const auto &e : std::filesystem::directory_iterator(folder, error)) {
            const std::string name = e.path().filename().string();
            // is_directory follows links, so linked folders have to be excluded separately. The
            // name test is the one SetTextureApplicationPath applies, which means a listed folder
            // is accepted when picked as long as it still exists.
            if (e.is_directory(error) && !e.is_symlink(error) && IsApplicationFolderName(name.c_str())) {
                AddListEntry(w, list, name.c_str());
            }
        }
    }
    ISetActiveWindow(w);
    return w;
}

// Null is also the answer when the list is already open, so it does not by itself mean failure.
t_Window *OpenWindowsWindow(T_TEXTURE_TOOL *tool)
{
    if (tool->windowslist != nullptr) {
        return nullptr;
    }
    t_Window *w = MakeToolWindow(tool, kWindowsWindowName, {50, 50, 435, 300}, WindowsMsg);
    auto *pw = w != nullptr ? reinterpret_cast<T_PATH_WINDOW *>(NewHandler(&w->handlers, NullHandlerCommand, nullptr,
                                                                           "DocWindows", 0, sizeof(T_PATH_WINDOW),
                                                                           reinterpret_cast<uintptr_t>(w)))
                            : nullptr;
    if (pw == nullptr) {
        if (w != nullptr) {
            RemoveWindow(w);
        }
        return nullptr;
    }
    pw->tool = tool;
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_TEXT;
    g.x = 4, g.y = 4;
    g.flags = GADGET_FLAGS_NO_BORDER;
    CreateObject(&w->gadgets->handler, const_cast<char *>(TexelText(0x17, "Open documents")), &g);
    // The list starts below the caption, which sits at y 4, with another 4 pixels between them. A
    // font height of 12 gives 20, and the buttons on the right start at the same height.
    const int16_t top = int16_t(8 + GetFontHeight(_IntBase.prefs.GADGET_FONT));
    g = {};
    g.type = GADGET_TYPE_LIST_BOX;
    g.x = 4, g.y = top;
    g.base_width = 350;
    g.base_height = uint16_t(std::max(16, w->user.h - top - 4));
    g.item_code = 1;
    auto *list = static_cast<T_LIST_BOX *>(CreateObject(&w->gadgets->handler, const_cast<char *>("Doc List box"), &g));
    tool->windowslist = FindGadgetByItemCode(w, 1);
    if (list != nullptr) {
        // Several rows can be selected for the Close button, which ends all of the chosen
        // documents in one go.
        SetListBoxFlags(list, uint16_t(list->flags | LISTBOX_MULTIPLE));
    }
    // item is the code WindowsMsg tests for, text the index passed to TexelText, and fallback the
    // label if that text is missing. With top at 20 the buttons sit at y 20, 44 and 68.
    const struct {
        uint32_t item, text;
        const char *fallback;
    } buttons[] = {{2, 0x18, "Activate"}, {3, 0x19, "OK"}, {4, 0x11, "Close"}};
    int16_t y = top;
    for (const auto &b : buttons) {
        g = {};
        g.type = GADGET_TYPE_BUTTON;
        g.x = 362, g.y = y;
        g.base_width = 65;
        g.item_code = b.item;
        CreateObject(&w->gadgets->handler, const_cast<char *>(TexelText(b.text, b.fallback)), &g);
        y = int16_t(y + 24);
    }
    if (T_TOOL_SETUP_OBJECT *o = AddToolSetupObject(tool->setup, w, TSK_WINDOW, 0x2345)) {
        (void)o;
    }
    // Has to come after windowslist is set, since FillWindowsList finds the box through it.
    FillWindowsList(tool);
    ISetActiveWindow(w);
    return w;
}

// ---- commands --------------------------------------------------------------------------------------------

bool RunTextureToolCommand(T_TEXTURE_TOOL *tool, uint32_t item)
{
    // The result tells whether the item is a known command, not whether anything was done: Close
    // without an active document still gives true. False makes TextureToolMsg report the message
    // as not handled.
    t_Window *active = IsWindow(tool->active) ? tool->active : nullptr;
    T_TEXTURE_DOC *doc = FindTextureDoc(active);
    T_TEXTURE_TOOL_CONFIG &c = tool->config;
    // Formats and mip counts are ranges of codes and are tested before the switch. TWC_FORMAT + 5
    // stores format 5, and the menu update then moves the check mark.
    if (item >= TWC_FORMAT && item <= TWC_FORMAT + 0x11) {
        c.format = item - TWC_FORMAT;
        UpdateTextureToolMenus(tool->main);
        return true;
    }
    if (item >= TWC_MIPS && item <= TWC_MIPS + 0x0F) {
        // The range accepts 16 codes but the menu has counts 1 to 9, so the rest are clamped:
        // TWC_MIPS + 0 stores 1 and TWC_MIPS + 12 stores 9.
        c.mipcount = std::clamp<uint32_t>(item - TWC_MIPS, 1, 9);
        UpdateTextureToolMenus(tool->main);
        return true;
    }
    switch (item) {
    case TWC_OPEN:
        OpenToolBitmapSelector(tool, "Open Image", SEL_OPEN, c.bitmaps.text, "Open", "*.bmp");
        return true;
    case TWC_OPEN_FONT:
        // The tool tracks a single selector at a time, so an open one blocks the command. The
        // window, its kind and the font selector are recorded together only on success;
        // TextureToolMsg uses the kind to decide what the answer is for.
        if (tool->selector == nullptr) {
            T_FONTSEL_INIT init{};
            init.owner = tool->main;
            init.item = SEL_FONT;
            init.title = "Open Font";
            init.folder = c.fonts.text;
            init.pattern = "*.fnt";
            init.ok = "Open";
            if (T_FONTSEL *sel = NewFontSelector(&init)) {
                tool->selector = sel->window;
                tool->selectorkind = SEL_FONT;
                tool->fontselector = sel;
            }
        }
        return true;
    case TWC_OPEN_FILM:
        OpenToolBitmapSelector(tool, "Open Film", SEL_FILM, c.bitmaps.text, "Open", "*.bmp");
        return true;
    case TWC_CLOSE:
        if (active != nullptr) {
            // Closing is a request to the document's own message function, so the document can
            // still refuse.
            SendWindowMessage(active, 0, ACT_TERMINATE, nullptr);
        }
        return true;
    case TWC_SAVE:
        if (active != nullptr) {
            SaveDocumentByKind(active);
        }
        return true;
    case TWC_SAVE_AS:
        // The kind decides what doc->resource points to, so each cast is valid only behind its own
        // test. Other kinds have no Save as here, and the command ends without effect.
        if (doc != nullptr && doc->kind == TEXDOC_TEXTURE) {
            OpenTextureSelector(tool->main, TexelText(4, "Save texture as"), TexelText(5, "Save"),
                                TexelText(3, "Cancel"), c.textures.text,
                                static_cast<T_TEXTURE *>(doc->resource)->resource.node.name, SEL_TEXTURE_SAVE_AS,
                                tool, 0);
        } else if (doc != nullptr && doc->kind == TEXDOC_BANK) {
            OpenTextureSelector(tool->main, TexelText(6, "Save bank as"), TexelText(5, "Save"), TexelText(3, "Cancel"),
                                c.banks.text, static_cast<T_TEXTURE_BANK *>(doc->resource)->resource.node.name,
                                SEL_BANK_SAVE_AS, tool, 1);
        }
        return true;
    case TWC_SAVE_ALL: {
        // The windows are gathered first, so the saving loop does not depend on the name list
        // staying as it was.
        std::vector<t_Window *> all;
        for (t_Node *n = tool->namelist.head; n->succ != nullptr; n = n->succ) {
            all.push_back(NodeWindow(n));
        }
        for (t_Window *w : all) {
            SaveDocumentByKind(w);
        }
        return true;
    }
    case TWC_EXIT:
        // Leaves by the same way as closing the window, through CloseTextureTool. The tool may be
        // gone when the call returns, so it must not be used afterwards.
        SendWindowMessage(tool->main, 0, ACT_TERMINATE, nullptr);
        return true;
    case TWC_SET_APP:
        OpenAppPathWindow(tool);
        return true;
    case TWC_GREY:
    case TWC_INDEXED:
    case TWC_RGB16:
    case TWC_RGB32:
        if (doc != nullptr && doc->kind == TEXDOC_IMAGE) {
            // The order of the modes follows the order of the command codes, which must be
            // consecutive: TWC_RGB16 is two past TWC_GREY and picks RM_RGB_565. The kind is tested
            // again here, so the menu's disabled state is not relied on.
            const uint16_t modes[4] = {RM_I_8, RM_P_8, RM_RGB_565, RM_ARGB_8888};
            ConvertImageMode(active, modes[item - TWC_GREY]);
        }
        return true;
    case TWC_GEN_ALPHA:
        if (doc != nullptr && doc->kind == TEXDOC_TEXTURE) {
            GenerateTextureAlpha(active);
        }
        return true;
    case TWC_OPEN_ALPHA:
        if (doc != nullptr) {
            OpenToolBitmapSelector(tool, "Open Alpha Mask", SEL_ALPHA, c.bitmaps.text, "Open", "*.bmp");
        }
        return true;
    case TWC_ROTATE:
    case TWC_FILTER:
        if (doc != nullptr && (doc->kind == TEXDOC_IMAGE || doc->kind == TEXDOC_FILM)) {
            if (item == TWC_ROTATE) {
                RotateImage(active);
            } else {
                FilterImage(active);
            }
        }
        return true;
    case TWC_CLOSE_ALL: {
        // Copied before closing, because documents that close take their nodes out of the name
        // list while it would be walked.
        std::vector<t_Window *> all;
        for (t_Node *n = tool->namelist.head; n->succ != nullptr; n = n->succ) {
            all.push_back(NodeWindow(n));
        }
        for (t_Window *w : all) {
            // The first nonzero answer ends the round and leaves the remaining documents open.
            // IsWindow comes first, since an earlier close may have removed this window as well.
            if (IsWindow(w) && SendWindowMessage(w, 0, ACT_TERMINATE, nullptr) != 0) {
                break;
            }
        }
        return true;
    }
    case TWC_CASCADE:
    case TWC_TILE_H:
    case TWC_TILE_V: {
        const T_RPOS area = tool->main->user;
        // The last argument picks the layout: 0 tiles horizontally, 1 vertically, 2 cascades.
        TileAllWindows(&tool->main->children, &area, uint16_t(item == TWC_CASCADE ? 2 : item == TWC_TILE_H ? 0 : 1));
        return true;
    }
    case TWC_WINDOWS:
        OpenWindowsWindow(tool);
        return true;
    case TWC_KEYBOARD:
        OpenApplicationCmdEditWindow(tool->main, tool->app);
        return true;
    case TWC_ABOUT:
        // The box gets an item code of its own so that TextureToolMsg can tell its answers from
        // those of a file selector, which arrive as the same requester messages.
        NewMsgBox(tool->main, "About Texelworks", "Texelworks version 0.5", 0x40, TWC_ABOUT_BOX, nullptr);
        return true;
    case TWC_COMPRESS:
        CompressTextures(tool);
        return true;
    case TWC_EXTENSIONS:
        AddFileExtensions(tool);
        return true;
    case TWC_BATCH:
        ReconvertTextures(tool);
        return true;
    case TWC_SETTINGS:
        OpenSettingsWindow(tool);
        return true;
    case TWC_NEW:
        OpenNewBankWindow(tool->main, tool);
        return true;
    case TWC_CUT:
        if (FindTextureDoc(tool->active) != nullptr) {
            OpenCutWindow(tool->active, tool);
        }
        return true;
    default:
        return false;
    }
}

// ---- the main window ------------------------------------------------------------------------------------------

void CloseTextureTool(T_TEXTURE_TOOL *tool)
{
    t_Window *main = tool->main;
    // The state is written and saved while the documents are still open, since it includes the
    // list of them that RestoreTextureDocuments brings back. After the wait below that list would
    // be empty.
    WriteTextureToolState(tool);
    if (tool->setup != nullptr) {
        SaveResource(&tool->setup->resource);
    }
    if (!WaitForNDependantWindowLeft(main, 0)) {
        return;   // a document refused; the state is saved
    }
    // Closing the application window also ends the tool record attached to it, so neither tool nor
    // main may be used after this.
    CloseSessionApplication(main);
}

// Returns nonzero when the message has been dealt with. The window is created with this function
// before the tool record is attached, so early messages find no tool and get 0.
uint32_t TextureToolMsg(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_TEXTURE_TOOL *tool = FindTextureTool(window);
    if (tool == nullptr || item == kOwnControls) {
        return 0;
    }
    T_TEXTURE_TOOL_CONFIG &c = tool->config;
    switch (message) {
    case ACT_TERMINATE:
        CloseTextureTool(tool);
        return 1;
    case ACT_KEY:
        return ExecuteAppCommand(tool->app, nullptr, static_cast<T_KEY_MSG *>(data));
    case ACT_MENU_OPEN:
        // The menu states are worked out at the moment a menu opens, so other code need not update
        // them when a document is activated or closed.
        UpdateTextureToolMenus(window);
        return 0;
    case ACT_RECEIVE_OBJECT:
        if (item == DROP_FILE && data != nullptr) {
            const auto *file = static_cast<const T_DROPPED_FILE *>(data);
            if (file->folder != nullptr && file->name != nullptr) {
                // The conversion format and mip level are global settings, not arguments of
                // OpenDocumentFile. They must be set before each opening, or the file would be
                // loaded with whatever was set last.
                SetTextureConversionFormat(c.format);
                SetTextureConversionMipLevel(c.mipcount);
                const std::string path = MakeFilename(file->folder, file->name);
                if (t_Window *w = OpenDocumentFile(tool, path.c_str())) {
                    ActivateDocument(w);
                }
            }
            return 1;
        }
        return 0;
    case ACT_FIRSTTIME_RUN:
        RebuildRecentMenus(tool);
        return 0;
    case ACT_REQUESTER_OK: {
        // The About box answers with the same message but has no file selector behind it. An
        // answer that arrives when no selector is recorded is ignored too.
        if (item == TWC_ABOUT_BOX || data == nullptr || tool->selector == nullptr) {
            return 0;
        }
        auto *state = static_cast<T_FILE_SELECTOR *>(data);
        // Read before the result is handled, because handling it may clear the selector and its
        // kind.
        const uint32_t kind = tool->selectorkind;
        std::string names = state->name;
        uint32_t count = names.empty() ? 0 : 1;
        // The bitmap selector allows several files, so its collected names and count replace the
        // single name. For other selectors the count is 1, or 0 when the name is empty.
        if (T_BITMAPSEL *sel = GetBitmapSelector(tool->selector)) {
            count = CollectSelectorNames(sel);
            names = sel->names.text != nullptr ? sel->names.text : "";
        }
        HandleSelectorResult(tool, kind, state->folder, names.c_str(), count, state->patternindex);
        return 1;
    }
    case ACT_REQUESTER_CANCEL:
    case ACT_REQUESTER_TERMINATE:
        if (item != TWC_ABOUT_BOX && data != nullptr && tool->selector != nullptr) {
            // The chosen file pattern is remembered on cancel as well, before ForgetSelector drops
            // the selector.
            c.filetype = uint16_t(static_cast<T_FILE_SELECTOR *>(data)->patternindex);
            ForgetSelector(tool);
        }
        return 0;
    case ACT_REQUESTER_PREVIEW:
        // Previews exist for opening images and for fonts. The film and alpha selectors have kinds
        // of their own and get no preview here.
        if (tool->selector != nullptr && tool->selectorkind == SEL_OPEN) {
            if (T_BITMAPSEL *sel = GetBitmapSelector(tool->selector)) {
                SetSelectorPreviewBitmap(sel, LoadBitmapFromSelector(sel));
            }
        } else if (tool->selector != nullptr && tool->selectorkind == SEL_FONT && tool->fontselector != nullptr) {
            LoadFontFromSelector(static_cast<T_FONTSEL *>(tool->fontselector), 1);
        }
        return 0;
    case APP_MENU_MESSAGE:
        if (item == RECENT_ITEM && PickedRecentFile(data) != nullptr) {
            const char *text = PickedRecentFile(data);
            // The text is copied because opening the file can rebuild the recent list it was
            // picked from.
            const std::string path = text != nullptr ? text : "";
            SetTextureConversionFormat(c.format);
            SetTextureConversionMipLevel(c.mipcount);
            OpenDocumentFile(tool, path.c_str());
            return 1;
        }
        return RunTextureToolCommand(tool, item) ? 1 : 0;
    default:
        return 0;
    }
}

// Returns the new main window, or null. Null also covers the case where a file was passed on to a
// tool that is already open, so callers cannot take it as a failure.
t_Window *OpenTextureToolWindow(T_CREATE_APPLICATION *record)
{
    if (record == nullptr || CurrentWindowManager() == nullptr) {
        return nullptr;
    }
    const char *file = CreateRecordFile(record);
    // Without a file a second tool window is opened even if one exists; only a file is redirected
    // to the open one, using that tool's own conversion settings.
    if (t_Window *open = FindAppWindow(TEXELWORKS_NAME); open != nullptr && file != nullptr) {
        if (T_TEXTURE_TOOL *other = FindTextureTool(open)) {
            SetTextureConversionFormat(other->config.format);
            SetTextureConversionMipLevel(other->config.mipcount);
            auto *t = reinterpret_cast<T_TEXTURE *>(OpenResource(&other->texturelist, file, TEXTURE_OPEN, 0));
            if (t != nullptr) {
                if (t_Window *w = OpenTextureDocument(other, t, file, TEXTURE_NEW_VIEW_FLAGS)) {
                    AddRecentFile(other->app, file, RECENT_TEXTURES);
                    RebuildRecentMenus(other);
                    ActivateDocument(w);
                } else {
                    // Once a document window exists the texture stays with it. If none could be
                    // made, the reference from OpenResource is given back here.
                    RemoveResource(&t->resource);
                }
            }
        }
        ISetActiveWindow(open);
        return nullptr;
    }
    if (instances == 0) {
        InitMText(&texts, TEXELWORKS_TEXT_COUNT);
        InstallMTextFromScript(&texts, TEXELWORKS_TEXTS, "Common");
    }
    // Counted before anything that can fail, so the failure branch below must take it back exactly
    // once.
    instances++;
    const char *setupname = record->instancename != nullptr ? record->instancename : TEXELWORKS_NAME;
    bool fresh = false;
    T_TOOL_SETUP *setup = OpenToolSetup(setupname, 0);
    if (setup == nullptr) {
        // A setup that had to be created holds no saved state, and fresh keeps it from being
        // decoded further down.
        setup = CreateToolSetup(setupname, TEXTURE_TOOL_CONFIG_BYTES, 0);
        fresh = true;
    }
    // Each step depends on the one before: no setup gives no window, and no window gives no tool.
    // A single test of tool therefore covers all three failures.
    t_Window *main = setup != nullptr ? OpenApplicationWindow(record, TEXELWORKS_NAME, kDefaultWidth, kDefaultHeight,
                                                               kMainFlags, kMainMask, TextureToolMsg)
                                      : nullptr;
    auto *tool = main != nullptr ? reinterpret_cast<T_TEXTURE_TOOL *>(
                                       NewHandler(&main->handlers, ToolCommand, nullptr, TEXELWORKS_HANDLER, 0,
                                                  sizeof(T_TEXTURE_TOOL), reinterpret_cast<uintptr_t>(main)))
                                 : nullptr;
    if (tool == nullptr) {
        if (main != nullptr) {
            RemoveWindow(main);
        }
        // The setup is not yet tied to a tool here, so ToolCommand would not release it. The
        // window goes first, then the setup, then the count and perhaps the texts.
        if (setup != nullptr) {
            RemoveResource(&setup->resource);
        }
        if (--instances == 0) {
            FreeMText(&texts);
        }
        return nullptr;
    }
    main->appdata = tool;
    tool->main = main;
    // From here on ToolCommand releases the setup when the handler is deleted, so later code must
    // not remove it separately.
    tool->setup = setup;
    tool->app = record->state;
    tool->nextid = TEXTURE_FIRST_DOC_ID;
    if (_LimnerBase.display != nullptr) {
        tool->pointers = reinterpret_cast<T_TEXTURE_BANK *>(
            OpenResource(&_LimnerBase.display->banks, "MousePointers", RF_SHARE, 0));
    }
    // The commands must be known to the application before AddTextureToolMenus builds items from
    // their codes.
    RegisterTextureToolCommands(tool->app);
    // The three lists have to be ready before any document is opened or restored. Their non-null
    // heads also tell ToolCommand that they need emptying.
    AddResourceList(&tool->texturelist, "tool tex list", FreeTextureNode, 257);
    AddResourceList(&tool->banklist, "tool bank list", FreeTextureBankNode, 258);
    InitList(&tool->namelist, "name list", DelNameNode, 0);
    tool->rebuildsuspended = true;

    // A file handed over outside a session restore starts from the defaults.
    if (file != nullptr && (record->flags & 2) == 0) {
        fresh = true;
    }
    std::vector<T_TEXTURE_DOC_RECORD> docs;
    // For a fresh start the decoder is not called at all. If decoding fails, the defaults replace
    // whatever was read, docs is emptied, and fresh is set so that nothing is restored below.
    if (fresh || !DecodeTextureToolState(static_cast<const uint8_t *>(setup->config), setup->configsize,
                                         &tool->config, &docs)) {
        SetTextureToolDefaults(&tool->config);
        docs.clear();
        fresh = true;
    }
    // A stored folder may have been removed or renamed since the state was saved. The path then
    // falls back to the root.
    if (!IsApplicationFolderName(tool->config.apppath.text != nullptr ? tool->config.apppath.text : "")) {
        AllocString("", &tool->config.apppath);
    }
    // The bar is added before any document opens, so documents already find the user area reduced
    // by its height.
    AddInfoBar(tool);
    AddToolSetupObject(setup, main, TSK_WINDOW, 0);
    for (uint8_t type : {RECENT_TEXTURES, RECENT_BANKS, RECENT_FONTS}) {
        AddRecentFileType(tool->app, type, RECENT_COUNT);
    }
    AddTextureToolMenus(tool);
    if (file != nullptr) {
        SetTextureConversionFormat(tool->config.format);
        SetTextureConversionMipLevel(tool->config.mipcount);
        OpenDocumentFile(tool, file);
    }
    // A file handed over outside a restore has set fresh, so it is opened alone. In a session
    // restore both the file and the stored documents are opened, the file first.
    if (!fresh) {
        RestoreTextureDocuments(tool, docs);
    }
    if (tool->app != nullptr) {
        SetApplicationResourcePath(tool->app, tool->config.apppath.text);
    }
    ExecuteToolSetup(setup, GenericToolSetupHandler);
    ISetActiveWindow(main);
    return main;
}
