// Stand-ins for the front end until the front end replaces them; each keeps the name of the
// real one and records its call. The home page starts a quick race and the post-race page
// comes back to it, so that the program shows a race before the menus exist; the menu
// background is set for real (a picture of the game's folder), as the home page needs one;
// the computer roster is our own: fifteen players of each category, once per start.
#include <cstdio>

#include "game/app/zvx.h"
#include "device/device.h"
#include "game/frontend/frontend.h"
#include "game/players/players.h"
#include "game/race/race.h"
#include "intuition/window.h"
#include "limner/texture.h"

void ZVX_OpenHomePage()
{
    Game_RecordStandIn("ZVX_OpenHomePage");
    if (Game_SetupQuickRace()) {
        ZVX_StartRace(RUNMODE_RACE);
    }
}

void Game_OpenPostRacePage(t_Window *, uint32_t)
{
    Game_RecordStandIn("Game_OpenPostRacePage");
    ZVX_OpenHomePage();
}

void ZVX_MakeAutoPilots()
{
    Game_RecordStandIn("ZVX_MakeAutoPilots");
    // The roster of the players file stands when there is one.
    t_List *roster = &_GameBase.computerplayers;
    if (roster->head == nullptr || !IsListEmpty(roster) || _GameBase.categories.head == nullptr) {
        return;
    }
    static const char *const kNames[] = {"Aster", "Brisk", "Cobalt", "Dune", "Ember", "Fjord", "Garnet", "Harrow",
                                         "Indigo", "Juniper", "Kestrel", "Lumen", "Marlin", "Nimbus", "Onyx"};
    const bool several = CountListEntries(&_GameBase.categories) > 1;
    uint32_t index = 0;
    GameSemaphoreHold hold(&_GameBase.profiles);
    for (t_Node *n = _GameBase.categories.head; n->succ != nullptr; n = n->succ) {
        const auto *category = reinterpret_cast<const T_GAME_CATEGORY *>(n);
        for (const char *base : kNames) {
            char name[PLAYER_NAME_MAX + 1];
            if (several) {
                std::snprintf(name, sizeof(name), "%s%u", base, category->id);
            } else {
                std::snprintf(name, sizeof(name), "%s", base);
            }
            // A new player drives the category's first car with the defaults: difficulty 50.
            T_PLAYER *player = Game_CreateNewPlayer(roster, name, category->id, index++);
            if (player != nullptr) {
                player->GridSlot = 0;
            }
        }
    }
    // The players file counts only the local players.
    Game_CountPlayers();
}

const T_MENU_ITEM *Game_GetMenuItemTable()
{
    return nullptr;
}

const T_MENU_TREE *Game_GetMenuTreeTable()
{
    return nullptr;
}

void Game_SetCurrentGadgetI(t_Window *, uint32_t)
{
    Game_RecordStandIn("Game_SetCurrentGadgetI");
}

void Game_SetMenuBack(const char *name)
{
    Game_RecordStandIn("Game_SetMenuBack");
    t_Window *window = _GameBase.OtherGameWindow;
    if (name == nullptr || window == nullptr || !IsWindow(window)) {
        return;
    }
    if (window->texture != nullptr) {
        RemoveResource(&window->texture->resource);
        window->texture = nullptr;
    }
    window->texture = Game_LoadInterfaceTexture(name, 1);
}

void Game_Remove3DDisplayGadget(t_Window *)
{
}

t_gadget *Game_Create3DObjectGadget(t_Window *, const T_RPOS *, t_List *, uint32_t, uint32_t)
{
    Game_RecordStandIn("Game_Create3DObjectGadget");
    return nullptr;
}

void *Game_NewMenuMapper()
{
    return nullptr;
}

void Game_DeleteMenuMapper(void *)
{
}

namespace {

constexpr int16_t kTitlePriority = 1128;

struct T_TITLE_STANDIN {
    t_Handler handler;
    t_Window *window;
    t_TitleDisplay display;
};

void TitleRefresh(t_Handler *handler)
{
    auto *title = reinterpret_cast<T_TITLE_STANDIN *>(handler);
    if (title->display != nullptr) {
        title->display(title->window);
    }
}

}  // namespace

// Until the titles are built: the window's handler calls the display each pass (no title box).
t_Handler *Game_NewGenericTitleHandler(t_Window *window, t_TitleDisplay display, uint32_t, const char *)
{
    Game_RecordStandIn("Game_NewGenericTitleHandler");
    if (window == nullptr || !IsWindow(window)) {
        return nullptr;
    }
    t_Handler *handler = NewHandler(&window->handlers, nullptr, TitleRefresh, "generic title", kTitlePriority,
                                    sizeof(T_TITLE_STANDIN), 0);
    if (handler != nullptr) {
        auto *title = reinterpret_cast<T_TITLE_STANDIN *>(handler);
        title->window = window;
        title->display = display;
    }
    return handler;
}

void Game_DrawMenuHeader(t_Window *, T_PLAYER *)
{
}

void Game_InstallControllerText(APPLICATION_STATE *)
{
    Game_RecordStandIn("Game_InstallControllerText");
}

void Game_LoadControllersConfig(T_PLAYER *)
{
    Game_RecordStandIn("Game_LoadControllersConfig");
}

void *Game_FindConfigDevice(T_PLAYER *)
{
    Game_RecordStandIn("Game_FindConfigDevice");
    return nullptr;
}

void Game_MapMenuControls(const char *)
{
    Game_RecordStandIn("Game_MapMenuControls");
}

void *Game_GetVehiculeSkin(const char *, const char *)
{
    Game_RecordStandIn("Game_GetVehiculeSkin");
    return nullptr;
}

void Game_OpenControllerScript()
{
    Game_RecordStandIn("Game_OpenControllerScript");
}

void Game_SaveControllersConfig()
{
    Game_RecordStandIn("Game_SaveControllersConfig");
}

void Game_StopDevice(t_device *device)
{
    if (device != nullptr) {
        device->flags &= uint16_t(~DEVF_REFRESH);
    }
}

void Game_SetCurrentGadgetByRow(t_Window *, uint32_t, uint32_t)
{
    Game_RecordStandIn("Game_SetCurrentGadgetByRow");
}
