// The windowing tests' harness, shared by the intuition, gadget and selector tests: the
// system as the program starts it on the generated installation root (exec, the rendering
// layer over a fake adapter on the recording back-end or llvmpipe, the windowing module
// with the program start's record and the screen-swap handler), one call that runs a frame
// as the main loop does, the hand-driven clock, a recorder of the queued 2D primitives and
// texts, and the golden-image check (a pinned TGA beside the module's tests;
// ZVX_WRITE_GOLDEN=1 writes it anew; view it with "convert x.tga -auto-orient x.png", as
// ImageMagick keeps the file's bottom-up origin as a tag only).
// Sections: paths, rectangles, the recorder, golden images, the system fixture.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "exec/execbase.h"
#include "exec/handlers.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/startup.h"
#include "exec/tasks.h"
#include "intuition/intuition.h"
#include "limner/bitmap.h"
#include "limner/clip.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/imagefile.h"
#include "limner/programs.h"
#include "limner/tests/device_fixture.h"
#include "limner/tests/golden_fixture.h"
#include "platform/clock.h"

namespace inttest {

namespace fs = std::filesystem;

// ---- paths -------------------------------------------------------------------------------------

// The generated installation root (ZVX_TEST_ROOT), host form.
inline std::string TestRoot()
{
    const char *root = std::getenv("ZVX_TEST_ROOT");
    return root != nullptr ? root : "";
}

// A file of the running module's test data (ZVX_TEST_DATA), else beside the caller.
inline std::string DataPath(const std::string &name, const char *here = __builtin_FILE())
{
    const char *dir = std::getenv("ZVX_TEST_DATA");
    const std::string fallback = (fs::path(here).parent_path() / "data").string();
    return (dir != nullptr && *dir != 0 ? std::string(dir) : fallback) + "/" + name;
}

// The system's form of a host path: backslash separators.
inline std::string Sys(const std::string &host)
{
    std::string s = host;
    for (char &c : s) {
        c = c == '/' ? '\\' : c;
    }
    return s;
}

// ---- rectangles ------------------------------------------------------------------------------

// A rectangle the tests compare and print.
struct R {
    int16_t x, y, w, h;
    bool operator==(const R &) const = default;
};

inline std::ostream &operator<<(std::ostream &o, const R &r)
{
    return o << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}

// ---- the recorder -------------------------------------------------------------------------------

// One queued primitive or text, as the draw buffers hold it before the flush.
struct Recorded {
    enum Kind { Rectangle, Triangle, Line, TexturedQuad, RasterWrite, Text } kind;
    int16_t x, y, w, h;            // bounding box, pixels
    uint32_t colour;               // ARGB of the first vertex or the text
    int16_t clip[4];               // x1, y1, x2, y2 in force: the text's or raster's own, else the current one
    std::string text;
};

inline int16_t Floor16(float v)
{
    return int16_t(v < 0 ? int32_t(v) - (float(int32_t(v)) != v ? 1 : 0) : int32_t(v));
}

inline void AddVertexBoxes(std::vector<Recorded> &out, Recorded::Kind kind, const T_TABLE &t, uint32_t per,
                           const int16_t clip[4])
{
    const auto *v = reinterpret_cast<const T_SCREEN_VERTEX *>(t.data);
    for (uint32_t i = 0; v != nullptr && i + per <= t.used; i += per) {
        float x1 = v[i].x, y1 = v[i].y, x2 = v[i].x, y2 = v[i].y;
        for (uint32_t k = 1; k < per; k++) {
            x1 = std::min(x1, v[i + k].x), y1 = std::min(y1, v[i + k].y);
            x2 = std::max(x2, v[i + k].x), y2 = std::max(y2, v[i + k].y);
        }
        out.push_back(Recorded{kind, Floor16(x1), Floor16(y1), int16_t(Floor16(x2) - Floor16(x1)),
                               int16_t(Floor16(y2) - Floor16(y1)), v[i].colour, {clip[0], clip[1], clip[2], clip[3]}, ""});
    }
}

// Everything queued now, opaque before translucent, in the order each table holds it.
inline std::vector<Recorded> RecordQueued()
{
    std::vector<Recorded> out;
    int16_t clip[4];
    GetClip(clip);
    const T_DRAW_BUFFERS &b = _DrawBuffers;
    AddVertexBoxes(out, Recorded::Rectangle, b.triangles, 6, clip);
    AddVertexBoxes(out, Recorded::Rectangle, b.translucenttriangles, 6, clip);
    for (const auto *cmds : {&b.polygoncommands, &b.translucentpolygoncommands}) {
        const T_TABLE &verts = cmds == &b.polygoncommands ? b.polygons : b.translucentpolygons;
        const auto *c = reinterpret_cast<const T_PRIM_COMMAND *>(cmds->data);
        uint32_t first = 0;
        for (uint32_t i = 0; c != nullptr && i < cmds->used; first += c[i].count, i++) {
            T_TABLE one = verts;
            one.data = verts.data + size_t(first) * sizeof(T_SCREEN_VERTEX);
            one.used = c[i].count;
            AddVertexBoxes(out, Recorded::Triangle, one, c[i].count, clip);
        }
    }
    AddVertexBoxes(out, Recorded::Line, b.lines, 2, clip);
    AddVertexBoxes(out, Recorded::Line, b.translucentlines, 2, clip);
    AddVertexBoxes(out, Recorded::TexturedQuad, b.texquads, 6, clip);
    const auto *w = reinterpret_cast<const T_RASTER_WRITE *>(b.rasterwrites.data);
    for (uint32_t i = 0; w != nullptr && i < b.rasterwrites.used; i++) {
        const T_RPOS &c = w[i].clip;
        out.push_back(Recorded{Recorded::RasterWrite, w[i].x, w[i].y, int16_t(w[i].raster.width),
                               int16_t(w[i].raster.height), 0,
                               {c.x, c.y, int16_t(c.x + c.w), int16_t(c.y + c.h)}, ""});
    }
    const auto *t = reinterpret_cast<const T_TEXT_ENTRY *>(_FontBase.entries.data);
    for (uint32_t i = 0; t != nullptr && i < _FontBase.entries.used; i++) {
        out.push_back(Recorded{Recorded::Text, t[i].x, t[i].y, 0, 0, t[i].colour,
                               {t[i].clip[0], t[i].clip[1], t[i].clip[2], t[i].clip[3]},
                               t[i].text != nullptr ? t[i].text : ""});
    }
    return out;
}

inline size_t CountKind(const std::vector<Recorded> &r, Recorded::Kind kind)
{
    size_t n = 0;
    for (const Recorded &e : r) {
        n += e.kind == kind ? 1 : 0;
    }
    return n;
}

// ---- golden images ----------------------------------------------------------------------------

// A w x h rectangle of the back buffer as ARGB words, alpha forced to 255.
inline std::vector<uint32_t> ReadBack(int16_t x, int16_t y, uint16_t w, uint16_t h)
{
    return goldentest::ReadBack(_PillState.device, x, y, w, h);
}

// The pinned-image check shared with the rendering layer's tests.
using goldentest::ExpectGolden;

// ---- the system fixture -------------------------------------------------------------------------

constexpr int64_t kFrameTime = 16666667;   // ns, one 60 Hz frame of the hand-driven clock

// The record the program start gives: one screen, windowed, the system fonts and icons.
inline T_INTUITION_INIT ProgramStartRecord(uint16_t screens = 1)
{
    T_INTUITION_INIT init{};
    init.screens[0].windowed = 1;
    init.menufont = init.titlefont = init.gadgetfont = init.hoverfont = "MS Sans Serif8";
    init.iconbank = "IntuitionIcons";
    init.screencount = screens;
    return init;
}

class SystemTest : public testing::Test {
protected:
    // Exec on the generated root, the rendering layer over one adapter of that size.
    void StartExecAndLimner(gpu::Backend backend, uint16_t width = 640, uint16_t height = 480)
    {
        StartExecAndLimner(backend, devicetest::SmallAdapter(width, height));
    }
    void StartExecAndLimner(gpu::Backend backend, const gpu::FakeAdapter &adapter)
    {
        if (backend == gpu::Backend::Gl && devicetest::NoVideo()) {
            GTEST_SKIP() << devicetest::kNoVideo;
        }
        T_EXEC_INIT init{};
        init.mainsize = mainsize;
        init.debugsize = debugsize;
        init.memflags = MEMF_SERIALISE;
        init.loglevel = 3;
        const std::string root = Sys(TestRoot()) + "\\";
        ASSERT_LT(root.size(), sizeof(init.rootpath));
        std::strcpy(init.rootpath, root.c_str());
        std::strcpy(init.logpath, root.c_str());
        ASSERT_TRUE(InitExec(&init));
        exec = true;
        log.clear();
        SetPrintfPipe([](char *text) { log.emplace_back(text); });
        platform::SetManualClock(true, 0);
        system.adapters = {adapter};
        system.backend = backend;
        gpu::UseFakeAdapters(&system);
        ASSERT_EQ(InitLimner(nullptr), 1u);
        limner = true;
        InitImageFormats();
    }
    // The whole start as the program does it, and the handlers a frame needs.
    void Start(gpu::Backend backend, uint16_t width = 640, uint16_t height = 480)
    {
        StartExecAndLimner(backend, width, height);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        T_INTUITION_INIT init = ProgramStartRecord();
        ASSERT_TRUE(InitIntuition(&init));
        Started();
        t_List *display = _IntBase.displaylist;
        ASSERT_NE(NewScreenSwapHandler(display, 0), nullptr);
        ASSERT_NE(NewHandler(display, nullptr, DesktopRefresh, "Test desktop", 1, sizeof(t_Handler), 0), nullptr);
        ASSERT_NE(NewHandler(display, nullptr, DrawRefresh, "Test drawing", PRI_WINDOW, sizeof(t_Handler), 0),
                  nullptr);
        ASSERT_NE(NewHandler(display, nullptr, CaptureRefresh, "Test capture", PRI_MOUSEDISPLAY,
                             sizeof(t_Handler), 0), nullptr);
    }
    // A test that calls InitIntuition itself hands the removal to the tear-down.
    void Started() { intuition = true; }
    void TearDown() override
    {
        draw = nullptr;
        capture = Capture{};
        if (intuition) {
            RemoveIntuition();
            for (uint16_t i = 0; i < MAX_SCREENS; i++) {
                if (_IntBase.screens[i].displayhandlers.head != nullptr) {
                    SubList(&_IntBase.screens[i].displayhandlers, 0);
                }
            }
            if (_IntBase.controllist.head != nullptr) {
                SubList(&_IntBase.controllist, 0);
            }
            std::memset(&_IntBase, 0, sizeof(_IntBase));
        }
        if (limner) {
            RemoveLimner();
        }
        gpu::UseFakeAdapters(nullptr);
        _LimnerBase.devicehook = nullptr;
        platform::SetManualClock(false);
        if (exec) {
            SetPrintfPipe(nullptr);
            CloseExec();
        }
        intuition = limner = exec = false;
    }

