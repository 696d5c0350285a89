// The GPU program slots: the name table and the slot of a table, loading complete pairs
// by name from the program folders, the device's program versions, the shader model
// switch, and the flags that pick a pair.
#include <fstream>
#include "vision_fixture.h"
#include "limner/programs.h"

namespace {

using namespace visiontest;

// The same minimal text goes into every program file whatever its folder, so a file under vs_2_0
// also carries the vs_1_1 line. The tests tell programs apart by name and folder only.
const char *const kVertex =
    "//profile vs_1_1\n#version 120\nvoid main() { gl_Position = ftransform(); }\n";
const char *const kFragment =
    "//profile ps_1_3\n#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n";

class ProgramSlotTest : public VisionTest {
protected:
    void Write(const std::string &folder, const std::string &name)
    {
        // The first letter of the name chooses both the extension and the text. The folder is not
        // checked against it, so the caller has to pass a vertex folder with a VP_ name and a
        // fragment folder with an FP_ name.
        const bool vertex = name[0] == 'V';
        const fs::path p = root / "System" / "Resources" / "Programs" / folder / (name + (vertex ? ".vsh" : ".psh"));
        exectest::Write(p, vertex ? kVertex : kFragment);
    }
    static void Caps(uint32_t vs, uint32_t ps)
    {
        // Direct3D version words carry 0xFFFE for vertex and 0xFFFF for pixel shaders in the high
        // half, then major and minor bytes. 0x101 thus becomes 0xFFFE0101, version 1.1.
        _PillState.caps.vertexshaderversion = 0xFFFE0000 | vs;
        _PillState.caps.pixelshaderversion = 0xFFFF0000 | ps;
    }
    static void Reload()
    {
        // Freeing first makes each load start from empty slots, so programs of an earlier case are
        // not counted again.
        FreeSceneGPUPrograms();
        LoadSceneGPUPrograms();
    }
    static uint32_t FilledSlots()
    {
        uint32_t n = 0;
        // Only the scene slots are counted. The shadow programs are held in arrays of their own.
        for (T_GPU_PROGRAM *p : _ScenePrograms.slots) {
            n += p != nullptr ? 1 : 0;
        }
        return n;
    }
    static std::string Name(uint32_t slot)
    {
        const char *name = GetSceneProgramName(slot);
        // A slot without a program has a null name, which becomes an empty string so that the
        // table of cases can list it.
        return name != nullptr ? name : "";
    }
};

TEST_F(ProgramSlotTest, SlotsAndNamesFollowTheTable)
{
    struct Case { uint32_t specular, bump, env; bool frozen, shadow; uint32_t slot; const char *vp, *fp; const char *why; };
    // The expected slot is 2 for specular, plus 4 for bump, plus the environment index, plus 40
    // for frozen and 80 for shadow. The last case is 2 + 4 + 32 + 40 + 80 = 158. A pair number is
    // the slot halved, here 79.
    const Case cases[] = {
        {0, 0, 0, false, false, 0, "VP_tad", "FP_tad", "plain"},
        {1, 0, 0, false, false, 2, "VP_tads", "FP_tads", "specular"},
        {0, 1, 0, false, false, 4, "VP_tb", "FP_tb", "bump"},
        {1, 1, 0, false, false, 6, "VP_tbs", "FP_tbs", "bump and specular"},
        {0, 0, 8, false, false, 8, "VP_tadsr", "FP_tadsr", "static planar map"},
        {0, 0, 16, false, false, 16, "VP_tadsrd", "FP_tadsr", "dynamic planar map keeps the static fragment"},
        {0, 1, 16, false, false, 20, "VP_tadsrdb", "FP_tadsrb", "dynamic planar map with bump"},
        {0, 0, 24, false, false, 24, "VP_tadscr", "FP_tadscr", "static cube map"},
        {0, 1, 24, false, false, 28, "", "", "cube map with bump has no program"},
        {1, 0, 32, false, false, 34, "VP_tadscrd", "FP_tadscr", "dynamic cube map"},
        {0, 0, 0, true, false, 40, "VP_tad", "FP_tad", "frozen repeats the first group"},
        {0, 0, 0, false, true, 80, "VP_stad", "FP_stad", "shadow-receiving"},
        {1, 1, 0, false, true, 86, "VP_tbs", "FP_tbs", "pair 43 keeps its unshadowed names"},
        {1, 1, 0, true, true, 126, "VP_tbs", "FP_tbs", "pair 63 too"},
        {0, 0, 16, false, true, 96, "VP_stadsrd", "FP_stadsr", "shadowed dynamic planar"},
        {1, 1, 32, false, true, 118, "", "", "pair 59 is empty"},
        {1, 1, 32, true, true, 158, "VP_stadscrd", "FP_tadscr", "pair 79 takes the unshadowed fragment"},
    };
    for (const Case &c : cases) {
        const uint32_t slot = CalcSceneProgramSlot(c.specular, c.bump, c.env, c.frozen, c.shadow);
        EXPECT_EQ(slot, c.slot) << c.why;
        // The even slot of a pair holds the vertex program and the odd one after it the fragment
        // program.
        EXPECT_EQ(Name(slot), c.vp) << c.why;
        EXPECT_EQ(Name(slot + 1), c.fp) << c.why;
    }
    // Shadow programs have their own index, and the second argument chooses vertex or fragment.
    // Index 6 is past the last name and gives null.
    EXPECT_STREQ(GetShadowProgramName(0, true), "VP_shadow_map");
    EXPECT_STREQ(GetShadowProgramName(3, false), "FP_shadow_sky2_sun_proj");
    EXPECT_STREQ(GetShadowProgramName(5, true), "VP_render_to_texture");
    EXPECT_EQ(GetShadowProgramName(6, true), nullptr);
}

TEST_F(ProgramSlotTest, OnlyCompletePairsLoad)
{
    Write("vs_1_1", "VP_tad");
    Write("ps_1_3", "FP_tad");
    Write("vs_1_1", "VP_tads");      // its fragment program is missing
    Write("vs_1_1", "VP_shadow_map");
    Write("ps_1_3", "FP_shadow_map");
    // The versions have to be set before the load, since a device that reports too low a version
    // gets no programs at all.
    Caps(0x101, 0x103);
    Reload();
    EXPECT_NE(_ScenePrograms.slots[0], nullptr);
    EXPECT_NE(_ScenePrograms.slots[1], nullptr);
    EXPECT_STREQ(_ScenePrograms.slots[0]->resource.node.name, "VP_tad");
    EXPECT_EQ(_ScenePrograms.slots[2], nullptr) << "a missing fragment file empties its pair";
    EXPECT_EQ(_ScenePrograms.slots[3], nullptr);
    EXPECT_NE(_ScenePrograms.shadowvertex[0], nullptr);
    EXPECT_NE(_ScenePrograms.shadowfragment[0], nullptr);
    EXPECT_NE(_ScenePrograms.slots[0]->device.shader, nullptr) << "opened locked, with its shader";
    // The two left are VP_tad and VP_shadow_map. VP_tad also serves its frozen twin in slot 40 and
    // still counts once, so slots can share a program.
    EXPECT_EQ(CountListEntries(&_LimnerBase.display->vertexprograms), 2u) << "the lone vertex program is released";

    FreeSceneGPUPrograms();
    EXPECT_EQ(FilledSlots(), 0u);
    EXPECT_EQ(CountListEntries(&_LimnerBase.display->vertexprograms), 0u);
    EXPECT_EQ(CountListEntries(&_LimnerBase.display->fragmentprograms), 0u);
}

TEST_F(ProgramSlotTest, TheDeviceVersionsGateTheLoad)
{
    Write("vs_1_1", "VP_tad");
    Write("ps_1_3", "FP_tad");
    struct Case { uint32_t vs, ps; uint32_t filled; const char *why; };
    const Case cases[] = {
        {0x000, 0x103, 0, "below vertex programs 1.0 nothing loads"},
        {0x101, 0x000, 0, "vertex programs without fragment programs leave every pair empty"},
        {0x101, 0x103, 4, "both: the pair, and its frozen twin (pairs 20-39 repeat 0-19)"},
    };
    // The cases run in turn on the same files, so only the reported versions change between them.
    // The four filled slots of the last case are 0 and 1 with their twins 40 and 41.
    for (const Case &c : cases) {
        Caps(c.vs, c.ps);
        Reload();
        EXPECT_EQ(FilledSlots(), c.filled) << c.why;
        if (c.filled == 0) {
            // A vertex program may be opened before its partner turns out to be unavailable. It
            // must not stay in the display's list once its pair is left empty.
            EXPECT_EQ(CountListEntries(&_LimnerBase.display->vertexprograms), 0u) << c.why;
        }
    }
    FreeSceneGPUPrograms();
}

TEST_F(ProgramSlotTest, ShaderModelClampsAndARepeatDoesNothing)
{
    Write("vs_2_0", "VP_tad");
    Write("ps_2_0", "FP_tad");
    Caps(0x200, 0x200);
    SetShaderModel(5);
    EXPECT_EQ(GetShaderModel(), 2u) << "5 is taken as 2";
    EXPECT_STREQ(GetResourceHandler(RT_VERTEX_PROGRAMS)->folder.text, "Resources\\Programs\\vs_2_0\\");
    ASSERT_NE(_ScenePrograms.slots[0], nullptr) << "loaded from the 2.0 folders";
    T_GPU_PROGRAM *loaded = _ScenePrograms.slots[0];

    Caps(0x101, 0x103);
    // The request is compared after clamping: 5 was applied as 2, so asking for 2 is a repeat. The
    // lowered versions therefore go unnoticed, and the programs and the folder stay as they were.
    SetShaderModel(2);
    EXPECT_EQ(_ScenePrograms.slots[0], loaded) << "the model last applied: nothing happens";
    EXPECT_STREQ(GetResourceHandler(RT_VERTEX_PROGRAMS)->folder.text, "Resources\\Programs\\vs_2_0\\");

    SetShaderModel(0);
    EXPECT_EQ(GetShaderModel(), 0u);
    EXPECT_EQ(FilledSlots(), 0u) << "model 0 empties every slot";

    // The step through model 0 is what makes this request a change. Only now are the new versions
    // looked at, and they bring the requested 2 down to 1.
    SetShaderModel(2);
    EXPECT_EQ(GetShaderModel(), 1u) << "GL's 1.1 and 1.3 select the 1.x folders";
    EXPECT_STREQ(GetResourceHandler(RT_FRAGMENT_PROGRAMS)->folder.text, "Resources\\Programs\\ps_1_3\\");
    EXPECT_EQ(FilledSlots(), 0u) << "no programs in the 1.x folders";
}

TEST_F(ProgramSlotTest, MaterialFlagsAndEnvIndex)
{
    struct Case { uint16_t strength; float specular; uint32_t mode, caps; uint32_t spec, bump; const char *why; };
    // Specular needs both a strength and a colour. Bump needs a mode together with its own
    // capability bit: 0x50 goes with 0x200000 and 0x20 with 0x800000, and the wrong bit does not
    // help. Mode 0x31 contains bit 0x20 and is still no bump, so testing that bit alone would be
    // wrong.
    const Case cases[] = {
        {0, 255, 0, 0, 0, 0, "no strength"},
        {10, 0, 0, 0, 0, 0, "black specular colour"},
        {10, 1, 0, 0, 1, 0, "strength and colour"},
        {0, 0, 0x50, 0x200000, 0, 1, "bump environment with the caps"},
        {0, 0, 0x50, 0, 0, 0, "bump environment without the caps"},
        {0, 0, 0x10, 0x200000, 0, 0, "0x10 alone is no bump"},
        {0, 0, 0x20, 0x800000, 0, 1, "dot product 3 with the caps"},
        {0, 0, 0x20, 0x200000, 0, 0, "dot product 3 without"},
        {0, 0, 0x31, 0x800000, 0, 0, "two textures multiplied (a light map) is no bump"},
    };
    for (const Case &c : cases) {
        T_MATERIAL m = {};
        m.specularstrength = c.strength;
        // Only one of the colour channels is set, which shows that a single non-zero channel is
        // enough.
        m.specular[1] = c.specular;
        m.mode = c.mode;
        _PillState.caps.textureopcaps = c.caps;
        CalcMaterialProgramFlags(&m);
        EXPECT_EQ(m.specularprogram, c.spec) << c.why;
        EXPECT_EQ(m.bumpprogram, c.bump) << c.why;
    }
    struct Env { uint32_t flags; uint8_t index; };
    // The index starts at 8, gains 8 when flag 0x80000 is missing and 16 when flag 0x20 is set. So
    // 0x80020 gives 8 + 16 = 24 and 0x20 gives 8 + 8 + 16 = 32. These are the environment values
    // that CalcSceneProgramSlot adds to the slot.
    const Env envs[] = {{0x80000, 8}, {0, 16}, {0x80020, 24}, {0x20, 32}};
    for (const Env &e : envs) {
        T_TEXTURE t = {};
        t.flags = e.flags;
        EXPECT_EQ(SetEnvTextureProgramIndex(&t), e.index) << e.flags;
    }
}


// A material's device ambient is lifted only without a shader model: a change of model
// colours the open scenes' materials again, so the fixed path never draws the other's.
class ShaderModelSceneTest : public VisionSceneTest {};

TEST_F(ShaderModelSceneTest, AChangeOfModelColoursTheOpenScenesMaterials)
{
    _PillState.caps.vertexshaderversion = 0xFFFE0101;
    _PillState.caps.pixelshaderversion = 0xFFFF0103;
    SetShaderModel(1);
    ASSERT_EQ(GetShaderModel(), 1u);
    T_MATERIAL init = {};
    SetDefaultMaterialParams(&init);
    init.ambient[0] = init.ambient[1] = init.ambient[2] = 0.2f;
    auto *m = reinterpret_cast<T_MATERIAL *>(CreateResource(&scene->materials, "Paint", &init, 0));
    ASSERT_NE(m, nullptr);
    // The colours are updated by hand only this once. After each later change of model the test
    // makes no such call, so the new values must come from SetShaderModel.
    UpdateMaterialColours(m);
    EXPECT_FLOAT_EQ(m->device[4], 0.2f) << "the programs' colours";
    SetShaderModel(0);
    EXPECT_FLOAT_EQ(m->device[4], 0.2f + MATERIAL_AMBIENT_LIFT) << "lifted for the fixed path";
    SetShaderModel(1);
    // Getting exactly 0.2 again shows that the lift is worked out from the material's own ambient
    // each time and does not build up in the device colours.
    EXPECT_FLOAT_EQ(m->device[4], 0.2f) << "and back";
    SetShaderModel(0);
}

}  // namespace
