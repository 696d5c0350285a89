// Frames, clears, drawing through the state setters on llvmpipe, and the release and
// restore of the device resources across a simulated loss.
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>
#include "device_fixture.h"
#include "exec/memory.h"
#include "exec/resources.h"

using namespace devicetest;

namespace {

constexpr uint32_t kWidth = 640, kHeight = 480;

// Runs on the OpenGL back-end and starts each test with a full-window clip and a black screen.
// Without video the tests are skipped.
class GlFrameTest : public DeviceTest {
protected:
    void SetUp() override
    {
        if (NoVideo()) {
            GTEST_SKIP() << kNoVideo;
        }
        UseOne(SmallAdapter(kWidth, kHeight), gpu::Backend::Gl);
        Open(0, 1);
        // The clip is set first because ClearScreen reaches only the pixels inside it.
        SetClip(0, 0, int16_t(kWidth), int16_t(kHeight));
        ClearScreen(0xFF000000);
    }
    std::vector<uint32_t> Read(int32_t x, int32_t y, uint32_t w, uint32_t h)
    {
        // The fill value keeps pixels that the read-back did not write from passing as black.
        std::vector<uint32_t> pixels(size_t(w) * h, 0xDEADBEEF);
        EXPECT_EQ(Dev()->ReadBackBuffer(x, y, w, h, pixels.data(), w * 4), gpu::OK);
        return pixels;
    }
    // Alpha is forced to FF, so comparisons do not depend on what the back buffer holds there.
    uint32_t Pixel(int32_t x, int32_t y) { return Read(x, y, 1, 1)[0] | 0xFF000000; }
    // The size x size square at the origin: colour on x0-x1 by y0-y1 (ends excluded), black around.
    void ExpectBlock(uint32_t size, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1, uint32_t colour)
    {
        const std::vector<uint32_t> px = Read(0, 0, size, size);
        for (uint32_t y = 0; y < size; y++) {
            for (uint32_t x = 0; x < size; x++) {
                const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
                // The assertion leaves the helper at the first wrong pixel, so a shifted block
                // gives one message and not hundreds.
                ASSERT_EQ(px[y * size + x] | 0xFF000000, inside ? colour : 0xFF000000u) << x << "," << y;
            }
        }
    }
};

// The member order must match FVF_XYZRHW | FVF_DIFFUSE, position, rhw, then colour, because the
// raw bytes go to the device with sizeof as the stride.
struct ScreenVertex { float x, y, z, rhw; uint32_t colour; };
struct WorldVertex { float x, y, z; uint32_t colour; };

void Channels(uint32_t c, int out[3])
{
    out[0] = int((c >> 16) & 0xFF);
    out[1] = int((c >> 8) & 0xFF);
    out[2] = int(c & 0xFF);
}

TEST_F(GlFrameTest, ClearOfTheClipRectangleChangesOnlyItsPixels)
{
    // Right and bottom are excluded: 30 - 10 gives a viewport 20 wide, 25 - 20 one 5 high.
    SetClip(10, 20, 30, 25);
    ClearScreen(0xFF00FF00);
    const gpu::Viewport vp = Dev()->GetViewport();
    EXPECT_EQ(vp.x, 10u);
    EXPECT_EQ(vp.y, 20u);
    EXPECT_EQ(vp.width, 20u);
    EXPECT_EQ(vp.height, 5u);
    ExpectBlock(40, 10, 30, 20, 25, 0xFF00FF00u);
}

TEST_F(GlFrameTest, PreTransformedVerticesHitTheDesignedPixelCentres)
{
    // Edges on half pixels: pixel centres are at whole coordinates, so x 9.5 to 19.5 covers 10-19.
    const ScreenVertex quad[4] = {{9.5f, 9.5f, 0, 1, 0xFFFFFFFF}, {19.5f, 9.5f, 0, 1, 0xFFFFFFFF},
                                  {19.5f, 19.5f, 0, 1, 0xFFFFFFFF}, {9.5f, 19.5f, 0, 1, 0xFFFFFFFF}};
    Dev()->SetFVF(gpu::FVF_XYZRHW | gpu::FVF_DIFFUSE);
    ASSERT_EQ(BeginScene(), 1);
    Dev()->DrawPrimitiveUP(gpu::PT_TRIANGLEFAN, 2, quad, sizeof(ScreenVertex));
    EndScene();
    // Column 9 lies left of 9.5 and stays black, 19 is still covered, and 20 is outside again. The
    // 30-pixel square also shows any spill around the block.
    ExpectBlock(30, 10, 20, 10, 20, 0xFFFFFFFFu);
}

TEST_F(GlFrameTest, CullingFollowsTheDesignedWinding)
{
    // Left: clockwise as seen on the screen; right: counter-clockwise.
    const ScreenVertex cw[3] = {{100, 100, 0, 1, 0xFFFF0000}, {200, 100, 0, 1, 0xFFFF0000}, {100, 200, 0, 1, 0xFFFF0000}};
    const ScreenVertex ccw[3] = {{300, 100, 0, 1, 0xFF0000FF}, {300, 200, 0, 1, 0xFF0000FF}, {400, 100, 0, 1, 0xFF0000FF}};
    Dev()->SetFVF(gpu::FVF_XYZRHW | gpu::FVF_DIFFUSE);
    // Clears first, so a triangle from the pass before cannot pass for one drawn now.
    auto draw = [&] {
        ClearScreen(0xFF000000);
        Dev()->DrawPrimitiveUP(gpu::PT_TRIANGLELIST, 1, cw, sizeof(ScreenVertex));
        Dev()->DrawPrimitiveUP(gpu::PT_TRIANGLELIST, 1, ccw, sizeof(ScreenVertex));
    };
    SetDrawingMode(0x100);
    draw();
    EXPECT_EQ(Pixel(120, 120), 0xFF000000u) << "the initial orientation culls clockwise faces";
    EXPECT_EQ(Pixel(320, 120), 0xFF0000FFu);
    SetCullOrientation(0);
    // Leaving for mode 0 and coming back means the second 0x100 is a real change of mode, made
    // after the new orientation was set.
    SetDrawingMode(0);
    SetDrawingMode(0x100);
    draw();
    EXPECT_EQ(Pixel(120, 120), 0xFFFF0000u);
    EXPECT_EQ(Pixel(320, 120), 0xFF000000u) << "orientation 0 culls counter-clockwise faces";
    SetDrawingMode(0);
    draw();
    EXPECT_EQ(Pixel(120, 120), 0xFFFF0000u) << "no culling";
    EXPECT_EQ(Pixel(320, 120), 0xFF0000FFu);
    SetCullOrientation(1);
}

TEST_F(GlFrameTest, FoggedAlphaTestedDepthTestedScene)
{
    FMATRIX identity, proj;
    FMatMakeIdentity(&identity);
    FMatMakeIdentity(&proj);
    // w stays 1, so x and y are used directly as -1 to 1, and the depths are 0.1 for red, 0.2 for
    // green and 0.05 for white.
    proj.m[10] = 0.01f;   // depth = z / 100
    SetWorldMatrix(&identity);
    SetViewMatrix(&identity);
    SetProjectionMatrix(&proj);
    SetDepthBufferMode(1);
    SetDeviceFogColour(0xFF0000FF);
    SetDeviceFogDensity(0.1f);
    SetAlphaTestReferenceValue(0x80);
    SetDrawingMode(0x10200);   // vertex colour and alpha, fogged, alpha-tested, depth written
    Dev()->SetFVF(gpu::FVF_XYZ | gpu::FVF_DIFFUSE);
    auto quad = [&](float x1, float x2, float y1, float y2, float z, uint32_t colour) {
        const WorldVertex v[4] = {{x1, y1, z, colour}, {x2, y1, z, colour}, {x2, y2, z, colour}, {x1, y2, z, colour}};
        Dev()->DrawPrimitiveUP(gpu::PT_TRIANGLEFAN, 2, v, sizeof(WorldVertex));
    };
    ASSERT_EQ(BeginScene(), 1);
    quad(-0.9f, -0.1f, -0.5f, 0.5f, 10.0f, 0xFFFF0000);   // red, near
    quad(-0.9f, 0.9f, -0.5f, 0.5f, 20.0f, 0xC000FF00);    // green, behind it, passes the test
    // White is drawn last and nearest, so depth cannot hide it: only the alpha test, 0x40 against
    // 0x80, can keep it off the screen.
    quad(-1.0f, 1.0f, -1.0f, 1.0f, 5.0f, 0x40FFFFFF);     // white in front, fails the test
    EndScene();
    struct Expect { int32_t x, y; float distance; uint32_t colour; const char *why; };
    // Window x 160 and 480 are -0.5 and 0.5 in clip space. Row 50 is about 0.79, above the red and
    // green quads, where only white could have drawn.
    const Expect cases[] = {
        {160, 240, 10.0f, 0xFF0000, "red wins the depth test, fogged at 10"},
        {480, 240, 20.0f, 0x00FF00, "green alone, fogged at 20"},
        {320, 50, 0.0f, 0x000000, "the translucent white left nothing"},
    };
    for (const Expect &e : cases) {
        int got[3], colour[3];
        Channels(Pixel(e.x, e.y), got);
        Channels(e.colour, colour);
        // Squared exponential fog: at 10 the factor is exp(-1) = 0.37, so red is about 94 and blue
        // 161; at 20 it is exp(-4) = 0.02, leaving green near 5. Distance 0 marks a point without
        // fog.
        const float f = e.distance > 0 ? std::exp(-(e.distance * 0.1f) * (e.distance * 0.1f)) : 1.0f;
        const int fog[3] = {0, 0, 255};
        for (int c = 0; c < 3; c++) {
            const float want = e.distance > 0 ? f * float(colour[c]) + (1.0f - f) * float(fog[c]) : float(colour[c]);
            EXPECT_NEAR(got[c], want, 8.0f) << e.why << " channel " << c;
        }
    }
}

TEST_F(GlFrameTest, TheContextFollowsTheThreadThatDraws)
{
    Dev()->ReleaseContext();   // a thread that stops drawing lets the context go
    std::thread worker([&] {
        SetClip(0, 0, 8, 8);
        ClearScreen(0xFFFFFF00);
        // The context has to be let go before the thread ends, or the main thread could not take
        // it for the read below.
        Dev()->ReleaseContext();
    });
    worker.join();
    EXPECT_EQ(Pixel(4, 4), 0xFFFFFF00u);
    EXPECT_TRUE(PresentScreen());
}

TEST_F(GlFrameTest, TwoThreadsTakeTurnsWithTheContext)
{
    // Each waits for the other's next unlock; neither deadlocks, and the last one lets go.
    Dev()->ReleaseContext();
    std::thread worker([&] {
        for (int i = 0; i < 10; i++) {
            SetClip(0, 0, 4, 4);
            ClearScreen(0xFFFF0000);
        }
        Dev()->ReleaseContext();
    });
    for (int i = 0; i < 10; i++) {
        // Clears depth only, so the worker's red is still there for the check whichever thread
        // clears last.
        Dev()->Clear(0, nullptr, gpu::CLEAR_ZBUFFER, 0, 1.0f, 0);
    }
    Dev()->ReleaseContext();   // done drawing before waiting for the other thread
    worker.join();
    EXPECT_EQ(Pixel(1, 1), 0xFFFF0000u);
}

// ---- the lost device (recording back-end) ----------------------------------------------------------

uint32_t commands[4][16];   // per list type, per command

uintptr_t CountingCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    const uint16_t type = handler->node.type;
    // Type 283, the last one registered, falls through to slot 3; the slots follow the order of
    // the types array in SetUp.
    const int slot = type == 257 ? 0 : type == 258 ? 1 : type == 282 ? 2 : 3;
    // Higher commands are answered but not counted, since the table has 16 columns.
    if (command < 16) {
        commands[slot][command]++;
    }
    return 1;
}

