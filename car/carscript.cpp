// The vehicle script of a car: its file name, its folders, and the commands of its two
// parts read and written in their designed orders.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "car/carobject.h"
#include "car/internal.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/resources.h"

using namespace carint;

namespace {

constexpr uint32_t kPathSize = 512;

// The folder the resources resolve below: the calling thread's stand-in for the system
// folder (an application's own), else the system folder.
const char *DataPath()
{
    // The root is read by swapping: setting null hands back the current one, and the second call
    // restores it. Without that call the thread would lose its own root.
    const char *own = SetThreadResourceRoot(nullptr);
    SetThreadResourceRoot(own);
    if (own != nullptr) {
        return own;
    }
    return _ResourceBase.systempath.text != nullptr ? _ResourceBase.systempath.text : "";
}

bool IsSafeChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Receives one command line and stores it in the T_CAR_COMMAND_TEXT that Read left in the script's
// user2. The line is taken whole or not at all.
void ReadCommandText(uint32_t code, t_sList *params)
{
    t_sNode *first = params->head;
    // The list ends in a node without a successor, so a head without one means an empty list.
    if (first == nullptr || first->succ == nullptr) {
        return;
    }
    auto *target = reinterpret_cast<T_CAR_COMMAND_TEXT *>(reinterpret_cast<T_SCRIPT_PARAM *>(first)->user2);
    if (target == nullptr) {
        return;
    }
    // The loop below does not check its index against the text array, so the count has to be
    // tested first.
    const uint32_t n = CountParams(params);
    if (n > CAR_TEXT_PARAMS) {
        myprintf(0, "ReadCommandText: %u parameters, at most %u: the line is not read", n, CAR_TEXT_PARAMS);
        return;
    }
    // Filled aside and copied to the target at the end, so a refused line leaves the earlier text
    // as it was.
    T_CAR_COMMAND_TEXT read{};
    uint32_t i = 0;
    for (t_sNode *p = first; p->succ != nullptr; p = p->succ, i++) {
        const char *text = reinterpret_cast<T_SCRIPT_PARAM *>(p)->text.text;
        if (text == nullptr || std::strlen(text) >= CAR_TEXT_SIZE) {
            myprintf(0, "ReadCommandText: parameter %u longer than %u characters: the line is not read", i + 1,
                     CAR_TEXT_SIZE - 1);
            return;
        }
        std::strcpy(read.text[i], text);
    }
    read.count = uint16_t(n);
    read.read = true;
    *target = read;
}

}  // namespace

bool IsSafeModelName(const char *name)
{
    // An empty name is refused as well as one of more than 64 characters.
    if (name == nullptr || *name == 0 || std::strlen(name) > CAR_SCRIPT_NAME) {
        return false;
    }
    for (const char *c = name; *c != 0; c++) {
        if (!IsSafeChar(*c)) {
            return false;
        }
    }
    return true;
}

const char *GetVehiculeFolder(char *out, uint32_t size, const char *subfolder)
{
    const char *root = DataPath();
    const size_t rootlength = std::strlen(root);
    // A separator is added only when the root lacks one. An empty root gets none, which leaves a
    // relative path.
    const bool separator = rootlength > 0 && root[rootlength - 1] != '\\' && root[rootlength - 1] != '/';
    const int n = std::snprintf(out, size, "%s%s%s%s%s", root, separator ? "\\" : "", CAR_SCRIPT_FOLDER,
                                subfolder != nullptr ? subfolder : "", subfolder != nullptr ? "\\" : "");
    // snprintf returns the length it needed, so a value of size or more means the text was cut.
    // The caller must use the result, not the buffer.
    return n >= 0 && uint32_t(n) < size ? out : nullptr;
}

const char *GetDataFolder(char *out, uint32_t size, const char *folder)
{
    const char *root = DataPath();
    const size_t rootlength = std::strlen(root);
    const bool separator = rootlength > 0 && root[rootlength - 1] != '\\' && root[rootlength - 1] != '/';
    const int n = std::snprintf(out, size, "%s%s%s", root, separator ? "\\" : "", folder);
    return n >= 0 && uint32_t(n) < size ? out : nullptr;
}

// ---- kept command texts ----

void T_CAR_COMMAND_TEXT::Read(t_Script *script, const char *keyword)
{
    // user2 carries this object to ReadCommandText, and is cleared afterwards so that a later
    // command does not write into it.
    script->user2 = reinterpret_cast<uintptr_t>(this);
    ReadScriptSingleCommand(script, "Handlers", keyword, ReadCommandText, SCRIPT_ALL_PARAMS);
    script->user2 = 0;
}

void T_CAR_COMMAND_TEXT::Write(t_Script *script, const char *keyword) const
{
    // A command that was not read is not written, so saving does not add empty commands to a
    // script.
    if (!read) {
        return;
    }
    T_SCRIPT_COMMAND_SAVE *c = AddScriptCommand(script, keyword);
    for (uint32_t i = 0; c != nullptr && i < count; i++) {
        WriteScriptData(c, text[i]);
    }
}

float T_CAR_COMMAND_TEXT::Float(uint32_t index, float fallback) const
{
    // The fallback covers a missing parameter. Text that is not a number is still converted, and
    // atof makes it 0.
    return read && index < count ? float(std::atof(text[index])) : fallback;
}

// ---- names ----

void cCar::GetScriptFileName(char *out) const
{
    char base[CAR_SCRIPT_NAME + 1];
    std::snprintf(base, sizeof(base), "%s", name.text != nullptr ? name.text : "");
    // Cuts at the last underscore: "GT_Red_02" gives "GT_Red.ini". A name whose only underscore
    // comes first, such as "_02", stays whole, since cutting it would leave nothing.
    char *cut = std::strrchr(base, '_');
    if (cut != nullptr && cut != base) {
        *cut = 0;
    }
    std::snprintf(out, CAR_SCRIPT_NAME + 5, "%s.ini", base);
}

