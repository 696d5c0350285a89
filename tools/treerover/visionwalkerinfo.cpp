// The scene walker's pages: the info area of the "Vision Walker" window (octree, object,
// vertex table, context, material, light and scene), and the pages the environment-map,
// shadow, vertex-handler and animation entries print in the inspector.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <vector>

#include "exec/execbase.h"
#include "exec/strings.h"
#include "exec/tables.h"
#include "gadget/gadget.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "limner/clip.h"
#include "limner/colour.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"
#include "limner/raster.h"
#include "limner/state.h"
#include "limner/texture.h"
#include "object/dynamics.h"
#include "tools/treerover/resourcewalkers.h"
#include "tools/treerover/treerover.h"
#include "tools/treerover/visionwalker.h"
#include "tools/walker/walker.h"
#include "vision/anim.h"
#include "vision/context.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/octree.h"
#include "vision/programs.h"
#include "vision/rendernode.h"
#include "vision/scene.h"
#include "vision/surface.h"
#include "vision/vertextable.h"

namespace {

// Converts the radians kept in lights and rotation keys to degrees for display.
constexpr double kPi = 3.14159265358979323846;

// ---- name tables ------------------------------------------------------------------------

const T_VAL2STRING kColourSource[] = {{0, "IterRGB"}, {0x8, "ConstRGB"}, {0, nullptr}};
// The low two bits separate the plain forms (1) from the Spec forms (2), and the bits from 0x10 up
// select the operation: 0x21 is Dot3, 0x22 is SpecDot3. The codes must stay within the mask 0x73
// that FormatModes applies, or they can never match.
const T_VAL2STRING kCombine[] = {{0x11, "Tex"},     {0x21, "Dot3"},     {0x31, "Mult"},     {0x41, "Mix"},
                                 {0x51, "BumpEnv"}, {0x12, "SpecTex"},  {0x22, "SpecDot3"}, {0x32, "SpecMult"},
                                 {0x42, "SpecMix"}, {0x52, "SpecBumpEnv"}, {0, nullptr}};
// These are whole codes within the mask 0x1FC00, not single bits: TexAlpha at 0xB000 and
// IterTexAlpha at 0xB800 share several bits. They therefore need an exact match through Named, not
// the bit test used for the flag tables.
const T_VAL2STRING kAlpha[] = {{0xA400, "ConstAlpha"},     {0xA800, "IterAlpha"},     {0xB000, "TexAlpha"},
                               {0xB800, "IterTexAlpha"},   {0x11000, "TestAlpha"},    {0xC400, "ConstAlphaAdd"},
                               {0xD000, "TexAlphaAdd"},    {0xC800, "IterAlphaAdd"},  {0xD800, "IterTexAlphaAdd"},
                               {0, nullptr}};
// Independent bits: any number can be set together, and FormatModes prints the names in table
// order, not in bit order.
const T_FLAG_NAME kModeFlags[] = {{0x80, "Chroma"},       {0x100, "Culled"},      {0x200, "Foged"},
                                  {0x800000, "DynamicVB"}, {0x1000000, "DynamicIB"}, {0x20000000, "WrapS"},
                                  {0x40000000, "WrapT"},  {0x80000000, "FallIn"},  {0x80000, "AA"},
                                  {0x100000, "Indexed"},  {0x4000000, "Collision"}, {0, nullptr}};
const T_FLAG_NAME kDupFlags[] = {{0x1, "Vertex"}, {0x2, "Static_DB"},    {0x4, "Display_DB"}, {0x8, "Vit_db"},
                                 {0x10, "Smooth_Array"}, {0x20, "VB"}, {0x40, "IB"},          {0, nullptr}};
// Code 0 is a real entry here, so the end of a table is marked by its null text and not by its
// code. A loop that stopped at code 0 would never find Point.
const T_VAL2STRING kPrimitive[] = {{0, "Point"}, {0x20000, "Line"}, {0x40000, "Triangle"}, {0x60000, "WireFrame"},
                                   {0, nullptr}};
const T_VAL2STRING kShading[] = {{0x200000, "Flat"}, {0x400000, "Gouraud"}, {0x600000, "Specular"}, {0, nullptr}};
const T_FLAG_NAME kObjectFlags[] = {
    {0x1, "Don'tCastShadow"}, {0x2, "Don'tRcvShadow"}, {0x10, "InheritV"},       {0x20, "LOD"},
    {0x40, "Frozen"},         {0x80, "OT"},            {0x100, "Hidden"},        {0x200, "Render"},
    {0x400, "Collision"},     {0x1000, "Deform"},      {0x4000, "DynamicEnv"},   {0x8000, "EnvRenderd"},
    {0x20000, "DynamicShadow"}, {0x40000, "ShadowRenderd"}, {0x80000, "InheritLOD"}, {0x200000, "Instance"},
    {0x10000000, "FileObject"}, {0, nullptr}};
// Indexed by the object's collisionkind, so the order of the names is the meaning of the number: 2
// prints Cone, 9 prints Hull, and 10 or more prints nothing.
const char *const kCollisionTypes[] = {"None", "Box",  "Cone",      "Cylinder", "Plane",
                                       "Sphere", "Mesh", "Rectangle", "Disc",     "Hull"};
const char *const kMapNames[] = {"Diffuse", "Specular", "Opacity", "Shininess", "Bump", "Reflexion"};
const char *const kLightTypes[] = {"Reflexion", "Omni", "Spot", "Directionnal"};
const char *const kSkyModes[] = {"Disabled", "Clear screen", "Flat", "Gouraud", "Textured Spherical",
                                 "Textured Lambert"};
const char *const kGroundModes[] = {"Disabled", "Flat", "Textured"};
// Named by bit position: Cube is at index 5, which matches kTextureCube, 1 << 5 = 0x20. Inserting
// a name in the middle would shift the labels of the bits after it. The null entry ends the list.
const char *const kTextureFlags[] = {"Bilinear", "Chroma key", "Transparent", "Intensity", "Cut coord", "Cube",
                                     "Render", nullptr};
const char *const kShadowTypes[] = {"Normal", "Group", "Leaf"};
// Lies parallel to ModeFunc: entry k names the setter in ModeFunc[k], and the same k serves as the
// group number in a handler's third argument. Reordering either table alone would mislabel the
// mode changes.
const char *const kSetters[MAX_STATE_CHANGES] = {"ColourCombine", "TextureCombine", "ChromaKey",
                                                 "Culling",       "Fog",            "AlphaCombine",
                                                 "AlphaBlend",    "DepthMask",      "AlphaTest"};

constexpr uint32_t kTextureCube = 0x20, kWorldSpace = 0x80000;
constexpr uint16_t kPrimitiveOT = 0x4000;

template <size_t N>
const char *Indexed(const char *const (&table)[N], uint32_t i)
{
    // The bound comes from the array's own size, so a bad index from a live object gives empty
    // text instead of a read past the table. The null test covers terminators and entries left
    // unset.
    return i < N && table[i] != nullptr ? table[i] : "";
}

// Exact match on an already masked code; the first hit wins. An unknown code returns empty text,
// never null, so the result can go straight to a %s.
const char *Named(const T_VAL2STRING *table, uint32_t code)
{
    for (const T_VAL2STRING *r = table; r->text != nullptr; r++) {
        if (r->code == code) {
            return r->text;
        }
    }
    return "";
}

// Zero and one both give a space, not an empty character, so a label keeps the same width whatever
// the count.
char Plural(uint32_t n)
{
    return n > 1 ? 's' : ' ';
}

// Takes an untyped pointer and reads it as a t_Node, so callers may pass only records that begin
// with one. A null pointer and a node without a name both give empty text, which keeps null away
// from %s.
const char *NameOf(const void *node)
{
    const char *name = node != nullptr ? static_cast<const t_Node *>(node)->name : nullptr;
    return name != nullptr ? name : "";
}

// The top left corner of a page. Pages are printed column by column, and At goes back to the same
// y0 for each one, shifted right by dx pixels, so the first lines of the columns stand level.
struct Column {
    int16_t x0, y0;
    void At(int16_t dx) const { SetConsoleXY(int16_t(x0 + dx), y0); }
};

// ---- the formatters -------------------------------------------------------------------------

char *FormatModes(uint32_t modes)
{
    // The result is the walker's shared text buffer, emptied here first. It holds only until the
    // next formatter runs, so a caller has to print it or append to it before that.
    char *buffer = WalkerTextBuffer();
    buffer[0] = 0;
    // Three fields are cut out by mask and looked up, then the flag bits follow. For 0xA511: bit
    // 0x8 is clear, giving IterRGB; & 0x73 leaves 0x11, Tex; & 0x1FC00 leaves 0xA400, ConstAlpha;
    // and bit 0x100 adds Culled.
    AppendWalkerText("Modes\t: %s %s %s", Named(kColourSource, modes & 0x8), Named(kCombine, modes & 0x73),
                     Named(kAlpha, modes & 0x1FC00));
    for (const T_FLAG_NAME *r = kModeFlags; r->name != nullptr; r++) {
        if ((modes & r->value) != 0) {
            AppendWalkerText(" %s", r->name);
        }
    }
    return buffer;
}

void PrintModesLine(uint32_t modes)
{
    FormatModes(modes);
    AppendWalkerText("\n");
    Print("%s", WalkerTextBuffer());
}

// Finishes and prints the line that FormatModes began, so it must follow that call with nothing
// else using the shared buffer in between. A mode of 0x440000 adds Triangle (0x40000) and Gouraud
// (0x400000). Shading has no entry for 0, so that case prints only a space.
void PrintPrimitiveModes(uint32_t modes)
{
    AppendWalkerText(" %s %s\n", Named(kPrimitive, modes & 0x60000), Named(kShading, modes & 0x600000));
    Print("%s", WalkerTextBuffer());
}

// Wipes the same shared buffer that FormatModes fills, so a modes line still waiting there has to
// be printed first, as PrintTablePage does.
char *FormatDupFlags(uint32_t word)
{
    char *buffer = WalkerTextBuffer();
    buffer[0] = 0;
    AppendWalkerText("Dup Flags:");
    for (const T_FLAG_NAME *r = kDupFlags; r->name != nullptr; r++) {
        if ((word & r->value) != 0) {
            AppendWalkerText(" %s", r->name);
        }
    }
    return buffer;
}

// Draws a filled square at the text cursor, then moves the cursor past it so that the next Print
// does not cover it. With a font 12 pixels high the square is 8 by 8, set 2 right and 3 down, and
// the cursor moves on by 12.
void Swatch(const T_FCOLOUR &colour)
{
    int16_t at[2];
    GetConsoleXY(at);
    const int16_t h = int16_t(GetActiveFontHeight());
    // At a height of 4 or less the side h - 4 would be zero or negative, so no square is drawn;
    // the cursor still moves.
    if (h > 4) {
        DrawRectangle(int16_t(at[0] + 2), int16_t(at[1] + 3), int16_t(h - 4), int16_t(h - 4), FColourToInt(&colour));
    }
    _FontBase.x = int16_t(_FontBase.x + h);
}

int Byte255(float v)
{
    // Truncates and keeps the low eight bits: 0.5 gives 127 and 1.0 gives 255, while a component
    // above one wraps, 1.5 becoming 382 and then 126.
    return int(uint8_t(int32_t(v * 255.0f)));
}

void PrintColourLine(const T_FCOLOUR &colour, const char *label)
{
    Print("%s colour\t", label);
    Swatch(colour);
    Print("\t: %d %d %d\n", Byte255(colour.r), Byte255(colour.g), Byte255(colour.b));
}

// Either name may be null: a missing vertex program leaves its place empty before the comma, and a
// missing fragment program drops the comma too. The line always ends, so the rows below keep their
// place.
void PrintPrograms(const char *vertex, const char *fragment)
{
    Print("Programs\t: ");
    if (vertex != nullptr) {
        Print("%s", vertex);
    }
    if (fragment != nullptr) {
        Print(",%s", fragment);
    }
    Print("\n");
}

// Writes through the caller's buffer. The pages reuse one 64-character array for several sizes,
// which works because each result is printed before the next call.
const char *Memory(uint32_t bytes, char *text)
{
    return MemUnit(bytes, text);
}

const char *Exact(uint32_t bytes, char *text)
{
    return MemUnitExact(bytes, text);
}

// ---- the octree -----------------------------------------------------------------------------

uint32_t LeafSize(const T_OCTREE_NODE *leaf)
{
    return 32 + 4 * GetCountField(leaf);
}

uint32_t LeafTriangles(const T_OCTREE_NODE *leaf)
{
    return GetCountField(leaf);
}

// Makes SumOctreeLeaves count leaves: each one visited adds one, whatever it holds.
uint32_t OneLeaf(const T_OCTREE_NODE *)
{
    return 1;
}

// Three of the five figures come from the same walk, SumOctreeLeaves, run with a different leaf
// function each time. The tree is thus walked afresh for each figure, and nothing is stored
// between redraws.
void PrintOctreePage(const T_OCTREE_NODE *node)
{
    char text[64];
    Print("Size\t\t\t: %s\n", Memory(SumOctreeLeaves(node, LeafSize), text));
    Print("Depth\t\t\t: %lu\n", static_cast<unsigned long>(GetOctreeDepth(node)));
    Print("N Triangles\t: %lu\n", static_cast<unsigned long>(SumOctreeLeaves(node, LeafTriangles)));
    Print("N Branches\t: %lu\n", static_cast<unsigned long>(CountOctreeBranches(node)));
    Print("N Leaves\t\t: %lu\n", static_cast<unsigned long>(SumOctreeLeaves(node, OneLeaf)));
}

// ---- objects and tables -------------------------------------------------------------------------

fvector WorldCentre(t_object *object)
{
    fvector c;
    GetObjectWorldCentre(object, &c);
    return c;
}

void PrintObjectPage(T_VISION_WALKER *w, t_object *object, const Column &col)
{
    // Zeroed first, so that a field GetObjectInfo does not write prints as 0 and not as stack
    // garbage.
    T_DOBJECT_INFO info = {};
    GetObjectInfo(object, &info, 1);
    char text[64];
    col.At(0);
    Print("Col Type\t: %s\n", Indexed(kCollisionTypes, object->collisionkind));
    Print("Vertices\t: %lu\n", static_cast<unsigned long>(object->vertexcount));
    Print("Vertex\t\t: %lu\n", static_cast<unsigned long>(info.vertices));
    Print("Face%c\t\t: %lu\n", Plural(info.triangles), static_cast<unsigned long>(info.triangles));
    Print("N faces\t: %lu\n", static_cast<unsigned long>(object->facecount));
    // Objects keep no target root here.
    Print("Target root :\n");
    Print("Flags\t\t:%s\n", FormatFlagNames(kObjectFlags, object->flags));

    col.At(120);
    Print("Ram size\t\t\t: %s\n", Exact(info.memory, text));
    Print("Vertex Table%c\t: %lu\n", Plural(info.tables), static_cast<unsigned long>(info.tables));
    Print("No OT\n");
    // Both tests are needed: the flag alone does not prove that a table is attached, and lod is
    // read right below.
    if ((object->flags & OBJF_LOD) != 0 && object->lod != nullptr) {
        const T_LOD_TABLE *lod = object->lod;
        const int32_t level = lod->current;
        Print("LOD\tBias/Min: %d\n", int(lod->bias));
        Print("Current LOD\t: %d / %d\n", int(level), int(CountObjectLevels(object)) - 1);
        // The level is checked as signed and then against the array's size before it indexes
        // thresholds; outside that range the page shows 0. A threshold of 0.25 prints as 25%.
        const float threshold = level >= 0 && uint32_t(level) < MAX_OBJECT_LODS ? lod->thresholds[level] : 0.0f;
        Print("Size\tthreshold: %d%%\n", int(threshold * 100.0f));
    }

    col.At(360);
    T_VIEWPORT *vp = w->viewport;
    const fvector c = WorldCentre(object);
    // Without a viewport these stay zero and are still printed, so the column keeps its rows.
    float distance = 0.0f, depth = 0.0f, vpdistance = 0.0f;
    if (vp != nullptr) {
        PrintMatrixPosition("Cam Pos\t\t\t: ", &vp->camera);
        const float *m = vp->camera.m;
        const float dx = c.x - m[12], dy = c.y - m[13], dz = c.z - m[14];
        distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Projects the vector from camera to object centre on the matrix's third axis, m[8] to
        // m[10], which gives the depth along that axis, where distance is the straight line. An
        // offset of (3, 0, 4) with the axis (0, 0, 1) gives distance 5 and depth 4. A centre on
        // the far side of the camera gives a negative depth.
        depth = dx * m[8] + dy * m[9] + dz * m[10];
        vpdistance = vp->config != nullptr ? vp->config->distance : 0.0f;
    } else {
        Print("Cam Pos\t\t\t: \n");
    }
    Print("Radius\t\t\t: %3.1f m\n", double(object->radius));
    Print("Dist\t\t\t\t: %3.1f m\n", double(distance));
    Print("Z\t\t\t\t\t: %3.1f m\n", double(depth));
    Print("VP Dist\t\t\t: %3.1f m\n", double(vpdistance));
    PrintMatrixPosition("Local Pos\t\t: ", &object->local);
    if (object->shadownode != nullptr) {
        Print("Shadow\t\t\t: %s (Id : %d)\n", NameOf(object->shadownode->texture),
              int(object->shadownode->index));
    }
}

// 0 for a mask of 1, n for 2^n, 32 without a single bit.
uint32_t SmoothGroup(uint32_t mask)
{
    // Only an exact power of two matches: 8 gives 3, while 0 and a mask with several bits, such as
    // 6, fall through to 32.
    for (uint32_t n = 0; n < 32; n++) {
        if (mask == (1u << n)) {
            return n;
        }
    }
    return 32;
}

void PrintTablePage(t_vt *table, const Column &col)
{
    T_DOBJECT_INFO info = {};
    GetObjectInfo(table, &info, 1);
    char text[64];
    col.At(0);
    // Only triangle and wire tables have their first word read as a smoothing group. Other kinds
    // print a blank line, which keeps the following rows at the same height.
    const uint32_t kind = table->mode & VTM_KIND;
    if (kind == VTM_TRIANGLES || kind == VTM_WIRE) {
        // The owner's first word holds the table's smoothing group.
        Print("Smooth Group\t: %lu\n", static_cast<unsigned long>(SmoothGroup(table->values[0])));
    } else {
        Print("\n");
    }
    Print("Vertex\t\t: %lu\n", static_cast<unsigned long>(info.vertices));
    Print("Face%c\t\t: %lu\n", Plural(info.triangles), static_cast<unsigned long>(info.triangles));
    const char *vertex = nullptr, *fragment = nullptr;
    GetVertexTableGpuPrograms(table, &vertex, &fragment);
    PrintPrograms(vertex, fragment);
    Print("Prim flags\t: %s\n", (table->primitive & kPrimitiveOT) != 0 ? "OT" : "");
    Print("Flags\t\t: 0x%lx\n", static_cast<unsigned long>(table->mode));
    // Order matters: FormatModes starts the shared buffer, PrintPrimitiveModes completes and
    // prints it, and only then may FormatDupFlags overwrite it.
    FormatModes(table->mode);
    PrintPrimitiveModes(table->mode);
    Print("%s\n", FormatDupFlags(table->owns));

    col.At(120);
    Print("Ram size\t\t\t: %s\n", Exact(info.memory, text));
    Print("Z bias\t\t\t\t: %d\n", table->material != nullptr ? int(table->material->depthbias) : 0);
    // Tables keep no ordering table here: no "OT size" line.
    Print("Env map\t\t\t: %s\n", table->envtexture != nullptr ? NameOf(table->envtexture) : "");
}

// ---- contexts, materials, lights ----------------------------------------------------------------

void PrintContextPage(T_3D_CONTEXT *context, const Column &col)
{
    col.At(0);
    PrintMatrixPosition("Cam Pos\t\t\t: ", &context->camera.camera);
    if (context->resource.parent != nullptr) {
        Print("Parent object\t: %s\n", NameOf(context->resource.parent));
    } else {
        Print("Parent object\t: None\n");
    }
    // Contexts aim at their own target point, never at an object.
    Print("Target object\t: None\n");
    Print("Z Near\t\t\t: %1.3f m\n", double(context->camera.znear));
    Print("Z Far\t\t\t\t: %1.3f m\n", double(context->camera.zfar));
    Print("Fov\t\t\t\t: %2.0f °\n", double(context->camera.fov));
    Print("Animation\t\t\t: ");
    const T_ANIM_NODE *anim = context->animation;
    // The kind is tested before data is cast, because data is untyped and only a keyframe
    // controller's data is read as T_KEYFRAME_DATA. Any other controller, or none, prints None.
    if (anim != nullptr && anim->controller != nullptr && anim->controller->kind == ANIM_KEYFRAME &&
        anim->controller->data != nullptr) {
        const auto *keys = static_cast<const T_KEYFRAME_DATA *>(anim->controller->data);
        Print("Pos (%d keys), Rot (%d keys)\n", int(keys->position.count), int(keys->rotation.count));
    } else {
        Print("None\n");
    }
}

// Scales 0..255 to a whole percentage and rounds down: 255 gives 100, 128 gives 50, and 1 or 2
// give 0. Multiplying before dividing is what keeps the fraction from being lost.
int Percent(uint32_t value)
{
    return int(value * 100 / 255);
}

void PrintMaterialPage(T_MATERIAL *m, const Column &col)
{
    col.At(0);
    // Ambient and specular are stored as three floats and get an alpha of one here; diffuse is a
    // packed integer and has to be unpacked before it can share PrintColourLine.
    T_FCOLOUR ambient = {m->ambient[0], m->ambient[1], m->ambient[2], 1.0f};
    T_FCOLOUR diffuse;
    IntToFColour(m->diffuse, &diffuse);
    T_FCOLOUR specular = {m->specular[0], m->specular[1], m->specular[2], 1.0f};
    PrintColourLine(ambient, "Ambiant");
    PrintColourLine(diffuse, "Diffuse");
    PrintColourLine(specular, "Specular");
    Print("Id,Col Id,Zbias\t\t: %d,%d,%d\n", int(int16_t(m->resource.node.pri)), int(m->surface), int(m->depthbias));
    // The percent sign is passed as a character, so no literal one has to be escaped in the
    // format.
    Print("Opacity\t\t\t\t: %d %c\n", Percent(m->alpha), '%');
    const char *vertex = nullptr, *fragment = nullptr;
    GetMaterialGpuPrograms(m, &vertex, &fragment);
    PrintPrograms(vertex, fragment);
    FormatModes(m->mode);
    AppendWalkerText(" (0x%lx)", static_cast<unsigned long>(m->mode));
    Print("%s\n", WalkerTextBuffer());

    col.At(190);
    Print("Self illumination\t\t: %d %c\n", Percent(m->selfillum), '%');
    Print("Shininess\t\t\t\t: %d %c\n", Percent(m->shininess), '%');
    Print("Shininess strength\t: %d %c\n", Percent(m->specularstrength), '%');
    // The material keeps no map transform: the identity.
    Print("U V Offsets\t\t\t: %3.2f %3.2f\n", 0.0, 0.0);
    Print("U V Scales\t\t\t: %3.2f %3.2f\n", 1.0, 1.0);
    Print("Map Rotation\t\t: %3.0f %3.0f %3.0f\n", 0.0, 0.0, 0.0);

    // The next three columns form one table: names here, textures at 440, amounts at 550. Rows
    // line up only while kMapNames has as many names as the material has maps, in the same order.
    // The surface comes after the last map in the first two.
    col.At(390);
    for (const char *name : kMapNames) {
        Print("%s\n", name);
    }
    Print("Surface");

    col.At(440);
    for (T_TEXTURE *t : m->maps) {
        if (t != nullptr) {
            Print(": %s\n", NameOf(t));
        } else {
            Print(": None\n");
        }
    }
    const char *surface = GetSurfaceTypeName(m->surface);
    Print(": %s\n", surface != nullptr ? surface : "");

    col.At(550);
    for (uint32_t i = 0; i < MATERIAL_MAPS; i++) {
        if (m->maps[i] != nullptr) {
            Print("%d %c\n", int(m->amounts[i]), '%');
        } else {
            // An empty map still ends its line; without it, the amounts below would move up beside
            // the wrong map.
            Print("\n");
        }
    }

    col.At(600);
    Print("Visibility: %3.3f", double(m->alpha) / 255.0);
}

void PrintLightPage(T_LIGHT *light, const Column &col)
{
    col.At(0);
    const gpu::Light &l = light->light;
    Print("Pos (X,Y,Z)\t: (%ld,%ld,%ld)\n", long(l.position.x), long(l.position.y), long(l.position.z));
    // Only the low two bits hold the type, which is exactly the four names of the table. The same
    // word also carries LIGHT_OFF, so the mask is needed before the lookup.
    Print("Type\t\t\t: %s\n", Indexed(kLightTypes, l.type & 3));
    Print("Colour\t\t");
    Swatch(T_FCOLOUR{l.diffuse.r, l.diffuse.g, l.diffuse.b, 1.0f});
    Print("\t: %3.0f %3.0f %3.0f\n", double(l.diffuse.r * 255.0f), double(l.diffuse.g * 255.0f),
          double(l.diffuse.b * 255.0f));
    // Radians to whole degrees, rounded toward zero: 0.5 prints as 28.
    Print("Hot spot\t\t: %d\n", int(double(l.theta) * 180.0 / kPi));
    Print("Fall off\t\t: %d\n", int(double(l.phi) * 180.0 / kPi));
    Print("Flags\t\t\t: %s\n", (l.type & LIGHT_OFF) != 0 ? "Off" : "On");
    if (light->glare.glare != nullptr) {
        Print("Glare\t\t: %s\n", NameOf(light->glare.glare));
    } else {
        Print("Glare\t\t: None\n");
    }
}

// ---- the scene -----------------------------------------------------------------------------------

struct T_LEVEL_STATE {
    t_object *object;
    // These values, together with the table list, are what ObjectMeshMemory puts back after
    // stepping an object through its levels. Anything more that a level switch comes to change has
    // to be saved here as well.
    int32_t current;
    uint32_t vertexcount, facecount;
    T_VERTICE *vertices;
    t_List *vtlist;
};

// The object and its descendants that follow its level.
void FollowersOf(t_object *object, std::vector<t_object *> *out, uint32_t depth)
{
    out->push_back(object);
    // The depth limit of 32 stops the recursion on a very deep or looping hierarchy; the object at
    // the limit is still listed, but its children are not. The null head test must come before the
    // loop, which reads succ from the first node.
    if (depth >= 32 || object->resource.children.head == nullptr) {
        return;
    }
    for (t_Node *n = object->resource.children.head; n->succ != nullptr; n = n->succ) {
        auto *child = reinterpret_cast<t_object *>(n);
        // The node type is tested first, since the child list may hold other kinds of node and
        // flags and lod exist only on objects. A child that fails any test also cuts off its own
        // descendants.
        if (n->type == RT_3D_OBJECTS && (child->flags & OBJF_PARENT_LOD) != 0 && child->lod != nullptr) {
            FollowersOf(child, out, depth + 1);
        }
    }
}

// Adds up device and index bytes. A shared object counts as 0, and one without levels is measured
// once as it stands. For an object with levels, the live object is switched through each level in
// turn, measured and then restored, so the caller must keep other threads from using it meanwhile;
// DrawVisionWalkerInfo does that with the dynamics lock.
uint32_t ObjectMeshMemory(t_object *object)
{
    if ((object->flags & OBJF_SHARED) != 0) {
        return 0;
    }
    T_DOBJECT_INFO info = {};
    if ((object->flags & OBJF_LOD) == 0 || object->lod == nullptr) {
        GetObjectInfo(object, &info, 1);
        return info.devicebytes + info.indexbytes;
    }
    // Every level is counted; a running game keeps drawing each object at its own level.
    std::vector<t_object *> followers;
    FollowersOf(object, &followers, 0);
    // The snapshot has to be complete before the first SetLOD, since the loop below overwrites the
    // very fields it copies.
    std::vector<T_LEVEL_STATE> saved;
    for (t_object *o : followers) {
        if (o->lod != nullptr) {
            saved.push_back({o, o->lod->current, o->vertexcount, o->facecount, o->vertices, o->vtlist});
        }
    }
    uint32_t total = 0;
    const uint32_t levels = CountObjectLevels(object);
    for (uint32_t i = 0; i < levels; i++) {
        // Followers move to level i together with the object, so each measurement sees the
        // hierarchy at a single level.
        for (t_object *o : followers) {
            SetLOD(o, i);
        }
        // Cleared for each level, so that only total accumulates and nothing from the level before
        // is added twice.
        info = {};
        GetObjectInfo(object, &info, 1);
        total += info.devicebytes + info.indexbytes;
    }
    // The fields are written back directly and not by another SetLOD, which restores the exact
    // pointers and counts, even if they differed from what the level number alone would select.
    for (const T_LEVEL_STATE &s : saved) {
        s.object->lod->current = s.current;
        s.object->vertexcount = s.vertexcount;
        s.object->facecount = s.facecount;
        s.object->vertices = s.vertices;
        s.object->vtlist = s.vtlist;
    }
    return total;
}

uint32_t SceneMeshMemory(t_scene *scene)
{
    uint32_t total = 0;
    // The lists end in a sentinel node whose succ is null, so the loop stops before casting it to
    // an object. The test on n itself covers a list whose head is null.
    for (t_Node *n = scene->root.resource.children.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        total += ObjectMeshMemory(reinterpret_cast<t_object *>(n));
    }
    if (scene->sky != nullptr && scene->sky->skybox != nullptr) {
        total += ObjectMeshMemory(scene->sky->skybox);
    }
    return total;
}

// Each texture once; other threads read the textures' flags, so nothing is marked on them.
uint32_t SceneTextureMemory(t_scene *scene)
{
    std::unordered_set<const T_TEXTURE *> seen;
    uint32_t total = 0;
    for (t_Node *n = scene->materials.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        const auto *m = reinterpret_cast<const T_MATERIAL *>(n);
        for (const T_TEXTURE *t : m->maps) {
            // insert reports true only the first time a pointer is seen. One texture used by three
            // materials, or twice within one, adds its datasize once.
            if (t != nullptr && seen.insert(t).second) {
                total += t->datasize;
            }
        }
    }
    return total;
}

void PrintScenePage(T_VISION_WALKER *w, t_scene *scene, const Column &col)
{
    T_SCENE_INFO info = {};
    GetSceneInfo(scene, &info);
    char text[64];
    col.At(0);
    Print("Vertices\t: %lu\n", static_cast<unsigned long>(info.objectvertices));
    Print("Vertex\t\t: %lu\n", static_cast<unsigned long>(info.tablevertices));
    Print("Face%c\t\t: %lu\n", Plural(info.triangles), static_cast<unsigned long>(info.triangles));
    Print("Object%c\t: %d\n", Plural(info.objects), int(info.objects));
    Print("Light%c\t\t: %d\n", Plural(info.lights), int(info.lights));
    Print("Camera%c\t: %d\n", Plural(info.contexts), int(info.contexts));
    Print("Material%c\t: %d\n", Plural(info.materials), int(info.materials));

    col.At(120);
    Print("Ram size\t\t\t: %s\n", Exact(info.memory, text));
    Print("Vertex Table%c\t: %lu\n", Plural(info.tables), static_cast<unsigned long>(info.tables));
    // The root's userdata is taken as the scene's index table; four bytes are counted per entry,
    // so 1000 entries show as 4000 bytes. A null pointer means there is no table.
    if (const auto *index = static_cast<const T_SCENE_INDEX_TABLE *>(scene->root.userdata)) {
        Print("OT size        :%s\n", Exact(4 * index->count, text));
    } else {
        Print("No OT\n");
    }
    // This is the line that steps live objects through their levels, so it relies on the caller's
    // lock even though printing looks like pure reading.
    Print("Mesh mem\t\t: %s\n", Memory(SceneMeshMemory(scene), text));
    Print("Texture mem\t\t: %s\n", Memory(SceneTextureMemory(scene), text));
    if (scene->sky != nullptr) {
        Print("Sky\t\t: %s\n", Indexed(kSkyModes, scene->sky->mode));
        // The sky record keeps no ground of its own.
        Print("Ground \t: %s\n", kGroundModes[0]);
    } else {
        Print("\n");
    }

    col.At(360);
    T_VIEWPORT *vp = w->viewport;
    if (vp != nullptr) {
        PrintMatrixPosition("Cam Pos\t\t\t: ", &vp->camera);
    }
    Print("Dist\t\t\t\t: %ld\n", long(vp != nullptr && vp->config != nullptr ? vp->config->distance : 0.0f));
    // A fog record with mode 0 counts as no fog, and its density line is left out.
    if (scene->fog != nullptr && scene->fog->mode != 0) {
        Print("Fog density\t\t: %1.2f\n", double(scene->fog->density));
    }
    Print("\n");
    long objects = 0, polygons = 0;
    // The sky box is counted separately from the root's children and without the OBJF_DRAWN test
    // that they must pass.
    if (scene->sky != nullptr && scene->sky->skybox != nullptr) {
        objects++;
        polygons += long(scene->sky->skybox->facecount);
    }
    for (t_Node *n = scene->root.resource.children.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        const auto *o = reinterpret_cast<const t_object *>(n);
        if ((o->flags & OBJF_DRAWN) != 0) {
            objects++;
            polygons += long(o->facecount);
        }
    }
    Print("N obj displayed\t: %ld\n", objects);
    Print("N poly displayed\t: %ld\n", polygons);
}

// ---- texture lines --------------------------------------------------------------------------------

void PrintTextureLines(T_TEXTURE *t)
{
    // The name line comes before the null test, so an entry without a texture still shows an empty
    // Texture row. After this call the cursor is below the text, which is where the callers draw
    // the picture.
    Print("Texture\t\t\t: %s\n", NameOf(t));
    if (t == nullptr) {
        return;
    }
    Print("Texture flags\t\t: ");
    PrintFlagNames(t->flags, kTextureFlags);
    Print("\n");
    // The format is checked against the table's size and for a null name before printing, as it
    // comes from a live texture.
    Print("Texture format\t: %s\n", t->format < RM_COUNT && format_names[t->format] != nullptr
                                        ? format_names[t->format]
                                        : "");
    Print("Texture size\t\t: %d\n", int(t->width));
}

// The right edge of the inspector's window, where cube faces wrap.
int16_t RightEdge()
{
    if (t_Window *window = TreeroverWindow()) {
        return int16_t(window->pos.x + window->pos.w);
    }
    int16_t clip[4];
    GetClip(clip);
    return clip[2];
}

void DrawEnvTexture(T_TEXTURE *t)
{
    if (t == nullptr) {
        return;
    }
    int16_t at[2];
    GetConsoleXY(at);
    const float y = float(at[1] + 10);
    if ((t->flags & kTextureCube) == 0) {
        DrawTexture(t, float(at[0]), y);
        return;
    }
    // Places six cube faces from left to right with gaps of 5 pixels. Starting at x = 10 with
    // faces 128 wide and a right edge of 400, the faces fall at 10 and 143; the third would end at
    // 404, so it starts a new row, making three rows of two.
    float x = float(at[0]), row = y;
    const int16_t right = RightEdge();
    for (uint32_t face = 0; face < 6; face++) {
        // The first face is exempt: in a window narrower than one face it is still drawn at the
        // start and no empty row is left above it.
        if (face > 0 && x + t->width > right) {
            x = float(at[0]);
            row += float(t->height) + 5.0f;
        }
        DrawTextureScaledEx(t, face, x, row, t->width, t->height);
        x += float(t->width) + 5.0f;
    }
}

}  // namespace

