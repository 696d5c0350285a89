// User-property texts, the section runner, the DISPLAY/COLLISION and OCCLUSION handlers,
// the collision kinds, events and killed objects.
#include "vision/userprops.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "exec/strings.h"
#include "vision/context.h"
#include "vision/object.h"
#include "vision/occluder.h"
#include "vision/scene.h"
#include "vision/visionbase.h"

namespace {

// Holds the property text of objects, contexts and lights and turns its sections into flags and
// fields of those records. Setting a text copies it and at once runs DISPLAY and then COLLISION
// over the record and its descendants, children before parent. The runner opens each text as a
// script and hands command codes to a handler, which finds the record and the scene through the
// parameters. OCCLUSION is run by a call of its own and moves objects to the scene's occluder
// list. EVENT and KILL only prepare; BindSceneEvent and RemoveKilledObjects finish the work
// afterwards.
enum : uint16_t {
    UP_VERSION, UP_HIDE, UP_KILL, UP_LOD_SIZE, UP_INHERIT_LOD, UP_ENV_MAP, UP_SHADOW_MAP, UP_SHADOW_MAP_ID,
    UP_OCCLUDER, UP_TYPE, UP_MAX_TRIANGLE, UP_SURFACE, UP_MESH_ANIM, UP_EVENT, UP_TIME, UP_FOV, UP_ZNEAR,
    UP_ZFAR, UP_HIDE_OBJ,
};

constexpr char kSource[] = "UserProp";

// The section being run on this thread: a command whose parameters all went missing still
// knows its record and word.
struct T_SECTION_RUN {
    t_object *record;
    uintptr_t word;
};
// Thread-local, so runs on different threads do not see each other's record. Outside a run the
// record is null, and a handler that finds no record returns without doing anything.
thread_local T_SECTION_RUN CurrentRun = {nullptr, 0};

// The text slot of an object, a context or a light; false for any other record.
bool TextSlot(t_object *record, char ***text, uint32_t **length)
{
    // Three kinds of record come in under the t_object type; the node type tells which layout they
    // really have and so where the text pointer lies.
    switch (record->resource.resource.node.type) {
        case RT_3D_OBJECTS:
            *text = &record->userprops;
            *length = &record->userpropslength;
            return true;
        case RT_CONTEXTS: {
            auto *context = reinterpret_cast<T_3D_CONTEXT *>(record);
            *text = &context->userprops;
            *length = &context->userpropslength;
            return true;
        }
        case RT_LIGHTS: {
            auto *light = reinterpret_cast<T_LIGHT *>(record);
            *text = &light->userprops;
            *length = &light->userpropslength;
            return true;
        }
        default:
            return false;
    }
}

#define Report(...) ReportUserPropErrorF(kSource, __VA_ARGS__)

const char *NameOf(const t_object *object)
{
    const char *name = object->resource.resource.node.name;
    return name != nullptr ? name : "";
}

void SyntaxError(uint32_t code, const T_SCRIPT_COMMAND *table, const t_object *object)
{
    const char *keyword = GetScriptCommandName(code, table);
    Report("Syntax error in parameters for command %s ! Object %s", keyword != nullptr ? keyword : "(null)",
           NameOf(object));
}

// The record's own section, without its children.
void RunOwnSection(t_object *record, const char *section, const T_SCRIPT_COMMAND *table, t_ScriptHandler handler,
                   uintptr_t word, uint32_t report)
{
    char **text;
    uint32_t *length;
    if (!TextSlot(record, &text, &length) || *text == nullptr) {
        return;
    }
    // Opened under no name, so that an open script of the object's name lends it no text.
    t_Script *script = OpenScript("", 0, *text, *length);
    if (script == nullptr) {
        return;
    }
    FreeString(&script->path);
    AllocString(NameOf(record), &script->path);
    script->user1 = reinterpret_cast<uintptr_t>(record);
    script->user2 = word;
    // Without the section the handler is not called at all, not even for START and END.
    if (FindMarker(script, section)) {
        // Saved because a handler may run another section on this thread; the outer run is put
        // back once this one ends.
        const T_SECTION_RUN outer = CurrentRun;
        CurrentRun = {record, word};
        static char empty[] = "";
        // START and END come with a list of one empty parameter, so that GetUserPropObject and
        // GetUserPropWord work for them as well. Node and list are locals, so a handler must not
        // keep them.
        T_SCRIPT_PARAM start = {};
        start.text.text = empty;
        start.user1 = script->user1;
        start.user2 = word;
        t_sList list;
        InitSList(&list);
        AddSTail(&list, &start.node);
        handler(USERPROP_START, &list);
        ReadScript(script, section, table, handler, report);
        handler(USERPROP_END, &list);
        CurrentRun = outer;
    }
    CloseScript(script);
}

void SetFlag(t_object *object, uint32_t bit, bool on)
{
    object->flags = on ? object->flags | bit : object->flags & ~bit;
}

void SetLodSize(t_object *object, int32_t level, float percent)
{
    if (level < 0 || level >= int32_t(MAX_OBJECT_LODS)) {
        myprintf(1, "UserPropHandler: LOD_SIZE level %d of object %s ignored", level, NameOf(object));
        return;
    }
    if (object->lod == nullptr) {
        myprintf(1, "UserPropHandler: LOD_SIZE ignored, object %s has no levels of detail", NameOf(object));
        return;
    }
    // The text gives percent, the table holds a fraction: 25 is stored as 0.25.
    object->lod->thresholds[level] = percent * 0.01f;
}

void SetCollisionType(t_object *object, const char *text)
{
    object->flags |= OBJF_COLLISION_TYPE;
    const T_COLLISION_KIND *kind = FindCollisionKind(text);
    if (kind == nullptr) {
        Report("Collision type %s not implemented yet ! Object %s", text, NameOf(object));
        return;
    }
    // Kind and zone test are set independently. BOX sets both, MESH sets its kind and clears the
    // zone test, HULL sets its kind and leaves the test alone, and CONE changes neither.
    if (kind->kind != COLLISION_KEEP) {
        object->collisionkind = kind->kind;
    }
    if (kind->setszonetest) {
        object->zonetest = kind->zonetest;
    }
}

void MakeWater(t_scene *scene, t_object *object)
{
    T_WATER_CONFIG config = {16, {4.0f, 4.0f}, 2.0f, 1.0f, 7.0e-7f, 0.0f, {15.0f, 0.0f}, 5, 5, 4660};
    NewAnimWater(scene, NameOf(object), object, &config);
}

void LinkEvent(t_scene *scene, t_object *object, const char *name)
{
    object->flags |= OBJF_EVENT;
    // Objects naming the same event share one handler of the scene. The command that answers the
    // event is set later, by BindObjectEvent.
    t_Handler *handler = reinterpret_cast<t_Handler *>(FindNode(scene->eventhandlers.head, name));
    if (handler == nullptr) {
        handler = NewHandler(&scene->eventhandlers, nullptr, nullptr, name, 0, sizeof(t_Handler),
                             reinterpret_cast<uintptr_t>(scene));
    }
    object->userhandler = handler;
}

// Cameras take the three camera keywords; nothing else of the table applies to them or to
// lights, whose records hold none of the object's fields.
void CameraProp(t_object *record, uint32_t code, t_sNode *cursor)
{
    if (record->resource.resource.node.type != RT_CONTEXTS) {
        return;
    }
    t_camera &camera = reinterpret_cast<T_3D_CONTEXT *>(record)->camera;
    switch (code) {
        case UP_FOV:
            camera.fov = GetFloatParam(&cursor);
            break;
        case UP_ZNEAR:
            camera.znear = GetFloatParam(&cursor);
            break;
        case UP_ZFAR:
            camera.zfar = GetFloatParam(&cursor);
            break;
        default:
            break;
    }
}

// The keywords that need the scene: false when there is none to give.
bool NeedsScene(uint32_t code)
{
    return code == UP_MESH_ANIM || code == UP_EVENT || code == UP_HIDE_OBJ;
}

void ObjectProp(t_object *object, t_scene *scene, uint32_t code, t_sNode *cursor)
{
    switch (code) {
        // Keywords without effect on an object, listed so that they do not end in the syntax error
        // below. Making an occluder is left to the OCCLUSION section.
        case UP_VERSION:
        case UP_OCCLUDER:
        case UP_MAX_TRIANGLE:
        case UP_SURFACE:
        case UP_FOV:
        case UP_ZNEAR:
        case UP_ZFAR:
            break;
        case UP_HIDE:
            if (GetIntParam(&cursor) != 0) {
                object->flags |= OBJF_HIDDEN;
            }
            break;
        case UP_KILL:
            // Removal waits for RemoveKilledObjects, so the section walk in progress keeps its
            // nodes.
            object->flags |= OBJF_KILL;
            break;
        case UP_LOD_SIZE: {
            // Read into a variable first: as arguments of one call the two reads could happen in
            // either order, and both work on the same cursor.
            const int32_t level = GetIntParam(&cursor);
            SetLodSize(object, level, GetFloatParam(&cursor));
            break;
        }
        case UP_INHERIT_LOD: {
            const bool inherit = GetIntParam(&cursor) != 0;
            // The two flags are kept opposite once the keyword is seen; without it neither is
            // touched.
            SetFlag(object, OBJF_PARENT_LOD, inherit);
            SetFlag(object, OBJF_NO_INHERIT_LOD, !inherit);
            break;
        }
        case UP_ENV_MAP:
            object->flags |= OBJF_ENV_MAPPED;
            // Any parameter turns the map on and DYNAMIC adds the second flag. Another word does
            // not clear a DYNAMIC set earlier, which matters when the section runs again.
            if (std::strcmp(GetUpperStringParam(&cursor), "DYNAMIC") == 0) {
                object->flags |= OBJF_ENV_DYNAMIC;
            }
            break;
        case UP_SHADOW_MAP:
            object->flags |= OBJF_SHADOW_MAP;
            if (std::strcmp(GetUpperStringParam(&cursor), "DYNAMIC") == 0) {
                object->flags |= OBJF_DYNAMIC_SHADOW;
            }
            break;
        case UP_SHADOW_MAP_ID:
            object->shadowbox = uint16_t(GetIntParam(&cursor));
            break;
        case UP_TYPE:
            SetCollisionType(object, GetUpperStringParam(&cursor));
            break;
        case UP_MESH_ANIM:
            if (std::strcmp(GetUpperStringParam(&cursor), "WATER") == 0) {
                MakeWater(scene, object);
            }
            break;
        case UP_EVENT:
            LinkEvent(scene, object, GetUpperStringParam(&cursor));
            break;
        case UP_TIME:
            // One is added before scaling, so TIME 4 gives 5000 and TIME -1 gives 0. The
            // arithmetic is done in 64 bits because the largest int plus one would overflow; the
            // result is then cut to 32 bits.
            object->eventtime = uint32_t((int64_t(GetIntParam(&cursor)) + 1) * 1000);
            break;
        case UP_HIDE_OBJ: {
            const char *name = GetUpperStringParam(&cursor);
            object->hideobject = reinterpret_cast<t_object *>(FindHResource(scene->root.resource.children.head, name));
            break;
        }
        default:
            SyntaxError(code, UserPropCommands, object);
            break;
    }
}

// Serves as the object's delete callback and acts the same for each command. The pointer is
// cleared, so a repeated call finds nothing left to release.
void ReleaseOccluder(t_object *object, uint32_t command)
{
    if (object->occluder != nullptr) {
        object->occluder->Release();
        delete object->occluder;
        object->occluder = nullptr;
    }
}

void MakeOccluder(t_object *object, t_scene *scene)
{
    // A second TYPE finds the occluder in place and changes nothing. The root and records that are
    // not objects stay where they are.
    if (object->occluder != nullptr || object == &scene->root ||
        object->resource.resource.node.type != RT_3D_OBJECTS) {
        return;
    }
    // This changes the list the object stands in while RunSceneUserPropSection may be walking it.
    // The walk has already fetched the following node, and the object's own children have had
    // their turn.
    SubNode(&object->resource.resource.node);
    AddTail(&scene->occluders, &object->resource.resource.node);
    object->flags &= ~OBJF_COLLISION_TYPE;
    object->occluder = new HullOccluder;
    object->deletecallback = ReleaseOccluder;
    object->occluder->Build(object);
    object->flags |= OBJF_OCCLUDER;
}

// Carries the function through the void pointer of the tree walk, as C++ does not guarantee that a
// function pointer converts to one.
struct T_EVENT_BINDING {
    t_HandlerCommand function;
};

void BindObjectEvent(T_RESOURCE *resource, void *data)
{
    t_object *object = reinterpret_cast<t_object *>(resource);
    t_Handler *link = object->userhandler;
    if (resource->node.type != RT_3D_OBJECTS || link == nullptr) {
        return;
    }
    const t_HandlerCommand function = static_cast<T_EVENT_BINDING *>(data)->function;
    T_HANDLER_BLOCK block = {reinterpret_cast<uintptr_t>(object), reinterpret_cast<uintptr_t>(object), 0};
    // The function is asked for its event name with each linked object, also those of other
    // events, and only a match goes on. The comparison ignores case.
    const char *event = reinterpret_cast<const char *>(function(link, HCMD_QUERY, &block));
    if (event != nullptr && link->node.name != nullptr && StrEqualNoCase(event, link->node.name)) {
        // The command is in place before INIT. Objects sharing the handler each get an INIT of
        // their own, with themselves in the block.
        link->command = function;
        function(link, HCMD_INIT, &block);
    }
}

}  // namespace

