// Spatial sounds and sources, and their four resource types.
#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "exec/log.h"
#include "exec/memory.h"
#include "spatial/spatial.h"
#include "vision/visionbase.h"

T_SPATIAL_BASE _SpatialBase;

// An entry's members are sounds and sources alike: the walker's plan reads x, y, z at one place.
static_assert(offsetof(t_Sound, position) + offsetof(T_SPATIAL_POSITION, x) == offsetof(t_Source, x));

const int32_t spat_handler[SPATIAL_EFFECTS][4] = {
    {3, -0x7fff, 0x7fff, 0},          // Dir: direction x, y, z
    {2, 0, 0x7fffffff, 1},            // Dist: reference, maximum distance (m)
    {1, 0, 0x4000, 0x4000},           // Doppler: factor Q14
    {1, 0, 0x3fff, 0x2000},           // Rev: send
    {1, 0, 0x3fff, 0x2000},           // RevInd: send, made up for the distance
    {0, 0, 0, 0},                     // Mono
    {0, 0, 0, 0},                     // Stereo
    {0, 0, 0, 0},                     // Surround
    {0, 0, 0, 0},                     // Super Surround
};

const char *const spatial_effect_names[SPATIAL_EFFECTS] = {
    "Dir", "Dist", "Doppler", "Rev", "RevInd", "Mono", "Stereo", "Surround", "Super Surround",
};

