// The application module: everything the user runs inside the desktop is an application.
// Three lists: the definitions known to the program (name, open function, icon bank), the
// applications registered for the session (the ones the user may start) and the running
// instances, the application states. A state is the handle of every application function:
// it owns the instance's identifier, its recent files and its commands (appcommands.h), and
// reaches files below its own folder through the four hooks installed in the exec base
// (apphooks.h).
// Sections: records, the system, definitions and starting, states, recent files, menus and
// windows, paths, the neighbours' services.
#pragma once
#include <cstdint>
#include <initializer_list>
#include "exec/lists.h"
#include "exec/mtext.h"
#include "exec/resources.h"
#include "exec/strings.h"

struct t_Window;
struct t_Menu;
struct T_MENU_HANDLER;
struct T_MENUOBJECTINIT;

// ---- records --------------------------------------------------------------------------------

struct APPLICATION_STATE;

// The application module's creation record.
struct T_CREATE_APPLICATION {
    uint32_t reserved0;
    void *parameter;               // out: the registered entry's resource
    uint32_t reserved1;
    const char *name;              // out: the definition's name
    const char *file;              // in: the file to open, or null
    const char *instancename;      // out: valid during the open call
    APPLICATION_STATE *state;      // out
    uint32_t reserved2;
    int16_t x, y, width, height;   // in: pixels
    uint32_t startkind;            // 0 a file or a session, 1 the desktop, 2 quick launch, 3 the finder
    uint32_t flags;                // 1 started on request, 2 restored
    uint32_t id;                   // 0 asks for a new identifier
};

typedef t_Window *(*t_ApplicationOpen)(T_CREATE_APPLICATION *record);
// The record's file to open, or null for none: no record, an empty name or the quoted
// placeholder ("" ...) a start without a file may carry.
const char *CreateRecordFile(const T_CREATE_APPLICATION *record);

// A node of "Applications".
// A plug-in library's one export, visible under the library's hidden default.
#define ZVX_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

struct T_APPLICATION_DEF {
    t_Node node;                   // the application's name, type 0
    t_List batch;                  // "Batch": nothing adds entries
    t_ApplicationOpen open;        // or null
    STRING name;
    STRING reserved;               // freed with the definition, never set
    STRING iconbank;               // icon bank name
    uint32_t unused;
};

// A node of "Registered Applications"; made by the session module.
struct T_REGISTERED_APPLICATION {
    t_Node node;                   // the application's name
    T_APPLICATION_DEF *definition;
    T_RESOURCE *resource;          // released with the entry; the open function's parameter
    STRING text;
};

// A running instance; node of "Application States".
struct APPLICATION_STATE {
    t_Node node;                   // the application's name, not the instance name
    STRING resourcepath;           // the application's folder below the installation root
    T_APPLICATION_DEF *definition;
    t_Window *window;              // what the open function gave
    t_List recentfiles;            // "Recent Files": T_RECENT_FILE_TYPE
    t_List commands;               // "Application Commands": t_App_Command
    STRING reserved;               // freed with the state, never set
    uint32_t id;                   // 1 to 255; 0 when all were taken
    uint32_t flags;                // the creation record's
    const char *commandline;       // not owned
    const char *commandgroup;      // not owned: the group of the commands registered next
    uint32_t unused;
};

struct T_RECENT_FILE_TYPE {
    t_Node node;                   // "recent file type list"
    t_List files;                  // "Recent Files": T_RECENT_FILE, oldest first
    uint8_t type;
    uint8_t maximum;
};

struct T_RECENT_FILE {
    t_Node node;                   // the full path's text
    STRING path;
    STRING shortform;              // the path's first three characters, "..\" and the file name
};

struct T_APPLICATION_BASE {
    t_List registered;             // "Registered Applications"
    t_List applications;           // "Applications"
    t_List states;                 // "Application States"
    t_List toolsetups;             // "Tool Setup ResourceL"
    T_RESOURCE_HANDLER *toolsetuphandler;   // "Tool Setup ResourceH"
    uint32_t sessionslocked;       // set by the session module: no tool set-up is saved
    uint32_t debugapps;            // the -DEBUG_APPS option; nothing else reads it
};

extern T_APPLICATION_BASE _ApplicationBase;

// ---- the system -------------------------------------------------------------------------------

// The lists, the four hooks of the exec base and the tool set-up handler.
void _InitApplicationSystem();
void InitApplications();            // the built-in definitions, in their order
void RemoveApplicationSystem();

// ---- definitions and starting -------------------------------------------------------------------

// Appended; no check for duplicates.
// Starts a registered application: a new state, its identifier and instance name, the
// definition's open function. Null, logged, for a name this session lacks; the state is
// freed again when no window comes back. The record's instance name lives during the call.
t_Window *LoadApplication(const char *name, T_CREATE_APPLICATION *record);
T_APPLICATION_DEF *AddApplication(const char *name, t_ApplicationOpen open, const char *iconbank);
// Gives the definition of that name its open function (the tools and the game install theirs
// after InitApplications); false, logged, when no definition has the name.
bool SetApplicationOpen(const char *name, t_ApplicationOpen open);
// The window of the first state of that application name (case of a-z ignored), or null.
t_Window *FindAppWindow(const char *name);
// The smallest of 1 to 255 no other state of the same definition uses; 0 when all are taken.
uint32_t NewApplicationId(t_List *states, APPLICATION_STATE *state);

