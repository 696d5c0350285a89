// The launcher dialog's commands: each control's rule by id, the editable lists' texts taken
// when they lose the focus, the procedure, and the calls that drive a control.
#include <string>

#include "exec/files.h"
#include "exec/strings.h"
#include "launcher/dialoginternal.h"
#include "launcher/dialogs.h"

namespace {

using T = T_LAUNCHER_SETTINGS;

// Pairs a control id with a pointer to the settings member it edits, so one lookup serves each row
// and a new list needs only a new row.
struct ListControl {
    uint16_t id;
    T_LIST_SETTING T::*list;
};

// The lists whose choice is a setting's index.
const ListControl kLists[] = {
    { IDC_DEVICE_TYPE, &T::adapterdevice }, { IDC_SHADER_MODEL, &T::shadermodel },
    { IDC_SOUND_DEVICE, &T::sounddevices }, { IDC_SYSTEM_PATH, &T::systempath },
    { IDC_MAP_FILE, &T::mapfile },          { IDC_USER, &T::user },
    { IDC_MAIN_RAM, &T::mainram },          { IDC_SOUND_RAM, &T::soundram },
    { IDC_DEBUG_RAM, &T::debugram },
};

// The lists whose choice rebuilds the resolutions: for depth 32, or for the current depth.
struct DisplayList {
    uint16_t id;
    T_LIST_SETTING T::*list;
    bool depth32;
};

// A new adapter or anti-aliasing choice switches the depth to 32, whatever it was before; a new
// resolution keeps the current depth. These ids are absent from kLists, so ListCommand must look
// here first.
const DisplayList kDisplayLists[] = {
    { IDC_ADAPTER, &T::adapter, true },
    { IDC_RESOLUTION, &T::resolution, false },
    { IDC_ANTI_ALIASING, &T::antialiasing, true },
};

// Returns a pointer into the dialog's settings, so writing through it changes the setting itself.
// It is null for ids outside kLists, such as the adapter list or the log lists, and callers test
// for that.
T_LIST_SETTING *SettingOf(T_LAUNCHER_DIALOG *dialog, uint16_t id)
{
    for (const ListControl &l : kLists) {
        if (l.id == id) {
            return &(dialog->settings->*l.list);
        }
    }
    return nullptr;
}

// Gives -1 both for a list without a selection and for a control this dialog does not have.
int32_t Selection(T_LAUNCHER_DIALOG *dialog, uint16_t id)
{
    const T_LAUNCHER_CONTROL *c = FindLauncherControl(dialog, id);
    return c ? c->selection : -1;
}

// Settings hold unsigned indexes, so no selection (-1) is stored as 0, the first item.
uint32_t IndexOf(int32_t selection)
{
    return selection >= 0 ? uint32_t(selection) : 0;
}

bool IsMemoryList(uint16_t id)
{
    return id == IDC_MAIN_RAM || id == IDC_SOUND_RAM || id == IDC_DEBUG_RAM;
}

void LauncherError(T_LAUNCHER_DIALOG *dialog, const char *text)
{
    LauncherMessageBox(dialog->owner, text, "Launcher Error", MB_OK | MB_ICONERROR);
}

// A system path is taken only when it is a folder that holds the system script; the
// system's own current folder moves there, as the dialog designed it, and the script is
// looked for there: a relative path is resolved once.
bool AcceptSystemPath(T_LAUNCHER_DIALOG *dialog, std::string &text)
{
    // The text must not be empty, since back() needs a character; TakeEditText calls this only for
    // non-empty text. The added backslash stays in the caller's string, so the path is stored with
    // it.
    if (text.back() != '\\') {
        text += '\\';
    }
    if (!DirectoryExists(text.c_str())) {
        LauncherError(dialog, "Path does not exist");
        return false;
    }
    SetCurrentPath(text.c_str());
    if (!FileExists("System\\Resources\\Scripts\\system.ini")) {
        LauncherError(dialog, "System cannot be found at this path");
        return false;
    }
    return true;
}

// The edit text of an editable list once it lost the focus after typing.
void TakeEditText(T_LAUNCHER_DIALOG *dialog, uint16_t id)
{
    // Does nothing unless an editable list has text typed since it was last filled, so it can be
    // called for any id.
    T_LAUNCHER_CONTROL *c = FindLauncherControl(dialog, id);
    T_LIST_SETTING *setting = SettingOf(dialog, id);
    if (!c || !setting || c->kind != ControlKind::EditList || !c->changed) {
        return;
    }
    // Cleared before AcceptSystemPath can open a message box: a second call for this control while
    // the box is up then returns at the test above.
    c->changed = false;
    std::string text = c->text.substr(0, EDIT_TEXT_MAX);
    // Memory sizes are brought to one form before the lookup, so different ways of typing a size
    // find the same item: digits that convert to 64 give "64 Mb". Empty text is left alone and
    // dropped below.
    if (!text.empty() && IsMemoryList(id)) {
        char digits[16], formatted[32];
        GetNumbers(digits, text.c_str());
        FormatShortString(formatted, "%d Mb", AsciiToLong(digits));
        text = formatted;
    }
    bool keep = !text.empty();
    if (keep && id == IDC_SYSTEM_PATH) {
        keep = AcceptSystemPath(dialog, text);
    }
    if (keep) {
        if (T_SETTING_ITEM *found = FindSettingItem(FirstSettingItem(setting), text.c_str())) {
            // A choice typed out is the choice.
            uint32_t n = 0;
            // Counts the items before the match, because the setting stores a position: a match on
            // the third item gives index 2.
            for (T_SETTING_ITEM *item = FirstSettingItem(setting); item != found; item = NextSettingItem(item)) {
                ++n;
            }
            setting->index = n;
        } else {
            AppendSettingItem(setting, text.c_str());
        }
    }
    // Runs for refused or empty text too. The control then goes back to the setting's items and
    // selection, and the typed text is gone from the edit field.
    ShowListSetting(dialog, id, setting);
}

// Needed because a button can end the dialog while an edit still waits for its focus loss. Lists
// that are not editable or not changed fall out at the first test in TakeEditText.
void TakeEveryEditText(T_LAUNCHER_DIALOG *dialog)
{
    for (const ListControl &l : kLists) {
        TakeEditText(dialog, l.id);
    }
}

// Pending edits are taken before the save, or the last typed text would be missing from it.
// Without save neither happens, but settings already changed by earlier commands stay changed in
// memory.
void End(T_LAUNCHER_DIALOG *dialog, uint32_t result, bool save)
{
    if (save) {
        TakeEveryEditText(dialog);
        SaveLauncherSettings(dialog->settings);
    }
    dialog->ended = true;
    dialog->result = result;
}

// Sets both radio buttons from the depth, so one click also unticks the partner: depth 16 ticks
// IDC_DEPTH_16 and clears IDC_DEPTH_32, any other value does the reverse. The resolutions are
// refilled because they are filtered by depth.
void SetDepth(T_LAUNCHER_DIALOG *dialog, uint32_t depth)
{
    dialog->settings->renderdepth.value = depth;
    for (T_LAUNCHER_CONTROL &c : dialog->controls) {
        if (c.id == IDC_DEPTH_16 || c.id == IDC_DEPTH_32) {
            c.checked = (c.id == IDC_DEPTH_16) == (depth == 16);
        }
    }
    FillResolutionList(dialog, depth);
}

// Returns 1 when the notification was used and 0 otherwise. Typing only marks the control as
// changed; the setting follows when the focus leaves, so half-typed text is never checked or
// stored.
uintptr_t ListCommand(T_LAUNCHER_DIALOG *dialog, uint16_t id, uint16_t notification)
{
    T_LAUNCHER_CONTROL *c = FindLauncherControl(dialog, id);
    if (c && c->kind == ControlKind::EditList) {
        if (notification == CBN_EDITCHANGE) {
            c->changed = true;
            return 1;
        }
        if (notification == CBN_KILLFOCUS) {
            TakeEditText(dialog, id);
            return 1;
        }
    }
    if (notification != CBN_SELCHANGE) {
        return 0;
    }
    T_LAUNCHER_SETTINGS *s = dialog->settings;
    const uint32_t index = IndexOf(Selection(dialog, id));
    // The index is stored before the lists are rebuilt, because the rebuild reads the adapter and
    // resolution indexes from the settings to pick the modes and the anti-aliasing level.
    for (const DisplayList &l : kDisplayLists) {
        if (l.id == id) {
            (s->*l.list).index = index;
            if (l.depth32) {
                SetDepth(dialog, 32);
            } else {
                FillResolutionList(dialog, s->renderdepth.value);
            }
            return 1;
        }
    }
    // These two settings are plain numbers equal to the list position: picking the second log mode
    // stores 1.
    switch (id) {
    case IDC_LOG_MODE:
        s->logmode.value = index;
        return 1;
    case IDC_LOG_LEVEL:
        s->logdebuglevel.value = index;
        return 1;
    default:
        break;
    }
    if (T_LIST_SETTING *setting = SettingOf(dialog, id)) {
        setting->index = index;
        // Showing the setting again also clears the changed mark, so text typed before this choice
        // is not taken later when the focus leaves.
        if (c && c->kind == ControlKind::EditList) {
            ShowListSetting(dialog, id, setting);
        }
        return 1;
    }
    return 0;
}

uintptr_t Command(T_LAUNCHER_DIALOG *dialog, uint16_t id, uint16_t notification)
{
    const T_LAUNCHER_CONTROL *c = FindLauncherControl(dialog, id);
    // Cancel is let through without a control because the player dialogs have no Cancel button,
    // yet must still be able to end by that command.
    if (!c && id != IDC_CANCEL) {
        return 0;
    }
    if (c && (c->kind == ControlKind::List || c->kind == ControlKind::EditList)) {
        return ListCommand(dialog, id, notification);
    }
    if (notification != BN_CLICKED) {
        return 0;
    }
    // The result is 1 for launching and 0 for leaving. OK saves and leaves, Launch saves and goes
    // on, Cancel leaves without saving.
    switch (id) {
    case IDC_OK:
        End(dialog, 0, true);
        return 1;
    case IDC_CANCEL:
        End(dialog, 0, false);
        return 1;
    case IDC_LAUNCH:
        End(dialog, 1, true);
        return 1;
    case IDC_CHECK_NOW:
        if (CheckForUpdate(0, dialog->owner) == 1) {
            End(dialog, 0, false);
        }
        return 1;
    case IDC_DEPTH_16:
        SetDepth(dialog, 16);
        return 1;
    case IDC_DEPTH_32:
        SetDepth(dialog, 32);
        return 1;
    default:
        break;
    }
    // The tick must already have its new state here, since the bits are set from it. The enabling
    // rules come after, because they read those bits.
    ApplyBitControl(dialog, id);
    ApplyEnablingRules(dialog);
    return 1;
}

}  // namespace