namespace {

template <typename T>
T *Made() {
    return static_cast<T *>(AllocMemC(sizeof(T)));
}

void IdentityMatrix(FMATRIX *m) {
    std::memset(m, 0, sizeof(*m));
    m->m[0] = m->m[5] = m->m[10] = m->m[15] = 1.0f;
}

template <typename T, typename Fill>
uintptr_t Command(uint32_t command, T_HANDLER_BLOCK *block, Fill fill, void (*close)(T *)) {
    switch (command) {
    case RCMD_CREATE: {
        T *record = Made<T>();
        if (record != nullptr) {
            fill(record, block->argument);
        }
        return reinterpret_cast<uintptr_t>(record);
    }
    case HCMD_INIT:
        return block->object;
    case RCMD_CLOSE:
        close(reinterpret_cast<T *>(block->argument));
        return 0;
    case RCMD_LOCK:
        return 1;
    default:
        return 0;
    }
}

void FreeMember(t_Node *node) {
    SubNode(node);
    FreeMem(node, sizeof(T_SPATIAL_MEMBER));
}

template <typename F>
void EachNode(t_List &list, F f) {
    for (t_Node *n = list.head; n != nullptr && n->succ != nullptr;) {
        t_Node *next = n->succ;
        f(n);
        n = next;
    }
}

// A sound or source going away: no entry keeps it as a member, no source plays it.
void ForgetRecord(void *record) {
    EachNode(_SpatialBase.entries, [&](t_Node *n) {
        EachNode(reinterpret_cast<T_SPATIAL_ENTRY *>(n)->members, [&](t_Node *m) {
            if (reinterpret_cast<T_SPATIAL_MEMBER *>(m)->record == record) {
                FreeMember(m);
            }
        });
    });
    EachNode(_SpatialBase.sources, [&](t_Node *n) {
        auto *source = reinterpret_cast<t_Source *>(n);
        uint16_t kept = 0;
        for (uint32_t i = 0; i < source->count; ++i) {
            if (source->sounds[i] != record) {
                source->sounds[kept++] = source->sounds[i];
            }
        }
        source->count = kept;
        source->start = kept > 0 ? uint16_t(std::min<uint32_t>(source->start, kept - 1u)) : 0;
    });
}

uintptr_t EntryCommand(t_Handler *, uint32_t command, T_HANDLER_BLOCK *block) {
    return Command<T_SPATIAL_ENTRY>(
        command, block,
        [](T_SPATIAL_ENTRY *e, uintptr_t) {
            IdentityMatrix(&e->matrix);
            e->interaural = 180;
            InitList(&e->members, nullptr, FreeMember, 0);
        },
        [](T_SPATIAL_ENTRY *e) {
            EmptyList(&e->members, 0);
            FreeMem(e, sizeof(*e));
        });
}

uintptr_t RoomCommand(t_Handler *, uint32_t command, T_HANDLER_BLOCK *block) {
    return Command<T_SPATIAL_ROOM>(
        command, block, [](T_SPATIAL_ROOM *r, uintptr_t) { IdentityMatrix(&r->matrix); },
        [](T_SPATIAL_ROOM *r) {
            if (_SpatialBase.room == r) {
                _SpatialBase.room = nullptr;
            }
            FreeMem(r, sizeof(*r));
        });
}

// A sound made with its sample (the argument, or none).
uintptr_t SoundCommand(t_Handler *, uint32_t command, T_HANDLER_BLOCK *block) {
    return Command<t_Sound>(
        command, block,
        [](t_Sound *s, uintptr_t sample) {
            IdentityMatrix(&s->position.matrix);
            s->sample = reinterpret_cast<t_Sample *>(sample);
            s->volume = SPU_FULL_VOLUME;
            s->pitch = SPU_NORMAL_PITCH;
            s->priority = 128;
            s->reference = 1.0f;
            s->flags = SPAT_DIST | SPAT_STEREO;
            s->context = nullptr;
            for (uint32_t e = 0; e < SPATIAL_EFFECTS; ++e) {
                for (int32_t k = 0; k < spat_handler[e][0]; ++k) {
                    s->params[e][k] = spat_handler[e][3];
                }
            }
        },
        [](t_Sound *s) {
            KeyOffSound(s);
            ForgetRecord(s);
            FreeMem(s, sizeof(*s));
        });
}

uintptr_t SourceCommand(t_Handler *, uint32_t command, T_HANDLER_BLOCK *block) {
    return Command<t_Source>(
        command, block, [](t_Source *s, uintptr_t) { IdentityMatrix(&s->matrix); },
        [](t_Source *s) {
            KeyOffSource(s, 0);
            ForgetRecord(s);
            for (uint32_t i = 0; i < s->count; ++i) {
                if (s->sounds[i]->source == s) {
                    s->sounds[i]->source = nullptr;
                }
            }
            if (s->sounds != nullptr) {
                FreeMem(s->sounds, s->capacity * sizeof(t_Sound *));
            }
            FreeMem(s, sizeof(*s));
        });
}

struct TypeRow {
    uint16_t type;
    const char *name;
    t_List T_SPATIAL_BASE::*list;
    t_HandlerCommand command;
};

const TypeRow kTypes[] = {
    {RT_SPATIAL_ENTRIES, "Spatial Entries", &T_SPATIAL_BASE::entries, EntryCommand},
    {RT_SPATIAL_ROOMS, "Reverb Rooms", &T_SPATIAL_BASE::rooms, RoomCommand},
    {RT_SPATIAL_SOUNDS, "Spatials", &T_SPATIAL_BASE::sounds, SoundCommand},
    {RT_SPATIAL_SOURCES, "Sources", &T_SPATIAL_BASE::sources, SourceCommand},
};

void CloseNode(t_Node *node) {
    auto *resource = reinterpret_cast<T_RESOURCE *>(node);
    resource->usecount = 1;
    RemoveResource(resource);
}

// The mixer's clock: frames mixed so far. Motion is measured on it, so pumped tests and
// the mixing thread see the same velocities.
uint64_t MixedFrames() {
    SpuLock();
    const uint64_t frames = _SpuBase.blocks * SPU_BLOCK_FRAMES;
    SpuUnlock();
    return frames;
}

// A new position: the velocity over at least one block since the last measure.
void Track(T_SPATIAL_MOTION &m, const float at[3], uint64_t frame) {
    if (!m.known || frame < m.frame) {
        std::memcpy(m.at, at, sizeof(m.at));
        std::memset(m.velocity, 0, sizeof(m.velocity));
        m.frame = frame;
        m.known = 1;
        return;
    }
    if (frame - m.frame < SPU_BLOCK_FRAMES) {
        return;
    }
    const float dt = float(frame - m.frame) / float(SPU_RATE);
    for (int i = 0; i < 3; ++i) {
        m.velocity[i] = (at[i] - m.at[i]) / dt;
        m.at[i] = at[i];
    }
    m.frame = frame;
}

bool Inside(const T_SPATIAL_ROOM &r, const float at[3]) {
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(at[i] - r.matrix.m[12 + i]) > 0.5f * float(r.dimensions[i])) {
            return false;
        }
    }
    return true;
}

