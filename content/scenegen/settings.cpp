/*
 * Turns surface data held in code into script files made of named sections of keyword lines. Both
 * surface writers first build their sections in memory, formatting numbers with Fmt, and then hand
 * them to WriteScriptFile, which replaces the file at the path and writes one section per round.
 * The grid writer asks CellOf for every pair of surface types, so a pair missing from the tuned
 * table still gets a full line of defaults.
 */
#include "content/scenegen/settings.h"

#include <cstdio>
#include "exec/files.h"
#include "exec/resources.h"
#include "exec/script.h"
#include "vision/surface.h"

namespace scenegen {

std::string Fmt(float value)
{
    char text[64];
    // Six decimals, so 0.8f becomes "0.800000"; even the largest finite float needs under 50
    // characters.
    std::snprintf(text, sizeof(text), "%f", double(value));
    return text;
}

std::string Fmt(int32_t value)
{
    return std::to_string(value);
}

bool WriteScriptFile(const std::string &path, const std::vector<ScriptSection> &sections)
{
    static const char kEmpty[] = "\r\n";
    // The old file has to go first, or the first section would be loaded on top of its contents.
    std::remove(path.c_str());
    bool sound = true;
    for (const ScriptSection &section : sections) {
        // The first round finds no file and starts from the two bytes of kEmpty; a later round
        // loads the file again once it exists, so its section joins the earlier ones.
        t_Script *script = FileExists(path.c_str()) ? LoadScript(path.c_str(), 0, nullptr, 0)
                                                    : LoadScript(path.c_str(), 0, kEmpty, 2);
        if (script == nullptr) {
            std::fprintf(stderr, "scenegen: can't open %s\n", path.c_str());
            return false;
        }
        StartWriteScript(script, section.name.c_str());
        for (const ScriptLine &line : section.lines) {
            T_SCRIPT_COMMAND_SAVE *command = AddScriptCommand(script, line.keyword.c_str());
            for (const std::string &p : line.params) {
                WriteScriptData(command, p.c_str());
            }
        }
        // The call stands left of && so that a section is still finished after an earlier one
        // failed.
        sound = FinishWriteScript(script) && sound;
        RemoveResource(&script->resource);
    }
    return sound;
}

namespace {

// The field order matters: the table rows below fill it by position.
struct Cell {
    float k_damp, c_damp, k_lat, g_uR, g_cs, g_uC, turn_friction, vib_ampl, vib_rnd, vib_freq;
};

// The designed defaults.
constexpr Cell kDefault = {50000.0f, 15000.0f, 40.0f, 1.0f, 1.0f, 1.0f, 450.0f, 10.0f, 1000.0f, 0.0f};

// The test car's contacts. A tyre cell switches its suspension on (k_damp) and scales its
// grip; a body cell is a spring on a body of 1200 kg, far below the step's limit.
struct Tuned {
    uint32_t a, b;
    Cell cell;
};
constexpr uint32_t kUndefined = 0, kRubber = 16, kBumper = 2, kMetal = 13;
constexpr Tuned kTuned[] = {
    {kRubber, kAsphalt, {50000.0f, 2000.0f, 40.0f, 1.0f, 1.0f, 1.0f, 450.0f, 2.0f, 1000.0f, 20.0f}},
    {kRubber, kGrass, {50000.0f, 2000.0f, 40.0f, 4.0f, 0.8f, 0.6f, 300.0f, 6.0f, 1000.0f, 12.0f}},
    {kRubber, kUndefined, {50000.0f, 2000.0f, 40.0f, 1.0f, 1.0f, 1.0f, 450.0f, 2.0f, 1000.0f, 20.0f}},
    {kRubber, kBarrier, {50000.0f, 2000.0f, 40.0f, 1.0f, 0.5f, 0.5f, 450.0f, 10.0f, 1000.0f, 30.0f}},
    {kBumper, kAsphalt, {100000.0f, 8000.0f, 3000.0f, 1.0f, 1.0f, 1.0f, 450.0f, 10.0f, 1000.0f, 0.0f}},
    {kBumper, kBarrier, {100000.0f, 8000.0f, 2000.0f, 1.0f, 1.0f, 1.0f, 450.0f, 10.0f, 1000.0f, 0.0f}},
    {kMetal, kAsphalt, {100000.0f, 8000.0f, 3000.0f, 1.0f, 1.0f, 1.0f, 450.0f, 10.0f, 1000.0f, 0.0f}},
    {kMetal, kBarrier, {100000.0f, 8000.0f, 2000.0f, 1.0f, 1.0f, 1.0f, 450.0f, 10.0f, 1000.0f, 0.0f}},
};

Cell CellOf(uint32_t row, uint32_t column)
{
    // Either order of the pair matches, which keeps the grid symmetric: (16, 1) and (1, 16) both
    // give c_damp 2000, while (1, 11) is not listed and gives 15000.
    for (const Tuned &t : kTuned) {
        if ((t.a == row && t.b == column) || (t.a == column && t.b == row)) {
            return t.cell;
        }
    }
    return kDefault;
}

}  // namespace

bool WriteMaterialProps(const std::string &path)
{
    ScriptSection section = {"SurfaceProps", {}};
    // One MAT_TYPE line opens each row and a MAT_PROP line per column follows, so 18 types make 18
    // + 324 = 342 lines.
    for (uint32_t row = 0; row < SURFACE_TYPES; row++) {
        section.lines.push_back({"MAT_TYPE", {GetSurfaceTypeName(row)}});
        for (uint32_t column = 0; column < SURFACE_TYPES; column++) {
            const Cell c = CellOf(row, column);
            section.lines.push_back({"MAT_PROP",
                                     {GetSurfaceTypeName(column), Fmt(c.k_damp), Fmt(c.c_damp), Fmt(c.k_lat),
                                      Fmt(c.g_uR), Fmt(c.g_cs), Fmt(c.g_uC), Fmt(c.turn_friction), Fmt(c.vib_ampl),
                                      Fmt(c.vib_rnd), Fmt(c.vib_freq), "0", "0", "0", "0"}});
        }
    }
    return WriteScriptFile(path, {section});
}

bool WriteWorldIni(const std::string &path)
{
    // The tracks have no lens flare yet; the section is there so that its reader finds it.
    const ScriptSection flares = {"Lens_Flare", {}};
    ScriptSection section = {"Surface", {}};
    for (const uint32_t code : {kAsphalt, kGrass, kBarrier}) {
        // The cast picks the integer Fmt; a bare uint32_t would be ambiguous between the two
        // overloads.
        section.lines.push_back({"MAT_PROP_ID", {GetSurfaceTypeName(code), Fmt(int32_t(code))}});
    }
    return WriteScriptFile(path, {flares, section});
}

}  // namespace scenegen
