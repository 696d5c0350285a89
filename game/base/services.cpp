// The small shared services of the game: country texts, the car categories, the flag toggle,
// gamma, the task bar, the home page's refresh, saving the players, and the free functions
// of the game's lists.
#include "application/toolsetup.h"
#include "exec/resources.h"
#include "game/gamebase.h"
#include "game/players/players.h"
#include "intuition/desktop.h"
#include "intuition/window.h"
#include "limner/state.h"

// ---- categories ---------------------------------------------------------------------------------

const char *Game_GetCountryText(uint32_t id)
{
    return GetFieldInMText(&_GameBase.countries, id);
}

T_GAME_CATEGORY *Game_GetActiveCategory()
{
    return _GameBase.activecategory;
}

t_List *Game_GetCategoryCarList()
{
    return _GameBase.activecategory != nullptr ? &_GameBase.activecategory->vehicules : nullptr;
}

// Searches in list order, so the first of two categories with the same id wins. The three
// functions below pass its null on to their callers.
T_GAME_CATEGORY *Game_FindCategoryById(uint32_t id)
{
    if (_GameBase.categories.head == nullptr) {
        return nullptr;
    }
    // The last node has no successor and is the list's end marker, not a category, so it must not
    // be cast and read.
    for (t_Node *n = _GameBase.categories.head; n->succ != nullptr; n = n->succ) {
        auto *category = reinterpret_cast<T_GAME_CATEGORY *>(n);
        if (category->id == id) {
            return category;
        }
    }
    return nullptr;
}

t_List *Game_GetCategoryCarListById(uint32_t id)
{
    T_GAME_CATEGORY *category = Game_FindCategoryById(id);
    // The list lies inside the category and stays the category's; it is emptied by
    // Game_FreeCategoryNode.
    return category != nullptr ? &category->vehicules : nullptr;
}

t_List *Game_GetCategoryLevelListById(uint32_t id)
{
    T_GAME_CATEGORY *category = Game_FindCategoryById(id);
    return category != nullptr ? &category->worlds : nullptr;
}

t_List *Game_GetCategoryModeListById(uint32_t id)
{
    T_GAME_CATEGORY *category = Game_FindCategoryById(id);
    return category != nullptr ? &category->modes : nullptr;
}

// ---- small services ---------------------------------------------------------------------------------

uint8_t Game_ChangeAndSet(uint32_t *word, uint32_t bits)
{
    // The bits switch as a group, and a partly set group counts as off. With bits 6 and a word of
    // 2, the first call gives 6 and returns 1, the next gives 0 and returns 0.
    if ((*word & bits) != bits) {
        *word |= bits;
        return 1;
    }
    *word &= ~bits;
    return 0;
}

void Game_SetGamma()
{
    if (_GameBase.config != nullptr) {
        const float *gamma = _GameBase.config->gamma;
        SetGammaCorrection(gamma[0], gamma[1], gamma[2]);
    }
}

void Game_HideTaskBar(uint32_t keep)
{
    if (keep == 0) {
        HideTaskBar();
    }
}

void Game_HPRefresh(t_Handler *)
{
    // The window is activated only while the counter reads 0 to 4. The counter also rises on calls
    // that find no window, so those use up the five chances too.
    if (_GameBase.activations < 5 && _GameBase.TopMenuWindow != nullptr) {
        ISetActiveWindow(_GameBase.TopMenuWindow);
    }
    _GameBase.activations++;
}

void Game_SavePlayerInfo()
{
    Game_SavePlayers();
    // The players are saved even when there is no configuration or setup to write.
    if (_GameBase.config != nullptr && _GameBase.config->setup != nullptr) {
        SaveResource(&_GameBase.config->setup->resource);
    }
}

// ---- node free functions -------------------------------------------------------------------------------

void Game_FreeNameNode(t_Node *node)
{
    // The cast holds because the list node is the first member of the larger record. The name is
    // cleared since the text it may point to is gone.
    FreeString(&reinterpret_cast<T_GAME_NAME_NODE *>(node)->text);
    node->name = nullptr;
}

void Game_FreeTitleLevelNode(t_Node *node)
{
    for (STRING &text : reinterpret_cast<T_GAME_TITLE_LEVEL *>(node)->texts) {
        FreeString(&text);
    }
    node->name = nullptr;
}

void Game_FreeCategoryNode(t_Node *node)
{
    auto *category = reinterpret_cast<T_GAME_CATEGORY *>(node);
    for (t_List *list : {&category->vehicules, &category->worlds, &category->championships, &category->modes}) {
        // A list with a null head was not set up, so there is nothing to empty.
        if (list->head != nullptr) {
            EmptyList(list, sizeof(T_GAME_NAME_NODE));
        }
    }
}

void Game_FreeSkinListNode(t_Node *node)
{
    auto *skins = reinterpret_cast<T_GAME_SKIN_LIST *>(node);
    // The inner skin nodes are emptied first, while the record that holds their list is still
    // intact.
    if (skins->skins.head != nullptr) {
        EmptyList(&skins->skins, sizeof(T_GAME_NAME_NODE));
    }
    FreeString(&skins->texts[0]);
    FreeString(&skins->texts[1]);
    node->name = nullptr;
}

void Game_FreeControllerTextNode(t_Node *node)
{
    auto *controller = reinterpret_cast<T_GAME_CONTROLLER_TEXT *>(node);
    // This name is a string of the record itself, separate from the list node's name pointer
    // cleared below.
    FreeString(&controller->name);
    FreeMText(&controller->texts);
    node->name = nullptr;
}

void Game_FreeElementNode(t_Node *node)
{
    FreeString(&reinterpret_cast<T_GAME_ELEMENT *>(node)->name);
    node->name = nullptr;
}
