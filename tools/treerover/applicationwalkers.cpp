// The walkers of the windowing module's file types and clip types and of the application
// module's definitions and running states.
#include "application/appcommands.h"
#include "application/application.h"
#include "exec/resources.h"
#include "intuition/clipboard.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "limner/bank.h"
#include "limner/clip.h"
#include "limner/display.h"
#include "limner/font.h"
#include "tools/treerover/treeroverwalkers.h"
#include "tools/walker/walker.h"
#include "tools/walker/walkerwindow.h"

namespace {

// The clip's contents: right of the information area's edge, inside the host's user area.
constexpr int16_t kClipLeft = 16, kClipTop = 32, kClipRight = 32, kClipBottom = 48;

// Keeps a null text away from the %s formats below.
const char *Text(const STRING &s)
{
    return s.text != nullptr ? s.text : "";
}

uint16_t FileTypeWalkerInfo(void *data, uint32_t mode, int16_t, T_TREE_ENTRY *entry)
{
    auto *e = static_cast<T_EXTENSION *>(data);
    // Taking the node's address reads nothing from the entry, so membership can be tested before
    // any field is used. An entry no longer in the list ends here.
    if (!IsInWalkerList(&_IntBase.extensions, &e->node)) {
        return 0;
    }
    if (mode == WALKER_ADDED) {
        // Its icons are opened on first use.
        FindExtension(e->node.name);
        // FindExtension is called for its effect on the entry and its result is dropped, so the
        // bank must be read after it.
        entry->bank = e->icons;
        entry->icon = uint16_t(e->words[0]);
    } else if (mode == WALKER_SHOW) {
        // An extension without an owner, or with an unnamed one, still prints its line, with
        // nothing after the label.
        const auto *def = static_cast<const T_APPLICATION_DEF *>(e->owner);
        Print("Desciption\t\t%s\n", Text(e->text));
        Print("Open with\t\t%s\n", def != nullptr && def->node.name != nullptr ? def->node.name : "");
    }
    return 0;
}

// Answers WALKER_SHOW only, so clip types get no icon in the tree. The host window must exist
// because the contents are drawn into it and not printed.
uint16_t ClipWalkerInfo(void *data, uint32_t mode, int16_t infox, T_TREE_ENTRY *)
{
    auto *clip = static_cast<T_CLIP_TYPE *>(data);
    const t_Window *host = WalkerHost().window;
    if (mode != WALKER_SHOW || !IsInWalkerList(&_IntBase.cliptypes, &clip->node) || !IsWindow(host)) {
        return 0;
    }
    Print("Type %d\n", int(clip->type));
    Print("Contents :\n");
    if (clip->action == nullptr) {
        return 0;
    }
    // With a user area at (10,20) of 600 by 400 and infox 200, this gives x 226, y 52, width 368
    // and height 352. The right edge is then 594, 16 short of the area's edge at 610; the bottom
    // margin is 16 as well.
    T_RPOS rect{int16_t(host->user.x + infox + kClipLeft), int16_t(host->user.y + kClipTop),
                int16_t(host->user.w - infox - kClipRight), int16_t(host->user.h - kClipBottom)};
    // A narrow host leaves no room: at infox 200 a user width of 232 already gives width 0, and
    // nothing is drawn.
    if (rect.w <= 0 || rect.h <= 0) {
        return 0;
    }
    int16_t saved[4];
    // The clip is saved and put back around the action, or whatever is printed next would be cut
    // to this rectangle. SetClip takes edges, not sizes, hence x + w and y + h.
    GetClip(saved);
    SetClip(rect.x, rect.y, int16_t(rect.x + rect.w), int16_t(rect.y + rect.h));
    clip->action(CLIP_SHOW, clip->clip, &rect);
    SetClip(saved[0], saved[1], saved[2], saved[3]);
    return 0;
}

uint16_t DefinitionWalkerInfo(void *data, uint32_t mode, int16_t, T_TREE_ENTRY *entry)
{
    auto *def = static_cast<T_APPLICATION_DEF *>(data);
    if (!IsInWalkerList(&_ApplicationBase.applications, &def->node)) {
        return 0;
    }
    if (mode == WALKER_ADDED) {
        // Looked up, not opened: a bank nobody has open gives no icon.
        const char *bank = def->iconbank.text;
        // Without a bank name or a display there is nothing to search, and the entry keeps the
        // icon it came with.
        t_Node *found = bank != nullptr && _LimnerBase.display != nullptr
                            ? FindNode(_LimnerBase.display->banks.head, bank)
                            : nullptr;
        if (IsWalkerNode(found)) {
            entry->bank = reinterpret_cast<T_TEXTURE_BANK *>(found);
            // The same icon number that CreateToolWindow gives a tool's window.
            entry->icon = 0;
        }
    } else if (mode == WALKER_SHOW) {
        Print("Bank Name\t\t%s\n", Text(def->iconbank));
        Print("Menu\t\t\t\t%d\n", int(def->unused));
    }
    return 0;
}

void PrintState(const APPLICATION_STATE *s)
{
    Print("Id\t\t\t\t:%d\n", int(s->id));
    Print("Flags\t\t\t:%d\n", int(s->flags));
    Print("Command Line\t\t:%s\n", s->commandline != nullptr ? s->commandline : "");
    Print("Resource Path\t:%s\n", Text(s->resourcepath));
    Print("Recent Files\n");
    // Two levels: each node is a file type with its own limit, and holds its own list of file
    // names.
    for (const t_Node *n = s->recentfiles.head; IsWalkerNode(n); n = n->succ) {
        const auto *type = reinterpret_cast<const T_RECENT_FILE_TYPE *>(n);
        Print("ID\t%d\n", int(type->type));
        Print("Max\t%d\n", int(type->maximum));
        for (const t_Node *f = type->files.head; IsWalkerNode(f); f = f->succ) {
            Print("%s\n", f->name != nullptr ? f->name : "");
        }
    }
    Print("Application Commands\n");
    for (const t_Node *n = s->commands.head; IsWalkerNode(n); n = n->succ) {
        // The cast from the list node relies on the node standing first in the command record, as
        // it does for the recent file types above.
        const auto *c = reinterpret_cast<const t_App_Command *>(n);
        Print("Name\t%s (%s) in group %s with item code %d with key %d\n", Text(c->name), Text(c->description),
              c->group != nullptr ? c->group : "", int(c->itemcode), int(c->key));
    }
}

uint16_t StateWalkerInfo(void *data, uint32_t mode, int16_t, T_TREE_ENTRY *entry)
{
    auto *s = static_cast<APPLICATION_STATE *>(data);
    if (!IsInWalkerList(&_ApplicationBase.states, &s->node)) {
        return 0;
    }
    if (mode == WALKER_ADDED) {
        // The icon is borrowed from the state's window. A state added before its window exists
        // leaves the entry unchanged.
        if (IsWindow(s->window)) {
            entry->bank = s->window->iconbank;
            entry->icon = s->window->icon;
        }
    } else if (mode == WALKER_SHOW) {
        PrintState(s);
    }
    return 0;
}

}  // namespace

