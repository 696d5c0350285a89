// The DISPLAY loader: opens the dashboard and the car scene, then binds the model.
#include "car/cardisplay.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include "car/carobject.h"
#include "car/carrig.h"
#include "car/frontend.h"
#include "car/gameservices.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/resources.h"
#include "exec/time.h"
#include "object/collisionprops.h"
#include "object/geom.h"
#include "vision/anim.h"
#include "vision/context.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/render.h"
#include "vision/scene.h"
#include "vision/userprops.h"
#include "vision/vertextable.h"
#include "vision/visionbase.h"

// While app is null, OpenCarScene opens scenes directly through OpenResource. The folder text ends
// in a separator because OpenDashboard appends the scene name straight to it.
T_GAME_DISPLAY_BASE _GameDisplayBase = {nullptr, nullptr, nullptr, "Vehicules\\Cars\\TestCar\\"};
uint32_t CarShadowTriangles = 0;
uint8_t CarNodeMark = 0;

namespace {

// Counted without the terminating zero: a name of 63 characters passes, one of 64 is refused.
constexpr uint32_t kScenePathLength = 63;
constexpr uint32_t kCloneFlags = 0x280;
constexpr uint16_t kWingsLoadFlags = 608;
constexpr uint32_t kShadowMode = 0x840200;

typedef T_RESOURCE *(*t_AppOpen)(APPLICATION_STATE *, t_List *, const char *, uint16_t, uint32_t);

// Through the application open hook when the application module installed it; else as
// the hook opens it: the mode word is the scene's load flags (its maps among them).
t_scene *OpenCarScene(const char *name, uint32_t mode)
{
    // The hook table holds untyped pointers, so this cast must match the real signature of the
    // installed hook. Both ways of opening can give null, which the callers test.
    auto open = reinterpret_cast<t_AppOpen>(_ExecBase.apphooks[APPHOOK_OPEN]);
    T_RESOURCE *r = open != nullptr && _GameDisplayBase.app != nullptr
                        ? open(_GameDisplayBase.app, &_VisionBase.scenes, name, CAR_SCENE_LOAD_FLAGS, mode)
                        : OpenResource(&_VisionBase.scenes, name, CAR_SCENE_LOAD_FLAGS, mode);
    return reinterpret_cast<t_scene *>(r);
}

// Loading goes on after a report. The line is a fixed number chosen by the caller, not the
// position of the call in the source.
void Report(int line, const char *message)
{
    AssertMessage("CarDisplay", line, "FALSE", message);
    myprintf(0, "%s", message);
}

// The result can be non-null for an empty list: the end marker is a node whose succ is null.
// Walkers must therefore test succ as well before they treat the node as an object.
t_Node *FirstChild(t_object *object)
{
    return object->resource.children.head;
}

t_object *Child(t_object *parent, const char *name)
{
    return reinterpret_cast<t_object *>(FindNode(FirstChild(parent), name));
}

// Elements 12 to 14 of the local matrix are its translation, so the result is relative to the
// parent, not to the world.
fvector Position(const t_object *o)
{
    return {o->local.m[12], o->local.m[13], o->local.m[14]};
}

void SetPosition(t_object *o, const fvector &p)
{
    o->local.m[12] = p.x;
    o->local.m[13] = p.y;
    o->local.m[14] = p.z;
}

// Whether text holds part, case ignored.
bool HoldsPart(const char *text, const char *part)
{
    const size_t n = std::strlen(part);
    for (const char *c = text; c != nullptr && *c != 0; c++) {
        if (strncasecmp(c, part, n) == 0) {
            return true;
        }
    }
    return false;
}

// The dashboard is optional: when its scene does not open, the function returns with dashscene
// untouched and the caller goes on to the car scene.
void OpenDashboard(cCar *car, uint32_t mode)
{
    // The longer scene name has 19 characters, so the 32 spare bytes hold it and the terminator;
    // snprintf cuts a longer result instead of overrunning the buffer.
    char name[CAR_DASHBOARD_FOLDER_SIZE + 32];
    const bool damage = (_GameCarBase.flags & GAME_DAMAGE) != 0;
    std::snprintf(name, sizeof(name), "%s%s", _GameDisplayBase.dashboardfolder, damage ? "Dashboard" : "Dashboard_No_Damage");
    t_scene *dash = OpenCarScene(name, mode);
    if (dash == nullptr) {
        return;
    }
    t_Node *first = FirstChild(&dash->root);
    T_RESOURCE *board = first != nullptr && first->succ != nullptr ? FindHResource(first, "DB_Dashboard01") : nullptr;
    if (board != nullptr) {
        // A node's links serve one list at a time, so the board leaves its present list before it
        // becomes the first child of the root. A scene without the board is still kept.
        SubNode(&board->node);
        AddHead(&dash->root.resource.children, &board->node);
    } else {
        Report(219, "Could not find DB_Dashboard01 in dashboard scene");
    }
    car->cardisplay.dashscene = dash;
}

// The flag bits travel in the pointer value itself, to fit the callback's signature; the pointer
// is never dereferenced.
void ClearAnimFlags(T_RESOURCE *resource, void *bits)
{
    ClearObjectAnimFlags(reinterpret_cast<t_object *>(resource), uint32_t(reinterpret_cast<uintptr_t>(bits)));
}

// The copy replaces the material that is current when it is made: the named one, so that
// the tables that use it move to the copy.
void ApplyNamedMaterials(t_scene *scene, t_object *object, const char *const *names, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        if (t_Node *named = FindNode(scene->materials.head, names[i])) {
            _VisionBase.material = reinterpret_cast<T_MATERIAL *>(named);
        }
        ApplyNamedMaterial(scene, object, names[i]);
    }
}