// Takes the dialog as an integer and returns 1 for a handled message, 0 for anything else or a
// null dialog. A command packs the control id in the low 16 bits of wparam and the notification in
// the next 16: 0x000103E8 is id 1000 with notification 1.
uintptr_t LauncherDialogProc(uintptr_t dialog, uint32_t message, uintptr_t wparam, intptr_t)
{
    auto *d = reinterpret_cast<T_LAUNCHER_DIALOG *>(dialog);
    if (!d) {
        return 0;
    }
    if (message == WM_INITDIALOG) {
        FillLauncherDialog(d);
        return 1;
    }
    if (message == WM_COMMAND) {
        const uintptr_t result = Command(d, uint16_t(wparam & 0xFFFF), uint16_t((wparam >> 16) & 0xFFFF));
        // Repeated for every command, because list choices change the rules too: choosing log mode
        // 0 must disable the log level list, and ListCommand does not do that itself.
        ApplyEnablingRules(d);
        return result;
    }
    return 0;
}

// A disabled control ignores the click, but an id without a control is still sent on, which lets
// Cancel work in a player dialog.
void ClickLauncherControl(T_LAUNCHER_DIALOG *dialog, uint16_t id)
{
    T_LAUNCHER_CONTROL *c = FindLauncherControl(dialog, id);
    if (c && !c->enabled) {
        return;
    }
    // The tick changes before the command is sent, because the handler reads it. The other radio
    // button of the pair is cleared later by SetDepth.
    if (c && c->kind == ControlKind::Check) {
        c->checked = !c->checked;
    } else if (c && c->kind == ControlKind::Radio) {
        c->checked = true;
    }
    LauncherDialogProc(reinterpret_cast<uintptr_t>(dialog), WM_COMMAND, MakeCommand(id, BN_CLICKED), 0);
}

