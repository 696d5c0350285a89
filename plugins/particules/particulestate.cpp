// The set-up block "AppParticule" field by field, the pane's slider table, definition copies
// and the clip type "Particule".
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "application/blocks.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "intuition/clipboard.h"
#include "limner/display.h"
#include "plugins/particules/particules.h"
#include "geodex/matrix.h"
#include "sfx/effecttexture.h"

// ---- the tool state ---------------------------------------------------------------------------

uint32_t ParticuleToolStateSize(const T_PARTICULE_TOOL_STATE &state)
{
    // This sum has to follow EncodeParticuleToolState byte for byte, because the parser refuses a
    // block whose stored size differs from its real one. A name of 5 characters, no background and
    // two selected systems add PARTICULE_ENTRY_HEAD + 6 + 0 + 8.
    uint32_t size = PARTICULE_STATE_FIXED;
    for (const T_PARTICULE_DOC_ENTRY &e : state.docs) {
        // An empty background takes no bytes, while an empty name still takes one for its closing
        // zero.
        size += PARTICULE_ENTRY_HEAD + uint32_t(e.name.size() + 1) + (e.background.empty() ? 0 : uint32_t(e.background.size() + 1)) +
                4 * uint32_t(e.selected.size());
    }
    return size;
}

// Writes a fixed part and then one record per document, with the text lengths ahead of the texts
// so that the parser can check them before it reads. A failed write gives an empty vector, never
// half a block.
std::vector<uint8_t> EncodeParticuleToolState(const T_PARTICULE_TOOL_STATE &state)
{
    T_BLOCK_WRITER w;
    InitBlockWriter(&w);
    BlockWriteZeros(&w, 4);   // the set-up resource, a run-time word
    BlockWriteBytes(&w, state.scripts, PARTICULE_FOLDER_SIZE);
    BlockWriteBytes(&w, state.textures, PARTICULE_FOLDER_SIZE);
    // The size is worked out before the entries are written, so it can stand in the fixed part,
    // where the parser compares it with the size of the whole block.
    BlockWriteU32(&w, ParticuleToolStateSize(state));
    BlockWriteU32(&w, state.counter);
    BlockWriteU32(&w, uint32_t(state.docs.size()));
    BlockWriteU32(&w, state.nextid);
    for (const T_PARTICULE_DOC_ENTRY &e : state.docs) {
        const uint32_t l = uint32_t(e.name.size() + 1);
        const uint32_t b = e.background.empty() ? 0 : uint32_t(e.background.size() + 1);
        // This zero word and the one before the background length carry nothing, but the parser
        // reads and drops both, so leaving one out would shift the fields after it.
        BlockWriteU32(&w, 0);
        BlockWriteU32(&w, l);
        BlockWriteU32(&w, 0);
        BlockWriteU32(&w, b);
        BlockWriteU32(&w, e.colour);
        BlockWriteU32(&w, e.sections);
        BlockWriteU16(&w, uint16_t(e.selected.size()));
        BlockWriteU16(&w, e.pane);
        BlockWriteU16(&w, e.id);
        BlockWriteU16(&w, e.current);
        // The length counts the closing zero, which c_str() supplies and ReadZText insists on.
        BlockWriteBytes(&w, e.name.c_str(), l);
        if (b != 0) {
            BlockWriteBytes(&w, e.background.c_str(), b);
        }
        for (uint32_t index : e.selected) {
            BlockWriteU32(&w, index);
        }
    }
    // The bytes are copied out before FreeBlockWriter gives up the writer's buffer.
    std::vector<uint8_t> out;
    if (w.failed == 0 && w.data != nullptr) {
        out.assign(w.data, w.data + w.size);
    }
    FreeBlockWriter(&w);
    return out;
}