// ---- the octree ---------------------------------------------------------------------------------

uint32_t SumOctreeLeaves(const T_OCTREE_NODE *node, uint32_t (*leaf)(const T_OCTREE_NODE *leaf))
{
    if (node == nullptr) {
        return 0;
    }
    if (node->kind == OCTREE_LEAF) {
        return leaf(node);
    }
    const auto *inner = reinterpret_cast<const T_OCTREE_INNER *>(node);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 8; i++) {
        const T_OCTREE_NODE *child = inner->child[i];
        // One child may fill several of the eight slots, so a slot is skipped when an earlier one
        // holds the same pointer. A leaf of 10 triangles in four slots adds 10, not 40. The
        // comparison covers the slots of one parent only.
        bool repeated = false;
        for (uint32_t k = 0; child != nullptr && k < i; k++) {
            repeated = repeated || inner->child[k] == child;
        }
        if (child != nullptr && !repeated) {
            sum += SumOctreeLeaves(child, leaf);
        }
    }
    return sum;
}

// Counts inner nodes, the root included. Leaves return 0, so a leaf that fills several slots needs
// no check for repeats here: a root with eight leaves gives 1.
uint32_t CountOctreeBranches(const T_OCTREE_NODE *node)
{
    if (node == nullptr || node->kind == OCTREE_LEAF) {
        return 0;
    }
    const auto *inner = reinterpret_cast<const T_OCTREE_INNER *>(node);
    uint32_t n = 1;
    for (const T_OCTREE_NODE *child : inner->child) {
        if (child != nullptr) {
            n += CountOctreeBranches(child);
        }
    }
    return n;
}

