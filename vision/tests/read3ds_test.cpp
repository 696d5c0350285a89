// The 3D Studio chunk reader over small files written with the project's chunk writer:
// unknown and damaged chunks, percentages, point arrays, counts against the data,
// instances, lights, cameras, fog, user-property texts and keyframe tracks.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include "read3ds_fixture.h"

namespace {

using namespace read3dstest;

// The made-up ids stand before and after the object, inside it, inside its mesh and under its face
// list, so the walk has to step over each by its size. The one at 0xABCD holds a point array of a
// single point. A reader that went down into it would add to the three points of the box or
// replace them.
TEST_F(ReadTest, UnknownChunksArePassedOverAtAnyDepth)
{
    Read(Main({{0x7777, {1, 2, 3}, {}},
               {0x4000, Name("Box"), {{0x9999, {9, 9}, {}},
                                      {0x4100, {}, {{0x4110, Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), {}},
                                                    {0xABCD, {}, {{0x4110, Points({{5, 5, 5}}), {}}}},
                                                    {0x4120, Faces({{0, 1, 2}}), {{0x5555, {}, {}}}}}}}},
               {0x1234, {}, {}}}));
    t_object *box = Find("Box");
    // This is an ASSERT because the lines below read through the pointer; a missing object ends
    // the test here instead of crashing it.
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->vertexcount, 3u) << "the point array inside the unknown chunk was not read";
    EXPECT_EQ(Triangles(box), 1u);
}

// The file is put together by hand, as the damage lies in a size field. A chunk is a 16-bit id and
// a 32-bit size, low byte first, and the size counts the six header bytes as well as the contents.
// The good object and the good material tell how far up the bad size is felt.
TEST_F(ReadTest, DamagedSizesStopTheirParentsWalkOnly)
{
    // EDIT holds a chunk whose size runs past EDIT, then an object; after EDIT, a material.
    std::vector<uint8_t> edit;
    Put16(edit, 0x7777);
    Put32(edit, 1000);
    std::vector<uint8_t> objectchunk;
    // The object is written to a file and read back only to get its bytes, which are then spliced
    // in behind the bad header. It is whole in itself, so if it goes missing that is due to the
    // chunk before it.
    ASSERT_TRUE(WriteChunkFile(root / "o.vsf", Triangle("Lost")));
    objectchunk = exectest::ReadBytes(root / "o.vsf");
    edit.insert(edit.end(), objectchunk.begin(), objectchunk.end());
    // The outer size is 16: six bytes of header and the ten of the name chunk inside, which are
    // again six of header and four for "Mat" with its closing zero.
    const std::vector<uint8_t> material = {0xFF, 0xAF, 6 + 10, 0, 0, 0, 0x00, 0xA0, 10, 0, 0, 0, 'M', 'a', 't', 0};
    std::vector<uint8_t> bytes;
    Put16(bytes, 0x4D4D);
    // MAIN counts its own header, EDIT's header, EDIT's contents and the material. Both outer
    // sizes are right, so the walk of MAIN can step from EDIT to the material whatever happened
    // within EDIT.
    Put32(bytes, uint32_t(6 + 6 + edit.size() + material.size()));
    Put16(bytes, 0x3D3D);
    Put32(bytes, uint32_t(6 + edit.size()));
    bytes.insert(bytes.end(), edit.begin(), edit.end());
    bytes.insert(bytes.end(), material.begin(), material.end());
    ReadBytes(bytes);
    EXPECT_EQ(Find("Lost"), nullptr) << "EDIT's walk stopped at the bad chunk";
    EXPECT_NE(FindNode(scene->materials.head, "Mat"), nullptr) << "MAIN's walk went on";

    // Here the damage is in the outermost chunk, in a buffer of 64 bytes. A step of 0 would keep a
    // walk on the same spot, 5 is one short of the smallest chunk there can be, and 0xFFFFFFFF
    // would wrap round if it were added to a 32-bit offset.
    const struct {
        uint32_t size;
        const char *why;
    } sizes[] = {{0, "zero"}, {5, "below the header"}, {0xFFFFFFFF, "past the buffer"}};
    for (const auto &c : sizes) {
        std::vector<uint8_t> b;
        Put16(b, 0x4D4D);
        Put32(b, c.size);
        b.resize(64, 0);
        ReadBytes(b);
        // The scene is not emptied between these reads. The check holds because the file above
        // left no object behind either.
        EXPECT_TRUE(IsListEmpty(&scene->root.resource.children)) << c.why;
    }
}

