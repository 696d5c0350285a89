// The texture gadget: the bank grid's cells, what each mode draws (backgrounds, alpha
// backings, mip levels, cube faces, bank frames, bitmaps), its clicks and keys, and a bank
// grid on llvmpipe against a golden image.
#include <gtest/gtest.h>
#include <functional>
#include "gadget/texture.h"
#include "limner/drawbuffer.h"
#include "colour_fixture.h"

namespace {

using gadgettest::Message;
using gadgettest::TypesTest;
using inttest::Recorded;

constexpr uint32_t kCode = 17;

// A free texture of 2^large texels a side with `levels` levels.
T_TEXTURE *NewTexture(uint32_t format, int32_t large, int32_t levels = 1, uint32_t flags = 0)
{
    auto *t = static_cast<T_TEXTURE *>(AllocMemC(sizeof(T_TEXTURE)));
    // The texture is not made through CreateResource, so the resource's count and type are filled
    // in by hand.
    t->resource.usecount = 1;
    t->resource.node.type = RT_TEXTURES;
    T_TEXTURE_DESC d = {};
    d.flags = flags;
    d.largelod = large;
    // Levels count down from the largest: large 6 with 4 levels gives a smallest of 3, that is 64,
    // 32, 16 and 8 texels.
    d.smalllod = large - levels + 1;
    d.format = format;
    d.bumpscale = 1.0f;
    InitTexture(t, &d);
    t->alpha = FormatContainsAlpha(format) != 0 ? 1 : 0;
    return t;
}

class TextureTest : public gadgettest::PointerTypesTest {
protected:
    // Kept textures and the bank go before the base class is torn down. Those made by MakeBank are
    // not in the vector, so FreeTexture is not called for them here.
    void TearDown() override
    {
        for (T_TEXTURE *t : textures) {
            FreeTexture(t);
        }
        textures.clear();
        if (bank != nullptr) {
            RemoveResource(&bank->resource);
            bank = nullptr;
        }
        PointerTypesTest::TearDown();
    }
    T_TEXTURE *Keep(T_TEXTURE *t)
    {
        textures.push_back(t);
        return t;
    }
    // A bank of count textures of 2^large texels a side, hot spots (i, -i).
    T_TEXTURE_BANK *MakeBank(uint32_t count, int32_t large, uint32_t flags = BANKF_OWN_HOTSPOTS)
    {
        // The bank is also stored in the fixture, so TearDown removes it if the test does not. A
        // test that removes it itself must set the member to null.
        const T_TEXTURE_BANK_INIT init = {1, flags};
        bank = reinterpret_cast<T_TEXTURE_BANK *>(
            CreateResource(&_LimnerBase.display->banks, "Grid", const_cast<T_TEXTURE_BANK_INIT *>(&init), 0));
        // If the bank could not be made the loop does not run and null is returned, which callers
        // test with ASSERT_NE.
        for (uint32_t i = 0; bank != nullptr && i < count; i++) {
            T_TEXTURE *t = NewTexture(RM_RGB_565, large);
            t->hotx = int16_t(i);
            t->hoty = int16_t(-int(i));
            // A different value for each texture, written after InitTexture had the real size, so
            // a test can tell which one was used: texture 2 carries 12.
            t->largelod = int32_t(10 + i);
            AddTextureToBank(bank, t);
        }
        return bank;
    }
    t_gadget *MakeTexture(T_TEXTURE_GADGET record, uint16_t w, uint16_t h, int16_t x = 10, int16_t y = 10,
                          uint32_t flags = 0)
    {
        T_GADGETOBJECTINIT init{};
        // The record is this function's own parameter and ends with the call, so tests look at the
        // gadget's data through RecordOf.
        init.data = &record;
        init.item_code = kCode;
        init.flags = flags;
        return Make(GADGET_TYPE_TEXTURE, "Texture", x, y, w, h, init);
    }
    static T_TEXTURE_GADGET *RecordOf(t_gadget *g) { return static_cast<T_TEXTURE_GADGET *>(g->typedata); }
    // What the display queued, and the modes of its textured quads.
    std::vector<Recorded> DrawOnce(t_gadget *g, std::vector<uint32_t> *modes = nullptr)
    {
        // The command tables are read inside the callback, directly after Draw, while the commands
        // are still queued.
        return RunFrameDrawing([&] {
            Draw(g);
            for (const T_TABLE *t : {&_DrawBuffers.texquadcommands, &_DrawBuffers.cubequadcommands}) {
                const auto *c = reinterpret_cast<const T_TEXQUAD_COMMAND *>(t->data);
                // Callers that do not want the modes pass nothing, and a table without data is
                // skipped.
                for (uint32_t i = 0; modes != nullptr && c != nullptr && i < t->used; i++) {
                    modes->push_back(c[i].mode);
                }
            }
            // Replaced on every call, so it is empty again after a drawing without cube faces.
            cubes = CubeQuads();
        });
    }
    // The queued cube-face quads as boxes (the recorder leaves them out).
    static std::vector<Recorded> CubeQuads()
    {
        std::vector<Recorded> out;
        const auto *v = reinterpret_cast<const T_CUBE_VERTEX *>(_DrawBuffers.cubequads.data);
        // Six vertices make a quad, and the first and third are opposite corners, which give its
        // place and size. A remainder of fewer than six is left out.
        for (uint32_t i = 0; v != nullptr && i + 6 <= _DrawBuffers.cubequads.used; i += 6) {
            out.push_back(Recorded{Recorded::TexturedQuad, int16_t(v[i].x), int16_t(v[i].y),
                                   int16_t(v[i + 2].x - v[i].x), int16_t(v[i + 2].y - v[i].y), 0, {}, ""});
        }
        return out;
    }
    static std::vector<Recorded> OfKind(const std::vector<Recorded> &all, Recorded::Kind kind)
    {
        std::vector<Recorded> out;
        for (const Recorded &r : all) {
            if (r.kind == kind) {
                out.push_back(r);
            }
        }
        return out;
    }

