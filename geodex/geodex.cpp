/*
 * Holds the module's shared settings and fills its tables at start-up.
 */
#include "geodex/geodex.h"

// Square window, 1024 values, parameter 0.
T_GEODEX_BASE _GeodexBase = {0, 1024, 0};

void InitGeodex()
{
    // FixedATan returns 0 for every ratio until this has run.
    BuildFixedTables();
    InitLightMatrix();
}