// A percentage chunk does not say what it measures; the chunk around it does. The same 150 is
// therefore put under several parents, which treat it differently: clamped and scaled to 255 under
// 0xA040, kept as it is under 0xA041 and as a map's amount under 0xA200.
TEST_F(ReadTest, PercentagesGoToTheTargetTheirParentArmed)
{
    // Id 0x0030 carries the percentage as a 16-bit integer, 0x0031 as a float. Both forms are used
    // below.
    const auto percent = [](uint16_t v) { return Chunk{0x0030, U16(v), {}}; };
    Read(Main({{0xAFFF, {}, {{0xA000, Name("Shiny"), {}},
                             {0xA040, {}, {percent(150)}},
                             {0xA041, {}, {percent(150)}},
                             {0xA050, {}, {{0x0031, F32(30.0f), {}}}},
                             {0xA052, {}, {{0x0031, F32(250.0f), {}}}},
                             {0xA084, {}, {{0x0031, F32(-4.0f), {}}}},
                             {0xA200, {}, {percent(150), {0xA300, Name("X:\\Textures\\wall.tga"), {}}}},
                             {0xA33E, {}, {{0xA300, Name("X:\\mask.tga"), {}}}},
                             {0xA220, {}, {percent(40), {0xA351, U16(3), {}}}}}}}));
    T_MATERIAL *m = reinterpret_cast<T_MATERIAL *>(FindNode(scene->materials.head, "Shiny"));
    ASSERT_NE(m, nullptr);
    T_LOADED_MATERIAL *l = Loaded("Shiny");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(m->shininess, 255) << "150 under SHININESS is clamped to 100 percent";
    EXPECT_EQ(m->specularstrength, 150) << "the u16 target takes the value as it is";
    // The exact value is 76.5, so 77 also fixes the rounding: cutting off the fraction would give
    // 76.
    EXPECT_EQ(l->transparency, 77) << "round(30 x 255 / 100)";
    EXPECT_EQ(l->falloff, 255) << "a float past 100 percent is clamped";
    EXPECT_EQ(m->selfillum, 0) << "and one below 0";
    // With 77 for the transparency this is 178. The loaded record keeps the transparency, and the
    // material gets its complement.
    EXPECT_EQ(m->alpha, 255 - 77) << "the finisher turned transparency into opacity";
    EXPECT_EQ(m->amounts[0], 150) << "a map's percentage is the raw byte";
    EXPECT_EQ(m->amounts[5], 40);
    EXPECT_STREQ(l->maps[0], "X:\\Textures\\wall.tga") << "the mask's name does not replace the map's";
    EXPECT_EQ(l->tiling[5], 3u);
    // Bits 0 and 5 are the two map slots filled above, the ones whose amounts were just checked.
    // Bits 1 and 3 are masked out before comparing because the finisher may set them.
    EXPECT_EQ(m->mapmask & ~0xAu, 0x21u) << "the finisher adds only its white texture's own maps";
}

// The third of four points has a NaN for its x, which ends the array there: two points are kept,
// and the good fourth one is lost with the bad one.
TEST_F(ReadTest, APointArrayStopsAtANotANumberX)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Read(Main({Object("Cut", {{0x4110, Points({{0, 0, 0}, {2, 3, 4}, {nan, 1, 1}, {9, 9, 9}}), {}}})}));
    t_object *cut = Find("Cut");
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->vertexcount, 2u);
    // The kept points span 0 to 2, 0 to 3 and 0 to 4, and the bounds stand one unit outside that
    // on each side checked. Had the fourth point been counted, the upper bounds would be 10.
    EXPECT_EQ(load->boundsmin.x, -1.0f);
    EXPECT_EQ(load->boundsmin.z, -1.0f);
    EXPECT_EQ(load->boundsmax.x, 3.0f);
    EXPECT_EQ(load->boundsmax.y, 4.0f);
    EXPECT_EQ(load->boundsmax.z, 5.0f);
}

