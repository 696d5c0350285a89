// Track information files: the writer of version 1010 and the reader of 1010, 1009 and
// 1008. Every count, record size and name length is checked against the bytes left.
#include <cstring>
#include <string>
#include <vector>
#include "exec/byteorder.h"
#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/rfile.h"
#include "track/internal.h"

using namespace trackint;

namespace {

// ---- writing ---------------------------------------------------------------------------------

struct T_TTI_WRITER {
    // The whole file is gathered here in memory and written in one go. The order of the calls is
    // the file's layout, so a change in them needs the same change in T_TTI_READER and the
    // functions using it.
    std::vector<uint8_t> bytes;

    void U16(uint16_t v)
    {
        uint8_t b[2];
        PutLe16(b, v);
        bytes.insert(bytes.end(), b, b + 2);
    }
    void U32(uint32_t v)
    {
        uint8_t b[4];
        PutLe32(b, v);
        bytes.insert(bytes.end(), b, b + 4);
    }
    // Copies the bits of the float, so the value comes back exactly.
    void F32(float v)
    {
        uint32_t w;
        std::memcpy(&w, &v, 4);
        U32(w);
    }
    // As WriteStrStruct stores it: the size with the end, then the bytes; 0 for no text.
    void Text(const STRING &s)
    {
        if (s.text == nullptr) {
            U32(0);
            return;
        }
        // "Road" is stored as size 5, four letters and a zero byte, 9 bytes in all.
        const uint32_t size = uint32_t(std::strlen(s.text)) + 1;
        U32(size);
        bytes.insert(bytes.end(), s.text, s.text + size);
    }
    // 24 bytes: two 16-bit values and five floats, in the order in which T_TTI_READER::Config
    // takes them apart.
    void Config(const T_SPEED_CONFIG &c)
    {
        U16(c.flags);
        U16(c.type);
        F32(c.minspeed);
        F32(c.maxspeed);
        F32(c.anglegain);
        F32(c.madness);
        F32(c.brakingpower);
    }
};

void WriteTrack(T_TTI_WRITER &w, T_TRACK *track)
{
    w.Text(track->name);
    w.Config(track->config);
    const uint32_t points = GetTrackPointCount(track);
    w.U32(points);
    // Stored with the count so that a reader expecting another record size can still step over the
    // block.
    w.U32(TTI_POINT_RECORD);
    for (uint32_t i = 0; i < points; i++) {
        const T_TRACK_INFO *p = GetTrackPoint(track, i);
        // A linked point saves its live target; one without a link writes back the code and index
        // it was loaded with, so a link that found no target survives a save.
        w.U32(p->alternatetrack != nullptr ? p->alternatetrack->code : p->alternatecode);
        w.U32(p->alternatepoint != nullptr ? p->alternatepoint->index : p->alternateindex);
        w.F32(p->recordedspeed);
        w.F32(p->recordedlateral);
    }
    const uint32_t turns = GetTrackTurnCount(track);
    w.U32(turns);
    w.U32(SPEED_CONFIG_FILE_SIZE);
    for (uint32_t i = 0; i < turns; i++) {
        w.Config(GetTrackTurn(track, i)->config);
    }
    // The names follow all the configurations instead of alternating with them, and ReadTurns
    // depends on that.
    for (uint32_t i = 0; i < turns; i++) {
        w.Text(GetTrackTurn(track, i)->name);
    }
}

// ".tti" behind a name whose last component has no extension.
std::string FileName(const char *name)
{
    // A null name is taken as empty, since a std::string must not be built from null.
    std::string path = name != nullptr ? name : "";
    if (!ExtensionExists(path.c_str())) {
        path += ".tti";
    }
    return path;
}

// ---- reading ---------------------------------------------------------------------------------

struct T_TTI_READER {
    // Borrowed: the reader moves through the stream but leaves closing it to the caller.
    T_RFILE *stream;
    const char *file;

