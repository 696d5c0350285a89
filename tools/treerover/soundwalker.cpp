// The "Sound Walker" window: the sound manager's sounds, banks, listeners and groups as pages
// of their state and parameters; a double click plays or stops a sound or a bank. And the
// voice summary the "Resources" root prints for the sound types.
// The plug-in build has the sample and spatial walkers in its place.
#ifndef ZVX_PLUGIN_BUILD
#include <cinttypes>
#include <cstring>

#include "exec/resources.h"
#include "exec/strings.h"
#include "gadget/gadget.h"
#include "gadget/graphgadget.h"
#include "intuition/intuition.h"
#include "intuition/menu.h"
#include "intuition/window.h"
#include "limner/clip.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"
#include "sound/csound.h"
#include "sound/group.h"
#include "sound/listener.h"
#include "sound/manager.h"
#include "tools/treerover/resourcewalkers.h"
#include "tools/treerover/treerover.h"
#include "tools/treerover/treeroverwalkers.h"
#include "tools/walker/walker.h"

namespace {

// Turns the cone angles, held in radians, into the degrees the page shows: 1.5707963 prints as
// 90.0.
constexpr double kDegreesPerRadian = 180.0 / 3.1415927;

// The lists Listed searches and on which the walker callback is set and cleared. They are held by
// address, so the current contents of the sound manager are read on each use.
t_List *const kLists[] = {&_SoundManager.snds, &_SoundManager.banks, &_SoundManager.listeners,
                          &_SoundManager.groups};

// Gives the window's record only when its view is tagged WALKER_SOUND, and null for no view or
// another walker's. The cast back from the view holds only while the view stays at the start of
// T_SOUND_WALKER.
T_SOUND_WALKER *RecordOf(t_Window *window)
{
    T_WALKER_VIEW *view = WalkerViewOf(window);
    return view != nullptr && view->handler.node.type == WALKER_SOUND ? reinterpret_cast<T_SOUND_WALKER *>(view)
                                                                     : nullptr;
}

// The node is still one of the sound manager's: a sound may go between two rebuilds.
bool Listed(const void *node)
{
    // A list whose head is null is passed over before the search. Callers rely on a true result
    // before they read the node as a T_SOUND_RESOURCE.
    for (t_List *list : kLists) {
        if (list->head != nullptr && IsInWalkerList(list, static_cast<const t_Node *>(node))) {
            return true;
        }
    }
    return false;
}

// The graph gadget's settings: the built-in window has no graph, so the block stays as stored.
void RestoreView(T_WALKER_VIEW *view)
{
    auto *w = reinterpret_cast<T_SOUND_WALKER *>(view);
    if (w->graph == nullptr || w->viewblock == nullptr) {
        return;
    }
}

void SaveView(T_WALKER_VIEW *view)
{
    RestoreView(view);
}

// Prints one line for each sound on a voice list. The caller holds the sound lock, as the nodes
// and the sounds behind them are read here.
void PrintKindLines(t_List *list)
{
    uint32_t i = 0;
    // The number counts list places, not printed lines, because the skip below still passes
    // through i++. With no sound on the second of three nodes, the lines are numbered 0 and 2.
    for (t_Node *n = list->head; n != nullptr && IsWalkerNode(n); n = n->succ, i++) {
        auto *s = reinterpret_cast<cSound *>(reinterpret_cast<T_SOUND_NODE *>(n)->data);
        if (s == nullptr) {
            continue;
        }
        switch (s->kind) {
        case SOUND_SAMPLE:
            Print("\t %d : Sample - Priority: %d\n", int(i), int(s->priority));
            break;
        case SOUND_STREAM:
            Print("\t %d : Stream - Priority: %d\n", int(i), int(s->priority));
            break;
        // Every kind other than a sample or a stream is printed as a bank, with its voice count.
        default:
            Print("\t %d : Bank %d Voices - Priority: %d\n", int(i), int(s->voices), int(s->priority));
            break;
        }
    }
}

// Asks the device for its rate only when the manager has sources. The 0 given otherwise makes
// SoundLength fail for a sound with no frequency of its own, and the page then shows "(?)".
uint32_t DeviceRate()
{
    return _SoundManager.totalsources > 0 ? uint32_t(_SoundManager.GetSoundDeviceInt(SOUND_DEVICE_FREQUENCY)) : 0;
}

// Prints the page of a sound or a bank from the live object, under the lock PrintSoundWalkerPage
// holds. With bank set, the address, size, length and rate lines are left out.
void PrintSoundPage(cSound *s, bool bank)
{
    // One buffer serves both MemUnit and TimeUnit, so each result has to be printed before the
    // next call writes over it.
    char unit[64];
    // A paused sound keeps its playing flag here, but the page shows it as not playing.
    const bool paused = s->IsPaused();
    const bool playing = s->IsPlaying() && !paused;
    Print("\nState : ");
    if (playing) {
        Print("Playing ");
    }
    if (!playing) {
        Print("Stopped ");
    }
    if (paused) {
        Print("Paused ");
    }
    Print("\nLoop : %s", (s->flags & SF_LOOPING) != 0 ? "yes" : "no");
    Print("\nPriority : %d", int(s->priority));
    Print("\nNb Voices: %d", int(s->voices));
    if (!bank) {
        Print("\nSRAM addr: 0x%" PRIx64, uint64_t(reinterpret_cast<uintptr_t>(s->ramblock)));
        Print("\nSize\t\t: %s", MemUnit(s->datasize, unit));
        uint32_t length = 0;
        if (SoundLength(s, DeviceRate(), &length)) {
            Print("\nLength\t: (%s)", TimeUnit(length, unit));
        } else {
            Print("\nLength\t: (?)");
        }
        Print("\nSRate\t: %lu", static_cast<unsigned long>(s->frequency));
    }
    Print("\n\nMode :");
    // The two mode flags are tested apart from each other, so the line may show both words or
    // neither.
    if ((s->flags & SF_RELATIVE) != 0) {
        Print(" 2D");
    }
    if ((s->flags & SF_ABSOLUTE) != 0) {
        Print(" 3D");
    }
    Print("\nRelative to Listener :%d", int(s->sourcerelative));
    Print("\n\nPitch:\t\t%f", double(s->pitch));
    Print("\nGain:\t\t%f (min\t\t=%f\t\tmax\t\t=%f)", double(s->gain), double(s->mingain), double(s->maxgain));
    Print("\nRollOff:\t%f (minDist\t=%f\t\tmaxDist\t=%f)", double(s->rolloff), double(s->referencedistance),
          double(s->maxdistance));
    // The two escaped bytes are the UTF-8 degree sign. The space after them matters: a hex escape
    // runs on through any hex digits that follow it.
    Print("\n\nDirectionnal Cone\t: Inner angle=%1.1f\xC2\xB0 Outer angle=%1.1f\xC2\xB0 OuterGain=%f",
          double(s->coneinner) * kDegreesPerRadian, double(s->coneouter) * kDegreesPerRadian,
          double(s->coneoutergain));
    fvector p{}, d{};
    // Position and direction come through the getters into zeroed locals, while the velocity is
    // read straight from the sound.
    GetSoundPosition(s, &p);
    GetSoundDirection(s, &d);
    Print("\n\nLocal Spat Position: x=%f y=%f z=%f", double(p.x), double(p.y), double(p.z));
    Print("\nLocal Spat Dir\t\t: x=%f y=%f z=%f", double(d.x), double(d.y), double(d.z));
    Print("\nVelocity : x=%f y=%f z=%f", double(s->velocity.x), double(s->velocity.y), double(s->velocity.z));
    Print("\n\nDirect Filter gain = %f gainHF = %f", double(s->directgain), double(s->directgainhf));
    Print("\nReverb Filter gain = %f gainHF = %f", double(s->sendgain), double(s->sendgainhf));
}

// The position and velocity are read through the pointers the getters return, the direction is
// copied into a local; all of it happens under the caller's sound lock.
void PrintListenerPage(T_SOUND_LISTENER *l)
{
    const fvector *p = GetListenerPosition(l);
    const fvector *v = GetListenerVelocity(l);
    fvector d{};
    GetListenerDirection(l, &d);
    Print("\nLocal Spat Position : x=%f y=%f z=%f", double(p->x), double(p->y), double(p->z));
    Print("\nLocal Spat Direction : x=%f y=%f z=%f", double(d.x), double(d.y), double(d.z));
    Print("\nVelocity : x=%f y=%f z=%f", double(v->x), double(v->y), double(v->z));
}

void PrintGroupPage(const T_SOUND_GROUP *g)
{
    // The matrix is a flat array of floats: elements 12 to 14 give the position, and the axis in
    // elements 8 to 10 is shown as the direction.
    const float *m = g->matrix.m;
    Print("\nPosition : x=%f y=%f z=%f", double(m[12]), double(m[13]), double(m[14]));
    Print("\nDirection : x=%f y=%f z=%f", double(m[8]), double(m[9]), double(m[10]));
}

// Toggles the sound behind a listed resource. The caller must have checked the node with Listed,
// since the holder's object and type are read at once.
void DoubleClick(T_SOUND_RESOURCE *holder)
{
    // The cast reads nothing yet. The test below looks at parentbank only for RT_SND, so a
    // listener's or a group's object is never read as a cSound.
    auto *s = static_cast<cSound *>(holder->object);
    const uint16_t type = holder->resource.node.type;
    // A bank's member plays with its bank only.
    if (s == nullptr || (type == RT_SND && s->parentbank != nullptr) || (type != RT_SND && type != RT_SNDS_BANK)) {
        return;
    }
    SoundLock lock;
    // A paused sound counts as active, so a double click on it stops it and does not carry on from
    // the pause; a second double click then starts it.
    if (s->IsPlaying() || s->IsPaused()) {
        s->Stop();
    } else {
        s->Resume();
        s->Start();
    }
}

}  // namespace