std::vector<int> hookcalls;

// Registers counting handlers for four resource types and puts one locked resource in each list of
// the display, plus one unlocked texture, so the tests can count lock (10) and release (11)
// commands.
class LossTest : public DeviceTest {
protected:
    void SetUp() override
    {
        // The counters and the hook list are globals that outlive a test.
        std::memset(commands, 0, sizeof(commands));
        hookcalls.clear();
        InitResourceSystem(testing::TempDir().c_str());
        static const uint16_t types[4] = {257, 258, 282, 283};
        static const char *const names[4] = {"LossTextures", "LossBanks", "LossVertex", "LossFragment"};
        for (int i = 0; i < 4; i++) {
            T_RESOURCEH_INIT init{};
            init.type = types[i];
            init.version = 1;
            init.size = sizeof(T_RESOURCE_HANDLER);
            init.command = CountingCommand;
            init.name = names[i];
            init.folder = "";
            init.extension = ".x";
            ASSERT_NE(NewResourceHandler(&init), nullptr);
        }
        UseOne(SmallAdapter(kWidth, kHeight));
        Open(0, 1);
        T_DISPLAY &d = *_LimnerBase.display;
        t_List *lists[4] = {&d.textures, &d.banks, &d.vertexprograms, &d.fragmentprograms};
        for (t_List *list : lists) {
            Add(list, RF_LOCKONADD);
        }
        Add(&d.textures, 0);   // one texture was not locked before the loss
        _LimnerBase.devicehook = [](int restored) { hookcalls.push_back(restored); };
        SetEnvMapRenderSize(64);
    }
    void Add(t_List *list, uint16_t flags)
    {
        auto *r = static_cast<T_RESOURCE *>(AllocMemC(sizeof(T_RESOURCE)));
        ASSERT_NE(AddResource(list, const_cast<char *>("r"), r, flags), nullptr);
        added.push_back(r);
    }
    void TearDown() override
    {
        for (T_RESOURCE *r : added) {
            // Taken out of its list before it is freed, and before the base TearDown, so the
            // display's lists hold no freed node.
            SubNode(&r->node);
            FreeMem(r, sizeof(T_RESOURCE));
        }
        DeviceTest::TearDown();
        for (uint16_t t : {257, 258, 282, 283}) {
            DelResourceHandler(t);
        }
        CloseResourceSystem();
    }
    uint32_t Sent(int slot, uint32_t command) const { return commands[slot][command]; }
    std::vector<T_RESOURCE *> added;
};

