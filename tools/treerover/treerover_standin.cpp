// Least stand-ins, under their real names, for what later walkers and the race game build:
// the later walkers install nothing.
#include "tools/treerover/treerover.h"
#include "tools/treerover/treeroverwalkers.h"
#include "tools/treerover/visionwalker.h"

void OpenTreeroverIconBanks() {}
void CloseTreeroverIconBanks() {}
void OpenTrackInfoWalker() {}
void InstallTrackInfoWalker(T_TREE_ENTRY *) {}
void OpenSoundWalker() {}
void InstallSoundWalker(T_TREE_ENTRY *) {}
void OpenLimnerWalker() {}
void InstallLimnerWalker(T_TREE_ENTRY *) {}
void InstallPaletteWalker(T_TREE_ENTRY *) {}
void OpenVisionWalker() {}
void InstallResourcesWalker(T_TREE_ENTRY *) {}
