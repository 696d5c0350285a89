// The game resource script: one command table for "Game Resources" and "Rewards", one for
// "SCREEN_RES", the text cell files of ATTRACT_TEXT and CREDIT_TEXT, and the font search at
// the screen's scale. The reader runs once, on the start-up's thread.
#include "game/script/gamescript.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "application/apphooks.h"
#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/mtext.h"
#include "exec/resources.h"
#include "exec/script.h"
#include "game/gamebase.h"
#include "intuition/intuition.h"
#include "limner/font.h"

namespace {

// Includes the closing zero; a path that does not fit is refused, not cut short.
constexpr uint32_t kPathSize = 1024;
constexpr uint32_t kFontNameSize = 128;
// How many sizes above the wanted one are tried after the search downwards has failed.
constexpr uint32_t kFontSearchUp = 10;
constexpr uint32_t kLargestFontSize = 512;   // pixels: a longer search is a damaged name
// Added to a category's id to get its text number: category 3 is named by text 303.
constexpr uint32_t kCategoryTextBase = 300;

// The end is marked by the null text, not by the code, because 0 is also the code of TRAINING. The
// first entry doubles as the answer for an unknown mode in Game_GetGameModeName.
const T_VAL2STRING kGameModes[] = {
    {0, "TRAINING"}, {1, "RACE"}, {2, "ARCADE"}, {3, "DUEL"}, {4, "CHAMPIONSHIP"},
    {5, "TOURNAMENT"}, {6, "A_RACE"}, {7, "A_CHAMPIONSHIP"}, {8, "CHASE"}, {0, nullptr},
};

enum : uint16_t {
    RES_CATEGORY, RES_VEHICULES, RES_WORLDS, RES_GAMEMODES, RES_ATTRACT, RES_ATTRACT_TEXT, RES_CREDIT_TEXT,
    RES_MUSIC, RES_SOUND, RES_SPLASH_SCREEN, RES_END_SCREEN, RES_CHAMPIONSHIPS, RES_REWARD,
};

// The last column is the parameter count, or SCRIPT_ALL_PARAMS for lists of any length. The
// handlers that need a fixed number check it again with HasParams. A new command needs a code, a
// row here and a case in ResourceCommand.
const T_SCRIPT_COMMAND kResourceCommands[] = {
    {"CATEGORY", RES_CATEGORY, 1},
    {"VEHICULES", RES_VEHICULES, SCRIPT_ALL_PARAMS},
    {"WORLDS", RES_WORLDS, SCRIPT_ALL_PARAMS},
    {"GAMEMODES", RES_GAMEMODES, SCRIPT_ALL_PARAMS},
    {"ATTRACT", RES_ATTRACT, SCRIPT_ALL_PARAMS},
    {"ATTRACT_TEXT", RES_ATTRACT_TEXT, SCRIPT_ALL_PARAMS},
    {"CREDIT_TEXT", RES_CREDIT_TEXT, SCRIPT_ALL_PARAMS},
    {"MUSIC", RES_MUSIC, SCRIPT_ALL_PARAMS},
    {"SOUND", RES_SOUND, SCRIPT_ALL_PARAMS},
    {"SPLASH_SCREEN", RES_SPLASH_SCREEN, SCRIPT_ALL_PARAMS},
    {"END_SCREEN", RES_END_SCREEN, SCRIPT_ALL_PARAMS},
    {"CHAMPIONSHIPS", RES_CHAMPIONSHIPS, SCRIPT_ALL_PARAMS},
    {"REWARD", RES_REWARD, 2},
    {nullptr, 0, 0},
};

// Codes 1 to 6 are the fonts and index fontnames as code - 1, so they must stay consecutive and in
// the order of that array. The numbers 20 and 23 belong to no command.
enum : uint16_t {
    SCR_DESIGN_SIZE = 0, SCR_FONT_FIRST = 1, SCR_FONT_LAST = 6, SCR_MENU_POS = 7, SCR_MENU_SIZE, SCR_MENU_SPACE,
    SCR_PAGE_POS, SCR_PAGE_SIZE, SCR_PAGE_STEP, SCR_PAGE_TITLE_POS, SCR_PAGE_TITLE_SIZE, SCR_TAB_STEP,
    SCR_PLAYER_INFO_POS, SCR_PAUSE_POS, SCR_PAUSE_SIZE, SCR_PREV_BUTTON_POS, SCR_NEXT_BUTTON_POS = 21,
    SCR_BACK_BUTTON_POS = 22, SCR_CAM_ANGLE_Z = 24, SCR_CAM_ANGLE_Y, SCR_CAM_DIST, SCR_CAM_MIN_ZOOM,
    SCR_CAM_MAX_ZOOM, SCR_MENU_COLOUR, SCR_MENU_COLOUR_HILIGHT, SCR_MENU_COLOUR_DISABLED, SCR_RADAR_POS,
    SCR_RADAR_SIZE, SCR_RADAR_COLOR, SCR_RADAR_PLAYER_COLOR, SCR_RADAR_OPPONENTS_COLOR, SCR_RADAR_DEAD_COLOR,
};

// The font rows give their codes as bare numbers, which have to stay within SCR_FONT_FIRST and
// SCR_FONT_LAST to reach the font branch of ScreenCommand.
const T_SCRIPT_COMMAND kScreenCommands[] = {
    {"DESIGN_INTERFACE_SIZE", SCR_DESIGN_SIZE, 2},
    {"MENU_FONT", 1, 1},
    {"SMALL_MENU_FONT", 2, 1},
    {"DETAIL_FONT", 3, 1},
    {"SMALL_FONT", 4, 1},
    {"MEDIUM_FONT", 5, 1},
    {"BIG_FONT", 6, 1},
    {"MENU_POS", SCR_MENU_POS, 2},
    {"MENU_SIZE", SCR_MENU_SIZE, 2},
    {"MENU_SPACE", SCR_MENU_SPACE, 2},
    {"PAGE_POS", SCR_PAGE_POS, 2},
    {"PAGE_SIZE", SCR_PAGE_SIZE, 2},
    {"PAGE_STEP", SCR_PAGE_STEP, 2},
    {"PAGE_TITLE_POS", SCR_PAGE_TITLE_POS, 2},
    {"PAGE_TITLE_SIZE", SCR_PAGE_TITLE_SIZE, 2},
    {"TAB_STEP", SCR_TAB_STEP, 2},
    {"PLAYER_INFO_POS", SCR_PLAYER_INFO_POS, 2},
    {"PAUSE_POS", SCR_PAUSE_POS, 2},
    {"PAUSE_SIZE", SCR_PAUSE_SIZE, 2},
    {"PREV_BUTTON_POS", SCR_PREV_BUTTON_POS, 2},
    {"NEXT_BUTTON_POS", SCR_NEXT_BUTTON_POS, 2},
    {"BACK_BUTTON_POS", SCR_BACK_BUTTON_POS, 2},
    {"FJET_CAM_ANGLE_Z", SCR_CAM_ANGLE_Z, 1},
    {"FJET_CAM_ANGLE_Y", SCR_CAM_ANGLE_Y, 1},
    {"FJET_CAM_DIST", SCR_CAM_DIST, 1},
    {"FJET_CAM_MIN_ZOOM", SCR_CAM_MIN_ZOOM, 1},
    {"FJET_CAM_MAX_ZOOM", SCR_CAM_MAX_ZOOM, 1},
    {"MENU_TEXT_COLOUR", SCR_MENU_COLOUR, 1},
    {"MENU_TEXT_COLOUR_HILIGHT", SCR_MENU_COLOUR_HILIGHT, 1},
    {"MENU_TEXT_COLOUR_DISABLED", SCR_MENU_COLOUR_DISABLED, 1},
    {"RADAR_POS", SCR_RADAR_POS, 2},
    {"RADAR_SIZE", SCR_RADAR_SIZE, 2},
    {"RADAR_COLOR", SCR_RADAR_COLOR, 1},
    {"RADAR_PLAYER_COLOR", SCR_RADAR_PLAYER_COLOR, 2},
    {"RADAR_OPPONENTS_COLOR", SCR_RADAR_OPPONENTS_COLOR, 2},
    {"RADAR_DEAD_COLOR", SCR_RADAR_DEAD_COLOR, 2},
    {nullptr, 0, 0},
};

// The script being read, for the lines that name it.
const char *reading = "";

// Both users append the file name directly with no separator between, so one of the two parts has
// to supply it.
const char *ScriptsFolder()
{
    return ApplicationResourcePath(_GameBase.appstate, "Resources\\Scripts");
}

uint32_t CountParams(t_sList *params)
{
    return CountSListEntries(params);
}

// False, with a line, when the command has fewer parameters than it needs.
bool HasParams(t_sList *params, uint32_t needed, const T_SCRIPT_COMMAND *table, uint32_t code)
{
    if (CountParams(params) >= needed) {
        return true;
    }
    myprintf(1, "OpenGameScript: Missing parameter for %s in %s", GetScriptCommandName(code, table), reading);
    return false;
}

// The node holds its own text and its name points at that text, so the two must be changed
// together. Gives null when the node cannot be allocated.
T_GAME_NAME_NODE *AddNameNode(t_List *list, const char *text)
{
    auto *node = reinterpret_cast<T_GAME_NAME_NODE *>(NewTail(list, sizeof(T_GAME_NAME_NODE), nullptr));
    if (node == nullptr) {
        return nullptr;
    }
    node->node.name = AllocString(text, &node->text);
    return node;
}

void AddNames(t_List *list, t_sList *params)
{
    // The loop has no step of its own because GetStringParam moves p on. The end is the node
    // without a successor, so an empty list adds nothing.
    for (t_sNode *p = params->head; p->succ != nullptr;) {
        AddNameNode(list, GetStringParam(&p));
    }
}

T_GAME_CATEGORY *NewCategory(uint32_t id)
{
    auto *category = reinterpret_cast<T_GAME_CATEGORY *>(
        NewTail(&_GameBase.categories, sizeof(T_GAME_CATEGORY), nullptr));
    if (category == nullptr) {
        return nullptr;
    }
    // The three name lists get Game_FreeNameNode because their nodes hold texts. The mode list
    // gets no such function, as its node names come from the constant mode table.
    InitList(&category->vehicules, "Game Vehicules", Game_FreeNameNode, 0);
    InitList(&category->worlds, "Game Worlds", Game_FreeNameNode, 0);
    InitList(&category->championships, "Championships", Game_FreeNameNode, 0);
    InitList(&category->modes, "Game Modes", nullptr, 0);
    category->id = id;
    // The application's own texts take precedence; the game's texts serve when there are none.
    T_MTEXT *texts = _GameBase.apptexts != nullptr ? _GameBase.apptexts : &_GameBase.gametexts;
    category->node.name = GetFieldInMText(texts, id + kCategoryTextBase);
    return category;
}

// The commands that fill a category need one.
T_GAME_CATEGORY *CurrentCategory(uint32_t code)
{
    if (_GameBase.activecategory == nullptr) {
        myprintf(1, "OpenGameScript: %s before any CATEGORY in %s", GetScriptCommandName(code, kResourceCommands),
                 reading);
    }
    return _GameBase.activecategory;
}

void AddGameModes(T_GAME_CATEGORY *category, t_sList *params)
{
    // The keyword is read in upper case to match the table, so "race" in the script gives mode 1.
    // The node's name is taken from the table, not from the parameter, and so needs no copy.
    for (t_sNode *p = params->head; p->succ != nullptr;) {
        const char *keyword = GetUpperStringParam(&p);
        const uint32_t mode = Game_GetGameModeByName(keyword);
        auto *node = reinterpret_cast<T_GAME_MODE_NODE *>(
            NewTail(&category->modes, sizeof(T_GAME_MODE_NODE), const_cast<char *>(Game_GetGameModeName(mode))));
        if (node != nullptr) {
            node->mode = mode;
        }
    }
}

// Each parameter leaves two traces: the file name in one list and the file's lines appended to the
// other. The result of the reading is not tested, so a file that cannot be opened keeps its name
// in the list but adds no lines.
void AddTextFiles(t_List *files, t_List *lines, t_sList *params)
{
    for (t_sNode *p = params->head; p->succ != nullptr;) {
        const char *file = GetStringParam(&p);
        AddNameNode(files, file);
        Game_ReadTextCells(lines, file);
    }
}

void AddReward(t_sList *params)
{
    if (!HasParams(params, 2, kResourceCommands, RES_REWARD)) {
        return;
    }
    t_sNode *p = params->head;
    // The two reads must stay in this order, since each moves p to the next parameter.
    const char *name = GetStringParam(&p);
    const int32_t value = GetIntParam(&p);
    // A null head means the list was not set up, and nothing can be added then. A name that is
    // already present is left alone, so the first REWARD line for an element decides its state.
    if (_GameBase.elements.head == nullptr || FindNode(_GameBase.elements.head, name) != nullptr) {
        return;
    }
    auto *element = reinterpret_cast<T_GAME_ELEMENT *>(NewTail(&_GameBase.elements, sizeof(T_GAME_ELEMENT), nullptr));
    if (element != nullptr) {
        element->node.name = AllocString(name, &element->name);
        // A script value of 1 is stored as state 0 and other values are kept: 0 stays 0 and 2
        // stays 2.
        element->state = value == 1 ? 0 : uint32_t(value);
    }
}

// Serves both the "Game Resources" and the "Rewards" section, so a command of the table is
// accepted in either. The global lists are appended to, which means that repeated commands add up
// and do not replace each other.
void ResourceCommand(uint32_t code, t_sList *params)
{
    T_GAME_BASE &g = _GameBase;
    T_GAME_CATEGORY *category = nullptr;
    switch (code) {
        case RES_CATEGORY:
            if (HasParams(params, 1, kResourceCommands, code)) {
                t_sNode *p = params->head;
                const int32_t id = GetIntParam(&p);
                // The active category changes only once the new one exists. The vehicles, worlds,
                // championships and modes that follow go to the active category, so their place in
                // the script matters.
                if (T_GAME_CATEGORY *made = NewCategory(uint32_t(id))) {
                    g.activecategory = made;
                }
            }
            return;
        case RES_VEHICULES:
        case RES_WORLDS:
        case RES_GAMEMODES:
        case RES_CHAMPIONSHIPS:
            category = CurrentCategory(code);
            if (category == nullptr) {
                return;
            }
            if (code == RES_VEHICULES) {
                AddNames(&category->vehicules, params);
            } else if (code == RES_WORLDS) {
                AddNames(&category->worlds, params);
            } else if (code == RES_CHAMPIONSHIPS) {
                AddNames(&category->championships, params);
            } else {
                AddGameModes(category, params);
            }
            return;
        case RES_ATTRACT: AddNames(&g.attractlist, params); return;
        case RES_ATTRACT_TEXT: AddTextFiles(&g.attractfiles, &g.attract, params); return;
        case RES_CREDIT_TEXT: AddTextFiles(&g.creditfiles, &g.credit, params); return;
        case RES_MUSIC: AddNames(&g.music, params); return;
        case RES_SOUND: AddNames(&g.sounds, params); return;
        case RES_SPLASH_SCREEN: AddNames(&g.splashscreens, params); return;
        case RES_END_SCREEN: AddNames(&g.endscreens, params); return;
        case RES_REWARD: AddReward(params); return;
        default: return;
    }
}

// Fractions are cut off, not rounded: 33 at a scale of 1.5 is 49.5 and gives 49. The negated
// comparison below also catches a value that is not a number, which would slip past v <= 0.
uint16_t Scaled(float value, float scale)
{
    const float v = value * scale;
    // Out of range truncates to the u16 range's ends rather than to an undefined value.
    if (!(v > 0.0f)) {
        return 0;
    }
    return v >= 65535.0f ? 65535 : uint16_t(v);
}

// Horizontal values take hscale and vertical ones vscale, as they stand when the command is read.
// With too few parameters the pair keeps its former value.
void ReadPair(uint16_t (&pair)[2], t_sList *params, uint32_t code)
{
    if (!HasParams(params, 2, kScreenCommands, code)) {
        return;
    }
    t_sNode *p = params->head;
    const float x = GetFloatParam(&p);
    const float y = GetFloatParam(&p);
    pair[0] = Scaled(x, _GameBase.hscale);
    pair[1] = Scaled(y, _GameBase.vscale);
}

// Sets the factors from design units to screen pixels: a design of 640 x 480 on a 1920 x 1080
// screen gives hscale 3 and vscale 2.25. Values scaled before this command used the earlier
// factors, so it belongs ahead of the positions and sizes in the script.
void ReadDesignSize(t_sList *params)
{
    if (!HasParams(params, 2, kScreenCommands, SCR_DESIGN_SIZE)) {
        return;
    }
    t_sNode *p = params->head;
    const float width = GetFloatParam(&p);
    const float height = GetFloatParam(&p);
    // Both sizes become divisors, so zero must not get through. The negated comparisons reject
    // values that are not numbers along with negative ones, and the earlier scale then stays in
    // force.
    if (!(width > 0.0f) || !(height > 0.0f) || !std::isfinite(width) || !std::isfinite(height)) {
        myprintf(1, "OpenGameScript: Design size %g x %g ignored in %s", double(width), double(height), reading);
        return;
    }
    const T_SCREEN_DESC &screen = _IntBase.screens[_IntBase.currentscreen].desc;
    _GameBase.scale[1] = height;
    _GameBase.vscale = float(screen.height) / height;
    _GameBase.hscale = float(screen.width) / width;
}

// Index 0 is the player's dot, 1 the opponents' and 2 the dead ones'. The colour comes first in
// the script, then the size, which is scaled by the horizontal factor alone: 4 at an hscale of 3
// gives 12.
void ReadDot(uint32_t index, t_sList *params, uint32_t code)
{
    if (!HasParams(params, 2, kScreenCommands, code)) {
        return;
    }
    T_GAME_LAYOUT &l = _GameBase.layout;
    t_sNode *p = params->head;
    l.dotcolour[index] = uint32_t(GetIntParam(&p));
    l.dotsize[index] = Scaled(float(GetIntParam(&p)), _GameBase.hscale);
}

// The caller passes the current value as previous and stores the result unconditionally, so a
// missing parameter leaves the setting as it was. ReadColour works the same way.
float ReadFloat(t_sList *params, uint32_t code, float previous)
{
    if (!HasParams(params, 1, kScreenCommands, code)) {
        return previous;
    }
    t_sNode *p = params->head;
    return GetFloatParam(&p);
}

uint32_t ReadColour(t_sList *params, uint32_t code, uint32_t previous)
{
    if (!HasParams(params, 1, kScreenCommands, code)) {
        return previous;
    }
    t_sNode *p = params->head;
    return uint32_t(GetIntParam(&p));
}

void ScreenCommand(uint32_t code, t_sList *params)
{
    constexpr float kRadians = float(M_PI / 180.0);
    T_GAME_LAYOUT &l = _GameBase.layout;
    if (code >= SCR_FONT_FIRST && code <= SCR_FONT_LAST) {
        if (HasParams(params, 1, kScreenCommands, code)) {
            t_sNode *p = params->head;
            // The name is kept as the script gives it. Its size is scaled by ScaleFonts after the
            // whole script has been read, so a font command may stand before the design size.
            AllocString(GetStringParam(&p), &_GameBase.fontnames[code - SCR_FONT_FIRST]);
        }
        return;
    }
    switch (code) {
        case SCR_DESIGN_SIZE: ReadDesignSize(params); return;
        case SCR_MENU_POS: ReadPair(l.menupos, params, code); return;
        case SCR_MENU_SIZE: ReadPair(l.menusize, params, code); return;
        case SCR_MENU_SPACE: ReadPair(l.menuspace, params, code); return;
        case SCR_PAGE_POS: ReadPair(l.pagepos, params, code); return;
        case SCR_PAGE_SIZE: ReadPair(l.pagesize, params, code); return;
        case SCR_PAGE_STEP: ReadPair(l.pagestep, params, code); return;
        case SCR_PAGE_TITLE_POS: ReadPair(l.pagetitlepos, params, code); return;
        case SCR_PAGE_TITLE_SIZE: ReadPair(l.pagetitlesize, params, code); return;
        case SCR_TAB_STEP: ReadPair(l.tabstep, params, code); return;
        case SCR_PLAYER_INFO_POS: ReadPair(l.playerinfopos, params, code); return;
        case SCR_PAUSE_POS: ReadPair(l.pausepos, params, code); return;
        case SCR_PAUSE_SIZE: ReadPair(l.pausesize, params, code); return;
        case SCR_PREV_BUTTON_POS: ReadPair(l.prevbuttonpos, params, code); return;
        case SCR_NEXT_BUTTON_POS: ReadPair(l.nextbuttonpos, params, code); return;
        case SCR_BACK_BUTTON_POS: ReadPair(l.backbuttonpos, params, code); return;
        // The script gives degrees and the layout keeps radians, so 90 is stored as about 1.5708.
        // The previous value is turned back into degrees first because the result is multiplied
        // again; without the division a missing parameter would shrink the angle.
        case SCR_CAM_ANGLE_Z: l.camanglez = ReadFloat(params, code, l.camanglez / kRadians) * kRadians; return;
        case SCR_CAM_ANGLE_Y: l.camangley = ReadFloat(params, code, l.camangley / kRadians) * kRadians; return;
        case SCR_CAM_DIST: l.camdist = ReadFloat(params, code, l.camdist); return;
        case SCR_CAM_MIN_ZOOM: l.camminzoom = ReadFloat(params, code, l.camminzoom); return;
        case SCR_CAM_MAX_ZOOM: l.cammaxzoom = ReadFloat(params, code, l.cammaxzoom); return;
        // The three menu colours share one array: 0 for normal text, 1 for highlighted and 2 for
        // disabled text.
        case SCR_MENU_COLOUR: l.menutextcolour[0] = ReadColour(params, code, l.menutextcolour[0]); return;
        case SCR_MENU_COLOUR_HILIGHT: l.menutextcolour[1] = ReadColour(params, code, l.menutextcolour[1]); return;
        case SCR_MENU_COLOUR_DISABLED: l.menutextcolour[2] = ReadColour(params, code, l.menutextcolour[2]); return;
        case SCR_RADAR_POS: ReadPair(l.radarpos, params, code); return;
        case SCR_RADAR_SIZE: ReadPair(l.radarsize, params, code); return;
        case SCR_RADAR_COLOR: l.radarcolour = ReadColour(params, code, l.radarcolour); return;
        case SCR_RADAR_PLAYER_COLOR: ReadDot(0, params, code); return;
        case SCR_RADAR_OPPONENTS_COLOR: ReadDot(1, params, code); return;
        case SCR_RADAR_DEAD_COLOR: ReadDot(2, params, code); return;
        default: return;
    }
}

// The default test of Game_FindScaledFont. A font list that has not been set up has a null head
// and counts as holding no font.
bool FontInList(const char *name)
{
    return _FontBase.fonts.head != nullptr && ResourceExists(&_FontBase.fonts, name, uint16_t(GAME_BANK_OPEN));
}

// Replaces each scripted name by that of a font that exists at the screen's scale. The result
// overwrites the name, so a second run on the same names would scale them twice. A name without a
// match stays as it is.
void ScaleFonts()
{
    for (STRING &font : _GameBase.fontnames) {
        if (font.text == nullptr || font.text[0] == 0) {
            continue;
        }
        // A separate buffer keeps the search result apart from font.text, which is the input of
        // the search and is then replaced.
        char found[kFontNameSize];
        if (Game_FindScaledFont(font.text, _GameBase.vscale, found, sizeof(found), nullptr)) {
            AllocString(found, &font);
        } else {
            myprintf(1, "Could not find font of correct size : %s", font.text);
        }
    }
}

}  // namespace

