// The tool: its main window, set-up, commands and the project window.
#pragma once
#include <cstdint>
#include <string>

#include "application/application.h"
#include "exec/mtext.h"
#include "plugins/polyglot/polyglot.h"

struct t_Window;
struct t_gadget;
struct t_Menu;
struct T_TOOL_SETUP;

constexpr const char *POLYGLOT_MAIN_NAME = "Polyglot";
constexpr const char *POLYGLOT_MAIN_HANDLER = "GrabTextMain";
constexpr const char *POLYGLOT_PROJECT_NAME = "Project";
constexpr const char *POLYGLOT_SETUP_NAME = "AppGrabText";
constexpr const char *POLYGLOT_TEXT_TABLE = "GrabText";
constexpr const char *POLYGLOT_PROJECTS_FOLDER = "Projects";
constexpr uint32_t POLYGLOT_SETUP_SIZE = 268;
constexpr int16_t POLYGLOT_PROJECT_WIDTH = 320, POLYGLOT_PROJECT_HEIGHT = 200;

enum : uint32_t {
    POLYGLOT_CMD_NEW = 1,
    POLYGLOT_CMD_OPEN = 2,
    POLYGLOT_CMD_CLOSE = 3,
    POLYGLOT_CMD_ADD = 4,
    POLYGLOT_CMD_BUILD = 5,
    POLYGLOT_CMD_SINGLE = 6,
    POLYGLOT_CMD_ABOUT = 22,
    POLYGLOT_DELETE_ITEM = 0x7F02,               // the delete confirmation's answer
    POLYGLOT_RECENT_ITEM = 0x7F03,               // a recent project picked from "Project"
};

// The new-project window "Create a new project" and its items.
constexpr const char *POLYGLOT_NEW_NAME = "Create a new project";
constexpr const char *POLYGLOT_LOADING_NAME = "Loading project";
constexpr uint32_t POLYGLOT_FIELD_SIZE = 256;    // 255 characters and the end
enum : uint32_t {
    NEWPROJ_PATH = 1,
    NEWPROJ_FILES = 3,
    NEWPROJ_OK = 5,
    NEWPROJ_PREFIX = 7,
    NEWPROJ_SYSTEM = 9,
    NEWPROJ_AUTO = 12,
    NEWPROJ_VARNAME = 13,
    NEWPROJ_OUTPUT = 14,
    NEWPROJ_LENGTH = 15,
};

// The "GrabTextMain" handler of the one main window.
struct T_POLYGLOT_TOOL {
    t_Handler handler;
    t_Window *window;
    APPLICATION_STATE *state;
    T_TOOL_SETUP *setup;                         // "AppGrabText"
    T_MTEXT texts;                               // "GrabText"
    t_Window *selector;                          // "Open project", or null
    t_Window *projectwindow;                     // "Project", or null
    T_POLYGLOT_PROJECT *project;                 // the open one, or null
    int32_t pending;                             // text index + 1 the confirmation asks about
    std::string scriptpath;                      // host path of its script
    t_Window *newproject;                        // "Create a new project", or null
    t_gadget *lengthlabel;                       // its maximum define length's value label
    t_Menu *projectmenu;                         // "Project": the recent projects end it
    uint32_t newlength;                          // the slider's maximum define length
    char fields[4][POLYGLOT_FIELD_SIZE];         // path, prefix, variable, output file
};

t_Window *OpenPolyglotTool(T_CREATE_APPLICATION *record);
T_POLYGLOT_TOOL *PolyglotTool();                 // null while closed
uint32_t PolyglotMainMsg(t_Window *window, uint32_t item, uint32_t message, void *data);
bool RunPolyglotCommand(uint32_t item);
// The project of the script (host path) opened, stored in the set-up, shown; a message box
// and false when it is refused.
bool OpenPolyglotProjectFile(const std::string &script);
t_Window *OpenPolyglotProjectWindow();
// The installation root as a host path, without a final "/".
std::string PolyglotRootHostPath();
// A message box over the main window.
void PolyglotMessage(const char *title, const std::string &text, uint32_t flags);
// The project shown as the open one, its script (host path) stored in the set-up.
void AdoptPolyglotProject(T_POLYGLOT_PROJECT *project, const std::string &script);
// The new-project window opened (or brought forward) with the path field on `folder` (a
// system path).
t_Window *OpenPolyglotNewProject(const std::string &folder);
// A file dropped or added: with "Auto generate fields" on the fields are filled from its
// folder; a ".cpp" name not yet listed joins the files.
void AddPolyglotNewProjectFile(const char *folder, const char *name);
// "Ok": false (and the "Project create error" box) for an incomplete form or a refused project.
bool CreatePolyglotNewProject();
void FillPolyglotTree();
// The text of a tree entry's data flips its bare-define mark; false for another entry.
bool ToggleBareDefine(uintptr_t data);
// Delete on a tree entry's text: discarded at once with one reference, after the confirmation
// with several; false for another entry.
bool DeletePolyglotEntry(uintptr_t data);
// The 268-byte block: u16 0, u16 1, the path's u16 length and bytes, zeros.
std::string EncodePolyglotToolState(const std::string &script);
std::string ParsePolyglotToolState(const uint8_t *block, uint32_t size);
