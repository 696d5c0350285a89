// The animated water: its controller, the surface's frame, the boat and the wind.
#include "vision/water.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "exec/lists.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "exec/script.h"
#include "exec/strings.h"
#include "object/wavefield.h"
#include "vision/anim.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "vision/userprops.h"
#include "vision/vertextable.h"
#include "vision/visionbase.h"

// Turns a wave field into a moving sea mesh and lets a boat ride it. Creation hangs a controller
// with an empty field on the object; the reset then sizes the field to the object, builds the grid
// mesh and hands the field to the physics. Each update runs in one direction: field, grid
// positions and normals, vertex table, boat. The wind setters and the script command change the
// same field and rebuild its spectrum, so their effect shows at the next update. These hooks start
// out null, and without the first one creation refuses before it allocates anything.
T_WATER_HOOKS _WaterHooks;

namespace {

constexpr float kDegrees = 3.1415927f / 180.0f;
constexpr float kKmh = 3.6f;                 // km/h per m/s
constexpr uint32_t kOptionBit = 0x10;        // of the configuration's flags
constexpr float kBoatFollow = 0.2f;          // how far the boat's up turns to the surface per frame

T_ANIM_WATER *WaterOf(const T_ANIM_NODE *node)
{
    // The kind is tested before the cast because the data pointer is untyped. The result is also
    // null once FreeAnimWater has cleared the data.
    return node != nullptr && node->controller != nullptr && node->controller->kind == ANIM_WATER
               ? static_cast<T_ANIM_WATER *>(node->controller->data)
               : nullptr;
}

const char *NameOf(const t_object *object)
{
    // The result goes to %s in the log, which must not get a null pointer.
    const char *name = object->resource.resource.node.name;
    return name != nullptr ? name : "";
}

uint32_t KeptPower(uint32_t p)
{
    // At least 1 gives two vertices a side, so the divisions by count - 1 hold; the top keeps
    // vertex numbers within 16 bits.
    const uint32_t kept = std::clamp<uint32_t>(p, 1, WATER_GRID_MAX_POWER);
    if (kept != p) {
        myprintf(1, "NewAnimWater: Grid power %u kept to %u", p, kept);
    }
    return kept;
}

t_vt *FirstTable(t_object *object)
{
    const t_List *list = object != nullptr ? object->vtlist : nullptr;
    // An empty list still has a non-null head, the end marker, which is known by its null succ.
    return list != nullptr && list->head != nullptr && list->head->succ != nullptr
               ? reinterpret_cast<t_vt *>(list->head)
               : nullptr;
}

// The wind's length and heading.
float WindLength(const cWaveSurface *f)
{
    return std::sqrt(f->wind[0] * f->wind[0] + f->wind[1] * f->wind[1]);
}

// Positions and wrapped normals of the surface at the field's last update. A neighbour
// past an edge is the one inside the other edge moved by a tile, since the first row and
// column repeat the last.
void PlaceSurface(T_WATER_GRID_DATA *g, const cWaveSurface *f)
{
    // With 128 vertices a side and a spacing of 10, start is -640, the last vertex lies at 630 and
    // the tile is 1270 wide: 127 gaps, one fewer than the vertices.
    const uint32_t n = g->grid.count;
    const float s = g->grid.spacing, start = -float(n) * s * 0.5f, tile = float(n - 1) * s;
    // A field that is missing, empty or of another size leaves the grid flat, since its arrays
    // could not be indexed with the grid's row * n + col.
    const bool field = f != nullptr && !f->Empty() && f->size[0] == n && f->size[1] == n;
    for (uint32_t row = 0; row < n; row++) {
        for (uint32_t col = 0; col < n; col++) {
            const uint32_t v = row * n + col;
            fvector p = {start + float(col) * s, start + float(row) * s, 0.0f};
            if (field) {
                p.x += f->dx[v].re;
                p.y += f->dy[v].re;
                p.z = f->heights[v].re;
            }
            g->positions[v] = p;
        }
    }
    // Good for one step past an edge only. With n = 128, column 128 becomes column 1 moved by
    // +tile, and column -1 becomes 126 moved by -tile. Columns 0 and 127 are the same line of the
    // wave, so wrapping to them would give an edge of no length.
    const auto at = [&](int32_t row, int32_t col) {
        fvector shift = {0.0f, 0.0f, 0.0f};
        if (col >= int32_t(n)) {
            col -= int32_t(n) - 1;
            shift.x = tile;
        } else if (col < 0) {
            col += int32_t(n) - 1;
            shift.x = -tile;
        }
        if (row >= int32_t(n)) {
            row -= int32_t(n) - 1;
            shift.y = tile;
        } else if (row < 0) {
            row += int32_t(n) - 1;
            shift.y = -tile;
        }
        return FVectorAdd(g->positions[uint32_t(row) * n + uint32_t(col)], shift);
    };
    for (int32_t row = 0; row < int32_t(n); row++) {
        for (int32_t col = 0; col < int32_t(n); col++) {
            const fvector p = g->positions[uint32_t(row) * n + uint32_t(col)];
            // The neighbours go round in the order +x, +y, -x, -y, so on flat water each cross
            // product points up and the sum cannot cancel. This needs a loop of its own: it reads
            // positions on both sides of the vertex, which must all be placed already.
            const fvector e[4] = {FVectorSub(at(row, col + 1), p), FVectorSub(at(row + 1, col), p),
                                  FVectorSub(at(row, col - 1), p), FVectorSub(at(row - 1, col), p)};
            fvector sum = {0.0f, 0.0f, 0.0f};
            for (uint32_t k = 0; k < 4; k++) {
                sum = FVectorAdd(sum, FVectorCrossed(e[k], e[(k + 1) % 4]));
            }
            FVectorNormal(&sum, &sum);
            g->normals[uint32_t(row) * n + uint32_t(col)] = sum;
        }
    }
}

// Positions, normals and the scrolled base coordinates into the grid's table and its buffer.
void WriteSurfaceTable(T_WATER_GRID_DATA *g, t_object *gridobject, const float scroll[2])
{
    t_vt *table = g->table;
    if (table == nullptr || gridobject->vertices == nullptr) {
        return;
    }
    const uint32_t cells = g->grid.count * g->grid.count;
    for (uint32_t v = 0; v < cells && v < gridobject->vertexcount; v++) {
        gridobject->vertices[v].pos = g->positions[v];
    }
    for (uint32_t i = 0; i < table->vertexcount; i++) {
        T_FACE_CORNER *record = GetVertexRecord(table, i);
        // Several face corners can share one vertex. The pointer difference recovers the vertex
        // number, which indexes the grid's arrays; a corner outside them is skipped and keeps its
        // old values.
        const ptrdiff_t v = record->vertex - gridobject->vertices;
        if (v < 0 || uint32_t(v) >= cells) {
            continue;
        }
        record->normal = g->normals[size_t(v)];
        record->u = g->uvs[2 * size_t(v)] + scroll[0];
        record->v = g->uvs[2 * size_t(v) + 1] + scroll[1];
    }
    // Comes last, after the records hold this frame's values.
    CreateVertexTableVertexBuffer(table);
}

// The height and summed normal of the surface under (x, y) of the grid's frame.
bool SurfaceUnder(const T_WATER_GRID_DATA *g, float x, float y, float *height, fvector *normal)
{
    const uint32_t n = g->grid.count;
    const float s = g->grid.spacing, start = -float(n) * s * 0.5f, tile = float(n - 1) * s;
    // fmod keeps the sign of its first argument, so a negative rest gets a tile added below. With
    // n = 128, a spacing of 10 and x = -700, x - start is -60, which wraps to 1210: column 121.
    // The finite test must come before the casts to unsigned, which are undefined for NaN.
    float fx = std::fmod(x - start, tile), fy = std::fmod(y - start, tile);
    if (!std::isfinite(fx) || !std::isfinite(fy)) {
        return false;
    }
    fx = fx < 0.0f ? fx + tile : fx;
    fy = fy < 0.0f ? fy + tile : fy;
    // Adding the tile to a tiny negative rest can round to the tile itself, giving column n - 1.
    // The limit of n - 2 keeps the corners v + 1 and v + n inside the arrays.
    const uint32_t col = std::min(uint32_t(fx / s), n - 2), row = std::min(uint32_t(fy / s), n - 2);
    const float u = fx / s - float(col), w = fy / s - float(row);
    const uint32_t v = row * n + col;
    const float h00 = g->positions[v].z, h10 = g->positions[v + 1].z;
    const float h01 = g->positions[v + n].z, h11 = g->positions[v + n + 1].z;
    *height = (h00 * (1.0f - u) + h10 * u) * (1.0f - w) + (h01 * (1.0f - u) + h11 * u) * w;
    // The corner normals count equally, whatever the place in the cell; only the height is
    // interpolated.
    fvector sum = FVectorAdd(FVectorAdd(g->normals[v], g->normals[v + 1]),
                             FVectorAdd(g->normals[v + n], g->normals[v + n + 1]));
    FVectorNormal(&sum, &sum);
    *normal = sum;
    return true;
}

// The boat at the surface's height, its up turned toward the surface normal.
void RideBoat(T_ANIM_WATER *water)
{
    // Looked up anew each frame, so a boat added or removed later needs no registration. The water
    // object itself is passed over even if it bears the name.
    auto *boat = reinterpret_cast<t_object *>(FindHResource(water->scene->root.resource.children.head, "Boat"));
    if (boat == nullptr || boat == water->object) {
        return;
    }
    FMATRIX &m = boat->local;
    float h;
    fvector normal;
    const fvector at = FMatRow(m, 3);
    if (!SurfaceUnder(water->grid, at.x, at.y, &h, &normal)) {
        return;
    }
    // A fifth of the way per frame smooths the tilt: after five frames about a third of a small
    // difference is left (0.8 to the fifth is 0.33).
    fvector up = FVectorAdd(FVectorScale(FMatRow(m, 2), 1.0f - kBoatFollow), FVectorScale(normal, kBoatFollow));
    FVectorNormal(&up, &up);
    const fvector forward = FMatRow(m, 1);
    fvector right = FVectorCrossed(forward, up);
    FVectorNormal(&right, &right);
    // A forward parallel to the new up leaves no sideways direction. Leaving here, before any row
    // is written, keeps the old matrix whole.
    if (FVectorDot(right, right) == 0.0f) {
        return;
    }
    fvector ahead = FVectorCrossed(up, right);
    FVectorNormal(&ahead, &ahead);
    SetFMatRow(&m, 0, right);
    SetFMatRow(&m, 1, ahead);
    SetFMatRow(&m, 2, up);
    // Element 14 is the z of the position row; x and y stay as they were, so the water lifts the
    // boat but does not carry it.
    m.m[14] = h;
}

}  // namespace

