// Every module's start in its fixed order, the windowing handlers of the screen, the
// control list's own handlers, and the removal in the reverse order.
#include <cstdlib>
#include <cstring>

#include "device/device.h"
#include "device/mapper.h"
#include "exec/exec.h"
#include "gadget/types.h"
#include "intuition/hover.h"
#include "intuition/input.h"
#include "intuition/menubox.h"
#include "intuition/window.h"
#include "launcher/commandline.h"
#include "launcher/settings.h"
#include "limner/font.h"
#include "limner/imagefile.h"
#include "limner/programs.h"
#include "main/mainloop.h"
#include "main/mainwindow.h"
#include "main/program.h"
#include "network/network.h"
#include "object/dynamics.h"
#include "sound/manager.h"
#include "vision/programs.h"
#include "vision/visionbase.h"

namespace {

// Brings the modules up in dependency order and takes them down again. InitAllSystems starts
// rendering, sound and devices, then the windowing module from the system script, then sessions
// and applications, and only then hangs handlers on the current screen and the control list. It
// ends with the user, the login window and a file given at start. The record intuitioninit carries
// the script's values from ReadSystemScript to InitIntuition and later to SetShaderModel.
// RemoveAllSystems expects the main loop to have ended.
constexpr uint32_t kDynamicObjects = 50;
constexpr uint32_t kDynamicContacts = 1000;
constexpr uint16_t kControlEntryType = 4;
constexpr const char *kDefaultUser = "Default";

T_INTUITION_INIT intuitioninit;   // read by InitIntuition; the fonts' names stay with it

// Fits DelHandler to the list's free function type. The cast requires the node to be the first
// member of t_Handler.
void FreeControlHandler(t_Node *node)
{
    DelHandler(reinterpret_cast<t_Handler *>(node));
}

// The control list that the windowing start made empty gets its name, its free function,
// its entries' type, and the program's own control handlers.
void SetUpControlList()
{
    t_List *list = &_IntBase.controllist;
    // The name is a string literal, so nothing may write to it or free it through the list.
    list->node.name = const_cast<char *>("Control Handlers");
    list->freefunc = FreeControlHandler;
    list->entrytype = kControlEntryType;
    NewHandler(list, nullptr, RefreshAllDevices, "DeviceRefresh", PRI_DEVICEREFRESH, sizeof(t_Handler), 0);
    const T_SCREEN_DESC &screen = _IntBase.screens[_IntBase.currentscreen].desc;
    // The limits are the last valid coordinates: a screen of 640 by 480 gives 639 and 479. The
    // screen description must be filled by then, so this runs after InitIntuition.
    NewMouseReadHandler(list, uint16_t(screen.width - 1), uint16_t(screen.height - 1));
    AddSoundUpdateHandler(list);
}

void ReadSystemScript(T_INTUITION_INIT *init)
{
    t_Script *script = LoadScript(GetSystemIniPath(), SYSTEM_SCRIPT_CIPHER, nullptr, 0);
    // Called with a null script as well, so a script that cannot be loaded does not stop the
    // start.
    FillIntuitionInit(init, script, &_ExecInit);
    if (script != nullptr) {
        RemoveResource(&script->resource);
    }
}

uint32_t UsedMemory()
{
    const uint16_t type = _ExecBase.defaultmemtype;
    const uint32_t total = TotalMem(type), free = AvailableMem(type);
    // The values are unsigned: 100 - 120 would wrap to 4294967276, so the result is held at 0.
    return total > free ? total - free : 0;
}

}  // namespace

uint32_t InitAllSystems()
{
    // Needs the window that RegisterMainWindowClass made. This is the only step here whose result
    // can end the process.
    if (InitLimner(_MainWindow.window) == 0) {
        myprintf(0, "Limner init failed,exiting");
        std::exit(-1);
    }
    _SoundManager.Init(_ExecInit.soundmem, _ExecInit.sounddevice);
    InitDeviceSystem();
    InitDeviceMappers();
    InitDynamics(kDynamicObjects, kDynamicContacts);
    InitImageFormats();
    SetFontMode(0);
    ReadSystemScript(&intuitioninit);
    InitIntuition(&intuitioninit);
    InitGadgetSystem();
    _InitSessionSystem(&_MainLoop.running);
    // Lets the session system end the program the same way as a close request of the window.
    SetSessionQuitHook(RequestQuit);
    _InitApplicationSystem();
    InitApplications();
    RegisterProgramApplications();
    // Needs the screen from InitIntuition and the registered applications, because it opens the
    // desktop application.
    AddIntuitionHandlers(&_IntBase.screens[_IntBase.currentscreen]);
    SetUpControlList();
    InitVision();
    SetShaderModel(intuitioninit.screens[0].word1);
    InitParticules();
    InitNetwork();
    char amount[64];
    myprintf(3, "Total Memory used by all inits %s", MemUnitExact(UsedMemory(), amount));
    // The name becomes a folder: a refused one leaves "Default" the current user.
    const bool user = _ExecInit.user[0] != 0 && IsValidUserName(_ExecInit.user);
    if (user) {
        CopyText(_SessionBase.username, _ExecInit.user);
    } else if (_ExecInit.user[0] != 0) {
        myprintf(1, "InitAllSystems: Refused user name %s", _ExecInit.user);
    }
    gpu::ShowMainWindow(_MainWindow.window);
    CopyText(_SessionBase.sessionname, _ExecInit.session);
    OpenLoginWindow();
    if (_ExecInit.file != nullptr) {
        // The result is not used: a file that no application opens leaves the start to go on.
        OpenFileWithApplication(_ExecInit.file);
    }
    InitUserFolders(user ? _ExecInit.user : kDefaultUser);
    return 1;
}

