// Window regions and drawing: visible and covered regions of overlapping, see-through,
// covered and minimised windows, the bitmap placements, the lazy rebuild before the first
// window of a frame, and one frame of windows on llvmpipe against its golden image.
#include "windows_fixture.h"
#include "gadget/gadget.h"
#include "intuition/regions.h"
#include "limner/bitmap.h"
#include "limner/display.h"

using namespace inttest;

namespace {

// The pixels a region covers, each counted once: 0 when the entries overlap.
int64_t Area(const T_TABLE &t)
{
    int64_t area = 0;
    const auto *e = reinterpret_cast<const T_RPOS *>(t.data);
    for (uint32_t i = 0; i < t.used; i++) {
        area += int64_t(e[i].w) * e[i].h;
        for (uint32_t k = 0; k < i; k++) {
            // Each entry is held against those before it, so every pair is tested once. A nonzero
            // area that matches therefore also proves that the entries are disjoint.
            if (BoxBoxColl(&e[i], &e[k]) != 0) {
                return 0;
            }
        }
    }
    return area;
}

bool Overlaps(T_TABLE &t, const T_RPOS &r)
{
    return RegionOverlapsRect(&t, &r);
}

// A plain global, because a window's track field takes an ordinary function that cannot carry a
// counter of its own. SetUp puts it back to 0 for each test.
int tracked = 0;
void CountTrack(t_Window *, void *)
{
    tracked++;
}

class Drawing : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        tracked = 0;
    }
};

TEST_F(Drawing, OverlappingAndSeeThroughWindowsCutTheRegionsBehind)
{
    // The two rectangles share x from 60 to 110 and y from 40 to 90, so 50 by 50 pixels are cut:
    // 8000 - 2500 = 5500 stay visible behind.
    const T_RPOS b = {10, 10, 100, 80}, f = {60, 40, 100, 80};
    t_Window *back = Open("Back", b);
    t_Window *front = Open("Front", f);
    // The regions are built during a frame, so they can be read only after one has run.
    RunFrame();
    EXPECT_EQ(Area(back->visible), 100 * 80 - 50 * 50) << "its rectangle minus the front one";
    EXPECT_FALSE(Overlaps(back->visible, f));
    EXPECT_EQ(Area(back->covered), 50 * 50);
    EXPECT_EQ(Area(front->visible), 100 * 80) << "the front window whole";
    EXPECT_EQ(front->visible.used, 1u);
    EXPECT_EQ(Area(back->background), Area(back->visible)) << "no title bar: the user area is the rectangle";

    front->flags |= WF_SEETHROUGH;
    // The flag is written straight into the window, so a call that has the regions rebuilt in the
    // next frame must follow. The order itself does not change, as the window is in front already.
    WindowToFront(front);
    RunFrame();
    EXPECT_EQ(Area(back->visible), 100 * 80) << "a see-through window hides nothing";
}

TEST_F(Drawing, AWhollyCoveredWindowSkipsBodyAndHandlersButNotItsChildrenOrTracking)
{
    t_Window *covered = Open("Covered", {20, 20, 50, 50});
    // Without WF_CLIP_PARENT the child may lie outside its parent. At (300, 300) it is clear of
    // the cover, which hides the parent completely.
    t_Window *child = Open("Child", {300, 300, 40, 40}, 0, ~0u, covered);
    Open("Cover", {0, 0, 200, 200});
    Watch(covered);
    Watch(child);
    covered->track = CountTrack;
    RunFrame();
    RunFrame();
    EXPECT_EQ(covered->state & WS_HIDDEN, WS_HIDDEN);
    EXPECT_EQ(CountsOf("Covered").refreshes, 0);
    EXPECT_EQ(CountsOf("Covered").rebuilds, 0) << "its handlers do not lay themselves out";
    EXPECT_EQ(CountsOf("Child").refreshes, 2) << "its children are still drawn";
    EXPECT_EQ(tracked, 2) << "its tracking function runs every frame";
}