// Four arrays of one object disagree with their counts: texture points, faces, smoothing words and
// colours. The reader has to go by the bytes that are there, and the object must still be built
// from what is good.
TEST_F(ReadTest, CountsAreCheckedAgainstTheData)
{
    std::vector<uint8_t> smooth;
    Put32(smooth, 1);                      // one word for three faces: too short, ignored
    std::vector<uint8_t> colours;
    Put16(colours, 50);                    // 50 colours claimed, one there
    Put32(colours, 0xFF112233);
    std::vector<uint8_t> tex;
    Put16(tex, 9);                         // nine claimed, two there
    for (float f : {0.25f, 0.75f, 1.0f, 0.0f}) {
        PutF(tex, f);
    }
    // The third face uses vertex 4 where the four points are numbered 0 to 3, the first index out
    // of range. The group names that same face 2 and also face 9, which is not in the file, so its
    // entries need a check of their own.
    Read(Main({{0xAFFF, {}, {{0xA000, Name("Red"), {}}}},
               Object("Counted",
                      {{0x4110, Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}), {}},
                       {0x4140, tex, {}},
                       {0x4120, Faces({{0, 1, 2}, {1, 3, 2}, {0, 1, 4}}, 40),
                        {{0x4130, Group("Red", {0, 2, 1, 9}), {}}, {0x4150, smooth, {}}}},
                       {0x4165, colours, {}}})}));
    t_object *o = Find("Counted");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->vertexcount, 4u);
    EXPECT_EQ(Triangles(o), 2u) << "40 faces claimed, three there, one with an index past the vertices";
}

// Dropping a face shifts the numbers of those behind it, while groups and smoothing words still
// count as the file does. Both have to be brought over to the new numbering.
TEST_F(ReadTest, FacesAndGroupsKeepTheirMeaningAfterADroppedFace)
{
    // Face 0 is dropped; the group names the file's faces 1 and 2, the kept faces 0 and 1.
    T_SCENE_LOAD *l = nullptr;
    // There is one word for each of the file's three faces, the dropped one included, so the array
    // is long enough to be used.
    std::vector<uint8_t> smooth;
    for (uint32_t w : {1u, 2u, 4u}) {
        Put32(smooth, w);
    }
    // Vertex 7 does not exist, which drops the first face. The group also lists 0, the dropped
    // face, and 3, one past the last, and neither has a kept face to go to.
    Read(Main({Object("Kept", {{0x4110, Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), {}},
                               {0x4120, Faces({{0, 1, 7}, {0, 1, 2}, {2, 1, 0}}),
                                {{0x4130, Group("None", {1, 2, 0, 3}), {}}, {0x4150, smooth, {}}}}})}));
    l = load;
    t_object *o = Find("Kept");
    ASSERT_NE(o, nullptr);
    // The triangles are counted on the finished object, since the load record's own face arrays
    // are gone by then, as the check below shows.
    EXPECT_EQ(Triangles(o), 2u);
    EXPECT_EQ(l->facecount, 0u) << "the builder freed the arrays";
}

