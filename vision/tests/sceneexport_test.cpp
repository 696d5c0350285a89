// Scene export: the bytes of the chunk tree (the empty scene, material values, map
// tiling, the keyframe headers), scenes written and loaded again (matrices, texture
// coordinates, hierarchy, lights, cameras, user properties), the reference tool reading
// an exported file, and the failure rules (parts the file cannot hold, 16-bit counts, a
// file that cannot be made, a write that fails after the measuring pass, the collision
// database written after the scene).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <sstream>
#include "gl_scene_fixture.h"
#include "vision/backgnd.h"
#include "read3ds_fixture.h"
#include "exec/byteorder.h"
#include "limner/imagefile.h"
#include "platform/files.h"

namespace {

using namespace read3dstest;

// ---- reading the bytes back ---------------------------------------------------------------

struct Found {
    // Chunks are listed in file order with a parent ahead of its children. Percentage, the tiling
    // test and the 16-bit test rely on that order to tell which material, map or object a value
    // belongs to.
    uint16_t id;
    std::vector<uint16_t> path;      // the identifiers of its ancestors
    std::vector<uint8_t> data;       // its own data, nested chunks excluded
};

// Own data before the nested chunks of the containers the export writes.
bool Container(uint16_t id)
{
    // An identifier missing here is treated as a leaf: its whole body becomes its data and the
    // chunks nested in it are not listed. A container that has data of its own ahead of its
    // children also needs a case in OwnData.
    switch (id) {
        case 0x4D4D: case 0x3D3D: case 0xAFFF: case 0xA010: case 0xA020: case 0xA030: case 0xA040: case 0xA041:
        case 0xA050: case 0xA052: case 0xA053: case 0xA084: case 0xA200: case 0xA204: case 0xA210: case 0xA33C:
        case 0xA230: case 0xA220: case 0x4000: case 0x4100: case 0x4120: case 0x4600: case 0x4700: case 0xB000:
        case 0xB002:
            return true;
        default:
            return false;
    }
}

// p points behind the 6-byte chunk header and length is the size of the body. The result tells
// Walk where the first nested chunk starts, so a wrong value would make it read data as chunk
// headers.
uint32_t OwnData(uint16_t id, const uint8_t *p, uint32_t length)
{
    // An object's own data is its name with the closing zero, so "Lamp" takes 5 bytes. A face list
    // is a 16-bit count and 8 bytes a face, so two faces take 2 + 16 = 18. A light has three
    // floats and a camera eight.
    switch (id) {
        case 0x4000: return uint32_t(strnlen(reinterpret_cast<const char *>(p), length)) + 1;
        case 0x4120: return 2 + 8 * uint32_t(Le16(p));
        case 0x4600: return 12;
        case 0x4700: return 32;
        default: return 0;
    }
}

// A chunk is a 16-bit identifier, a 32-bit size that includes these 6 header bytes, and the body.
// The function handles the siblings between at and end and calls itself for the children. The list
// is returned through out because the ASSERT macros need a function that returns void.
void Walk(const std::vector<uint8_t> &b, uint32_t at, uint32_t end, std::vector<uint16_t> &path,
          std::vector<Found> &out)
{
    while (at + 6 <= end) {
        const uint16_t id = Le16(&b[at]);
        const uint32_t size = Le32(&b[at + 2]);
        // A size below 6 would keep the loop from getting past the header, and a size of 0 would
        // hold it at the same place for good.
        ASSERT_GE(size, 6u);
        // A child must end within its parent; without this the copy below could read past the
        // buffer.
        ASSERT_LE(at + size, end);
        const uint32_t own = Container(id) ? OwnData(id, &b[at + 6], size - 6) : size - 6;
        out.push_back({id, path, std::vector<uint8_t>(b.begin() + at + 6, b.begin() + at + 6 + own)});
        if (Container(id)) {
            // path is one vector shared by the whole walk, so the identifier pushed for the
            // children has to be popped before the next sibling is recorded.
            path.push_back(id);
            Walk(b, at + 6 + own, at + size, path, out);
            path.pop_back();
        }
        at += size;
    }
}

std::vector<Found> Chunks(const std::vector<uint8_t> &bytes)
{
    std::vector<Found> out;
    std::vector<uint16_t> path;
    Walk(bytes, 0, uint32_t(bytes.size()), path, out);
    return out;
}

// The u16 of the INT_PERCENTAGE inside the first chunk `id` of the material `name`.
int Percentage(const std::vector<Found> &chunks, const std::string &name, uint16_t id)
{
    // This is the last material name seen. The name chunk comes before the material's values, so a
    // percentage met later belongs to that name until the next one appears.
    std::string material;
    for (size_t i = 0; i < chunks.size(); i++) {
        if (chunks[i].id == 0xA000) {
            material = reinterpret_cast<const char *>(chunks[i].data.data());
        }
        // The percentage has to sit directly inside the chunk asked for, because a material has
        // several of them, for transparency and shininess among others.
        if (material == name && chunks[i].id == 0x0030 && !chunks[i].path.empty() && chunks[i].path.back() == id) {
            return Le16(chunks[i].data.data());
        }
    }
    // A missing chunk gives -1, which no percentage can equal, so a test expecting 0 also proves
    // that the chunk was written.
    return -1;
}

// ---- fixtures ---------------------------------------------------------------------------------

class ExportTest : public VisionTest {
protected:
    t_scene *scene = nullptr;     // made in memory or loaded
    t_scene *again = nullptr;     // the exported file loaded
    void TearDown() override
    {
        // The hook and the log pipe are global and are reset before the scenes go, so neither
        // reaches into the next test. The scenes are dropped while the base fixture is still up.
        _ExportBetweenPasses = nullptr;
        SetPrintfPipe(nullptr);
        Drop(scene);
        Drop(again);
        VisionTest::TearDown();
    }
    // The pointer is taken by reference and cleared, so a test may drop a scene early and
    // TearDown's second call does nothing.
    static void Drop(t_scene *&s)
    {
        if (s != nullptr) {
            RemoveResource(&s->resource.resource);
            s = nullptr;
        }
    }
    static t_scene *Open(const fs::path &path, uint32_t flags = 0)
    {
        return reinterpret_cast<t_scene *>(
            OpenResource(&_VisionBase.scenes, SystemPath(path).c_str(), RF_FULLPATH, flags));
    }
    // The chunk tree is written to a file first and then opened like any other scene, so a test
    // starts from what the loader makes of it.
    t_scene *Load(const Chunk &top, const char *file, uint32_t flags = 0)
    {
        EXPECT_TRUE(WriteChunkFile(root / file, top));
        return Open(root / file, flags);
    }
    // Both passes of the writer over the scene, into the file.
    static std::vector<uint8_t> Written(t_scene *s, const fs::path &path)
    {
        const std::string name = path.string();
        // The first pass measures the chunks, and GetFirstChunkSize then hands the total to the
        // second pass, which writes them. The two must follow each other over an unchanged scene,
        // or the sizes written would not fit the contents. This goes round ExportSceneFile, so a
        // scene with parts that cannot be written still gives bytes to look at.
        T_RFILE *file = OpenChunkFile(name.c_str(), "wps", 0);
        EXPECT_NE(file, nullptr);
        WriteSceneChunks(file, s);
        CloseChunkFile(file);
        file = OpenChunkFile(name.c_str(), "wp", GetFirstChunkSize());
        EXPECT_NE(file, nullptr);
        WriteSceneChunks(file, s);
        CloseChunkFile(file);
        return exectest::ReadBytes(path);
    }
    // The scene exported under a new name in the same folder, then loaded.
    t_scene *RoundTrip(const char *file, uint32_t flags = 0)
    {
        // ExportSceneFile takes its target from the scene's resource name, so renaming the scene
        // is what sends the export to a new file. The original scene stays loaded for the
        // comparison.
        SetResourceName(&scene->resource.resource, SystemPath(root / file).c_str());
        EXPECT_EQ(ExportSceneFile(scene), 1u);
        // A result of an earlier round trip is released first. The scene returned belongs to the
        // fixture, so the caller must not remove it.
        Drop(again);
        again = Open(root / file, flags);
        return again;
    }
    static t_object *Find(t_scene *s, const char *name)
    {
        return reinterpret_cast<t_object *>(FindHResource(s->root.resource.children.head, name));
    }
};

// A square of two faces in two materials, its mesh matrix a turn about z and a shift.
Chunk TurnedSquare(const std::string &name, const std::string &props = "")
{
    // The turn is 0.5 radians about z; the last row of the matrix below shifts by 10 along x,
    // where the points lie too.
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    const std::vector<fvector> points = {{10, 0, 0}, {11, 0, 0}, {11, 1, 0.5f}, {10, 1, 0.5f}};
    std::vector<uint8_t> uvs;
    // The chunk holds a 16-bit count of pairs and then u and v for each point, here 4 pairs. The
    // eight values are irregular, so that swapped or mirrored coordinates would show.
    Put16(uvs, 4);
    for (float f : {0.1f, 0.2f, 0.9f, 0.25f, 0.8f, 0.95f, 0.05f, 0.7f}) {
        PutF(uvs, f);
    }
    // Face 0 goes to Red and face 1 to Blue, which gives the object two tables once it is loaded.
    // Points 0 and 2 are used by both faces.
    Chunk faces = {0x4120, Faces({{0, 1, 2}, {0, 2, 3}}), {{0x4130, Group("Red", {0}), {}}, {0x4130, Group("Blue", {1}), {}}}};
    std::vector<Chunk> mesh = {{0x4110, Points(points), {}},
                               {0x4140, uvs, {}},
                               {0x4160, Floats({c, s, 0, -s, c, 0, 0, 0, 1, 10, 0, 0}), {}},
                               faces};
    Chunk object = Object(name, mesh);
    // User properties are a 16-bit length and the text without a closing zero. They are put ahead
    // of the mesh; an empty string leaves the chunk out altogether.
    if (!props.empty()) {
        std::vector<uint8_t> text;
        Put16(text, uint16_t(props.size()));
        text.insert(text.end(), props.begin(), props.end());
        object.children.insert(object.children.begin(), {0xE000, text, {}});
    }
    return object;
}

// The name has to be the one a face group uses, "Red" or "Blue" in TurnedSquare, for the group to
// find this material.
Chunk Mat(const std::string &name, float r, float g, float b)
{
    return {0xAFFF, {}, {{0xA000, Name(name), {}}, {0xA020, {}, {{0x0010, Floats({r, g, b}), {}}}}}};
}

// After the name come two words of 0 and the identifier of the parent node; 0xFFFF stands for no
// parent.
std::vector<uint8_t> NodeHeader(const std::string &name, uint16_t parent)
{
    std::vector<uint8_t> b = Name(name);
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, parent);
    return b;
}

