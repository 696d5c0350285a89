// The save question every document tool asks before it drops a modified document: yes, no
// or cancel, asked in a message box that the caller waits on, so that the answer comes back
// as the result. A cancel during a session close refuses the close, through the hook the
// session module installs.
// Sections: the question, the neighbours' services.
#pragma once
#include <atomic>
#include <cstdint>

struct t_Window;

// ---- the question -----------------------------------------------------------------------------

enum : uint32_t {
    ASK_SAVE_CANCEL = 0,           // also Escape, a closed box and a box that could not open
    ASK_SAVE_YES = 1,
    ASK_SAVE_NO = 2,
};

// A modal Yes / No / Cancel box over the window, titled `title`; the screen's display
// handlers run (host messages pumped) until it is answered or gone, or the program ends
// (then Cancel). Cancel also calls the close refusal hook.
uint32_t AskSaveChanges(t_Window *window, const char *title, const char *text);

// ---- the neighbours' services -------------------------------------------------------------------

// Called when the user cancels a save question: the session module refuses a close under way.
typedef void (*t_CloseRefusalHook)();
void SetCloseRefusalHook(t_CloseRefusalHook hook);   // null removes it
// The program's running flag, which the question's wait watches; null: it runs.
void SetAskSaveRunningFlag(const std::atomic<uint32_t> *running);