// ---- the window -----------------------------------------------------------------------------------

t_Window *SoundWalkerWindow()
{
    // The name alone is not enough: a child window of this name whose record is not a sound
    // walker's gives null.
    t_Window *w = WalkerChildNamed(SOUND_WALKER_NAME);
    return RecordOf(w) != nullptr ? w : nullptr;
}

T_SOUND_WALKER *SoundWalker()
{
    return RecordOf(SoundWalkerWindow());
}

// Opens the window, fills in its record and then hooks the lists, so that a click in the tree
// reaches SoundWalkerCallback. The focus is saved before the window opens and put back once it is
// laid out.
void OpenSoundWalker()
{
    const T_WALKER_FOCUS kept = KeepWalkerFocus();
    t_Window *window = OpenWalkerWindow(WalkerHost().window, SOUND_WALKER_NAME, sizeof(T_SOUND_WALKER), WALKER_SOUND,
                                        SoundWalkerMessage);
    if (T_SOUND_WALKER *w = RecordOf(window)) {
        w->viewblock = static_cast<uint32_t *>(AddWalkerView(&w->view, SOUND_WALKER_VIEW_BYTES, RestoreView, SaveView));
        constexpr T_WALKER_MENU_ITEM items[] = {
            {"Zoom in", SOUND_ZOOM_IN, 0}, {"Zoom out", SOUND_ZOOM_OUT, 0}, {"Full view", SOUND_FULL_VIEW, 0}};
        w->menu = AddWalkerContextMenu(window, SOUND_MENU, items, 3);
        T_GADGETOBJECTINIT info{};
        info.type = GADGET_TYPE_USER;
        // This code is how the new gadget is found again after CreateObject, so it must differ
        // from those of the window's other gadgets.
        info.item_code = 60;
        info.x = 2;
        // Keeps the unsigned width from reaching 0 or wrapping in a very narrow window: a width of
        // 200 gives 198, a width of 2 gives 1.
        info.base_width = uint16_t(window->user.w > 3 ? window->user.w - 2 : 1);
        info.base_height = SOUND_INFO_HEIGHT;
        // The user gadget gets its drawing function through this word.
        info.words[3] = reinterpret_cast<uintptr_t>(DrawSoundWalkerInfo);
        // Makes the window's gadget handler if it has none yet, as the object is created on that
        // handler.
        if (window->gadgets != nullptr || NewGadgetHandler(window) != nullptr) {
            CreateObject(&window->gadgets->handler, const_cast<char *>("Sound info"), &info);
            w->info = FindGadgetByItemCode(window, info.item_code);
        }
        // The layout works from the view, so the gadget must be entered there before
        // LayoutWalkerWindow runs.
        w->view.first = w->info;
        LayoutWalkerWindow(&w->view);
    }
    RestoreWalkerFocus(kept);
    // Runs even when no window was obtained; the callback does nothing until there is one.
    InstallSoundWalker(nullptr);
}

