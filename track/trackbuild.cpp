// BuildWorldTracks: the TRACK and SECTION user properties of the scene's objects into the
// world's tracks, then the world's ".tti" read or written.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "platform/files.h"
#include "platform/overlay.h"
#include "track/internal.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "vision/userprops.h"

using namespace trackint;

// One key table serves both the TRACK and the SECTION run, so each handler also receives keys
// meant for the other; those end in the default case of ApplySpeedConfigKey and change nothing.
// The null row marks the end, as no count is passed along.
const T_SCRIPT_COMMAND TrackPropCommands[] = {
    {"TRACK", TRACKKEY_TRACK, 1},
    {"PRIO", TRACKKEY_PRIO, 1},
    {"KILL", TRACKKEY_KILL, 1},
    {"NAME", TRACKKEY_NAME, 1},
    {"TYPE", TRACKKEY_TYPE, 1},
    {"MIN_SPEED", TRACKKEY_MIN_SPEED, 1},
    {"MAX_SPEED", TRACKKEY_MAX_SPEED, 1},
    {"MADNESS", TRACKKEY_MADNESS, 1},
    {"BRAKING_POWER", TRACKKEY_BRAKING_POWER, 1},
    {"IGNORE_SKILL", TRACKKEY_IGNORE_SKILL, 1},
    {"AIM_IDEAL_TRAJ", TRACKKEY_AIM_IDEAL_TRAJ, 1},
    {"USE_BOOST", TRACKKEY_USE_BOOST, 1},
    {"USE_HANDBRAKE", TRACKKEY_USE_HANDBRAKE, 1},
    {nullptr, 0, 0},
};

namespace {

constexpr char kSource[] = "Track";

// What the handlers share while one world is built. Each path's track index is kept here,
// not in the object: the object's user data belongs to its collision geometry.
struct T_TRACK_BUILD {
    T_TABLE *tracks;
    // Filled by the TRACK run and searched by the SECTION run to find the track a section belongs
    // to.
    std::vector<std::pair<t_object *, uint32_t>> paths;
    // The entries own their turns through raw pointers; ClearSections has to release them.
    std::vector<T_TRACK_SECTION> sections;
    // Set again before each call of ReadSpeedConfigKey, so a pointer from an earlier key is not
    // used after the track table has grown.
    T_SPEED_CONFIG *target;          // of the speed keys
    // An index and not a pointer, because the vector may move its entries when it grows.
    int32_t current;                 // index of the current section, -1 for none
};

T_TRACK_BUILD *BuildOf(t_sList *params)
{
    // The word is the address of the local variable in BuildWorldTracks, so it is valid only while
    // that function runs the property sections.
    return reinterpret_cast<T_TRACK_BUILD *>(GetUserPropWord(params));
}

const char *ObjectName(const t_object *object)
{
    const char *name = object->resource.resource.node.name;
    return name != nullptr ? name : "";
}

// The index of the path's track, or -1 when the object is no track path.
int64_t PathTrack(const T_TRACK_BUILD &build, const t_object *object)
{
    for (const auto &p : build.paths) {
        if (p.first == object) {
            // The 64-bit result keeps -1 apart from every 32-bit index.
            return p.second;
        }
    }
    return -1;
}

// A fresh entry at the table's end; the table grows by one entry when full.
T_TRACK *AppendTrack(T_TABLE *tracks)
{
    // A table of capacity n holds n - 1 entries.
    if (tracks->used + 1 >= tracks->capacity && !ResizeTable(tracks, tracks->capacity == 0 ? 2 : 1)) {
        // The caller reports the failure and records no path, so the object's later keys find no
        // track and are dropped.
        return nullptr;
    }
    // From capacity 0 the first call grows the table to 2, which holds one entry. The next call
    // finds 1 + 1 >= 2 and grows it to 3.
    return static_cast<T_TRACK *>(NewTableEntry(tracks, 1));
}

void FreeSection(T_TRACK_SECTION &section)
{
    if (section.turn != nullptr) {
        // The name goes first because its pointer lives inside the turn that is freed next.
        FreeString(&section.turn->name);
        FreeMem(section.turn, sizeof(T_TURN));
        section.turn = nullptr;
    }
}

void ClearSections(T_TRACK_BUILD &build)
{
    for (T_TRACK_SECTION &s : build.sections) {
        FreeSection(s);
    }
    // Clearing the vector alone would lose the turns, since its entries hold plain pointers.
    build.sections.clear();
}

std::string InstallRoot()
{
    const char *root = _ResourceBase.rootpath.text;
    return root != nullptr && root[0] != 0 ? platform::HostPath(root) : std::string();
}

// The overlay copy when the file is there, else the content file.
std::string ReadPlace(const char *name)
{
    const std::string host = platform::HostPath(name);
    // A name without a host path is passed on unchanged, so the load is still tried with it.
    return host.empty() ? std::string(name) : platform::SystemPathOf(platform::PlaceReadFile(host, InstallRoot()));
}

// Finds the content path first, then the place where a write for it may go, which can be the
// content file itself or a copy elsewhere. If either step gives nothing, the failure is logged and
// nothing is written.
void WriteWorldTrackInfo(T_TABLE *tracks, const char *name)
{
    const std::string content = platform::HostPath(name);
    const std::string place = content.empty() ? std::string() : platform::PlaceWrittenFile(content, InstallRoot());
    if (place.empty()) {
        myprintf(0, "BuildWorldTracks: Could not write %s", name);
        return;
    }
    // A failed save says so itself.
    if (!SaveTrackInfoFile(tracks, platform::SystemPathOf(place).c_str())) {
        // Leaving here keeps an existing overlay copy, which would otherwise be removed although
        // nothing newer was written.
        return;
    }
    // Written in the content folder: an older overlay copy would otherwise be read first.
    if (place == content) {
        const std::string mirror = platform::OverlayPathOf(content, InstallRoot());
        if (!mirror.empty() && platform::IsReadableFile(mirror)) {
            platform::RemoveFile(mirror);
        }
    }
}

}  // namespace