// A clone for a later car of a model: its own body, glass and damage materials.
t_object *CloneModel(t_scene *scene, t_object *m, const char *name)
{
    // The copy starts out with the model's materials. The lists below then give it copies of the
    // named ones: the body names over the whole clone, the frame and damage names only below their
    // own sub-objects. A missing sub-object is skipped, so null is returned only when the cloning
    // itself fails.
    t_object *clone = CloneObject(m, name, kCloneFlags);
    if (clone == nullptr) {
        return nullptr;
    }
    static const char *const body[] = {"body", "body1S", "body2S", "glass"};
    static const char *const frame[] = {"CHASSIS", "FL_WHEEL", "FR_WHEEL", "BL_WHEEL", "BR_WHEEL",
                                        "FL_SUSP", "FR_SUSP", "BL_SUSP", "BR_SUSP", "Motor_damage"};
    static const char *const global[] = {"Global_damage"};
    ApplyNamedMaterials(scene, clone, body, std::size(body));
    if (auto *o = reinterpret_cast<t_object *>(FindHResource(FirstChild(clone), "DB_Frame_Car"))) {
        ApplyNamedMaterials(scene, o, frame, std::size(frame));
    }
    if (auto *o = reinterpret_cast<t_object *>(FindHResource(FirstChild(clone), "DB_Global_Damage"))) {
        ApplyNamedMaterials(scene, o, global, std::size(global));
    }
    return clone;
}

// Replaces the modelled shadow mesh with an empty table of fixed capacity and hands the drawing to
// DrawCarShadow, which finds its car through userdata. d.model must already be set.
void SetupShadow(cCar *car, t_scene *scene, t_object *s)
{
    cCarDisplay &d = car->cardisplay;
    // Replaces the two low bits by 1 and keeps the rest: 7 becomes 5.
    s->word0 = (s->word0 & ~3u) | 1u;
    d.model->flags |= OBJF_DYNAMIC_SHADOW;
    s->draw = DrawCarShadow;
    s->userdata = car;
    CarNodeMark = 1;
    MarkCarNodeTree(s);
    SetLOD(s, 0);
    t_vt *first = s->vtlist != nullptr && s->vtlist->head->succ != nullptr ? reinterpret_cast<t_vt *>(s->vtlist->head) : nullptr;
    // The material is read before the table is freed below, because the new table takes over both
    // the material and its mode bits.
    T_MATERIAL *material = first != nullptr ? first->material : nullptr;
    if (first != nullptr) {
        // The table is unlinked before it is freed, so that the object's list never points at
        // released memory.
        SubNode(&first->node);
        FreeVertexTableNode(&first->node);
    }
    T_VT_INIT init{};
    init.mode = (material != nullptr ? material->mode : 0) | kShadowMode;
    init.owns = VTO_DEVICE_VERTICES;
    init.vertexcount = CAR_SHADOW_VERTICES;
    init.facecount = CAR_SHADOW_TRIANGLES;
    init.material = material;
    // The buffers are built at full capacity first, then the count is set to zero: the room stays
    // reserved while the table starts with no vertices in use.
    if (t_vt *table = NewVertexTable(scene, s, &init)) {
        BuildVertexTableBuffers(table);
        table->vertexcount = 0;
    }
    // The counter is shared by all cars, so it is registered once per run. A failed registration
    // leaves the flag false and the next shadow tries again.
    static bool registered = false;
    if (!registered) {
        registered = AddUserDataObject(&CarShadowTriangles, "Wanted Tri", 0, 1000) != nullptr;
    }
}