    std::vector<T_TEXTURE *> textures;
    T_TEXTURE_BANK *bank = nullptr;
    std::vector<Recorded> cubes;   // of the last DrawOnce
};

// The first case in numbers: at 66 three fit in 200, and 9 / 3 + 1 = 4 rows need 264. Shrinks to
// 59 and 53 need 236 and 212. At 48 four fit in a row, and 9 / 4 + 1 = 3 rows take 144.
TEST_F(TextureTest, BankCellsShrinkUntilTheRowsFitAndTheGridReadsLeftToRight)
{
    struct Case {
        uint32_t count;
        int32_t large;
        uint16_t w, h;
        uint16_t cell;
        // 0 means that the scale is not compared, as in the case of the 256 texture.
        float scale;
        uint32_t perrow;
        const char *why;
    };
    const Case cases[] = {
        {9, 6, 200, 200, 48, 0.9f * 0.9f * 0.9f, 4, "nine 64s: 66, then three shrinks to 48, four a row"},
        {2, 6, 200, 200, 66, 1.0f, 2, "two fit at once"},
        {2, 8, 100, 100, 47, 0.0f, 2, "a 256 texture in 100 pixels scales to the width, then shrinks"},
    };
    for (const Case &c : cases) {
        ASSERT_NE(MakeBank(c.count, c.large), nullptr);
        T_TEXTURE_GADGET record = {};
        record.mode = TEXTURE_MODE_BANK;
        record.bank = bank;
        t_gadget *g = MakeTexture(record, c.w, c.h);
        ASSERT_EQ(g->display, DisplayTextureBankGadget) << c.why;
        uint16_t cw = 0, ch = 0;
        const float scale = CalcTextureBankCells(g, &cw, &ch);
        EXPECT_EQ(cw, c.cell) << c.why;
        EXPECT_EQ(ch, c.cell) << c.why;
        if (c.scale != 0.0f) {
            EXPECT_FLOAT_EQ(scale, c.scale) << c.why;
        }
        // The row count is the one from a whole division plus one, so a full last row still leaves
        // a spare one: 2 textures at two a row count as 2 rows, 94 pixels of 100.
        EXPECT_LE((c.count / (c.w / cw) + 1) * ch, c.h) << c.why << ": the rows fit";
        const auto quads = OfKind(DrawOnce(g), Recorded::TexturedQuad);
        ASSERT_EQ(quads.size(), c.count) << c.why;
        for (uint32_t i = 1; i < c.count; i++) {
            // With four a row texture 5 is in column 1 and row 1, so it lies 48 pixels right of
            // and 48 below the first.
            const int32_t column = int32_t(i % c.perrow), row = int32_t(i / c.perrow);
            // Measured from the first quad, so the place of the grid within the gadget does not
            // matter.
            EXPECT_EQ(quads[i].x - quads[0].x, column * cw) << c.why << ", texture " << i;
            EXPECT_EQ(quads[i].y - quads[0].y, row * ch) << c.why << ", texture " << i;
        }
        EmptyAll();
        // The bank goes after the gadget that showed it, and the member becomes null so that
        // TearDown does not remove it again.
        RemoveResource(&bank->resource);
        bank = nullptr;
    }
    // No bank, an empty bank and a gadget of no size draw the border and never divide by nothing.
    T_TEXTURE_GADGET record = {};
    record.mode = TEXTURE_MODE_BANK;
    t_gadget *none = MakeTexture(record, 100, 100);
    // Starting from 1 shows that the 0 afterwards was written by the call.
    uint16_t cw = 1, ch = 1;
    EXPECT_EQ(CalcTextureBankCells(none, &cw, &ch), 1.0f);
    EXPECT_EQ(cw, 0);
    record.bank = MakeBank(3, 6);
    t_gadget *flat = MakeTexture(record, 0, 0);
    CalcTextureBankCells(flat, &cw, &ch);
    EXPECT_EQ(cw, 0) << "no room: empty cells";
    EXPECT_TRUE(OfKind(DrawOnce(flat), Recorded::TexturedQuad).empty());
}

TEST_F(TextureTest, EachModeDrawsItsBackgroundAlphaBackingAndPlaces)
{
    struct Case {
        // A function and not a record, so every case builds a new one just before its gadget is
        // made.
        std::function<T_TEXTURE_GADGET()> record;
        uint16_t w;
        size_t rectangles;            // filled ones, border lines aside
        uint32_t mode;                // of every textured quad's command, 0 for none
        std::function<void(const std::vector<Recorded> &)> placed;
        const char *why;
    };
    const uint32_t kOpaqueMode = 0x11, kBlendMode = 0xB811, kOverBlackMode = 0xB800;
    // The three textures serve all the cases, so a drawing that left its changes in one would
    // spoil the cases after it. The checks at the end of the loop guard against that.
    T_TEXTURE *rgb = Keep(NewTexture(RM_RGB_565, 6));
    T_TEXTURE *alpha = Keep(NewTexture(RM_ARGB_8888, 6, 4));
    T_TEXTURE *cube = Keep(NewTexture(RM_RGB_565, 6, 1, TEXF_CUBEMAP));
    const auto with = [](T_TEXTURE *t, uint32_t flags = 0, uint32_t colour = 0) {
        // Captures by value, because the returned function runs after the arguments of with are
        // gone.
        return [=] {
            T_TEXTURE_GADGET r = {};
            r.texture = t;
            r.flags = flags;
            r.colour = colour;
            return r;
        };
    };
    const auto sameRow = [](size_t n) {
        return [n](const std::vector<Recorded> &q) {
            // Leaves only this callback when the count is wrong, before q[0] is used; ASSERT needs
            // a function that returns void, as these do.
            ASSERT_EQ(q.size(), n);
            for (const Recorded &r : q) {
                EXPECT_EQ(r.y, q[0].y) << "one row";
            }
        };
    };
    const auto nothing = [](const std::vector<Recorded> &) {};
    // For the mip case the five rectangles are the four backings, one to a level, and one more.
    const Case cases[] = {
        {with(nullptr), 100, 1, 0, nothing, "nothing to show: the background only"},
        {with(nullptr, TEXGF_EMPTY_BORDER), 100, 1, 0, nothing, "with 0x200 also the sunken border"},
        {with(rgb), 100, 1, kOpaqueMode, nothing, "no alpha: the background behind the texture"},
        {with(alpha), 100, 0, kBlendMode, nothing, "alpha, default colour: over what lies behind"},
        {with(alpha, 0, TEXTURE_COLOUR_BLACK), 100, 1, kOverBlackMode, nothing, "colour 0xFF000000: on black"},
        {with(alpha, TEXGF_BLACK_BACKING), 100, 1, kOverBlackMode, nothing, "flag 0x800: on black"},
        {with(alpha, 0, TEXTURE_COLOUR_OPAQUE), 100, 0, kOpaqueMode, nothing, "colour 0x00FFFFFF: opaque"},
        {with(alpha, TEXGF_OPAQUE), 100, 0, kOpaqueMode, nothing, "flag 0x1000: opaque"},
        {with(alpha, TEXGF_MIPS | TEXGF_BLACK_BACKING), 200, 5, kOverBlackMode,
         [](const std::vector<Recorded> &q) {
             ASSERT_EQ(q.size(), 4u);
             const int16_t widths[4] = {64, 32, 16, 8};
             for (size_t i = 0; i < 4; i++) {
                 EXPECT_EQ(q[i].w, widths[i]) << "level " << i;
             }
             // 64 + 2 = 66. With the second level also 32 lower, the 64 and 32 pixel squares end
             // on the same bottom line.
             EXPECT_EQ(q[1].x - q[0].x, 66) << "the previous width and 2 further";
             EXPECT_EQ(q[1].y - q[0].y, 32) << "lower by the new height";
         },
         "mip levels side by side, each on its own black backing"},
        {with(cube, TEXGF_MIPS), 300, 1, kOpaqueMode, sameRow(6),
         "cube faces of a mip view in one row where they fit, far from the screen's edge"},
        {with(cube), 200, 1, kOpaqueMode,
         [](const std::vector<Recorded> &q) {
             ASSERT_EQ(q.size(), 6u);
             // Faces 0 to 3 fill the first row, so face 4 is the first of the second.
             EXPECT_EQ(q[4].y - q[0].y, 64 + 5) << "four faces of (200 - 30) / 4 a row, then the next";
         },
         "cube faces sized from the gadget"},
    };
    for (const Case &c : cases) {
        t_gadget *g = MakeTexture(c.record(), c.w, 100, 300, 10);
        std::vector<uint32_t> modes;
        const auto drawn = DrawOnce(g, &modes);
        EXPECT_EQ(OfKind(drawn, Recorded::Rectangle).size(), c.rectangles) << c.why;
        // Ties the two together: a case without a mode must queue no textured quad, and one with a
        // mode at least one.
        EXPECT_EQ(modes.empty(), c.mode == 0) << c.why;
        for (uint32_t m : modes) {
            EXPECT_EQ(m, c.mode) << c.why;
        }
        // The recorder leaves cube faces out, so they are taken from the vertex buffer whenever
        // there are any.
        c.placed(cubes.empty() ? OfKind(drawn, Recorded::TexturedQuad) : cubes);
        EXPECT_EQ(alpha->alpha, 1) << c.why << ": the texture's alpha kind comes back";
        EXPECT_EQ(alpha->flags & 0x3u, 0u) << c.why << ": and its drawing flags";
        EmptyAll();
    }
}

TEST_F(TextureTest, FramesBitmapsAndTheCallback)
{
    // Flags of 0 leave out BANKF_OWN_HOTSPOTS, so the hot spot must come from the bank, 3 and 4,
    // and not from texture 2, which has 2 and -2.
    ASSERT_NE(MakeBank(4, 5, 0), nullptr);
    // Picks the third texture, whose marker 10 + 2 is the 12 expected below.
    bank->word1 = 2;
    bank->hotx = 3;
    bank->hoty = 4;
    T_TEXTURE_GADGET record = {};
    record.mode = TEXTURE_MODE_FRAME;
    record.bank = bank;
    // A static can be counted up by a callback without captures. It is set to 0 apart from its
    // definition because it keeps its value if the test runs again in the same process.
    static int called = 0;
    called = 0;
    record.callback = [](t_Window *, t_gadget *) { called++; };
    t_gadget *g = MakeTexture(record, 80, 60);
    EXPECT_EQ(RecordOf(g)->colour, 0xFFFFFFFFu) << "colour 0 became white";
    const auto quads = OfKind(DrawOnce(g), Recorded::TexturedQuad);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(RecordOf(g)->largelod, 12) << "the frame's large level";
    EXPECT_EQ(RecordOf(g)->originx, 3) << "the frame's hot spot, the bank's";
    EXPECT_EQ(RecordOf(g)->originy, 4);
    EXPECT_EQ(quads[0].w, 80) << "stretched over the gadget";
    EXPECT_GE(called, 1) << "the callback ran (the window's frame draws the gadget too)";

    T_BITMAP picture{};
    // 200 pixels wide against a gadget of 50, so the write has to be cut at the right.
    AllocRaster(&picture.raster, RM_ARGB_8888, 200, 20);
    T_TEXTURE_GADGET raster = {};
    raster.mode = TEXTURE_MODE_BITMAP;
    // In bitmap mode the texture field carries a bitmap, so the pointer is cast; the mode set
    // above tells the display how to read it.
    raster.texture = reinterpret_cast<T_TEXTURE *>(&picture);
    t_gadget *b = MakeTexture(raster, 50, 30, 40, 100);
    const auto writes = OfKind(DrawOnce(b), Recorded::RasterWrite);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].clip[2] - writes[0].clip[0], 50) << "clipped to the gadget";
    EXPECT_EQ(writes[0].x, b->screen.x);
    // The gadget points to picture, so it goes before the raster is freed and before picture
    // itself ends.
    EmptyAll();
    FreeRaster(&picture.raster);
}