namespace {

// A stored text of `length` bytes that ends with its only zero.
bool ReadZText(T_BLOCK_READER *r, uint32_t length, std::string *out)
{
    // The length is compared with what is left in the block; adding it to the position instead
    // could wrap round for a huge stored value.
    if (length == 0 || length > r->size - r->at) {
        return false;
    }
    const char *p = reinterpret_cast<const char *>(r->data + r->at);
    // The first zero must also be the last byte: "ab" with its zero passes at length 3, but a zero
    // at position 1 of a text of length 4 is refused.
    if (p[length - 1] != 0 || std::memchr(p, 0, length) != p + length - 1) {
        return false;
    }
    out->assign(p, length - 1);
    BlockSkip(r, length);
    return true;
}

}  // namespace

// On false the state may already hold the folders and some of the entries, so the caller has to
// reset it, as ReadToolState does.
bool ParseParticuleToolState(const void *block, uint32_t size, T_PARTICULE_TOOL_STATE *state)
{
    *state = T_PARTICULE_TOOL_STATE{};
    if (block == nullptr || size < PARTICULE_STATE_FIXED) {
        return false;
    }
    T_BLOCK_READER r;
    InitBlockReader(&r, block, size);
    BlockSkip(&r, 4);
    BlockReadBytes(&r, state->scripts, PARTICULE_FOLDER_SIZE);
    BlockReadBytes(&r, state->textures, PARTICULE_FOLDER_SIZE);
    // The folders are raw stored bytes that need not contain a zero; the forced one keeps later
    // string calls inside the arrays.
    state->scripts[PARTICULE_FOLDER_SIZE - 1] = 0;
    state->textures[PARTICULE_FOLDER_SIZE - 1] = 0;
    const uint32_t stored = BlockReadU32(&r);
    BlockReadU32(&r);   // the counter starts again at every start
    const uint32_t count = BlockReadU32(&r);
    BlockReadU32(&r);   // so does the next id
    if (stored != size || r.failed != 0) {
        return false;
    }
    for (uint32_t i = 0; i < count; i++) {
        // Checked before the head is read, so a count larger than the block can hold ends at the
        // first entry that does not fit.
        if (r.size - r.at < PARTICULE_ENTRY_HEAD) {
            return false;
        }
        T_PARTICULE_DOC_ENTRY e;
        BlockReadU32(&r);
        const uint32_t l = BlockReadU32(&r);
        BlockReadU32(&r);
        const uint32_t b = BlockReadU32(&r);
        e.colour = BlockReadU32(&r);
        e.sections = BlockReadU32(&r);
        const uint16_t n = BlockReadU16(&r);
        e.pane = BlockReadU16(&r);
        e.id = BlockReadU16(&r);
        e.current = BlockReadU16(&r);
        if (!ReadZText(&r, l, &e.name) || (b != 0 && !ReadZText(&r, b, &e.background))) {
            return false;
        }
        // The whole index list is checked before the first index is read; n is at most 65535, so
        // at most 262140 bytes are asked for.
        if (uint64_t(n) * 4 > r.size - r.at) {
            return false;
        }
        for (uint32_t k = 0; k < n; k++) {
            e.selected.push_back(BlockReadU32(&r));
        }
        state->docs.push_back(std::move(e));
    }
    return BlockReadComplete(&r);
}

// ---- the slider table ----------------------------------------------------------------------------

#define PFIELD(f) offsetof(t_Particule_base, f)

