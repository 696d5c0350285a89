// Spatial sounds and sources, and their four resource types.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "exec/log.h"
#include "exec/memory.h"
#include "spatial/spatial.h"

T_SPATIAL_BASE _SpatialBase;

const int32_t spat_handler[SPATIAL_EFFECTS][4] = {
    {3, -0x7fff, 0x7fff, 0},          // Dir: direction x, y, z
    {2, 0, 0x7fffffff, 1},            // Dist: reference, maximum distance (m)
    {1, 0, 0x4000, 0x4000},           // Doppler: factor Q14
    {1, 0, 0x3fff, 0},                // Rev: send
    {1, 0, 0x3fff, 0},                // RevInd: send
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

uintptr_t EntryCommand(t_Handler *, uint32_t command, T_HANDLER_BLOCK *block) {
    return Command<T_SPATIAL_ENTRY>(
        command, block,
        [](T_SPATIAL_ENTRY *e, uintptr_t) {
            IdentityMatrix(&e->matrix);
            e->interaural = 180;
            InitList(&e->members, nullptr, nullptr, 0);
        },
        [](T_SPATIAL_ENTRY *e) {
            EmptyList(&e->members, 0);
            FreeMem(e, sizeof(*e));
        });
}

uintptr_t RoomCommand(t_Handler *, uint32_t command, T_HANDLER_BLOCK *block) {
    return Command<T_SPATIAL_ROOM>(
        command, block, [](T_SPATIAL_ROOM *r, uintptr_t) { IdentityMatrix(&r->matrix); },
        [](T_SPATIAL_ROOM *r) { FreeMem(r, sizeof(*r)); });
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
        },
        [](t_Sound *s) {
            KeyOffSound(s);
            FreeMem(s, sizeof(*s));
        });
}

uintptr_t SourceCommand(t_Handler *, uint32_t command, T_HANDLER_BLOCK *block) {
    return Command<t_Source>(
        command, block, [](t_Source *s, uintptr_t) { IdentityMatrix(&s->matrix); },
        [](t_Source *s) {
            KeyOffSource(s, 0);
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

const T_SPATIAL_CONTEXT *Context(const t_Sound *s) {
    if (s->context != nullptr) {
        return s->context;
    }
    return _SpatialBase.context != nullptr ? _SpatialBase.context : &_SpatialBase.origin;
}

// The sound against the listener: its coordinates, and the voice's volumes.
void Place(t_Sound *s, int16_t *left, int16_t *right) {
    const FMATRIX &l = Context(s)->listener;
    const float d[3] = {s->x - l.m[12], s->y - l.m[13], s->z - l.m[14]};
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
    float gain = float(s->volume) / float(SPU_FULL_VOLUME);
    if (s->flags & SPAT_DIST) {
        const float reference = std::max(s->reference, 0.01f);
        gain *= reference / std::max(p.distance, reference);   // inverse distance
    }
    // Constant power across the listener's right axis; a sound straight ahead is full on both.
    float pan = p.distance > 0.0f ? std::clamp(p.x / p.distance, -1.0f, 1.0f) : 0.0f;
    if (s->flags & SPAT_MONO) {
        pan = 0.0f;
    }
    const float angle = (pan + 1.0f) * float(M_PI) / 4.0f;
    const float lg = std::min(1.0f, float(M_SQRT2) * std::cos(angle));
    const float rg = std::min(1.0f, float(M_SQRT2) * std::sin(angle));
    *left = int16_t(std::lround(std::clamp(gain * lg, 0.0f, 1.0f) * SPU_FULL_VOLUME));
    *right = int16_t(std::lround(std::clamp(gain * rg, 0.0f, 1.0f) * SPU_FULL_VOLUME));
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
    IdentityMatrix(&_SpatialBase.origin.listener);
    _SpatialBase.origin.node.name = const_cast<char *>("Origin");
    _SpatialBase.context = nullptr;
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

void SetSpatialContext(T_SPATIAL_CONTEXT *context) { _SpatialBase.context = context; }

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
    return true;
}

uint32_t KeyOnSound(t_Sound *s) {
    if (s == nullptr || s->sample == nullptr) {
        return 0;
    }
    int16_t left = 0;
    int16_t right = 0;
    Place(s, &left, &right);
    t_Sample *sample = s->sample;
    sample->lvol = left;
    sample->rvol = right;
    sample->priority = s->priority;
    const uint32_t pitch = uint32_t(sample->rate) * s->pitch / SPU_RATE;   // its own speed at 0x1000
    sample->pitch = uint16_t(std::min<uint32_t>(pitch, 0xFFFF));
    if (KeyOnSample(sample) == nullptr) {
        return 0;
    }
    s->flags |= SPAT_PLAYING;
    return 1;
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
    int16_t left = 0;
    int16_t right = 0;
    Place(s, &left, &right);
    SetSampleAttr(s->sample, 0, left);
    SetSampleAttr(s->sample, 1, right);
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
