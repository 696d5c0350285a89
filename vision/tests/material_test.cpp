// Materials: the mode words that maps and colours give, the mix factor, colours, the
// lookup textures and the shared normalisation cube, re-applying a material to tables,
// advert statistics and the ".mat" type that has no file layout.
#include <cmath>
#include <string>
#include <vector>
#include "limner/devres.h"
#include "limner/display.h"
#include "vision_fixture.h"

namespace {

using namespace visiontest;

// Most tests work on a material on the stack. Lookups and cubes made for such a material are real
// resources that nothing else releases, so those tests remove them themselves; materials created
// in the scene's list go with the scene.
class MaterialTest : public VisionSceneTest {
protected:
    // Only the flags of these textures matter to the mode calculation, so they have no pixels and
    // no device texture. They are members of the fixture and not resources, and must never be
    // released as such.
    T_TEXTURE plain = {}, alpha = {}, hard = {}, cube = {};

    void SetUp() override
    {
        VisionSceneTest::SetUp();
        alpha.flags = TEXF_ALPHA;
        hard.flags = TEXF_ALPHA | TEXF_HARD_ALPHA;
        cube.flags = TEXF_CUBEMAP;
    }
    void TearDown() override
    {
        // The capabilities are global and several tests change them, so they go back to none for
        // the next test.
        _PillState.caps.textureopcaps = 0;
        VisionSceneTest::TearDown();
    }
    static T_MATERIAL Default()
    {
        // Zeroed first, so map slots, stages and counts start empty whatever the defaults
        // themselves fill in.
        T_MATERIAL m = {};
        SetDefaultMaterialParams(&m);
        return m;
    }
    static uint32_t CountTextures(const char *name)
    {
        uint32_t n = 0;
        for (t_Node *node = _LimnerBase.display->textures.head; node->succ != nullptr; node = node->succ) {
            // Nodes without a name are passed over, because building a std::string from null is
            // undefined.
            n += node->name != nullptr && std::string(node->name) == name ? 1 : 0;
        }
        return n;
    }
    static uint32_t Texel(const T_TEXTURE *t, uint32_t x, uint32_t y)
    {
        // Texels are 32-bit words stored row by row. The row is widened to size_t before the
        // multiplication.
        return reinterpret_cast<const uint32_t *>(t->data)[size_t(y) * t->width + x];
    }
};

TEST_F(MaterialTest, DefaultsAreTheDesignedOnes)
{
    const T_MATERIAL m = Default();
    EXPECT_EQ(m.mode, 0x80400100u);
    EXPECT_EQ(m.shininess, 100);
    EXPECT_EQ(m.alpha, 255);
    // The default colours are on a scale of 0 to 255, so a light grey diffuse is 200, whereas a
    // colour material further down is on a scale of 0 to 1.
    EXPECT_FLOAT_EQ(m.ambient[0], 55.0f);
    EXPECT_FLOAT_EQ(m.device[1], 200.0f);
    EXPECT_FLOAT_EQ(m.specular[2], 255.0f);
    EXPECT_FLOAT_EQ(m.words[0], 1.0f);
    EXPECT_EQ(m.amounts[5], 100);
    EXPECT_EQ(m.stagecount, 0);
    EXPECT_EQ(m.specularprogram, 0u);
}

TEST_F(MaterialTest, SetMaterialMapGivesTheDesignedWordPerSlot)
{
    struct Case {
        const char *what;
        uint32_t start;         // mode before
        uint32_t slot;
        T_TEXTURE *texture;
        bool withmap0;
        uint32_t mode;
        uint8_t stages;
    };
    // The kind of mapping shows in the low byte: a bump map on a textured material turns 0x11 into
    // 0x21 with two stages, and an environment over that gives 0x51 with three. A stage count of 0
    // is what the default material starts with.
    const std::vector<Case> cases = {
        {"texture map", 0x80400100, 0, &plain, false, 0x80400111, 1},
        {"texture map drops translucency", 0xE0400162, 0, &plain, false, 0x80400111, 1},
        {"opacity without texture", 0x80400171, 2, &plain, false, 0x80400100, 0},
        {"opacity with texture", 0x80400111, 2, &plain, true, 0x80400111, 0},
        {"bump", 0x80400111, 4, &plain, true, 0x80400121, 2},
        {"bump on bump environment", 0x80400151, 4, &plain, true, 0x80400151, 0},
        {"flat environment", 0x80400111, 5, &plain, true, 0xE0400141, 2},
        {"cube environment", 0xE0400111, 5, &cube, true, 0x80400141, 2},
        {"environment over bump", 0x80400121, 5, &cube, true, 0xA0400151, 3},
        {"normalisation", 0x80400111, 1, &plain, true, 0x80400100, 0},
        {"lookup", 0x80400111, 3, &plain, true, 0x80400100, 0},
    };
    for (const Case &c : cases) {
        T_MATERIAL m = Default();
        m.mode = c.start;
        if (c.withmap0) {
            // Slot 0 is filled directly and not through SetMaterialMap, so its bit stays clear and
            // the mask checked below holds only the slot under test.
            m.maps[0] = &plain;
        }
        SetMaterialMap(&m, c.texture, c.slot);
        EXPECT_EQ(m.mode, c.mode) << c.what;
        EXPECT_EQ(m.stagecount, c.stages) << c.what;
        EXPECT_EQ(m.maps[c.slot], c.texture) << c.what;
        EXPECT_EQ(m.mapmask, 1u << c.slot) << c.what;
    }
}

TEST_F(MaterialTest, EnvironmentMapsTakeTheirStages)
{
    T_MATERIAL m = Default();
    SetMaterialMap(&m, &plain, 0);
    SetMaterialMap(&m, &alpha, 4);
    SetMaterialMap(&m, &cube, 5);
    // The stages are packed in the order texture, bump, environment, and so differ from the slot
    // numbers 0, 4 and 5.
    EXPECT_EQ(m.stages[0], &plain);
    EXPECT_EQ(m.stages[1], &alpha);
    EXPECT_EQ(m.stages[2], &cube);
    // The call marks the texture itself, not just the material, so other materials using this cube
    // see the flag too.
    EXPECT_TRUE(cube.flags & TEXF_STATIC_ENV);
    // Slots 0, 4 and 5 give 0x01 + 0x10 + 0x20 = 0x31.
    EXPECT_EQ(m.mapmask, 0x31u);
}

TEST_F(MaterialTest, CalcMaterialModeGivesTheDesignedWord)
{
    struct Case {
        const char *what;
        uint32_t start;
        uint8_t alpha;
        T_TEXTURE *map0;
        bool opacity, twosided;
        uint16_t strength;
        uint32_t caps;
        uint32_t mode;
        uint8_t stages;
    };
    // Bits left over from earlier settings must go: 0x8060B100 loses 0x0020B000 and ends as
    // 0x80400100. Specular strength sets 0x00200000 again. The last two rows start from the same
    // word, and only the device's bump environment capability decides between 0x151 with three
    // stages and 0x152.
    const std::vector<Case> cases = {
        {"opaque", 0x80400100, 255, nullptr, false, false, 0, 0, 0x80400100, 0},
        {"opaque, old blend cleared", 0x8060B100, 255, nullptr, false, false, 0, 0, 0x80400100, 0},
        {"opaque, alpha texture", 0x80400100, 255, &alpha, false, false, 0, 0, 0x80401100, 0},
        {"translucent", 0x80400100, 128, nullptr, false, false, 0, 0, 0x8040A900, 0},
        {"translucent, alpha texture", 0x80400100, 128, &alpha, false, false, 0, 0, 0x8040B100, 0},
        {"translucent, hard alpha texture", 0x80400100, 128, &hard, false, false, 0, 0, 0x80411100, 0},
        {"opacity-mapped", 0x80400100, 255, nullptr, true, false, 0, 0, 0x8040A900, 0},
        {"two-sided translucent", 0x80400100, 128, nullptr, false, true, 0, 0, 0x8040C900, 0},
        {"specular, untextured", 0x80400100, 255, nullptr, false, false, 50, 0, 0x80600100, 0},
        {"bump environment, caps", 0x80400151, 255, &plain, false, false, 50, TEXOPCAPS_BUMPENV, 0xA0600151, 3},
        {"environment, no caps", 0x80400151, 255, &plain, false, false, 50, 0, 0x80600152, 0},
    };
    for (const Case &c : cases) {
        _PillState.caps.textureopcaps = c.caps;
        T_MATERIAL m = Default();
        m.mode = c.start;
        m.alpha = c.alpha;
        m.maps[0] = c.map0;
        m.maps[2] = c.opacity ? &plain : nullptr;
        // The 0x40 bit of the starting word marks the environment modes, so the two rows beginning
        // with 0x151 get a cube and the others do not.
        m.maps[5] = (c.start & 0x40) ? &cube : nullptr;
        m.twosided = c.twosided ? 1 : 0;
        m.specularstrength = c.strength;
        CalcMaterialMode(&m);
        EXPECT_EQ(m.mode, c.mode) << c.what;
        EXPECT_EQ(m.stagecount, c.stages) << c.what;
        // Any strength above zero selects program 1; the value itself does not matter.
        EXPECT_EQ(m.specularprogram, c.strength != 0 ? 1u : 0u) << c.what;
    }
}

TEST_F(MaterialTest, SpecularBumpWithAndWithoutDot3)
{
    struct Case { uint32_t caps; uint32_t bumpprogram; bool normalize; };
    // With dot product support the bump program does the work and no normalisation cube is needed.
    // Without it there is no bump program, and a cube has to be made instead.
    for (const Case &c : {Case{TEXOPCAPS_DOT3, 1, false}, Case{0, 0, true}}) {
        _PillState.caps.textureopcaps = c.caps;
        T_MATERIAL m = Default();
        SetMaterialMap(&m, &plain, 0);
        SetMaterialMap(&m, &alpha, 4);
        m.specularstrength = 40;
        CalcMaterialMode(&m);
        // Mode and stage count are the same in both cases, so only the bump program and maps[1]
        // tell the two ways apart.
        EXPECT_EQ(m.mode, 0x80600122u) << c.caps;
        EXPECT_EQ(m.stagecount, 4) << c.caps;
        EXPECT_EQ(m.bumpprogram, c.bumpprogram) << c.caps;
        ASSERT_NE(m.maps[3], nullptr) << c.caps;
        EXPECT_STREQ(m.maps[3]->resource.node.name, "ParamLighting");
        EXPECT_EQ(m.stages[3], m.maps[3]);
        EXPECT_EQ(m.maps[1] != nullptr, c.normalize) << c.caps;
        // The lookup is removed here because the material on the stack will not let go of it. The
        // cube exists only in the case without the capability.
        RemoveResource(&m.maps[3]->resource);
        if (m.maps[1] != nullptr) {
            RemoveResource(&m.maps[1]->resource);
        }
    }
}

TEST_F(MaterialTest, SpecularTextureUsesTheSharedNormalisationCube)
{
    T_MATERIAL *made[2] = {};
    // The loop variable is a reference to the pointer, so each material created is stored in the
    // array for the comparison after the loop.
    for (T_MATERIAL *&m : made) {
        T_MATERIAL init = Default();
        init.specularstrength = 30;
        m = reinterpret_cast<T_MATERIAL *>(CreateResource(&scene->materials, "Shiny", &init, 0));
        ASSERT_NE(m, nullptr);
        SetMaterialMap(m, &plain, 0);
        CalcMaterialMode(m);
        m->maps[0] = nullptr;      // the stack texture is not a resource
        EXPECT_EQ(m->mode, 0x80600112u);
        EXPECT_EQ(m->stagecount, 4);
        ASSERT_NE(m->maps[1], nullptr);
        // The cube goes on stage 2 here, and the lookup raises the count to 4.
        EXPECT_EQ(m->stages[2], m->maps[1]);
        EXPECT_STREQ(m->maps[3]->resource.node.name, "ParamSpecular");
        // Without a bump map the lookup needs only one row.
        EXPECT_EQ(m->maps[3]->height, 1);
    }
    // Both the pointers and the number of textures of that name are checked, so a second cube that
    // no material refers to would be noticed too.
    EXPECT_EQ(made[0]->maps[1], made[1]->maps[1]);
    EXPECT_EQ(CountTextures("NormalizeMap"), 1u);
    EXPECT_TRUE(made[0]->maps[1]->flags & TEXF_CUBEMAP);
}

TEST_F(MaterialTest, NormalisationCubeHoldsUnitVectorsAtFaceCentres)
{
    T_MATERIAL m = Default();
    SetMaterialMap(&m, &plain, 0);
    CalcMaterialMode(&m);       // no specular: the cube goes on stage 2
    ASSERT_NE(m.maps[1], nullptr);
    EXPECT_EQ(m.stagecount, 3);
    const T_TEXTURE *t = m.maps[1];
    const uint32_t w = t->width, h = t->height;
    const auto *texels = reinterpret_cast<const uint32_t *>(t->data);
    for (uint32_t face = 0; face < 6; face++) {
        // The six faces lie side by side, so a full row is 6 x w texels while the texture's width
        // is that of one face. The index picks row h / 2, then the middle column of the face.
        const uint32_t c = texels[size_t(h / 2) * w * 6 + size_t(face) * w + w / 2];
        // Each byte maps 0 to 255 onto -1 to 1: 255 gives 1, and 128 gives about 0.004, the
        // nearest a byte comes to zero.
        const float v[3] = {float((c >> 16) & 0xFF) / 127.5f - 1.0f, float((c >> 8) & 0xFF) / 127.5f - 1.0f,
                            float(c & 0xFF) / 127.5f - 1.0f};
        // A byte step is 1 / 127.5, about 0.008, so the length can miss 1 slightly; the tolerance
        // covers that rounding.
        EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 1.0f, 0.02f) << face;
    }
    RemoveResource(&m.maps[1]->resource);
}

