// Least stand-ins, under their real names, for what later walkers and the race game build:
// the later walkers install nothing.
#include "tools/treerover/treerover.h"
#include "tools/treerover/treeroverwalkers.h"
#include "tools/treerover/visionwalker.h"

void OpenTrackInfoWalker() {}
void InstallTrackInfoWalker(T_TREE_ENTRY *) {}
