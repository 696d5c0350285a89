// Render-target nodes: the entries of a scene's "StaticEnv", "DynamicEnv", "StaticShadows"
// and "DynamicShadows" lists. A node renders one object's surroundings (an env map) or
// its shadow into a texture of its own, or into a tile of a group's shared texture.
// Sections: the record, making and freeing, walks.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "geodex/matrix.h"
#include "vision/context.h"

struct t_object;
struct t_scene;
struct T_TEXTURE;

// ---- the record ---------------------------------------------------------------------------

enum : uint32_t { RNODE_OWN = 0, RNODE_GROUP = 1, RNODE_TILE = 2 };

struct T_RENDER_NODE {
    t_Node node;               // named after the object, or as given (name below)
    t_List children;           // "Render node children": a group's tiles
    t_object *object;
    uint32_t kind;             // RNODE_
    uint32_t index;            // in its list, as made
    uint16_t tile[4];          // x, y, width - 1, height - 1: texels of the texture
    float uv[4];               // the tile as texture coordinates: left, top, right, bottom
    uint32_t tilesused;        // groups: tiles handed out
    uint32_t tilesavailable;   // groups: a square number
    uint32_t tilesize;         // groups: texels a side
    T_TEXTURE *texture;        // TEXF_RENDERTARGET; TEXF_STATIC_ENV for a static env map
    t_camera camera;           // of the last render
    FMATRIX projection;        // shadow nodes: world to the tile's texture coordinates
    char name[64];             // cut to fit
};

// ---- making and freeing -------------------------------------------------------------------

// A node at the end of the list (kind 0, 1 or 2); a kind-0 node becomes a tile of the
// list's first group with a tile free. Null without memory.
T_RENDER_NODE *NewRenderNode(t_List *list, t_object *object, const char *name, uint32_t kind);
// A square render texture of `size` texels (halved to what the device takes) with
// log2(size) - levels + 1 mip levels (at least 1), clamped, made on the device; the node's
// tile is the whole of it. False, with a log, when it cannot be made.
bool CreateRenderTexture(T_RENDER_NODE *node, const char *name, uint32_t flags, uint32_t format, uint32_t size,
                         uint32_t levels);
void FreeRenderNode(t_Node *node);      // the lists' free function: textures, tiles, the node

// ---- walks -----------------------------------------------------------------------------------

typedef void (*t_RenderNodeFunc)(T_RENDER_NODE *node, t_scene *scene);
void ApplyToRenderNodes(t_scene *scene, t_List *list, t_RenderNodeFunc func);          // groups' tiles too
void ApplyToVisibleRenderNodes(t_scene *scene, t_List *list, t_RenderNodeFunc func);   // groups, visible objects
// The visibility of the nodes' objects for this frame, cached on them (OBJF_VISIBILITY_DONE).
void PreCullRenderNodes(t_scene *scene, t_List *list);
