// The debugger channel: stderr, or the file named by ZVX_DEBUG_OUTPUT (appended to).
#pragma once

namespace platform {

void DebugOutput(const char *text);   // one write, no line feed added

}  // namespace platform
