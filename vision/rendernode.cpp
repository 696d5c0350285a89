/*
 * Makes, places and frees the nodes that render into textures, and walks their lists.
 * NewRenderNode either appends a node to the list or turns it into a tile of a group that shares
 * one texture; other nodes get their texture from CreateRenderTexture. The walks go down into
 * groups and hand on only the nodes inside them. PreCullRenderNodes should run before
 * ApplyToVisibleRenderNodes, which reads the visibility stored on each object.
 */
#include "vision/rendernode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "geodex/projection.h"
#include "limner/devres.h"
#include "limner/display.h"
#include "limner/texture.h"
#include "vision/object.h"
#include "vision/render.h"
#include "vision/scene.h"
#include "vision/visionbase.h"

namespace {

// Tiles go out in order, so tilesused is both the count handed out and the index of the next one.
T_RENDER_NODE *FreeGroupTile(t_List *list)
{
    for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
        auto *group = reinterpret_cast<T_RENDER_NODE *>(n);
        if (group->kind == RNODE_GROUP && group->tilesused < group->tilesavailable) {
            return group;
        }
    }
    return nullptr;
}

// Tile i of a group of n x n tiles.
void PlaceTile(T_RENDER_NODE *tile, const T_RENDER_NODE *group, uint32_t i)
{
    // With 16 tiles on a 256 texel texture, n is 4 and a tile is 64 wide; tile 6 sits at 128, 64
    // with uv 0.5, 0.25 to 0.75, 0.5. The count must be square: 5 would round to n 2 and put tile
    // 4 below the texture.
    const auto n = uint32_t(std::lround(std::sqrt(double(group->tilesavailable))));
    const uint32_t w = group->texture->width;
    const uint32_t h = group->texture->height;
    const uint32_t tw = w / std::max(n, 1u);
    const uint32_t th = h / std::max(n, 1u);
    const uint32_t x = (i % n) * tw;
    const uint32_t y = (i / n) * th;
    tile->tile[0] = uint16_t(x);
    tile->tile[1] = uint16_t(y);
    tile->tile[2] = uint16_t(tw - 1);
    tile->tile[3] = uint16_t(th - 1);
    tile->uv[0] = float(x) / float(w);
    tile->uv[1] = float(y) / float(h);
    tile->uv[2] = float(x + tw) / float(w);
    tile->uv[3] = float(y + th) / float(h);
}

void CloseTexture(T_TEXTURE *texture)
{
    if (texture != nullptr) {
        RemoveResource(&texture->resource);
    }
}

// Rounds down: 256 and 300 both give 8, and 0 gives 0.
uint32_t Log2(uint32_t n)
{
    uint32_t k = 0;
    while ((1u << (k + 1)) <= n) {
        k++;
    }
    return k;
}

void Visit(t_scene *scene, t_List *list, t_RenderNodeFunc func, bool visibleonly)
{
    for (t_Node *n = list->head; n->succ != nullptr;) {
        t_Node *next = n->succ;  // the function may move the node to another list
        auto *node = reinterpret_cast<T_RENDER_NODE *>(n);
        if (node->kind == RNODE_GROUP) {
            Visit(scene, &node->children, func, visibleonly);
        } else if (!visibleonly || (node->object != nullptr && node->object->visibility != 64)) {
            func(node, scene);
        }
        n = next;
    }
}

void CacheVisibility(t_List *list, bool test)
{
    for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
        auto *node = reinterpret_cast<T_RENDER_NODE *>(n);
        if (node->kind == RNODE_GROUP) {
            CacheVisibility(&node->children, test);
            continue;
        }
        t_object *object = node->object;
        // An object may have nodes in several lists; the flag makes the first result stand for all
        // of them.
        if (object == nullptr || (object->flags & OBJF_VISIBILITY_DONE)) {
            continue;
        }
        uint32_t visibility = 0;
        // Untested objects keep 0, which is not 64, so the visible walk takes them.
        if (test && object->visible != nullptr) {
            CalcAbsoluteMatrix(object, &object->absolute);
            // The test runs outside the tree walk, so total_mat is lent the object's own
            // world-view-projection and then put back.
            const FMATRIX walked = total_mat;
            ComposeFMatrix(&SceneViewProjection, &object->absolute, &total_mat);
            visibility = object->visible(object);
            total_mat = walked;
        }
        object->visibility = visibility;
        object->flags |= OBJF_VISIBILITY_DONE;
    }
}

}  // namespace

// ---- making and freeing -------------------------------------------------------------------

