// "Summary Informations": the world's totals, its memory and one line per node.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "exec/lists.h"
#include "exec/memory.h"
#include "exec/strings.h"
#include "gadget/creategadget.h"
#include "gadget/gadget.h"
#include "gadget/listbox.h"
#include "geodex/projection.h"
#include "intuition/window.h"
#include "plugins/skyforge/skyforgewindows.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "vision/vertextable.h"

namespace {

constexpr uint32_t kTextColour = 0xEFF8FF, kBackColour = 0;
constexpr uint32_t kLine = 256;   // 255 characters
// The same names go to the count of one object and to the scene totals, so that both follow the
// same rule.
const char *const kSkip[3] = {"Axis", "Normals", nullptr};

// The list's lines: the window's own, so that "Select Objects" keeps its entries.
t_List *Lines()
{
    static t_List lines;
    // A null head means that the list has not been set up yet, so this runs at the first use.
    if (lines.head == nullptr) {
        InitList(&lines, "Selector", DelNameNode, 0);
    }
    return &lines;
}

void Make(t_Window *window, uint16_t type, const char *name, uint32_t code, int16_t x, int16_t y, uint16_t w,
          uint16_t h)
{
    T_GADGETOBJECTINIT g{};
    g.type = type;
    g.item_code = code;
    g.x = x, g.y = y;
    g.base_width = w, g.base_height = h;
    g.icon = NO_ICON;
    if (t_gadget *made = CreateGadget(window, name, g)) {
        SetGadgetColours(made, kTextColour, kBackColour);
    }
}

// Gives an empty text for a nameless node, because the callers build a std::string from the result
// or print it with %s, and neither accepts null.
const char *NameOf(const t_Node *node)
{
    return node->name != nullptr ? node->name : "";
}

// The walk: 3D objects gather at the head (so they come out reversed), the rest at the tail.
struct Walk {
    std::vector<std::string> head, tail;
};

void VertexLines(const t_vt *table, Walk &walk)
{
    // A record must at least hold the vertex pointer that the loop reads first.
    if (table->vertexdata == nullptr || table->datastride < sizeof(T_VERTICE *)) {
        return;
    }
    const auto *bytes = static_cast<const uint8_t *>(table->vertexdata);
    // Records that stop before this offset are treated as having no texture coordinates, and their
    // lines show 0 for both.
    const bool texture = table->datastride >= offsetof(T_FACE_CORNER, u2);
    for (uint32_t i = 0; i < table->vertexcount; i++) {
        // The step is the table's own stride, as the record size differs between tables; indexing
        // an array of T_FACE_CORNER would land between records.
        const auto *corner = reinterpret_cast<const T_FACE_CORNER *>(bytes + size_t(i) * table->datastride);
        const T_VERTICE *v = corner->vertex;
        if (v == nullptr) {
            continue;
        }
        char line[kLine];
        // Every value as the integer it prints as.
        std::snprintf(line, sizeof(line), "%d,\t%d,\t%d\t\t%d,\t%d\t", int(v->pos.x), int(v->pos.y), int(v->pos.z),
                      texture ? int(corner->u) : 0, texture ? int(corner->v) : 0);
        walk.tail.emplace_back(line);
    }
}

// Visits an object before its children. Its own line goes to head, while its tables and their
// vertices go to tail, so one walk fills both parts of the report.
void WalkObject(t_object *object, uint32_t level, Walk &walk)
{
    T_DOBJECT_INFO info{};
    info.skip[0] = kSkip[0], info.skip[1] = kSkip[1];
    GetObjectInfo(object, &info, 0);
    char line[kLine];
    // Two spaces per level below the first: level 1 gets none, level 3 gets four. The test also
    // keeps level 0 from wrapping around in unsigned arithmetic.
    std::string indent(level > 1 ? 2 * (level - 1) : 0, ' ');
    std::snprintf(line, sizeof(line), "%s%s\t\t%lu\t%lu\t%lu\t%lu", indent.c_str(), NameOf(&object->resource.resource.node),
                  static_cast<unsigned long>(object->vertexcount), static_cast<unsigned long>(info.vertices),
                  static_cast<unsigned long>(info.triangles), static_cast<unsigned long>(info.tables));
    walk.head.emplace_back(line);
    if (object->vtlist != nullptr) {
        for (t_Node *n = object->vtlist->head; n->succ != nullptr; n = n->succ) {
            walk.tail.push_back(std::string(" ") + NameOf(n));
            VertexLines(reinterpret_cast<t_vt *>(n), walk);
        }
    }
    for (t_Node *n = object->resource.children.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        WalkObject(reinterpret_cast<t_object *>(n), level + 1, walk);
    }
}

// Appends two spacer lines, the list's own name, a rule and then one line per entry. An empty list
// still gets its heading.
void AddList(t_List *lines, const t_List *list)
{
    NewNameTail(lines, "\t", nullptr);
    NewNameTail(lines, "\t", nullptr);
    NewNameTail(lines, (std::string(" ") + NameOf(&list->node) + " :").c_str(), nullptr);
    NewNameTail(lines, " ------------", nullptr);
    for (const t_Node *n = list->head; n != nullptr && n->succ != nullptr; n = n->succ) {
        NewNameTail(lines, (std::string(" ") + NameOf(n)).c_str(), nullptr);
    }
}

void LayoutList(t_Window *window)
{
    if (t_gadget *g = FindGadgetByItemCode(window, SUMMARY_LIST)) {
        // Stretches the list to 2 pixels from the right and bottom edges: in a user area of 345 by
        // 294 a list at 4, 116 becomes 339 by 176. If nothing would be left, the last size stays,
        // as a negative number would turn into a huge uint16_t.
        const int32_t w = int32_t(window->user.w) - g->basex - 2, h = int32_t(window->user.h) - g->basey - 2;
        if (w > 0 && h > 0) {
            g->basewidth = uint16_t(w);
            g->baseheight = uint16_t(h);
            g->width = uint16_t(w);
            g->height = uint16_t(h);
        }
    }
}

void Refresh(t_Window *window, T_WORLD_TOOL *tool)
{
    T_SCENE_INFO info{};
    info.skip[0] = kSkip[0], info.skip[1] = kSkip[1];
    if (tool->world != nullptr) {
        GetSceneInfo(tool->world, &info);
    }
    // The order is that of the labels in OpenSummaryWindow, whose index k also forms the item
    // code. The fifth value adds objects, lights and cameras but not materials. Without a world
    // the counts are zeros.
    const uint32_t counts[8] = {info.objects, info.materials, info.lights, info.contexts,
                                info.objects + info.lights + info.contexts, info.tablevertices, info.triangles,
                                info.tables};
    for (uint32_t k = 0; k < SUMMARY_VALUES; k++) {
        char text[64];
        if (k < 8) {
            std::snprintf(text, sizeof(text), "%lu", static_cast<unsigned long>(counts[k]));
        } else {
            char unit[64] = "";
            // Places 8 and 9 are amounts of memory, the scene's and the free one, and get a unit
            // from MemUnit.
            MemUnit(k == 8 ? info.memory : AvailableMem(0), unit);
            std::snprintf(text, sizeof(text), "%s", unit);
        }
        if (t_gadget *g = FindGadgetByItemCode(window, SUMMARY_VALUE + k)) {
            AllocString(text, &g->name);
        }
    }
    // Emptied even when there is no world, so that the box does not go on showing the previous
    // one. The box is refreshed last, once the new lines are in place.
    EmptyList(Lines(), 0);
    if (tool->world != nullptr) {
        BuildSummaryLines(tool->world, Lines());
    }
    if (t_gadget *list = FindGadgetByItemCode(window, SUMMARY_LIST)) {
        RefreshListBoxEntries(Lines(), list);
    }
}

}  // namespace