TEST_F(TextureTest, ClicksAndKeysReachTheWindow)
{
    struct Case { uint32_t extra; std::function<void(t_gadget *)> act; std::vector<Message> heard; const char *why; };
    // Makes an action that gives the gadget the input and then presses each key. The codes are
    // copied into it, as the action runs long after this call returns.
    const auto keys = [this](std::vector<uint16_t> codes) {
        return [this, codes](t_gadget *g) {
            SetCurrentGadget(window, g);
            for (uint16_t c : codes) {
                Key(c, QUAL_PRESSED);
            }
        };
    };
    // A passed key arrives with its own code as the message, while Space and Enter arrive as the
    // mouse release of a click.
    const Case cases[] = {
        {0, [this](t_gadget *) { Mouse(ACT_LMOUSE_DOWN, 20, 20); Mouse(ACT_LMOUSE_UP, 20, 20); },
         {{kCode, ACT_LMOUSE_DOWN}, {kCode, ACT_LMOUSE_UP}}, "a click: the press reported, the release heard"},
        {0,
         [&](t_gadget *g) {
             keys({' '})(g);
             EXPECT_EQ(g->flags & GADGET_FLAGS_CURRENT, 0u) << "left unpressed";
         },
         {{kCode, ACT_LMOUSE_UP}}, "Space clicks on its press"},
        {0, keys({KEYCODE_ENTER}), {{kCode, ACT_LMOUSE_UP}}, "Enter too"},
        {0, keys({'a'}), {}, "other keys are not taken"},
        {GADGET_EXTRA_PASS_KEYS, keys({'a'}), {{kCode, 'a'}}, "unless the owner asks for them"},
    };
    ScreenPointer(20, 20);   // the control tests the screen pointer
    for (const Case &c : cases) {
        t_gadget *g = MakeTexture({}, 60, 40);
        // MakeTexture takes no extra flags, so they are set on the finished gadget before the
        // action runs.
        g->extraflags = c.extra;
        messages.clear();
        c.act(g);
        EXPECT_EQ(messages, c.heard) << c.why;
        // Neither a finished click nor a key may leave a pointer tracker behind in the window.
        EXPECT_EQ(window->track, nullptr) << c.why;
        EmptyAll();
    }
}

