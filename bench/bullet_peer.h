// The peer of the static world's queries: Bullet's bounding-volume tree over the same
// collision triangles (btBvhTriangleMeshShape, quantised, the default), with the three
// questions the physics asks: a ray (the ground probe, a point's path), and a box. A hit
// names the triangle by its index in the list the tree was built from, so the benchmarks
// can check that both sides found the same triangles.
#pragma once
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletCollisionCommon.h>

#include <cmath>
#include <memory>
#include <vector>

#include "vision/colltri.h"

class cBulletPeer {
public:
    explicit cBulletPeer(const std::vector<T_COLLISION_TRIANGLE *> &triangles) : list(triangles)
    {
        for (const T_COLLISION_TRIANGLE *t : triangles) {
            for (uint32_t k = 0; k < 3; k++) {
                const fvector &p = *GetCollisionCorner(t, k);
                indices.push_back(int(corners.size() / 3));
                corners.insert(corners.end(), {p.x, p.y, p.z});
            }
        }
        mesh = std::make_unique<btTriangleIndexVertexArray>(int(triangles.size()), indices.data(), 3 * sizeof(int),
                                                            int(corners.size() / 3), corners.data(),
                                                            3 * sizeof(btScalar));
        shape = std::make_unique<btBvhTriangleMeshShape>(mesh.get(), true, true);
    }

    // The nearest triangle the segment from a to b crosses (either side), or null.
    const T_COLLISION_TRIANGLE *Ray(const fvector &a, const fvector &b) const
    {
        struct Nearest : btTriangleRaycastCallback {
            int index = -1;
            Nearest(const btVector3 &from, const btVector3 &to) : btTriangleRaycastCallback(from, to) {}
            btScalar reportHit(const btVector3 &, btScalar fraction, int, int triangle) override
            {
                index = triangle;
                return fraction;
            }
        } nearest({a.x, a.y, a.z}, {b.x, b.y, b.z});
        shape->performRaycast(&nearest, nearest.m_from, nearest.m_to);
        return nearest.index >= 0 ? list[size_t(nearest.index)] : nullptr;
    }

    // The triangles whose boxes meet the box (centre, half), into out (cleared first): the
    // tree's quantised boxes are coarse, so each candidate's own box is tested, as a user of
    // the tree does.
    void Box(const fvector &centre, const fvector &half, std::vector<const T_COLLISION_TRIANGLE *> *out) const
    {
        struct Collect : btTriangleCallback {
            const cBulletPeer *peer;
            fvector c, h;
            std::vector<const T_COLLISION_TRIANGLE *> *out;
            void processTriangle(btVector3 *, int, int triangle) override
            {
                const T_COLLISION_TRIANGLE *t = peer->list[size_t(triangle)];
                const fvector d = FVectorSub(c, t->boxcentre);
                if (std::fabs(d.x) <= h.x + t->boxhalf.x && std::fabs(d.y) <= h.y + t->boxhalf.y &&
                    std::fabs(d.z) <= h.z + t->boxhalf.z) {
                    out->push_back(t);
                }
            }
        } collect;
        collect.peer = this;
        collect.c = centre;
        collect.h = half;
        collect.out = out;
        out->clear();
        shape->processAllTriangles(&collect, {centre.x - half.x, centre.y - half.y, centre.z - half.z},
                                   {centre.x + half.x, centre.y + half.y, centre.z + half.z});
    }

private:
    const std::vector<T_COLLISION_TRIANGLE *> &list;
    std::vector<btScalar> corners;
    std::vector<int> indices;
    std::unique_ptr<btTriangleIndexVertexArray> mesh;
    std::unique_ptr<btBvhTriangleMeshShape> shape;
};
