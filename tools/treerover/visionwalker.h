// The scene walker ("Vision Walker"): the inspector's walker of the 3D scenes. It hooks the
// scene resource type, so that every loaded scene shows in the tree with its objects, levels
// of detail, vertex tables, materials, lights, cameras, maps, shadows, occluders, octree,
// animations and vertex handlers; choosing an entry makes it the walker's current node,
// whose page the info area prints and whose picture the window's 3D view shows.
// Sections: records, the stored view, the walker, the tree, the pages.
#pragma once
#include <cstdint>

#include "exec/lists.h"
#include "gadget/tree.h"
#include "geodex/matrix.h"
#include "vision/viewport.h"

struct t_gadget;
struct t_Menu;
struct t_object;
struct t_scene;
struct t_vt;
struct t_Window;
struct T_3D_CONTEXT;
struct T_OCTREE_NODE;
struct T_TEXTURE_BANK;
struct T_MOUSE_MSG;
struct T_WALKER_VIEW;
struct T_TEXTURE;

// ---- records ------------------------------------------------------------------------------

// The view block kept with the inspector's set-up.
enum : uint16_t {
    VWV_SHOW_ALL = 0x1,            // the whole scene around the selected object
    VWV_WIREFRAME = 0x2,
    VWV_LINK_CAMERA = 0x4,         // camera linked to the object
    VWV_OCTREE_LEAF = 0x8,
    VWV_COLLISION = 0x10,
    VWV_CENTRE_PARENT = 0x20,
    VWV_STATISTICS = 0x40,
};

enum : uint16_t {
    VWC_ROTATE = 0,
    VWC_STRAFE = 1,
    VWC_LOOK = 2,
    VWC_GO = 3,
    VWC_FAST = 4,
};

struct T_VISION_WALKER_VIEW {
    uint16_t flags;                // VWV_
    uint16_t cameramode;           // VWC_
    float speed;                   // of modes 3 and 4
    fvector target;                // remembered camera target
    FMATRIX matrix;                // remembered camera matrix
    T_VP_CONFIG config;            // the viewport's
};

constexpr uint32_t VISION_WALKER_VIEW_BYTES = 180;
constexpr uint32_t VISION_WALKER_VIEW_CONFIG = 84;   // where the viewport's 96 bytes begin
constexpr float VISION_WALKER_SPEED = 0.001f;
constexpr float VISION_WALKER_FASTEST = 5.0f;       // the travel speed's top
constexpr float VISION_WALKER_DISTANCE = 1000.0f;   // the camera distance at the opening

// The stored image, little-endian field by field; ReadVisionWalkerView is false, the record
// untouched, for another size.
void WriteVisionWalkerView(const T_VISION_WALKER_VIEW *view, uint8_t out[VISION_WALKER_VIEW_BYTES]);
bool ReadVisionWalkerView(T_VISION_WALKER_VIEW *view, const uint8_t *bytes, uint32_t size);

// The walker data of the "Vision Walker" window.
struct T_VISION_WALKER {
    T_VISION_WALKER_VIEW *view;
    t_gadget *info;                // the info area's user gadget
    t_gadget *viewgadget;          // the 3D view's
    void *current;                 // the node shown: scene, object, table, context, material, light
    uint16_t mouse;                // bit 0 dragging, bit 15 moved while dragging
    T_VIEWPORT *viewport;
    t_scene *preview;              // "Gremlins\\Sphere": materials are shown on it
    t_object *selected;            // drawn alone; cleared after each draw
    T_TEXTURE_BANK *iconbank;      // "AppWorldIcons"
    T_3D_CONTEXT *camera;          // used instead of the view's own; cleared after each draw
    t_vt *table;                   // drawn alone; cleared after each draw
    T_TREE_ENTRY *jump;            // found by ShowObjectInVisionWalker
    t_List selection;              // "selection": the viewport's selection list
    T_OCTREE_NODE *octree;         // whose page is shown, or null
    int16_t dragx, dragy;
    uint32_t level;                // level of detail to draw plus one; 0 the current one
    t_Window *window;              // the walker window, or null
    t_Menu *modemenu;              // "Mode", also the "Vision context" menu
};