// The five wing names and the surfaces they set.
struct T_WING {
    const char *name;
    uint32_t surface;
    bool body;                       // also surface 1, area (2 hy)(2 hz)
};
// WingBody fills surfaces 0 and 1 and the others fill 2 to 5, so the surface array needs at least
// six entries.
constexpr T_WING kWings[] = {
    {"WingBody", 0, true}, {"WingLeft", 2, false}, {"WingRight", 3, false}, {"WingDepth", 4, false}, {"WingTurn", 5, false},
};

// Looks at the direct children only. A surface without a matching child keeps the value the caller
// put there, and of two children with the same name the later one wins.
void ReadWings(t_object *parent, T_AERO_SURFACE *surfaces)
{
    for (t_Node *n = FirstChild(parent); n != nullptr && n->succ != nullptr; n = n->succ) {
        if (n->name == nullptr || !HoldsPart(n->name, "Wing")) {
            continue;
        }
        const auto *o = reinterpret_cast<const t_object *>(n);
        for (const T_WING &w : kWings) {
            // This test is exact, unlike the one above: "wingleft" passes the first and matches no
            // entry here.
            if (std::strcmp(n->name, w.name) != 0) {
                continue;
            }
            T_AERO_SURFACE &s = surfaces[w.surface];
            s.matrix = s.reference = o->local;
            // The object stores half sizes, so both are doubled: halves of 1.5 and 0.4 give 3.0 by
            // 0.8, an area of 2.4.
            s.area = (2.0f * o->half[0]) * (2.0f * o->half[1]);
            if (w.body) {
                T_AERO_SURFACE &side = surfaces[1];
                side.matrix = side.reference = o->local;
                side.area = (2.0f * o->half[1]) * (2.0f * o->half[2]);
            }
        }
    }
}

// Prefers a separate "Wings" scene in the car scene's folder. When that is absent or has no top
// object, the wings are looked for among the model's own children.
void ReadAeroSurfaces(t_scene *scene, t_object *model, T_AERO_SURFACE *surfaces)
{
    const char *folder = scene->folder.text != nullptr ? scene->folder.text : "";
    t_scene *wings = reinterpret_cast<t_scene *>(
        OpenResource(&_VisionBase.scenes, MakeFilename(folder, "Wings"), kWingsLoadFlags, 0));
    t_Node *top = wings != nullptr ? FirstChild(&wings->root) : nullptr;
    ReadWings(top != nullptr && top->succ != nullptr ? reinterpret_cast<t_object *>(top) : model, surfaces);
    if (wings != nullptr) {
        // Only matrices and areas were taken from the wing scene, so it is released at once.
        RemoveResource(&wings->resource.resource);
    }
}

void ReadNozzles(cCarDisplay &d)
{
    d.nozzlecount = 0;
    // Each search resumes behind the last hit, otherwise the same nozzle would be found again.
    // Nozzles beyond the capacity are ignored.
    for (t_Node *n = FindNodePartial(FirstChild(d.model), "PipeParticules"); n != nullptr && n->succ != nullptr;
         n = FindNodePartial(n->succ, "PipeParticules")) {
        if (d.nozzlecount == CAR_DISPLAY_NOZZLES) {
            break;
        }
        const auto *o = reinterpret_cast<const t_object *>(n);
        d.nozzlepositions[d.nozzlecount] = Position(o);
        // The third row of the matrix is the object's own z axis as seen from the model.
        d.nozzledirections[d.nozzlecount] = {o->local.m[8], o->local.m[9], o->local.m[10]};
        d.nozzlecount++;
    }
    if (const t_object *motor = Child(d.model, "MotorParticules")) {
        d.smoke = Position(motor);
    }
}