// The reader takes one scale for the whole mesh from the matrix's first row and divides the axes
// by it. The second row is 2 long in both cases, so m[5] shows the divisor: 2 / 2 = 1 for the
// first, 2 / 1 = 2 for the second, where the scale of 0 could not be divided by.
TEST_F(ReadTest, MeshMatrixScaleComesFromTheFirstRow)
{
    struct Case {
        float row0;
        float scale;
        const char *why;
    };
    const Case cases[] = {{2.0f, 2.0f, "a scaled axis"}, {0.0f, 1.0f, "scale 0 is taken as 1"}};
    for (const Case &c : cases) {
        // The twelve floats are three rows of three and then the translation 5, 6, 7, which lands
        // in m[12] to m[14] without being divided by the scale.
        Read(Main({Triangle("M", {{0x4160, Floats({c.row0, 0, 0, 0, 2, 0, 0, 0, 2, 5, 6, 7}), {}}})}));
        t_object *o = Find("M");
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(load->meshscale, c.scale) << c.why;
        EXPECT_FLOAT_EQ(o->local.m[5], 2.0f / c.scale) << c.why;
        EXPECT_EQ(o->local.m[12], 5.0f);
        EXPECT_EQ(o->local.m[14], 7.0f);
        // Both passes use the same scene and the same name, so the first object must go before the
        // second is looked up.
        RemoveResource(&o->resource.resource);
    }
}

// Two ends of a name are tested. One is too long for its field: of 300 characters 255 stay,
// followed by the closing zero. The other has no closing zero in the file, so the chunk's size is
// all that tells where it stops.
TEST_F(ReadTest, NamesAreCutToTheirFieldsAndAlwaysEnded)
{
    const std::string longname(300, 'n');
    std::vector<uint8_t> unended = {'a', 'b', 'c'};
    Read(Main({Triangle(longname), {0xAFFF, {}, {{0xA000, unended, {}}}}}));
    ASSERT_FALSE(IsListEmpty(&scene->root.resource.children));
    EXPECT_EQ(std::strlen(scene->root.resource.children.head->name), 255u);
    EXPECT_NE(FindNode(scene->materials.head, "abc"), nullptr) << "a name without its end stops at the chunk's";
}

// The sub-chunks of a light change what its position chunk began: a colour in floats (0x0010) or
// bytes (0x0011), a spot's target and angles (0x4610) and a multiplier (0x465B).
TEST_F(ReadTest, LightsTakeTheirColourSpotAndMultiplier)
{
    const auto light = [](const char *name, std::vector<Chunk> inside) {
        return Chunk{0x4000, Name(name), {{0x4600, Floats({1, 2, 3}), std::move(inside)}}};
    };
    // The spot stands at (1, 2, 3) and aims at (1, 2, -7), so its direction is (0, 0, -10) brought
    // to length 1. Its green byte 51 is 0.2 and doubles to 0.4; its red is 1 and would double to
    // 2, which the clamp holds at 1.
    Read(Main({light("Black", {{0x0010, Floats({0, 0, 0}), {}}}),
               light("Spot", {{0x0011, {255, 51, 0}, {}},
                              {0x4610, Floats({1, 2, -7, 30, 60}), {}},
                              {0x465B, F32(2.0f), {}}}),
               light("Omni", {{0x0010, Floats({0.25f, 0.5f, 1}), {}}})}));
    auto find = [&](const char *n) { return reinterpret_cast<T_LIGHT *>(FindNode(scene->lights.head, n)); };
    T_LIGHT *black = find("Black"), *spot = find("Spot"), *omni = find("Omni");
    ASSERT_TRUE(black && spot && omni);
    EXPECT_EQ(black->light.type, 1u | 4u) << "a black light carries flag 4";
    EXPECT_EQ(omni->light.type, 1u);
    EXPECT_EQ(omni->matrix.m[13], 2.0f);
    EXPECT_EQ(spot->light.type, 2u) << "a spot light, not a directional one";
    // Theta comes from the first of the two angles, 30, which the file gives in degrees and the
    // light holds in radians.
    EXPECT_NEAR(spot->light.theta, 30.0f * 3.14159265f / 180.0f, 1e-6);
    EXPECT_NEAR(spot->light.direction.z, -1.0f, 1e-5) << "it aims down at its target";
    EXPECT_EQ(spot->light.diffuse.r, 1.0f) << "the multiplier clamps at 1";
    EXPECT_NEAR(spot->light.diffuse.g, 0.4f, 1e-6);
}