// ---- the info area ------------------------------------------------------------------------------

void PrintVisionWalkerPage(T_VISION_WALKER *w, int16_t x0, int16_t y0)
{
    if (w == nullptr) {
        return;
    }
    const Column col{x0, y0};
    col.At(0);
    // An octree takes precedence over the current node: while one is set, only its page is shown.
    if (w->octree != nullptr) {
        PrintOctreePage(w->octree);
        return;
    }
    if (w->current == nullptr) {
        return;
    }
    // current is untyped, and the type in its node header selects the cast. The header must
    // therefore be at the start of every record stored there, and a new kind of page needs its
    // case here. Unknown types leave the area empty.
    switch (static_cast<t_Node *>(w->current)->type) {
    case RT_3D_OBJECTS:
        PrintObjectPage(w, static_cast<t_object *>(w->current), col);
        return;
    case NT_VERTEX_TABLE:
        PrintTablePage(static_cast<t_vt *>(w->current), col);
        return;
    case RT_CONTEXTS:
        PrintContextPage(static_cast<T_3D_CONTEXT *>(w->current), col);
        return;
    case RT_MATERIALS:
        PrintMaterialPage(static_cast<T_MATERIAL *>(w->current), col);
        return;
    case RT_LIGHTS:
        PrintLightPage(static_cast<T_LIGHT *>(w->current), col);
        return;
    case RT_SCENES:
        PrintScenePage(w, static_cast<t_scene *>(w->current), col);
        return;
    default:
        return;
    }
}

