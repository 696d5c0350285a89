// The vertex-array dispatcher: what each entry draws for a count, and in which order.
#include <cstring>
#include <vector>
#include "device_fixture.h"
#include "limner/clip.h"

using namespace devicetest;

namespace {

// Primitives drawn, by kind. Only totals are kept, so one draw of three lines equals three draws
// of one.
struct Drawn {
    uint32_t points = 0, lines = 0, triangles = 0;
    bool operator==(const Drawn &o) const { return points == o.points && lines == o.lines && triangles == o.triangles; }
};

class VertexArrayTest : public DeviceTest {
protected:
    void SetUp() override
    {
        UseOne(SmallAdapter(640, 480));
        Open(0, 1);
        SetClip(0, 0, 640, 480);
        SetClipInterpolation(CLIP_FORMAT_COLOUR);
        SetClipCoordinateCount(2);
        // Only the rectangle bit is set by default. A test that needs triangles cut at the near
        // plane adds CLIP_NEAR itself.
        clip_mask = CLIP_RECT;
        near_z = 1.0f;
        // Ten vertices along a diagonal, in front of the near plane, inside the screen.
        for (uint32_t i = 0; i < kCount; i++) {
            T_TEX_VERTEX &v = vertices[i];
            std::memset(&v, 0, sizeof v);
            v.x = 10.0f + 20.0f * float(i);
            // The offsets 0, 1, 4, 9, 5, 3, 3, 5, 9, 4 keep three successive vertices off a common
            // line, so their triangles have an area. The largest y is 73 and the largest x 190,
            // well inside the clip.
            v.y = 10.0f + 7.0f * float(i * i % 11);
            v.z = 2.0f;
            v.rhw = 0.5f;
            // The low byte of the colour is the vertex's number, which Fan reads back to tell the
            // vertices apart.
            v.colour = 0xFF000000u | i;
            pointers[i] = &v;
            // Each pair joins a vertex to the next one. The modulo closes the ring, so the last
            // pair is 9 and 0.
            pairs[2 * i] = &vertices[i];
            pairs[2 * i + 1] = &vertices[(i + 1) % kCount];
        }
        Dev()->ClearLog();
    }
    void TearDown() override
    {
        // clip_mask is a global, so it is cleared here to keep it from reaching later tests.
        clip_mask = 0;
        DeviceTest::TearDown();
    }
    // Adds up the draws logged since the last call and then empties the log, so each result covers
    // only the work in between. The value of a draw call is its number of primitives, not of
    // vertices.
    Drawn Count()
    {
        Drawn d;
        for (const gpu::Call &c : Dev()->GetLog()) {
            if (c.kind != gpu::CallKind::Draw) {
                continue;
            }
            switch (c.index) {
            case gpu::PT_POINTLIST: d.points += c.value; break;
            case gpu::PT_LINELIST: case gpu::PT_LINESTRIP: d.lines += c.value; break;
            // Lists, strips and fans of triangles all land here, so it makes no difference which
            // of them an entry uses.
            default: d.triangles += c.value; break;
            }
        }
        Dev()->ClearLog();
        return d;
    }
    static constexpr uint32_t kCount = 10;
    T_TEX_VERTEX vertices[kCount];
    T_TEX_VERTEX *pointers[kCount];
    T_TEX_VERTEX *pairs[2 * kCount];
};

TEST_F(VertexArrayTest, EntriesDrawTheirPrimitives)
{
    // indirect: 1 pointer arrays, 2 line pairs; count is vertices (pairs for line pairs).
    struct Case { uint32_t entry, count; int indirect; Drawn want; const char *why; };
    // An entry is row * 10 + column. The row picks the variant (direct, indirect, near-clipped,
    // seam-corrected and their mixes) and the column the primitive, so 25 and 55 are both fans, in
    // rows 2 and 5.
    const Case cases[] = {
        {0, 4, 0, {4, 0, 0}, "points: each vertex"},
        {1, 4, 0, {0, 3, 0}, "a strip of four draws three lines"},
        {2, 1, 0, {0, 0, 0}, "a strip of one draws nothing"},
        {3, 5, 0, {0, 0, 3}, "a fan of five draws three"},
        {5, 3, 0, {0, 0, 1}, "a fan of three draws one"},
        {5, 2, 0, {0, 0, 0}, "a fan of two draws nothing"},
        {4, 9, 0, {0, 0, 0}, "entry 4 draws nothing"},
        {6, 7, 0, {0, 0, 2}, "a list of seven draws two, the seventh ignored"},
        {9, 6, 0, {0, 6, 0}, "wire triangles: three lines each"},
        {10, 9, 1, {0, 0, 0}, "an empty entry"},
        {12, 3, 2, {0, 3, 0}, "indirect lines: one per pair"},
        {16, 6, 1, {0, 0, 2}, "indirect list"},
        {19, 3, 1, {0, 3, 0}, "indirect wire"},
        {20, 5, 0, {5, 0, 0}, "near-clipped points inside"},
        {21, 4, 0, {0, 3, 0}, "near-clipped strip"},
        {25, 5, 0, {0, 0, 3}, "near-clipped fan"},
        {28, 9, 0, {0, 0, 3}, "near-clipped list"},
        {29, 3, 0, {0, 3, 0}, "near-clipped wire"},
        {32, 2, 2, {0, 2, 0}, "near-clipped indirect lines"},
        {36, 6, 1, {0, 0, 2}, "near-clipped indirect list"},
        {43, 5, 0, {0, 0, 3}, "seam-corrected fan"},
        {46, 6, 0, {0, 0, 2}, "seam-corrected list"},
        {49, 3, 0, {0, 3, 0}, "seam-corrected wire as direct"},
        {40, 5, 0, {0, 0, 0}, "row 4 has no points"},
        {55, 4, 0, {0, 0, 2}, "seam-corrected near-clipped fan"},
        {59, 3, 0, {0, 3, 0}, "seam-corrected near-clipped wire"},
        {66, 6, 1, {0, 0, 2}, "seam-corrected indirect list"},
        {69, 3, 1, {0, 3, 0}, "seam-corrected indirect wire"},
        {63, 6, 1, {0, 0, 0}, "row 6 has no fans"},
        {77, 6, 1, {0, 0, 2}, "seam-corrected indirect near-clipped list"},
        {79, 3, 1, {0, 3, 0}, "seam-corrected indirect near-clipped wire"},
        {80, 3, 0, {0, 0, 0}, "past the table"},
    };
    for (const Case &c : cases) {
        void *data = c.indirect == 1 ? static_cast<void *>(pointers)
                     : c.indirect == 2 ? static_cast<void *>(pairs) : static_cast<void *>(vertices);
        // The stride is the step from one counted item to the next: a pointer, a pair of pointers
        // or a whole vertex. With pairs, a count of 3 means three lines and reads six pointers.
        const uint32_t stride = c.indirect == 1 ? sizeof(void *) : c.indirect == 2 ? 2 * sizeof(void *)
                                                                                   : sizeof(T_TEX_VERTEX);
        DrawVertexArray(c.entry, c.count, data, stride);
        const Drawn d = Count();
        EXPECT_TRUE(d == c.want) << "entry " << c.entry << ": " << c.why << " (points " << d.points << ", lines "
                                 << d.lines << ", triangles " << d.triangles << ")";
    }
}

TEST_F(VertexArrayTest, EveryRowHasItsDesignedEntries)
{
    // One string for each row, one character for each column; a 1 means the table holds a function
    // there and a 0 that it holds null. Adding or removing an entry means changing its character
    // here too.
    const char *present[8] = {
        "1111011111", "0010001111", "1111011111", "0010001111",
        "0001011111", "0001011111", "0000001111", "0000001111",
    };
    for (uint32_t row = 0; row < 8; row++) {
        for (uint32_t col = 0; col < 10; col++) {
            EXPECT_EQ(VertexArrayFuncs[row * 10 + col] != nullptr, present[row][col] == '1') << row * 10 + col;
        }
    }
}

// The near-clipped rows hand each triangle to the clipper, whose fan reaches entry 5: the
// order of the vertices shows there.
std::vector<std::vector<uint32_t>> fans;
// Has the signature of a table entry, and records the vertex numbers of each call instead of
// drawing. The stride is in bytes, hence the step through a uint8_t pointer.
void Fan(uint32_t count, void *vertices, uint32_t stride)
{
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < count; i++) {
        ids.push_back(reinterpret_cast<T_TEX_VERTEX *>(static_cast<uint8_t *>(vertices) + i * stride)->colour & 0xFF);
    }
    fans.push_back(ids);
}

