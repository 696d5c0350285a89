// The walkers the Treerover runs: set-up functions (once at the open) and installers (at
// every rebuild, adding at the root entry). Those of walkers not yet built are stand-ins of
// treerover_standin.cpp under the real names.
#pragma once
#include "gadget/tree.h"

void OpenTreeroverIconBanks();
void CloseTreeroverIconBanks();
void InstallExecWalkers();
void InstallFileTypeWalkers();
void InstallApplicationWalkers();
void InstallWindowWalkers();
void InstallObjectWalker(T_TREE_ENTRY *root);
void OpenTrackInfoWalker();
void InstallTrackInfoWalker(T_TREE_ENTRY *root);
void OpenSoundWalker();
void InstallSoundWalker(T_TREE_ENTRY *root);
void OpenLimnerWalker();
void InstallLimnerWalker(T_TREE_ENTRY *root);
void InstallPaletteWalker(T_TREE_ENTRY *root);
void OpenVisionWalker();
void InstallVisionWalker(T_TREE_ENTRY *root);
void InstallResourcesWalker(T_TREE_ENTRY *root);
// The scene walker shows the object (a car picked with "Vehicule n").
void ShowObjectInVisionWalker(void *object);
