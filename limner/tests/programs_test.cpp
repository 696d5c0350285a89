// GPU programs: folder choice by shader model, opening, locking (build, copy, shader),
// unlocking, failures, and a program pair drawing on llvmpipe across a simulated loss.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "device_fixture.h"
#include "files_fixture.h"
#include "exec/execbase.h"
#include "exec/gpubuild.h"
#include "exec/resources.h"
#include "limner/devres.h"
#include "limner/programs.h"

namespace fs = std::filesystem;
using namespace devicetest;

namespace {

// Gives each test a resource tree of its own on disk and the program systems running over it.
// Start does not open the device; tests that want real shaders call DeviceTest::Open themselves.
class ProgramTest : public DeviceTest {
protected:
    fs::path root;

    // Kept apart from SetUp so that a derived fixture can run the same steps with another
    // back-end. The folders must exist and the resource system must be up before the two program
    // systems are started on it.
    void Start(gpu::Backend backend)
    {
        root = filetest::MakeTestFolder("programs");
        fs::create_directories(root / "System" / "Resources");
        UseOne(SmallAdapter(640, 480), backend);
        InitResourceSystem(root.string().c_str());
        ASSERT_TRUE(InitVertexProgramSystem());
        ASSERT_TRUE(InitFragmentProgramSystem());
        // No lock below may reach for the offline compiler.
        T_GPU_BUILD_SETTINGS s = *GetGpuBuildSettings();
        // Only the compiler path of the current settings is replaced. It names a file that does
        // not exist, so a lock that did need the tool would fail instead of depending on what the
        // machine has installed.
        std::snprintf(s.compiler, sizeof(s.compiler), "/nonexistent/glslangValidator");
        SetGpuBuildSettings(&s);
        // Tests compare this global with 0 or 2, so an error left by an earlier test or by the
        // start-up above must not remain.
        _ExecBase.lastfileerror = 0;
    }
    void SetUp() override { Start(gpu::Backend::Recording); }
    // Undoes Start from the inside out: current programs are unset, then the program systems go,
    // then the resource system, and the device last. GoogleTest also runs this after a skipped
    // SetUp, when Start was never called and root is empty.
    void TearDown() override
    {
        SetVertexProgram(nullptr);
        SetFragmentProgram(nullptr);
        RemoveVertexProgramSystem();
        RemoveFragmentProgramSystem();
        SetGpuBuildSettings(nullptr);
        CloseResourceSystem();
        DeviceTest::TearDown();
        // The error_code overload keeps a folder that cannot be removed from throwing out of
        // TearDown.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // Places a program text where the handlers look for it, under a folder named after its
    // profile. Binary mode keeps the bytes as given, which the size and byte comparisons rely on,
    // and the temporary stream closes the file before the function returns.
    void Write(const std::string &folder, const std::string &file, const std::string &text)
    {
        const fs::path p = root / "System" / "Resources" / "Programs" / folder / file;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    t_List *Vertex() { return &_LimnerBase.display->vertexprograms; }
    t_List *Fragment() { return &_LimnerBase.display->fragmentprograms; }
    // The cast holds as long as the resource is the first member of T_GPU_PROGRAM. A failed open
    // passes through as null.
    static T_GPU_PROGRAM *OpenProgram(t_List *list, const char *name, uint16_t flags = 0)
    {
        return reinterpret_cast<T_GPU_PROGRAM *>(OpenResource(list, name, flags, 0));
    }
    static std::string Folder(uint16_t type) { return GetResourceHandler(type)->folder.text; }
};

// The first line is a plain comment to GLSL, which allows comments ahead of #version, but the
// loader reads it to set the program's kind. Without such a line the kind is GPK_SOURCE, as
// glow.cg shows below.
const char *const FLAT_VERTEX =
    "//profile vs_1_1\n"
    "#version 120\n"
    "varying vec4 colour;\n"
    "void main() { colour = gl_Color; gl_Position = ftransform(); }\n";

// Left half the vertex colour, right half constant 0.
const char *const SPLIT_FRAGMENT =
    "//profile ps_1_3\n"
    "#version 120\n"
    "varying vec4 colour;\n"
    "uniform vec4 pc[1];\n"
    "void main() { gl_FragColor = gl_FragCoord.x < 32.0 ? colour : pc[0]; }\n";

TEST_F(ProgramTest, FoldersFollowTheModelAskedAndTheDeviceCaps)
{
    // vs and ps are version words with the major number in the high byte, so 0x104 is 1.4. Vertex
    // and fragment folders step down together: vs 2.0 with ps 1.4 under model 2 gives vs_1_1 and
    // ps_1_3, and level 1.
    struct Case { uint32_t vs, ps, model; const char *vfolder, *pfolder; uint16_t level; const char *why; };
    // A marker placed in both handlers before each case. A refused combination must leave it
    // untouched and still set the level to 0.
    const char *const keep = "Unchanged\\";
    const Case cases[] = {
        {0x300, 0x200, 2, "Resources\\Programs\\vs_2_0\\", "Resources\\Programs\\ps_2_0\\", 2, "model 2 on vs 3.0, ps 2.0"},
        {0x300, 0x200, 3, "Resources\\Programs\\vs_2_0\\", "Resources\\Programs\\ps_2_0\\", 2,
         "model 3 without ps 3.0 falls to the 2.0 folders, and its level with them"},
        {0x300, 0x300, 3, "Resources\\Programs\\vs_3_0\\", "Resources\\Programs\\ps_3_0\\", 3, "model 3 in full"},
        {0x300, 0x300, 1, "Resources\\Programs\\vs_1_1\\", "Resources\\Programs\\ps_1_3\\", 1, "model 1 on a 3.0 device"},
        {0x200, 0x104, 2, "Resources\\Programs\\vs_1_1\\", "Resources\\Programs\\ps_1_3\\", 1, "model 2 on ps 1.4"},
        {0x101, 0x103, 3, "Resources\\Programs\\vs_1_1\\", "Resources\\Programs\\ps_1_3\\", 1, "the floor, from model 3"},
        {0x300, 0x101, 1, keep, keep, 0, "ps 1.1 is below every folder"},
        {0x300, 0x101, 3, keep, keep, 0, "ps 1.1, whatever the model"},
        {0x000, 0x300, 2, keep, keep, 0, "no vertex programs"},
        {0x300, 0x300, 0, keep, keep, 0, "model 0"},
        {0x300, 0x300, 4, keep, keep, 0, "an unknown model"},
    };
    for (const Case &c : cases) {
        AllocString(keep, &GetResourceHandler(RT_VERTEX_PROGRAMS)->folder);
        AllocString(keep, &GetResourceHandler(RT_FRAGMENT_PROGRAMS)->folder);
        // No case expects 9, so the level found afterwards must have been written by the call.
        _PillState.displays[0].shaderlevel = 9;
        _PillState.caps.vertexshaderversion = 0xFFFE0000 | c.vs;
        _PillState.caps.pixelshaderversion = 0xFFFF0000 | c.ps;
        SelectProgramFolders(0, c.model);
        EXPECT_EQ(Folder(RT_VERTEX_PROGRAMS), c.vfolder) << c.why;
        EXPECT_EQ(Folder(RT_FRAGMENT_PROGRAMS), c.pfolder) << c.why;
        EXPECT_EQ(_PillState.displays[0].shaderlevel, c.level) << c.why;
    }
}

TEST_F(ProgramTest, OpenedByNameFromTheChosenFolder)
{
    // The same file name goes into two folders with different texts. Only the 2.0 copy has a
    // profile line, so the kind checked below tells which one was opened.
    Write("vs_2_0", "wave.vsh", "//profile vs_2_0\nvoid main(){}\n");
    Write("vs_1_1", "wave.vsh", "void main(){}\n");
    Write("ps_2_0", "glow.cg", "void main(){}\n");
    _PillState.caps.vertexshaderversion = 0xFFFE0200;
    _PillState.caps.pixelshaderversion = 0xFFFF0200;
    SelectProgramFolders(0, 2);

    // The name is given without an extension and wave.vsh is found; glow.cg further down is asked
    // for with its extension. The node keeps the short name.
    T_GPU_PROGRAM *v = OpenProgram(Vertex(), "wave", RF_SHARE);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->resource.node.name, "wave");
    EXPECT_EQ(v->kind, uint32_t(GPK_VS_2_0)) << "the 2.0 folder's file, by its profile line";
    EXPECT_EQ(v->defaultkind, uint32_t(GPK_VP_1_1));
    EXPECT_EQ(v->device.shader, nullptr) << "opened unlocked";
    EXPECT_EQ(OpenProgram(Vertex(), "wave", RF_SHARE), v) << "the same name, shared, is the same resource";
    EXPECT_EQ(v->resource.usecount, 2u);

    T_GPU_PROGRAM *f = OpenProgram(Fragment(), "glow.cg");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, uint32_t(GPK_SOURCE));
    EXPECT_EQ(f->defaultkind, uint32_t(GPK_FP_1_1));
    // A missing file gives null and leaves no entry behind, so the count stays at the one program
    // opened before.
    EXPECT_EQ(OpenProgram(Fragment(), "missing"), nullptr);
    EXPECT_EQ(CountListEntries(Fragment()), 1u);