// ---- the script ---------------------------------------------------------------------------------

void OpenGameScript(const char *name)
{
    T_GAME_BASE &g = _GameBase;
    // Reset before anything can fail, so the scale is 1 when the script cannot be opened or gives
    // no design size.
    g.hscale = 1.0f;
    g.vscale = 1.0f;
    char path[kPathSize];
    const int n = std::snprintf(path, sizeof(path), "%s%s", ScriptsFolder(), name != nullptr ? name : "");
    if (n < 0 || uint32_t(n) >= sizeof(path)) {
        myprintf(1, "OpenGameScript: Path too long for %s", name != nullptr ? name : "");
        return;
    }
    t_Script *script = LoadScript(path, 0, nullptr, 0);
    if (script == nullptr) {
        myprintf(1, "OpenGameScript: Could not open %s", path);
        return;
    }
    // Points at the local path buffer, so it has to be set back before this function returns; the
    // handlers use it in their messages while the sections are read.
    reading = path;
    ReadScript(script, "Game Resources", kResourceCommands, ResourceCommand, 1);
    ReadScript(script, "Rewards", kResourceCommands, ResourceCommand, 1);
    ReadScript(script, "SCREEN_RES", kScreenCommands, ScreenCommand, 1);
    reading = "";
    // Must follow the SCREEN_RES section, which supplies both the font names and the vertical
    // scale used here.
    ScaleFonts();
    CloseScript(script);
}

