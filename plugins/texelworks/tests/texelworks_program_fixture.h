// Texelworks in the whole program: its main window once shown and its record, as the
// plug-in's own copy of the tool has them (found through the windows).
#pragma once

#include "application/application.h"
#include "intuition/intuition.h"
#include "plugins/texelworks/texelworks.h"

namespace textest {

inline t_Window *Main()
{
    t_Window *w = FindAppWindow(TEXELWORKS_NAME);
    return IsWindow(w) && (w->state & WS_SHOWN) != 0 ? w : nullptr;
}

inline T_TEXTURE_TOOL *Tool()
{
    return FindTextureTool(Main());
}

}  // namespace textest