// The generated system icons as a bank grid on the GPU.
class TextureFrame : public gadgettest::GadgetFrameTest {
protected:
    void SetUp() override { StartFrame("Textures", 220, 180); }
};

TEST_F(TextureFrame, ABankGridMatchesTheGoldenImage)
{
    T_TEXTURE_BANK *icons = OpenBank("IntuitionIcons");
    ASSERT_NE(icons, nullptr);
    T_TEXTURE_GADGET record = {};
    record.mode = TEXTURE_MODE_BANK;
    record.bank = icons;
    T_GADGETOBJECTINIT init{};
    init.type = GADGET_TYPE_TEXTURE;
    init.x = 10, init.y = 10, init.base_width = 180, init.base_height = 130;
    init.data = &record;
    ASSERT_NE(Make("Icons", init), nullptr);
    ReconstructAllWindows(manager);
    // The empty callback adds nothing, so the image shows the window as the frame draws it, over
    // the full 220 by 180 that ExpectGolden is told.
    RunFrameDrawing([] {}, {0, 0, 220, 180});
    inttest::ExpectGolden("texture_bank_golden.tga", Captured(), 220, 180);
    // The frame still has the gadget that shows the bank, so it is closed before the bank is
    // removed.
    CloseFrame();
    RemoveResource(&icons->resource);
}

}  // namespace