// The eight floats are position, target, roll and lens. The field of view is 2400 / lens, so 48
// gives 50 degrees, and a lens of 0 has to be caught before the division.
TEST_F(ReadTest, CamerasTakeTheirFieldOfViewFromTheLens)
{
    Read(Main({{0x4000, Name("Cam"), {{0x4700, Floats({0, -10, 0, 0, 0, 0, 2.7f, 48}), {}}}},
               {0x4000, Name("Flat"), {{0x4700, Floats({0, 0, 0, 1, 0, 0, 0, 0}), {}}}}}));
    auto *cam = reinterpret_cast<T_3D_CONTEXT *>(FindNode(scene->contexts.head, "Cam"));
    auto *flat = reinterpret_cast<T_3D_CONTEXT *>(FindNode(scene->contexts.head, "Flat"));
    ASSERT_TRUE(cam && flat);
    EXPECT_FLOAT_EQ(cam->camera.fov, 50.0f);
    // The load record has one roll field for both cameras, so this is its value after the second
    // one was read.
    EXPECT_EQ(load->cameraroll, 0.0f);
    EXPECT_EQ(cam->camera.camera.m[13], -10.0f);
    EXPECT_EQ(flat->camera.fov, 45.0f) << "a lens of 0 keeps the default";
}

// The text comes before the thing it belongs to, so the reader holds it until an object turns up.
// The material in between must not use it up, and the object after the tagged one must not get it
// again.
TEST_F(ReadTest, UserPropertiesGoToTheNextObjectNotAMaterial)
{
    const std::string text = "[DISPLAY]\nHIDE=1";
    // The chunk is a 16-bit length, here 16, and then the text with no closing zero. The
    // comparison below is therefore given the length too.
    std::vector<uint8_t> props = U16(uint16_t(text.size()));
    props.insert(props.end(), text.begin(), text.end());
    Read(Main({{0xE000, props, {}}, {0xAFFF, {}, {{0xA000, Name("Plain"), {}}}}, Triangle("Tagged"),
               Triangle("Untagged")}));
    t_object *tagged = Find("Tagged"), *untagged = Find("Untagged");
    ASSERT_TRUE(tagged && untagged);
    ASSERT_NE(tagged->userprops, nullptr);
    EXPECT_EQ(std::string(tagged->userprops, text.size()), text);
    EXPECT_TRUE(tagged->flags & OBJF_HIDDEN) << "DISPLAY ran";
    EXPECT_EQ(untagged->userprops, nullptr) << "the text was used once";
}

// The fog chunk has 32 bytes of floats ahead of its sub-chunks. A walk that started at the wrong
// offset would take floats for chunk headers and could miss the object that follows.
TEST_F(ReadTest, FogTakesItsColourAndDensityAndWalksPastItsFloats)
{
    std::vector<uint8_t> fog = Floats({1, 0.5f, 0, 0, 0, 0, 0, 0.25f});
    Read(Main({{0x2200, fog, {{0x0010, Floats({0, 1, 0}), {}}}}, Triangle("After")}));
    ASSERT_NE(scene->fog, nullptr);
    // The colour comes from the first floats, 1, 0.5 and 0: red FF, green 127.5 rounded up to 80
    // hex, blue 00, under a full alpha. The green sub-chunk inside leaves it alone.
    EXPECT_EQ(scene->fog->colour, 0xFFFF8000u);
    EXPECT_EQ(scene->fog->density, 0.25f);
    EXPECT_NE(Find("After"), nullptr);
}

// A keyframe node header: the name, two flag words, no parent.
std::vector<uint8_t> NodeHeader(const std::string &name)
{
    std::vector<uint8_t> b = Name(name);
    for (uint16_t w : {0, 0, 0xFFFF}) {
        Put16(b, w);
    }
    return b;
}