TEST_F(Drawing, AMinimisedWindowIsNeitherDrawnNorHitAndHidesItsChildren)
{
    // The point (45, 45) lies in both windows and (25, 25) in the parent alone, so the two hits
    // tell them apart.
    const T_RPOS r = {20, 20, 100, 100};
    t_Window *w = Open("Small", r);
    t_Window *child = Open("Inside", {40, 40, 20, 20}, 0, ~0u, w);
    Watch(w);
    Watch(child);
    RunFrame();
    EXPECT_EQ(WindowAtPoint(&manager->windows, 45, 45), child) << "children first";
    EXPECT_EQ(WindowAtPoint(&manager->windows, 25, 25), w);
    ToggleWindowMinimised(w);
    RunFrame();
    EXPECT_EQ(WindowAtPoint(&manager->windows, 25, 25), nullptr);
    EXPECT_EQ(WindowAtPoint(&manager->windows, 45, 45), nullptr);
    // Still the one refresh from the first frame: the minimised frame added none, neither here nor
    // for the child.
    EXPECT_EQ(CountsOf("Small").refreshes, 1);
    EXPECT_EQ(CountsOf("Inside").refreshes, 1);
    ToggleWindowMinimised(w);
    RunFrame();
    EXPECT_EQ(CountsOf("Small").refreshes, 2) << "drawn again after the next rebuild";
    EXPECT_EQ(WindowAtPoint(&manager->windows, 25, 25), w);
    w->flags |= WF_NO_HIT;
    // No frame runs in between, so the hit test reads the flag itself and not something built
    // earlier.
    EXPECT_EQ(WindowAtPoint(&manager->windows, 25, 25), nullptr) << "WF_NO_HIT is never under the pointer";
}

