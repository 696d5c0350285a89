// The point and rectangle tests the windowing system shares.
#include <gtest/gtest.h>
#include <cstring>
#include "gadget/gadget.h"

namespace {

TEST(Collision, PointsHitInsideAndNotOnTheFarEdges)
{
    // The box covers 10 to 14 on both axes: position plus size is the first coordinate outside.
    const T_RPOS r = {10, 10, 5, 5};
    struct Case { int16_t x, y; uint32_t hit; const char *why; };
    const Case cases[] = {
        {14, 14, 1, "the last pixel inside"},
        {10, 10, 1, "the first pixel"},
        {15, 14, 0, "the right edge is outside"},
        {10, 15, 0, "the bottom edge is outside"},
        {9, 12, 0, "left of it"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PointBoxColl(&r, c.x, c.y), c.hit) << c.why;
    }
    // The right edge is 33000, beyond the 16-bit maximum of 32767. Added in 16 bits it would
    // become -32536 and the point would be missed.
    const T_RPOS far = {32000, 32000, 1000, 1000};
    EXPECT_EQ(PointBoxColl(&far, 32700, 32700), 1u) << "the sums do not wrap";
}

TEST(Collision, BoxesOverlapOnlyWhenTheyShareAPixel)
{
    const T_RPOS a = {0, 0, 10, 10};
    struct Case { T_RPOS b; uint32_t overlaps; const char *why; };
    // The far edges are exclusive, so a box ending at 0 or starting at 10 shares nothing with one
    // covering 0 to 9. The empty box needs care: comparing edges alone would accept it, as 3 < 10
    // and 0 < 3 both hold.
    const Case cases[] = {
        {{10, 0, 5, 5}, 0, "touching on the right"},
        {{0, 10, 5, 5}, 0, "touching below"},
        {{-5, -5, 5, 5}, 0, "touching at the corner"},
        {{9, 9, 5, 5}, 1, "one shared pixel"},
        {{2, 2, 2, 2}, 1, "inside"},
        {{-5, -5, 30, 30}, 1, "around it"},
        {{3, 3, 0, 4}, 0, "an empty box"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(BoxBoxColl(&a, &c.b), c.overlaps) << c.why;
        // Overlap is symmetric, so swapping the arguments must not change the answer.
        EXPECT_EQ(BoxBoxColl(&c.b, &a), c.overlaps) << c.why << " (the other way)";
    }
}

TEST(Collision, TheFirstEntryHoldingThePointIsFound)
{
    struct Area {
        T_RPOS r;
        uint32_t owner;   // the owner's word after each rectangle
    };
    T_TABLE t;
    AddTable(&t, sizeof(Area), 4);
    // The first two areas overlap from 5 to 9 on both axes, which makes their order in the table
    // decide the result at (7, 7). Owners start at 1 so that 0 can stand for no hit.
    const Area areas[] = {{{0, 0, 10, 10}, 1}, {{5, 5, 10, 10}, 2}, {{20, 0, 5, 5}, 3}};
    for (const Area &a : areas) {
        AddTableEntry(&t, &a);
    }
    struct Case { int16_t x, y; uint32_t owner; const char *why; };
    const Case cases[] = {
        {7, 7, 1, "in both: the first"},
        {12, 12, 2, "in the second only"},
        {10, 0, 0, "on the first's right edge: none"},
        {24, 4, 3, "the third's last pixel"},
        {25, 4, 0, "past it"},
    };
    for (const Case &c : cases) {
        const auto *hit = static_cast<const Area *>(FindRectAtPoint(&t, c.x, c.y));
        EXPECT_EQ(hit != nullptr ? hit->owner : 0u, c.owner) << c.why;
    }
    EmptyTable(&t);
    // The point (0, 0) lay in the first area before, so a hit here would mean the emptied table
    // still finds old entries.
    EXPECT_EQ(FindRectAtPoint(&t, 0, 0), nullptr) << "an empty table";
}

}  // namespace