// A row ties a pane item to a field of t_Particule_base by its byte offset, and the field holds
// the slider position times the scale: Lifetime at 250 with scale 0.01 is stored as 2.5. PSF_U16
// belongs to 16-bit fields and PSF_FLOAT to floats; the two functions below copy raw bytes, so a
// wrong kind would damage the neighbouring field or misread the value.
const T_PARTICULE_SLIDER ParticuleSliders[] = {
    {PITEM_CHUCK, 0, "Chuck time", "Time in milliseconds that an element is launched.", 50, 4000, 10, PSF_U16, 1.0f,
     PFIELD(chucktime)},
    {3, PARTICULE_SECTION_LIFE, "Number of particules", "Number of particules in an element", 0, 512, 1, PSF_U16, 1.0f,
     PFIELD(count)},
    {30, PARTICULE_SECTION_LIFE, "Lifetime", "Duration of all the particules in the element", 0, 2048, 1, PSF_FLOAT,
     0.01f, PFIELD(lifetime)},
    {81, PARTICULE_SECTION_LIFE, "Random Lifetime", "Random variation for each particule", -128, 128, 1, PSF_FLOAT,
     0.01f, PFIELD(rlifetime)},
    {50, PARTICULE_SECTION_WEIGHT, "Air friction", "Particules air friction", 0, 255, 1, PSF_FLOAT, 0.01f,
     PFIELD(airfriction)},
    {26, PARTICULE_SECTION_WEIGHT, "Weight", "Weight of the the particule", -128, 127, 1, PSF_FLOAT, 0.1f,
     PFIELD(weight)},
    {28, PARTICULE_SECTION_WEIGHT, "Random Weight", "Random weight variation for each particule", -128, 127, 1,
     PSF_FLOAT, 0.1f, PFIELD(rweight)},
    {5, PARTICULE_SECTION_EMIT, "Emit X", nullptr, -255, 255, 1, PSF_FLOAT, 0.1f, PFIELD(emit[0])},
    {6, PARTICULE_SECTION_EMIT, "Emit Y", nullptr, -255, 255, 1, PSF_FLOAT, 0.1f, PFIELD(emit[1])},
    {7, PARTICULE_SECTION_EMIT, "Emit Z", nullptr, -255, 255, 1, PSF_FLOAT, 0.1f, PFIELD(emit[2])},
    {8, PARTICULE_SECTION_EMIT, "Random Emit X", nullptr, -255, 255, 1, PSF_FLOAT, 0.1f, PFIELD(remit[0])},
    {9, PARTICULE_SECTION_EMIT, "Random Emit Y", nullptr, -255, 255, 1, PSF_FLOAT, 0.1f, PFIELD(remit[1])},
    {10, PARTICULE_SECTION_EMIT, "Random Emit Z", nullptr, -255, 255, 1, PSF_FLOAT, 0.1f, PFIELD(remit[2])},
    {40, PARTICULE_SECTION_SIZE, "Start Size", "Initial size", 1, 10000, 1, PSF_FLOAT, 0.01f, PFIELD(startsize)},
    {42, PARTICULE_SECTION_SIZE, "End Size", "End size", 1, 1024, 1, PSF_FLOAT, 0.01f, PFIELD(endsize)},
    {44, PARTICULE_SECTION_SIZE, "Start Rotation", "Start rotation speed", -128, 127, 1, PSF_FLOAT, 64.0f,
     PFIELD(startrot)},
    {46, PARTICULE_SECTION_SIZE, "End Rotation", "End rotation speed", -128, 127, 1, PSF_FLOAT, 64.0f, PFIELD(endrot)},
    {48, PARTICULE_SECTION_SIZE, "Random Rotation", "Random rotation speed", -128, 127, 1, PSF_FLOAT, 64.0f,
     PFIELD(randrot)},
    {32, PARTICULE_SECTION_BLEND, "Number of states", "Number of colour animation states", 1, PARTICULE_MAX_STATES, 1,
     PSF_U16, 1.0f, PFIELD(states)},
};
// Taken from the table itself, so a new row needs no second change here.
const uint32_t ParticuleSliderCount = uint32_t(std::size(ParticuleSliders));

#undef PFIELD

const T_PARTICULE_SLIDER *FindParticuleSlider(uint32_t item)
{
    // The first row with the item number wins, so the numbers must stay unique. Items without a
    // slider give nullptr.
    for (const T_PARTICULE_SLIDER &s : ParticuleSliders) {
        if (s.item == item) {
            return &s;
        }
    }
    return nullptr;
}

