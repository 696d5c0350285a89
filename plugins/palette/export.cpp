// The plug-in's one export.
#include "plugins/palette/palette.h"

ZVX_PLUGIN_EXPORT t_Window *Dll_OpenColourPaletteWindow(T_CREATE_APPLICATION *record)
{
    return OpenPaletteTool(record);
}