// ---- the animated water -------------------------------------------------------------------

T_ANIM_CONTROLLER *NewAnimWater(t_scene *scene, const char *name, t_object *object, T_WATER_CONFIG *config)
{
    if (_WaterHooks.newfield == nullptr) {
        myprintf(0, "NewAnimWater: No wave fields for %s (the physics is not loaded)", name != nullptr ? name : "");
        return nullptr;
    }
    uint32_t power = config->xpower;
    if (config->xpower != config->ypower) {
        AssertMessage(__FILE__, __LINE__, "(wconf->mXPower==wconf->mYPower)",
                      "X and Y power must be the same for this water type");
        // The grid is square, so one power must serve both sides: 6 and 7 give 6.
        power = std::min(config->xpower, config->ypower);
        myprintf(1, "NewAnimWater: Powers %u and %u of %s: %u for both", config->xpower, config->ypower,
                 name != nullptr ? name : "", power);
    }
    power = KeptPower(power);
    T_SCENE_ANIM *record = InitSceneAnim(scene);
    auto *node = record != nullptr ? static_cast<T_ANIM_NODE *>(AllocMemC(sizeof(T_ANIM_NODE))) : nullptr;
    // Each allocation runs only if the one before it succeeded, so the test below covers them all.
    // The name comes last and needs no freeing on failure, and the node joins the scene's list
    // only after everything is there.
    T_ANIM_CONTROLLER *controller = node != nullptr ? NewAnimController(ANIM_WATER, sizeof(T_ANIM_WATER)) : nullptr;
    uint32_t namesize = 0;
    if (controller == nullptr || (name != nullptr && allocString(name, &node->node.name, &namesize) == nullptr)) {
        myprintf(0, "NewAnimWater: No memory for %s", name != nullptr ? name : "");
        if (controller != nullptr) {
            FreeMem(controller->data, 0);
            FreeMem(controller, sizeof(T_ANIM_CONTROLLER));
        }
        FreeMemSafe(node);
        return nullptr;
    }
    AddTail(&record->anims, &node->node);
    node->controller = controller;
    node->owner = &object->resource.resource;
    object->animation = node;
    controller->update = UpdateAnimWater;
    controller->reset = ResetAnimWater;
    controller->free = FreeAnimWater;
    auto *water = static_cast<T_ANIM_WATER *>(controller->data);
    water->object = object;
    water->scene = scene;
    // The patch length is provisional; ResetAnimWater replaces it with the object's side.
    water->field = _WaterHooks.newfield(config->first, config->amplitude, config->wind, WATER_PATCH, WATER_PATCH,
                                        config->third, (config->flags & kOptionBit) != 0 ? 1 : 0);
    water->field->SetGridPowers(power, power);
    water->field->SetSeed(config->seed);
    return controller;
}