// The body's box from the volume's own mesh: its bounds also hold the shapes below it.
void GetVolumeBox(const t_object *volume, T_CAR_RIG *rig)
{
    // The limits start inside out, so the first vertex sets both of them.
    fvector low = {1e10f, 1e10f, 1e10f}, high = {-1e10f, -1e10f, -1e10f};
    for (uint32_t i = 0; i < volume->vertexcount; i++) {
        const fvector &v = volume->vertices[i].pos;
        low = {std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z)};
        high = {std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z)};
    }
    // Without vertices the limits would stay inside out and give a negative size; the box shrinks
    // to the volume's centre with half sizes of zero.
    if (volume->vertexcount == 0) {
        low = high = {volume->centre.pos.x, volume->centre.pos.y, volume->centre.pos.z};
    }
    // Low z of -0.2 and high z of 0.8 give a centre of 0.3 and a half size of 0.5. Only the
    // volume's translation is added, so a rotation of the volume does not enter the box.
    rig->boxcentre = FVectorAdd(Position(volume), FVectorScale(FVectorAdd(low, high), 0.5f));
    rig->boxhalf = FVectorScale(FVectorSub(high, low), 0.5f);
}

// The volume's COLLISION shapes, built and taken from the objects' user data words, where
// the build leaves them and where they would outlive the shapes the car owns.
void ClearUserData(t_object *object)
{
    object->userdata = nullptr;
    for (t_Node *n = object->resource.children.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        ClearUserData(reinterpret_cast<t_object *>(n));
    }
}

// The caller receives the shapes and must pass them on or delete them. The user data is cleared
// even when the build returns null.
cGeom *TakeCollisionGeometry(t_object *volume)
{
    cGeom *geometry = BuildCollisionGeometry(volume);
    ClearUserData(volume);
    return geometry;
}

// The bindings of the model into the rig: wheels, probes, anchors, the body's box, the
// nozzles the force step takes, the surfaces and the box of the inertia.
void FillRig(cCar *car, const T_AERO_SURFACE *surfaces, T_CAR_RIG *rig)
{
    cCarDisplay &d = car->cardisplay;
    rig->wheelcount = car->mechanics.wheelcount;
    rig->frontwheels = car->mechanics.frontwheels;
    for (uint32_t i = 0; i < rig->wheelcount && i < CAR_WHEELS; i++) {
        const t_object *w = d.parts[CARPART_WHEEL][i];
        // A missing wheel leaves its slot at zero, so that the other wheels keep their index; the
        // spheres, in contrast, are packed without gaps.
        if (w == nullptr) {
            continue;
        }
        const fvector p = Position(w);
        const float lower = car->mechanics.suspensions[i].lower;
        rig->wheels[i] = {w->half[2], w->half[0], w->radius};
        // With lower at 0.1 and a half height of 0.3 the probe's z is -0.2, and the anchor below
        // comes to -0.3.
        rig->probes[i] = {p.x, p.y, lower - w->half[2]};
        rig->anchors[i] = {p.x, p.y, rig->probes[i].z - lower};
        rig->spheres[rig->spherecount++] = {FVectorAdd(p, {w->centre.pos.x, w->centre.pos.y, w->centre.pos.z}), w->radius};
    }
    rig->nozzlecount = std::min(d.nozzlecount, CAR_NOZZLES);
    for (uint32_t i = 0; i < rig->nozzlecount; i++) {
        rig->nozzles[i] = {d.nozzlepositions[i], d.nozzledirections[i]};
    }
    std::copy(surfaces, surfaces + CAR_AERO_SURFACES, rig->surfaces);
    rig->extents = {2.0f * d.model->half[0], 2.0f * d.model->half[1], 2.0f * d.model->half[2]};
}

