// Records and best times. Until they are built the record entry is the
// stand-in of game/records/records_standin.cpp, named as the real function.
#pragma once

// Files the car base's record entry into the level's records: the game's hook behind the
// car's Game_AddRecordEntry.
void Game_FileRecordEntry();