int32_t ParticuleSliderValue(const T_PARTICULE_SLIDER &s, const t_Particule_base *system)
{
    // The field is reached by offset and copied with memcpy, which avoids reading it through a
    // pointer of another type.
    const auto *base = reinterpret_cast<const uint8_t *>(system) + s.offset;
    double v = 0.0;
    if (s.kind == PSF_U16) {
        uint16_t u;
        std::memcpy(&u, base, sizeof(u));
        v = u;
    } else {
        float f;
        std::memcpy(&f, base, sizeof(f));
        // A small margin keeps 0.3 s at 30 in spite of its binary form.
        v = double(f) / double(s.scale);
        // Cut off towards zero rather than rounded: 2.59 at scale 0.1 is 25.9 and gives 25.
        // Negative values are turned positive first, so the margin works away from zero on both
        // sides and -0.3 at scale 0.01 gives -30.
        v = v < 0 ? -double(int64_t(-v + 1e-4)) : double(int64_t(v + 1e-4));
    }
    // A field outside the slider's range is shown at the nearest limit but keeps its own value.
    // Clamping first also makes the result fit an int32_t.
    return int32_t(std::clamp(v, double(s.minimum), double(s.maximum)));
}

void SetParticuleSliderValue(const T_PARTICULE_SLIDER &s, t_Particule_base *system, int32_t value)
{
    // Clamped before it is narrowed: none of the 16-bit rows has a negative minimum, so a negative
    // input cannot wrap to a large count.
    value = std::clamp(value, s.minimum, s.maximum);
    auto *base = reinterpret_cast<uint8_t *>(system) + s.offset;
    if (s.kind == PSF_U16) {
        const uint16_t u = uint16_t(value);
        std::memcpy(base, &u, sizeof(u));
    } else {
        // The reverse of ParticuleSliderValue: 30 at scale 0.01 is stored as about 0.3, and the
        // margin there brings it back as 30.
        const float f = float(value) * s.scale;
        std::memcpy(base, &f, sizeof(f));
    }
}

// ---- definitions ------------------------------------------------------------------------------------

void CopyParticuleBase(t_Particule_base *d, const t_Particule_base *s)
{
    // The destination's texture and name are released before the source's name is read, so d and s
    // must be different records. The node with its name and the list of bursts are left alone.
    ReleaseEffectTexture(&d->texture);
    FreeString(&d->texturename);
    if (s->texturename.text != nullptr && s->texturename.text[0] != 0) {
        AllocString(s->texturename.text, &d->texturename);
        // The copy opens the texture by name instead of taking over the source's pointer, so each
        // definition has its own texture to release.
        d->texture = OpenEffectTexture(nullptr, s->texturename.text, "CopyParticuleBase");
    }
    std::memcpy(d->colours, s->colours, sizeof(d->colours));
    std::memcpy(d->packed, s->packed, sizeof(d->packed));
    d->flags = s->flags;
    std::memcpy(d->emit, s->emit, sizeof(d->emit));
    std::memcpy(d->remit, s->remit, sizeof(d->remit));
    d->startsize = s->startsize, d->endsize = s->endsize;
    d->weight = s->weight, d->rweight = s->rweight;
    d->airfriction = s->airfriction;
    d->lifetime = s->lifetime, d->rlifetime = s->rlifetime;
    d->count = s->count;
    d->states = s->states;
    SetParticuleBlendMode(d, s->blend);
    d->drawmode = s->drawmode;
    d->startrot = s->startrot, d->endrot = s->endrot, d->randrot = s->randrot;
    d->animfrom = s->animfrom, d->animto = s->animto, d->animmode = s->animmode, d->animspeed = s->animspeed;
    d->chucktime = s->chucktime;
    d->plopx = s->plopx, d->plopy = s->plopy;
    // The source's attachments point into its own list and would be wrong in another one. They are
    // cleared here, and AddToClip and Paste set them again between the copies.
    for (T_PARTICULE_ATTACH &a : d->attach) {
        a = T_PARTICULE_ATTACH{};
    }
}