// ---- the build -----------------------------------------------------------------------------

bool GetWorldTrackInfoName(const t_scene *scene, char *out, uint32_t size)
{
    // Returns false, with the output untouched, when the scene has no name, the bare name is empty
    // or the buffer is too small.
    const char *name = scene->resource.resource.node.name;
    if (name == nullptr || name[0] == 0) {
        return false;
    }
    // The bare name: a scene named with its extension must not get its own file replaced.
    std::vector<char> bare(std::strlen(name) + 1);
    StripPathAndExt(bare.data(), name);
    std::string folder = scene->folder.text != nullptr ? scene->folder.text : "";
    // Trailing separators go so that exactly one is put back: the folder "Worlds\City\" and the
    // scene "Old" give "Worlds\City\Old.tti".
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) {
        folder.pop_back();
    }
    const std::string path = (folder.empty() ? std::string() : folder + "\\") + bare.data() + ".tti";
    // The terminating zero needs a place too, so a buffer of 1024 takes a path of at most 1023
    // characters.
    if (bare[0] == 0 || path.size() + 1 > size) {
        return false;
    }
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

// Builds the tracks from the scene in a fixed order: paths, sections, turns, track information
// file, links, and last the removal of killed objects. Each step uses what the earlier ones left
// in the table or in the build record.
void BuildWorldTracks(t_scene *scene, T_TABLE *tracks)
{
    // Old contents are freed as tracks only when the entry size says that they are tracks; another
    // record type must not be walked as T_TRACK.
    if (tracks->data != nullptr && tracks->entrysize == sizeof(T_TRACK)) {
        FreeWorldTracks(tracks);
    }
    InitTable(tracks, sizeof(T_TRACK));
    T_TRACK_BUILD build = {tracks, {}, {}, nullptr, -1};
    const uintptr_t word = reinterpret_cast<uintptr_t>(&build);
    RunSceneUserPropSection(&scene->root.resource.children, "TRACK", TrackPropCommands, TrackPropHandler, word);
    // Runs after the whole TRACK run, because a section is accepted only when its parent is
    // already listed in build.paths.
    RunSceneUserPropSection(&scene->root.resource.children, "SECTION", TrackPropCommands, SectionPropHandler, word);
    const uint32_t count = GetTrackCount(tracks);
    for (uint32_t t = 0; t < count; t++) {
        std::vector<T_TRACK_SECTION> own;
        for (const T_TRACK_SECTION &s : build.sections) {
            if (s.track == t) {
                // The copy shares its turn pointer with build.sections, which stays responsible
                // for freeing it.
                own.push_back(s);
            }
        }
        T_TRACK *track = GetTrack(tracks, t);
        if (!own.empty()) {
            BuildTrackTurns(own.data(), uint32_t(own.size()), track);
        }
        // Detection runs for each track, with or without sections, and comes after the turns the
        // scene declares.
        DetectTrackTurns(track);
    }
    char name[1024];
    if (GetWorldTrackInfoName(scene, name, sizeof(name))) {
        const bool loaded = LoadTrackInfoFile(tracks, ReadPlace(name).c_str());
        // The ends are linked by position, whether or not the file could be read.
        LinkAlternateTracks(tracks, false);
        if (!loaded) {
            // A damaged file counts as not read, just like a missing one, so it is written anew
            // from the values the tracks hold now.
            WriteWorldTrackInfo(tracks, name);
            // Only a file read gives the tracks their speeds: a first run needs them too.
            for (uint32_t t = 0; t < count; t++) {
                CalcTrackSpeeds(GetTrack(tracks, t));
            }
        }
    } else {
        myprintf(1, "BuildWorldTracks: The scene has no name for its track information file");
        LinkAlternateTracks(tracks, false);
    }
    // Comes after everything that needs the path and box objects. The object pointers in the build
    // record may be stale from here on; ClearSections touches only the turns.
    RemoveKilledObjects(&scene->root);
    ClearSections(build);
}

