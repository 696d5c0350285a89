// The game's message list: name nodes holding their own copy of each message.
#include "exec/lists.h"
#include "exec/strings.h"
#include "game/gamebase.h"

namespace {

// Sets the list up on first use. A null head means not yet set up, whereas an empty list has a
// head, so the readers below test the head before walking.
t_List &Messages()
{
    t_List &list = _GameBase.messages;
    if (list.head == nullptr) {
        InitList(&list, "Messages", Game_FreeNameNode, 0);
    }
    return list;
}

}  // namespace

void Game_AddMessage(const char *text)
{
    if (text == nullptr) {
        return;
    }
    auto *node = reinterpret_cast<T_GAME_NAME_NODE *>(NewTail(&Messages(), sizeof(T_GAME_NAME_NODE), nullptr));
    if (node != nullptr) {
        // The node's text holds the copy; Game_FreeNameNode frees it and clears the name.
        node->node.name = AllocString(text, &node->text);
    }
}

void Game_EmptyMessages()
{
    if (_GameBase.messages.head != nullptr) {
        EmptyList(&_GameBase.messages, sizeof(T_GAME_NAME_NODE));
    }
}

uint32_t Game_CountMessages()
{
    uint32_t n = 0;
    if (_GameBase.messages.head != nullptr) {
        // The node without a successor is the end marker and is not counted.
        for (const t_Node *node = _GameBase.messages.head; node->succ != nullptr; node = node->succ) {
            n++;
        }
    }
    return n;
}