TEST_F(MaterialTest, TheNormalisationCubeIsMadeOnceAndHeldUntilCloseVision)
{
    // The cube is a constant of the device: a material opened after the last one let go of
    // it finds the same texture, and closing the module lets go of the module's hold.
    const T_TEXTURE *first = nullptr;
    // Each round is a new material that takes the cube and lets go of it again, so the second one
    // shows whether the cube outlived the first.
    for (int round = 0; round < 2; round++) {
        T_MATERIAL m = Default();
        SetMaterialMap(&m, &plain, 0);
        CalcMaterialMode(&m);
        ASSERT_NE(m.maps[1], nullptr) << round;
        if (first == nullptr) {
            first = m.maps[1];
        }
        EXPECT_EQ(m.maps[1], first) << "made again in round " << round;
        EXPECT_EQ(m.maps[1]->resource.usecount, 2u) << "the material's use and the module's hold";
        // This gives up the material's use alone. The count drops from 2 to 1, so the texture
        // stays in the display's list.
        RemoveResource(&m.maps[1]->resource);
        EXPECT_EQ(CountTextures("NormalizeMap"), 1u) << "kept after its material went";
    }
    // With the material's use already gone, the module's hold is the last one, and releasing it
    // removes the texture.
    ReleaseNormalizeMap();
    EXPECT_EQ(CountTextures("NormalizeMap"), 0u);
    ReleaseNormalizeMap();   // a second release finds nothing to let go of
}