void BindWheels(cCar *car)
{
    cCarDisplay &d = car->cardisplay;
    for (uint32_t i = 0; i < car->mechanics.wheelcount && i < CAR_WHEELS; i++) {
        t_object *w = d.parts[CARPART_WHEEL][i];
        if (w == nullptr) {
            continue;
        }
        cWheel &wheel = car->mechanics.wheels[i];
        wheel.SetDisplayObject(w);
        // A wheel may have no body yet. One that exists is moved to the modelled place, so that
        // physics and display start from the same matrix.
        if (wheel.body != nullptr) {
            wheel.body->ResetToMatrix(&w->local);
        }
        w->userdata = car;
        const fvector p = Position(w);
        if (const t_object *axis = d.parts[CARPART_AXIS][i]) {
            const fvector row = {axis->local.m[0], axis->local.m[1], axis->local.m[2]};
            // The offset runs from the wheel's origin to a point on the axis part, twice its
            // centre's x along its first row. For a part that begins at its own origin this is the
            // far end: a centre at 0.25 gives 0.5.
            d.axles[i] = FVectorAdd(FVectorSub(Position(axis), p), FVectorScale(row, 2.0f * axis->centre.pos.x));
        }
        // Both damper halves must exist, although only the lower one is measured.
        if (d.parts[CARPART_DAMPERL][i] != nullptr && d.parts[CARPART_DAMPERH][i] != nullptr) {
            d.dampers[i] = FVectorSub(Position(d.parts[CARPART_DAMPERL][i]), p);
        }
    }
}

}  // namespace

// ---- scene names ----

bool IsSafeScenePath(const char *name)
{
    if (name == nullptr || *name == 0 || std::strlen(name) > kScenePathLength) {
        return false;
    }
    bool empty = true;               // the component so far
    for (const char *c = name; *c != 0; c++) {
        if (*c == '\\') {
            if (empty) {
                return false;        // a leading separator or an empty component
            }
            empty = true;
            continue;
        }
        // The cast matters: isalnum is undefined for the negative values a plain char can hold.
        if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '_' && *c != '-') {
            return false;            // ".", ":", "/" and everything else
        }
        empty = false;
    }
    // A trailing separator leaves the last component empty, and the name is refused.
    return !empty;
}

// ---- the member ----

cCarDisplay::~cCarDisplay()
{
    delete shadowgeometry;
    shadowgeometry = nullptr;
    if (carscene != nullptr) {
        // The model is removed by itself because the scene can be shared with other cars, and
        // before the scene because it lives in it.
        if (model != nullptr) {
            RemoveResource(&model->resource.resource);
        }
        RefreshVertexHandlers(carscene, 1);
        RemoveResource(&carscene->resource.resource);
    }
    // The dashboard opens before the car scene, so it is held even when that failed.
    if (dashscene != nullptr) {
        RemoveResource(&dashscene->resource.resource);
    }
    carscene = dashscene = nullptr;
    model = nullptr;
}

void cCarDisplay::ReadScript(t_Script *file)
{
    // The line is parsed into a local first, so a refused line leaves the stored script as it was.
    T_CAR_COMMAND_TEXT read{};
    read.Read(file, "DISPLAY");
    if (!read.read) {
        return;
    }
    // Only the first two names are ever opened, so only those are checked; one bad name rejects
    // the whole line.
    for (uint32_t i = 0; i < read.count && i < 2; i++) {
        if (!IsSafeScenePath(read.text[i])) {
            myprintf(0, "DISPLAY: %s is not a scene name below the scene folder: the line is not read", read.text[i]);
            return;
        }
    }
    if (read.count == 0) {
        myprintf(0, "DISPLAY: no car scene: the line is not read");
        return;
    }
    // Stored before the car is looked up, so the text is kept even when the script has no car or
    // the model is already open.
    script = read;
    // user1 is read as a cObject first, and the dynamic cast then turns down an object that is no
    // car.
    auto *car = dynamic_cast<cCar *>(reinterpret_cast<cObject *>(file->user1));
    if (car == nullptr || carscene != nullptr) {
        return;                      // a car's model is opened once
    }
    // A setting shared by the whole renderer: it is set before either scene opens and stays set
    // afterwards.
    _VisionBase.loadtolerance = CAR_WELD_TOLERANCE;
    // The flag alone is not enough: a line with one name uses that name in both cases.
    const bool alternative = (_GameCarBase.flags & GAME_ALTERNATIVE_CAR) != 0 && read.count > 1;
    const char *name = read.text[alternative ? 1 : 0];
    const uint32_t mode = (_GameCarBase.flags & GAME_OPEN_MODE_2) != 0 ? 2 : 3;
    OpenDashboard(car, mode);
    t_scene *scene = OpenCarScene(name, mode);
    if (scene == nullptr) {
        char message[160];
        std::snprintf(message, sizeof(message), "Car scene %s not found", name);
        Report(232, message);
        return;
    }
    // Stored before the binding, so that the destructor releases the scene even when BindCarModel
    // returns false.
    carscene = scene;
    car->ownscene = scene;
    BindCarModel(car, scene);
}