// Frames the gadget's area first, then prints the page 6 pixels right and 3 down from the returned
// origin. A missing window or gadget leaves the screen untouched.
void DrawVisionWalkerInfo(t_Window *window, t_gadget *gadget)
{
    if (window == nullptr || gadget == nullptr) {
        return;
    }
    const T_WALKER_ORIGIN at = FrameWalkerInfo(window, gadget, false, 1);
    // The page reads the live objects, which the control pass writes under this lock.
    std::optional<cDynamicsLock> lock;
    // The lock is taken only when the dynamics object exists, and the optional holds it until the
    // function returns, so it covers the whole page. Moving it into the inner block would release
    // it before printing starts.
    if (_Dynamics != nullptr) {
        lock.emplace();
    }
    PrintVisionWalkerPage(VisionWalker(), int16_t(at.x + 6), int16_t(at.y + 3));
}

// ---- the inspector's pages ---------------------------------------------------------------------------

uint16_t EnvMapWalkerCallback(void *node, uint32_t mode, int16_t, T_TREE_ENTRY *)
{
    auto *env = static_cast<T_RENDER_NODE *>(node);
    if (env == nullptr) {
        return 0;
    }
    T_TEXTURE *t = env->texture;
    if (mode == WALKER_SAVE) {
        char path[1024];
        SaveEnvMapTexture(t, path, sizeof(path));
        return 0;
    }
    if (mode != WALKER_SHOW) {
        return 0;
    }
    // Whether the map is dynamic is a property of the object it belongs to, while the cube shape
    // is a flag of the texture. Either may be missing, and then Static and Sphere are shown.
    const bool dynamic = env->object != nullptr && (env->object->flags & OBJF_ENV_DYNAMIC) != 0;
    const bool cube = t != nullptr && (t->flags & kTextureCube) != 0;
    Print("Type\t\t\t\t: %s%s\n", dynamic ? "Dynamic " : "Static ", cube ? "Cube " : "Sphere ");
    Print("ID\t\t\t\t\t: %lu\n", static_cast<unsigned long>(env->index));
    Print("Object\t\t\t\t: %s\n", NameOf(env->object));
    PrintTextureLines(t);
    if (t != nullptr) {
        Print("Env Mode\t\t: %s\n", (t->flags & kWorldSpace) != 0 ? "World Space" : "Camera Space");
    }
    DrawEnvTexture(t);
    return 0;
}