TEST_F(MaterialTest, LookupTexturesHoldTheDesignedValues)
{
    ASSERT_NE(ParamStepTexture, nullptr);
    EXPECT_EQ(ParamStepTexture->format, 16u);
    EXPECT_EQ(ParamStepTexture->width, 256);
    EXPECT_EQ(Texel(ParamStepTexture, 0, 0), 0xFFFFFFFFu);
    // Texel 2 is the last lit one in each direction and 3 the first dark one, so the edge is
    // pinned from both sides.
    EXPECT_EQ(Texel(ParamStepTexture, 2, 2), 0xFFFFFFFFu);
    EXPECT_EQ(Texel(ParamStepTexture, 3, 0), 0xFF000000u);
    EXPECT_EQ(Texel(ParamStepTexture, 0, 3), 0xFF000000u);
    EXPECT_EQ(Texel(ParamStepTexture, 200, 100), 0xFF000000u);

    T_MATERIAL m = Default();
    m.specularstrength = 100;
    CreateLightingLookup(&m);
    ASSERT_NE(m.maps[3], nullptr);
    EXPECT_EQ(m.maps[3]->format, 16u);
    // No highlight facing away, the strongest facing the light.
    EXPECT_EQ(Texel(m.maps[3], 0, 0) & 0xFF, 0u);
    // The low byte is one colour channel. It has to be strong at column 255 and weaker at column
    // 200, so the highlight rises towards the light.
    EXPECT_GT(Texel(m.maps[3], 255, 0) & 0xFF, 200u);
    EXPECT_GT(Texel(m.maps[3], 255, 0) & 0xFF, Texel(m.maps[3], 200, 0) & 0xFF);
    // A second call must release the lookup already in maps[3] before storing the new one;
    // otherwise two textures named ParamSpecular would remain.
    CreateLightingLookup(&m);       // the old one goes
    EXPECT_EQ(CountTextures("ParamSpecular"), 1u);
    ASSERT_NE(m.maps[3], nullptr);
    RemoveResource(&m.maps[3]->resource);
}