// ---- user-property handlers -------------------------------------------------------------

void TrackPropHandler(uint32_t code, t_sList *params)
{
    t_object *object = GetUserPropObject(params);
    T_TRACK_BUILD *build = BuildOf(params);
    if (object == nullptr || build == nullptr || code == USERPROP_END) {
        return;
    }
    if (code == USERPROP_START) {
        T_TRACK *track = AppendTrack(build->tracks);
        if (track == nullptr) {
            myprintf(0, "TrackPropHandler: No room for the track of %s", ObjectName(object));
            return;
        }
        InitTrack(track);
        // The new entry is the last one, so its index is the count less one.
        const uint32_t index = GetTrackCount(build->tracks) - 1;
        track->index = index;
        build->paths.push_back({object, index});
        BuildTrackPoints(track, object);
        return;
    }
    const int64_t index = PathTrack(*build, object);
    if (index < 0) {
        return;
    }
    // Looked up again by index for each key, since later paths can make the table grow.
    T_TRACK *track = GetTrack(build->tracks, uint32_t(index));
    if (code == TRACKKEY_NAME) {
        t_sNode *cursor = params->head;
        AllocString(GetStringParam(&cursor), &track->name);
        // The code is derived from the name and must change with it, as look-ups by code and the
        // links kept in files depend on it.
        track->code = GetTrackNameCode(track->name.text);
        return;
    }
    if (code == TRACKKEY_PRIO) {
        return;
    }
    build->target = &track->config;
    ReadSpeedConfigKey(code, params);
}

