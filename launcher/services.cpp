// The launcher services: the short start of exec, the maths, the rendering layer and the
// windowing and gadget modules that the dialogs and the update check run on, and their
// removal before the real start-up.
#include <cstring>

#include "exec/exec.h"
#include "exec/startup.h"
#include "gadget/types.h"
#include "geodex/geodex.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "launcher/dialogs.h"
#include "limner/display.h"
#include "limner/font.h"
#include "limner/imagefile.h"
#include "limner/programs.h"
#include "online/online.h"

namespace {

constexpr uint32_t kLauncherMainMemory = 32u << 20;   // bytes
constexpr uint32_t kLauncherDebugMemory = 256;        // bytes
constexpr uint32_t kCommonTexts = 10;
constexpr const char *kScreenMode = "640x480x32";     // the small windowed screen of the dialogs
constexpr const char *kFont = "MS Sans Serif8";
constexpr int16_t kDesktopPriority = 1;               // before the windows

struct LocaleLanguage {
    uint32_t lcid;
    uint32_t language;
};

const LocaleLanguage kLocales[] = { { 1033, 0 }, { 1036, 1 }, { 1031, 2 }, { 1049, 3 }, { 1045, 4 } };

bool gStarted = false;
bool gWindowing = false;

// The dialogs draw on a cleared screen: there is no desktop yet.
void ClearDesktop(t_Handler *)
{
    if (_LimnerBase.display != nullptr && _LimnerBase.display->lost == 0 && BeginScene() != 0) {
        SetClipFullScreen();
        ClearScreen(_IntBase.prefs.colours.DESKTOP);
        EndScene();
    }
}

void StartWindowing()
{
    // The windowing module's fonts and icons are images.
    InitImageFormats();
    SetFontMode(0);
    T_INTUITION_INIT init{};
    init.screens[0].windowed = 1;
    init.screens[0].mode = FindDeviceMode(kScreenMode, 0, 0);
    init.menufont = init.titlefont = init.gadgetfont = init.hoverfont = kFont;
    init.iconbank = "IntuitionIcons";
    init.screencount = 1;
    if (!InitIntuition(&init)) {
        myprintf(0, "StartLauncherServices: the windowing module did not start");
        return;
    }
    gWindowing = true;
    InitGadgetSystem();
    t_List *display = _IntBase.displaylist;
    NewHandler(display, nullptr, ClearDesktop, "Launcher desktop", kDesktopPriority, sizeof(t_Handler), 0);
    NewKeyboardHandler(display);
    NewScreenSwapHandler(display, 0);
    NewWindowManager(display);
    // The pointer's display also hands the mouse messages to the windows.
    NewMouseDisplayHandler(display, MOUSE_POINTER_BANK);
    SetMouseImage(0);
    const T_SCREEN_DESC &screen = _IntBase.screens[_IntBase.currentscreen].desc;
    NewMouseReadHandler(&_IntBase.controllist, uint16_t(screen.width - 1), uint16_t(screen.height - 1));
    // The main window is still hidden: the dialogs are the first thing the player sees.
    if (_LimnerBase.display != nullptr && _LimnerBase.display->window != nullptr) {
        gpu::ShowMainWindow(_LimnerBase.display->window);
    }
    SetMouseActive(true);
}

void StopWindowing()
{
    if (!gWindowing) {
        return;
    }
    gWindowing = false;
    EmptyList(&_IntBase.controllist, 0);
    if (_IntBase.displaylist != nullptr) {
        EmptyList(_IntBase.displaylist, 0);
    }
    RemoveIntuition();
    // The real start-up starts the windowing module afresh from a cleared base.
    std::memset(static_cast<void *>(&_IntBase), 0, sizeof(_IntBase));
}

}  // namespace

T_MTEXT _LauncherTexts;

uint32_t LanguageOfLocale(uint32_t lcid)
{
    for (const LocaleLanguage &l : kLocales) {
        if (l.lcid == lcid) {
            return l.language;
        }
    }
    return 0;
}

void InitLauncherExec(uint32_t language)
{
    T_EXEC_INIT init{};
    init.mainsize = kLauncherMainMemory;
    init.debugsize = kLauncherDebugMemory;
    init.loglevel = 0;
    init.memflags = 2;
    init.language = static_cast<uint16_t>(language);
    init.logmode = 0;
    init.execmemoff = 1;
    init.instance = static_cast<uint32_t>(_LauncherSettings.instance);
    CopyText(init.rootpath, GetSelectedSettingItem(&_LauncherSettings.systempath));
    CopyText(init.logpath, init.rootpath);
    InitExec(&init);
}

uint32_t StartLauncherServices(T_LAUNCHER_SETTINGS *settings, uintptr_t window)
{
    const uint32_t language = LanguageOfLocale(settings->language.value);
    settings->languages.index = language;
    SaveLauncherSettings(settings);
    InitLauncherExec(language);
    InitGeodex();
    InitLimner(reinterpret_cast<gpu::Window *>(window));
    settings->window = window;
    InitMText(&_LauncherTexts, kCommonTexts);
    InstallMTextFromScript(&_LauncherTexts, "Game", "Common");
    _OnlineBase.texts = &_LauncherTexts;
    StartWindowing();
    gStarted = true;
    return 1;
}

void StopLauncherServices()
{
    if (!gStarted) {
        return;
    }
    gStarted = false;
    StopWindowing();
    _OnlineBase.texts = nullptr;
    FreeMText(&_LauncherTexts);
    RemoveLimner();
    CloseExec();
}
