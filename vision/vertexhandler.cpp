// Vertex handlers: one per drawing-mode key in a scene's "Vertex Handlers" list, ordered by
// ascending key, each collecting the tables queued in a frame. A handler keeps the state
// changes from the handler before it, so drawing the list in order sets only what differs
// between neighbours.
#include "vision/vertextable.h"

#include "exec/log.h"
#include "limner/clip.h"
#include "limner/display.h"
#include "vision/object.h"
#include "vision/scene.h"

namespace {

// The drawing-mode groups, in the order the rendering layer applies them.
constexpr uint32_t kGroupMasks[MAX_STATE_CHANGES] = {0x000F, 0x0070, 0x0080, 0x0100, 0x0200,
                                                     0x1C00, 0x6000, 0x8000, 0x10000};
constexpr uint32_t kFirstReference = 8;      // the mode the rendering layer starts in

T_VERTEX_HANDLER *VH(t_Handler *handler)
{
    return reinterpret_cast<T_VERTEX_HANDLER *>(handler);
}

// Runs one group of the key through the rendering layer's own decoder, reader and
// applier: the current mode is made to differ from the key in that group only.
void ApplyModeGroup(uint32_t *args)
{
    _LimnerBase.drawmode = args[0] ^ args[1];
    SetDrawingMode(args[0]);
}

t_VertexConvert ConvertFor(uint32_t key)
{
    switch (key & VTM_TEXCOORDS) {
    case 0x10: case 0x20: case 0x40: case 0x50: return VertToTexVertexUV;
    case 0x30: return VertToTexVertexUV2;
    default: return (key & VTM_ONE_SET) ? VertToTexVertexUV : VertToTexVertex;
    }
}

bool IsFirst(const t_Node *node)
{
    return node->pred == nullptr || node->pred->pred == nullptr;
}

}  // namespace

uint32_t GetModeGroupMask(uint32_t group)
{
    return group < MAX_STATE_CHANGES ? kGroupMasks[group] : 0;
}

t_Handler *GetVertexHandler(t_scene *scene, uint32_t mode)
{
    const uint32_t key = mode & VTM_KEY;
    for (t_Node *n = scene->vertexhandlers.head; n->succ != nullptr; n = n->succ) {
        T_VERTEX_HANDLER *h = VH(reinterpret_cast<t_Handler *>(n));
        if (h->key == key) {
            h->users++;
            return &h->handler;
        }
    }
    T_VERTEX_HANDLER *h = VH(NewHandler(&scene->vertexhandlers, nullptr, DrawVertexHandlerProgrammable,
                                        "Vertex handler", int16_t(-int32_t(key & 0x7FFF)),
                                        sizeof(T_VERTEX_HANDLER), 0));
    if (h == nullptr) {
        myprintf(0, "GetVertexHandler: Could not allocate %s", "a vertex handler");
        return nullptr;
    }
    h->key = key;
    h->users = 1;
    h->scene = scene;
    h->draw = DrawVertexHandlerFixed;
    h->convert = ConvertFor(key);
    InitSList(&h->queue);
    BuildHandlerStateChanges(&h->handler);
    if (t_Node *next = h->handler.node.succ; next->succ != nullptr) {
        BuildHandlerStateChanges(reinterpret_cast<t_Handler *>(next));
    }
    return &h->handler;
}

void ReleaseVertexHandler(t_Handler *handler)
{
    T_VERTEX_HANDLER *h = VH(handler);
    if (h == nullptr || --h->users != 0) {
        return;
    }
    t_scene *scene = h->scene;
    EmptyVertexHandlerQueue(handler);
    DelHandler(handler);
    for (t_Node *n = scene->vertexhandlers.head; n->succ != nullptr; n = n->succ) {
        BuildHandlerStateChanges(reinterpret_cast<t_Handler *>(n));
    }
}

void BuildHandlerStateChanges(t_Handler *handler)
{
    T_VERTEX_HANDLER *h = VH(handler);
    const uint32_t reference =
        IsFirst(&handler->node) ? kFirstReference : VH(reinterpret_cast<t_Handler *>(handler->node.pred))->key;
    uint32_t n = 0;
    for (uint32_t group = 0; group < MAX_STATE_CHANGES; group++) {
        if ((h->key ^ reference) & kGroupMasks[group]) {
            h->changes[n++] = {ApplyModeGroup, {h->key, kGroupMasks[group], group}};
        }
    }
    h->changes[n] = {};
}

void RunHandlerStateChanges(t_Handler *handler)
{
    T_VERTEX_HANDLER *h = VH(handler);
    for (T_STATE_CHANGE *c = h->changes; c->apply != nullptr; c++) {
        c->apply(c->args);
    }
    SetClipModeFromDrawingMode(h->key);
    _LimnerBase.drawmode = h->key;
}

// ---- queueing -------------------------------------------------------------------------------------

void QueueVertexTable(t_vt *table)
{
    if ((table->queuestate & 0x8000) || table->handler == nullptr) {
        return;
    }
    table->queuestate |= 0x8000;
    table->clipmask = clip_mask;
    AddSTail(&VH(table->handler)->queue, &table->queuelink);
}

void DrawObjectVertexTables(t_object *object)
{
    if (object->vtlist == nullptr) {
        return;
    }
    for (t_Node *n = object->vtlist->head; n->succ != nullptr; n = n->succ) {
        t_vt *table = reinterpret_cast<t_vt *>(n);
        table->object = object;
        table->queue(table);
    }
}

void EmptyVertexHandlerQueue(t_Handler *handler)
{
    T_VERTEX_HANDLER *h = VH(handler);
    for (t_sNode *n = h->queue.head, *next; (next = n->succ) != nullptr; n = next) {
        GetQueuedTable(n)->queuestate &= ~0x8000;
    }
    InitSList(&h->queue);
}