    // One frame as the main loop runs it: the control list, then the current screen's
    // display list under "Tasks", each drawing handler bracketing its own scene.
    static void RunFrame()
    {
        platform::AdvanceManualClock(kFrameTime);
        if (_IntBase.controlenabled != 0 && _IntBase.controllist.head != nullptr) {
            RefreshHandlers(reinterpret_cast<t_Handler *>(_IntBase.controllist.head));
        }
        ObtainSemaphore(&_ExecBase.tasksem);
        RefreshHandlers(reinterpret_cast<t_Handler *>(_IntBase.displaylist->head));
        XReleaseSemaphore(&_ExecBase.tasksem);
    }
    // Runs one frame with the drawing in place of the windows; returns what it queued and
    // the captured rectangle of the frame (read before the swap).
    static std::vector<Recorded> RunFrameDrawing(std::function<void()> drawing, T_RPOS grab = {0, 0, 0, 0})
    {
        draw = std::move(drawing);
        recorded.clear();
        capture = Capture{grab, {}};
        RunFrame();
        draw = nullptr;
        return recorded;
    }
    static const std::vector<uint32_t> &Captured() { return capture.pixels; }

    static std::string AllLogged()
    {
        std::string all;
        for (const std::string &line : log) {
            all += line;
        }
        return all;
    }
    static bool Logged(const std::string &part)
    {
        for (const std::string &line : log) {
            if (line.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    static gpu::Device *Dev() { return _PillState.device; }

    static inline std::vector<std::string> log;
    uint32_t debugsize = 0;   // bytes of exec's debug region
    uint32_t mainsize = 48u << 20;   // bytes of exec's main region

private:
    struct Capture {
        T_RPOS rect;
        std::vector<uint32_t> pixels;
    };
    static bool Drawable() { return _LimnerBase.display != nullptr && _LimnerBase.display->lost == 0; }
    // The shell's desktop: every frame starts cleared to the desktop colour.
    static void DesktopRefresh(t_Handler *)
    {
        if (Drawable() && BeginScene() != 0) {
            SetClipFullScreen();
            ClearScreen(_IntBase.prefs.colours.DESKTOP);
            EndScene();
        }
    }
    static void DrawRefresh(t_Handler *)
    {
        if (draw && Drawable() && BeginScene() != 0) {
            SetClipFullScreen();
            draw();
            recorded = RecordQueued();
            FlushDrawBuffers();
            EndScene();
        }
    }
    static void CaptureRefresh(t_Handler *)
    {
        const T_RPOS &r = capture.rect;
        if (r.w > 0 && r.h > 0 && Drawable()) {
            capture.pixels = ReadBack(r.x, r.y, uint16_t(r.w), uint16_t(r.h));
        }
    }

    static inline std::function<void()> draw;
    static inline std::vector<Recorded> recorded;
    static inline Capture capture;
    gpu::FakeSystem system;
    bool exec = false, limner = false, intuition = false;
};

}  // namespace inttest
