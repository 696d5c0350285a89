// The application module's own helpers, shared by its files.
#pragma once
#include "application/application.h"

// The free functions of a state's two lists and their entries.
void FreeRecentFileType(t_Node *node);
void FreeRecentFile(t_Node *node);
void FreeAppCommand(t_Node *node);
// The first command of the key, or null.
t_App_Command *FindAppCommandByKey(APPLICATION_STATE *state, uint16_t key);
// Empties a state's lists and frees its texts; the node stays.
void FreeStateContents(t_Node *node);

// Starts with a separator or a drive prefix.
inline bool IsAbsolutePath(const char *path)
{
    return path[0] == '\\' || path[0] == '/' || (path[0] != 0 && path[1] == ':');
}
