// The "Flares" section written back in the order LoadGlares reads it: per glare its name,
// its halo (only with a halo texture), its flare texture (only with one) and one IMAGE per
// element of its count; floats with nine significant digits so that they read back bit for
// bit.
#include <cstdio>
#include <string>
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "sfx/glare.h"

namespace {

// A name as one quoted word: the reader ends a quoted word at a quote.
std::string Quoted(const char *text)
{
    std::string out = "\"";
    for (const char *c = text != nullptr ? text : ""; *c != 0; c++) {
        out += *c == '"' || *c == '\r' || *c == '\n' ? '\'' : *c;
    }
    return out + "\"";
}

bool Named(const STRING &s)
{
    return s.text != nullptr && s.text[0] != 0;
}

}  // namespace

std::string GlareScriptText(t_List *list)
{
    std::string out = "[Flares]\r\n";
    if (list == nullptr || list->head == nullptr) {
        return out;
    }
    char line[512];
    for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
        auto *g = reinterpret_cast<T_GLARE *>(n);
        out += "NAME=" + Quoted(g->node.name) + "\r\n";
        if (Named(g->haloname)) {
            std::snprintf(line, sizeof(line), "HALO=%s,%.9g,0x%08x,%.9g\r\n", Quoted(g->haloname.text).c_str(),
                          double(g->haloscale), g->halocolour, double(g->halospin));
            out += line;
        }
        if (Named(g->flarename)) {
            out += "FLARE=" + Quoted(g->flarename.text) + "\r\n";
        }
        const uint32_t count = g->images < GLARE_IMAGES ? g->images : GLARE_IMAGES;
        for (uint32_t i = 0; i < count; i++) {
            const T_GLARE_IMAGE &e = g->image[i];
            std::snprintf(line, sizeof(line), "IMAGE=0x%06x,%u,%.9g,%.9g,%u,%u\r\n", e.colour & 0xFFFFFFu, e.alpha,
                          double(e.size), double(e.position), unsigned(e.frame), unsigned(e.detail));
            out += line;
        }
    }
    return out;
}

bool SaveGlares(const char *path, t_List *list)
{
    if (path == nullptr || path[0] == 0 || list == nullptr) {
        return false;
    }
    const std::string text = GlareScriptText(list);
    SaveFile(path, text.data(), uint32_t(text.size()), 1);
    if (_ExecBase.lastfileerror != 0) {
        myprintf(1, "SaveGlares: can't write %s", path);
        return false;
    }
    return true;
}