TEST_F(Drawing, ANewOrderIsDrawnFromTheNextFrame)
{
    t_Window *a = Open("A", {10, 10, 100, 80});
    Open("B", {60, 40, 100, 80});
    Watch(a);
    // The head of the list is the front window, here B, which was opened last.
    Watch(reinterpret_cast<t_Window *>(manager->windows.head));
    RunFrame();
    EXPECT_EQ(drawn, (std::vector<std::string>{"A", "B"}));
    drawn.clear();
    WindowToFront(a);
    RunFrame();
    // Drawing goes from back to front, so the window brought forward comes last.
    EXPECT_EQ(drawn, (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(Area(a->visible), 100 * 80) << "rebuilt before the first window of that frame";
}

TEST_F(Drawing, BitmapsArePlacedInTheUserArea)
{
    // The bitmap must exist under this name before SetWindowBitmap asks for it, or the window
    // could not share this very object.
    T_BITMAP *b = reinterpret_cast<T_BITMAP *>(CreateResource(&_BitmapBase.bitmaps, "Placed.bmp", nullptr, 0));
    ASSERT_NE(b, nullptr);
    AllocRaster(&b->raster, RM_ARGB_8888, 50, 40);
    t_Window *w = Open("W", {10, 20, 200, 100});
    SetWindowBitmap(w, "Placed.bmp");
    ASSERT_EQ(GetWindowBitmap(w), b) << "shared by name";
    w->bitmapx = 7;
    w->bitmapy = -3;
    struct Case { uint8_t placement; int16_t x, y; };
    // A picture of 50 by 40 leaves 150 by 60 pixels free in the user area. Placements 0 to 8 walk
    // a grid of three by three: x is 10, 10 + 75 or 10 + 150, y is 20, 20 + 30 or 20 + 60.
    // Placement 9 alone uses the offsets: 10 + 7 and 20 - 3 both give 17.
    const Case cases[] = {
        {0, 10, 20}, {1, 85, 20}, {2, 160, 20}, {3, 10, 50}, {4, 85, 50},
        {5, 160, 50}, {6, 10, 80}, {7, 85, 80}, {8, 160, 80}, {9, 17, 17},
    };
    for (const Case &c : cases) {
        w->placement = c.placement;
        int16_t at[2];
        GetBitmapPosition(w, at);
        EXPECT_EQ(at[0], c.x) << "placement " << int(c.placement);
        EXPECT_EQ(at[1], c.y) << "placement " << int(c.placement);
    }
    w->placement = 8;
    RunFrame();
    EXPECT_EQ(Area(w->bitmapregion), 50 * 40);
    EXPECT_EQ(Area(w->background), 200 * 100 - 50 * 40) << "the picture is cut out of the fill";
    EXPECT_FALSE(Overlaps(w->background, {160, 80, 50, 40}));
    // The bitmap sits in the global _BitmapBase and not in the window, so the test takes it out
    // itself.
    RemoveResource(&b->resource);
}

TEST_F(Drawing, TheBodyFillsTheBackgroundAndTexturesThroughTheirRegions)
{
    t_Window *back = Open("Back", {10, 10, 100, 80});
    t_Window *w = Open("Textured", {60, 40, 100, 80});
    back->UserAreaColour = 0xFF102030;
    w->texture = CreateTextureFromColour(RM_ARGB_8888, 200, 100, 50, 255);   // the window releases it
    ASSERT_NE(w->texture, nullptr);
    RunFrame();
    ASSERT_EQ(Area(w->textureregion), 100 * 80);
    EXPECT_EQ(w->background.used, 0u) << "the texture is a picture area: nothing left to fill";
    // The result holds just what the lambda draws, which is why a body without a background can be
    // expected to leave it empty below.
    const auto queued = RunFrameDrawing([&] {
        DrawWindowBody(back);
        DrawWindowBody(w);
    });
    // Compared with the number of entries and not a fixed count, so the region may be split into
    // rectangles in whatever way it likes.
    EXPECT_EQ(CountKind(queued, Recorded::Rectangle), back->background.used) << "one fill per background entry";
    EXPECT_EQ(CountKind(queued, Recorded::TexturedQuad), w->textureregion.used);
    back->flags |= WF_NO_BACK;
    const auto none = RunFrameDrawing([&] { DrawWindowBody(back); });
    EXPECT_TRUE(none.empty()) << "WF_NO_BACK draws no background";
}

// ---- one frame on llvmpipe ------------------------------------------------------------------------

class DrawingFrame : public WindowTest {
protected:
    // The recording back-end only lists what is queued; comparing pixels needs one that really
    // draws.
    void SetUp() override { StartWindows(gpu::Backend::Gl); }
};

TEST_F(DrawingFrame, OverlappingBitmapAndSeeThroughWindowsMatchTheGoldenImage)
{
    T_BITMAP *b = reinterpret_cast<T_BITMAP *>(CreateResource(&_BitmapBase.bitmaps, "Gradient.bmp", nullptr, 0));
    ASSERT_NE(b, nullptr);
    AllocRaster(&b->raster, RM_ARGB_8888, 50, 40);
    for (uint32_t y = 0; y < 40; y++) {
        for (uint32_t x = 0; x < 50; x++) {
            // Rows follow each other without padding, 50 pixels of 4 bytes each. The factors keep
            // each channel within its byte: 49 * 5 = 245 and 39 * 6 = 234.
            WriteRasterPixel(RM_ARGB_8888, b->raster.data + 4 * (y * 50 + x), 0xFF000000u | (x * 5) << 16 | (y * 6) << 8 | 0x40);
        }
    }
    t_Window *back = Open("Back", {10, 20, 200, 100});
    back->UserAreaColour = 0xFFE04020;
    // Placement 8 puts the picture in the lower right corner, from (160, 80) to (210, 120), so
    // that the front window, starting at (180, 100), covers 30 by 20 pixels of it.
    back->placement = 8;
    SetWindowBitmap(back, "Gradient.bmp");
    t_Window *front = Open("Front", {180, 100, 130, 100});
    front->UserAreaColour = 0xFF3060C0;
    t_Window *glass = Open("Glass", {40, 100, 120, 100}, WF_SEETHROUGH);
    glass->UserAreaColour = 0x80FFFFFF;
    // Nothing is drawn by the lambda, so the image shows the windows alone, and all three fit
    // inside 320 by 240.
    RunFrameDrawing([] {}, {0, 0, 320, 240});
    // 20000 - 600 = 19400. The see-through window also lies over the lower rows, yet takes nothing
    // away.
    EXPECT_EQ(Area(back->visible), 200 * 100 - (210 - 180) * (120 - 100)) << "only the opaque window cuts";
    EXPECT_EQ(Area(back->bitmapregion), 50 * 40 - 30 * 20) << "the bitmap's corner under the front window";
    ExpectGolden("windows_golden.tga", Captured(), 320, 240);
    RemoveResource(&b->resource);
}

}  // namespace
