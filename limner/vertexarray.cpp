// The vertex-array dispatcher: 80 entries, ten primitive kinds by eight ways of drawing.
// Every entry walks whole primitives only, so a count that is not a multiple of the
// primitive's size leaves the rest unread.
#include <cstring>
#include "limner/clip.h"
#include "limner/devres.h"

namespace {

// Draws an array of vertices by picking a function from a table and letting it walk the array.
// DrawVertexArray checks the entry number and calls the table's function. Each such function is a
// walker template compiled with one drawing routine: the walker decides which vertices form a
// primitive, the routine draws it. Direct walkers step through the vertices themselves, indirect
// ones through stored pointers to them. The seam-corrected indirect rows also hand their routine
// over in the shared wrap_triangle_func.
typedef void (*t_Point)(T_TEX_VERTEX *);
typedef void (*t_Line)(T_TEX_VERTEX *, T_TEX_VERTEX *);
typedef void (*t_Tri)(T_TEX_VERTEX *, T_TEX_VERTEX *, T_TEX_VERTEX *);

inline T_TEX_VERTEX *Direct(void *base, uint32_t i, uint32_t stride)
{
    // Widening i before the multiplication keeps the byte offset of a large array from wrapping at
    // 32 bits.
    return reinterpret_cast<T_TEX_VERTEX *>(static_cast<uint8_t *>(base) + size_t(i) * stride);
}

inline T_TEX_VERTEX *Indirect(void *base, size_t offset)
{
    T_TEX_VERTEX *v;
    // The slot holds a pointer, not a vertex; memcpy reads it at any byte offset, aligned or not.
    std::memcpy(&v, static_cast<uint8_t *>(base) + offset, sizeof v);
    return v;
}

template <t_Point F>
void Points(uint32_t count, void *vertices, uint32_t stride)
{
    for (uint32_t i = 0; i < count; i++) {
        F(Direct(vertices, i, stride));
    }
}

template <t_Line F>
void Strip(uint32_t count, void *vertices, uint32_t stride)
{
    // Adding to i rather than subtracting from count keeps count 0 from wrapping: 0 or 1 vertices
    // draw nothing, 4 draw three joined lines.
    for (uint32_t i = 0; i + 1 < count; i++) {
        F(Direct(vertices, i, stride), Direct(vertices, i + 1, stride));
    }
}

template <t_Tri F>
void Fan(uint32_t count, void *vertices, uint32_t stride)
{
    T_TEX_VERTEX *first = Direct(vertices, 0, stride);
    // Vertex 0 is in every triangle: 5 vertices give (0,1,2), (0,2,3) and (0,3,4).
    for (uint32_t i = 1; i + 1 < count; i++) {
        F(first, Direct(vertices, i, stride), Direct(vertices, i + 1, stride));
    }
}

template <t_Tri F>
void List(uint32_t count, void *vertices, uint32_t stride)
{
    // With count 7 the triangles start at 0 and 3, and vertex 6 is left out.
    for (uint32_t i = 0; i + 3 <= count; i += 3) {
        F(Direct(vertices, i, stride), Direct(vertices, i + 1, stride), Direct(vertices, i + 2, stride));
    }
}

template <t_Line F>
void IndirectLines(uint32_t count, void *pointers, uint32_t stride)
{
    for (uint32_t i = 0; i < count; i++) {
        const size_t at = size_t(i) * stride;
        F(Indirect(pointers, at), Indirect(pointers, at + sizeof(T_TEX_VERTEX *)));
    }
}

template <t_Tri F>
void IndirectList(uint32_t count, void *pointers, uint32_t stride)
{
    // Both count and stride go by single pointers, not by triangles: count 6 with stride 8 reads
    // offsets 0, 8, 16 and then 24, 32, 40.
    for (uint32_t i = 0; i + 3 <= count; i += 3) {
        F(Indirect(pointers, size_t(i) * stride), Indirect(pointers, size_t(i + 1) * stride),
          Indirect(pointers, size_t(i + 2) * stride));
    }
}

template <t_Tri F>
void IndirectWrapped(uint32_t count, void *pointers, uint32_t stride)
{
    // Set before the walk, since DrawWrappedTriangle has no parameter for the routine. The global
    // keeps F after the return.
    wrap_triangle_func = F;
    IndirectList<DrawWrappedTriangle>(count, pointers, stride);
}


}  // namespace