void SectionPropHandler(uint32_t code, t_sList *params)
{
    t_object *box = GetUserPropObject(params);
    T_TRACK_BUILD *build = BuildOf(params);
    if (box == nullptr || build == nullptr || code == USERPROP_END) {
        return;
    }
    if (code == USERPROP_START) {
        // Cleared before any check, so that the keys of a skipped section are dropped instead of
        // changing the section before it.
        build->current = -1;
        const t_object *parent = reinterpret_cast<const t_object *>(box->resource.parent);
        const int64_t track = parent != nullptr ? PathTrack(*build, parent) : -1;
        if (track < 0) {
            ReportUserPropErrorF(kSource, "SectionPropHandler: Section %s is not the child of a track path, skipped",
                                 ObjectName(box));
            return;
        }
        T_TURN *turn = static_cast<T_TURN *>(AllocMemC(sizeof(T_TURN)));
        if (turn == nullptr) {
            myprintf(0, "SectionPropHandler: Could not allocate the turn of %s", ObjectName(box));
            return;
        }
        InitTurn(turn);
        // The range starts inverted, first 10000 and last 0, so it holds no point until it is set.
        turn->first = turn->entry = 10000;
        turn->exit = turn->last = 0;
        // The box's name becomes the turn's name, by which a track information file finds its turn
        // again; renaming the box loses the stored settings.
        AllocString(ObjectName(box), &turn->name);
        CalcSectionBoxExtents(box);
        build->sections.push_back({turn, uint32_t(track), box});
        build->current = int32_t(build->sections.size() - 1);
        return;
    }
    if (build->current < 0) {
        return;
    }
    T_TURN *turn = build->sections[size_t(build->current)].turn;
    if (code == TRACKKEY_TYPE) {
        // The order must match the SECTION_ values, because the position is stored as the type:
        // "LOOP" is at 3, which is SECTION_LOOP. Text that matches none leaves the type as it was.
        static const char *const types[] = {"STRAIGHT", "TURN", "JUMP", "LOOP", "SLOPE"};
        t_sNode *cursor = params->head;
        const char *text = GetStringParam(&cursor);
        for (uint16_t i = 0; i < 5; i++) {
            if (StrEqualNoCase(text, types[i])) {
                turn->config.type = i;
            }
        }
        return;
    }
    build->target = &turn->config;
    ReadSpeedConfigKey(code, params);
}

void ReadSpeedConfigKey(uint32_t code, t_sList *params)
{
    T_TRACK_BUILD *build = BuildOf(params);
    if (build != nullptr && build->target != nullptr) {
        ApplySpeedConfigKey(build->target, code, params);
    }
}

void ApplySpeedConfigKey(T_SPEED_CONFIG *config, uint32_t code, t_sList *params)
{
    t_sNode *cursor = params->head;
    uint16_t bit = 0;
    switch (code) {
        case TRACKKEY_MIN_SPEED: config->minspeed = GetFloatParam(&cursor); return;
        case TRACKKEY_MAX_SPEED: config->maxspeed = GetFloatParam(&cursor); return;
        case TRACKKEY_MADNESS: config->madness = GetFloatParam(&cursor); return;
        case TRACKKEY_BRAKING_POWER: config->brakingpower = GetFloatParam(&cursor); return;
        case TRACKKEY_IGNORE_SKILL: bit = TRACKF_IGNORE_SKILL; break;
        case TRACKKEY_AIM_IDEAL_TRAJ: bit = TRACKF_AIM_IDEAL; break;
        case TRACKKEY_USE_BOOST: bit = TRACKF_USE_BOOST; break;
        case TRACKKEY_USE_HANDBRAKE: bit = TRACKF_USE_HANDBRAKE; break;
        default: return;
    }
    // Any value but 0 sets the bit and 0 clears it, leaving the others alone: flags 0x0002 with
    // USE_BOOST 1 become 0x0082, and AIM_IDEAL_TRAJ 0 then makes them 0x0080.
    config->flags = GetIntParam(&cursor) != 0 ? uint16_t(config->flags | bit) : uint16_t(config->flags & ~bit);
}