namespace {

TEST_F(TextureFrame, ATextureWithAlphaShowsOverWhatLiesBehindOrOnBlack)
{
    // Clear on the left half, opaque red on the right.
    T_TEXTURE *t = CreateFunctionTexture("HalfClear", RM_ARGB_8888, 32, 32,
        [](T_FCOLOUR *out, void *, float u, float) { *out = T_FCOLOUR{1.0f, 0.0f, 0.0f, u < 0.5f ? 0.0f : 1.0f}; },
        nullptr);
    ASSERT_NE(t, nullptr);
    t->flags |= TEXF_ALPHA;
    t->alpha = 1;   // colour with alpha
    // left and right are the pixels expected in the clear and in the opaque half, with full alpha
    // in the top byte.
    struct Case { uint32_t colour; int16_t x; uint32_t left, right; const char *why; };
    const Case cases[] = {
        {0, 10, _IntBase.prefs.colours.WORK_AREA | 0xFF000000u, 0xFFFF0000u,
         "the default colour: the texture over what lies behind"},
        {TEXTURE_COLOUR_BLACK, 110, 0xFF000000u, 0xFFFFFFFFu, "0xFF000000: its alpha, white on black"},
    };
    // Both gadgets are made first, at x 10 and 110 and 64 wide so that they do not touch, and then
    // one frame shows them together.
    for (const Case &c : cases) {
        T_TEXTURE_GADGET record = {};
        record.texture = t;
        record.colour = c.colour;
        T_GADGETOBJECTINIT init{};
        init.type = GADGET_TYPE_TEXTURE;
        init.x = c.x, init.y = 10, init.base_width = 64, init.base_height = 64;
        init.data = &record;
        ASSERT_NE(Make("Alpha", init), nullptr);
    }
    ReconstructAllWindows(manager);
    RunFrameDrawing([] {}, {0, 0, 220, 180});
    const std::vector<uint32_t> &px = Captured();
    // The samples below index rows of 220 pixels, so the size has to be right before any is read.
    ASSERT_EQ(px.size(), 220u * 180u);
    for (const Case &c : cases) {
        // Halfway down the gadget, which starts at y 10 and is 64 high.
        const int16_t ux = int16_t(window->user.x + c.x), uy = int16_t(window->user.y + 10 + 32);
        // The texture changes at u = 0.5, 32 pixels into the gadget. The samples at 8 and 56 are
        // both 24 away from that edge, so filtering there does not touch them.
        EXPECT_EQ(px[size_t(uy) * 220 + size_t(ux + 8)], c.left) << c.why;
        EXPECT_EQ(px[size_t(uy) * 220 + size_t(ux + 56)], c.right) << c.why << ": the opaque half";
    }
}

}  // namespace