void RemoveAllSystems()
{
    myprintf(3, "Removing all systems");
    RemoveNetwork();
    // The control handlers go before the modules they work on, since they refresh the devices and
    // update the sound.
    EmptyList(&_IntBase.controllist, 0);
    if (_IntBase.displaylist != nullptr) {
        EmptyList(_IntBase.displaylist, 0);
    }
    RemoveApplicationSystem();
    RemoveSessionSystem();
    SetSessionQuitHook(nullptr);
    RemoveIntuition();
    // After the windows: a tool window still open gives its scenes back as it goes.
    CloseParticules();
    CloseVision();
    CloseDynamics();
    CloseDeviceMappers();
    CloseDeviceSystem();
    _SoundManager.Release();
    // Started first, so removed last, after everything that may still hold rendering resources.
    RemoveLimner();
}

void AddIntuitionHandlers(T_INTUITION_SCREEN *screen)
{
    // Measured around all the steps below, so the logged figure includes what opening the desktop
    // takes.
    const uint32_t before = AvailableMem(MEMTYPE_MAIN);
    t_List *list = &screen->displayhandlers;
    NewKeyboardHandler(list);
    NewScreenSwapHandler(list, 0);
    NewMenuBoxHandlers(list);
    NewHoverHandler(list);
    NewWindowManager(list);
    OpenDesktopApplication(nullptr);
    NewMouseDisplayHandler(list, MOUSE_POINTER_BANK);
    SetMouseImage(0);
    const uint32_t after = AvailableMem(MEMTYPE_MAIN);
    char amount[64];
    myprintf(3, "AddIntuitionHandlers Allocated %s", MemUnitExact(before > after ? before - after : 0, amount));
}

void RefreshAllDevices(t_Handler *)
{
    T_DEVICE_BASE &base = _DeviceBase;
    // The control list can call this while the devices are switched off, as they are after focus
    // is lost; then nothing is refreshed.
    if (base.initialised.load(std::memory_order_acquire) == 0 || base.active.load(std::memory_order_acquire) == 0 ||
        base.devices.head == nullptr) {
        return;
    }
    // The list ends in a marker node whose succ is null; it is not a device and must not be
    // refreshed. The step reads succ after the call, so RefreshDevice must leave its device
    // linked.
    for (t_Node *n = base.devices.head; n->succ != nullptr; n = n->succ) {
        RefreshDevice(reinterpret_cast<t_device *>(n));
    }
}

t_Window *OpenFileWithApplication(const char *file)
{
    char extension[COMMAND_LINE_SIZE];
    // The extension cannot be longer than the file name, so a name that fits the buffer with its
    // terminator ensures that the extension fits too.
    if (file == nullptr || std::strlen(file) >= sizeof(extension)) {
        return nullptr;
    }
    GetExtension(extension, file);
    const T_EXTENSION *known = FindExtension(extension);
    if (known == nullptr || known->owner == nullptr) {
        return nullptr;
    }
    // The owner is the application's definition, whose node names it.
    const char *name = static_cast<const t_Node *>(known->owner)->name;
    if (name == nullptr) {
        return nullptr;
    }
    // Fields not set below stay zero.
    T_CREATE_APPLICATION record{};
    record.file = file;
    record.width = 640;
    record.height = 400;
    record.startkind = 0;
    record.flags = 1;
    record.id = 0;
    t_Window *window = LoadApplication(name, &record);
    if (window != nullptr) {
        // The size of 640 by 400 is only what the window is created with; it is maximised at once.
        MaxiFFWindow(window, 1);
    }
    return window;
}
