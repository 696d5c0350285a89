// The front end's and the players' stand-in calls the game's start-up makes, in their order,
// up to the home page; for the tests that open the game, in process or as the program.
#pragma once
#include <algorithm>
#include <string>
#include <vector>

namespace gametest {

// The start-up makes "Default" (active twice: as it is made, and again as the start-up's last
// word), then the computer roster: fifteen players of the one category, each given its car's
// skin; then the home page.
inline std::vector<std::string> StartUpCalls()
{
    const std::vector<std::string> activate{"Game_LoadControllersConfig", "Game_FindConfigDevice",
                                            "Game_MapMenuControls"};
    std::vector<std::string> expected{"Game_GetVehiculeSkin"};
    expected.insert(expected.end(), activate.begin(), activate.end());
    expected.emplace_back("Game_LoadControllersConfig");
    expected.insert(expected.end(), activate.begin(), activate.end());
    for (const char *call : {"Game_InstallControllerText", "ZVX_MakeAutoPilots"}) {
        expected.emplace_back(call);
    }
    expected.insert(expected.end(), 15, "Game_GetVehiculeSkin");
    for (const char *call : {"Game_NewGenericTitleHandler", "ZVX_OpenHomePage"}) {
        expected.emplace_back(call);
    }
    return expected;
}

// The calls of StartUpCalls among those made, in their order, up to the home page (what the
// home page starts calls them again).
inline std::vector<std::string> StartUpCallsOf(const std::vector<std::string> &calls)
{
    const std::vector<std::string> expected = StartUpCalls();
    std::vector<std::string> seen;
    for (const std::string &call : calls) {
        if (std::find(expected.begin(), expected.end(), call) != expected.end()) {
            seen.push_back(call);
        }
        if (call == "ZVX_OpenHomePage") {
            break;
        }
    }
    return seen;
}

}  // namespace gametest