TEST_F(MaterialTest, MixFactorFollowsTheAmounts)
{
    struct Case { bool map0, map5; uint8_t a0, a5; float mix; };
    // Swapping the amounts 100 and 50 mirrors the factor, 0.25 against 0.75. Two amounts of zero
    // give 1, the same as no maps. With full amounts, map 0 alone gives 0 and map 5 alone gives 1.
    const Case cases[] = {
        {false, false, 100, 100, 1.0f}, {true, true, 0, 0, 1.0f},  {true, true, 100, 50, 0.25f},
        {true, true, 50, 100, 0.75f},   {true, false, 100, 100, 0.0f}, {false, true, 100, 100, 1.0f},
    };
    for (const Case &c : cases) {
        T_MATERIAL m = Default();
        m.maps[0] = c.map0 ? &plain : nullptr;
        m.maps[5] = c.map5 ? &cube : nullptr;
        m.amounts[0] = c.a0;
        m.amounts[5] = c.a5;
        SetMatMixFactor(&m);
        EXPECT_FLOAT_EQ(m.mixfactor, c.mix) << int(c.a0) << " " << int(c.a5);
    }
}

TEST_F(MaterialTest, ColoursFollowTheSourceColours)
{
    T_MATERIAL m = Default();
    m.alpha = 51;
    m.selfillum = 255;
    m.specularstrength = 40;
    m.mixfactor = 0.5f;
    // The colour scales the material's own colours: 127.5 of 255 halves the diffuse 200 to 100 and
    // the ambient 55 to 27.5. Alpha 51 of 255 becomes 0.2.
    ApplyColourToMaterial(&m, 255.0f, 127.5f, 0.0f);
    EXPECT_FLOAT_EQ(m.device[0], 200.0f);
    EXPECT_FLOAT_EQ(m.device[1], 100.0f);
    EXPECT_FLOAT_EQ(m.device[2], 0.0f);
    EXPECT_FLOAT_EQ(m.ambient[1], 27.5f);
    EXPECT_FLOAT_EQ(m.device[3], 0.2f);
    // Self illumination is at its full 255, so the emissive colour equals the scaled diffuse.
    EXPECT_FLOAT_EQ(m.device[12], 200.0f) << "emissive = diffuse x self illumination";
    // The strength of 40 is multiplied by 0.0025, which gives a tenth of the specular 255, or
    // 25.5.
    EXPECT_FLOAT_EQ(m.device[8], 255.0f * 40.0f * 0.0025f);
    EXPECT_FLOAT_EQ(m.device[16], 100.0f);
    EXPECT_FLOAT_EQ(m.mixcopy, 0.5f);

    T_MATERIAL *red = CreateColourMaterial(&scene->materials, "Red", 0x80FF0000u);
    ASSERT_NE(red, nullptr);
    EXPECT_STREQ(red->resource.node.name, "Red");
    EXPECT_EQ(red->alpha, 0x80);
    // The top byte 0x80 makes the material translucent, so the masked blend bits are those that
    // CalcMaterialMode gives for alpha 128, where 0x8040A900 leaves 0xA800.
    EXPECT_EQ(red->mode & 0x1FC00, 0xA800u) << "translucent";
}