void ResetAnimWater(T_ANIM_NODE *node)
{
    T_ANIM_WATER *water = WaterOf(node);
    // The surface is built once; a later reset finds the grid and changes nothing.
    if (water == nullptr || water->field == nullptr || water->grid != nullptr) {
        return;
    }
    t_object *object = water->object;
    if (t_vt *table = FirstTable(object)) {
        water->material = table->material;
    }
    if (object->vertices == nullptr || object->vertexcount < 2) {
        myprintf(1, "ResetAnimWater: Water object %s has %u vertices: no surface", NameOf(object), object->vertexcount);
        return;
    }
    const fvector a = object->vertices[0].pos, b = object->vertices[1].pos;
    // The larger of the two extents works for an edge or a diagonal of an axis-aligned square: (0,
    // 0) to (0, 500) and (0, 0) to (500, 500) both give 500.
    const float side = std::max(std::fabs(b.x - a.x), std::fabs(b.y - a.y));
    const uint32_t n = water->field->size[0];
    // Written as a negated comparison so that NaN fails too.
    if (!(side > 0.0f) || !std::isfinite(side) || water->field->Empty()) {
        myprintf(1, "ResetAnimWater: Water object %s has a side of %f: no surface", NameOf(object), double(side));
        return;
    }
    // The vertices span the whole side, so a side of 1270 with 128 vertices gives a spacing of 10.
    const T_WATER_GRID grid = {side / float(n - 1), n};
    _VisionBase.scene = water->scene;
    water->gridobject = NewWaterGrid(object, "WaterGrid", &grid, nullptr, true);
    if (water->gridobject == nullptr) {
        return;
    }
    water->grid = static_cast<T_WATER_GRID_DATA *>(water->gridobject->userdata);
    if (water->grid->table != nullptr) {
        water->grid->table->draw = DrawWaterSurface;
        water->grid->table->material = water->material != nullptr ? water->material : water->grid->table->material;
    }
    // The field must repeat over exactly the mesh's side, or the wrapped normals at the edges
    // would not fit. It is set before the first update, which fills the mesh for frame 0.
    water->field->SetPatchSize(side, side);
    float frame = 0.0f;
    UpdateAnimWater(&object->resource.resource, &frame);
    if (_WaterHooks.addwater != nullptr) {
        const float start = -float(n) * grid.spacing * 0.5f;
        const fvector rest = FVectorAdd(FMatRow(object->local, 3), {start, start, 0.0f});
        // The field is updated with frame numbers, so its time units per second are the scene's
        // frame rate, or 30 without animations.
        const float rate = water->scene->animations != nullptr ? water->scene->animations->fps : 30.0f;
        _WaterHooks.addwater(water->scene, water->gridobject, &grid, &rest, water->field, rate);
    }
}

