// The new-session dialog and the session it leaves for "Session Control" to make.
#pragma once
#include <cstdint>

struct t_Window;
struct T_APPLICATION_DEF;
struct T_REGISTERED_APPLICATION;

t_Window *OpenNewSessionWindow(t_Window *parent);
uint32_t NewSessionWindowMessage(t_Window *window, uint32_t item, uint32_t message, void *data);
T_REGISTERED_APPLICATION *AddRegisteredApplication(T_APPLICATION_DEF *definition);
void FreeRegisteredApplication(T_REGISTERED_APPLICATION *entry);   // its text; the node stays
// The dialog asked for this session: SwitchToSession makes it once the current one closed.
bool IsNewSessionPending(const char *name);
bool CreatePendingSession();   // folder, "session.ini" with every section, saved and released
