// The session's parts of the task bar: the start menu's "Applications" branch, which
// mirrors the user's "StartMenu" folder, and the sessions sub-menu of recent sessions.
#pragma once
#include <cstdint>

struct t_Menu;
struct t_Window;
struct T_TASKBAR_HANDLER;

constexpr const char *START_MENU_GROUP = "Applications";

T_TASKBAR_HANDLER *FindTaskBarHandler();         // the current screen's, or null (logged)
t_Menu *FindStartMenuItem(const char *name);     // a sub-menu of the start menu, or null
void RemoveStartMenuApplications();
void ScanUserStartMenu(const char *user);
// A walk's entry: event 0 a file, 1 entering a folder, 2 leaving it.
void AddStartMenuEntry(const char *name, uint32_t event, const char *group);
void RebuildSessionMenu();                       // the recent sessions, the current one bold
// An item of the "Applications" branch at any depth (compared by address, not read first).
bool IsStartMenuApplication(const t_Menu *item);
// The application the item names, at the pointer (moved in to lie whole in the desktop's
// work area), 640 by 400: null (logged by the application module) when the session has no
// application of that name.
t_Window *StartMenuApplication(const t_Menu *item, int16_t x, int16_t y);