void UpdateAnimWater(T_RESOURCE *thing, float *frame)
{
    auto *object = reinterpret_cast<t_object *>(thing);
    T_ANIM_WATER *water = WaterOf(object->animation);
    if (water == nullptr || water->grid == nullptr) {
        return;
    }
    T_WATER_GRID_DATA *g = water->grid;
    if (g->table != nullptr) {
        g->table->mode |= VTM_ROUTINE_LOCKED;
        g->table->draw = DrawWaterSurface;
    }
    water->frame = *frame;
    water->field->Update(*frame);
    PlaceSurface(g, water->field);
    // Computed from the frame itself, not added up, so jumping to a frame gives the same picture
    // as playing to it. A wind of 10 m/s at frame 30 scrolls by 10 * 30 * 0.02 = 6 texture units.
    const float scroll[2] = {water->field->wind[0] * *frame * WATER_UV_SCROLL,
                             water->field->wind[1] * *frame * WATER_UV_SCROLL};
    WriteSurfaceTable(g, water->gridobject, scroll);
    // After PlaceSurface, because the boat reads this frame's positions and normals.
    RideBoat(water);
}

void FreeAnimWater(T_ANIM_CONTROLLER *controller)
{
    auto *water = static_cast<T_ANIM_WATER *>(controller->data);
    if (water != nullptr) {
        // Only the field is owned here. The objects, grid and material are borrowed pointers and
        // are left alone, and so is the controller record itself.
        delete water->field;
        water->field = nullptr;
    }
    FreeMemSafe(controller->data);
    controller->data = nullptr;
}

