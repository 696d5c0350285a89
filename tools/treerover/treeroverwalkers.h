// The walkers the Treerover runs: set-up functions (once at the open) and installers (at
// every rebuild, adding at the root entry). Those of walkers not yet built are stand-ins of
// treerover_standin.cpp under the real names.
#pragma once
#include <cstdint>

#include "exec/lists.h"
#include "gadget/tree.h"

struct t_object;

// Handler commands of the handler walker; the entry goes in the block-pointer slot.
enum : uint32_t {
    HANDLER_ADD_ENTRIES = 38,      // add your own entries under this entry (the windowing's screen hook)
    HANDLER_PRINT_INFO = 39,       // print your own information
};

void OpenTreeroverIconBanks();
void CloseTreeroverIconBanks();
void InstallExecWalkers();
void InstallFileTypeWalkers();
void InstallApplicationWalkers();
void InstallWindowWalkers();
void InstallObjectWalker(T_TREE_ENTRY *root);
void CloseWalkerGraphs();          // the graph list emptied
struct T_GRAPH;
T_GRAPH *WalkerGraph();            // the timer or handler page's graph, or null
// The framework lists' walker words.
uint16_t HandlerWalkerInfo(void *data, uint32_t mode, int16_t infox, T_TREE_ENTRY *entry);
uint16_t WindowWalkerInfo(void *data, uint32_t mode, int16_t infox, T_TREE_ENTRY *entry);
uint16_t ObjectWalkerInfo(void *data, uint32_t mode, int16_t infox, T_TREE_ENTRY *entry);
class cObject;
// A car's sections of the object page; nothing for an object that is no car.
void PrintCarPage(cObject *object);
// The window manager's window-list hook: the windows, their children and handlers.
uintptr_t AddWindowsToWalkerTree(t_List *windows, void *entry);
#ifdef ZVX_PLUGIN_BUILD
// What the plug-in build installed, cleared at its close: its code may be unloaded.
void ClearExecWalkers();
void ClearApplicationWalkers();
void ClearWindowWalkers();
void ClearObjectWalker();
#endif
void OpenTrackInfoWalker();
void InstallTrackInfoWalker(T_TREE_ENTRY *root);
#ifdef ZVX_PLUGIN_BUILD
void OpenSampleWalker();
void InstallSampleWalker(T_TREE_ENTRY *root);
void OpenSpatialWalker();
void InstallSpatialWalker(T_TREE_ENTRY *root);
#else
void OpenSoundWalker();
void InstallSoundWalker(T_TREE_ENTRY *root);
#endif
void OpenLimnerWalker();
void InstallLimnerWalker(T_TREE_ENTRY *root);
void InstallPaletteWalker(T_TREE_ENTRY *root);
void OpenVisionWalker();
void InstallVisionWalker(T_TREE_ENTRY *root);
void InstallResourcesWalker(T_TREE_ENTRY *root);
// The scene walker shows the display object (a car's, picked with "Vehicule n").
void ShowObjectInVisionWalker(t_object *object);