// The window's messages the walker hears.
constexpr uint32_t VISION_WALKER_FORGET = 0x8016;   // the tree is rebuilt: forget the nodes
constexpr uint32_t VISION_WALKER_FIT = 117;         // "Fit object or scene"

// ---- the walker ----------------------------------------------------------------------------

// The record the callbacks act on (the window's, once it is open); null: choosing does nothing.
void SetVisionWalker(T_VISION_WALKER *walker);
T_VISION_WALKER *VisionWalker();
// A record's selection list, viewport and view block made; the caller owns it (FreeVisionWalker).
T_VISION_WALKER *NewVisionWalker();
void FreeVisionWalker(T_VISION_WALKER *walker);
// The preview model "Gremlins\\Sphere" of the 3D objects' folder, loaded as a scene; null
// when it is missing. The caller releases it (RemoveResource).
t_scene *OpenVisionWalkerPreview();
// Message 0x8016: the current node, the viewport's scene, the selected object, the vertex
// table and the octree node forgotten.
void ForgetVisionWalkerNodes(T_VISION_WALKER *walker);

uint16_t VisionWalkerCallback(void *node, uint32_t mode, int16_t value, T_TREE_ENTRY *entry);
uint16_t LODEntryCallback(void *object, uint32_t mode, int16_t value, T_TREE_ENTRY *entry);
void CloseVisionWalker();          // the banks it opened released

// The look and travel modes keep the camera's place: the focus is put in front of it, at the
// distance (at least VISION_WALKER_LEAST_FOCUS), and the camera turned to it.
constexpr float VISION_WALKER_PITCH_LIMIT = 1.553343f;
constexpr float VISION_WALKER_LEAST_FOCUS = 0.5f;
void CalcViewPortFocus(T_VIEWPORT *viewport);
// The orbit camera of a linked object: the angles and the distance in the object's frame
// (its matrix's rotation), around its centre plus the focus, both in that frame.
void LinkViewPortCamera(FMATRIX *object, fvector *centre, T_VIEWPORT *viewport);

// The view's item codes (menu "Mode", the Treerover's view commands) and mouse events.
enum : uint32_t {
    VISION_WALKER_ROTATE = 0,
    VISION_WALKER_STRAFE = 1,
    VISION_WALKER_LOOK = 2,
    VISION_WALKER_GO = 3,
    VISION_WALKER_OCTREE_LEAF = 9,
    VISION_WALKER_COLLISION = 10,
    VISION_WALKER_WIREFRAME = 55,
    VISION_WALKER_CENTRE_PARENT = 60,
    VISION_WALKER_VIEW_ITEM = 61,
    VISION_WALKER_INIT_STATISTICS = 62,
    VISION_WALKER_DUMP_STATISTICS = 63,
    VISION_WALKER_STATISTICS = 64,
    VISION_WALKER_RECONVERT_ADVERTS = 65,
    VISION_WALKER_RESTORE_FOV = 112,
    VISION_WALKER_WIDER = 113,
    VISION_WALKER_NARROWER = 114,
    VISION_WALKER_LINK = 115,
    VISION_WALKER_SHOW_ALL = 116,
    VISION_WALKER_TOP_VIEW = 118,
    VISION_WALKER_ENV_MAPS = 119,
};
enum : uint32_t {
    VISION_MOUSE_RUP = 0x1,
    VISION_MOUSE_RDOWN = 0x2,
    VISION_MOUSE_LUP = 0x10,
    VISION_MOUSE_LDOWN = 0x20,
    VISION_MOUSE_LDBL = 0x40,
    VISION_MOUSE_WHEEL_UP = 0x100,
    VISION_MOUSE_WHEEL_DOWN = 0x200,
    VISION_MOUSE_MDOWN = 0x1000,
};

// The camera mode set (VWC_), the focus and angles carried over between the orbit modes
// and the modes that keep the camera's place.
void SetVisionWalkerCameraMode(T_VISION_WALKER *walker, uint16_t mode);
// An item of the view's commands on the current node; 0, nothing done, without one.
uint32_t RunVisionWalkerItem(T_VISION_WALKER *walker, uint32_t item);
// One mouse event of a drag in the view, the pointer's motion in pixels, by camera mode.
void MoveVisionWalkerView(T_VISION_WALKER *walker, uint32_t event, int32_t dx, int32_t dy);
// The camera matrix into the view block, and back (the remembered position taken from it).
void SaveVisionWalkerCamera(T_VISION_WALKER *walker);
void RestoreVisionWalkerCamera(T_VISION_WALKER *walker);