// The word is ARGB and its bytes go in as they stand: the diffuse is the colour asked for.
TEST_F(MaterialTest, ColourMaterialsHaveTheColourOfTheirWord)
{
    struct Case {
        uint32_t argb;
        float r, g, b;
    };
    const Case cases[] = {
        {0xFFFF0000u, 1.0f, 0.0f, 0.0f},
        {0xFF00FF00u, 0.0f, 1.0f, 0.0f},
        {0xFF0000FFu, 0.0f, 0.0f, 1.0f},
        {0xFF808080u, 128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f},
        {0xFF000000u, 0.0f, 0.0f, 0.0f},
    };
    for (const Case &c : cases) {
        // Puts the word in hex on each failure in the loop, as the comparisons by themselves do
        // not say which colour was being made.
        SCOPED_TRACE(testing::Message() << std::hex << c.argb);
        T_MATERIAL *m = CreateColourMaterial(&scene->materials, "Colour", c.argb);
        ASSERT_NE(m, nullptr);
        EXPECT_NEAR(m->device[0], c.r, 1e-5f);
        EXPECT_NEAR(m->device[1], c.g, 1e-5f);
        EXPECT_NEAR(m->device[2], c.b, 1e-5f);
        // The small allowance keeps rounding from failing black, where both values are expected to
        // be zero.
        EXPECT_LE(m->ambient[0], m->device[0] + 1e-6f) << "the ambient no brighter than the diffuse";
    }
}