T_RENDER_NODE *NewRenderNode(t_List *list, t_object *object, const char *name, uint32_t kind)
{
    auto *node = static_cast<T_RENDER_NODE *>(AllocMemC(sizeof(T_RENDER_NODE)));
    if (node == nullptr) {
        return nullptr;
    }
    if (name == nullptr && object != nullptr) {
        name = object->resource.resource.node.name;
    }
    // The node keeps its own copy of the name, cut to 63 characters, so it does not depend on the
    // caller's string.
    std::snprintf(node->name, sizeof(node->name), "%s", name != nullptr ? name : "");
    node->node.name = node->name;
    InitList(&node->children, "Render node children", FreeRenderNode, 0);
    node->object = object;
    T_RENDER_NODE *group = kind == RNODE_OWN ? FreeGroupTile(list) : nullptr;
    node->kind = group != nullptr ? RNODE_TILE : kind;
    T_3D_CONTEXT defaults = {};
    SetDefault3DContext(&defaults);
    node->camera = defaults.camera;
    FMatMakeIdentity(&node->projection);
    t_List *into = list;
    if (group != nullptr) {
        node->texture = group->texture;
        if (node->texture != nullptr) {
            // Each tile counts as a user of the shared texture, matching the RemoveResource made
            // when that tile is freed.
            node->texture->resource.usecount++;
            PlaceTile(node, group, group->tilesused);
        }
        group->tilesused++;
        into = &group->children;
    }
    // Counted before the node is added, so the first gets 0; a tile is numbered within its group.
    node->index = CountListEntries(into);
    AddTail(into, &node->node);
    return node;
}

bool CreateRenderTexture(T_RENDER_NODE *node, const char *name, uint32_t flags, uint32_t format, uint32_t size,
                         uint32_t levels)
{
    T_DISPLAY *display = _LimnerBase.display;
    if (display == nullptr || size == 0) {
        return false;
    }
    uint32_t largest = MAX_TEXTURE_SIDE;
    if (display->maxtexturesize != 0) {
        largest = std::min(largest, display->maxtexturesize);
    }
    while (size > largest) {
        size >>= 1;
    }
    const uint32_t lod = Log2(size);
    // For size 256 and levels 3, lod is 8 and mips 6, so smalllod is 3: sides from 256 down to 8.
    // With levels 9 or more only the 256 level is left. A size that is no power of two is rounded
    // down by Log2.
    const uint32_t mips = lod + 1 > levels ? lod + 1 - levels : 1;
    T_TEXTURE_DESC desc = {};
    desc.flags = flags | TEXF_RENDERTARGET;
    desc.format = format;
    desc.largelod = int32_t(lod);
    desc.smalllod = int32_t(lod + 1 - std::max(mips, 1u));
    desc.addressu = 3;
    desc.addressv = 3;
    auto *texture = reinterpret_cast<T_TEXTURE *>(
        CreateResource(&display->textures, name, &desc, RF_OPTION8 | RF_OWNNAME));
    if (texture == nullptr) {
        myprintf(1, "CreateRenderTexture: no texture %s", name);
        return false;
    }
    texture->device = CreateD3DTexture(texture);
    if (texture->device == NO_DEVICE_TEXTURE) {
        myprintf(1, "CreateRenderTexture: the device made no render target %s", name);
    }
    // The old texture goes only once the new one exists, so a failed call leaves the node as it
    // was.
    CloseTexture(node->texture);
    node->texture = texture;
    node->tile[0] = 0;
    node->tile[1] = 0;
    node->tile[2] = uint16_t(texture->width - 1);
    node->tile[3] = uint16_t(texture->height - 1);
    node->uv[0] = 0.0f;
    node->uv[1] = 0.0f;
    node->uv[2] = 1.0f;
    node->uv[3] = 1.0f;
    return true;
}

void FreeRenderNode(t_Node *n)
{
    auto *node = reinterpret_cast<T_RENDER_NODE *>(n);
    // Frees a group's tiles through this same function, before the group gives up its own use of
    // the texture.
    EmptyList(&node->children, 0);
    CloseTexture(node->texture);
    node->texture = nullptr;
    DelNode(n, sizeof(T_RENDER_NODE));
}

// ---- walks -----------------------------------------------------------------------------------

void ApplyToRenderNodes(t_scene *scene, t_List *list, t_RenderNodeFunc func)
{
    Visit(scene, list, func, false);
}

void ApplyToVisibleRenderNodes(t_scene *scene, t_List *list, t_RenderNodeFunc func)
{
    Visit(scene, list, func, true);
}

// Without an active context, or with envmode 3 or more, nothing is tested and objects not yet
// marked count as visible.
void PreCullRenderNodes(t_scene *scene, t_List *list)
{
    CacheVisibility(list, _VisionBase.context != nullptr && scene->envmode < 3);
}