// Appends to lines without emptying it, which is left to the caller. The headings and objects come
// first, then the tables with their vertices, then materials, lights and contexts. The root itself
// gets no line.
void BuildSummaryLines(t_scene *scene, t_List *lines)
{
    Walk walk;
    for (t_Node *n = scene->root.resource.children.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        WalkObject(reinterpret_cast<t_object *>(n), 1, walk);
    }
    NewNameTail(lines, " Objects\tVertices\tVertex\t\t\tFaces\t\tvtxTables", nullptr);
    NewNameTail(lines, " ------------\t-------\t\t---------\t\t-----\t\t---------", nullptr);
    // Read from the back: an object A with a child B, followed by C, was gathered as A, B, C and
    // is listed as C, B, A.
    for (auto line = walk.head.rbegin(); line != walk.head.rend(); ++line) {
        NewNameTail(lines, line->c_str(), nullptr);
    }
    for (const std::string &line : walk.tail) {
        NewNameTail(lines, line.c_str(), nullptr);
    }
    AddList(lines, &scene->materials);
    AddList(lines, &scene->lights);
    AddList(lines, &scene->contexts);
}

t_Window *OpenSummaryWindow(T_WORLD_TOOL *tool)
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if ((tool->config.flags & WTF_SUMMARY) || manager == nullptr || !IsWindow(tool->window)) {
        return nullptr;
    }
    T_WINDOWOBJINIT init{};
    init.x = 106, init.y = 162, init.w = 345, init.h = 294;
    init.flags = WF_CHILD | WF_CLIP_PARENT | WF_BORDER | WF_TITLE | WF_CLOSE | WF_MOVE | WF_RESIZE;
    init.idcmp = IDCMP_TERMINATE | IDCMP_INTERNAL_REBUILD | IdcmpOf(ACT_WINDOW_RESIZE);
    init.message = SummaryWindowMsg;
    init.parent = tool->window;
    init.icon_bank = tool->icons;
    // The tool itself serves as the window's data, so there is no block to free when the window
    // closes or cannot be made.
    t_Window *w = NewToolWindow("Summary Informations", init, tool);
    if (w == nullptr) {
        return nullptr;
    }
    tool->config.flags |= WTF_SUMMARY;
    struct Label { const char *text; int16_t x, y; };
    Make(w, GADGET_TYPE_GROUP, "Scene Totals", 0, 4, 4, 160, 96);
    Make(w, GADGET_TYPE_GROUP, "Mesh Totals", 0, 170, 4, 166, 60);
    Make(w, GADGET_TYPE_GROUP, "Memory Usage", 0, 170, 66, 166, 44);
    const Label labels[SUMMARY_VALUES] = {
        {"Objects :", 10, 18},  {"Materials :", 10, 34}, {"Lights :", 10, 50},   {"Cameras :", 10, 66},
        {"Totals :", 10, 82},   {"Vertices :", 176, 18}, {"Faces :", 176, 32},   {"VT :", 176, 46},
        {"Scene :", 176, 80},   {"Free :", 176, 94},
    };
    for (uint32_t k = 0; k < SUMMARY_VALUES; k++) {
        Make(w, GADGET_TYPE_TEXT, labels[k].text, 0, labels[k].x, labels[k].y, 70, 14);
        // The caption has code 0 and the value beside it SUMMARY_VALUE + k, by which Refresh finds
        // it to replace the "0".
        Make(w, GADGET_TYPE_TEXT, "0", SUMMARY_VALUE + k, int16_t(labels[k].x + 74), labels[k].y, 76, 14);
    }
    Make(w, GADGET_TYPE_LIST_BOX, "ObjectList", SUMMARY_LIST, 4, 116, 330, 150);
    if (tool->setup != nullptr) {
        AddToolSetupObject(tool->setup, w, 0, 12);
    }
    // Both calls look gadgets up by item code, so they come after the gadgets have been made.
    LayoutList(w);
    Refresh(w, tool);
    return w;
}

uint32_t SummaryWindowMsg(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    (void)item, (void)data;
    auto *tool = static_cast<T_WORLD_TOOL *>(window->appdata);
    if (tool == nullptr) {
        return 0;
    }
    switch (message) {
    case ACT_TERMINATE:
        tool->config.flags &= ~WTF_SUMMARY;
        window->appdata = nullptr;
        if (t_gadget *list = FindGadgetByItemCode(window, SUMMARY_LIST)) {
            // The box is moved to a list that stays empty before its lines are deleted, so it
            // never refers to freed entries. The list is static because the box may hold it until
            // the window is gone.
            static t_List none;
            if (none.head == nullptr) {
                InitList(&none, "None", nullptr, 0);
            }
            RefreshListBoxEntries(&none, list);
        }
        EmptyList(Lines(), 0);
        RemoveWindow(window);
        return 0;
    case ACT_WINDOW_RESIZE:
        // A new size moves no numbers, so the scene is not counted again.
        LayoutList(window);
        return 0;
    case ACT_INTERNAL_REBUILD:
        Refresh(window, tool);
        return 0;
    default:
        return 0;
    }
}