// Clears attachments aimed at a definition that is about to be freed. It must run while that
// record still exists, before its address can be used again.
void ForgetParticuleTarget(t_List *list, t_Particule_base *gone)
{
    // The answer is kept in a local so that taking and releasing the semaphore stay paired,
    // whatever happens to the flag in between.
    const bool locked = _ParticuleBase.started != 0;
    if (locked) {
        ObtainSemaphore(&_ParticuleBase.sem);
    }
    // The walk ends at the node without a successor, which is the list's end mark and no record,
    // so an empty list runs the body zero times.
    for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
        auto *d = reinterpret_cast<t_Particule_base *>(n);
        for (T_PARTICULE_ATTACH &a : d->attach) {
            if (a.definition == gone) {
                a = T_PARTICULE_ATTACH{};
            }
        }
        // Bursts already launched carry attachments of their own, so clearing the definition alone
        // would leave them pointing at the freed record.
        for (t_Node *b = d->bursts.head; b->succ != nullptr; b = b->succ) {
            for (T_PARTICULE_ATTACH &a : reinterpret_cast<t_Element *>(b)->attach) {
                if (a.definition == gone) {
                    a = T_PARTICULE_ATTACH{};
                }
            }
        }
    }
    if (locked) {
        XReleaseSemaphore(&_ParticuleBase.sem);
    }
}

// The eye is found by turning an arm of the given length about the origin, so it stays at exactly
// that distance whatever the tilt.
void AimParticuleCamera(T_3D_CONTEXT *context, float distance)
{
    SetDefault3DContext(context);
    FMATRIX turn;
    FMatMakeIdentity(&turn);
    // A little above the origin, looking down at it: z is up.
    FMatMakeZYXRot(&turn, 0.0f, -0.25f, 0.0f);
    fvector arm = {distance, 0.0f, 0.0f}, eye;
    ApplyFMatrixFV(&turn, &arm, &eye);
    t_camera &c = context->camera;
    // The eye's position goes into the matrix before AimFTarget, which has only this matrix and
    // the target to work from.
    FMatMakeIdentity(&c.camera);
    c.camera.m[12] = eye.x, c.camera.m[13] = eye.y, c.camera.m[14] = eye.z;
    fvector origin = {0.0f, 0.0f, 0.0f};
    AimFTarget(&c.camera, &origin);
    // Turned half a turn about the line of sight: z, the systems' up, is up on the screen.
    for (int i : {0, 1, 2, 4, 5, 6}) {
        // Two axes change sign together, which is a half turn; changing one alone would mirror the
        // picture.
        c.camera.m[i] = -c.camera.m[i];
    }
    // The view is the inverse of the camera, so it is made after the last change to the camera.
    InvertFMatrix(&c.camera, &c.view);
    c.znear = 0.1f;
    // With a distance of 5 the far plane lies at 20, which leaves 15 behind the origin in sight.
    c.zfar = distance * 4.0f;
}

// ---- launch clocks -------------------------------------------------------------------------------

struct T_PARTICULE_CHUCKS {
    // Clocks are found by the definition's address, and an entry is added the first time
    // ParticuleChuckDue is asked about it.
    std::vector<std::pair<const t_Particule_base *, T_TIMEUNIT>> clocks;
};

T_PARTICULE_CHUCKS *NewParticuleChucks()
{
    // The struct is laid out in this file alone, so code elsewhere needs this function and
    // FreeParticuleChucks to make and delete one.
    return new T_PARTICULE_CHUCKS();
}

void FreeParticuleChucks(T_PARTICULE_CHUCKS *chucks)
{
    delete chucks;
}

bool ParticuleChuckDue(T_PARTICULE_CHUCKS *chucks, const t_Particule_base *system)
{
    if (chucks == nullptr) {
        return false;
    }
    for (auto &[d, clock] : chucks->clocks) {
        if (d == system) {
            // The division brings the elapsed time to the milliseconds of chucktime. Reaching the
            // interval exactly is not enough: with a chucktime of 50 the launch waits until the
            // result is above 50.
            if (StopTimeUnit(&clock) / 1000 <= system->chucktime) {
                return false;
            }
            // Restarted only on a launch, so time adds up over calls that answer false. It counts
            // from now, so a late call gives one launch and no catching up.
            StartTimeUnit(&clock);
            return true;
        }
    }
    // A definition asked about for the first time is due at once, and its interval starts here.
    T_TIMEUNIT clock;
    InitTimeUnit(&clock);
    StartTimeUnit(&clock);
    chucks->clocks.emplace_back(system, clock);
    return true;
}