TEST_F(ReadTest, KeyframeTracksFeedTheAnimation)
{
    // The inner lists start with the frame. A position key goes on with x, y, z, a rotation key
    // with the angle and then the axis.
    const auto keys = [](bool rotation, const std::vector<std::vector<float>> &ks) {
        return KeyTrack(rotation ? 0xB021 : 0xB020, ks);
    };
    const std::vector<uint8_t> header = NodeHeader("Mover"), dummy = NodeHeader("$$$DUMMY"), ghost = NodeHeader("Nobody");
    std::vector<uint8_t> frames;
    Put32(frames, 12);
    // Three nodes take three ways: the first is bound by name to the triangle, the second is a
    // dummy that gets its name from 0xB011, and the third names an object the file lacks.
    Read(Main({Triangle("Mover")},
              {{0xB00B, frames, {}},
               {0xB002, {}, {{0xB030, U16(1), {}}, {0xB010, header, {}},
                             keys(false, {{0, 0, 0, 0}, {10, 10, 0, 0}, {30, 10, 20, 0}}),
                             keys(true, {{0, 0, 0, 0, 1}, {10, 1.5f, 0, 0, 1}, {20, 0.5f, 1, 0, 0}})}},
               {0xB002, {}, {{0xB030, U16(2), {}}, {0xB010, dummy, {}}, {0xB011, Name("_Car"), {}}}},
               {0xB002, {}, {{0xB030, U16(3), {}}, {0xB010, ghost, {}}}}}));
    t_object *mover = Find("Mover");
    ASSERT_NE(mover, nullptr);
    T_ANIM_NODE *anim = GetObjectAnim(mover);
    ASSERT_NE(anim, nullptr);
    const auto *data = static_cast<const T_KEYFRAME_DATA *>(anim->controller->data);
    ASSERT_EQ(data->position.count, 3u);
    const auto *pos = static_cast<const T_POS_KEY *>(data->position.keys);
    EXPECT_EQ(pos[1].frame, 10u);
    EXPECT_EQ(pos[1].word, 20u) << "frames to the next key";
    // A slope is the change to the next key per frame: x goes from 0 to 10 in 10 frames, then y
    // from 0 to 20 in 20. The last key has no next one, so its slope is 0 and the object rests
    // there.
    EXPECT_FLOAT_EQ(pos[0].slope.x, 1.0f);
    EXPECT_FLOAT_EQ(pos[1].slope.y, 1.0f);
    EXPECT_EQ(pos[2].slope.y, 0.0f);
    ASSERT_EQ(data->rotation.count, 3u);
    const auto *rot = static_cast<const T_ROT_KEY *>(data->rotation.keys);
    // In the file a rotation key holds the turn that leads to it from the key before. The reader
    // moves it one key back, so key 0 has the 1.5 of frame 10, at 1.5 / 10 = 0.15 per frame, and
    // key 1 has the 0.5 about x of frame 20.
    EXPECT_FLOAT_EQ(rot[0].angle, 1.5f) << "a key takes the turn towards the next";
    EXPECT_FLOAT_EQ(rot[0].rate, 0.15f);
    EXPECT_FLOAT_EQ(rot[1].angle, 0.5f);
    EXPECT_EQ(rot[1].axis.x, 1.0f);
    EXPECT_EQ(rot[2].rate, 0.0f) << "the last key keeps its own turn, still";
    ASSERT_NE(scene->animations, nullptr);
    // The last key is at frame 30, and counting from frame 0 makes 31. The 12 the file itself
    // claims stays in the load record and does not shorten the animation.
    EXPECT_EQ(scene->animations->framecount, 31u);
    EXPECT_EQ(load->framecount, 12.0f);
    t_object *car = Find("_Car");
    ASSERT_NE(car, nullptr) << "a dummy's instance name names its object";
    EXPECT_TRUE(car->flags & OBJF_LOD_DUMMY);
    EXPECT_FALSE(car->flags & OBJF_KEYFRAME_DUMMY);
    EXPECT_EQ(CountListEntries(&load->info), 2u) << "the node that binds to nothing is gone";
}

