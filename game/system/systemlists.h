// The lists of the game base as the start-up makes them and the shut-down empties them: one
// table, in the designed order, with each list's node free function and node size.
#pragma once

void Game_InitGameLists();      // "Players", "Computer Players", "Network Players" also in the list of all lists
void Game_EmptyGameLists();     // the player lists unlinked, then the others in their order, then the element set