TEST_F(LossTest, PresentLossTestResetAndEveryResourceRelocked)
{
    ASSERT_EQ(Sent(0, 10), 1u);
    Dev()->ClearLog();
    // With 1, one cooperative-level test answers lost before the next answers not-reset.
    Dev()->SimulateDeviceLoss(1);
    EXPECT_FALSE(PresentScreen()) << "present reports the loss";
    ASSERT_TRUE(SetAdaptorActive(0, false));
    EXPECT_EQ(_LimnerBase.display->lost, 1u);
    EXPECT_EQ(_PillState.adaptorstate[0], ADAPTOR_DEACTIVATED);
    for (int slot = 0; slot < 4; slot++) {
        // List 0 holds two textures but had one locked, so one release is sent there as well.
        EXPECT_EQ(Sent(slot, 11), 1u) << "each locked resource released once, list " << slot;
    }
    EXPECT_EQ(hookcalls, std::vector<int>{0});
    EXPECT_FALSE(_PillState.envmap);

    ASSERT_TRUE(SetAdaptorActive(0, false));
    EXPECT_EQ(Sent(0, 11), 1u) << "a second deactivation releases nothing";

    EXPECT_FALSE(SetAdaptorActive(0, true)) << "still lost: try again next frame";
    EXPECT_EQ(Sent(0, 10), 1u);
    EXPECT_EQ(_PillState.adaptorstate[0], ADAPTOR_DEACTIVATED);

    ASSERT_TRUE(SetAdaptorActive(0, true)) << "not reset: reset, then restore";
    EXPECT_EQ(_PillState.adaptorstate[0], ADAPTOR_ACTIVE);
    EXPECT_EQ(_LimnerBase.display->lost, 0u);
    // 1 lock from SetUp + 2 on restore = 3 for the textures.
    EXPECT_EQ(Sent(0, 10), 3u) << "both textures locked again, the unlocked one too";
    for (int slot = 1; slot < 4; slot++) {
        EXPECT_EQ(Sent(slot, 10), 2u) << slot;
    }
    for (T_RESOURCE *r : added) {
        EXPECT_NE(r->flags & RF_LOCKED, 0) << "every resource of the four lists ends locked";
    }
    EXPECT_EQ(hookcalls, (std::vector<int>{0, 1}));
    EXPECT_TRUE(_PillState.envmap) << "the environment-map renderer comes back";
    EXPECT_EQ(_PillState.envmapsize, 64u) << "at the size it had before the loss";
    EXPECT_TRUE(PresentScreen());

    std::vector<gpu::CallKind> order;
    std::vector<uint32_t> answers;
    for (const gpu::Call &c : Dev()->GetLog()) {
        if (c.kind == gpu::CallKind::Present || c.kind == gpu::CallKind::TestCooperativeLevel ||
            c.kind == gpu::CallKind::Reset) {
            order.push_back(c.kind);
            answers.push_back(c.value);
        }
    }
    using K = gpu::CallKind;
    // Each activation attempt tests the device once; the first stops at lost, the second goes on
    // to reset. Deactivation adds none of these calls.
    EXPECT_EQ(order, (std::vector<K>{K::Present, K::TestCooperativeLevel, K::TestCooperativeLevel, K::Reset, K::Present}));
    // Stops here if a call is missing, since the next lines index answers.
    ASSERT_EQ(answers.size(), 5u);
    EXPECT_EQ(answers[1], gpu::ERR_DEVICE_LOST);
    EXPECT_EQ(answers[2], gpu::ERR_DEVICE_NOT_RESET);
}