uint16_t ShadowWalkerCallback(void *node, uint32_t mode, int16_t, T_TREE_ENTRY *entry)
{
    auto *shadow = static_cast<T_RENDER_NODE *>(node);
    if (shadow == nullptr) {
        return 0;
    }
    if (mode == WALKER_ADDED) {
        // Only a group with at least one child gets a branch, so no empty Dynamic Shadows entry
        // appears in the tree.
        if (shadow->kind != RNODE_GROUP || entry == nullptr || IsListEmpty(&shadow->children)) {
            return 0;
        }
        T_VISION_WALKER *w = VisionWalker();
        T_TREE_ENTRY *e = AddWalkerTreeEntry(&entry->children, w != nullptr ? w->iconbank : nullptr,
                                             "Dynamic Shadows", 51);
        if (e != nullptr) {
            e->data = shadow;
            // The list gets this same function as its walker before its nodes are added, so that
            // the new entries come back here when they are shown and nested groups can open
            // branches of their own.
            shadow->children.walker = ShadowWalkerCallback;
            AddListToWalkerTreeWithIcons(e, &shadow->children, ResourceTypeIcons, false);
        }
        return 0;
    }
    if (mode != WALKER_SHOW) {
        return 0;
    }
    Print("Type\t\t\t\t: %s\n", Indexed(kShadowTypes, shadow->kind));
    if (shadow->object != nullptr) {
        Print("Object\t\t\t\t: %s\n", NameOf(shadow->object));
    }
    T_TEXTURE *t = shadow->texture;
    PrintTextureLines(t);
    if (t == nullptr) {
        return 0;
    }
    int16_t at[2];
    GetConsoleXY(at);
    DrawTexture(t, float(at[0] + 5), float(at[1] + 10));
    if (shadow->kind == RNODE_TILE) {
        // The offsets 5 and 10 repeat those of the DrawTexture call above; change both together or
        // the outline leaves its tile. A tile at (64, 0) is outlined from 69 pixels right of the
        // cursor and 10 below it.
        DrawOutLineBox(int16_t(at[0] + 5 + shadow->tile[0]), int16_t(at[1] + 10 + shadow->tile[1]),
                       int16_t(shadow->tile[2] + 1), int16_t(shadow->tile[3] + 1), 0xFFFF0000u);
    }
    return 0;
}