const T_SPATIAL_ROOM *RoomAt(const float at[3]) {
    for (t_Node *n = _SpatialBase.rooms.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        const auto *room = reinterpret_cast<const T_SPATIAL_ROOM *>(n);
        if (Inside(*room, at)) {
            return room;
        }
    }
    return nullptr;
}

// The mixer takes the reverb of the room the listener entered; leaving every room keeps
// the last one's, as a program that sets the reverb itself expects.
void EnterRoom(const T_SPATIAL_ROOM *room) {
    if (room == nullptr || room == _SpatialBase.room) {
        return;
    }
    _SpatialBase.room = room;
    T_SPU_REVERB_PARAM p = {SPU_REV_MODE, std::min<uint32_t>(room->reverbmode, SPU_REVERB_MODES - 1), 0, 0, 0, 0, 0, 0, 0, 0};
    SpuSetReverbModeParam(&p);
    SpuGetReverbModeParam(&p);
    p.mask = 0;
    if (room->delay != 0) {
        p.mask |= SPU_REV_DELAY;
        p.delay = room->delay;
    }
    if (room->feedback != 0) {
        p.mask |= SPU_REV_FEEDBACK;
        p.feedback = room->feedback;
    }
    if (room->depth != 0) {
        p.mask |= SPU_REV_LEFT_DEPTH | SPU_REV_RIGHT_DEPTH;
        p.leftdepth = p.rightdepth = int16_t(std::min<uint32_t>(room->depth, SPU_FULL_VOLUME));
    }
    if (room->roomsize > 0) {
        p.mask |= SPU_REV_ROOM;
        p.roomsize = uint32_t(room->roomsize);
    }
    SpuSetReverbModeParam(&p);
}

// What the voice of a placed sound is given.
struct Placement {
    int16_t lvol;
    int16_t rvol;
    uint16_t pitch;
    uint32_t delay[2];                // samples, left and right
    int32_t send;                     // reverb send, 0 to 0x3fff
    uint32_t sendeffect;              // SFX_RELATIVE_REVERB or SFX_INDEPENDENT_REVERB
};

int16_t Volume(float gain) {
    return int16_t(std::lround(std::clamp(gain, -1.0f, 1.0f) * float(SPU_FULL_VOLUME)));
}