    const fs::path saved = root / "saved.vsh";
    // Saving writes the source text unchanged, profile line included.
    EXPECT_NE(SaveResourceAs(&v->resource, saved.string().c_str()), 0u);
    std::ifstream in(saved, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "//profile vs_2_0\nvoid main(){}\n");

    // Two removals, because the shared open raised usecount to 2. The list is empty only after
    // both.
    RemoveResource(&v->resource);
    RemoveResource(&v->resource);
    RemoveResource(&f->resource);
    EXPECT_EQ(CountListEntries(Vertex()), 0u);
}

TEST_F(ProgramTest, CodeKindsAreCopiedWithoutTheBuilder)
{
    Write("vs_1_1", "ready.vp", "void main(){ gl_Position = ftransform(); }\n");
    T_GPU_PROGRAM *v = OpenProgram(Vertex(), "ready.vp");
    ASSERT_NE(v, nullptr);
    // Set by hand before the lock: the kind decides whether the text goes to the builder or is
    // taken as finished code, and a lock of this kind just copies it.
    v->kind = GPK_VP_2_0;
    ASSERT_EQ(LockResource(&v->resource), 1u);
    ASSERT_NE(v->code.text, nullptr);
    // Must hold before the memcmp, which reads source.size bytes from both buffers.
    ASSERT_EQ(v->code.size, v->source.size);
    EXPECT_EQ(std::memcmp(v->code.text, v->source.text, v->source.size), 0) << "a byte copy";
    EXPECT_NE(v->code.text, v->source.text);
    EXPECT_EQ(v->device.shader, nullptr) << "no shader without RF_OPTION8";
    UnlockResource(&v->resource);
    EXPECT_NE(v->code.text, nullptr) << "a vertex program keeps its code";
    RemoveResource(&v->resource);
}

TEST_F(ProgramTest, FragmentUnlockFreesTheCodeAndLockBuildsItAgain)
{
    // RF_OPTION8 asks the lock for a shader object, and that needs an open device.
    DeviceTest::Open();
    Write("ps_1_3", "split.psh", SPLIT_FRAGMENT);
    T_GPU_PROGRAM *f = OpenProgram(Fragment(), "split", RF_OPTION8);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, uint32_t(GPK_PS_1_3));
    // The second round shows that a lock after an unlock builds again from the source text, which
    // the unlock leaves in place.
    for (int round = 0; round < 2; round++) {
        ASSERT_EQ(LockResource(&f->resource), 1u) << round;
        ASSERT_NE(f->code.text, nullptr);
        EXPECT_STREQ(f->code.text, SPLIT_FRAGMENT);
        EXPECT_NE(f->device.shader, nullptr);
        // The device part points at the program's own code and not at a copy, so the two have to
        // be dropped together when the code is freed.
        EXPECT_EQ(f->device.code, f->code.text);
        UnlockResource(&f->resource);
        EXPECT_EQ(f->code.text, nullptr) << round;
        EXPECT_EQ(f->device.shader, nullptr);
    }
    RemoveResource(&f->resource);
}