// ---- the loader ----

uint32_t FindCarPartNodes(const char *name, cCar *car, t_object *parent, t_object *table[4])
{
    t_object *front[2] = {}, *back[2] = {};
    uint32_t nfront = 0, nback = 0, seenfront = 0, seenback = 0;
    for (t_Node *n = FindNodePartial(FirstChild(parent), name); n != nullptr && n->succ != nullptr;
         n = FindNodePartial(n->succ, name)) {
        const char first = char(std::toupper(static_cast<unsigned char>(n->name[0])));
        auto *o = reinterpret_cast<t_object *>(n);
        if (first == 'F') {
            seenfront++;
            if (nfront < 2) {
                front[nfront++] = o;
            }
        } else if (first == 'B') {
            seenback++;
            if (nback < 2) {
                back[nback++] = o;
            }
        }
    }
    if (seenfront > 2 || seenback > 2) {
        myprintf(1, "FindCarPartNodes: %u front and %u back %s parts: two of each side are taken", seenfront, seenback, name);
    }
    // Only the wheel search passes a car; any other part would overwrite the wheel counts with its
    // own.
    if (car != nullptr) {
        car->mechanics.wheelcount = uint16_t(nfront + nback);
        car->mechanics.frontwheels = uint16_t(nfront);
    }
    for (t_object **side : {front, back}) {
        const uint32_t count = side == front ? nfront : nback;
        // The pair is swapped only when its second name has L as second letter. A pair without
        // that letter keeps the order of the list.
        if (count == 2 && side[1]->resource.resource.node.name[1] != 0 &&
            std::toupper(static_cast<unsigned char>(side[1]->resource.resource.node.name[1])) == 'L') {
            std::swap(side[0], side[1]);
        }
    }
    uint32_t filled = 0;
    for (uint32_t i = 0; i < 4; i++) {
        table[i] = nullptr;
    }
    for (uint32_t i = 0; i < nfront; i++) {
        table[filled++] = front[i];
    }
    for (uint32_t i = 0; i < nback; i++) {
        table[filled++] = back[i];
    }
    // The right part's modelled position is discarded: a left one at (-0.8, 1.2, 0.3) puts it at
    // (0.8, 1.2, 0.3). Its rotation stays.
    auto mirror = [](t_object *left, t_object *right) {
        const fvector p = Position(left);
        SetPosition(right, {-p.x, p.y, p.z});
    };
    if (nfront == 2) {
        mirror(front[0], front[1]);
    }
    if (nback == 2) {
        mirror(back[0], back[1]);
    }
    for (uint32_t i = 0; i < nback; i++) {
        // A back part with exactly the radius of the first part takes over its height. Without
        // front parts slot 0 holds a back part, which is not compared with itself.
        if (table[0] != nullptr && back[i] != table[0] && back[i]->radius == table[0]->radius) {
            back[i]->local.m[14] = table[0]->local.m[14];
        }
    }
    return filled;
}