TEST_F(MaterialTest, ApplyingAModeWithLargerFacesRebuildsTheTable)
{
    t_object *object = NewMeshObject(scene, &scene->root, "Box", kCube, 6);
    ASSERT_NE(object, nullptr);
    // The table that comes with the object uses the default material. It has to survive the
    // update, so it serves as the fixed point from which the replaced table is found.
    t_vt *old = reinterpret_cast<t_vt *>(object->vtlist->head);
    T_MATERIAL init = Default();
    T_MATERIAL *material = reinterpret_cast<T_MATERIAL *>(CreateResource(&scene->materials, "Owned", &init, 0));
    ASSERT_NE(material, nullptr);
    // Indexed triangles that gain a texture set and faces carrying their owners.
    T_VT_INIT vt = {};
    // The table starts without VTM_FACE_OWNERS, so its face entries are smaller than the changed
    // material will ask for.
    vt.mode = 0x540000 | VTM_INDEXED;
    vt.owns = VTO_DEVICE_VERTICES;
    vt.vertexcount = 6;
    vt.facecount = 2;
    vt.material = material;
    t_vt *table = NewVertexTable(scene, object, &vt);
    ASSERT_NE(table, nullptr);
    // Six vertices fill two faces: vertex i becomes corner i % 3 of face i / 3, so vertex 4 is
    // corner 1 of face 1. Positions and normals are set so that the copy can be checked.
    for (uint32_t i = 0; i < 6; i++) {
        GetVertexRecord(table, i)->vertex = &object->vertices[i];
        GetVertexRecord(table, i)->normal = {0.0f, 1.0f, 0.0f};
        GetVertexTableFace(table, i / 3)->corner[i % 3] = GetDeviceVertex(table, i);
    }
    // The mode is changed only after the table was built, so the two disagree until
    // UpdateMaterialInObject brings the table into line.
    material->mode |= VTM_FACE_OWNERS | 0x11;
    UpdateMaterialInObject(scene, object, material, 0);
    // The new table is reached through its neighbour in the list. The old pointer has been
    // replaced by now and serves only for a comparison of addresses.
    t_vt *now = reinterpret_cast<t_vt *>(old->node.succ);
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now, table) << "a new table in the old one's place";
    EXPECT_STREQ(now->node.name, "Owned");
    EXPECT_EQ(now->faceentrysize, sizeof(T_COLLISION_TRIANGLE));
    EXPECT_EQ(now->material, material);
    EXPECT_TRUE(now->mode & VTM_FACE_OWNERS);
    EXPECT_EQ(now->mode & VTM_KIND, VTM_TRIANGLES);
    EXPECT_EQ(now->facecount, 2);
    for (uint32_t i = 0; i < 6; i++) {
        EXPECT_EQ(GetVertexRecord(now, i)->vertex, &object->vertices[i]);
        EXPECT_FLOAT_EQ(GetVertexRecord(now, i)->normal.y, 1.0f);
        // Corners point into the table's own device vertices. They have to be redirected to the
        // new table, as copied pointers would still lead into the old one.
        EXPECT_EQ(GetVertexTableFace(now, i / 3)->corner[i % 3], GetDeviceVertex(now, i));
    }
    EXPECT_EQ(GetVertexTableFace(now, 1)->material, material);
    // Still two tables: the new one took the place of the old and was not added beside it.
    EXPECT_EQ(CountListEntries(object->vtlist), 2u);
    EXPECT_EQ(old->material, &DefaultMaterial) << "other materials' tables are left";
}

