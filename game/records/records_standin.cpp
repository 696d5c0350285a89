// Stand-ins for the records until the records replace them; each keeps the name of the real
// one. The record entry is counted as the car's default counts it.
#include "car/gameservices.h"
#include "game/records/records.h"

void Game_FileRecordEntry()
{
    _GameCarBase.recordsadded++;
}
