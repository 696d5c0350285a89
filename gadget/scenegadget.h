// The 3D scene gadget (type 21): a scene of the vision module seen through a viewport of
// the gadget's own. A drag with a node selected turns, zooms or flies the camera (orbit,
// look and fly modes of the viewport's configuration), the wheel moves it nearer or
// farther, a right click without movement opens the context menu of navigation modes, and
// the owner can have one object drawn alone for one frame. Its init function is the type
// table's (types.h). Sections: records, the per-type functions, menus.
#pragma once
#include <cstdint>
#include "gadget/gadget.h"
#include "vision/viewport.h"

struct t_Menu;

// ---- records ------------------------------------------------------------------------------

enum : int16_t {
    SCENE_NAVIGATE_ORBIT = 0,
    SCENE_NAVIGATE_LOOK = 3,
    SCENE_NAVIGATE_FLY = 4,
};

constexpr float SCENE_LOOK_PITCH_LIMIT = 1.5673058f;   // radians
constexpr float SCENE_DRAG_SCALE = 0.005f;             // radians per pointer pixel at speed 1
constexpr float SCENE_NEAREST_WHEEL = 10.0f;           // world units the wheel zooms in to
constexpr uint32_t SCENE_GADGET_OWNER_WORDS = 4;

// The type data: a zeroed block holding a copy of the owner's record of this layout.
struct T_SCENE_GADGET {
    uintptr_t words[SCENE_GADGET_OWNER_WORDS];   // the owner's, not read here
    // The owner's record: an existing viewport whose scene is shown, or null; then the
    // gadget's own viewport on that scene.
    T_VIEWPORT *viewport;
    t_Node *selected;              // a vision node, or null: no drag moves the camera
    t_object *renderobject;        // drawn alone at the next display, then cleared
    uint32_t cameraset;            // non-zero: the next display keeps the owner's camera
    t_Node *extranode;             // drawn attached to the render object, then cleared
    t_List activeobjects;          // "active objects", T_VP_SELECTED; the viewport's selection
    float lastx, lasty;            // the last tracking frame's movement, scaled
    uint32_t button;               // ACT_LMOUSE_DOWN or ACT_RMOUSE_DOWN, what started the drag
    t_GadgetDisplay callback;      // after drawing, or null
    // The gadget's own state.
    t_Menu *heldmenu;              // the context menu, kept from the handler during a drag
    int16_t referencex, referencey;   // screen pixels: where a drag puts the pointer back
};

// ---- the per-type functions ------------------------------------------------------------------

void RemoveSceneGadget(t_Window *window, t_gadget *gadget);
uint32_t ControlSceneGadget(t_Window *window, t_gadget *gadget, T_MOUSE_MSG *message);
void TrackSceneGadget(t_Window *window, t_gadget *gadget);
// dx, dy: radians at speed 1 (the pointer's movement scaled and negated).
void NavigateSceneGadget(T_SCENE_GADGET *scene, uint32_t button, float dx, float dy);
// Pitch limited; the target 4096 units ahead of the camera position; the camera aimed at it.
void UpdateSceneLookCamera(T_VIEWPORT *viewport);
void DisplaySceneGadget(t_Window *window, t_gadget *gadget);

// ---- menus ------------------------------------------------------------------------------------

// Checks the items of the list with the code and clears the check of the others.
void CheckMenuItemExclusive(t_List *items, uint32_t code);