    // Takes 64 bits so that a count times a record size, both from the file, cannot wrap to a
    // small number and pass.
    bool Has(uint64_t count) const { return count <= RFileRemaining(stream); }
    bool Bytes(void *dest, uint32_t count)
    {
        // Checked before reading, so a failure consumes nothing and leaves the destination
        // untouched.
        if (!Has(count)) {
            return false;
        }
        ReadStruct(stream, dest, count);
        return true;
    }
    bool U32(uint32_t *v)
    {
        uint8_t b[4];
        if (!Bytes(b, 4)) {
            return false;
        }
        *v = Le32(b);
        return true;
    }
    bool Skip(uint64_t count)
    {
        if (!Has(count)) {
            return false;
        }
        stream->cursor += uintptr_t(count);
        return true;
    }
    bool Config(T_SPEED_CONFIG *c)
    {
        uint8_t b[SPEED_CONFIG_FILE_SIZE];
        // Read into a buffer first, so the configuration is changed only when all its bytes are
        // there.
        if (!Bytes(b, SPEED_CONFIG_FILE_SIZE)) {
            return false;
        }
        c->flags = Le16(b);
        c->type = Le16(b + 2);
        float *fields[5] = {&c->minspeed, &c->maxspeed, &c->anglegain, &c->madness, &c->brakingpower};
        for (uint32_t i = 0; i < 5; i++) {
            const uint32_t w = Le32(b + 4 + 4 * i);
            std::memcpy(fields[i], &w, 4);
        }
        return true;
    }
    // A name of at most TTI_MAX_NAME bytes, always ended; the extra byte of 1009 skipped.
    bool Name(char *out, uint32_t version)
    {
        uint32_t size;
        out[0] = 0;
        // The size includes the end byte, so up to 256 bytes are allowed, and the caller's buffer
        // must hold that many.
        if (!U32(&size) || size > TTI_MAX_NAME + 1 || !Bytes(out, size)) {
            return false;
        }
        // The last stored byte is overwritten with the end, whatever the file held there. A size
        // of 0 gives an empty name.
        out[size > 0 ? size - 1 : 0] = 0;
        out[TTI_MAX_NAME] = 0;
        return version != TTI_VERSION_EXTRA_BYTE || Skip(1);
    }
    bool Count(uint32_t *count, uint32_t recordsize)
    {
        // Also makes sure that the records fit into the bytes left, so a caller can allocate by
        // the count.
        return U32(count) && *count <= TTI_MAX_POINTS && Has(uint64_t(*count) * recordsize);
    }
};

// Point records of 1009 and 1010: kept only when the size and count match the track.
bool ReadPoints(T_TTI_READER &r, T_TRACK *track, const char *name)
{
    uint32_t count, size;
    if (!r.U32(&count) || !r.U32(&size) || count > TTI_MAX_POINTS || !r.Has(uint64_t(count) * size)) {
        return false;
    }
    const uint32_t points = GetTrackPointCount(track);
    // A mismatch is no failure: the track keeps the point values it has, the block is skipped and
    // the turns behind it are still read.
    if (size != TTI_POINT_RECORD || count != points) {
        if (size != TTI_POINT_RECORD) {
            myprintf(2, "File %s : Could not load points, Track Info struct has changed", name);
        } else {
            myprintf(2, "File %s : Could not load points, number of points changed %lu -> %lu", name,
                     static_cast<unsigned long>(points), static_cast<unsigned long>(count));
        }
        return r.Skip(uint64_t(count) * size);
    }
    // One read for the block: a direct stream seeks for every read.
    std::vector<uint8_t> block(size_t(count) * TTI_POINT_RECORD);
    // The size is known to match here, so the block holds exactly one record for each point of the
    // track.
    if (count != 0 && !r.Bytes(block.data(), uint32_t(block.size()))) {
        return false;
    }
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t *b = block.data() + size_t(i) * TTI_POINT_RECORD;
        T_TRACK_INFO *p = GetTrackPoint(track, i);
        p->alternatecode = Le32(b);
        p->alternateindex = Le32(b + 4);
        const uint32_t speed = Le32(b + 8), lateral = Le32(b + 12);
        std::memcpy(&p->recordedspeed, &speed, 4);
        std::memcpy(&p->recordedlateral, &lateral, 4);
        // The old links must go, because WriteTrack prefers a link to the code and would save the
        // old target over the one just loaded.
        p->alternatetrack = nullptr;
        p->alternatepoint = nullptr;
    }
    return true;
}

// The turn configurations, then their names; each goes to the track's turn of that name.
bool ReadTurns(T_TTI_READER &r, T_TRACK *track, const char *name, uint32_t version)
{
    uint32_t count, size = SPEED_CONFIG_FILE_SIZE;
    // Version 1008 stores no record size, so the fixed one is used and only the count is read.
    if (version == TTI_VERSION_OLD) {
        size = TTI_OLD_TURN_RECORD;
        if (!r.Count(&count, size)) {
            return false;
        }
    } else if (!r.U32(&count) || !r.U32(&size) || count > TTI_MAX_POINTS || !r.Has(uint64_t(count) * size)) {
        return false;
    } else if (size != SPEED_CONFIG_FILE_SIZE) {
        // Unlike a mismatch of the points, this counts as a failure and ends the reading of the
        // file.
        myprintf(2, "File %s : Could not load turns, Speed Config struct has changed", name);
        return false;
    }
    // The configurations wait here, because the names that tell where they belong come after all
    // of them.
    std::vector<T_SPEED_CONFIG> configs(count);
    for (uint32_t i = 0; i < count; i++) {
        // An old turn record is longer than a configuration: its front is read as one and the rest
        // skipped. In newer versions there is nothing to skip.
        if (!r.Config(&configs[i]) || !r.Skip(size - SPEED_CONFIG_FILE_SIZE)) {
            return false;
        }
    }
    char turnname[TTI_MAX_NAME + 1];
    for (uint32_t i = 0; i < count; i++) {
        // Read even when the track has no such turn, to stay in step with the file. If a name
        // fails, turns already matched keep their new settings.
        if (!r.Name(turnname, version)) {
            return false;
        }
        if (T_TURN *turn = FindTurnByName(track, turnname)) {
            turn->config = configs[i];
        }
    }
    return true;
}

