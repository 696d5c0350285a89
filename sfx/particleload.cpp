// The "Particules" section of a particle script.
#include <cstring>
#include "exec/log.h"
#include "exec/script.h"
#include "exec/strings.h"
#include "sfx/effecttexture.h"
#include "sfx/particles.h"

namespace {

// Reads the "Particules" section of a script into a list of particle definitions. LoadParticules
// opens the script and ReadParticules runs it through ReadScript, which hands each known command
// to ParticuleLine. A NAME line makes a definition and the lines after it fill that one, through
// the module's loading pointer. Attachments are read as plain numbers and turned into pointers
// once the section is done, so a definition can refer to a later one.
enum : uint16_t {
    CMD_NAME, CMD_COLOURS, CMD_FLAGS, CMD_EMITX, CMD_EMITY, CMD_EMITZ, CMD_REMITX, CMD_REMITY, CMD_REMITZ,
    CMD_STARTSIZE, CMD_ENDSIZE, CMD_WEIGHT, CMD_RWEIGHT, CMD_NBPARTICULES, CMD_TEXTURE, CMD_BLEND,
    CMD_NUM_STATES, CMD_LIFETIME, CMD_RLIFETIME, CMD_START_ROT, CMD_END_ROT, CMD_RAND_ROT, CMD_AIR_FRICTION,
    CMD_ANIM_FROM, CMD_ANIM_TO, CMD_ANIM_MODE, CMD_ANIM_SPEED, CMD_CHUCK_TIME, CMD_PLOPX, CMD_PLOPY, CMD_ATTACH,
};

// The last column fits what the handler reads, as with ATTACH: slot, index and period. The null
// name ends the table, and the codes must agree with the switch in ParticuleLine.
const T_SCRIPT_COMMAND kCommands[] = {
    {"NAME", CMD_NAME, 1},           {"COLOURS", CMD_COLOURS, 7},       {"FLAGS", CMD_FLAGS, 1},
    {"EMITX", CMD_EMITX, 1},         {"EMITY", CMD_EMITY, 1},           {"EMITZ", CMD_EMITZ, 1},
    {"REMITX", CMD_REMITX, 1},       {"REMITY", CMD_REMITY, 1},         {"REMITZ", CMD_REMITZ, 1},
    {"STARTSIZE", CMD_STARTSIZE, 1}, {"ENDSIZE", CMD_ENDSIZE, 1},       {"WEIGHT", CMD_WEIGHT, 1},
    {"RWEIGHT", CMD_RWEIGHT, 1},     {"NBPARTICULES", CMD_NBPARTICULES, 1}, {"TEXTURE", CMD_TEXTURE, 1},
    {"BLEND", CMD_BLEND, 1},         {"NUM_STATES", CMD_NUM_STATES, 1}, {"LIFETIME", CMD_LIFETIME, 1},
    {"RLIFETIME", CMD_RLIFETIME, 1}, {"START_ROT", CMD_START_ROT, 1},   {"END_ROT", CMD_END_ROT, 1},
    {"RAND_ROT", CMD_RAND_ROT, 1},   {"AIR_FRICTION", CMD_AIR_FRICTION, 1}, {"ANIM_FROM", CMD_ANIM_FROM, 1},
    {"ANIM_TO", CMD_ANIM_TO, 1},     {"ANIM_MODE", CMD_ANIM_MODE, 1},   {"ANIM_SPEED", CMD_ANIM_SPEED, 1},
    {"CHUCK_TIME", CMD_CHUCK_TIME, 1}, {"PLOPX", CMD_PLOPX, 1},         {"PLOPY", CMD_PLOPY, 1},
    {"ATTACH", CMD_ATTACH, 3},       {nullptr, 0, 0},
};

// ParticuleLine is given only a code and its parameters, so the target list and the scene reach it
// through these two. They are set for the length of one ReadParticules call, which allows one read
// at a time.
t_List *LoadList;
t_scene *LoadSource;

// Clamps where a plain cast would wrap: 70000 becomes 65535 instead of 4464, and -5 becomes 0.
uint16_t U16(t_sNode **cursor)
{
    const int32_t v = GetIntParam(cursor);
    return uint16_t(v < 0 ? 0 : v > 65535 ? 65535 : v);
}

// Same clamping for signed fields: 40000 becomes 32767, where a cast would give -25536.
int16_t S16(t_sNode **cursor)
{
    const int32_t v = GetIntParam(cursor);
    return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

void ReadColours(t_Particule_base *d, t_sNode *cursor)
{
    for (uint32_t i = 0; i < PARTICULE_COLOURS; i++) {
        // Written back as "0x%08x"; decimal words are read as they were.
        const char *text = GetStringParam(&cursor);
        // A missing parameter comes back as null, and the prefix test below reads the first
        // characters.
        text = text != nullptr ? text : "";
        d->packed[i] = text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? CalcHexNumber(text + 2)
                                                                             : uint32_t(AsciiToLong(text));
        // Both forms must stay in step: the packed words go into the quad vertices, the separate
        // channels feed the colour rates.
        IntToRGBA(d->packed[i], &d->colours[i]);
    }
}

void ReadAttach(t_Particule_base *d, t_sNode *cursor)
{
    const int32_t slot = GetIntParam(&cursor);
    // The slot indexes the attach array directly, so other values are turned away before any
    // write.
    if (slot != 0 && slot != 1) {
        myprintf(1, "LoadParticules: ATTACH slot %d of %s refused", slot, d->node.name);
        return;
    }
    const int32_t index = GetIntParam(&cursor);
    const int32_t period = GetIntParam(&cursor);
    // Negative numbers become 0, which GetParticuleBase takes as no attachment.
    d->attach[slot].index = uint32_t(index < 0 ? 0 : index);
    d->attach[slot].period = uint32_t(period < 0 ? 0 : period);
    d->attach[slot].countdown = 0;
}

void SetTexture(t_Particule_base *d, const char *name)
{
    // A second TEXTURE line for one definition replaces the first, so the old texture is let go
    // before its pointer is overwritten.
    ReleaseEffectTexture(&d->texture);
    AllocString(name, &d->texturename);
    d->texture = OpenEffectTexture(LoadSource, name, "LoadParticules");
}

void ParticuleLine(uint32_t code, t_sList *params)
{
    t_sNode *cursor = params->head;
    // Handled ahead of the null test because this line creates the definition. If that fails,
    // loading is null and the lines up to the next NAME are reported and dropped.
    if (code == CMD_NAME) {
        _ParticuleBase.loading = NewParticuleBase(LoadList, GetStringParam(&cursor));
        return;
    }
    t_Particule_base *d = _ParticuleBase.loading;
    if (d == nullptr) {
        myprintf(1, "LoadParticules: %s before NAME ignored", GetScriptCommandName(code, kCommands));
        return;
    }
    // The order must follow the codes from CMD_EMITX to CMD_RWEIGHT, since the switch indexes by
    // the difference: CMD_STARTSIZE is 6 past CMD_EMITX and finds startsize at entry 6.
    float *floats[] = {&d->emit[0], &d->emit[1], &d->emit[2], &d->remit[0], &d->remit[1], &d->remit[2],
                       &d->startsize, &d->endsize, &d->weight, &d->rweight};
    switch (code) {
        case CMD_COLOURS: ReadColours(d, cursor); break;
        case CMD_FLAGS: d->flags = uint32_t(GetIntParam(&cursor)); break;
        case CMD_EMITX: case CMD_EMITY: case CMD_EMITZ: case CMD_REMITX: case CMD_REMITY: case CMD_REMITZ:
        case CMD_STARTSIZE: case CMD_ENDSIZE: case CMD_WEIGHT: case CMD_RWEIGHT:
            *floats[code - CMD_EMITX] = GetFloatParam(&cursor);
            break;
        case CMD_NBPARTICULES: d->count = U16(&cursor); break;
        case CMD_TEXTURE: SetTexture(d, GetStringParam(&cursor)); break;
        // Goes through the setter so that the drawing mode follows the blend number.
        case CMD_BLEND: SetParticuleBlendMode(d, U16(&cursor)); break;
        case CMD_NUM_STATES: {
            const uint16_t states = U16(&cursor);
            // InitParticle divides the lifetime by the number of states, so 0 must not get
            // through; the upper bound limits the state numbers that index the colours.
            d->states = states < 1 ? 1 : states > PARTICULE_MAX_STATES ? PARTICULE_MAX_STATES : states;
            if (d->states != states) {
                myprintf(1, "LoadParticules: NUM_STATES %u of %s taken as %u", states, d->node.name, d->states);
            }
            break;
        }
        case CMD_LIFETIME: d->lifetime = GetFloatParam(&cursor); break;
        case CMD_RLIFETIME: d->rlifetime = GetFloatParam(&cursor); break;
        case CMD_START_ROT: d->startrot = GetFloatParam(&cursor); break;
        case CMD_END_ROT: d->endrot = GetFloatParam(&cursor); break;
        case CMD_RAND_ROT: d->randrot = GetFloatParam(&cursor); break;
        case CMD_AIR_FRICTION: d->airfriction = GetFloatParam(&cursor); break;
        case CMD_ANIM_FROM: d->animfrom = U16(&cursor); break;
        case CMD_ANIM_TO: d->animto = U16(&cursor); break;
        case CMD_ANIM_MODE: d->animmode = U16(&cursor); break;
        case CMD_ANIM_SPEED: d->animspeed = U16(&cursor); break;
        case CMD_CHUCK_TIME: d->chucktime = U16(&cursor); break;
        case CMD_PLOPX: d->plopx = S16(&cursor); break;
        case CMD_PLOPY: d->plopy = S16(&cursor); break;
        case CMD_ATTACH: ReadAttach(d, cursor); break;
        default: break;
    }
}

// Attachment indexes become definitions: past the end, the last one.
void ResolveAttachments(t_List *list)
{
    // Covers the whole list, including definitions from before this load. Indexes count from 1, so
    // 2 means the second definition.
    for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
        auto *d = reinterpret_cast<t_Particule_base *>(n);
        for (T_PARTICULE_ATTACH &a : d->attach) {
            a.definition = GetParticuleBase(list, a.index);
        }
    }
}

void ReadParticules(t_Script *script, t_scene *source, t_List *list)
{
    LoadList = list;
    LoadSource = source;
    // Without this, commands ahead of the first NAME could land in a definition from an earlier
    // load.
    _ParticuleBase.loading = nullptr;
    script->user1 = reinterpret_cast<uintptr_t>(list);
    script->user2 = reinterpret_cast<uintptr_t>(source);
    ReadScript(script, "Particules", kCommands, ParticuleLine, 1);
    _ParticuleBase.loading = nullptr;
    LoadList = nullptr;
    LoadSource = nullptr;
    // Has to wait until the whole section is read, when the list has its final order.
    ResolveAttachments(list);
}

}  // namespace

void LoadParticules(t_scene *source, const char *script, t_List *list)
{
    if (script == nullptr || script[0] == 0 || list == nullptr) {
        return;
    }
    t_Script *s = LoadScript(script, 1, nullptr, 0);
    if (s == nullptr) {
        myprintf(1, "LoadParticules: can't open %s", script);
        return;
    }
    ReadParticules(s, source, list);
    // The script is finished with here; the definitions stay behind in the list.
    RemoveResource(&s->resource);
}