// The identifier is what other nodes give as their parent: Node(2, "Arm", 1) hangs Arm below the
// node made with identifier 1.
Chunk Node(uint16_t id, const std::string &name, uint16_t parent)
{
    return {0xB002, {}, {{0xB030, U16(id), {}}, {0xB010, NodeHeader(name, parent), {}}}};
}

// Every table vertex's world point, texture pair and normal, in table order.
struct T_POINT {
    fvector p;
    float u, v;
};

std::vector<T_POINT> WorldPoints(t_object *object)
{
    FMATRIX world;
    // The absolute matrix takes in the parents, so two objects compare equal only if the whole
    // chain above them was kept too.
    CalcAbsoluteMatrix(object, &world);
    std::vector<T_POINT> out;
    // The last node of a list is an end marker whose succ is null, so the loop stops at it without
    // treating it as a table. An empty list gives no points.
    for (t_Node *n = object->vtlist->head; n->succ != nullptr; n = n->succ) {
        t_vt *table = reinterpret_cast<t_vt *>(n);
        for (uint32_t i = 0; i < table->vertexcount; i++) {
            // The record leads from a table's vertex to the object's point, while u and v belong
            // to the record itself. A point used by two tables therefore comes out once for each.
            T_FACE_CORNER *r = GetVertexRecord(table, i);
            fvector q;
            TransformFMatrixFV(&world, &r->vertex->pos, &q);
            out.push_back({q, r->u, r->v});
        }
    }
    return out;
}

void ExpectSameMatrix(const FMATRIX &a, const FMATRIX &b, const char *why)
{
    for (int i = 0; i < 16; i++) {
        EXPECT_NEAR(a.m[i], b.m[i], 1e-5f) << why << ", element " << i;
    }
}

// ---- bytes ---------------------------------------------------------------------------------------

TEST_F(ExportTest, AnEmptySceneIs48BytesOfMainEditAndKeyframes)
{
    scene = reinterpret_cast<t_scene *>(CreateResource(&_VisionBase.scenes, "Empty", nullptr, 0));
    const std::vector<uint8_t> bytes = Written(scene, root / "empty.vsf");
    // The sum is 6 for the main chunk's header, 10 for the version chunk, 6 for the edit chunk, 10
    // each for the two 4-byte values inside it and 6 for the empty keyframe chunk: 6 + 10 + 6 + 10
    // + 10 + 6 = 48.
    ASSERT_EQ(bytes.size(), 48u);
    std::vector<uint16_t> ids;
    for (const Found &f : Chunks(bytes)) {
        ids.push_back(f.id);
    }
    EXPECT_EQ(ids, (std::vector<uint16_t>{0x4D4D, 0x0002, 0x3D3D, 0x3D3E, 0x0100, 0xB000}));
    // Byte 2 holds the size of the main chunk, which must span the whole file. The version chunk
    // starts at byte 6, so behind its own header its value lies at byte 12.
    EXPECT_EQ(Le32(&bytes[2]), 48u);
    EXPECT_EQ(Le32(&bytes[12]), 3u) << "format version 3";
}

TEST_F(ExportTest, MaterialValuesBecomeTheirPercentages)
{
    scene = reinterpret_cast<t_scene *>(CreateResource(&_VisionBase.scenes, "Materials", nullptr, 0));
    struct Case {
        const char *name;
        uint8_t alpha, shininess;
        int transparency, percent;
        const char *why;
    };
    // Alpha is turned round and shininess is not. For 128, the transparency is 127 / 255 = 49.8
    // percent and the shininess 128 / 255 = 50.2 percent, and both round to 50.
    const Case cases[] = {
        {"Opaque", 255, 255, 0, 100, "no transparency writes 0; a full shininess byte 100"},
        {"Half", 128, 128, 50, 50, "128 of 255 rounds to 50"},
        {"Clear", 0, 0, 100, 0, "an invisible material is fully transparent"},
    };
    for (const Case &c : cases) {
        T_MATERIAL *m = CreateColourMaterial(&scene->materials, c.name, 0xFF336699);
        ASSERT_NE(m, nullptr);
        m->alpha = c.alpha;
        m->shininess = c.shininess;
    }
    const std::vector<Found> chunks = Chunks(Written(scene, root / "m.vsf"));
    for (const Case &c : cases) {
        // Chunk 0xA050 holds the transparency and 0xA040 the shininess.
        EXPECT_EQ(Percentage(chunks, c.name, 0xA050), c.transparency) << c.why;
        EXPECT_EQ(Percentage(chunks, c.name, 0xA040), c.percent) << c.why;
    }
}