// Ignores absent or disabled controls and positions outside the items. The negative test comes
// before the cast to size_t, which would turn -1 into a huge number.
void SelectLauncherItem(T_LAUNCHER_DIALOG *dialog, uint16_t id, int32_t item)
{
    T_LAUNCHER_CONTROL *c = FindLauncherControl(dialog, id);
    if (!c || !c->enabled || item < 0 || size_t(item) >= c->items.size()) {
        return;
    }
    c->selection = item;
    c->text = c->items[size_t(item)];
    LauncherDialogProc(reinterpret_cast<uintptr_t>(dialog), WM_COMMAND, MakeCommand(id, CBN_SELCHANGE), 0);
}

// Only stores the text and marks it as changed; the setting changes when the control is left or
// the dialog ends with a save. The text must not be null, as it is assigned to a string.
void TypeLauncherText(T_LAUNCHER_DIALOG *dialog, uint16_t id, const char *text)
{
    T_LAUNCHER_CONTROL *c = FindLauncherControl(dialog, id);
    if (!c || !c->enabled || c->kind != ControlKind::EditList) {
        return;
    }
    c->text = text;
    LauncherDialogProc(reinterpret_cast<uintptr_t>(dialog), WM_COMMAND, MakeCommand(id, CBN_EDITCHANGE), 0);
}

// Completes what TypeLauncherText began. For a control that is not an editable list the
// notification is not used, though the enabling rules still run.
void LeaveLauncherControl(T_LAUNCHER_DIALOG *dialog, uint16_t id)
{
    LauncherDialogProc(reinterpret_cast<uintptr_t>(dialog), WM_COMMAND, MakeCommand(id, CBN_KILLFOCUS), 0);
}