// ---- the clip type -------------------------------------------------------------------------------------

namespace {

// Which definition each clip copy was made from: attachments between copies are kept.
std::vector<std::pair<t_Particule_base *, const t_Particule_base *>> *clipsources = nullptr;
// Launch clocks of the systems shown in the clip, made at the first CLIP_SHOW that has something
// to show.
T_PARTICULE_CHUCKS *clipchucks = nullptr;

void ForgetClipSources()
{
    if (clipsources != nullptr) {
        clipsources->clear();
    }
}

// Null means either a record that is no clip copy or a copy whose original was cut and freed.
const t_Particule_base *SourceOf(const t_Particule_base *copy)
{
    if (clipsources != nullptr) {
        for (const auto &p : *clipsources) {
            if (p.first == copy) {
                return p.second;
            }
        }
    }
    return nullptr;
}

// Not to be called with null: pairs whose original was cut have a null source and would match. If
// a system was added twice, the earliest copy is the one found.
t_Particule_base *CopyOf(const t_Particule_base *source)
{
    if (clipsources != nullptr) {
        for (const auto &p : *clipsources) {
            if (p.second == source) {
                return p.first;
            }
        }
    }
    return nullptr;
}

void EmptyClip(T_PARTICULE_CLIP *clip)
{
    // The pairs hold addresses of the copies, so they are forgotten together with the records that
    // EmptyList removes.
    EmptyList(&clip->list, 0);
    ForgetClipSources();
}

void AddToClip(T_PARTICULE_CLIP *clip, t_Particule_base *system)
{
    t_Particule_base *copy = NewParticuleBase(&clip->list, system->node.name != nullptr ? system->node.name : "");
    if (copy == nullptr) {
        return;
    }
    CopyParticuleBase(copy, system);
    if (clipsources == nullptr) {
        clipsources = new std::vector<std::pair<t_Particule_base *, const t_Particule_base *>>();
    }
    // Recorded before the loop below, which looks up both the new copy's source and the copy of
    // its targets through these pairs.
    clipsources->emplace_back(copy, system);
    // Attachments among the copies: the new one's targets, and earlier copies aimed at it.
    for (t_Node *n = clip->list.head; n->succ != nullptr; n = n->succ) {
        // All copies are visited, not just the new one. If A is attached to B and A is added
        // first, its slot stays empty because B has no copy yet; when B is added, this pass
        // returns to A and aims it at B's copy.
        auto *c = reinterpret_cast<t_Particule_base *>(n);
        const t_Particule_base *source = SourceOf(c);
        // The original was cut, so its attachments can no longer be read.
        if (source == nullptr) {
            continue;
        }
        for (uint32_t slot = 0; slot < 2; slot++) {
            if (c->attach[slot].definition == nullptr && source->attach[slot].definition != nullptr) {
                if (t_Particule_base *target = CopyOf(source->attach[slot].definition)) {
                    c->attach[slot].definition = target;
                    c->attach[slot].period = source->attach[slot].period;
                }
            }
        }
    }
}

void Paste(T_PARTICULE_CLIP *clip, t_List *list)
{
    // Two passes are needed: a system may be attached to one further down the list, which does not
    // exist until the first pass is over.
    std::vector<std::pair<t_Particule_base *, t_Particule_base *>> made;
    for (t_Node *n = clip->list.head; n->succ != nullptr; n = n->succ) {
        auto *c = reinterpret_cast<t_Particule_base *>(n);
        t_Particule_base *p = NewParticuleBase(list, c->node.name != nullptr ? c->node.name : "");
        if (p != nullptr) {
            CopyParticuleBase(p, c);
            made.emplace_back(c, p);
        }
    }
    for (auto &[c, p] : made) {
        for (uint32_t slot = 0; slot < 2; slot++) {
            for (auto &[c2, p2] : made) {
                // Attachments are moved from clip copies to the records just pasted, so a pasted
                // system never points into the clip. A target that could not be made leaves its
                // slot empty.
                if (c->attach[slot].definition == c2) {
                    p->attach[slot].definition = p2;
                    p->attach[slot].period = c->attach[slot].period;
                }
            }
        }
    }
}

}  // namespace