TEST_F(ExportTest, MapTilingFollowsTheUWrapMode)
{
    scene = reinterpret_cast<t_scene *>(CreateResource(&_VisionBase.scenes, "Maps", nullptr, 0));
    struct Case {
        const char *material;
        uint8_t wrap;
        uint16_t tiling;
        const char *why;
    };
    const Case cases[] = {
        {"Wrapped", 1, 0, "wrap: the map tiles"},
        {"Clamped", 3, 1, "clamp: no tiling"},
    };
    for (const Case &c : cases) {
        T_MATERIAL *m = CreateColourMaterial(&scene->materials, c.material, 0xFFFFFFFF);
        T_TEXTURE *t = CreateTextureFromColour(RM_RGB_565, 255, 255, 255, 255);
        ASSERT_NE(t, nullptr);
        // The wrap mode is set for u alone, since the single tiling value of the file is taken
        // from it.
        t->addressu = c.wrap;
        // The full path becomes the map's name in the file, and the test later uses it as the key
        // to find the tiling value again.
        AllocString((std::string("X:\\Textures\\") + c.material + ".tga").c_str(), &t->name);
        SetMaterialMap(m, t, 0);
    }
    const std::vector<Found> chunks = Chunks(Written(scene, root / "t.vsf"));
    std::map<std::string, uint16_t> tiling;
    std::string map;
    // The map's name comes before its tiling value in the file, so the last name seen is the map
    // that the value belongs to.
    for (const Found &f : chunks) {
        if (f.id == 0xA300) {
            map = reinterpret_cast<const char *>(f.data.data());
        }
        if (f.id == 0xA351) {
            ASSERT_FALSE(f.path.empty());
            EXPECT_EQ(f.path.back(), 0xA200) << "inside the texture map chunk";
            tiling[map] = Le16(f.data.data());
        }
    }
    for (const Case &c : cases) {
        EXPECT_EQ(tiling[std::string("X:\\Textures\\") + c.material + ".tga"], c.tiling) << c.why;
    }
}

// Exported and loaded again with its maps, each map keeps its wrap mode.
TEST_F(ExportTest, AWrappedMapComesBackWrapped)
{
    // The formats stay registered after a test, so they are added only when no earlier test has
    // done it.
    if (FindResourceFormat("x.tga", RT_TEXTURES) == nullptr) {
        InitImageFormats();
    }
    const fs::path source = exectest::UniqueTempFolder("tilingsource");
    // The loader looks for "X:\\Textures\\..." below this root, which is why the image files are
    // written to its Textures folder. The root is global and has to be emptied again at the end.
    platform::SetContentSourceRoot(source.string());
    // A 2 x 2 uncompressed true-colour TGA for each map.
    std::string tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0};
    // The 18 header bytes announce 2 x 2 pixels of 24 bits, so 4 x 3 = 12 bytes of pixels follow.
    tga.append(12, char(200));
    fs::create_directories(source / "Textures");
    const std::pair<const char *, uint8_t> cases[] = {{"Wrapped", 1}, {"Clamped", 3}};
    scene = reinterpret_cast<t_scene *>(CreateResource(&_VisionBase.scenes, "Tiles", nullptr, 0));
    for (const auto &[material, wrap] : cases) {
        exectest::Write(source / "Textures" / (std::string(material) + ".tga"), tga);
        T_MATERIAL *m = CreateColourMaterial(&scene->materials, material, 0xFFFFFFFF);
        T_TEXTURE *t = CreateTextureFromColour(RM_RGB_565, 255, 255, 255, 255);
        ASSERT_NE(t, nullptr);
        t->addressu = wrap;
        AllocString((std::string("X:\\Textures\\") + material + ".tga").c_str(), &t->name);
        SetMaterialMap(m, t, 0);
    }
    Written(scene, root / "tiles.vsf");
    // Without LOADF_MAPS the materials would come back with no textures to check.
    again = Open(root / "tiles.vsf", LOADF_MAPS);
    ASSERT_NE(again, nullptr);
    for (const auto &[material, wrap] : cases) {
        auto *m = reinterpret_cast<T_MATERIAL *>(FindNode(again->materials.head, material));
        ASSERT_NE(m, nullptr) << material;
        ASSERT_NE(m->maps[0], nullptr) << material;
        // Only addressu was set before the export, yet both directions are checked: the file has
        // one tiling value, and the loader applies it to u and v alike.
        EXPECT_EQ(m->maps[0]->addressu, wrap) << material;
        EXPECT_EQ(m->maps[0]->addressv, wrap) << material;
    }
    platform::SetContentSourceRoot("");
    exectest::RemoveTempFolder(source);
}

// The editors' background (modes, ground level, colours, its three maps) and a material
// drawn times a light map are saved and come back; a damaged background is passed over.
TEST_F(ExportTest, TheBackgroundAndALightMappedMaterialComeBack)
{
    if (FindResourceFormat("x.tga", RT_TEXTURES) == nullptr) {
        InitImageFormats();
    }
    const fs::path source = exectest::UniqueTempFolder("backgndsource");
    platform::SetContentSourceRoot(source.string());
    std::string tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0};
    tga.append(12, char(120));
    fs::create_directories(source / "Textures" / "Env");
    const char *names[3] = {"X:\\Textures\\Env\\Sky.tga", "X:\\Textures\\Env\\Ground.tga",
                            "X:\\Textures\\Env\\Planet.tga"};
    T_TEXTURE *maps[3];
    for (int i = 0; i < 3; i++) {
        // The prefix "X:\\Textures\\Env\\" is 16 characters long, so the rest is the bare file
        // name, such as Sky.tga.
        exectest::Write(source / "Textures" / "Env" / (std::string(names[i]).substr(16)), tga);
        maps[i] = CreateTextureFromColour(RM_RGB_565, 255, 255, 255, 255);
        ASSERT_NE(maps[i], nullptr);
        AllocString(names[i], &maps[i]->name);
    }
    scene = reinterpret_cast<t_scene *>(CreateResource(&_VisionBase.scenes, "Env", nullptr, 0));
    ASSERT_NE(scene, nullptr);
    T_BACKGND_INIT init = {0, nullptr};
    t_backgnd *b = CreateBackGnd(scene, &init);
    ASSERT_NE(b, nullptr);
    b->skymode = SKY_LAMBERT;
    b->groundmode = GROUND_TEXTURED;
    b->groundlevel = -3.5f;
    b->colours[BGC_SKY_TOP] = {10, 20, 30, 255};
    // The four parts differ and one is above 1, so a colour that was clamped, rounded to bytes or
    // stored in another order would not come back equal.
    b->colours[BGC_GROUND] = {1, 2.5f, 3, 4};
    SetBackGndSkyTexture(b, maps[0]);
    b->groundtexture = maps[1];
    b->planettexture = maps[2];
    T_MATERIAL *slab = CreateColourMaterial(&scene->materials, "Slab", 0xFFC0C0C0);
    ASSERT_NE(slab, nullptr);
    // The bits under 0x72 are cleared first, so that no earlier draw mode is left mixed with
    // DM_MULT.
    slab->mode = (slab->mode & ~0x72u) | DM_MULT;
    Written(scene, root / "env.vsf");
    again = Open(root / "env.vsf", LOADF_MAPS);
    ASSERT_NE(again, nullptr);
    const t_backgnd *back = again->backgnd;
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->skymode, SKY_LAMBERT);
    EXPECT_EQ(back->groundmode, GROUND_TEXTURED);
    // The level and the colours are compared exactly, as they are stored as floats and pass
    // through no calculation.
    EXPECT_EQ(back->groundlevel, -3.5f);
    for (uint32_t i = 0; i < BACKGND_COLOURS; i++) {
        const T_RGBA &x = b->colours[i], &y = back->colours[i];
        EXPECT_TRUE(x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a) << "colour " << i;
    }
    const T_TEXTURE *loaded[3] = {GetBackGndSkyTexture(back), back->groundtexture, back->planettexture};
    for (int i = 0; i < 3; i++) {
        ASSERT_NE(loaded[i], nullptr) << names[i];
        EXPECT_STREQ(loaded[i]->name.text, names[i]);
    }
    auto *m = reinterpret_cast<T_MATERIAL *>(FindNode(again->materials.head, "Slab"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->mode & 0x73, uint32_t(DM_MULT)) << "drawn times its light map";
    EXPECT_GE(m->stagecount, 2);
    EXPECT_EQ(m->stages[1], WhiteTexture) << "full light until the light mapper makes its map";
    EXPECT_EQ(m->bumpprogram, 0u);

    // Damaged backgrounds: a short one and one of an unknown mode make none.
    std::vector<uint8_t> full;
    // The chunk is built by hand: two 32-bit modes, then one float for the ground level and four
    // for each colour. With n colours that is 8 + 4 * (1 + 4n) bytes.
    Put32(full, SKY_GOURAUD);
    Put32(full, GROUND_FLAT);
    for (int i = 0; i < 1 + 4 * int(BACKGND_COLOURS); i++) {
        PutF(full, 1.0f);
    }
    std::vector<uint8_t> badmode = full;
    // SKY_MODES is one past the last valid mode. Changing the lowest byte is enough, because the
    // file stores the low byte first and the other three are 0.
    badmode[0] = uint8_t(SKY_MODES);
    // The first case is one byte short. The second has its full length but an unknown mode, and it
    // also carries a map, which must not bring a background about on its own.
    const Chunk cases[] = {{0xE100, std::vector<uint8_t>(full.begin(), full.end() - 1), {}},
                           {0xE100, badmode, {{0xE110, Name(names[0]), {}}}}};
    for (const Chunk &c : cases) {
        Drop(again);
        again = Load(Main({c}), "damaged.vsf", LOADF_MAPS);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->backgnd, nullptr) << c.data.size() << " bytes";
    }
    Drop(again);
    // This is the counter-check: the same bytes undamaged do make a background, so the refusals
    // above come from the damage and not from the way the chunk was built.
    again = Load(Main({{0xE100, full, {}}}), "whole.vsf");
    ASSERT_NE(again, nullptr);
    ASSERT_NE(again->backgnd, nullptr) << "the same chunk whole";
    EXPECT_EQ(again->backgnd->colours[BGC_SKY_TOP].r, 1.0f);
    platform::SetContentSourceRoot("");
    exectest::RemoveTempFolder(source);
}