// ---- text cells --------------------------------------------------------------------------------------

bool Game_ReadTextCells(t_List *target, const char *fileName)
{
    char path[kPathSize];
    const int n = std::snprintf(path, sizeof(path), "%s%s", ScriptsFolder(), fileName != nullptr ? fileName : "");
    // The target list has to be set up already; a null head is refused here along with a path that
    // is too long.
    if (n < 0 || uint32_t(n) >= sizeof(path) || target == nullptr || target->head == nullptr) {
        myprintf(1, "Game_ReadTextCells: Could not open %s", fileName != nullptr ? fileName : "");
        return false;
    }
    t_Script *script = LoadScript(path, 0, nullptr, 0);
    if (script == nullptr) {
        myprintf(1, "Game_ReadTextCells: Could not open %s", path);
        return false;
    }
    script->cursor = script->start;
    // The rows are read from the position this search leaves. A file without the marker adds
    // nothing and gives false.
    if (!FindScriptLanguageMarker(script)) {
        CloseScript(script);
        return false;
    }
    // The language number picks the cell in each row, counted from 0.
    const uint32_t column = _ExecBase.language;
    t_List cells;
    InitXmlCellList(&cells);
    while (ReadXmlRow(script, &cells)) {
        // A row too short for the language is skipped and the reading goes on: language 2 needs at
        // least three cells.
        if (IsListEmpty(&cells) || CountListEntries(&cells) <= column) {
            continue;
        }
        auto *cell = reinterpret_cast<T_XML_CELL *>(StepListEntries(&cells, column));
        const char *text = cell->text.text;
        // An empty cell or one that begins with '[' ends the reading altogether, unlike a short
        // row. The lines collected so far stay in the target and the result is still true.
        if (text == nullptr || text[0] == 0 || text[0] == '[') {
            break;
        }
        auto *node = reinterpret_cast<T_GAME_NAME_NODE *>(NewTail(target, sizeof(T_GAME_NAME_NODE), nullptr));
        if (node == nullptr) {
            break;
        }
        // The cell's text is handed over, not copied.
        node->text = cell->text;
        node->node.name = node->text.text;
        // The cell must let go of the text now held by the node; otherwise freeing the cells would
        // release it while the target list still uses it.
        cell->text = STRING{};
        cell->node.name = nullptr;
    }
    FreeXmlCells(&cells);
    CloseScript(script);
    return true;
}