const T_SCRIPT_COMMAND UserPropCommands[] = {
    {"VERSION", UP_VERSION, 1},         {"HIDE", UP_HIDE, 1},
    {"KILL", UP_KILL, 1},               {"LOD_SIZE", UP_LOD_SIZE, 2},
    {"INHERIT_LOD", UP_INHERIT_LOD, 1}, {"ENV_MAP", UP_ENV_MAP, 1},
    {"SHADOW_MAP", UP_SHADOW_MAP, 1},   {"SHADOW_MAP_ID", UP_SHADOW_MAP_ID, 1},
    {"OCCLUDER", UP_OCCLUDER, 1},       {"TYPE", UP_TYPE, 1},
    {"MAX_TRIANGLE", UP_MAX_TRIANGLE, 1}, {"SURFACE", UP_SURFACE, 1},
    {"MESH_ANIM", UP_MESH_ANIM, 1},     {"EVENT", UP_EVENT, 1},
    {"TIME", UP_TIME, 1},               {"FOV", UP_FOV, 1},
    {"ZNEAR", UP_ZNEAR, 1},             {"ZFAR", UP_ZFAR, 1},
    {"HIDE_OBJ", UP_HIDE_OBJ, 1},       {nullptr, 0, 0},
};

// This table numbers its commands for itself: code 0 is TYPE here but VERSION in UserPropCommands,
// so a table must be paired with its own handler.
const T_SCRIPT_COMMAND OcclusionPropCommands[] = {{"TYPE", 0, 1}, {nullptr, 0, 0}};