TEST_F(ExportTest, TheKeyframeHeaderStandsBeforeEveryNode)
{
    scene = Load(Main({TurnedSquare("One"), TurnedSquare("Two"), TurnedSquare("Three")}), "three.vsf");
    ASSERT_NE(scene, nullptr);
    std::vector<uint16_t> sequence;
    for (const Found &f : Chunks(Written(scene, root / "k.vsf"))) {
        // A path of two entries ending in 0xB000 means a direct child of the keyframe chunk, so
        // the chunks inside each node are left out of the sequence.
        if (f.path.size() == 2 && f.path[1] == 0xB000) {
            sequence.push_back(f.id);
        }
    }
    std::vector<uint16_t> expected;
    for (int i = 0; i < 3; i++) {
        // The three header chunks are repeated ahead of each node, which makes 3 x 4 = 12 entries
        // for three objects.
        expected.insert(expected.end(), {0xB00A, 0xB008, 0xB009, 0xB002});
    }
    EXPECT_EQ(sequence, expected);
}

// ---- texture coordinates ----------------------------------------------------------------------

TEST_F(ExportTest, TexturePairsInvertTheMaterialTransform)
{
    // The loader applies a material's transform to the pairs it reads, so the export has to write
    // pairs with that transform undone. The test repeats the loader's arithmetic on the written
    // pair and expects the original u and v.
    struct Case {
        T_TEX_TRANSFORM transform;
        float u, v;
        const char *why;
    };
    const Case cases[] = {
        {EXPORT_NO_TRANSFORM, 0.25f, 0.75f, "no transform"},
        {{2.0f, 0.5f, 0.1f, -0.2f, 30.0f}, 0.3f, 0.6f, "scaled, moved and turned"},
        {{-1.0f, 3.0f, 0.0f, 0.4f, -90.0f}, 0.9f, 0.1f, "a mirrored quarter turn"},
    };
    for (const Case &c : cases) {
        float file[2];
        GetExportTexCoord(&c.transform, c.u, c.v, file);
        // What the mesh builder makes of the pair.
        const T_TEX_TRANSFORM &t = c.transform;
        // The angle is in degrees. The pair is centred on 0.5 with v turned upside down, then
        // moved, rotated and scaled, and centred again. Without a transform, (0.25, 0.75) is
        // written as (0.25, 0.25): u is unchanged, and 0.5 - 0.25 + 0.5 gives v back as 0.75.
        const float a = t.angle * 3.14159265f / 180.0f, ca = std::cos(a), sa = std::sin(a);
        const float du = (file[0] - 0.5f) - t.uoffset, dv = (0.5f - file[1]) - t.voffset;
        EXPECT_NEAR(ca * t.uscale * du - sa * t.uscale * dv + 0.5f, c.u, 1e-5f) << c.why;
        EXPECT_NEAR(ca * t.vscale * dv + sa * t.vscale * du + 0.5f, c.v, 1e-5f) << c.why;
    }
    // A scale of 0 cannot be divided out. The expected result is the pair as written without a
    // transform, here (0.4, 0.2), with the offsets and the angle left out as well.
    for (const T_TEX_TRANSFORM singular : {T_TEX_TRANSFORM{0.0f, 1.0f, 0.3f, 0.3f, 10.0f},
                                           T_TEX_TRANSFORM{1.0f, 0.0f, 0.3f, 0.3f, 10.0f}}) {
        float raw[2], file[2];
        GetExportTexCoord(&EXPORT_NO_TRANSFORM, 0.4f, 0.8f, raw);
        GetExportTexCoord(&singular, 0.4f, 0.8f, file);
        EXPECT_TRUE(std::isfinite(file[0]) && std::isfinite(file[1])) << "a scale of 0 inverts to nothing";
        EXPECT_FLOAT_EQ(file[0], raw[0]);
        EXPECT_FLOAT_EQ(file[1], raw[1]);
    }
}

// ---- round trips -----------------------------------------------------------------------------

TEST_F(ExportTest, ATurnedTexturedObjectKeepsItsMatrixAndCoordinates)
{
    // The materials stand ahead of the object in the file, and their names match its two face
    // groups.
    scene = Load(Main({Mat("Red", 1, 0, 0), Mat("Blue", 0, 0, 1), TurnedSquare("Square")}), "square.vsf");
    ASSERT_NE(scene, nullptr);
    t_object *before = Find(scene, "Square");
    ASSERT_NE(before, nullptr);
    ASSERT_EQ(CountListEntries(before->vtlist), 2u) << "one table per material";
    ASSERT_NE(RoundTrip("square2.vsf"), nullptr);
    t_object *after = Find(again, "Square");
    ASSERT_NE(after, nullptr);
    // The local matrix is compared by itself as well, because the world points could agree even if
    // matrix and points had both changed in ways that cancel out.
    ExpectSameMatrix(before->local, after->local, "the mesh matrix is read as it was written");
    EXPECT_EQ(GetObjectAnim(after), nullptr) << "no keys, no animation";
    // The points are compared by position in the list, so the order of the tables and of the
    // vertices in them has to survive too.
    const std::vector<T_POINT> a = WorldPoints(before), b = WorldPoints(after);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++) {
        EXPECT_NEAR(a[i].p.x, b[i].p.x, 1e-4f) << i;
        EXPECT_NEAR(a[i].p.y, b[i].p.y, 1e-4f) << i;
        EXPECT_NEAR(a[i].p.z, b[i].p.z, 1e-4f) << i;
        EXPECT_NEAR(a[i].u, b[i].u, 1e-5f) << i;
        EXPECT_NEAR(a[i].v, b[i].v, 1e-5f) << i;
    }
    std::vector<std::string> materials;
    for (t_Node *n = after->vtlist->head; n->succ != nullptr; n = n->succ) {
        T_MATERIAL *m = reinterpret_cast<t_vt *>(n)->material;
        materials.push_back(m->resource.node.name);
    }
    EXPECT_EQ(materials, (std::vector<std::string>{"Red", "Blue"}));
    T_MATERIAL *blue = reinterpret_cast<T_MATERIAL *>(FindNode(again->materials.head, "Blue"));
    ASSERT_NE(blue, nullptr);
    // The parts of the colour lie in the order red, green, blue: Blue was made from (0, 0, 1), so
    // element 2 is 1 and element 0 is 0.
    EXPECT_FLOAT_EQ(blue->device[2], 1.0f);
    EXPECT_FLOAT_EQ(blue->device[0], 0.0f);
}