// ---- states ---------------------------------------------------------------------------------------

void CloseApplication(APPLICATION_STATE *state);
void SetApplicationCommandLine(APPLICATION_STATE *state, const char *text);   // kept, not copied
void SetApplicationResourcePath(APPLICATION_STATE *state, const char *path);  // copied
// The folder of the file becomes the application's resource path.
void SetAppPathFromName(APPLICATION_STATE *state, const char *file);
// The table of "<app folder>\Resources\Scripts\<name>.xml", section `section`.
uint8_t AppInstallMTextFromScript(APPLICATION_STATE *state, T_MTEXT *table, const char *name, const char *section);

// ---- recent files ------------------------------------------------------------------------------------

constexpr const char *RECENT_FILE_TYPE_NAME = "recent file type list";

// The state's list of the type, made (appended) when missing; its maximum becomes `maximum`.
T_RECENT_FILE_TYPE *AddRecentFileType(APPLICATION_STATE *state, uint8_t type, uint8_t maximum);
// Null when the state has no list of the type. A known path moves to the end; a full list
// drops its oldest entry first.
T_RECENT_FILE *AddRecentFile(APPLICATION_STATE *state, const char *path, uint8_t type);
T_RECENT_FILE_TYPE *FindRecentFileType(t_List *recentfiles, uint8_t type);
// The recent entries of the type rebuilt at the end of the menu's items (the short forms, each
// with the item code; a pick sends the code with its menu item as data, whose block is the
// T_RECENT_FILE).
void AddRecentFilesToMenu(T_MENU_HANDLER *handler, t_Menu *menu, APPLICATION_STATE *state, uint8_t type,
                          uint32_t itemcode);
// The same through the window's menu handler, then the menu re-detached so that a detached
// copy shows the new entries; nothing when the window, its handler, the menu or the state is missing.
void RefreshRecentFilesMenu(t_Window *window, t_Menu *menu, APPLICATION_STATE *state, uint8_t type,
                            uint32_t itemcode);
// The recent file's path a pick of such an item carries (its data), or null.
const char *PickedRecentFile(const void *data);

// ---- menus and windows --------------------------------------------------------------------------------

// The main window an application's open makes from its create record: the record's place and
// size (a size of 0 takes the given default) and the registered entry's icon bank; null when
// there is no record, no window manager or no window.
t_Window *OpenApplicationWindow(const T_CREATE_APPLICATION *record, const char *name, int16_t width,
                                int16_t height, uint32_t flags, uint32_t idcmp,
                                uint32_t (*message)(t_Window *, uint32_t, uint32_t, void *));
// That window with the tool's own record of `size` bytes as a handler of its list (named,
// with its command, its data word the window); the record, and the window in *window, or
// null with nothing left open when either cannot be made.
void *OpenApplicationToolWindow(const T_CREATE_APPLICATION *record, const char *name, int16_t width, int16_t height,
                                uint32_t flags, uint32_t idcmp, uint32_t (*message)(t_Window *, uint32_t, uint32_t, void *),
                                t_HandlerCommand command, const char *handler, uint32_t size, t_Window **window);
// A menu title with its key; the items made after it go in it.
t_Menu *AddApplicationMenuTitle(T_MENU_HANDLER *menus, T_MENUOBJECTINIT *init, const char *text, uint32_t itemcode,
                                char key);
// The commands' menu items in order (AddApplicationCmdMenu); an item code of 0 is a separator.
void AddApplicationCmdMenus(APPLICATION_STATE *state, T_MENU_HANDLER *menus, T_MENUOBJECTINIT *init,
                            std::initializer_list<uint32_t> itemcodes);
// Hides every child that is neither detached (WF_DEPENDANT) nor titled (WF_TITLE).
void HideChildren(t_Window *window);
// Up to count items from the first: checked when every bit of masks[i] is in flags.
void CheckMenuListFromFlags(t_Menu *first, const uint32_t *masks, uint32_t flags, uint32_t count);

// ---- paths -----------------------------------------------------------------------------------------------

// The name of the folder holding a "Resources\" component, with its backslash; else the path
// up to its last backslash. Always ended within size.
char *GetResourceFolderName(char *destination, uint32_t size, const char *path);

// ---- background images -----------------------------------------------------------------------------------

struct T_BITMAP;
// The image at path opened (shared) in place of *image, which is released, and the path kept
// in *name; false, logged under the tool's name, with *image kept when it is not an image.
bool OpenBackgroundImage(const char *tool, const char *path, T_BITMAP **image, STRING *name);

// ---- the neighbours' services ----------------------------------------------------------------------------

#include "application/apphooks.h"
#include "application/appcommands.h"
#include "application/toolsetup.h"
#include "application/plugins.h"
#include "application/asksave.h"
#include "application/blocks.h"
#include "application/drop.h"
