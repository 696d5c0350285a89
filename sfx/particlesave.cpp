// The "Particules" section written back: every keyword LoadParticules reads, floats with
// nine significant digits so that they read back bit for bit, attachments as 1-based
// indexes in the list's present order.
#include <cstdarg>
#include <cstdio>
#include <string>
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "sfx/particles.h"

namespace {

// At most 511 characters of the formatted text reach the output. The CR LF is appended outside the
// buffer, so even a cut line still ends as a line.
void Line(std::string *out, const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    *out += text;
    *out += "\r\n";
}

// A name as one quoted word: the reader ends a quoted word at a quote.
std::string Quoted(const char *text)
{
    // A null text gives an empty pair of quotes. Quotes and line breaks inside become apostrophes,
    // so that a name can neither close its own word nor split the line.
    std::string out = "\"";
    for (const char *c = text != nullptr ? text : ""; *c != 0; c++) {
        out += *c == '"' || *c == '\r' || *c == '\n' ? '\'' : *c;
    }
    return out + "\"";
}

uint32_t IndexOf(t_List *list, const t_Particule_base *target)
{
    // Targets are matched by address, not by name, so two definitions of the same name stay apart.
    // The list ends at the node without a successor; an empty list falls through to 0.
    uint32_t index = 1;
    for (t_Node *n = list->head; n->succ != nullptr; n = n->succ, index++) {
        if (reinterpret_cast<t_Particule_base *>(n) == target) {
            return index;
        }
    }
    return 0;
}

}  // namespace

std::string ParticuleScriptText(t_List *list)
{
    std::string out = "[Particules]\r\n";
    // A null list, or one whose head was not set up, gives the section line alone, as an empty
    // list does.
    if (list == nullptr || list->head == nullptr) {
        return out;
    }
    for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
        auto *d = reinterpret_cast<t_Particule_base *>(n);
        Line(&out, "NAME=%s", Quoted(d->node.name).c_str());
        std::string colours = "COLOURS=";
        for (uint32_t i = 0; i < PARTICULE_COLOURS; i++) {
            char word[16];
            // Ten characters, eleven with the comma, fit the 16 bytes. The whole line is 8 + 10 +
            // 6 x 11 = 84 characters, well within what Line holds.
            std::snprintf(word, sizeof(word), i == 0 ? "0x%08x" : ",0x%08x", d->packed[i]);
            colours += word;
        }
        Line(&out, "%s", colours.c_str());
        Line(&out, "FLAGS=%u", d->flags);
        const char *axes = "XYZ";
        for (int i = 0; i < 3; i++) {
            Line(&out, "EMIT%c=%.9g", axes[i], double(d->emit[i]));
        }
        for (int i = 0; i < 3; i++) {
            Line(&out, "REMIT%c=%.9g", axes[i], double(d->remit[i]));
        }
        Line(&out, "STARTSIZE=%.9g", double(d->startsize));
        Line(&out, "ENDSIZE=%.9g", double(d->endsize));
        Line(&out, "WEIGHT=%.9g", double(d->weight));
        Line(&out, "RWEIGHT=%.9g", double(d->rweight));
        Line(&out, "NBPARTICULES=%u", unsigned(d->count));
        if (d->texturename.text != nullptr && d->texturename.text[0] != 0) {
            Line(&out, "TEXTURE=%s", Quoted(d->texturename.text).c_str());
        }
        Line(&out, "BLEND=%u", unsigned(d->blend));
        Line(&out, "NUM_STATES=%u", unsigned(d->states));
        Line(&out, "LIFETIME=%.9g", double(d->lifetime));
        Line(&out, "RLIFETIME=%.9g", double(d->rlifetime));
        Line(&out, "START_ROT=%.9g", double(d->startrot));
        Line(&out, "END_ROT=%.9g", double(d->endrot));
        Line(&out, "RAND_ROT=%.9g", double(d->randrot));
        Line(&out, "AIR_FRICTION=%.9g", double(d->airfriction));
        Line(&out, "ANIM_FROM=%u", unsigned(d->animfrom));
        Line(&out, "ANIM_TO=%u", unsigned(d->animto));
        Line(&out, "ANIM_MODE=%u", unsigned(d->animmode));
        Line(&out, "ANIM_SPEED=%u", unsigned(d->animspeed));
        Line(&out, "CHUCK_TIME=%u", unsigned(d->chucktime));
        Line(&out, "PLOPX=%d", int(d->plopx));
        Line(&out, "PLOPY=%d", int(d->plopy));
        for (uint32_t slot = 0; slot < 2; slot++) {
            // A target no longer in the list is no attachment.
            const uint32_t index = d->attach[slot].definition != nullptr ? IndexOf(list, d->attach[slot].definition) : 0;
            // The index comes from the target's present place, not from attach.index: once the
            // first of three definitions is removed, a target that was third is written as 2. As a
            // death burst with period 0 it gives ATTACH=1,2,0.
            if (index != 0) {
                Line(&out, "ATTACH=%u,%u,%u", slot, index, d->attach[slot].period);
            }
        }
    }
    return out;
}

bool SaveParticules(const char *path, t_List *list)
{
    if (path == nullptr || path[0] == 0 || list == nullptr) {
        return false;
    }
    const std::string text = ParticuleScriptText(list);
    SaveFile(path, text.data(), uint32_t(text.size()), 1);
    // The outcome of SaveFile is read from the shared lastfileerror, so this test has to come
    // before other file work can change it.
    if (_ExecBase.lastfileerror != 0) {
        myprintf(1, "SaveParticules: can't write %s", path);
        return false;
    }
    return true;
}
