// The one levelled log call. A message goes to the hook (a console tool), the debugger
// channel (stderr, or the file named by ZVX_DEBUG_OUTPUT) and "Log.txt" in the log folder,
// which is opened and closed per message so the log survives a crash.
#pragma once
#include <cstdint>
#include <cstdio>

struct T_EXEC_INIT;

typedef void (*t_PrintfPipe)(char *text);

// Output when the level (signed) is at most the current level and a hook or the log file is
// on; cut to 511 characters. Returns the length output, 0 when nothing went out.
int myprintf(uint32_t level, const char *format, ...) __attribute__((format(printf, 2, 3)));
void SetPrintfPipe(t_PrintfPipe hook);                // null removes it
char *FormatTempString(const char *format, ...) __attribute__((format(printf, 1, 2)));  // per thread, valid until the next call
FILE *OpenLogFile(const char *mode);
void InitLog(T_EXEC_INIT *init);
void CloseLog();
void OutputMessage(const char *text);
// The program-wide assertion report: does nothing and returns 0; the caller goes on with
// its own failure path.
int AssertMessage(const char *file, int line, const char *condition, const char *message);