// A keyframe dummy with one position key and one turn about z.
Chunk Dummy(uint16_t id, const std::string &name, const fvector &at, float turn)
{
    // A track starts with 14 bytes, in which byte 10 is the number of keys, here 1. The key itself
    // is a 32-bit frame and a 16-bit flag word, both 0, and then its values.
    std::vector<uint8_t> pos(14, 0), rot(14, 0);
    pos[10] = rot[10] = 1;
    for (std::vector<uint8_t> *b : {&pos, &rot}) {
        Put32(*b, 0);
        Put16(*b, 0);
    }
    for (float f : {at.x, at.y, at.z}) {
        PutF(pos, f);
    }
    // A rotation key is the angle followed by its axis, here z.
    for (float f : {turn, 0.0f, 0.0f, 1.0f}) {
        PutF(rot, f);
    }
    // The node header carries the fixed name "$$$DUMMY", and the object's real name stands in
    // 0xB011. The loaded tree shows the latter, as in "/Pivot/Leaf".
    return {0xB002, {}, {{0xB030, U16(id), {}}, {0xB010, NodeHeader("$$$DUMMY", 0xFFFF), {}}, {0xB011, Name(name), {}},
                         {0xB020, pos, {}}, {0xB021, rot, {}}}};
}

// An object with two children, a dummy with a child (unless left out), an omni light and
// a spot, a camera.
Chunk Level(bool dummy = true)
{
    // Hand has user properties and Arm and Leaf have none, so a round trip is checked both for
    // keeping the text and for not inventing any.
    Chunk arm = TurnedSquare("Arm"), hand = TurnedSquare("Hand", "[NOTES]\nHAND=1"), leaf = TurnedSquare("Leaf");
    Chunk lamp = {0x4000, Name("Lamp"), {{0xE000, Props("[NOTES]\nLAMP=1"), {}},
                                         {0x4600, Floats({1, 2, 3}), {{0x0010, Floats({0.5f, 0.25f, 1.0f}), {}}}}}};
    // The spot stands at (0, 0, 20) and aims at (0, 10, 0); the last two values are its inner and
    // outer angles. The omni light above has no such chunk.
    Chunk spot = {0x4000, Name("Spot"), {{0x4600, Floats({0, 0, 20}), {{0x0010, Floats({1, 1, 1}), {}},
                                                                      {0x4610, Floats({0, 10, 0, 30, 45}), {}}}}}};
    // The camera's eight floats are its position, its target, the roll and the lens.
    Chunk camera = {0x4000, Name("Cam"), {{0xE000, Props("[NOTES]\nCAMERA=1"), {}},
                                          {0x4700, Floats({0, -10, 5, 0, 0, 0, 0, 50}), {}}}};
    // Arm and Hand both name node 1 as their parent, which makes them brothers below Base.
    std::vector<Chunk> nodes = {Node(1, "Base", 0xFFFF), Node(2, "Arm", 1), Node(3, "Hand", 1)};
    // Leaf refers to the dummy's identifier 9, so its node is left out together with the dummy.
    if (dummy) {
        nodes.insert(nodes.end(), {Dummy(9, "Pivot", {5, 5, 5}, 0.7f), Node(4, "Leaf", 9)});
    }
    return Main({Mat("Red", 1, 0, 0), Mat("Blue", 0, 0, 1), TurnedSquare("Base", "[NOTES]\nBASE=1"), arm, hand, leaf,
                 lamp, spot, camera},
                nodes);
}

// The text is taken by its length and not up to a zero. A null text gives an empty string, so
// objects without properties can be compared like the rest.
std::string Props(const char *text, uint32_t length)
{
    return text != nullptr ? std::string(text, length) : std::string();
}

// Each object's path from the top and its user properties.
void Tree(t_List *list, const std::string &above, std::map<std::string, t_object *> &out)
{
    // The path serves as key, so an object that lands under another parent is reported as missing.
    // Two brothers of the same name would share one key, and the later would replace the earlier.
    for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
        const std::string path = above + "/" + n->name;
        out[path] = reinterpret_cast<t_object *>(n);
        Tree(&reinterpret_cast<t_object *>(n)->resource.children, path, out);
    }
}

void ExpectNear(const fvector &a, const fvector &b, const std::string &why)
{
    EXPECT_NEAR(a.x, b.x, 1e-3f) << why;
    EXPECT_NEAR(a.y, b.y, 1e-3f) << why;
    EXPECT_NEAR(a.z, b.z, 1e-3f) << why;
}

TEST_F(ExportTest, ALevelKeepsItsHierarchyLightsCamerasAndProperties)
{
    scene = Load(Level(), "level.vsf");
    ASSERT_NE(scene, nullptr);
    std::map<std::string, t_object *> before, after;
    Tree(&scene->root.resource.children, "", before);
    // These two paths make sure that the source scene has the hierarchy to begin with, one part
    // from an object and one from the dummy.
    ASSERT_EQ(before.count("/Base/Hand"), 1u);
    ASSERT_EQ(before.count("/Pivot/Leaf"), 1u);
    // A scene with nothing unwritable is what makes the full comparison below fair.
    EXPECT_EQ(CountUnwrittenSceneParts(scene), 0u);
    ASSERT_NE(RoundTrip("level2.vsf"), nullptr);
    Tree(&again->root.resource.children, "", after);
    ASSERT_EQ(after.size(), before.size());
    // Equal sizes and a match for every path of the first tree together mean that no object was
    // lost and none was added.
    for (const auto &[path, object] : before) {
        SCOPED_TRACE(path);
        ASSERT_EQ(after.count(path), 1u);
        t_object *other = after[path];
        ExpectSameMatrix(object->local, other->local, "the local matrix");
        const std::vector<T_POINT> a = WorldPoints(object), b = WorldPoints(other);
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); i++) {
            ExpectNear(a[i].p, b[i].p, "world point " + std::to_string(i));
        }
        T_DOBJECT_INFO x = {}, y = {};
        GetObjectInfo(object, &x, 0);
        GetObjectInfo(other, &y, 0);
        EXPECT_EQ(x.triangles, y.triangles);
        EXPECT_EQ(x.tables, y.tables);
        EXPECT_EQ(Props(object->userprops, object->userpropslength), Props(other->userprops, other->userpropslength));
        // OBJF_DRAWN is left out of the comparison; the remaining flags must agree.
        EXPECT_EQ(object->flags & ~uint32_t(OBJF_DRAWN), other->flags & ~uint32_t(OBJF_DRAWN));
    }
    ASSERT_EQ(CountListEntries(&again->lights), 2u);
    for (t_Node *n = scene->lights.head; n->succ != nullptr; n = n->succ) {
        SCOPED_TRACE(n->name);
        const T_LIGHT *a = reinterpret_cast<const T_LIGHT *>(n);
        const T_LIGHT *b = reinterpret_cast<const T_LIGHT *>(FindNode(again->lights.head, n->name));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->light.type, b->light.type);
        // Elements 12 to 14 of a matrix are its shift, so this compares the position alone.
        ExpectNear({a->matrix.m[12], a->matrix.m[13], a->matrix.m[14]}, {b->matrix.m[12], b->matrix.m[13], b->matrix.m[14]},
                   "position");
        ExpectNear({a->light.diffuse.r, a->light.diffuse.g, a->light.diffuse.b},
                   {b->light.diffuse.r, b->light.diffuse.g, b->light.diffuse.b}, "colour");
        ExpectNear({a->light.direction.x, a->light.direction.y, a->light.direction.z},
                   {b->light.direction.x, b->light.direction.y, b->light.direction.z}, "direction");
        EXPECT_NEAR(a->light.theta, b->light.theta, 1e-5f);
        EXPECT_NEAR(a->light.phi, b->light.phi, 1e-5f);
        EXPECT_EQ(Props(a->userprops, a->userpropslength), Props(b->userprops, b->userpropslength));
    }
    const T_3D_CONTEXT *cam = reinterpret_cast<const T_3D_CONTEXT *>(FindNode(scene->contexts.head, "Cam"));
    const T_3D_CONTEXT *cam2 = reinterpret_cast<const T_3D_CONTEXT *>(FindNode(again->contexts.head, "Cam"));
    ASSERT_NE(cam, nullptr);
    ASSERT_NE(cam2, nullptr);
    ExpectSameMatrix(cam->camera.camera, cam2->camera.camera, "the camera's aim");
    EXPECT_NEAR(cam->camera.fov, cam2->camera.fov, 1e-4f);
    ExpectNear(cam->target, cam2->target, "target");
    EXPECT_EQ(Props(cam->userprops, cam->userpropslength), Props(cam2->userprops, cam2->userpropslength));
    // Two empty strings would be equal as well, so this makes sure that there were properties to
    // keep.
    EXPECT_FALSE(Props(cam2->userprops, cam2->userpropslength).empty());
}

