// Objects of a dynamics world: a name, a rigid body, a collision geometry and a display
// object, with the operations the world calls in each phase of its step, and the debug
// vectors they record for the debug view. Joints are the (empty) entries of a world's
// joint list. Sections: flags, objects, joints.
#pragma once
#include <cstdint>
#include "exec/strings.h"
#include "geodex/matrix.h"

class cBody;
class cGeom;
class cContact;
struct t_object;
struct t_Script;
struct T_PTR_NODE;
struct T_SURFACE_PROPS;

// ---- flags -------------------------------------------------------------------------------

constexpr uint8_t OBJECT_NO_DYNAMICS = 0x1;    // put to rest every sub-step: no gravity, no motion
constexpr uint8_t OBJECT_NO_COLLISION = 0x2;   // left out of the broad phase
constexpr uint8_t OBJECT_STATIC_COLLISION_ONLY = 0x40;   // meets the static world, never a moving object
constexpr uint32_t OBJECT_DEBUG_POINTS = 2000; // debug vectors are pairs of these

// ---- objects -------------------------------------------------------------------------------

class cObject {
public:
    STRING name{};
    uint8_t flags = 0;               // OBJECT_
    uint8_t *statebuffer = nullptr;  // owned; the last saved state
    cBody *body = nullptr;           // owned
    cGeom *geometry = nullptr;       // owned
    t_object *display = nullptr;     // not owned
    void *userblock = nullptr;       // owned (exec memory)
    T_PTR_NODE *node = nullptr;      // the world list node that holds the object
    fvector debugpoints[OBJECT_DEBUG_POINTS]{};   // body frame: start, end, start, end...
    uint32_t debugcount = 0;

    cObject(const char *objectname, cBody *objectbody, cGeom *geom, t_object *displayobject, void *user);
    virtual ~cObject();
    virtual void Reset();
    virtual void RegisterScriptCommands(t_Script *script) {}
    virtual void WriteScript(t_Script *script) {}
    virtual void Control();
    virtual void EndStep() {}
    virtual void UpdateDisplay();
    virtual uint32_t GetStateSize();
    virtual void SaveState(uint8_t *buffer);
    virtual void LoadState(const uint8_t *buffer);
    virtual void ReserveParticules() {}
    virtual void OnContact(cContact *contact, fvector *velocity, fvector *force, const T_SURFACE_PROPS *surface) {}

    void SetBody(cBody *newbody);
    void SetGeometry(cGeom *geom);
    void SetDisplayObject(t_object *object);
    bool AddDebugVector(const fvector *start, const fvector *end);   // false once 2000 points are held
    void ClearDebugVectors() { debugcount = 0; }
    void AddDebugForce(const fvector *point, const fvector *force);  // only under debug bit 0
    void DrawDebug();                // by the debug bits of the dynamics system

private:
    void BindGeometry();
};

// ---- joints ------------------------------------------------------------------------------------

class cJoint {
public:
    virtual ~cJoint() = default;
    virtual void Reset() {}
    virtual void Prepare() {}
    virtual void Control() {}
    virtual uint32_t Solve() { return 0; }
    virtual void EndStep() {}
    virtual void UpdateDisplay() {}
};