TEST_F(MaterialTest, SameLayoutKeepsTheTableAndColoursItsVertices)
{
    t_object *object = NewMeshObject(scene, &scene->root, "Box", kCube, 3);
    ASSERT_NE(object, nullptr);
    t_vt *table = reinterpret_cast<t_vt *>(object->vtlist->head);
    T_MATERIAL m = Default();
    m.device[0] = 1.0f;
    m.device[1] = 0.5f;
    m.device[2] = 0.0f;
    _VisionBase.materialupdatemode = 0;
    _VisionBase.scene = scene;
    // The same pointer comes back when the layout does not change; otherwise a caller has to go on
    // with the table returned.
    EXPECT_EQ(ApplyMaterialToTable(&m, table), table);
    EXPECT_EQ(table->material, &m);
    // The material's word 0x80400100 combined with the table's 0x00040000.
    EXPECT_EQ(table->mode, 0x80440100u) << "the material's mode, the table's kind";
    // The diffuse 1, 0.5, 0 becomes 0xFF, 0x7F, 0x00: 0.5 x 255 = 127.5 is cut to 127, not rounded
    // up.
    EXPECT_EQ(GetVertexRecord(table, 0)->colour, 0xFFFF7F00u);
    // The material on its way out is named through _VisionBase.material, and with MaterialOnRemove
    // null the table falls back to the default. This also frees the table from a material that
    // lives on this test's stack.
    _VisionBase.material = &m;
    MaterialOnRemove = nullptr;
    ResetTableMaterial(table);
    EXPECT_EQ(table->material, &DefaultMaterial);
}

TEST_F(MaterialTest, NamedMaterialReplacesTheCurrentOneInTheTree)
{
    T_TEXTURE *texture = CreateTextureFromColour(10, 255, 200, 0, 255);
    ASSERT_NE(texture, nullptr);
    T_MATERIAL init = Default();
    T_MATERIAL *gold = reinterpret_cast<T_MATERIAL *>(CreateResource(&scene->materials, "Gold", &init, 0));
    ASSERT_NE(gold, nullptr);
    SetMaterialMap(gold, texture, 0);
    t_object *parent = NewMeshObject(scene, &scene->root, "Parent", kCube, 3);
    ASSERT_NE(parent, nullptr);
    t_object *child = NewMeshObject(scene, parent, "Child", kCube, 3);
    ASSERT_NE(child, nullptr);
    // The tables made above carry the default material, so naming it as the current one makes them
    // the ones to be replaced.
    _VisionBase.material = &DefaultMaterial;
    ApplyNamedMaterial(scene, parent, "Gold");
    // The call leaves its copy as the current material, which is where the test picks it up.
    T_MATERIAL *copy = _VisionBase.material;
    ASSERT_NE(copy, gold);
    EXPECT_STREQ(copy->resource.node.name, "Gold");
    EXPECT_EQ(copy->maps[0], texture);
    // One use is that of the original and one that of the copy, so removing either must not take
    // the texture from the other.
    EXPECT_EQ(texture->resource.usecount, 2u) << "the copy holds the texture too";
    EXPECT_EQ(reinterpret_cast<t_vt *>(parent->vtlist->head)->material, copy);
    // The call is given the parent only; the child's table shows that it goes down the tree.
    EXPECT_EQ(reinterpret_cast<t_vt *>(child->vtlist->head)->material, copy);
    EXPECT_EQ(reinterpret_cast<t_vt *>(child->vtlist->head)->mode & 0x73, 0x11u) << "textured now";
    EXPECT_EQ(CountListEntries(&scene->materials), 2u);
}

