// Skyforge in the whole program: its window, its record and its file selector as the
// plug-in's own copy of the tool has them (found through the windows), and a name typed in
// that selector as a player types it.
#pragma once

#include <string>
#include <vector>

#include "gadget/gadget.h"
#include "intuition/intuition.h"
#include "plugins/skyforge/skyforge.h"
#include "plugins/tests/plugin_fixture.h"
#include "selectors/filesel.h"

namespace skyforgetest {

inline t_Window *SkyWindow()
{
    return FindAppWindow(SKYFORGE_NAME);
}

inline T_WORLD_TOOL *Sky()
{
    return FindWorldTool(SkyWindow());
}

inline T_FILE_SELECTOR *Selector()
{
    T_WORLD_TOOL *tool = Sky();
    return tool != nullptr && WorldSelectorOpen(tool) ? GetFileSelector(tool->selector) : nullptr;
}

// A gadget of the open selector once it is laid out, or null.
inline t_gadget *SelectorGadget(uint32_t code)
{
    T_WORLD_TOOL *tool = Sky();
    t_gadget *g = Selector() != nullptr ? FindGadgetByItemCode(tool->selector, code) : nullptr;
    return g != nullptr && g->screen.w > 0 ? g : nullptr;
}

// The name field emptied and the name typed, then Return.
inline std::vector<plugtest::Step> TypeName(const char *name)
{
    using plugtest::Key;
    return desktopsteps::Then(plugtest::ClickOn([] { return SelectorGadget(FILESEL_ITEM_NAME); }), {
        {[] { return true; }, [] {
             Key("End");
             for (int i = 0; i < 20; i++) {
                 Key("Backspace");
             }
         }},
        {[] { return Selector() != nullptr && Selector()->name[0] == 0; }, [name] {
             for (const char *c = name; *c != 0; c++) {
                 const char one[2] = {*c, 0};
                 platform::PushTextEvent(one);
             }
         }},
        // A long name may complete the selector's pick as it is typed.
        {[name] { return Selector() == nullptr || std::string(Selector()->name) == name; }, [] {
             if (Selector() != nullptr) {
                 Key("Return");
             }
         }},
    });
}

}  // namespace skyforgetest