bool ReadTrackBlock(T_TTI_READER &r, T_TRACK *track, const char *name, uint32_t version)
{
    T_SPEED_CONFIG config;
    if (!r.Config(&config)) {
        return false;
    }
    // Set before the points and turns are read, so it stays in place when one of them fails.
    track->config = config;
    if (version == TTI_VERSION_OLD) {
        uint32_t count;
        // Old point records are stepped over; the track's recorded values stay as they are.
        if (!r.Count(&count, TTI_OLD_POINT_RECORD) || !r.Skip(uint64_t(count) * TTI_OLD_POINT_RECORD)) {
            return false;
        }
    } else if (!ReadPoints(r, track, name)) {
        return false;
    }
    return ReadTurns(r, track, name, version);
}

}  // namespace

bool SaveTrackInfoFile(T_TABLE *tracks, const char *name)
{
    const std::string path = FileName(name);
    T_TTI_WRITER w;
    const uint32_t count = GetTrackCount(tracks);
    w.U32(TTI_VERSION);
    w.U32(count);
    for (uint32_t t = 0; t < count; t++) {
        // All tracks are serialized before the file is opened, so nothing is half written when the
        // opening fails.
        WriteTrack(w, GetTrack(tracks, t));
    }
    T_RFILE *stream = ROpen(path.c_str(), "wp", 0, 0);
    if (stream == nullptr) {
        myprintf(0, "SaveTrackInfoFile: Could not open %s", path.c_str());
        return false;
    }
    WriteStruct(stream, w.bytes.data(), uint32_t(w.bytes.size()));
    // Cleared right before the close, so the result returned below reflects what RClose reports
    // and not an error left by an earlier call.
    _ExecBase.lastfileerror = RERR_NONE;
    RClose(stream);
    return _ExecBase.lastfileerror == RERR_NONE;
}

bool LoadTrackInfoFile(T_TABLE *tracks, const char *name)
{
    const std::string path = FileName(name);
    T_RFILE *stream = ROpen(path.c_str(), "rp", 0, 0);
    // A file that cannot be opened is reported by the return value alone, without a message.
    if (stream == nullptr) {
        return false;
    }
    const bool read = ReadTrackInfoStream(tracks, stream, path.c_str());
    RClose(stream);
    return read;
}

bool ReadTrackInfoStream(T_TABLE *tracks, T_RFILE *stream, const char *name)
{
    T_TTI_READER r = {stream, name};
    uint32_t version, count;
    if (!r.U32(&version) || !r.U32(&count)) {
        myprintf(1, "LoadTrackInfoFile: %s is too short", name);
        return false;
    }
    // Checked before the track count is used, since the layout of everything behind the header
    // depends on the version.
    if (version < TTI_VERSION_OLD || version > TTI_VERSION) {
        myprintf(1, "LoadTrackInfoFile: %s has version %u", name, unsigned(version));
        return false;
    }
    if (count > TTI_MAX_TRACKS) {
        myprintf(1, "LoadTrackInfoFile: %s holds %u tracks", name, unsigned(count));
        return false;
    }
    bool all = true;
    char trackname[TTI_MAX_NAME + 1];
    for (uint32_t t = 0; t < count; t++) {
        // Without a whole name the start of the block is unknown, so nothing further can be read.
        // Tracks read before it keep their values.
        if (!r.Name(trackname, version)) {
            myprintf(1, "LoadTrackInfoFile: %s is damaged at track %u", name, unsigned(t));
            return false;
        }
        // Matched by name, so the order of the tracks in the file need not be that of the table.
        T_TRACK *track = FindTrackByName(tracks, trackname);
        if (track == nullptr) {
            // Read into a blank record and dropped: the file's later tracks still align.
            T_TRACK blank;
            InitTrack(&blank);
            const bool read = ReadTrackBlock(r, &blank, trackname, version);
            // Freed before the result is looked at, so both outcomes release it.
            FreeTrack(&blank);
            if (!read) {
                myprintf(1, "LoadTrackInfoFile: %s is damaged in track %s", name, trackname);
                return false;
            }
            continue;
        }
        const bool read = ReadTrackBlock(r, track, trackname, version);
        // Computed before the result is checked: a block that broke off may already have changed
        // the configuration or some turns, and the speeds must follow these.
        CalcTrackSpeeds(track);
        if (!read) {
            myprintf(1, "LoadTrackInfoFile: %s stops in track %s", name, trackname);
            all = false;
            // The position behind a broken block is unknown, so the tracks after it are not read
            // and keep their settings.
            break;
        }
    }
    return all;
}