// ---- fonts -------------------------------------------------------------------------------------------------

bool Game_FindScaledFont(const char *fontname, float scale, char *out, uint32_t outsize, t_GameFontExists exists)
{
    // The length limit lets the two work buffers below, each kFontNameSize bytes long, hold any
    // part of the name with its closing zero.
    if (fontname == nullptr || out == nullptr || outsize == 0 || std::strlen(fontname) >= kFontNameSize) {
        return false;
    }
    if (exists == nullptr) {
        exists = FontInList;
    }
    char base[kFontNameSize];
    char digits[kFontNameSize];
    // Splits the name into its letters and its size: "Menu16" becomes "Menu" and "16", and at a
    // scale of 1.5 the search starts from "Menu24".
    StripNumbers(base, fontname);
    GetNumbers(digits, fontname);
    // A scale that is zero, negative or not finite counts as 1, so the search then starts from the
    // size in the name.
    const float scaled = float(AsciiToULong(digits)) * (scale > 0.0f && std::isfinite(scale) ? scale : 1.0f);
    // The limit is applied before the conversion, because a float too large for the integer type
    // would give an undefined result. It also bounds the number of names tried.
    const uint32_t size = scaled >= float(kLargestFontSize) ? kLargestFontSize : uint32_t(scaled);
    char candidate[kFontNameSize + 16];
    // Builds the name for one size and accepts it if the font exists and the name fits into out
    // with its closing zero. Since out is written only then, a failed search leaves it untouched.
    const auto tryone = [&](uint32_t s) {
        std::snprintf(candidate, sizeof(candidate), "%s%lu", base, static_cast<unsigned long>(s));
        if (!exists(candidate) || std::strlen(candidate) >= outsize) {
            return false;
        }
        std::memcpy(out, candidate, std::strlen(candidate) + 1);
        return true;
    };
    // Goes from the wanted size down to 1, so a smaller font wins even when a larger one is
    // nearer: for 24, with only 12 and 25 present, 12 is taken. A size of 0 skips this loop, and
    // the condition ends it before the unsigned counter can wrap.
    for (uint32_t s = size; s >= 1; s--) {
        if (tryone(s)) {
            return true;
        }
    }
    // Reached when no size from the wanted one down to 1 was accepted; for 24 it tries 25 to 34.
    for (uint32_t s = size + 1; s <= size + kFontSearchUp; s++) {
        if (tryone(s)) {
            return true;
        }
    }
    return false;
}

// ---- game modes --------------------------------------------------------------------------------------------

uint32_t Game_GetGameModeByName(const char *keyword)
{
    // A null keyword gives 0, which is also the code of TRAINING, so callers cannot tell the two
    // apart.
    return keyword != nullptr ? FindV2SByString(kGameModes, keyword) : 0;
}

const char *Game_GetGameModeName(uint32_t mode)
{
    for (const T_VAL2STRING *m = kGameModes; m->text != nullptr; m++) {
        if (m->code == mode) {
            return m->text;
        }
    }
    // A code outside the table, such as 9, is named "TRAINING", so the result is never null and
    // can be used as a node name without a test.
    return kGameModes[0].text;
}