// The sound against the listener: its coordinates, and what its voice is given.
Placement Place(t_Sound *s) {
    const FMATRIX &l = *SpatialListener(s->context);
    const float world[3] = {s->x, s->y, s->z};
    const float ear[3] = {l.m[12], l.m[13], l.m[14]};
    const float d[3] = {s->x - ear[0], s->y - ear[1], s->z - ear[2]};
    auto along = [&](int row) { return d[0] * l.m[4 * row] + d[1] * l.m[4 * row + 1] + d[2] * l.m[4 * row + 2]; };
    T_SPATIAL_POSITION &p = s->position;
    p.x = along(0);
    p.y = along(1);
    p.z = along(2);
    p.distance = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    p.azimuth = std::atan2(p.x, p.z) / float(2.0 * M_PI) * ANGLE_TURN;
    p.elevation = p.distance > 0.0f ? std::asin(std::clamp(p.y / p.distance, -1.0f, 1.0f)) / float(2.0 * M_PI) * ANGLE_TURN : 0.0f;
    p.matrix.m[12] = p.x;
    p.matrix.m[13] = p.y;
    p.matrix.m[14] = p.z;

    const uint64_t now = MixedFrames();
    if (s->heardfrom != &l) {
        // Another camera: its jump from the last one is no motion.
        s->heardfrom = &l;
        s->listener.known = 0;
    }
    Track(s->motion, world, now);
    Track(s->listener, ear, now);

    Placement out = {};
    float gain = float(s->volume) / float(SPU_FULL_VOLUME);
    if (s->flags & SPAT_DIST) {
        const float reference = std::max(s->reference, 0.01f);
        gain *= reference / std::max(p.distance, reference);   // inverse distance
    }
    const float distancegain = gain;

    // Rooms: the listener's sets the reverb; a sound outside it is heard through the wall.
    const T_SPATIAL_ROOM *room = RoomAt(ear);
    EnterRoom(room);
    if (room != nullptr && !Inside(*room, world)) {
        gain *= 1.0f - float(std::min<uint32_t>(room->obstructiondepth, SPU_FULL_VOLUME)) / float(SPU_FULL_VOLUME);
    }
    if (s->flags & SPAT_REVIND) {
        // The same reverb at every distance: the send makes up for the distance's loss.
        const float send = float(std::clamp(s->params[4][0], 0, int32_t(SPU_FULL_VOLUME))) / std::max(distancegain, 1e-3f);
        out.send = int32_t(std::min(send, float(SPU_FULL_VOLUME)));
        out.sendeffect = SFX_INDEPENDENT_REVERB;
    } else if (s->flags & SPAT_REV) {
        out.send = std::clamp(s->params[3][0], 0, int32_t(SPU_FULL_VOLUME));
        out.sendeffect = SFX_RELATIVE_REVERB;
    }

    // Constant power across the listener's right axis; a sound straight ahead is full on both.
    float pan = p.distance > 0.0f ? std::clamp(p.x / p.distance, -1.0f, 1.0f) : 0.0f;
    if (s->flags & SPAT_MONO) {
        pan = 0.0f;
    }
    const float angle = (pan + 1.0f) * float(M_PI) / 4.0f;
    float lg = std::min(1.0f, float(M_SQRT2) * std::cos(angle));
    float rg = std::min(1.0f, float(M_SQRT2) * std::sin(angle));
    // Surround on two channels: what is behind the listener goes to the channels in
    // opposite phase, as a surround decoder reads it; super surround takes it sooner and
    // whole.
    const float behind = p.distance > 0.0f ? std::clamp(-p.z / p.distance, 0.0f, 1.0f) : 0.0f;
    if ((s->flags & (SPAT_SURROUND | SPAT_SUPER_SURROUND)) && behind > 0.0f && !(s->flags & SPAT_MONO)) {
        const bool super = (s->flags & SPAT_SUPER_SURROUND) != 0;
        const float rear = super ? std::sqrt(behind) : behind;
        const float side = super ? 1.0f : float(M_SQRT1_2);
        lg = lg * (1.0f - rear) + side * rear;
        rg = rg * (1.0f - rear) - side * rear;
    }

    const T_SPATIAL_ENTRY *entry = FindSoundEntry(s);
    if (entry != nullptr && (entry->splitmode == SPLIT_LEFT || entry->splitmode == SPLIT_RIGHT)) {
        // Split: the entry's sounds on one channel only, at the level of both together.
        const float both = std::min(1.0f, std::sqrt(0.5f * (lg * lg + rg * rg)) * float(M_SQRT2));
        lg = entry->splitmode == SPLIT_LEFT ? both : 0.0f;
        rg = entry->splitmode == SPLIT_RIGHT ? both : 0.0f;
    } else if (entry != nullptr && entry->interaural > 0 && p.distance > 0.0f && !(s->flags & SPAT_MONO)) {
        // The far ear hears it later by the path across the head.
        const float seconds = float(entry->interaural) / 1000.0f * std::fabs(pan) / SPATIAL_SOUND_SPEED;
        const auto samples = uint32_t(std::min<long>(std::lround(seconds * float(SPU_RATE)), long(SPU_DELAY_FRAMES - 1)));
        out.delay[pan < 0.0f ? 1 : 0] = samples;
    }
    out.lvol = Volume(gain * lg);
    out.rvol = Volume(gain * rg);

    uint32_t pitch = s->basepitch;
    if (s->flags & SPAT_DOPPLER) {
        // f' = f (c - vl.u) / (c - vs.u), u from the sound to the listener; the factor
        // scales both speeds, each held below half the speed of sound.
        const float factor = float(std::clamp(s->params[2][0], 0, 0x4000)) / 16384.0f;
        const float r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (r > 0.0f) {
            float vs = 0.0f;
            float vl = 0.0f;
            for (int i = 0; i < 3; ++i) {
                vs -= s->motion.velocity[i] * d[i] / r;
                vl -= s->listener.velocity[i] * d[i] / r;
            }
            const float limit = 0.5f * SPATIAL_SOUND_SPEED;
            vs = std::clamp(vs * factor, -limit, limit);
            vl = std::clamp(vl * factor, -limit, limit);
            pitch = uint32_t(std::lround(float(pitch) * (SPATIAL_SOUND_SPEED - vl) / (SPATIAL_SOUND_SPEED - vs)));
        }
    }
    out.pitch = uint16_t(std::min<uint32_t>(pitch, 0xFFFF));
    return out;
}