void InstallSoundWalker(T_TREE_ENTRY *)
{
    // Lists with a null head are left alone, so a list set up later needs another call. Calling
    // again only stores the same pointer.
    for (t_List *list : kLists) {
        if (list->head != nullptr) {
            list->walker = SoundWalkerCallback;
        }
    }
}

void CloseSoundWalker()
{
    // Clears only the lists that still carry this callback, so another walker set on one of them
    // in the meantime stays in place. The window itself is not touched.
    for (t_List *list : kLists) {
        if (list->walker == SoundWalkerCallback) {
            list->walker = nullptr;
        }
    }
}

// ---- the callback -------------------------------------------------------------------------------------

uint16_t SoundWalkerCallback(void *node, uint32_t mode, int16_t, T_TREE_ENTRY *)
{
    t_Window *window = SoundWalkerWindow();
    T_SOUND_WALKER *w = RecordOf(window);
    // Other modes leave the window and the current node as they are.
    const bool chosen = mode == WALKER_SHOW || mode == WALKER_SELECT || mode == WALKER_RELEASE ||
                        mode == WALKER_DOUBLE_CLICK;
    if (w == nullptr || node == nullptr || !chosen) {
        return 0;
    }
    ShowWalkerChild(window);
    // The node is stored without a check, since the page looks it up again with Listed each time
    // it is printed.
    w->current = node;
    // Here the lookup has to come first, because DoubleClick reads the node straight away.
    if (mode == WALKER_DOUBLE_CLICK && Listed(node)) {
        DoubleClick(static_cast<T_SOUND_RESOURCE *>(node));
    }
    return 0;
}