// Returns 1 when the command was carried out and 0 when it was refused or had nothing to work on.
// CLIP_INIT has to come first, as the other commands stop while the clip is not made.
uint32_t ParticuleClipHandler(uint32_t command, void *data, void *parameter)
{
    auto *clip = static_cast<T_PARTICULE_CLIP *>(data);
    auto *p = static_cast<T_PARTICULE_CLIP_PARAM *>(parameter);
    if (clip == nullptr) {
        return 0;
    }
    if (command == CLIP_INIT) {
        InitList(&clip->list, "Particule clip", RemoveParticuleBase, 0);
        AimParticuleCamera(&clip->context, PARTICULE_CLIP_DISTANCE);
        clip->made = 1;
        return 1;
    }
    if (clip->made == 0) {
        return 0;
    }
    switch (command) {
    // 1 and 2 replace the contents while 4 and 5 add to them; 1 and 4 also take the system out of
    // the caller's list.
    case 1: case 2: case 4: case 5: {
        if (p == nullptr || p->system == nullptr || p->list == nullptr) {
            return 0;
        }
        if (command == 1 || command == 2) {
            EmptyClip(clip);
        }
        // Copied before the removal below frees the original.
        AddToClip(clip, p->system);
        if (command == 1 || command == 4) {
            if (p->sem != nullptr) {
                ObtainSemaphore(p->sem);
            }
            // Runs inside the caller's semaphore and takes the one of _ParticuleBase in turn; code
            // that needs both must keep this order to avoid a deadlock.
            ForgetParticuleTarget(p->list, p->system);
            RemoveParticuleBase(&p->system->node);
            // The record is freed; no copy may name it as a source any more.
            if (clipsources != nullptr) {
                for (auto &s : *clipsources) {
                    if (s.second == p->system) {
                        // The pair itself stays with a null source, so a later definition placed
                        // at the same address is not mistaken for this one. Here p->system serves
                        // only as an address to compare.
                        s.second = nullptr;
                    }
                }
            }
            if (p->sem != nullptr) {
                XReleaseSemaphore(p->sem);
            }
        }
        return 1;
    }
    case CLIP_PASTE:
        if (p == nullptr || p->list == nullptr || IsListEmpty(&clip->list)) {
            return 0;
        }
        if (p->sem != nullptr) {
            ObtainSemaphore(p->sem);
        }
        // The semaphore covers both passes, so another holder never meets pasted systems whose
        // attachments are still unset.
        Paste(clip, p->list);
        if (p->sem != nullptr) {
            XReleaseSemaphore(p->sem);
        }
        return 1;
    case CLIP_SHOW:
        if (IsListEmpty(&clip->list)) {
            return 0;
        }
        for (t_Node *n = clip->list.head; n->succ != nullptr; n = n->succ) {
            auto *d = reinterpret_cast<t_Particule_base *>(n);
            if (clipchucks == nullptr) {
                clipchucks = NewParticuleChucks();
            }
            // Launches come before the control step, so a new burst takes part in the same frame.
            // The copies launch at the origin, which AimParticuleCamera looks at.
            if (ParticuleChuckDue(clipchucks, d)) {
                const fvector origin{0, 0, 0};
                NewParticuleElement(d, &origin, &origin, d->count, 0);
            }
        }
        ControlParticuleSystem(&clip->list);
        SetActive3DContext(&clip->context, nullptr);
        DisplayParticuleSystem(&clip->list, nullptr);
        return 1;
    case CLIP_FREE:
        // The camera and the made mark stay, so the clip can be filled again without another
        // CLIP_INIT.
        EmptyClip(clip);
        return 1;
    default:
        return 0;
    }
}
