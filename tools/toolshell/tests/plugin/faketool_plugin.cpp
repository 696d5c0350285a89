// The fake tool as a plug-in: its one export forwards the record to the open function.
#include "tools/toolshell/tests/faketool.h"

ZVX_PLUGIN_EXPORT t_Window *Dll_OpenFakeToolWindow(T_CREATE_APPLICATION *record)
{
    return faketool::Open(record);
}