// The index is way * 10 + kind, so the order of the entries is the interface: 23 is way 2, kind 3,
// the near-clipped fan. A null marks a pair that draws nothing, and it must stay to keep the later
// entries in place.
t_VertexArrayFunc VertexArrayFuncs[VERTEX_ARRAY_ENTRIES] = {
    // 0 direct
    Points<DrawPointUP>, Strip<DrawLineUP>, Strip<DrawLineUP>, Fan<DrawTriangleUP>, nullptr,
    Fan<DrawTriangleUP>, List<DrawTriangleUP>, List<DrawTriangleUP>, List<DrawTriangleUP>,
    List<DrawWireTriangleUP>,
    // 1 indirect
    nullptr, nullptr, IndirectLines<DrawLineUP>, nullptr, nullptr, nullptr,
    IndirectList<DrawTriangleUP>, IndirectList<DrawTriangleUP>, IndirectList<DrawTriangleUP>,
    IndirectList<DrawWireTriangleUP>,
    // 2 near-clipped
    Points<DrawPointClipped>, Strip<zzDrawLineWithZClip>, Strip<zzDrawLineWithZClip>,
    Fan<zzDrawTriangleWithZClip>, nullptr, Fan<zzDrawTriangleWithZClip>, List<zzDrawTriangleWithZClip>,
    List<zzDrawTriangleWithZClip>, List<zzDrawTriangleWithZClip>, List<zzDrawWireFrameWithZClip>,
    // 3 near-clipped indirect
    nullptr, nullptr, IndirectLines<zzDrawLineWithZClip>, nullptr, nullptr, nullptr,
    IndirectList<zzDrawTriangleWithZClip>, IndirectList<zzDrawTriangleWithZClip>,
    IndirectList<zzDrawTriangleWithZClip>, IndirectList<zzDrawWireFrameWithZClip>,
    // 4 seam-corrected
    nullptr, nullptr, nullptr, Fan<DrawWrappedTriangleUP>, nullptr, Fan<DrawWrappedTriangleUP>,
    List<DrawWrappedTriangleUP>, List<DrawWrappedTriangleUP>, List<DrawWrappedTriangleUP>,
    List<DrawWireTriangleUP>,
    // 5 seam-corrected, near-clipped
    nullptr, nullptr, nullptr, Fan<DrawWrappedTriangleZClip>, nullptr, Fan<DrawWrappedTriangleZClip>,
    List<DrawWrappedTriangleZClip>, List<DrawWrappedTriangleZClip>, List<DrawWrappedTriangleZClip>,
    List<DrawWrappedWireFrameZClip>,
    // 6 seam-corrected indirect
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, IndirectWrapped<DrawTriangleUP>,
    IndirectWrapped<DrawTriangleUP>, IndirectWrapped<DrawTriangleUP>, IndirectWrapped<DrawWireTriangleUP>,
    // 7 seam-corrected indirect, near-clipped
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, IndirectWrapped<zzDrawTriangleWithZClip>,
    IndirectWrapped<zzDrawTriangleWithZClip>, IndirectWrapped<zzDrawTriangleWithZClip>,
    IndirectWrapped<zzDrawWireFrameWithZClip>,
};

void DrawVertexArray(uint32_t entry, uint32_t count, void *vertices, uint32_t stride)
{
    // The range test must come first, as it guards the table read. Entry 80, a null entry such as
    // 13, or a null array returns without drawing.
    if (entry < VERTEX_ARRAY_ENTRIES && VertexArrayFuncs[entry] != nullptr && vertices != nullptr) {
        VertexArrayFuncs[entry](count, vertices, stride);
    }
}