uint16_t VertexHandlerWalkerCallback(void *node, uint32_t mode, int16_t, T_TREE_ENTRY *)
{
    auto *h = static_cast<T_VERTEX_HANDLER *>(node);
    if (h == nullptr || mode != WALKER_SHOW) {
        return 0;
    }
    // Must run before the buffer is emptied below, since PrintModesLine builds its line in the
    // same shared buffer.
    PrintModesLine(h->key);
    // Shows just the key bits outside VTM_KEY, as the line above has already spelled out the
    // modes.
    Print("Flags        : 0x%x\n", unsigned(h->key & ~VTM_KEY));
    Print("N Open       : %lu\n", static_cast<unsigned long>(h->users));
    Print("Mode changes :\n\n");
    char *buffer = WalkerTextBuffer();
    buffer[0] = 0;
    bool whole = true;
    // The list ends at the first entry without a function, or at the end of the array when it is
    // full.
    for (uint32_t i = 0; i < MAX_STATE_CHANGES && h->changes[i].apply != nullptr; i++) {
        const T_STATE_CHANGE &c = h->changes[i];
        // A setter of its own, or the vertex handlers' group applier with the group in its third word.
        const char *name = nullptr;
        for (uint32_t k = 0; k < MAX_STATE_CHANGES; k++) {
            if (ModeFunc[k] == c.apply) {
                name = kSetters[k];
            }
        }
        // The range test on the third argument comes first, because that argument is then used as
        // a group number and as an index into kSetters. The second argument must equal the group's
        // mask, or the entry stays unnamed and only its numbers are printed.
        if (name == nullptr && c.args[2] < MAX_STATE_CHANGES && c.args[1] == GetModeGroupMask(c.args[2])) {
            name = kSetters[c.args[2]];
        }
        // A line that does not fit whole is left out and the page says so.
        char line[96];
        std::snprintf(line, sizeof(line), "%s%s %d %d %d\n", name != nullptr ? " " : "", name != nullptr ? name : "",
                      int(c.args[0]), int(c.args[1]), int(c.args[2]));
        const size_t used = std::strlen(buffer);
        // The 16 spare characters leave room for the closing note, which needs 11 and a
        // terminator. With 100 characters used and a line of 20, the buffer must be larger than
        // 136.
        if (used + std::strlen(line) + 16 >= WalkerTextSize()) {
            whole = false;
            break;
        }
        AppendWalkerText("%s", line);
    }
    if (!whole) {
        AppendWalkerText("(list cut)\n");
    }
    Print("%s", buffer);
    return 0;
}