// ---- reading and writing ----

// The script of the car's model in the folder; false, logged, for a name that may not
// become a file name.
bool cCar::ScriptPath(const char *caller, const char *folder, char *path) const
{
    char file[CAR_SCRIPT_NAME + 5];
    GetScriptFileName(file);
    char bare[CAR_SCRIPT_NAME + 5];
    // A dot is not among the permitted characters, so the extension comes off before the name is
    // tested.
    StripExt(bare, file);
    if (!IsSafeModelName(bare) || folder == nullptr) {
        myprintf(0, "%s: %s is not a vehicle script name", caller, file);
        return false;
    }
    std::snprintf(path, kPathSize, "%s", MakeFilename(folder, file));
    return true;
}

// Looks in the given folder, then for the same file name in the "Default" folder. The script
// resource is released again once the part is read.
bool cCar::LoadScript(const char *folder, uint32_t part)
{
    char path[kPathSize];
    if (!ScriptPath("LoadScript", folder, path)) {
        return false;
    }
    if (!FileExists(path)) {
        char fallback[kPathSize];
        if (GetVehiculeFolder(fallback, sizeof(fallback), "Default") == nullptr ||
            !ScriptPath("LoadScript", fallback, path)) {
            return false;
        }
    }
    // The scope operator is needed because the member of the same name hides the global function.
    auto *script = ::LoadScript(path, 0, nullptr, 0);
    if (script == nullptr) {
        return false;
    }
    // The readers cast user1 back to cObject, so the pointer must be converted to that base before
    // it becomes an integer. A plain this could hold a different address.
    script->user1 = reinterpret_cast<uintptr_t>(static_cast<cObject *>(this));
    ReadPart(script, part);
    RemoveResource(&script->resource);
    return true;
}

bool cCar::SaveScript(const char *folder, uint32_t part)
{
    char path[kPathSize];
    if (!ScriptPath("SaveScript", folder, path)) {
        return false;
    }
    // A new file starts as an empty text; an existing one keeps its other sections.
    static const char kEmpty[] = "";
    auto *script = FileExists(path) ? ::LoadScript(path, 0, nullptr, 0) : ::LoadScript(path, 0, kEmpty, 0);
    if (script == nullptr) {
        return false;
    }
    // Stays false unless the script was both opened for writing and finished. The resource is
    // released in either case.
    bool saved = false;
    if (StartWriteScript(script, "Handlers") != nullptr) {
        script->user1 = reinterpret_cast<uintptr_t>(static_cast<cObject *>(this));
        WritePart(script, part);
        saved = FinishWriteScript(script);
    }
    RemoveResource(&script->resource);
    return saved;
}

// Part 0 is the presentation, and any other value reads the mechanics.
void cCar::ReadPart(t_Script *script, uint32_t part)
{
    if (part == CAR_PRESENTATION) {
        input.ReadScript(script, this);
        sound.ReadScript(script);
        effects.RegisterScriptCommands(script);
        // The lap table has no command of its own here; it is allocated along with the
        // presentation.
        racestate.AllocateLapTable();
        cardisplay.ReadScript(script);
        hud.ReadScript(script, this);
        return;
    }
    motor.ReadScript(script, "MOTOR");
    jet.ReadScript(script, "JET");
    gearbox.ReadScript(script);
    mechanics.ReadScript(script);
    if (body != nullptr) {
        body->ReadScript(script, this);
    }
}

void cCar::WritePart(t_Script *script, uint32_t part)
{
    if (part == CAR_PRESENTATION) {
        input.WriteScript(script);
        sound.WriteScript(script);
        effects.WriteScript(script);
        cardisplay.script.Write(script, "DISPLAY");
        hud.WriteScript(script);
        return;
    }
    motor.WriteScript(script, "MOTOR");
    jet.WriteScript(script, "JET");
    gearbox.WriteScript(script);
    // The mechanics are written in two halves so that the transmission's commands land between
    // them.
    mechanics.WriteChassis(script);
    mechanics.transmission.WriteScript(script);
    mechanics.WriteRest(script);
    // A body without mass adds no commands of its own.
    if (body != nullptr && body->mass > 0.0f) {
        body->WriteScript(script);
    }
}

// Reads both parts from one script in a single pass, in a different order from ReadPart: the
// mechanics come between the input and the sound. It also clears the elimination state, which
// loading a single part leaves alone.
void cCar::RegisterScriptCommands(t_Script *script)
{
    script->user1 = reinterpret_cast<uintptr_t>(static_cast<cObject *>(this));
    input.ReadScript(script, this);
    motor.ReadScript(script, "MOTOR");
    jet.ReadScript(script, "JET");
    gearbox.ReadScript(script);
    mechanics.ReadScript(script);
    sound.ReadScript(script);
    effects.RegisterScriptCommands(script);
    racestate.AllocateLapTable();
    cardisplay.ReadScript(script);
    hud.ReadScript(script, this);
    elimination = 0;
    gameover = 0;
}

// Keeps the order of RegisterScriptCommands, with the mechanics between the input and the sound,
// so writing the two parts one after the other would not give the same sequence.
void cCar::WriteScript(t_Script *script)
{
    input.WriteScript(script);
    WritePart(script, CAR_MECHANICS);
    sound.WriteScript(script);
    effects.WriteScript(script);
    cardisplay.script.Write(script, "DISPLAY");
    hud.WriteScript(script);
}
