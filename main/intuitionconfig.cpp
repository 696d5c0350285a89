// The windowing module's start record: the display entries of the system script's
// "Intuition" section, then the run's own choice of adapter, screen mode and shader mode.
#include <cstring>

#include "exec/exec.h"
#include "limner/display.h"
#include "main/program.h"

namespace {

// Fills the windowing module's start record in two layers. FillIntuitionInit sets the defaults,
// then has ReadScript run the script section with ReadIntuitionConfigKey as the callback, which
// fills one screen entry per accepted command. The record and the entry counter travel to it in
// the script's two user words. The values from the exec record come last, so they win over the
// script's.
constexpr const char *kSystemFont = "MS Sans Serif8";
constexpr const char *kIconBank = "IntuitionIcons";
constexpr uint32_t kModeTextSize = sizeof(T_EXEC_INIT::screenmode);

const T_SCRIPT_COMMAND kIntuitionCommands[] = {
    {"VIDEO_DEVICE", 0, 7},
    {nullptr, 0, 0},
};

// The screen mode text "WxH[xD...]" with its windowed digit after the first "," or space.
void ApplyScreenMode(T_SCREEN_DESC *entry, const char *text)
{
    // A local copy, because the cut below writes a terminator into the text.
    char mode[kModeTextSize];
    CopyText(mode, text);
    char *cut = std::strpbrk(mode, ", ");
    if (cut != nullptr) {
        // Only a digit right after the separator counts: "800x600x32,1" gives mode "800x600x32"
        // and windowed 1, while "800x600x32, 1" leaves windowed as it was.
        if (cut[1] >= '0' && cut[1] <= '9') {
            entry->windowed = uint16_t(cut[1] - '0');
        }
        *cut = 0;
    }
    entry->mode = FindDeviceMode(mode, entry->adaptor, entry->device);
}

}  // namespace

void ReadIntuitionConfigKey(uint32_t code, t_sList *params)
{
    auto *first = reinterpret_cast<T_SCRIPT_PARAM *>(params->head);
    // A first node without a successor is the list's end mark, so the list is empty.
    if (code != 0 || first == nullptr || first->node.succ == nullptr) {
        return;
    }
    auto *init = reinterpret_cast<T_INTUITION_INIT *>(first->user1);
    auto *counter = reinterpret_cast<uint32_t *>(first->user2);
    // Once MAX_SCREENS entries are filled, further commands are ignored.
    if (init == nullptr || counter == nullptr || *counter >= MAX_SCREENS) {
        return;
    }
    T_SCREEN_DESC &entry = init->screens[*counter];
    t_sNode *cursor = params->head;
    // The parameters are read through one moving cursor, so the order of these reads is the order
    // of the values in the script.
    const char *mode = GetStringParam(&cursor);
    entry.windowed = uint16_t(GetIntParam(&cursor));
    entry.adaptor = uint16_t(GetIntParam(&cursor));
    entry.device = uint16_t(GetIntParam(&cursor));
    entry.flags = uint32_t(GetIntParam(&cursor));
    entry.interval = uint32_t(GetIntParam(&cursor));
    entry.word1 = uint16_t(GetIntParam(&cursor));   // the shader mode
    // The lookup waits until here because it needs the adaptor and device read after the mode
    // text.
    entry.mode = FindDeviceMode(mode, entry.adaptor, entry.device);
    ++*counter;
}

void FillIntuitionInit(T_INTUITION_INIT *init, t_Script *script, const T_EXEC_INIT *exec)
{
    *init = T_INTUITION_INIT{};
    init->prefs = nullptr;   // the windowing module's default preferences
    init->menufont = init->titlefont = init->gadgetfont = init->hoverfont = kSystemFont;
    init->iconbank = kIconBank;
    init->screencount = 1;
    init->initbyte = 0;
    init->multitask = exec->monotask != 0 ? 0 : 1;
    uint32_t counter = 0;
    if (script != nullptr) {
        script->user1 = reinterpret_cast<uintptr_t>(init);
        script->user2 = reinterpret_cast<uintptr_t>(&counter);
        ReadScript(script, INTUITION_SECTION, kIntuitionCommands, ReadIntuitionConfigKey, 1);
        // The counter lives on this stack frame, so its address must not stay in the script after
        // the return.
        script->user1 = script->user2 = 0;
    }
    T_SCREEN_DESC &first = init->screens[0];
    // Adaptor and device are set before ApplyScreenMode, which looks the mode up with them.
    first.adaptor = exec->adapter;
    first.device = exec->devicetype;
    first.interval = exec->displayoption;
    if (exec->screenmode[0] != 0) {
        ApplyScreenMode(&first, exec->screenmode);
    }
    // A negative shader mode keeps the script's choice; 0 or more replaces it in every screen
    // entry, not just the first.
    if (exec->shadermode >= 0) {
        for (T_SCREEN_DESC &entry : init->screens) {
            entry.word1 = uint32_t(exec->shadermode);
        }
    }
}