// The keywords of DISPLAY that only describe how the object is drawn: safe to run again.
const T_SCRIPT_COMMAND kDisplayRefreshCommands[] = {
    {"LOD_SIZE", UP_LOD_SIZE, 2},     {"INHERIT_LOD", UP_INHERIT_LOD, 1},      {"ENV_MAP", UP_ENV_MAP, 1},
    {"SHADOW_MAP", UP_SHADOW_MAP, 1}, {"SHADOW_MAP_ID", UP_SHADOW_MAP_ID, 1}, {nullptr, 0, 0},
};

// ---- the text --------------------------------------------------------------------------------

bool SetObjectUserProps(t_scene *scene, t_object *object, const char *text, uint32_t length)
{
    char **slot;
    uint32_t *size;
    if (!TextSlot(object, &slot, &size)) {
        return false;
    }
    // An object flagged OBJF_SHARED only drops its pointer; the flag is tested for objects alone,
    // as the other records have no such field. The old text goes before the copy is made, so the
    // text passed in must not be the record's own.
    if (*slot != nullptr && !(object->resource.resource.node.type == RT_3D_OBJECTS && (object->flags & OBJF_SHARED))) {
        FreeMem(*slot, 0);
    }
    *slot = nullptr;
    *size = 0;
    // Two bytes are added, so 0xFFFFFFFD is the longest length whose sum still fits 32 bits;
    // 0xFFFFFFFE would give 0. On failure the record is left with no text and a length of 0.
    char *copy = length <= 0xFFFFFFFDu ? static_cast<char *>(AllocMem(length + 2)) : nullptr;
    if (copy == nullptr) {
        myprintf(0, "SetObjectUserProps: no memory for the %u bytes of object %s", length, NameOf(object));
        return false;
    }
    // An empty text may come with a null pointer, which memcpy must not be given even for 0 bytes.
    if (length != 0) {
        std::memcpy(copy, text, length);
    }
    // A line end is added but no terminating zero, so the stored length is what bounds the copy: a
    // 10-byte text is kept as 12.
    copy[length] = '\n';
    copy[length + 1] = '\r';
    *slot = copy;
    *size = length + 2;
    const uintptr_t word = reinterpret_cast<uintptr_t>(scene);
    // Both runs cover the descendants too, so setting a parent's text applies the texts of its
    // children again.
    RunUserPropSection(object, "DISPLAY", UserPropCommands, UserPropHandler, word);
    RunUserPropSection(object, "COLLISION", UserPropCommands, UserPropHandler, word);
    return true;
}