// The world box of an object's own points.
struct T_BOX {
    // The box starts inside out, so the first point sets both corners. An object without points
    // keeps it that way, which is why callers check the vertex count first.
    fvector lo = {1e30f, 1e30f, 1e30f}, hi = {-1e30f, -1e30f, -1e30f};
};

T_BOX WorldBox(t_object *object)
{
    T_BOX box;
    for (const T_POINT &p : WorldPoints(object)) {
        box.lo = {std::min(box.lo.x, p.p.x), std::min(box.lo.y, p.p.y), std::min(box.lo.z, p.p.z)};
        box.hi = {std::max(box.hi.x, p.p.x), std::max(box.hi.y, p.p.y), std::max(box.hi.z, p.p.z)};
    }
    return box;
}

// The generated track saved over itself and loaded again, as a tool and as the level load
// open it.
TEST_F(ExportTest, TheGeneratedTrackKeepsWhatItLoaded)
{
    // The track is looked for below the folder named by this environment variable; without it the
    // path stays empty and the test is skipped.
    const char *installed = std::getenv("ZVX_TEST_ROOT");
    const fs::path ring = installed != nullptr ? fs::path(installed) / "ZVX" / "Resources" / "Scenes" / "Worlds" / "TestRing"
                                               : fs::path();
    if (installed == nullptr || !fs::exists(ring / "TestRing.vsf")) {
        GTEST_SKIP() << "the content generator makes the track";
    }
    struct Case {
        uint32_t flags;
        const char *why;
    };
    const Case cases[] = {
        {0, "as a tool opens it"},
        {LOADF_WELD | LOADF_STATIC, "welded and static, as the level load keeps it"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // Both scenes of the previous case come from the file that is about to be overwritten, so
        // they are released before it is copied and opened again.
        Drop(scene);
        Drop(again);
        const fs::path folder = root / "TestRing";
        fs::create_directories(folder);
        for (const char *file : {"TestRing.vsf", "World.ini"}) {
            // The export runs on a copy in the test's own folder, which leaves the installed track
            // as it was. Overwriting gives the second case the original file again and not the one
            // saved by the first.
            fs::copy_file(ring / file, folder / file, fs::copy_options::overwrite_existing);
        }
        scene = Open(folder / "TestRing.vsf", c.flags);
        ASSERT_NE(scene, nullptr);
        ASSERT_NE(scene->sky, nullptr);
        EXPECT_EQ(CountUnwrittenSceneParts(scene), 0u);
        ASSERT_EQ(ExportSceneFile(scene), 1u) << "saved over its own file";
        // The second load uses the same flags as the first; welding changes the vertices, so
        // scenes loaded in different ways would not have equal counts.
        again = Open(folder / "TestRing.vsf", c.flags);
        ASSERT_NE(again, nullptr);
        std::map<std::string, t_object *> before, after;
        Tree(&scene->root.resource.children, "", before);
        Tree(&again->root.resource.children, "", after);
        ASSERT_GT(before.size(), 3u);
        ASSERT_EQ(after.size(), before.size());
        for (const auto &[path, object] : before) {
            SCOPED_TRACE(path);
            ASSERT_EQ(after.count(path), 1u);
            t_object *other = after[path];
            T_DOBJECT_INFO x = {}, y = {};
            GetObjectInfo(object, &x, 0);
            GetObjectInfo(other, &y, 0);
            EXPECT_EQ(x.triangles, y.triangles);
            EXPECT_EQ(x.tables, y.tables);
            EXPECT_EQ(x.vertices, y.vertices);
            if (x.vertices != 0) {
                // The boxes are compared in place of the single points, so the order of the
                // vertices may change here, unlike in the smaller tests.
                const T_BOX a = WorldBox(object), b = WorldBox(other);
                ExpectNear(a.lo, b.lo, "the world box");
                ExpectNear(a.hi, b.hi, "the world box");
            }
            EXPECT_EQ(Props(object->userprops, object->userpropslength), Props(other->userprops, other->userpropslength));
        }
        std::vector<std::string> lights, lights2, cameras, cameras2;
        for (t_Node *n = scene->lights.head; n->succ != nullptr; n = n->succ) {
            lights.push_back(n->name);
            const T_LIGHT *a = reinterpret_cast<const T_LIGHT *>(n);
            const T_LIGHT *b = reinterpret_cast<const T_LIGHT *>(FindNode(again->lights.head, n->name));
            ASSERT_NE(b, nullptr);
            ExpectNear({a->matrix.m[12], a->matrix.m[13], a->matrix.m[14]}, {b->matrix.m[12], b->matrix.m[13], b->matrix.m[14]},
                       "light position");
            ExpectNear({a->light.diffuse.r, a->light.diffuse.g, a->light.diffuse.b},
                       {b->light.diffuse.r, b->light.diffuse.g, b->light.diffuse.b}, "light colour");
        }
        for (t_Node *n = again->lights.head; n->succ != nullptr; n = n->succ) {
            lights2.push_back(n->name);
        }
        // Comparing the two lists of names also catches a light that was added or moved to another
        // place, which the lookup by name above would miss.
        EXPECT_EQ(lights, lights2);
        for (t_Node *n = scene->contexts.head; n->succ != nullptr; n = n->succ) {
            cameras.push_back(n->name);
            const T_3D_CONTEXT *a = reinterpret_cast<const T_3D_CONTEXT *>(n);
            const T_3D_CONTEXT *b = reinterpret_cast<const T_3D_CONTEXT *>(FindNode(again->contexts.head, n->name));
            ASSERT_NE(b, nullptr);
            ExpectSameMatrix(a->camera.camera, b->camera.camera, "the camera");
            EXPECT_NEAR(a->camera.fov, b->camera.fov, 1e-3f);
        }
        for (t_Node *n = again->contexts.head; n->succ != nullptr; n = n->succ) {
            cameras2.push_back(n->name);
        }
        EXPECT_EQ(cameras, cameras2);
        ASSERT_NE(again->sky, nullptr) << "the sky box is written back";
        EXPECT_EQ(again->sky->mode, scene->sky->mode);
        for (int i = 0; i < 3; i++) {
            ExpectNear({scene->sky->colours[i].r, scene->sky->colours[i].g, scene->sky->colours[i].b},
                       {again->sky->colours[i].r, again->sky->colours[i].g, again->sky->colours[i].b}, "sky colour");
        }
        ASSERT_NE(again->fog, nullptr);
        EXPECT_EQ(again->fog->colour, scene->fog->colour);
        EXPECT_FLOAT_EQ(again->fog->density, scene->fog->density);
    }
}

// ---- failures -----------------------------------------------------------------------------------

TEST_F(ExportTest, PartsTheFileCannotHoldKeepAnExistingFile)
{
    // Each spoil function adds exactly one thing that the format cannot hold to a scene that is
    // otherwise writable, so the expected number of unwritten parts is always 1.
    struct Case {
        void (*spoil)(t_scene *);
        const char *message;
        const char *why;
    };
    const Case cases[] = {
        {[](t_scene *s) {
             T_LIGHT_INIT init = {};
             init.type = 3;
             init.colour[0] = init.colour[3] = 1.0f;
             CreateResource(&s->lights, "Sun", &init, 0);
         },
         "The light Sun is not written", "the format has no directional light"},
        {[](t_scene *s) {
             t_object *base = reinterpret_cast<t_object *>(FindHResource(s->root.resource.children.head, "Base"));
             VisionTest::AddTable(s, base, VTM_LINES);
         },
         "A table of points or lines of Base is not written", "lines have no faces"},
        {[](t_scene *s) { s->fog->mode = FOG_LINEAR; }, "The fog mode", "only the exponential fog is read back"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        Drop(scene);
        scene = Load(Level(), "kept.vsf");
        ASSERT_NE(scene, nullptr);
        // The last case changes the fog in place, so the loaded scene has to have one.
        ASSERT_NE(scene->fog, nullptr);
        c.spoil(scene);
        EXPECT_EQ(CountUnwrittenSceneParts(scene), 1u);
        const std::vector<uint8_t> old = exectest::ReadBytes(root / "kept.vsf");
        exectest::CatchLog();
        // The name is set to a file that exists. In that situation an incomplete export is
        // refused, because it would replace a fuller file with a poorer one.
        SetResourceName(&scene->resource.resource, SystemPath(root / "kept.vsf").c_str());
        EXPECT_EQ(ExportSceneFile(scene), 0u);
        EXPECT_EQ(exectest::ReadBytes(root / "kept.vsf"), old);
        EXPECT_TRUE(Logged(c.message));
        EXPECT_TRUE(Logged("kept.vsf is kept: 1 parts of the scene cannot be written"));
        // A new file takes what can be written.
        SetResourceName(&scene->resource.resource, SystemPath(root / "new.vsf").c_str());
        // With no file at the new path there is nothing to lose, so the export goes ahead and
        // leaves out the part.
        EXPECT_EQ(ExportSceneFile(scene), 1u);
        SetPrintfPipe(nullptr);
        EXPECT_TRUE(fs::exists(root / "new.vsf"));
        // If the file stayed, the next case would find an existing new.vsf and the export would be
        // refused.
        fs::remove(root / "new.vsf");
    }
}

TEST_F(ExportTest, ObjectsPastSixteenBitCountsAreLeftOut)
{
    scene = reinterpret_cast<t_scene *>(CreateResource(&_VisionBase.scenes, "Big", nullptr, 0));
    struct Case {
        const char *name;
        uint32_t points;
        bool written;
        const char *why;
    };
    // Each face has three points of its own: 65535 / 3 = 21845 faces for Full and 65538 / 3 =
    // 21846 for Over. It is the count of points that passes the limit of 65535.
    const Case cases[] = {
        {"Full", 65535, true, "65535 points and 21845 faces still fit"},
        {"Over", 65538, false, "one face more than 16 bits count"},
    };
    for (const Case &c : cases) {
        std::vector<fvector> points(c.points);
        for (uint32_t i = 0; i < c.points; i++) {
            // The last coordinate grows with i, so no two points are equal: point 4 is (1, 1,
            // 0.004).
            points[i] = {float(i % 3), float(i / 3 % 2), float(i) * 0.001f};
        }
        ASSERT_NE(NewMeshObject(scene, &scene->root, c.name, points.data(), c.points), nullptr);
    }
    exectest::CatchLog();
    EXPECT_EQ(CountUnwrittenSceneParts(scene), 1u);
    const std::vector<Found> chunks = Chunks(Written(scene, root / "big.vsf"));
    SetPrintfPipe(nullptr);
    EXPECT_TRUE(Logged("Over has 65538 points and 21846 faces, past the 65535 the file can count"));
    std::map<std::string, uint32_t> counts;
    for (size_t i = 0; i < chunks.size(); i++) {
        if (chunks[i].id == 0x4110) {
            // The points chunk follows the mesh container, and that follows the object, whose own
            // data is its name. Two entries back in the file-ordered list is therefore the name of
            // the object.
            counts[reinterpret_cast<const char *>(chunks[i - 2].data.data())] = Le16(chunks[i].data.data());
        }
    }
    for (const Case &c : cases) {
        // count is used for this check, as looking a name up with [] would add it to the map.
        EXPECT_EQ(counts.count(c.name), c.written ? 1u : 0u) << c.why;
    }
    EXPECT_EQ(counts["Full"], 65535u);
}

// The folder of the target does not exist. The export has to fail with a message and must not
// create the folder on the way.
TEST_F(ExportTest, AFileThatCannotBeMadeIsNotWritten)
{
    scene = Load(Level(), "level.vsf");
    ASSERT_NE(scene, nullptr);
    SetResourceName(&scene->resource.resource, SystemPath(root / "nowhere" / "level.vsf").c_str());
    exectest::CatchLog();
    EXPECT_EQ(ExportSceneFile(scene), 0u);
    SetPrintfPipe(nullptr);
    EXPECT_TRUE(Logged("Could not create"));
    EXPECT_FALSE(fs::exists(root / "nowhere"));
}

TEST_F(ExportTest, AWriteThatFailsAfterTheMeasuringPassKeepsTheOldFile)
{
    // /dev/full is the Linux device on which a file opens normally and each write fails for lack
    // of space.
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full to fill";
    }
    scene = Load(Level(), "full.vsf");
    ASSERT_NE(scene, nullptr);
    const std::vector<uint8_t> old = exectest::ReadBytes(root / "full.vsf");
    // The path is static because the hook is a plain function pointer and cannot capture it. The
    // hook runs once the measuring pass is over, so the link turns up just in time for the writing
    // pass to open full.vsf~ and land on the device.
    static fs::path temporary;
    temporary = root / "full.vsf~";
    // The writing pass's temporary file lands on a device that is always full.
    _ExportBetweenPasses = [](t_scene *) { fs::create_symlink("/dev/full", temporary); };
    SetResourceName(&scene->resource.resource, SystemPath(root / "full.vsf").c_str());
    exectest::CatchLog();
    EXPECT_EQ(ExportSceneFile(scene), 0u);
    SetPrintfPipe(nullptr);
    EXPECT_TRUE(Logged("Could not write"));
    // The scene is written to the temporary file first, so a failed write never touches the file
    // that was there.
    EXPECT_EQ(exectest::ReadBytes(root / "full.vsf"), old);
    // symlink_status looks at the link itself. A plain exists would follow it to the device and
    // say nothing about whether the link was left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary))) << "no temporary file is left";
}

// The database is tied to the scene file by age, so the order matters: if it were written first,
// the new scene file would make it look out of date.
TEST_F(ExportTest, TheCollisionDatabaseFollowsTheSceneAndIsReadNextTime)
{
    const uint32_t flags = LOADF_COLLISION_DB;
    scene = Load(Main({Mat("Red", 1, 0, 0), Mat("Blue", 0, 0, 1), TurnedSquare("Ground", "[COLLISION]\nTYPE=MESH"),
                       TurnedSquare("Wall", "[COLLISION]\nTYPE=MESH")}),
                 "ground.vsf", flags);
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(scene->octree, nullptr);
    // The resource's name is the bare "ground", without folder or extension, and the scene is
    // saved back to the file it was loaded from.
    ASSERT_STREQ(scene->resource.resource.node.name, "ground");
    ASSERT_EQ(ExportSceneFile(scene), 1u);
    EXPECT_TRUE(fs::exists(root / "ground.cdb"));
    EXPECT_EQ(IsCollisionDatabaseCurrent(scene), 1u) << "written after the scene file";
    Drop(scene);
    // The log is caught before the load, because the message that must not appear would be printed
    // during it.
    exectest::CatchLog();
    scene = Open(root / "ground.vsf", flags);
    SetPrintfPipe(nullptr);
    ASSERT_NE(scene, nullptr);
    EXPECT_FALSE(Logged("Updated ground Collision DataBase")) << "read, not rebuilt";
    ASSERT_NE(scene->octree, nullptr);
    // The octree from the load is freed first, so the call below has to build it from the database
    // again and its result speaks for the file alone.
    FreeSceneOctree(scene);
    EXPECT_EQ(ReadCollisionDatabase(scene), 1u) << "every reference names the same triangle's place";
}

// ---- the reference tool ----------------------------------------------------------------------

const char *const kTool = "/usr/bin/assimp";

// The counts and the box the tool reports for a file.
struct T_TOOL_INFO {
    std::map<std::string, long> counts;     // "Meshes", "Faces", "Vertices", ...
    // The two corners have a meaning only when boxed is true.
    float min[3] = {}, max[3] = {};
    bool boxed = false;
};

bool ToolInfo(const fs::path &file, T_TOOL_INFO *info)
{
    // Raw: no step of the tool's own joins the meshes.
    const std::string command = std::string(kTool) + " info '" + file.string() + "' -r 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    // This covers a pipe that could not be opened. A tool that runs and fails shows up later as an
    // output without any counts.
    if (pipe == nullptr) {
        return false;
    }
    std::string text;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof(buffer), pipe)) {
        text.append(buffer, n);
    }
    pclose(pipe);
    std::istringstream lines(text);
    std::string line;
    int corners = 0;
    while (std::getline(lines, line)) {
        const size_t colon = line.find(':');
        // Lines of the form "Name: number" are the counts. Those with a bracket are passed over
        // here, since the corners of the box are written in brackets and are read below.
        if (colon != std::string::npos && line.find('(') == std::string::npos) {
            const std::string key = line.substr(0, colon);
            long value = 0;
            // A line whose text after the colon does not start with a number leaves no entry.
            if (std::sscanf(line.c_str() + colon + 1, "%ld", &value) == 1) {
                info->counts[key] = value;
            }
        }
        for (int which = 0; which < 2; which++) {
            // rfind with position 0 can only match at the start of the line, so it tests for a
            // prefix.
            if (line.rfind(which == 0 ? "Minimum point" : "Maximum point", 0) == 0) {
                float *out = which == 0 ? info->min : info->max;
                const size_t a = line.find('('), b = line.find(')');
                if (a != std::string::npos && b != std::string::npos &&
                    std::sscanf(line.substr(a + 1, b - a - 1).c_str(), "%f %f %f", &out[0], &out[1], &out[2]) == 3) {
                    corners++;
                }
            }
        }
    }
    // Both corners must have been read in full; one alone does not make a box.
    info->boxed = corners == 2;
    return !info->counts.empty();
}