// Each list holds one walker, so the assignment replaces the one set before. The list's walker is
// called with WALKER_ADDED to fill in a tree entry and with WALKER_SHOW to print the details.
void InstallFileTypeWalkers()
{
    _IntBase.extensions.walker = FileTypeWalkerInfo;
    _IntBase.cliptypes.walker = ClipWalkerInfo;
}

// Definitions and running states are separate lists with separate walkers: the first shows what
// could be run, the second what is running.
void InstallApplicationWalkers()
{
    _ApplicationBase.applications.walker = DefinitionWalkerInfo;
    _ApplicationBase.states.walker = StateWalkerInfo;
}

#ifdef ZVX_PLUGIN_BUILD
// Must run while the plug-in is still loaded; afterwards the lists would hold pointers into code
// that is gone.
void ClearApplicationWalkers()
{
    const auto clear = [](t_List *list, t_ListWalker mine) {
        // Only our own walker is taken out. One that somebody else installed since then stays.
        if (list->walker == mine) {
            list->walker = nullptr;
        }
    };
    clear(&_IntBase.extensions, FileTypeWalkerInfo);
    clear(&_IntBase.cliptypes, ClipWalkerInfo);
    clear(&_ApplicationBase.applications, DefinitionWalkerInfo);
    clear(&_ApplicationBase.states, StateWalkerInfo);
}
#endif
