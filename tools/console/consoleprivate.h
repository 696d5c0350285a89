// What the Console's files share: the clock and the cap the pipe reads on any thread, and the
// list's side of the pipe, run by the display pass.
#pragma once
#include <cstddef>
#include <cstdint>

struct T_CONSOLE_HANDLER;

namespace consolestate {

uint64_t Now();                    // ms since the Console opened
uint32_t QueueCap();               // the maximum lines, 0 none
bool Listening();                  // open: the pipe takes lines

}  // namespace consolestate

namespace consolelog {

void AddLine(T_CONSOLE_HANDLER *h, const char *text, uint64_t arrival);
void Drain(T_CONSOLE_HANDLER *h, uint32_t maxlines, bool pop);   // the queue into the list
void Flush(T_CONSOLE_HANDLER *h, uint64_t now);                  // one line past its age
void Empty(T_CONSOLE_HANDLER *h);
void Forget();                     // the times and the queue, at the close
size_t Queued();
// Called inside the pipe, past its guard (the tests' stand-in for a log made there).
extern void (*insidepipe)();

}  // namespace consolelog