// Nodes without keys stand at the origin for the tool: its box is that of the objects' own
// points, which holds only when the mesh matrix is read the same way.
TEST_F(ExportTest, TheReferenceToolReadsTheSameCountsAndBox)
{
    if (!fs::exists(kTool)) {
        GTEST_SKIP() << "install assimp-utils for the reference tool";
    }
    // The dummy is left out because its keys would move it and Leaf away from the origin, and the
    // tool's box would no longer be that of the objects' own points.
    scene = Load(Level(false), "tool.vsf");
    ASSERT_NE(scene, nullptr);
    // This file gets the extension .3ds, by which the tool can tell the format.
    ASSERT_NE(RoundTrip("tool2.3ds"), nullptr);
    T_TOOL_INFO info;
    ASSERT_TRUE(ToolInfo(root / "tool2.3ds", &info));
    uint32_t tables = 0, faces = 0, points = 0, objects = 0;
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    std::map<std::string, t_object *> tree;
    Tree(&scene->root.resource.children, "", tree);
    for (const auto &[path, object] : tree) {
        T_DOBJECT_INFO x = {};
        GetObjectInfo(object, &x, 0);
        tables += x.tables;
        faces += x.triangles;
        points += x.vertices;
        objects++;
        // The object's own points are used without its world matrix, in line with how the tool
        // places nodes that have no keys.
        for (uint32_t i = 0; i < object->vertexcount; i++) {
            // The tool turns z up into y up.
            const fvector &p = object->vertices[i].pos;
            // The point (10, 1, 0.5) becomes (10, 0.5, -1). The sign change keeps the turn a
            // rotation and not a mirroring.
            const float turned[3] = {p.x, p.z, -p.y};
            for (int k = 0; k < 3; k++) {
                lo[k] = std::min(lo[k], turned[k]);
                hi[k] = std::max(hi[k], turned[k]);
            }
        }
    }
    EXPECT_EQ(info.counts["Meshes"], long(tables)) << "one mesh per material group";
    EXPECT_EQ(info.counts["Faces"], long(faces));
    EXPECT_EQ(info.counts["Vertices"], long(points));
    // With four objects that is 4 + 3 + 1 = 8 nodes.
    EXPECT_EQ(info.counts["Nodes"], long(objects + 3 + 1)) << "the objects, two lights, a camera and the root";
    EXPECT_EQ(info.counts["Lights"], 2);
    EXPECT_EQ(info.counts["Cameras"], 1);
    ASSERT_TRUE(info.boxed);
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(info.min[k], lo[k], 1e-4f) << "axis " << k;
        EXPECT_NEAR(info.max[k], hi[k], 1e-4f) << "axis " << k;
    }
}

