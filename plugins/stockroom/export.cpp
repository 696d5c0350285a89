// The plug-in's one export.
#include "plugins/stockroom/stockroom.h"

ZVX_PLUGIN_EXPORT t_Window *Dll_OpenAppResourceWindow(T_CREATE_APPLICATION *record)
{
    return OpenStockroomTool(record);
}
