// Plug-in applications: the ".vap" libraries of the installation's "Plugins\" folder, each
// registered as an application under its file's base name with its one export as the open
// function. Only that folder is searched; a library is vetted from its file before it is
// opened, so a refused one never runs, and an opened one stays open while the program runs.
// Sections: registering, exit hooks.
#pragma once
#include <cstdint>

// ---- registering ------------------------------------------------------------------------------

constexpr const char *PLUGIN_FOLDER = "Plugins";         // below the installation root
constexpr const char *PLUGIN_SUFFIX = " Plug-in";        // added to a name a built-in application has

// Every regular "*.vap" file of "<root>Plugins\", in name order: a library that exports
// exactly one function, named "Dll_Open...Window", is opened and added as a definition
// (icon bank "App<Name>Icons", or the built-in's bank for "<Name> Plug-in"); any other is
// refused with one log line. Called after InitApplications and the built-in tools. The
// number registered.
uint32_t RegisterPluginApplications();

// ---- exit hooks -------------------------------------------------------------------------------

constexpr uint32_t PLUGIN_EXIT_HOOKS = 16;

// A function a plug-in runs once when the application system closes (the program's end), to
// give back what it keeps for the whole process; the same function is kept once. False when
// all PLUGIN_EXIT_HOOKS are taken.
bool AddPluginExitHook(void (*hook)());
// Every exit hook, the newest first, then none (RemoveApplicationSystem runs them).
void RunPluginExitHooks();