// ---- running sections ------------------------------------------------------------------------

void RunUserPropSection(t_object *object, const char *section, const T_SCRIPT_COMMAND *table,
                        t_ScriptHandler handler, uintptr_t word)
{
    // Children first, so a record's own section runs when its whole subtree has been handled.
    RunSceneUserPropSection(&object->resource.children, section, table, handler, word);
    RunOwnSection(object, section, table, handler, word, 1);
}

void RunSceneUserPropSection(t_List *children, const char *section, const T_SCRIPT_COMMAND *table,
                             t_ScriptHandler handler, uintptr_t word)
{
    // A list that was never set up has a null head. One that is set up but empty has a head
    // without succ, on which the loop below ends.
    if (children->head == nullptr) {
        return;
    }
    // The next one first: a handler may move its object to another list.
    for (t_Node *n = children->head, *next; (next = n->succ) != nullptr; n = next) {
        RunUserPropSection(reinterpret_cast<t_object *>(n), section, table, handler, word);
    }
}

t_object *GetUserPropObject(t_sList *params)
{
    // In an empty list the head is the end marker, which has no succ and is no parameter; the
    // record of the current run is used then.
    if (params->head->succ != nullptr) {
        return reinterpret_cast<t_object *>(reinterpret_cast<T_SCRIPT_PARAM *>(params->head)->user1);
    }
    return CurrentRun.record;
}

