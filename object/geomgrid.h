// The water grid: the triangles of a water mesh repeated as tiles over the plane, a
// geometry that hulls float on and point sets touch. The grid of a water surface keeps
// its own copy of the surface's wave field and its own collision table: each sub-step it
// advances the copy to the simulation time and moves the table's vertices, so the heights
// that bodies meet come from the step alone and never from the drawn mesh. A tile is one
// period of the field (the surface's side); a body meets the tile under its centre.
// Sections: the grid, the water object, the collide routines, the scene hook.
#pragma once
#include <cstdint>
#include "object/dynobject.h"
#include "object/geom.h"

struct t_vt;
struct T_WATER_GRID;
struct T_COLLISION_TRIANGLE;
class cWaveSurface;

// ---- the grid ------------------------------------------------------------------------------

constexpr float GRID_REACH = 1e15f;          // m: the broad phase pairs every body with the water

class cGeomGrid : public cGeom {
public:
    fvector tile{};                  // m: x is the tile size along both horizontal axes
    fvector origin{};                // m, world: the first vertex of the first tile at rest
    float spacing = 0.0f;            // m between neighbouring vertices
    uint32_t count = 0;              // vertices a side
    float framerate = 30.0f;         // wave-field time units per second of simulation
    uint32_t steps = 0;              // sub-steps stepped since the reset: the simulation time
    cWaveSurface *waves = nullptr;   // owned; null: flat water
    t_vt *mesh = nullptr;            // owned: the collision table of one tile, world positions

    cGeomGrid(const cGeomGrid &other, uint32_t capacity);
    cGeomGrid(t_object *object, uint32_t capacity);   // the object's bounds, a zero tile, no mesh
    // A grid of count x count vertices at origin (a count below 2 is refused, logged: no
    // mesh), the field cloned when one is given.
    cGeomGrid(const T_WATER_GRID *grid, const fvector &rest, const cWaveSurface *field, float rate, uint32_t capacity);
    ~cGeomGrid() override;
    cGeom *Clone() override;
    void Reset() override {}
    void PrepareCollision(cGeom *other) override {}
    void UpdateStep() override;      // one sub-step on: the field and the table at the new time
    uint32_t Collide(uint32_t othertype, cGeom *other) override;
    void SetFromObject(t_object *object) override {}   // the reach stays the whole plane

    // The table at the simulation time of `steps` sub-steps.
    void PlaceMesh();
    // The time of the wave field after `steps` sub-steps.
    float WaveTime() const;
    // Faces of the tile with a corner within radius of centre - offset, prepared, into
    // target's neighbour list until it is full; the number added.
    uint32_t BuildTriangles(const fvector *centre, float radius, cGeom *target, const fvector *offset);
    // The shift of the tile under point c; false (no contacts) without a mesh or a tile.
    bool TileOffset(const fvector &c, fvector *offset) const;

private:
    bool MakeMesh();
};

// ---- the water object --------------------------------------------------------------------------

// The world object "Water": no body, the grid as its geometry, the grid's time in its state.
class cWaterObject : public cObject {
public:
    cWaterObject(cGeomGrid *grid, t_object *display);
    void Reset() override;
    uint32_t GetStateSize() override { return 4; }
    void SaveState(uint8_t *buffer) override;
    void LoadState(const uint8_t *buffer) override;
};

// ---- the collide routines -----------------------------------------------------------------------

// self a point set, other the grid: a triangle contact for each point on the tile's triangles.
uint32_t CollidePointsGrid(cGeom *self, uint32_t selfcode, uint32_t othertype, cGeom *other);
// self a hull, other the grid: buoyancy and drag of the submerged triangles; 1 in water.
uint32_t CollideHullGrid(cGeom *self, uint32_t selfcode, uint32_t othertype, cGeom *other);

// Debug vectors of the gathered water triangles: their edges, raised by this much.
constexpr float GRID_DEBUG_RAISE = 0.2f;     // m