T_ANIM_WATER *GetSceneSunObject(t_scene *scene)
{
    if (scene == nullptr || scene->animations == nullptr) {
        return nullptr;
    }
    // NewAnimWater appends its nodes, so of several waters this finds the one nearest the head of
    // the list.
    for (t_Node *n = scene->animations->anims.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        if (T_ANIM_WATER *water = WaterOf(reinterpret_cast<T_ANIM_NODE *>(n))) {
            return water;
        }
    }
    return nullptr;
}

// ---- wind and script ----------------------------------------------------------------------

void SetWaterWindSpeed(T_ANIM_WATER *water, float speed)
{
    cWaveSurface *f = water->field;
    if (!(speed >= 0.0f) || !std::isfinite(speed)) {
        myprintf(1, "SetWaterWindSpeed: Wind speed %f refused", double(speed));
        return;
    }
    const float length = WindLength(f);
    // Scaling keeps the heading: a wind of (3, 4) set to 36 km/h, which is 10 m/s, has k = 2 and
    // becomes (6, 8). A wind of zero length has no heading to scale and stays zero.
    if (length != 0.0f) {
        const float k = speed / kKmh / length;
        f->wind[0] *= k;
        f->wind[1] *= k;
    }
    f->CalcSpectrum();
    if (water->material != nullptr) {
        // Stronger wind makes the material's alpha higher: 100 in still air, 104 at 10 m/s.
        water->material->alpha = uint8_t(uint32_t(100 + int32_t(0.4f * WindLength(f))) % 256);
    }
}

void SetWaterWindDirection(T_ANIM_WATER *water, float degrees)
{
    cWaveSurface *f = water->field;
    if (!std::isfinite(degrees)) {
        myprintf(1, "SetWaterWindDirection: Wind direction %f refused", double(degrees));
        return;
    }
    const float length = WindLength(f), a = degrees * kDegrees;
    // 0 degrees points along +x and 90 along +y. The length is unchanged, so the alpha needs no
    // update here.
    f->wind[0] = std::cos(a) * length;
    f->wind[1] = std::sin(a) * length;
    f->CalcSpectrum();
}

float GetWaterWindSpeed(const T_ANIM_WATER *water)
{
    return WindLength(water->field) * kKmh;
}

float GetWaterWindDirection(const T_ANIM_WATER *water)
{
    const cWaveSurface *f = water->field;
    // atan2 gives -180 to 180; a wind of (0, -5) comes out as -90 and is returned as 270. No wind
    // gives 0.
    float d = std::atan2(f->wind[1], f->wind[0]) / kDegrees;
    if (d < 0.0f) {
        d += 360.0f;
    }
    return d;
}

namespace {

constexpr int16_t kWaterParams = 7;

bool ParseFloat(const char *text, float *out)
{
    char *end = nullptr;
    const float v = std::strtof(text, &end);
    // The whole text must be a number: "12x" and an empty text are refused, as are "nan" and
    // values that overflow to infinity. The output is written only on success.
    if (end == text || *end != '\0' || !std::isfinite(v)) {
        return false;
    }
    *out = v;
    return true;
}

bool ParseUnsigned(const char *text, uint32_t *out)
{
    char *end = nullptr;
    // strtoull accepts a minus sign and wraps the value round, so it is refused beforehand.
    if (*text == '-') {
        return false;
    }
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0' || v > UINT32_MAX) {
        return false;
    }
    *out = uint32_t(v);
    return true;
}