TEST_F(LossTest, ActivationRestartsTheMemoryCounters)
{
    // Planted amounts, to be cleared by the restore below.
    _PillState.texturebytes = 1000;
    _PillState.bufferbytes = 2000;
    SetAdaptorActive(0, false);
    ASSERT_TRUE(SetAdaptorActive(0, true));
    EXPECT_EQ(GetVideoMemoryUsage(1), 0u);
    EXPECT_EQ(GetVideoMemoryUsage(2), 0u);
    // 12 bytes for each of 307,200 pixels is 3,686,400, plus 32,768 for the map: 3,719,168 in all.
    EXPECT_EQ(GetVideoMemoryUsage(0), (2u * 4 + 4) * kWidth * kHeight + 64u * 64 * 8) << "targets and the map";
    EXPECT_EQ(GetVideoMemoryUsage(3), 0u);
    // So much in use that a plain unsigned subtraction would wrap to a huge number.
    _PillState.texturebytes = 0xF0000000;
    EXPECT_EQ(GetFreeVideoMemory(), 0u) << "never below zero";
}

TEST_F(LossTest, AStencilClearWithoutStencilIsAccepted)
{
    // With stencil bits in the format the clear below would prove nothing.
    ASSERT_EQ(gpu::StencilBits(Dev()->GetPresentParameters().autodepthstencilformat), 0u) << "D24X8 chosen";
    EXPECT_EQ(Dev()->Clear(0, nullptr, gpu::CLEAR_TARGET | gpu::CLEAR_ZBUFFER | gpu::CLEAR_STENCIL, 0, 1.0f, 0), gpu::OK);
}