// The sound shows its sample's envelope state.
void MirrorEnvelope(t_Sound *s) {
    s->flags = (s->flags & ~SPAT_ENVELOPE) | ((s->sample->flags & SMP_ENVELOPE) ? SPAT_ENVELOPE : 0u);
}

// The placement on the sound's live voice, under the unit's lock so one block sees it
// whole. The sample's own effects stay where the placement needs none of its own.
void ApplyPlacement(const t_Sound *s, const Placement &at) {
    const t_Sample *sample = s->sample;
    SpuLock();
    if (sample == nullptr || sample->voicetab.voice == NO_VOICE || !(sample->flags & SMP_PLAYING)) {
        SpuUnlock();
        return;
    }
    const uint32_t voice = sample->voicetab.voice;
    const bool muted = (sample->flags & SMP_MUTED) != 0;
    SpuSetVoiceAttr(voice, 0, muted ? 0 : at.lvol);
    SpuSetVoiceAttr(voice, 1, muted ? 0 : at.rvol);
    SpuSetVoiceAttr(voice, 2, at.pitch);
    uint32_t flags = sample->flags & 0xFFFF;
    // The delay's bit with bit 7 is the frame effect: a sample that waits in frames keeps it.
    const bool delay = (at.delay[0] != 0 || at.delay[1] != 0) && !(flags & (1u << SFX_FRAME));
    if (delay) {
        flags |= 1u << SFX_DELAY;
    }
    SpuSetVoiceParam(voice, SFX_DELAY, 5, delay ? int32_t(at.delay[0]) : sample->sfx[SFX_DELAY][5]);
    SpuSetVoiceParam(voice, SFX_DELAY, 6, delay ? int32_t(at.delay[1]) : sample->sfx[SFX_DELAY][6]);
    for (uint32_t e : {SFX_RELATIVE_REVERB, SFX_INDEPENDENT_REVERB}) {
        const bool sends = at.send > 0 && e == at.sendeffect;
        if (sends) {
            flags |= 1u << e;
        }
        SpuSetVoiceParam(voice, e, 1, sends ? at.send : sample->sfx[e][1]);
    }
    SpuSetVoiceFlags(voice, flags);
    SpuUnlock();
}

}  // namespace

bool InitSpatial() {
    if (_SpatialBase.started) {
        return true;
    }
    bool all = InitSpuSound();
    for (const TypeRow &row : kTypes) {
        T_RESOURCEH_INIT init = {};
        init.type = row.type;
        init.version = 1;
        init.size = sizeof(T_RESOURCE_HANDLER);
        init.command = row.command;
        init.name = row.name;
        init.folder = "";
        init.extension = "";
        if (NewResourceHandler(&init) == nullptr) {
            all = false;
        }
        AddResourceList(&(_SpatialBase.*row.list), row.name, CloseNode, row.type);
    }
    IdentityMatrix(&_SpatialBase.origin);
    _SpatialBase.context = nullptr;
    _SpatialBase.room = nullptr;
    _SpatialBase.started = 1;
    return all;
}

void CloseSpatial() {
    if (!_SpatialBase.started) {
        return;
    }
    for (uint16_t type : {RT_SPATIAL_SOURCES, RT_SPATIAL_SOUNDS, RT_SPATIAL_ROOMS, RT_SPATIAL_ENTRIES}) {
        for (const TypeRow &row : kTypes) {
            if (row.type == type) {
                SubResourceList(&(_SpatialBase.*row.list), 0);
                DelResourceHandler(type);
            }
        }
    }
    _SpatialBase.started = 0;
}

void SetSpatialContext(T_3D_CONTEXT *context) { _SpatialBase.context = context; }

const FMATRIX *SpatialListener(const T_3D_CONTEXT *context) {
    if (context == nullptr) {
        context = _SpatialBase.context != nullptr ? _SpatialBase.context : _VisionBase.context;
    }
    return context != nullptr ? &context->camera.camera : &_SpatialBase.origin;
}

bool AddEntryMember(T_SPATIAL_ENTRY *entry, void *record) {
    if (entry == nullptr || record == nullptr) {
        return false;
    }
    auto *member = static_cast<T_SPATIAL_MEMBER *>(AllocMemC(sizeof(T_SPATIAL_MEMBER)));
    if (member == nullptr) {
        return false;
    }
    member->record = record;
    AddTail(&entry->members, &member->node);
    return true;
}

