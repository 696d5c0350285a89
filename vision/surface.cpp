// The surface names and the grid of surface pair properties with its script file.
#include "vision/surface.h"

#include <array>
#include <cstring>
#include "exec/files.h"
#include "exec/log.h"
#include "exec/script.h"
#include "exec/strings.h"
#include "vision/internal.h"

namespace {

// Each code from 0 to 17 has one name here, which the writer relies on when it names its rows and
// columns. The order of entries is free, since lookups go by code or by string; the null name ends
// the table. A new surface also needs a larger SURFACE_TYPES, or Clamp turns its code into 0.
const T_VAL2STRING kSurfaceNames[] = {
    {0, "Undefined"}, {16, "Rubber"}, {13, "Metal"}, {1, "Asphalt"}, {2, "Bumper"}, {3, "Mud"},
    {4, "Sand"},      {5, "Gravel"},  {6, "Rock"},   {7, "Paint"},   {8, "Pool"},   {9, "Snow"},
    {10, "Ice"},      {11, "Grass"},  {12, "Bush"},  {14, "Barrier"}, {15, "Water"}, {17, "Game Over"},
    {0, nullptr},
};

constexpr const char *kFileName = "Material_Props.ini";
constexpr const char *kWrittenName = "material_props.ini";
constexpr const char *kSection = "SurfaceProps";
constexpr uint32_t kPathSize = 512;
// These must match the runs of float and uint32_t fields in T_SURFACE_PROPS, because cells are
// read and written by position. With the column's name they make up the 15 of MAT_PROP: 1 + 10 +
// 4.
constexpr uint32_t kFloats = 10, kIntegers = 4;

enum : uint16_t { CMD_MAT_TYPE, CMD_MAT_PROP, CMD_PARTICULES };

const T_SCRIPT_COMMAND kCommands[] = {
    {"MAT_TYPE", CMD_MAT_TYPE, 1},
    {"MAT_PROP", CMD_MAT_PROP, 15},
    {"PARTICULES", CMD_PARTICULES, 1},
    {nullptr, 0, 0},
};

constexpr T_SURFACE_PROPS kDefaultCell = {50000.0f, 15000.0f, 40.0f, 1.0f, 1.0f, 1.0f, 450.0f,
                                          10.0f,    1000.0f,  0.0f,  0,    0,    0,    0};

typedef std::array<std::array<T_SURFACE_PROPS, SURFACE_TYPES>, SURFACE_TYPES> t_SurfaceGrid;

// Being constexpr lets the same function build the static grid at compile time and refill it at
// run time in ResetSurfaceProps.
constexpr t_SurfaceGrid MakeDefaultGrid()
{
    t_SurfaceGrid grid{};
    for (auto &row : grid) {
        row.fill(kDefaultCell);
    }
    return grid;
}

// Constant-initialised: the physics may ask before any start-up ran.
constinit t_SurfaceGrid Grid = MakeDefaultGrid();
// The row chosen by the last MAT_TYPE line; the MAT_PROP lines after it fill that row, so the
// order of lines in the script matters.
uint32_t CurrentRow;
char ParticleScript[kPathSize];
// The name the reader found the file under; the writer saves to the same one.
char FoundName[kPathSize];

// Codes out of range do not saturate: 17 stays 17, but 18 becomes 0.
uint32_t Clamp(uint32_t code)
{
    return code < SURFACE_TYPES ? code : 0;
}

void SetParticleScript(const char *name)
{
    // Cleared first, so an empty, refused or overlong name leaves "" rather than the path of an
    // earlier line.
    ParticleScript[0] = 0;
    if (name[0] == 0) {
        return;
    }
    if (!IsPlainFileName(name)) {
        myprintf(1, "ReadSurfaceProps: Refused particle script %s", name);
        return;
    }
    const char *path = MakeFilename(MakeResourcePath("Scripts"), name);
    // The terminating zero needs a place too, so the longest path that fits has 511 characters.
    if (std::strlen(path) >= sizeof(ParticleScript)) {
        myprintf(1, "ReadSurfaceProps: Particle script path too long for %s", name);
        return;
    }
    std::strcpy(ParticleScript, path);
}

// Only the values the line holds: a short line keeps the cell's others.
void FillCell(T_SURFACE_PROPS *cell, t_sNode *cursor, uint32_t values)
{
    float *floats = &cell->k_damp;
    uint32_t *integers = &cell->slipsample;
    for (uint32_t i = 0; i < kFloats && i < values; i++) {
        floats[i] = GetFloatParam(&cursor);
    }
    // Adding kFloats on the left avoids an unsigned underflow when the line holds fewer than ten
    // values. With 12 values, i = 0 and 1 pass and i = 2 fails, so slipsample and rollsample are
    // set and the particle fields keep what they had.
    for (uint32_t i = 0; i + kFloats < values && i < kIntegers; i++) {
        integers[i] = uint32_t(GetIntParam(&cursor));
    }
}

void SurfaceLine(uint32_t code, t_sList *params)
{
    t_sNode *cursor = params->head;
    const uint32_t count = CountSListEntries(params);
    if (count == 0) {
        return;
    }
    switch (code) {
        case CMD_MAT_TYPE:
            // An unknown surface name yields 0, so the MAT_PROP lines below it land in the
            // "Undefined" row.
            CurrentRow = Clamp(GetSurfaceTypeCode(GetStringParam(&cursor)));
            break;
        case CMD_MAT_PROP: {
            const uint32_t column = Clamp(GetSurfaceTypeCode(GetStringParam(&cursor)));
            // Reading the column's name has moved the cursor on to the first value, and count - 1
            // leaves that name out. Count is at least 1 here, so this cannot wrap.
            FillCell(&Grid[CurrentRow][column], cursor, count - 1);
            break;
        }
        case CMD_PARTICULES:
            SetParticleScript(GetStringParam(&cursor));
            break;
        default:
            break;
    }
}

// The buffer at out must hold kPathSize bytes; on false it is left unwritten.
bool FilePath(const char *name, char *out)
{
    const char *path = MakeFilename(MakeResourcePath("Scripts"), name);
    if (std::strlen(path) >= kPathSize) {
        return false;
    }
    std::strcpy(out, path);
    return true;
}

// Emits the values in the order FillCell takes them, floats before integers, so a saved cell reads
// back into the same fields.
void WriteCell(t_sList *lines, uint32_t column, const T_SURFACE_PROPS &cell)
{
    T_SCRIPT_COMMAND_SAVE *line = WriteScriptCommand(lines, kCommands, CMD_MAT_PROP);
    WriteScriptData(line, GetSurfaceTypeName(column));
    const float *floats = &cell.k_damp;
    const uint32_t *integers = &cell.slipsample;
    for (uint32_t i = 0; i < kFloats; i++) {
        WriteScriptFloat(line, floats[i]);
    }
    for (uint32_t i = 0; i < kIntegers; i++) {
        WriteScriptULong(line, integers[i]);
    }
}

}  // namespace