TEST_F(VertexArrayTest, FansKeepTheFirstVertexAndListsStepByThree)
{
    struct Case { uint32_t entry, count; int indirect; std::vector<std::vector<uint32_t>> want; const char *why; };
    const Case cases[] = {
        {25, 5, 0, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}, "fan"},
        {26, 7, 0, {{0, 1, 2}, {3, 4, 5}}, "list"},
        {36, 6, 1, {{0, 1, 2}, {3, 4, 5}}, "indirect list through the pointers"},
        {56, 6, 0, {{0, 1, 2}, {3, 4, 5}}, "seam-corrected near-clipped list"},
    };
    // The table is global, so the real entry 5 is kept and put back after the loop; other tests
    // draw through it.
    const t_VertexArrayFunc saved = VertexArrayFuncs[5];
    VertexArrayFuncs[5] = Fan;
    for (const Case &c : cases) {
        fans.clear();
        DrawVertexArray(c.entry, c.count, c.indirect ? static_cast<void *>(pointers) : static_cast<void *>(vertices),
                        c.indirect ? sizeof(void *) : sizeof(T_TEX_VERTEX));
        EXPECT_EQ(fans, c.want) << c.why;
    }
    VertexArrayFuncs[5] = saved;
}

TEST_F(VertexArrayTest, NearClippedListDropsATriangleBehind)
{
    // With near_z at 1, a z of 0.5 puts all three corners behind the plane, and nothing is left to
    // draw.
    clip_mask = CLIP_RECT | CLIP_NEAR;
    for (uint32_t i = 0; i < 3; i++) {
        vertices[i].z = 0.5f;
    }
    DrawVertexArray(26, 3, vertices, sizeof(T_TEX_VERTEX));
    EXPECT_EQ(Count().triangles, 0u);
    // Only this corner is in front now. The plane cuts the two edges that meet in it, and the
    // corner with the two cut points makes one triangle.
    vertices[0].z = 2.0f;
    DrawVertexArray(26, 3, vertices, sizeof(T_TEX_VERTEX));
    EXPECT_EQ(Count().triangles, 1u) << "one corner in front leaves one triangle";
}

