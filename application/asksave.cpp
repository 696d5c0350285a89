// The save question and its modal wait.
#include "application/asksave.h"
#include "exec/execbase.h"
#include "exec/handlers.h"
#include "exec/tasks.h"
#include "intuition/intuition.h"
#include "intuition/msgbox.h"
#include "intuition/progress.h"
#include "intuition/window.h"

namespace {

constexpr uint32_t kYesNoCancel = 6;       // the message box's button set
constexpr uint32_t kQuestionIcon = 0x30;
constexpr uint32_t kPauseMs = 5;           // between two waiting passes

t_CloseRefusalHook gRefusal = nullptr;
const std::atomic<uint32_t> *gRunning = nullptr;

// A wait that outlives the program would hold its removal for ever.
bool ProgramRunning()
{
    // With no flag installed the program counts as running, so the wait then ends only on an
    // answer or a vanished box.
    return gRunning == nullptr || gRunning->load(std::memory_order_acquire) != 0;
}

// One display pass of the screen, as the loops run it.
void RunDisplayPass()
{
    // Host messages are pumped before the semaphore is taken, so their handling does not run under
    // this hold; the display list is tested and walked inside it.
    PumpOSMessage();
    ObtainSemaphore(&_ExecBase.tasksem);
    if (_IntBase.displaylist != nullptr && _IntBase.displaylist->head != nullptr) {
        RefreshHandlers(reinterpret_cast<t_Handler *>(_IntBase.displaylist->head));
    }
    XReleaseSemaphore(&_ExecBase.tasksem);
}

}  // namespace

uint32_t AskSaveChanges(t_Window *window, const char *title, const char *text)
{
    uint32_t answer = ASK_SAVE_CANCEL;
    t_Window *box = IsWindow(window) ? NewMsgBox(window, title, text, kYesNoCancel | kQuestionIcon | MSGBOX_MODAL, 0,
                                                 nullptr)
                                     : nullptr;
    if (box != nullptr) {
        ISetActiveWindow(box);
        // The caller is held here while the passes run nested inside its call. The box is tested
        // in each round because a pass may close it without setting a result.
        while (MsgBoxResult == 0 && IsOpenWindow(box) && ProgramRunning()) {
            RunDisplayPass();
            // An answer that came during the pass skips the pause.
            if (MsgBoxResult == 0) {
                ESleep(kPauseMs);
            }
        }
        // A result still 0, from a closed box or an ending program, falls through to cancel.
        answer = MsgBoxResult == ACT_REQUESTER_OK ? ASK_SAVE_YES
                 : MsgBoxResult == ACT_REQUESTER_ABORT ? ASK_SAVE_NO
                                                       : ASK_SAVE_CANCEL;
        if (IsOpenWindow(box)) {
            RemoveWindow(box);
        }
    }
    // A box that never opened arrives here as cancel too, so an unasked question also refuses.
    if (answer == ASK_SAVE_CANCEL && gRefusal != nullptr) {
        gRefusal();
    }
    return answer;
}

void SetCloseRefusalHook(t_CloseRefusalHook hook)
{
    gRefusal = hook;
}

void SetAskSaveRunningFlag(const std::atomic<uint32_t> *running)
{
    gRunning = running;
}