TEST_F(LossTest, MainThreadServices)
{
    Dev()->SimulateDeviceLoss(0);   // answers not-reset
    SetMainThreadLoop(false);
    EXPECT_EQ(TestCooperativeLevelOnMainThread(), gpu::ERR_DEVICE_NOT_RESET) << "the main thread asks itself directly";

    uint32_t answer = 0;
    std::atomic<bool> done{false};
    std::thread display([&] {
        answer = ResetDeviceOnMainThread(0);
        done = true;
    });
    // The display thread waits for the main thread's answer, so joining without this loop would
    // hang.
    while (!done) {
        AnswerMainThreadRequests();   // the main loop's pass
        std::this_thread::yield();
    }
    display.join();
    EXPECT_EQ(answer, gpu::OK) << "the main loop answered the display thread";
    EXPECT_FALSE(Dev()->IsLost());

    Dev()->SimulateDeviceLoss(0);
    SetMainThreadLoop(true);
    std::thread mono([&] { answer = TestCooperativeLevelOnMainThread(); });
    // No requests are answered here, so a call that waited for the main thread would hang the
    // join.
    mono.join();
    EXPECT_EQ(answer, gpu::ERR_DEVICE_NOT_RESET) << "mono-task: answered directly, no wait";
    SetMainThreadLoop(false);
}

}  // namespace