TEST_F(VertexArrayTest, NearClippedLinesTestAgainstZero)
{
    near_z = 1.0f;
    struct Case { float za, zb; uint32_t lines; const char *why; };
    // Lines are cut at zero and not at near_z, which is why 0.5 is still drawn whole. CLIP_NEAR is
    // not set here, so this test does not depend on that bit.
    const Case cases[] = {
        {-1.0f, 5.0f, 1, "first end behind: cut and drawn"},
        {0.5f, 5.0f, 1, "between 0 and the near plane: drawn whole"},
        {-1.0f, -2.0f, 0, "both behind: nothing"},
    };
    for (const Case &c : cases) {
        vertices[0].z = c.za;
        vertices[1].z = c.zb;
        DrawVertexArray(21, 2, vertices, sizeof(T_TEX_VERTEX));
        EXPECT_EQ(Count().lines, c.lines) << c.why;
    }
}

TEST_F(VertexArrayTest, PointsOutsideTheClipOrBehindAreDropped)
{
    // Vertex 1 at (30, 17) lies inside this smaller rectangle, so only its z of 0.5 can drop it.
    // Points are thus held to near_z, where a line end at 0.5 is kept. The next SetUp restores the
    // full clip.
    SetClip(0, 0, 40, 50);
    vertices[1].z = 0.5f;
    // vertex 0 at (10, 10) inside; 1 behind; 2 onward right of x 40
    DrawVertexArray(20, 4, vertices, sizeof(T_TEX_VERTEX));
    EXPECT_EQ(Count().points, 1u);
}

}  // namespace