// Works in a fixed order: model, parts, collision, bounds, rig, bindings. Each stage reads what
// the earlier ones stored in cardisplay and mechanics. A false return undoes nothing, so what was
// bound before it stays.
bool BindCarModel(cCar *car, t_scene *scene)
{
    cCarDisplay &d = car->cardisplay;
    ApplyFuncToHResourceData(&scene->root.resource.resource, ClearAnimFlags, reinterpret_cast<void *>(uintptr_t(0xFF)));
    t_Node *top = FirstChild(&scene->root);
    if (top == nullptr || top->succ == nullptr) {
        myprintf(0, "BindCarModel: the car scene %s holds no model", scene->resource.resource.node.name);
        return false;
    }
    char name[96];
    // The use count makes the names differ: the first car of a scene gets the suffix _01, the
    // second _02.
    std::snprintf(name, sizeof(name), "%s_%02lu", scene->resource.resource.node.name,
                  static_cast<unsigned long>(scene->resource.resource.usecount));
    auto *m = reinterpret_cast<t_object *>(top);
    cCar *first = nullptr;
    // A count of 1 means this car alone has the scene open, so it takes the scene's own model;
    // later cars get a clone.
    if (scene->resource.resource.usecount > 1) {
        first = reinterpret_cast<cCar *>(FindNodeValueByKey(_GameDisplayBase.carsbyid, 1));
        if (first == car || (first != nullptr && first->cardisplay.carscene != scene)) {
            first = nullptr;         // not a car of this model: the clone binds from its own parts
        }
        d.model = CloneModel(scene, m, name);
    } else {
        SetResourceName(&m->resource.resource, name);
        d.model = m;
    }
    if (d.model == nullptr) {
        myprintf(0, "BindCarModel: Could not make the model %s", name);
        return false;
    }
    t_object *model = d.model;
    model->userdata = car;
    car->SetDisplayObject(model);
    d.blur = reinterpret_cast<T_MATERIAL *>(FindNode(scene->materials.head, "TexWB"));

    static const struct { const char *name; uint32_t table; } kParts[] = {
        {"ArmH", CARPART_ARMH}, {"ArmM", CARPART_ARMM}, {"ArmL", CARPART_ARML}, {"Axis", CARPART_AXIS},
        {"DamperH", CARPART_DAMPERH}, {"DamperL", CARPART_DAMPERL}, {"TransT", CARPART_TRANST},
        {"TransW", CARPART_TRANSW}, {"Wheel", CARPART_WHEEL},
    };
    for (const auto &p : kParts) {
        // Must precede the arm check, BindWheels and FillRig, which all work from these tables.
        FindCarPartNodes(p.name, p.table == CARPART_WHEEL ? car : nullptr, model, d.parts[p.table]);
    }
    for (uint32_t i = 0; i < CAR_WHEELS; i++) {
        // A wheel's axis turns its arms: without all three the axis is left alone.
        if (d.parts[CARPART_AXIS][i] != nullptr &&
            (d.parts[CARPART_ARMH][i] == nullptr || d.parts[CARPART_ARMM][i] == nullptr || d.parts[CARPART_ARML][i] == nullptr)) {
            myprintf(1, "BindCarModel: the axis of wheel %u of %s lacks its arms: it is not moved", i, name);
            d.parts[CARPART_AXIS][i] = nullptr;
        }
    }
    if ((d.head = Child(model, "Head")) != nullptr) {
        d.headrest = Position(d.head);
    }
    d.pilotcamera = reinterpret_cast<T_3D_CONTEXT *>(FindNode(scene->contexts.head, "GPilot"));
    d.pilot = Child(model, "Pilot");
    if (auto *dash = reinterpret_cast<t_object *>(FindNodePartial(FirstChild(model), "DB_Dashboard"))) {
        dash->draw = DrawDashboardObject;
        dash->userdata = car;
    }
    if ((d.shadow = Child(model, "Shadow")) != nullptr) {
        SetupShadow(car, scene, d.shadow);
    }

    T_AERO_SURFACE surfaces[CAR_AERO_SURFACES];
    T_CAR_RIG rig{};
    t_object *volume = Child(model, "BoundingVolume");
    cGeom *geometry = nullptr;       // the model's collision, the car's once bound
    if (first != nullptr) {
        // A clone that kept its volume reads the shapes from it below; cloning them too leaked.
        if (volume == nullptr && first->geometry != nullptr) {
            // The clone lets each car own its collision shapes, so that one car can be deleted
            // without taking the other's.
            geometry = first->geometry->Clone();
        }
        const cCarDisplay &f = first->cardisplay;
        d.nozzlecount = f.nozzlecount;
        std::copy(std::begin(f.nozzlepositions), std::end(f.nozzlepositions), d.nozzlepositions);
        std::copy(std::begin(f.nozzledirections), std::end(f.nozzledirections), d.nozzledirections);
        d.smoke = f.smoke;
        std::copy(std::begin(first->mechanics.surfaces), std::end(first->mechanics.surfaces), surfaces);
    } else {
        if (volume == nullptr) {
            myprintf(0, "BindCarModel: the model %s has no BoundingVolume: it is not raced", name);
            return false;
        }
        ReadNozzles(d);
        // The car's present surfaces are the starting values, so that those without a wing object
        // survive the reading.
        std::copy(std::begin(car->mechanics.surfaces), std::end(car->mechanics.surfaces), surfaces);
        ReadAeroSurfaces(scene, model, surfaces);
    }
    if ((model->flags & OBJF_LOD) != 0) {
        SetLOD(model, 0);
    }
    BindWheels(car);
    if (volume != nullptr) {
        // Read before the volume may be killed; a volume without shapes of its own gets
        // the box and the wheel spheres of the rig from its bounds.
        geometry = TakeCollisionGeometry(volume);
        if (geometry == nullptr) {
            myprintf(1, "BindCarModel: the BoundingVolume of %s has no COLLISION shape: its box is taken", name);
        }
        GetVolumeBox(volume, &rig);
        // The body's box is the volume's own mesh, not its bounds, which hold the shapes
        // below it (the cabin above, the wheels beside).
        if (auto *aggregate = dynamic_cast<cGeomAggregate *>(geometry)) {
            // The cast gives null both for no geometry and for a single shape, which keeps its own
            // bounds.
            aggregate->centre = rig.boxcentre;
            aggregate->half = rig.boxhalf;
        }
        // The next call may free the volume, so the pointer is dropped here.
        volume = nullptr;
    }
    RemoveKilledObjects(model);
    if (d.shadow != nullptr) {
        // The shadow is taken out of the children while the bounds are computed, otherwise its
        // mesh would enlarge the model's box and with it the extents in the rig. It goes back in
        // at the head.
        SubNode(&d.shadow->resource.resource.node);
    }
    CalcObjectBoundingBox(model);
    if (d.shadow != nullptr) {
        AddHead(&model->resource.children, &d.shadow->resource.resource.node);
    }
    FillRig(car, surfaces, &rig);
    for (uint32_t i = 0; i < CAR_WHEELS; i++) {
        d.wheels[i] = rig.wheels[i];
    }
    const bool bound = ApplyCarBindings(car, &rig, geometry);
    // Runs after the bindings, so the surfaces of the first car have the last word. Without a
    // first car the loop does nothing.
    for (uint32_t i = 0; first != nullptr && i < CAR_AERO_SURFACES; i++) {
        CopyAeroSurface(&car->mechanics.surfaces[i], &first->mechanics.surfaces[i]);
    }
    d.haswheels = bound && rig.wheelcount > 0;
    if (d.shadow != nullptr) {
        delete d.shadowgeometry;
        // Takes the capacity of the car's own geometry, so it must follow ApplyCarBindings;
        // without a geometry the shadow's triangle limit is used.
        d.shadowgeometry = new cGeom(car->geometry != nullptr ? car->geometry->neighbourcapacity : CAR_SHADOW_TRIANGLES);
    }
    model->predraw = CarBodyPreRender;
    return bound;
}

void CopyAeroSurface(cAeroSurface *destination, const cAeroSurface *source)
{
    if (destination != source) {
        *destination = *source;
    }
}

// The sign is ignored and the fraction dropped: 400 and -400 both give 100, and 10 gives 2. From
// 1020 on the result stays at 255; the limit is tested before the cast, because converting a float
// outside the byte's range is undefined.
uint8_t GetWheelBlurAlpha(float speed)
{
    const float b = std::fabs(speed * 0.25f);
    return b >= 255.0f ? 255 : uint8_t(b);
}
