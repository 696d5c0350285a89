// Least stand-ins for what other work builds: the surface names and the grid of contact
// constants (the scene module's surface properties: every cell the default one), the
// static world's octree queries (find nothing) and the debug primitives (draw nothing).
// Each keeps the name of the real one, which replaces it.
#include "exec/strings.h"
#include "object/debugprims.h"
#include "object/geom.h"
#include "object/surfaces.h"

// ---- surfaces --------------------------------------------------------------------------------

namespace {

const T_VAL2STRING kSurfaceNames[] = {
    {0, "Undefined"}, {16, "Rubber"}, {13, "Metal"}, {1, "Asphalt"}, {2, "Bumper"}, {3, "Mud"},
    {4, "Sand"},      {5, "Gravel"},  {6, "Rock"},   {7, "Paint"},   {8, "Pool"},   {9, "Snow"},
    {10, "Ice"},      {11, "Grass"},  {12, "Bush"},  {14, "Barrier"}, {15, "Water"}, {17, "Game Over"},
    {0, nullptr},
};

const T_SURFACE_PROPS kDefaultCell = {50000.0f, 15000.0f, 40.0f, 1.0f, 1.0f, 1.0f, 450.0f, 10.0f, 1000.0f, 0.0f,
                                      0,        0,        0,     0};

}  // namespace

const T_SURFACE_PROPS *GetSurfacePairProps(uint32_t row, uint32_t column)
{
    return &kDefaultCell;
}

const char *GetSurfaceTypeName(uint32_t code)
{
    return FindV2SByCode(kSurfaceNames, code);
}

uint32_t GetSurfaceTypeCode(const char *name)
{
    return FindV2SByString(kSurfaceNames, name);
}

// ---- octree queries ------------------------------------------------------------------------------

void cGeomOctree::FindSphere(cGeomOctree *geometry, const fvector *centre, float radius, cGeom *target) {}

void cGeomOctree::FindBox(cGeomOctree *geometry, const fvector *centre, const fvector *half, cGeom *target) {}

// ---- debug primitives ----------------------------------------------------------------------------

void DrawDebugVector(fvector *point, fvector *vector, uint32_t colour, float width, uint32_t segments) {}
void DrawDebugCross(fvector *point, uint32_t colour, float size) {}
void DrawDebugSphere(FMATRIX *matrix, fvector *centre, float radius, uint32_t colour) {}
void DrawDebugBox(fvector *minimum, fvector *maximum, uint32_t colour, uint32_t mode) {}
void DrawDebugObjectFrame(t_object *object, uint32_t flag) {}