const T_SURFACE_PROPS DefaultSurfaceProps = kDefaultCell;

// ---- names ---------------------------------------------------------------------------------

const char *GetSurfaceTypeName(uint32_t code)
{
    return FindV2SByCode(kSurfaceNames, code);
}

uint32_t GetSurfaceTypeCode(const char *name)
{
    return name != nullptr ? FindV2SByString(kSurfaceNames, name) : 0;
}

// ---- the grid ------------------------------------------------------------------------------

const T_SURFACE_PROPS *GetSurfacePairProps(uint32_t row, uint32_t column)
{
    // The pointer leads into the static grid: it stays valid after a reset or a new read, but the
    // values behind it change.
    return &Grid[Clamp(row)][Clamp(column)];
}

T_SURFACE_PROPS *GetSurfacePairPropsForEdit(uint32_t row, uint32_t column)
{
    return &Grid[Clamp(row)][Clamp(column)];
}

void ResetSurfaceProps()
{
    Grid = MakeDefaultGrid();
}

const char *GetSurfaceParticleScript()
{
    return ParticleScript;
}

// ---- the file ------------------------------------------------------------------------------

void ReadSurfaceProps()
{
    // Done before the file is looked for, so a missing or unloadable file leaves plain defaults
    // and nothing of an earlier read.
    ResetSurfaceProps();
    ParticleScript[0] = 0;
    FoundName[0] = 0;
    char path[kPathSize];
    if (!FilePath(kFileName, path) || !FileExists(path)) {
        return;
    }
    t_Script *script = LoadScript(path, 0, nullptr, 0);
    if (script == nullptr) {
        return;
    }
    std::strcpy(FoundName, kFileName);
    // SurfaceLine changes CurrentRow during the read. Putting it back makes each read start at row
    // 0, whatever row the previous file ended on.
    const uint32_t row = CurrentRow;
    ReadScript(script, kSection, kCommands, SurfaceLine, 1);
    CurrentRow = row;
    RemoveResource(&script->resource);
}

bool WriteSurfaceProps()
{
    char path[kPathSize];
    if (!FilePath(FoundName[0] != 0 ? FoundName : kWrittenName, path)) {
        return false;
    }
    static const char empty[] = "\r\n";
    // A file that does not exist yet starts from a single line break, passed as two bytes without
    // the terminating zero.
    t_Script *script = FileExists(path) ? LoadScript(path, 0, nullptr, 0) : LoadScript(path, 0, empty, 2);
    if (script == nullptr) {
        myprintf(0, "WriteSurfaceProps: Could not open %s", path);
        return false;
    }
    t_sList *lines = StartWriteScript(script, kSection);
    char bare[kPathSize];
    StripPathAndExt(bare, ParticleScript);
    WriteScriptData(WriteScriptCommand(lines, kCommands, CMD_PARTICULES), bare);
    // Each MAT_TYPE line comes before its 18 MAT_PROP lines, as the reader needs; the whole grid
    // makes 18 x 18 = 324 cells.
    for (uint32_t row = 0; row < SURFACE_TYPES; row++) {
        WriteScriptData(WriteScriptCommand(lines, kCommands, CMD_MAT_TYPE), GetSurfaceTypeName(row));
        for (uint32_t column = 0; column < SURFACE_TYPES; column++) {
            WriteCell(lines, column, Grid[row][column]);
        }
    }
    const bool saved = FinishWriteScript(script);
    RemoveResource(&script->resource);
    // Once a new file is saved, later writes go to that name. A failed save leaves FoundName
    // empty.
    if (saved && FoundName[0] == 0) {
        std::strcpy(FoundName, kWrittenName);
    }
    return saved;
}