// ---- the window ----------------------------------------------------------------------------

t_Window *VisionWalkerWindow();    // null while closed
uint32_t VisionWalkerMessage(t_Window *window, uint32_t item, uint32_t message, void *data);
void DrawVisionWalkerView(t_Window *window, t_gadget *gadget);
// Unless the message comes from the keyboard: the pointer hidden on a press, shown on a
// release; then the user gadget's control.
uint32_t ControlVisionView(t_Window *window, t_gadget *gadget, T_MOUSE_MSG *message);
void SaveVisionWalkerView(T_WALKER_VIEW *view);
void RestoreVisionWalkerView(T_WALKER_VIEW *view);
void UpdateVisionWalkerMenuChecks(T_VISION_WALKER *walker);
// One mouse event of the view (item 61): the context menu, picking, the drag, the move.
void VisionWalkerMouse(T_VISION_WALKER *walker, uint32_t event, int16_t x, int16_t y, int32_t dx, int32_t dy);
// A double click at the screen point: the object or octree leaf under it shown.
bool PickInVisionWalker(T_VISION_WALKER *walker, int16_t x, int16_t y);
// The field of view the projection takes: at least one degree.
float VisionWalkerProjectionFov(float fov);
// Item 117: the camera fitted to the current node.
void FitVisionWalkerView(T_VISION_WALKER *walker);

// An advert texture converted again with its own level, format and bump settings (the
// module's settings given back).
void ReconvertAdvertTexture(T_TEXTURE *texture);
void ReconvertAdvertTextures();    // every texture of the graphics module's list

// The settings the tree follows (the inspector's "Show LODS" and "Show Octree").
bool VisionWalkerShowsLevels();
bool VisionWalkerShowsOctree();
void SetVisionWalkerSettings(bool levels, bool octree);   // for a tree built without the inspector

// ---- the tree ------------------------------------------------------------------------------

// The octree below the entry: "Branch" and "Leaf" entries, the top one renamed "Octree".
T_TREE_ENTRY *AddOctreeToWalkerTree(T_TREE_ENTRY *entry, T_OCTREE_NODE *node, T_TEXTURE_BANK *bank);
// The owner lists of the octree and level entries.
t_List *OctreeDisplayList();
t_List *LODDisplayList();
// The level number ending an entry name ("LOD 2" gives 2); -1 without digits.
int32_t WalkerEntryLevel(const T_TREE_ENTRY *entry);

// ---- the pages -----------------------------------------------------------------------------

void DrawVisionWalkerInfo(t_Window *window, t_gadget *gadget);
// The pages without a gadget: printed from the console position given.
void PrintVisionWalkerPage(T_VISION_WALKER *walker, int16_t x0, int16_t y0);
uint16_t EnvMapWalkerCallback(void *node, uint32_t mode, int16_t value, T_TREE_ENTRY *entry);
uint16_t ShadowWalkerCallback(void *node, uint32_t mode, int16_t value, T_TREE_ENTRY *entry);
uint16_t VertexHandlerWalkerCallback(void *node, uint32_t mode, int16_t value, T_TREE_ENTRY *entry);
uint16_t AnimationWalkerCallback(void *node, uint32_t mode, int16_t value, T_TREE_ENTRY *entry);

// Octree counting: leaves shared by siblings count once, branches each time they are reached.
uint32_t SumOctreeLeaves(const T_OCTREE_NODE *node, uint32_t (*leaf)(const T_OCTREE_NODE *leaf));
uint32_t CountOctreeBranches(const T_OCTREE_NODE *node);

// The environment map's texture saved as "<content root>\\Textures\\<name>.tga" (the per-user
// overlay when the root is not writable), the host path written into path; false, path empty,
// when nothing was written.
struct T_TEXTURE;
bool SaveEnvMapTexture(T_TEXTURE *texture, char *path, uint32_t size);
// The texture's name cut to one safe file name: its last component, without separators, ".."
// and control characters; "texture" when nothing is left.
void SafeTextureFileName(const char *name, char *out, uint32_t size);