TEST_F(ProgramTest, FailedLocksRemoveTheProgramAndLeaveError2)
{
    DeviceTest::Open();
    Write("ps_1_3", "nomain.psh", "#version 120\n");
    // Below vertex shader 1.1 the device refuses the shader.
    Write("vs_1_1", "flat.vsh", FLAT_VERTEX);

    // vs is the vertex shader version the device reports for that case, and removed says whether
    // the lock is expected to fail. The last two rows differ only in RF_OPTION8, which shows that
    // 0x100 matters just when a shader is made.
    struct Case { bool vertex; const char *name; uint16_t flags; uint32_t vs; bool removed; const char *why; };
    const Case cases[] = {
        {false, "nomain", 0, 0x101, true, "the build fails"},
        {true, "flat", RF_OPTION8, 0x100, true, "the shader cannot be made"},
        {true, "flat", 0, 0x100, false, "no shader asked: the build alone succeeds"},
    };
    for (const Case &c : cases) {
        t_List *list = c.vertex ? Vertex() : Fragment();
        _PillState.caps.vertexshaderversion = 0xFFFE0000 | c.vs;
        T_GPU_PROGRAM *p = OpenProgram(list, c.name, c.flags);
        ASSERT_NE(p, nullptr) << c.why;
        // The case before may have left 2 here, which would hide a lock that sets nothing.
        _ExecBase.lastfileerror = 0;
        // After a 0 the program is already off the list, so p must not be used again. That is why
        // the removal below is limited to the cases that succeed.
        const uintptr_t locked = LockResource(&p->resource);
        EXPECT_EQ(locked, c.removed ? 0u : 1u) << c.why;
        EXPECT_EQ(_ExecBase.lastfileerror, c.removed ? 2u : 0u) << c.why;
        EXPECT_EQ(CountListEntries(list), c.removed ? 0u : 1u) << c.why;
        if (!c.removed) {
            RemoveResource(&p->resource);
        }
    }
}

