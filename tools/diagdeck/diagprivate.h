// What Diagdeck's files share: the link between a graph window and its sampler, and the tool's globals the graph and
// information windows reach.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "tools/diagdeck/diagdeck.h"

struct T_TEXTURE_BANK;

// Held by a graph window and by its "GraphData" sampler; freed by the last to go. Its mutex guards the window's object
// list.
struct DiagLink {
    std::mutex mutex;
    std::atomic<int> refs{1};
    T_DIAG_GRAPH_WINDOW *owner = nullptr;  // cleared when the "Graph" handler goes
    t_Handler *sampler = nullptr;          // cleared when the sampler goes
    std::mutex *guard();
    static DiagLink *Make();
    static void Release(DiagLink *link);
};

#ifdef ZVX_PLUGIN_BUILD
constexpr uint32_t DIAG_CPU_HISTORY_NOW = 128;
constexpr uint32_t DIAG_STATS_NOW = DIAG_PLUGIN_STATS;
#else
constexpr uint32_t DIAG_CPU_HISTORY_NOW = DIAG_CPU_HISTORY;
constexpr uint32_t DIAG_STATS_NOW = DIAG_STATS;
#endif

// The sound meter (the plug-in build's; nothing in the program): opened by item 516 and by the set-up's kind 7.
t_Window *OpenDiagSoundWindow();

// Under the link's mutex.
void EmptyGraphs(T_DIAG_GRAPH_WINDOW *w);
void SampleDiagWindowLocked(T_DIAG_GRAPH_WINDOW *w);
std::string DiagFooterLocked(T_DIAG_GRAPH_WINDOW *w);
int32_t DiagLastSample(const T_GRAPH *graph);
void ResolveDiagDisplaySources(T_DIAG_GRAPH_WINDOW *w);

// The tool's. Diagdeck's windows are children of its main window, so that they go with it; they are not clipped to it
// (the main window is small): the flags without WF_CLIP_PARENT, and without WF_CHILD when the main window is not open.
uint32_t DiagChildFlags(uint32_t flags);
t_Window *DiagFindWindow(const char *title);  // among the windows and their children
// A child window with its gadget handler and the bank (null: the tool's), or null.
t_Window *DiagMakeWindow(const char *title, int16_t x, int16_t y, int16_t w, int16_t h, uint32_t flags, uint32_t mask,
                         t_WindowMessage message, T_TEXTURE_BANK *bank = nullptr);
T_TEXTURE_BANK *DiagIconBank();
uint32_t *DiagFlagsWord(uint16_t kind);
void DiagAddWindow(t_Window *window, uint16_t kind);  // to the tool set-up
void DiagFillGraphWindow(T_DIAG_GRAPH_WINDOW *w);     // from the stored record
void DiagForgetGraphWindow(T_DIAG_GRAPH_WINDOW *w);   // no longer the active one
uint32_t DiagGraphMessage(t_Window *window, uint32_t item, uint32_t message, void *data);
void DiagRemoveWindow(t_Window *window);  // no longer one of the kinds
struct T_RGBA;

// The small windows and the pointer.
void OpenDiagAddWindow(T_DIAG_GRAPH_WINDOW *w);
void OpenDiagRemoveWindow(T_DIAG_GRAPH_WINDOW *w);
void OpenDiagAverageWindow(T_DIAG_GRAPH_WINDOW *w);
void DiagSelectAt(T_DIAG_GRAPH_WINDOW *w, t_Window *window, int16_t x, int16_t y);
t_Window *DiagShowValueAt(T_DIAG_GRAPH_WINDOW *w, t_Window *window, int16_t x, int16_t y);
void DiagDropColour(T_DIAG_GRAPH_WINDOW *w, int16_t x, int16_t y, const T_RGBA *colour);
t_Window *DiagPopup(t_Window *over, const char *text, int16_t x,
                    int16_t y);  // 400 pixels, above the point