uintptr_t GetUserPropWord(t_sList *params)
{
    if (params->head->succ != nullptr) {
        return reinterpret_cast<T_SCRIPT_PARAM *>(params->head)->user2;
    }
    return CurrentRun.word;
}

void ReportUserPropError(const char *source, const char *message)
{
    AssertMessage(source, 0, "FALSE", message);
    // Printed through %s because a message can hold object names, and a percent sign in one would
    // be taken for a format.
    myprintf(0, "%s", message);
}

void ReportUserPropErrorF(const char *source, const char *format, ...)
{
    char message[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    ReportUserPropError(source, message);
}

// ---- the handlers --------------------------------------------------------------------------

void UserPropHandler(uint32_t code, t_sList *params)
{
    if (code == USERPROP_START || code == USERPROP_END) {
        return;
    }
    t_object *record = GetUserPropObject(params);
    t_scene *scene = reinterpret_cast<t_scene *>(GetUserPropWord(params));
    if (record == nullptr) {
        return;
    }
    // Other records must not reach ObjectProp, which writes to fields only an object has.
    if (record->resource.resource.node.type != RT_3D_OBJECTS) {
        CameraProp(record, code, params->head);
        return;
    }
    if (scene == nullptr && NeedsScene(code)) {
        myprintf(1, "UserPropHandler: %s of object %s needs a scene", GetScriptCommandName(code, UserPropCommands),
                 NameOf(record));
        return;
    }
    ObjectProp(record, scene, code, params->head);
}

void RunOcclusionProps(t_object *object, t_scene *scene)
{
    RunUserPropSection(object, "OCCLUSION", OcclusionPropCommands, OcclusionPropHandler,
                       reinterpret_cast<uintptr_t>(scene));
}

void OcclusionPropHandler(uint32_t code, t_sList *params)
{
    if (code == USERPROP_START || code == USERPROP_END) {
        return;
    }
    t_object *object = GetUserPropObject(params);
    t_scene *scene = reinterpret_cast<t_scene *>(GetUserPropWord(params));
    if (object == nullptr) {
        return;
    }
    if (code != 0) {
        SyntaxError(code, OcclusionPropCommands, object);
        return;
    }
    t_sNode *cursor = params->head;
    // A number here, unlike the word that TYPE takes under COLLISION: nonzero makes an occluder, 0
    // leaves the object as it is.
    if (GetIntParam(&cursor) != 0 && scene != nullptr) {
        MakeOccluder(object, scene);
    }
}

void RefreshObjectUserDisplay(t_object *object)
{
    // Runs for this object alone, not for its children. The short table uses the codes of the full
    // one, so UserPropHandler serves both.
    RunOwnSection(object, "DISPLAY", kDisplayRefreshCommands, UserPropHandler,
                  reinterpret_cast<uintptr_t>(_VisionBase.scene), 0);
}

// ---- collision kinds -------------------------------------------------------------------------

const T_COLLISION_KIND CollisionKinds[] = {
    {"AGGREGATE", COLLISION_KEEP, false, nullptr, CollisionShape::Aggregate},
    {"BOX", COLLISION_BOX, true, BoxZoneTest, CollisionShape::Box},
    {"CONE", COLLISION_KEEP, false, nullptr, CollisionShape::Cone},
    {"CYLINDER", COLLISION_KEEP, false, nullptr, CollisionShape::Cylinder},
    {"SPHERE", COLLISION_KEEP, false, nullptr, CollisionShape::Sphere},
    {"MESH", COLLISION_MESH, true, nullptr, CollisionShape::Mesh},
    {"HULL", COLLISION_HULL, false, nullptr, CollisionShape::Hull},
    {"GRID", COLLISION_KEEP, false, nullptr, CollisionShape::Grid},
    {"PLANE", COLLISION_PLANE, true, PlaneZoneTest, CollisionShape::None},
    {"MULTIGRID", COLLISION_MULTIGRID, false, nullptr, CollisionShape::None},
    {"RECTANGLE", COLLISION_RECTANGLE, true, BoxZoneTest, CollisionShape::None},
    {nullptr, 0, false, nullptr, CollisionShape::None},
};

const T_COLLISION_KIND *FindCollisionKind(const char *name)
{
    // A null name ends the loop at once and gives null. The comparison is exact and the table is
    // in capitals, so the name must come in upper case, as GetUpperStringParam delivers it.
    for (const T_COLLISION_KIND *k = CollisionKinds; name != nullptr && k->name != nullptr; k++) {
        if (std::strcmp(k->name, name) == 0) {
            return k;
        }
    }
    return nullptr;
}

// ---- events ------------------------------------------------------------------------------------

void BindSceneEvent(t_scene *scene, const char *name, uint16_t id, t_HandlerCommand function)
{
    t_Handler *handler = reinterpret_cast<t_Handler *>(FindNode(scene->eventhandlers.head, name));
    // The handler is there only once a text has named the event, so a call before the texts are
    // set binds nothing.
    if (handler == nullptr || function == nullptr) {
        return;
    }
    // The id goes into a signed 16-bit field; 40000 is stored as -25536.
    handler->node.pri = int16_t(id);
    T_EVENT_BINDING binding = {function};
    ApplyFuncToHResourceData(&scene->root.resource.resource, BindObjectEvent, &binding);
}

void RemoveKilledObjects(t_object *object)
{
    t_List *children = &object->resource.children;
    // The following node is fetched first, as RemoveResource may take the current one away. Only
    // direct children are tested; a flagged grandchild needs a call for its own parent.
    for (t_Node *n = children->head, *next; (next = n->succ) != nullptr; n = next) {
        if (reinterpret_cast<t_object *>(n)->flags & OBJF_KILL) {
            RemoveResource(reinterpret_cast<T_RESOURCE *>(n));
        }
    }
}
