// The four application file hooks the exec base carries (slots APPHOOK_OPEN to
// APPHOOK_EXISTS): a resource named below an application's folder (installation root,
// resource path, backslash). The folder stands in for the system folder of the calling
// thread only, for the time of the call, so that opens nested in it (a handler loading its
// own parts) resolve there too while every other thread keeps the shared root. Without a
// state each is the plain operation.
// Sections: the hooks, their other names.
#pragma once
#include <cstdint>
#include "exec/resources.h"

struct APPLICATION_STATE;

// ---- the hooks -------------------------------------------------------------------------------

// Keeps the mode word in the exec base's open-mode word; opens with command 13.
T_RESOURCE *OpenApplicationResource(APPLICATION_STATE *state, t_List *list, const char *name, uint16_t flags,
                                    uint32_t mode);
// "<root><resource path>\<name>\": this thread's text, valid until its next call.
char *ApplicationResourcePath(APPLICATION_STATE *state, const char *name);
uintptr_t SaveApplicationResource(APPLICATION_STATE *state, T_RESOURCE *resource);
uint8_t ApplicationResourceExists(APPLICATION_STATE *state, t_List *list, const char *name, uint16_t flags);
void InstallApplicationHooks();   // into _ExecBase.apphooks

// ---- their other names ------------------------------------------------------------------------

inline T_RESOURCE *AppOpenResource(APPLICATION_STATE *state, t_List *list, const char *name, uint16_t flags,
                                   uint32_t mode)
{
    return OpenApplicationResource(state, list, name, flags, mode);
}
inline uint8_t AppResourceExists(APPLICATION_STATE *state, t_List *list, const char *name, uint16_t flags)
{
    return ApplicationResourceExists(state, list, name, flags);
}
inline uintptr_t AppSaveResource(APPLICATION_STATE *state, T_RESOURCE *resource)
{
    return SaveApplicationResource(state, resource);
}
// The absolute path of `path` below the application's folder (this thread's text, as above).
char *AppMakePath(APPLICATION_STATE *state, const char *path);