// ---- as a player sees it ------------------------------------------------------------------------

class ExportGlTest : public GlSceneTest {};

// Debian's model, exported and loaded again, draws the frame its own file draws.
TEST_F(ExportGlTest, AnExportedRealModelDrawsTheFrameOfItsOriginal)
{
    // The model comes from a system package and is skipped when that is not installed; the test
    // works on a copy, so the package's file is only read.
    const fs::path model = "/usr/share/assimp/models/3DS/test1.3ds";
    if (!fs::exists(model)) {
        GTEST_SKIP() << "install assimp-testmodels for the real 3D Studio files";
    }
    constexpr uint16_t kW = 160, kH = 120;
    fs::copy_file(model, root / "test1.3ds", fs::copy_options::overwrite_existing);
    auto *original = reinterpret_cast<t_scene *>(
        OpenResource(&_VisionBase.scenes, SystemPath(root / "test1.3ds").c_str(), RF_FULLPATH, LOADF_MAPS));
    ASSERT_NE(original, nullptr);
    SetResourceName(&original->resource.resource, SystemPath(root / "exported.3ds").c_str());
    ASSERT_EQ(ExportSceneFile(original), 1u);
    // The original is removed before the exported file is opened, so the frame can show nothing
    // but what was read back.
    RemoveResource(&original->resource.resource);
    auto *loaded = reinterpret_cast<t_scene *>(
        OpenResource(&_VisionBase.scenes, SystemPath(root / "exported.3ds").c_str(), RF_FULLPATH, LOADF_MAPS));
    ASSERT_NE(loaded, nullptr);
    // Lit and framed as the original's own frame is.
    T_LIGHT_INIT key = {3, {0, 0, 0}, {-0.5f, 0.6f, -0.62f}, {0.5f, 0.45f, 0.4f, 1.0f}, 0, 1.0f};
    // The light is added after the export and the reload, as its type 3 is the directional light
    // that the format cannot hold.
    ASSERT_NE(CreateResource(&loaded->lights, "Key", &key, 0), nullptr);
    T_VIEWPORT_INIT init = {nullptr, loaded, nullptr, nullptr, 0};
    T_VIEWPORT *viewport = NewViewPort(&init);
    ASSERT_NE(viewport, nullptr);
    const T_RPOS rect = {0, 0, int16_t(kW), int16_t(kH)};
    // The rectangle and the two angles are set before FitViewPort, which has to know the picture's
    // shape and the direction of view to frame the model. The camera is calculated from the
    // result.
    Set3DContextFromRpos(&rect, &viewport->context);
    viewport->config->clearcolour = 0xFF202830;
    viewport->config->pitch = -0.5f;   // the eye above the model
    viewport->config->yaw = 0.8f;
    FitViewPort(viewport, 0);
    CalcViewPortCamera(viewport);
    // This catches a wrong sign of the pitch directly, before the picture is compared.
    visiontest::ExpectEyeAbove(viewport);
    ASSERT_EQ(BeginScene(), 1);
    RenderViewPort(viewport);
    EndScene();
    const std::vector<uint32_t> drawn = goldentest::ReadBack(Dev(), 0, 0, kW, kH);
    // The picture compared against is the one of the original model's own load test, so loading
    // and exporting are held to the same frame.
    ExpectNearGolden("sceneload_test1_golden.tga", drawn, kW, kH);
    // The viewport refers to the loaded scene, so it is deleted first.
    DelViewPort(viewport);
    RemoveResource(&loaded->resource.resource);
}

}  // namespace
