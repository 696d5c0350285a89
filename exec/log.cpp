// The levelled log: hook, debugger channel and "Log.txt", opened per message.
#include "exec/log.h"

#include <cstdarg>
#include <cstring>
#include <ctime>
#include <string>

#include "exec/execbase.h"
#include "exec/strings.h"
#include "platform/debug.h"
#include "platform/files.h"

namespace {

// Filters messages by level, formats them and sends them to the outputs that are on. myprintf
// tests the switches and the level before formatting, then calls OutputMessage, which feeds the
// hook and, with logtofile set, the debugger and the file. InitLog comes first, as it sets the
// folder that OpenLogFile reads. The settings are shared through _ExecBase.
constexpr const char *kBanner = "------------- Vantor Message ------------- ";
constexpr size_t kMessageSize = 512;
constexpr size_t kTempSize = 1024;

// A second FormatTempString on the same thread overwrites the first result.
thread_local char tempbuffer[kTempSize];

void ToDebugger(const char *text)
{
    platform::DebugOutput(kBanner);
    platform::DebugOutput(text);
    platform::DebugOutput("\n");
}

void AppendToLogFile(const char *text)
{
    // If the file cannot be opened, its copy of the message is dropped.
    if (FILE *f = OpenLogFile("a+")) {
        std::fprintf(f, "%s\n", text);
        std::fclose(f);
    }
}

}  // namespace

int myprintf(uint32_t level, const char *format, ...)
{
    if (!_ExecBase.loghook && !_ExecBase.logtofile) {
        return 0;
    }
    // With loglevel 2, levels 0 to 2 go out and 3 does not.
    if (_ExecBase.loglevel < static_cast<int32_t>(level)) {
        return 0;
    }
    char text[kMessageSize];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (n < 0) {
        return 0;
    }
    OutputMessage(text);
    // n is the length before cutting: a text of 600 characters returns 511.
    return static_cast<int>(std::strlen(text));
}

void SetPrintfPipe(t_PrintfPipe hook) { _ExecBase.loghook = hook; }

char *FormatTempString(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(tempbuffer, sizeof(tempbuffer), format, args);
    va_end(args);
    if (n < 0) {
        tempbuffer[0] = 0;
    }
    return tempbuffer;
}

FILE *OpenLogFile(const char *mode)
{
    // Built to its length, so a long log folder cannot overrun anything.
    std::string path = _ExecBase.logpath.text ? _ExecBase.logpath.text : "";
    path += "Log.txt";
    const std::string host = platform::HostPath(path.c_str());
    // The caller closes the file and must expect null.
    return host.empty() ? nullptr : std::fopen(host.c_str(), mode);
}

void InitLog(T_EXEC_INIT *init)
{
    AllocString(init->logpath, &_ExecBase.logpath);
    // Mode 2 starts the log afresh; other non-zero modes append.
    if (init->logmode == 2) {
        if (FILE *f = OpenLogFile("w")) {
            std::fputs("Log Create\n", f);
            std::fclose(f);
        }
    }
    if (init->logmode != 0) {
        const std::time_t now = std::time(nullptr);
        const std::tm *t = std::localtime(&now);
        char date[16] = "";
        char clock[16] = "";
        if (t) {
            std::strftime(date, sizeof(date), "%m/%d/%y", t);
            std::strftime(clock, sizeof(clock), "%H:%M:%S", t);
        }
        char text[kMessageSize];
        std::snprintf(text, sizeof(text), "Exec Log Init %s at %s", date, clock);
        // Bypasses OutputMessage, so the line is written even with logtofile off, and the hook
        // does not see it.
        ToDebugger(text);
        AppendToLogFile(text);
    }
}

void CloseLog() { FreeString(&_ExecBase.logpath); }

// No level test here: direct callers skip the filter.
void OutputMessage(const char *text)
{
    if (_ExecBase.loghook) {
        _ExecBase.loghook(const_cast<char *>(text));
    }
    if (_ExecBase.logtofile) {
        ToDebugger(text);
        AppendToLogFile(text);
    }
}

int AssertMessage(const char *file, int line, const char *condition, const char *message) { return 0; }