// ---- the pages -------------------------------------------------------------------------------------------

bool SoundLength(const cSound *s, uint32_t devicerate, uint32_t *microseconds)
{
    // A sound with no frequency of its own is timed at the device's rate; if that is 0 too, there
    // is no length.
    const uint64_t rate = s->frequency != 0 ? s->frequency : devicerate;
    const uint64_t perframe = s->framesize;
    if (rate == 0 || perframe == 0) {
        return false;
    }
    // Bytes over bytes per second, in microseconds: 176400 bytes in 4-byte frames at 44100 give
    // 1000000, one second. The size is widened to 64 bits before the multiplication, which would
    // soon overflow 32.
    const uint64_t us = uint64_t(s->datasize) * 1000000u / (rate * perframe);
    // The result has to fit 32 bits, which ends at about 71 minutes. On any failure the caller's
    // value is left unwritten.
    if (us > UINT32_MAX) {
        return false;
    }
    *microseconds = uint32_t(us);
    return true;
}

void DrawSoundWalkerInfo(t_Window *window, t_gadget *gadget)
{
    T_SOUND_WALKER *w = RecordOf(window);
    if (w == nullptr || gadget == nullptr || w->current == nullptr) {
        return;
    }
    const T_WALKER_ORIGIN at = FrameWalkerInfo(window, gadget, true, 1);
    // The text starts a little inside the origin FrameWalkerInfo returns, clear of the frame.
    PrintSoundWalkerPage(w, int16_t(at.x + 6), int16_t(at.y + 3));
}

void PrintSoundWalkerPage(T_SOUND_WALKER *w, int16_t x0, int16_t y0)
{
    // The current node may have left the manager since it was chosen, so it is looked up before
    // its type or object is read; a node that is gone leaves the page empty.
    void *node = w != nullptr ? w->current : nullptr;
    if (node == nullptr || !Listed(node)) {
        return;
    }
    SetConsoleXY(x0, y0);
    auto *holder = static_cast<T_SOUND_RESOURCE *>(node);
    if (holder->object == nullptr) {
        return;
    }
    // Held until the function returns, so the whole page is printed under one lock.
    SoundLock lock;
    switch (holder->resource.node.type) {
    case RT_SND:
    case RT_SNDS_BANK: {
        auto *s = static_cast<cSound *>(holder->object);
        // A plain sound resource whose object is of the bank kind also gets the shorter bank page.
        PrintSoundPage(s, holder->resource.node.type == RT_SNDS_BANK || s->kind == SOUND_BANK);
        return;
    }
    case RT_SND_LISTENERS:
        PrintListenerPage(static_cast<T_SOUND_LISTENER *>(holder->object));
        return;
    case RT_SND_GROUPS:
        PrintGroupPage(static_cast<const T_SOUND_GROUP *>(holder->object));
        return;
    default:
        return;
    }
}

void PrintSoundVoices()
{
    Print("N free voices\t: %d\n", int(_SoundManager.freecount));
    int16_t kept[2];
    // Remembers where the lists begin, below the free voice count, so that the stopped sounds can
    // be printed as a second column starting at the same height.
    GetConsoleXY(kept);
    Print("\nPlayed Sounds: \n");
    // With no head on the playing list both headings are still printed, but neither list is
    // walked.
    if (_SoundManager.playing.head == nullptr) {
        SetConsoleXY(int16_t(kept[0] + SOUND_STOPPED_COLUMN), kept[1]);
        Print("\nStopped Sounds: \n");
        return;
    }
    SoundLock lock;
    PrintKindLines(&_SoundManager.playing);
    SetConsoleXY(int16_t(kept[0] + SOUND_STOPPED_COLUMN), kept[1]);
    Print("\nStopped Sounds: \n");
    PrintKindLines(&_SoundManager.stopped);
}

// ---- the messages -------------------------------------------------------------------------------------

uint32_t SoundWalkerMessage(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_SOUND_WALKER *w = RecordOf(window);
    if (w == nullptr) {
        return 0;
    }
    // Gadgets are drawn every frame: the relayout is the graph's redraw.
    if (WalkerWindowMessage(window, message, &w->view, data) != 0) {
        return 1;
    }
    // The zoom commands need a graph; without one they are reported as not handled.
    if (w->graph == nullptr || message >= 0x8000) {
        return 0;
    }
    switch (item) {
    case SOUND_ZOOM_IN:
        ZoomInGraph(w->graph);
        return 1;
    case SOUND_ZOOM_OUT:
        ZoomOutGraph(w->graph);
        return 1;
    case SOUND_FULL_VIEW:
        ZoomExtendGraph(w->graph);
        return 1;
    default:
        return 0;
    }
}
#endif
