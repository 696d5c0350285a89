// The session's parts of the task bar: the start menu's "Applications" branch, which
// mirrors the user's "StartMenu" folder, and the sessions sub-menu of recent sessions.
#pragma once
#include <cstdint>

struct t_Menu;
struct T_TASKBAR_HANDLER;

constexpr const char *START_MENU_GROUP = "Applications";

T_TASKBAR_HANDLER *FindTaskBarHandler();         // the current screen's, or null (logged)
t_Menu *FindStartMenuItem(const char *name);     // a sub-menu of the start menu, or null
void RemoveStartMenuApplications();
void ScanUserStartMenu(const char *user);
// A walk's entry: event 0 a file, 1 entering a folder, 2 leaving it.
void AddStartMenuEntry(const char *name, uint32_t event, const char *group);
void RebuildSessionMenu();                       // the recent sessions, the current one bold