uint16_t AnimationWalkerCallback(void *node, uint32_t mode, int16_t, T_TREE_ENTRY *)
{
    auto *anim = static_cast<T_ANIM_NODE *>(node);
    // The controller's kind is checked before its data is cast; controllers of other kinds print
    // nothing at all.
    if (anim == nullptr || mode != WALKER_SHOW || anim->controller == nullptr ||
        anim->controller->kind != ANIM_KEYFRAME) {
        return 0;
    }
    const auto *data = static_cast<const T_KEYFRAME_DATA *>(anim->controller->data);
    Print("%s\n", NameOf(anim));
    Print("N open\t\t: %ld\n", long(anim->controller->usecount));
    if (data == nullptr) {
        return 0;
    }
    int16_t clip[4];
    GetClip(clip);
    // Columns break 100 pixels above the bottom of the clip area. The check runs only between
    // keys, so this margin is what leaves room for the lines of the last key.
    const int16_t limit = int16_t(clip[3] - 100);
    // The y at which the current track's keys begin. The lambda captures it by reference, so
    // setting it again for the rotation track also moves where its later columns start.
    int16_t top = 0;
    // Past the lower limit the keys go on 200 pixels right, from where they began.
    const auto next = [&]() {
        int16_t at[2];
        GetConsoleXY(at);
        if (at[1] > limit) {
            SetConsoleXY(int16_t(_FontBase.originx + 200), top);
        }
    };
    // The length of a key is the distance to the next key's frame, so keys at 0, 30 and 75 give
    // 30, 45 and, for the last one, 0. It relies on the frame being the first four bytes of both
    // key types and on size being the exact stride; memcpy reads it without assuming a type.
    const auto frames = [](const T_KEY_TRACK &track, uint32_t i, uint32_t frame, uint32_t size) {
        if (i + 1 >= track.count) {
            return 0;
        }
        uint32_t following;
        std::memcpy(&following, static_cast<const uint8_t *>(track.keys) + size_t(i + 1) * size, 4);
        return int(following) - int(frame);
    };
    if (data->position.count != 0 && data->position.keys != nullptr) {
        Print("--------------------\n");
        Print("N pos key\t: %ld\n", long(data->position.count));
        Print("N frames\t\t: %d\n", int(data->position.length));
        Print("\n");
        int16_t at[2];
        GetConsoleXY(at);
        top = at[1];
        const auto *keys = static_cast<const T_POS_KEY *>(data->position.keys);
        for (uint32_t i = 0; i < data->position.count; i++) {
            // The cursor may jump to a new column here, so it is read again afterwards and the
            // loop ends once a column would start beyond the right edge. A long track is then cut
            // off and not drawn outside the window.
            next();
            GetConsoleXY(at);
            if (at[0] > RightEdge()) {
                break;
            }
            const T_POS_KEY &k = keys[i];
            Print("Key\tN°%d\n", int(i));
            Print("Frame id\t\t: %d\n", int(k.frame));
            Print("N Frames\t\t: %d\n", frames(data->position, i, k.frame, sizeof(T_POS_KEY)));
            Print("Pos\t\t\t: (%3.1f,%3.1f,%3.1f)\n", double(k.position.x), double(k.position.y),
                  double(k.position.z));
            Print("Step\t\t\t: (%3.1f,%3.1f,%3.1f)\n", double(k.slope.x), double(k.slope.y), double(k.slope.z));
        }
    }
    if (data->rotation.count != 0 && data->rotation.keys != nullptr) {
        Print("--------------------\n");
        Print("N rot key\t: %d\n", int(data->rotation.count));
        Print("N frames\t\t: %d\n", int(data->rotation.length));
        Print("\n");
        int16_t at[2];
        GetConsoleXY(at);
        top = at[1];
        const auto *keys = static_cast<const T_ROT_KEY *>(data->rotation.keys);
        for (uint32_t i = 0; i < data->rotation.count; i++) {
            next();
            GetConsoleXY(at);
            if (at[0] > RightEdge()) {
                break;
            }
            const T_ROT_KEY &k = keys[i];
            Print("Key\tN°%d\n", int(i));
            Print("Frame id\t\t: %d\n", int(k.frame));
            Print("N Frames\t\t: %d\n", frames(data->rotation, i, k.frame, sizeof(T_ROT_KEY)));
            // Angle and rate are kept in radians; both are converted so that the step can be
            // compared with the angle directly.
            Print("Rot angle\t\t: %3.1f°\n", double(k.angle) * 180.0 / kPi);
            Print("Angle step\t: %3.1f°\n", double(k.rate) * 180.0 / kPi);
            Print("Axis\t\t\t: (%0.2f,%0.2f,%0.2f)\n", double(k.axis.x), double(k.axis.y), double(k.axis.z));
            Print("\n");
        }
    }
    return 0;
}