// ---- on llvmpipe ---------------------------------------------------------------------------------

class GlProgramTest : public ProgramTest {
protected:
    // Calls Start directly and not ProgramTest::SetUp, which would start everything on the
    // recording back-end. The skip returns from SetUp before anything is created.
    void SetUp() override
    {
        if (NoVideo()) {
            GTEST_SKIP() << kNoVideo;
        }
        Start(gpu::Backend::Gl);
        DeviceTest::Open();
        SetClip(0, 0, 640, 480);
    }
    // Draws a full-screen quad with the pair and reads row 10: 'r', 'b' or '?' per pixel.
    std::string Draw(T_GPU_PROGRAM *v, T_GPU_PROGRAM *f)
    {
        // Must match the vertex format set below: four floats of position, then the diffuse
        // colour, 20 bytes without padding.
        struct Vertex { float x, y, z, rhw; uint32_t colour; };
        // Pixel centres sit on whole coordinates in this vertex format, so a quad from -0.5 to
        // 639.5 and 479.5 covers the 640 x 480 screen exactly.
        const Vertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFF0000}, {639.5f, -0.5f, 0, 1, 0xFFFF0000},
                                {639.5f, 479.5f, 0, 1, 0xFFFF0000}, {-0.5f, 479.5f, 0, 1, 0xFFFF0000}};
        // Goes to constant 0, the pc[0] that SPLIT_FRAGMENT uses from column 32 on.
        const float blue[4] = {0, 0, 1, 1};
        ClearScreen(0xFF000000);
        SetVertexProgram(v->device.shader);
        SetFragmentProgram(f->device.shader);
        SetFragmentProgramConstant(0, blue, 1);
        Dev()->SetFVF(gpu::FVF_XYZRHW | gpu::FVF_DIFFUSE);
        EXPECT_EQ(BeginScene(), 1);
        Dev()->DrawPrimitiveUP(gpu::PT_TRIANGLEFAN, 2, quad, sizeof(Vertex));
        EndScene();
        // Unset before returning, so that neither shader is still current when the caller lets the
        // device go.
        SetVertexProgram(nullptr);
        SetFragmentProgram(nullptr);
        std::vector<uint32_t> row(64);
        EXPECT_EQ(Dev()->ReadBackBuffer(0, 10, 64, 1, row.data(), 64 * 4), gpu::OK);
        std::string s;
        for (uint32_t c : row) {
            // Alpha is masked off. Red is the quad's own colour and blue the constant; a '?' means
            // the pixel came from neither, such as the black of the clear.
            s += (c & 0xFFFFFF) == 0xFF0000 ? 'r' : (c & 0xFFFFFF) == 0x0000FF ? 'b' : '?';
        }
        return s;
    }
};