T_SPATIAL_ENTRY *FindSoundEntry(const t_Sound *sound) {
    if (sound == nullptr) {
        return nullptr;
    }
    for (t_Node *n = _SpatialBase.entries.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *entry = reinterpret_cast<T_SPATIAL_ENTRY *>(n);
        for (t_Node *m = entry->members.head; m != nullptr && m->succ != nullptr; m = m->succ) {
            const void *record = reinterpret_cast<T_SPATIAL_MEMBER *>(m)->record;
            if (record == sound || (sound->source != nullptr && record == sound->source)) {
                return entry;
            }
        }
    }
    return nullptr;
}

bool AddSoundToSource(t_Source *source, t_Sound *sound) {
    if (source == nullptr || sound == nullptr || source->count == 0xFFFF) {
        return false;
    }
    if (source->count == source->capacity) {
        const uint16_t capacity = uint16_t(std::min<uint32_t>(0xFFFF, std::max<uint32_t>(4, source->capacity * 2u)));
        auto *table = static_cast<t_Sound **>(AllocMemC(capacity * sizeof(t_Sound *)));
        if (table == nullptr) {
            return false;
        }
        if (source->sounds != nullptr) {
            std::memcpy(table, source->sounds, source->count * sizeof(t_Sound *));
            FreeMem(source->sounds, source->capacity * sizeof(t_Sound *));
        }
        source->sounds = table;
        source->capacity = capacity;
    }
    source->sounds[source->count++] = sound;
    sound->source = source;
    return true;
}

uint32_t KeyOnSound(t_Sound *s) {
    if (s == nullptr || s->sample == nullptr) {
        return 0;
    }
    t_Sample *sample = s->sample;
    const uint32_t pitch = uint32_t(sample->rate) * s->pitch / SPU_RATE;   // its own speed at 0x1000
    s->basepitch = uint16_t(std::min<uint32_t>(pitch, 0xFFFF));
    // Where it and its listener were before it played says nothing of their speeds.
    s->motion.known = 0;
    s->listener.known = 0;
    InitSpu();
    SpuLock();
    const Placement at = Place(s);
    sample->lvol = at.lvol;
    sample->rvol = at.rvol;
    sample->pitch = at.pitch;
    sample->priority = s->priority;
    const bool played = KeyOnSample(sample) != nullptr;
    if (played) {
        ApplyPlacement(s, at);
        s->flags |= SPAT_PLAYING;
    }
    MirrorEnvelope(s);
    SpuUnlock();
    return played ? 1 : 0;
}

void KeyOffSound(t_Sound *s) {
    if (s == nullptr) {
        return;
    }
    if (s->sample != nullptr && (s->flags & SPAT_PLAYING)) {
        KeyOffSample(s->sample);
    }
    s->flags &= ~SPAT_PLAYING;
}

void UpdateSound(t_Sound *s) {
    if (s == nullptr || s->sample == nullptr) {
        return;
    }
    SpuLock();
    const Placement at = Place(s);
    if ((s->flags & SPAT_PLAYING) && !(s->sample->flags & SMP_PLAYING) && (s->flags & SPAT_AUTOSTOP)) {
        s->flags &= ~SPAT_PLAYING;
    }
    ApplyPlacement(s, at);
    MirrorEnvelope(s);
    SpuUnlock();
}

void UpdateSource(t_Source *source) {
    if (source == nullptr) {
        return;
    }
    bool any = false;
    for (uint32_t i = 0; i < source->count; ++i) {
        UpdateSound(source->sounds[i]);
        any = any || (source->sounds[i]->flags & SPAT_PLAYING);
    }
    if ((source->flags & SPAT_AUTOSTOP) && !any) {
        source->flags &= ~SPAT_PLAYING;
    }
}

uint32_t KeyOnSource(t_Source *source, uint32_t) {
    if (source == nullptr) {
        return 0;
    }
    uint32_t played = 0;
    for (uint32_t i = 0; i < source->count; ++i) {
        played += KeyOnSound(source->sounds[i]);
    }
    source->flags |= SPAT_PLAYING;
    return played;
}

void KeyOffSource(t_Source *source, uint32_t) {
    if (source == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < source->count; ++i) {
        KeyOffSound(source->sounds[i]);
    }
    source->flags &= ~SPAT_PLAYING;
}
