// Stand-ins for the front end until it is built; each keeps the name of the real one and
// records its call. The level index is already the real rule.
#include "game/online/frontend.h"

#include <cstring>

#include "game/gamebase.h"
#include "game/online/account.h"

T_GAME_TITLE_BOX _GameLastTitleBox;

t_Window *Game_NewMsgBox(t_Window *, uint32_t, const char *, uint32_t, uint32_t)
{
    Game_RecordStandIn("Game_NewMsgBox");
    return nullptr;
}

void Game_DrawTitleBox(const T_GAME_TITLE_BOX *box)
{
    Game_RecordStandIn("Game_DrawTitleBox");
    _GameLastTitleBox = *box;
    _GameLastTitleBox.text = nullptr;   // the caller's buffer goes
}

int32_t Game_GetLevelIndex(const char *level)
{
    const T_GAME_CATEGORY *category = _GameBase.activecategory;
    if (category == nullptr || level == nullptr || category->worlds.head == nullptr) {
        return -1;
    }
    int32_t index = 0;
    for (const t_Node *n = category->worlds.head; n->succ != nullptr; n = n->succ, index++) {
        if (n->name != nullptr && std::strcmp(n->name, level) == 0) {
            return index;
        }
    }
    return -1;
}

void Game_GetEditedName(t_Window *)
{
    Game_RecordStandIn("Game_GetEditedName");
}
