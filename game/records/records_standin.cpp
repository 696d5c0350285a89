// Stand-in of the race run's record kinds until the race run replaces it; it keeps the name
// of the real one and gives the designed kinds.
#include "game/records/records.h"

uint32_t Game_GetRecordKindForMode(uint16_t gamemode)
{
    switch (gamemode) {
        case 0:
        case 9:
            return 1;
        case 1:
        case 4:
        case 6:
        case 7:
            return 6;
        case 2:
            return 3;
        case 3:
            return 2;
        default:
            return 0;
    }
}