void ReadWaterCommand(uint32_t code, t_sList *params)
{
    if (params->head == nullptr || params->head->succ == nullptr) {
        return;
    }
    // The record arrives through the user2 value that ReadWaterScript sets on the script for the
    // length of the read.
    auto *water = reinterpret_cast<T_ANIM_WATER *>(reinterpret_cast<T_SCRIPT_PARAM *>(params->head)->user2);
    if (water == nullptr || water->field == nullptr) {
        return;
    }
    const char *text[kWaterParams] = {};
    t_sNode *p = params->head;
    uint32_t count = 0;
    for (; count < uint32_t(kWaterParams) && p != nullptr && p->succ != nullptr; count++, p = p->succ) {
        text[count] = reinterpret_cast<T_SCRIPT_PARAM *>(p)->text.text;
    }
    cWaveSurface *f = water->field;
    const auto bad = [&](uint32_t i) {
        myprintf(1, "WATER: Parameter %u (\"%s\") kept at its last value", i + 1, i < count && text[i] ? text[i] : "");
    };
    float v[5];
    bool good[5];
    for (uint32_t i = 0; i < 5; i++) {
        // A parameter that is absent fails like one that does not parse, so a short command
        // changes just the values it gives. v[i] is set only where good[i] is true.
        good[i] = i < count && text[i] != nullptr && ParseFloat(text[i], &v[i]);
    }
    good[0] = good[0] && v[0] >= 0.0f;
    good[2] = good[2] && v[2] >= 0.0f;
    for (uint32_t i = 0; i < 5; i++) {
        if (!good[i]) {
            bad(i);
        }
    }
    if (good[0]) {
        SetWaterWindSpeed(water, v[0]);
    }
    if (good[1]) {
        SetWaterWindDirection(water, v[1]);
    }
    if (good[2]) {
        // The script holds the amplitude times ten million: 5 stands for 0.0000005.
        // WriteWaterScript applies the inverse factor.
        f->amplitude = v[2] * 0.0000001f;
    }
    if (good[3]) {
        f->choppiness = v[3];
    }
    if (good[4]) {
        f->exponent = v[4];
    }
    uint32_t seed = 0, option = 0;
    const bool goodseed = count > 5 && text[5] != nullptr && ParseUnsigned(text[5], &seed);
    const bool goodoption = count > 6 && text[6] != nullptr && ParseUnsigned(text[6], &option);
    if (!goodseed) {
        bad(5);
    }
    if (!goodoption) {
        bad(6);
    } else {
        f->againstwind = option != 0 ? 1 : 0;
    }
    if (goodseed) {
        // Either branch must come after the assignments above: amplitude, choppiness, exponent and
        // the cut are plain fields, and the spectrum built by the wind setters does not have their
        // new values yet.
        f->SetSeed(seed);   // the spectrum with it
    } else {
        f->CalcSpectrum();
    }
}

}  // namespace

void ReadWaterScript(T_ANIM_WATER *water, t_Script *script)
{
    const uintptr_t kept = script->user2;
    // The script's own user2 is borrowed and put back, so a caller's value survives the read.
    script->user2 = reinterpret_cast<uintptr_t>(water);
    ReadScriptSingleCommand(script, "WATER", "WATER", ReadWaterCommand, kWaterParams);
    script->user2 = kept;
}

bool WriteWaterScript(const T_ANIM_WATER *water, t_Script *script)
{
    const cWaveSurface *f = water->field;
    if (StartWriteScript(script, "Water") == nullptr) {
        return false;
    }
    T_SCRIPT_COMMAND_SAVE *c = AddScriptCommand(script, "WATER");
    if (c != nullptr) {
        // The order is the file format: ReadWaterCommand takes the parameters by position, so both
        // must change together.
        WriteScriptFloat(c, GetWaterWindSpeed(water));
        WriteScriptFloat(c, GetWaterWindDirection(water));
        WriteScriptFloat(c, f->amplitude * 10000000.0f);
        WriteScriptFloat(c, f->choppiness);
        WriteScriptFloat(c, f->exponent);
        WriteScriptULong(c, f->seed);
        WriteScriptULong(c, f->againstwind);
    }
    // Runs even when no command could be added, so that a section once started is also finished.
    return FinishWriteScript(script);
}