TEST_F(MaterialTest, AdvertsAddUpPerTextureAndTheSixtyFifthGoesLast)
{
    std::vector<T_TEXTURE> textures(66);
    T_ADVERT_STATS stats = {};
    T_MATERIAL m = Default();
    m.advertweight = 2.0f;
    for (uint32_t i = 0; i < 66; i++) {
        m.maps[0] = &textures[i];
        // Texture i gets the weight i + 1, so each total tells which texture it came from.
        m.advertweight = float(i + 1);
        AddAdvertValue(&stats, &m);
    }
    EXPECT_EQ(stats.count, 64u);
    // The 64 places are filled by weights 1 to 64. Textures 65 and 66 find no room and each
    // overwrites the last place, so 66 remains and the count stays at 64.
    EXPECT_FLOAT_EQ(stats.totals[63], 66.0f) << "the last weight replaces the 64th total";
    m.maps[0] = &textures[3];
    m.advertweight = 0.5f;
    AddAdvertValue(&stats, &m);
    // Texture 3 already has a place with total 4, so 0.5 is added there, which works even when the
    // table is full.
    EXPECT_FLOAT_EQ(stats.totals[3], 4.5f);

    T_TEXTURE advert = {};
    // The first path differs in case from the folder's usual spelling and must still match; the
    // second lies in Textures but outside Adverts. They are arrays because name.text needs
    // writable characters.
    char path[] = "x:\\textures\\adverts\\Tyres.tga", other[] = "X:\\Textures\\Track.tga";
    advert.name.text = path;
    EXPECT_TRUE(IsAdvertTexture(&advert));
    advert.name.text = other;
    EXPECT_FALSE(IsAdvertTexture(&advert));
    EXPECT_FALSE(IsAdvertTexture(nullptr));
}

TEST_F(MaterialTest, DrawnObjectsCountTheirAdvertTables)
{
    t_object *object = NewMeshObject(scene, &scene->root, "Board", kCube, 3);
    ASSERT_NE(object, nullptr);
    T_TEXTURE advert = {};
    char path[] = "X:\\Textures\\Adverts\\Fuel.tga";
    advert.name.text = path;
    // The log line uses the resource's name, while the path decides whether the texture is an
    // advert, so both are set.
    advert.resource.node.name = const_cast<char *>("Fuel");
    T_MATERIAL m = Default();
    m.maps[0] = m.stages[0] = &advert;
    m.advertweight = 1.5f;
    reinterpret_cast<t_vt *>(object->vtlist->head)->material = &m;
    T_ADVERT_STATS stats = {};
    AddObjectAdverts(object, &stats);
    EXPECT_EQ(stats.count, 0u) << "not drawn this frame";
    // An object is counted only while this flag is set; the same call a moment earlier added
    // nothing.
    object->flags |= OBJF_DRAWN;
    AddObjectAdverts(object, &stats);
    ASSERT_EQ(stats.count, 1u);
    EXPECT_FLOAT_EQ(stats.totals[0], 1.5f);
    // Catching starts just before LogAdverts, so the single line expected is its own.
    exectest::CatchLog();
    LogAdverts(&stats);
    ASSERT_EQ(exectest::gLog.size(), 1u);
    EXPECT_NE(exectest::gLog[0].find("Advert --- Fuel 1.5"), std::string::npos) << exectest::gLog[0];
    // The material and its texture are locals, so the table goes back to the default before they
    // disappear and the scene is torn down.
    reinterpret_cast<t_vt *>(object->vtlist->head)->material = &DefaultMaterial;
}

TEST_F(MaterialTest, OpeningAMatFileFailsWithOneLogLine)
{
    exectest::CatchLog();
    T_RESOURCE_HANDLER *h = GetResourceHandler(RT_MATERIALS);
    // The type is registered, so the failure below comes from opening the file and not from an
    // unknown kind of resource.
    ASSERT_NE(h, nullptr);
    t_List list;
    AddResourceList(&list, "Loose materials", nullptr, RT_MATERIALS);
    EXPECT_EQ(OpenResource(&list, "x.mat", 0, 0), nullptr);
    ASSERT_EQ(exectest::gLog.size(), 1u);
    EXPECT_NE(exectest::gLog[0].find("x.mat"), std::string::npos) << exectest::gLog[0];
    // The list is a local that was entered in the resource system, so it has to be taken out again
    // before the test returns.
    SubResourceList(&list, 0);
}

}  // namespace