TEST_F(GlProgramTest, APairDrawsAndComesBackAfterALoss)
{
    Write("vs_1_1", "flat.vsh", FLAT_VERTEX);
    Write("ps_1_3", "split.psh", SPLIT_FRAGMENT);
    // RF_LOCKONADD locks during the open, so the shaders checked below exist without a
    // LockResource call.
    T_GPU_PROGRAM *v = OpenProgram(Vertex(), "flat", RF_OPTION8 | RF_LOCKONADD);
    T_GPU_PROGRAM *f = OpenProgram(Fragment(), "split", RF_OPTION8 | RF_LOCKONADD);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(v->device.shader, nullptr);
    ASSERT_NE(f->device.shader, nullptr);
    // The split falls at x = 32 and fragment centres lie on halves: column 31 is sampled at 31.5
    // and stays red, column 32 at 32.5 and turns blue.
    const std::string expected = std::string(32, 'r') + std::string(32, 'b');
    EXPECT_EQ(Draw(v, f), expected);

    // The loss shows first as a failed present. Deactivating the adaptor then releases the device
    // objects, while the program records and their source texts stay, so v and f remain usable.
    Dev()->SimulateDeviceLoss(1);
    EXPECT_FALSE(PresentScreen());
    ASSERT_TRUE(SetAdaptorActive(0, false));
    EXPECT_EQ(v->device.shader, nullptr) << "released with the device";
    EXPECT_EQ(f->device.shader, nullptr);
    EXPECT_EQ(f->code.text, nullptr);
    EXPECT_NE(v->source.text, nullptr) << "the texts stay loaded";
    bool restored = false;
    // Reactivation may fail while the device still counts as lost, so it is tried up to three
    // times and stops at the first success.
    for (int tries = 0; tries < 3 && !restored; tries++) {
        restored = SetAdaptorActive(0, true);
    }
    ASSERT_TRUE(restored);
    // The test locks nothing here; reactivating the adaptor alone has to bring both shaders back.
    ASSERT_NE(v->device.shader, nullptr) << "made again";
    ASSERT_NE(f->device.shader, nullptr);
    EXPECT_EQ(Draw(v, f), expected);
}

TEST_F(GlProgramTest, ABrokenProgramIsRefusedByTheDriverWithoutACrash)
{
    // The text has a main, unlike nomain.psh, so the refusal comes when the driver compiles the
    // undeclared name. With RF_LOCKONADD that failure turns the open itself into null.
    Write("ps_1_3", "broken.psh", "#version 120\nvoid main() { gl_FragColor = vec4(undeclaredthing); }\n");
    EXPECT_EQ(OpenProgram(Fragment(), "broken", RF_OPTION8 | RF_LOCKONADD), nullptr);
    EXPECT_EQ(_ExecBase.lastfileerror, 2u);
    EXPECT_EQ(CountListEntries(Fragment()), 0u);
}

}  // namespace