// Roll keys are whole angles, unlike rotation keys, so the rates come from differences: 90 degrees
// in 10 frames, then 30 - 90 = -60 degrees in 30. The second half of the test plays the track and
// compares the camera's rows with the aimed matrix.
TEST_F(ReadTest, ACameraRollTrackTurnsItAboutItsViewAxis)
{
    Read(Main({{0x4000, Name("Cam"), {{0x4700, Floats({0, -10, 0, 0, 0, 0, 0, 48}), {}}}}, Triangle("Box")},
              {{0xB003, {}, {{0xB030, U16(1), {}}, {0xB010, NodeHeader("Cam"), {}},
                             KeyTrack(0xB024, {{0, 0}, {10, 90}, {40, 30}})}},
               {0xB002, {}, {{0xB030, U16(2), {}}, {0xB010, NodeHeader("Box"), {}}, KeyTrack(0xB024, {{0, 0}, {10, 90}})}}}));
    auto *cam = reinterpret_cast<T_3D_CONTEXT *>(FindNode(scene->contexts.head, "Cam"));
    ASSERT_NE(cam, nullptr);
    T_ANIM_NODE *anim = cam->animation;
    ASSERT_NE(anim, nullptr);
    const auto *data = static_cast<const T_KEYFRAME_DATA *>(anim->controller->data);
    ASSERT_EQ(data->roll.count, 3u);
    const auto *roll = static_cast<const T_ROLL_KEY *>(data->roll.keys);
    EXPECT_NEAR(roll[1].angle, 1.5707963f, 1e-6f) << "degrees become radians, whole, not relative";
    EXPECT_NEAR(roll[0].rate, 0.15707963f, 1e-6f);
    EXPECT_NEAR(roll[1].rate, -1.0471976f / 30.0f, 1e-6f);
    EXPECT_EQ(roll[2].rate, 0.0f);
    EXPECT_EQ(scene->animations->framecount, 41u);
    EXPECT_EQ(GetObjectAnim(Find("Box")), nullptr) << "an object has no roll";

    // The copy is taken before anything is played, as the matrix all later angles are measured
    // from.
    const FMATRIX aimed = cam->local;
    ResetObjectAnim(reinterpret_cast<t_object *>(cam));
    SetObjectAnimFlags(reinterpret_cast<t_object *>(cam), ANIMF_PLAYING);
    // The frames fall within the first stretch (45 degrees), on the middle key (90) and halfway
    // along the second stretch, where 90 - 30 leaves 60.
    for (float frame : {5.0f, 10.0f, 25.0f}) {
        SCOPED_TRACE(frame);
        UpdateObjectAnim(reinterpret_cast<t_object *>(cam), &frame);
        const float angle = frame <= 10.0f ? frame * 0.15707963f : 1.5707963f - (frame - 10.0f) * 1.0471976f / 30.0f;
        const float *m = cam->camera.camera.m, *a = aimed.m;
        for (int c = 0; c < 3; c++) {
            EXPECT_NEAR(m[8 + c], a[8 + c], 1e-5f) << "the view axis stays";
            // The rows turn in the sense of a rotation key about the view axis.
            EXPECT_NEAR(m[c], std::cos(angle) * a[c] - std::sin(angle) * a[4 + c], 1e-5f);
            EXPECT_NEAR(m[4 + c], std::sin(angle) * a[c] + std::cos(angle) * a[4 + c], 1e-5f);
        }
        EXPECT_EQ(m[13], -10.0f) << "the position is the camera's";
    }
    // This goes back from frame 25 to frame 5. The result must be 45 degrees from the aimed matrix
    // again; turning the rows left by the last call would add to their 60.
    float again = 5.0f;
    UpdateObjectAnim(reinterpret_cast<t_object *>(cam), &again);
    EXPECT_NEAR(cam->camera.camera.m[0], std::cos(0.7853982f) * aimed.m[0] - std::sin(0.7853982f) * aimed.m[4], 1e-5f)
        << "each frame turns the base, never the last frame's rows";
}

// This adds nothing to the fixture; it gives the instance test a suite name of its own.
class ReadInstanceTest : public ReadTest {};

