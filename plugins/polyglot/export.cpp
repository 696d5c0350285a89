// The plug-in's one export.
#include "plugins/polyglot/polyglottool.h"

ZVX_PLUGIN_EXPORT t_Window *Dll_OpenGrabTextWindow(T_CREATE_APPLICATION *record)
{
    return OpenPolyglotTool(record);
}