// The two vertex counts tell where a mesh came from: the library's Tree has four points, while the
// triangle that Forest stores as Tree03 has three. The match has to get past the trailing digits.
// Rock01 has no source file in the folder and stays as it is under both flags.
TEST_F(ReadInstanceTest, ANameInTheLibraryBecomesAnInstance)
{
    const fs::path folder = root / "Scenes";
    fs::create_directories(folder);
    ASSERT_TRUE(WriteChunkFile(folder / "Tree.vsf",
                               Main({Object("Tree", {{0x4110, Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}}), {}},
                                                     {0x4120, Faces({{0, 1, 2}, {1, 3, 2}}), {}}})})));
    ASSERT_TRUE(WriteChunkFile(folder / "Forest.vsf", Main({Triangle("Tree03"), Triangle("Rock01")})));
    for (uint32_t flags : {0x8u, 0x0u}) {
        const std::string path = SystemPath(folder / "Forest.vsf");
        t_scene *forest = reinterpret_cast<t_scene *>(OpenResource(&_VisionBase.scenes, path.c_str(), RF_FULLPATH | RF_HIERARCHICAL, flags));
        ASSERT_NE(forest, nullptr);
        t_object *tree = reinterpret_cast<t_object *>(FindNode(forest->root.resource.children.head, "Tree03"));
        t_object *rock = reinterpret_cast<t_object *>(FindNode(forest->root.resource.children.head, "Rock01"));
        ASSERT_TRUE(tree && rock);
        if (flags == 0x8) {
            EXPECT_EQ(tree->vertexcount, 4u) << "the source's mesh, not the file's";
            EXPECT_TRUE(tree->flags & OBJF_BOX_LOCKED);
        } else {
            EXPECT_EQ(tree->vertexcount, 3u) << "without the library flag an ordinary object";
        }
        EXPECT_EQ(rock->vertexcount, 3u);
        // The scene is removed before the next pass opens the same path with the other flags.
        RemoveResource(&forest->resource.resource);
    }
}

// Every cut and many random changes of the fixtures load partly or not at all, cleanly.
TEST_F(ReadTest, TruncatedAndCorruptedFixturesNeverCrash)
{
    std::vector<uint8_t> props = U16(4);
    props.insert(props.end(), {'[', 'A', ']', '\n'});
    // The fixture has a user text, a material with a percentage and a map, a mesh with a matrix, a
    // light, a camera and a keyframe node, so that cuts and changes reach many of the readers. The
    // node's header is a bare name without the words that should follow it.
    ASSERT_TRUE(WriteChunkFile(root / "all.vsf",
                               Main({{0xE000, props, {}},
                                     {0xAFFF, {}, {{0xA000, Name("M"), {}}, {0xA040, {}, {{0x0030, U16(50), {}}}},
                                                   {0xA200, {}, {{0xA300, Name("X:\\a.tga"), {}}}}}},
                                     Triangle("T", {{0x4160, Floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}), {}}}),
                                     {0x4000, Name("L"), {{0x4600, Floats({1, 2, 3}), {{0x0010, Floats({1, 1, 1}), {}}}}}},
                                     {0x4000, Name("C"), {{0x4700, Floats({0, 0, 0, 1, 1, 1, 0, 35}), {}}}}},
                                    {{0xB002, {}, {{0xB010, Name("T"), {}}}}})));
    const std::vector<uint8_t> whole = exectest::ReadBytes(root / "all.vsf");
    // The cuts run from an empty buffer to one byte short of the whole, so they fall inside ids,
    // sizes, names and numbers alike.
    for (size_t cut = 0; cut < whole.size(); cut++) {
        std::vector<uint8_t> part(whole.begin(), whole.begin() + long(cut));
        ReadBytes(part);
    }
    // The seed is fixed, so a failing round comes back on the next run.
    std::mt19937 random(53);
    for (int round = 0; round < 300; round++) {
        std::vector<uint8_t> bytes = whole;
        for (int k = 0; k < 4; k++) {
            // The index stays within the file, but the same place can be drawn twice, so a round
            // changes at most four bytes. Sizes and counts are hit as well as plain data.
            bytes[random() % bytes.size()] = uint8_t(random());
        }
        ReadBytes(bytes);
    }
    // There is nothing to compare for damaged input; the test passes by getting here.
    SUCCEED();
}

}  // namespace
