// The scene walker's pages as recorded text: the octree, object, vertex-table, context,
// material, light and scene pages of the info area, and the pages of the environment-map,
// shadow, vertex-handler and animation entries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "limner/texture.h"
#include "tools/treerover/tests/scenewalker/scenewalker_fixture.h"
#include "vision/anim.h"
#include "vision/rendernode.h"

namespace {

using scenewalkertest::SceneWalkerTest;

// Pins the text and layout of the info pages, using the in-memory fixture scene. A test changes a
// node's fields, has PageOf() make that node current and print it, and compares the joined text;
// At() then looks up where a piece of that same recording was placed. Every print replaces the
// recording, so positions and rectangles have to be checked before another page is printed.
// Expected totals follow from the vertex counts the fixture gives its objects.
class ScenePages : public SceneWalkerTest {
protected:
    void SetUp() override
    {
        SceneWalkerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        scene = NewFixtureScene();
        ASSERT_NE(scene, nullptr);
        Open(640, 400);
        Pass();
    }
    std::string PageOf(void *node)
    {
        // An octree left set would be printed instead of the node.
        walker->octree = nullptr;
        walker->current = node;
        return Page();
    }
    t_object *Object(const char *name) const
    {
        // Searches the top level only: "Wheel" and "Hub" have to be reached through their parents'
        // child lists.
        return reinterpret_cast<t_object *>(FindNode(scene->root.resource.children.head, name));
    }
    T_MATERIAL *Material(const char *name) const
    {
        return reinterpret_cast<T_MATERIAL *>(FindNode(scene->materials.head, name));
    }
    static bool Has(const std::string &page, const std::string &line)
    {
        return page.find(line) != std::string::npos;
    }
    // The position of the first recorded text that begins with `start`, of the last page.
    static std::pair<int, int> At(const std::string &start)
    {
        for (const inttest::Recorded &r : inttest::RecordQueued()) {
            if (r.kind == inttest::Recorded::Text && r.text.compare(0, start.size(), start) == 0) {
                return {r.x, r.y};
            }
        }
        // No such text: a position that matches none of the expected columns.
        return {-1, -1};
    }

    t_scene *scene = nullptr;
};

TEST_F(ScenePages, TheObjectPageWhole)
{
    t_object *body = Object("Body");
    // Element 12 is the x translation. With the camera at the origin it gives both the distance of
    // 2.0 and the local position (2.0,0.0,0.0).
    body->local.m[12] = 2.0f;
    body->collisionkind = 5;
    // "Vertices" is Body's own 8, while "Vertex" adds its descendants: 8 + 4 + 3 = 15 with Wheel
    // and Hub. Faces are whole triples per table, 2 + 1 + 1 = 4, from three tables. The size in KB
    // is cut, not rounded: 4,044 / 1,024 = 3.949 prints as 3.94.
    EXPECT_EQ(PageOf(body), "Col Type\t: Sphere\n"
                            "Vertices\t: 8\n"
                            "Vertex\t\t: 15\n"
                            "Faces\t\t: 4\n"
                            "N faces\t: 0\n"
                            "Target root :\n"
                            "Flags\t\t: InheritV\n"
                            "Ram size\t\t\t: 3.94 KB (4,044 bytes)\n"
                            "Vertex Tables\t: 3\n"
                            "No OT\n"
                            "Cam Pos\t\t\t: (0.0,0.0,0.0)\n"
                            "Radius\t\t\t: 0.0 m\n"
                            "Dist\t\t\t\t: 2.0 m\n"
                            "Z\t\t\t\t\t: 0.0 m\n"
                            "VP Dist\t\t\t: 1000.0 m\n"
                            "Local Pos\t\t: (2.0,0.0,0.0)\n");
    EXPECT_EQ(At("Col Type"), std::make_pair(0, 0));
    EXPECT_EQ(At("Ram size"), std::make_pair(120, 0)) << "the second column";
    EXPECT_EQ(At("Cam Pos"), std::make_pair(360, 0)) << "the third column";

    // Levels of detail: bias, current level of the count, the level's size threshold.
    const std::string lod = PageOf(Object("Lod3"));
    // The two lower levels have tables of their own, but only the current level's is counted. "0 /
    // 2" is the current index and the last one, for three levels.
    EXPECT_TRUE(Has(lod, "Vertex Table \t: 1\n")) << lod;
    EXPECT_TRUE(Has(lod, "LOD\tBias/Min: 0\nCurrent LOD\t: 0 / 2\nSize\tthreshold: 50%\n")) << lod;
}

TEST_F(ScenePages, TheVertexTablePage)
{
    auto *table = reinterpret_cast<t_vt *>(Object("Body")->vtlist->head);
    struct Case {
        uint32_t mask;
        // The mask is printed as the number of its single bit: 8 is bit 3, 0x80000000 is bit 31.
        // No bit, or several as in 6 (bits 1 and 2), prints 32.
        const char *line;
    } const cases[] = {{0, "Smooth Group\t: 32\n"}, {8, "Smooth Group\t: 3\n"}, {1, "Smooth Group\t: 0\n"},
                       {6, "Smooth Group\t: 32\n"}, {0x80000000u, "Smooth Group\t: 31\n"}};
    for (const Case &c : cases) {
        table->values[0] = c.mask;
        const std::string page = PageOf(table);
        EXPECT_EQ(page.compare(0, std::strlen(c.line), c.line), 0) << c.mask << ": " << page;
    }
    // Eight vertices make two whole triangles, the remaining two vertices being dropped; Hub's
    // three make exactly one.
    EXPECT_TRUE(Has(PageOf(table), "Vertex\t\t: 8\nFaces\t\t: 2\n")) << "two faces: the plural";
    auto *wheel = reinterpret_cast<t_object *>(FindNode(Object("Body")->resource.children.head, "Wheel"));
    auto *hub = reinterpret_cast<t_object *>(FindNode(wheel->resource.children.head, "Hub"));
    EXPECT_TRUE(Has(PageOf(hub->vtlist->head), "Vertex\t\t: 3\nFace \t\t: 1\n")) << "one face: a blank";
    const std::string page = PageOf(table);
    EXPECT_TRUE(Has(page, "Flags\t\t: 0x640000\nModes\t: IterRGB   Triangle Specular\nDup Flags: Static_DB\n")) << page;
    // Replaces the whole mode, so none of the names printed for the old one may remain.
    table->mode = VTM_POINTS | 0x8 | 0x31 | 0xB000 | 0x100 | 0x100000;
    EXPECT_TRUE(Has(PageOf(table), "\nModes\t: ConstRGB Mult TexAlpha Culled Indexed Point \n")) << PageOf(table);
    EXPECT_EQ(PageOf(table).compare(0, 1, "\n"), 0) << "points: no smoothing group, an empty line";
    EXPECT_EQ(At("Ram size").first, 120);
}

TEST_F(ScenePages, TheMaterialPageWhole)
{
    T_MATERIAL *blue = Material("Blue");
    // The map part is three separate columns, labels, names and strengths, which Page() joins in
    // print order; that is why "Surface" runs straight into ": Shared". Blue has its texture in
    // slots 0 and 2, so the first and third lines of the names and strengths are filled.
    EXPECT_EQ(PageOf(blue), "Ambiant colour\t\t: 0 0 55\n"
                            "Diffuse colour\t\t: 0 0 1\n"
                            "Specular colour\t\t: 1 1 1\n"
                            "Id,Col Id,Zbias\t\t: 0,0,0\n"
                            "Opacity\t\t\t\t: 100 %\n"
                            "Programs\t: VP_tad,FP_tad\n"
                            "Modes\t: IterRGB   Culled FallIn (0x80400100)\n"
                            "Self illumination\t\t: 0 %\n"
                            "Shininess\t\t\t\t: 39 %\n"
                            "Shininess strength\t: 0 %\n"
                            "U V Offsets\t\t\t: 0.00 0.00\n"
                            "U V Scales\t\t\t: 1.00 1.00\n"
                            "Map Rotation\t\t:   0   0   0\n"
                            "Diffuse\nSpecular\nOpacity\nShininess\nBump\nReflexion\nSurface"
                            ": Shared\n: None\n: Shared\n: None\n: None\n: None\n: Undefined\n"
                            "100 %\n\n100 %\n\n\n\n"
                            "Visibility: 1.000");
    EXPECT_EQ(At("Self illumination").first, 190);
    // The line break in the search text keeps it from matching the "Diffuse colour" line of the
    // first column.
    EXPECT_EQ(At("Diffuse\n").first, 390);
    EXPECT_EQ(At(": Shared").first, 440);
    EXPECT_EQ(At("100 %").first, 550);
    EXPECT_EQ(At("Visibility").first, 600);

    struct Case {
        uint8_t alpha;
        // Alpha is shown as a whole percentage of 255: 128 gives 50.2, printed as 50.
        const char *line;
    } const cases[] = {{255, "Opacity\t\t\t\t: 100 %\n"}, {128, "Opacity\t\t\t\t: 50 %\n"}, {0, "Opacity\t\t\t\t: 0 %\n"}};
    for (const Case &c : cases) {
        blue->alpha = c.alpha;
        EXPECT_TRUE(Has(PageOf(blue), c.line)) << int(c.alpha);
    }
    // All six maps missing: six ": None" and six empty strength lines.
    for (T_TEXTURE *&t : blue->maps) {
        t = nullptr;
    }
    // Matching from "Surface" through to "Vis" fixes the number of lines in both columns: after
    // the break that ends "Undefined" come exactly six empty ones.
    EXPECT_TRUE(Has(PageOf(blue), "Surface: None\n: None\n: None\n: None\n: None\n: None\n: Undefined\n\n\n\n\n\n\nVis"))
        << PageOf(blue);
}

TEST_F(ScenePages, TheLightAndContextPages)
{
    auto *sun = reinterpret_cast<T_LIGHT *>(scene->lights.head);
    const std::string page = PageOf(sun);
    // Coordinates are cut towards zero: 10.7 prints as 10, where rounding would give 11, and -3.2
    // as -3, where rounding down would give -4. The colour 1.0, 0.5, 0.0 prints on a scale of 255.
    EXPECT_EQ(page, "Pos (X,Y,Z)\t: (10,-3,2)\n"
                    "Type\t\t\t: Omni\n"
                    "Colour\t\t\t: 255 128   0\n"
                    "Hot spot\t\t: 0\n"
                    "Fall off\t\t: 0\n"
                    "Flags\t\t\t: On\n"
                    "Glare\t\t: None\n");
    // The off state is a bit in the type field, so it is added with OR to keep the light's kind.
    sun->light.type |= LIGHT_OFF;
    EXPECT_TRUE(Has(PageOf(sun), "Flags\t\t\t: Off\n"));
    // The swatch: a square of the colour beside "Colour".
    bool swatch = false;
    for (const inttest::Recorded &r : inttest::RecordQueued()) {
        const uint32_t g = (r.colour >> 8) & 0xFF;
        // Red must be full and blue zero, with alpha ignored. Green may be 127 or 128, since 0.5
        // of 255 falls between them.
        swatch = swatch || (r.kind == inttest::Recorded::Rectangle && (r.colour & 0xFF00FF) == 0xFF0000u && g >= 0x7F &&
                            g <= 0x80);
    }
    EXPECT_TRUE(swatch);


    auto *cam = reinterpret_cast<T_3D_CONTEXT *>(scene->contexts.head);
    // Only the parent pointer is set; the camera stays in the scene's context list. It is cleared
    // again at the end, so the link does not last into the teardown.
    cam->resource.parent = &Object("Body")->resource;
    // The two hex bytes are the degree sign in UTF-8.
    EXPECT_EQ(PageOf(cam), "Cam Pos\t\t\t: (0.0,0.0,0.0)\n"
                           "Parent object\t: Body\n"
                           "Target object\t: None\n"
                           "Z Near\t\t\t: 0.300 m\n"
                           "Z Far\t\t\t\t: 8000.000 m\n"
                           "Fov\t\t\t\t: 45 \xC2\xB0\n"
                           "Animation\t\t\t: None\n");
    cam->resource.parent = nullptr;
}

TEST_F(ScenePages, TheScenePageWholeAndItsTextureMemory)
{
    T_TEXTURE *shared = Material("Red")->maps[0];
    const uint32_t flags = shared->flags;
    // The last two lines of the page count only objects marked as drawn: Body alone, with the 12
    // faces set here.
    Object("Body")->flags |= OBJF_DRAWN;
    Object("Body")->facecount = 12;
    char memory[64];
    MemUnit(shared->datasize, memory);
    // The totals include nested and nameless objects but not the lower levels of Lod3: 8 + 4 + 3 +
    // 8 + 0 + 3 + 3 = 29 vertices in 7 objects. Empty has no table, which leaves 6. The texture is
    // held by three map slots, yet its memory is counted once.
    EXPECT_EQ(PageOf(scene), std::string("Vertices\t: 29\n"
                                         "Vertex\t\t: 29\n"
                                         "Faces\t\t: 8\n"
                                         "Objects\t: 7\n"
                                         "Light \t\t: 1\n"
                                         "Camera \t: 1\n"
                                         "Materials\t: 2\n"
                                         "Ram size\t\t\t: 8.34 KB (8,548 bytes)\n"
                                         "Vertex Tables\t: 6\n"
                                         "No OT\n"
                                         "Mesh mem\t\t: 1.37 KB\n"
                                         "Texture mem\t\t: ") +
                                 memory +
                                 "\n\n"
                                 "Cam Pos\t\t\t: (0.0,0.0,0.0)\n"
                                 "Dist\t\t\t\t: 1000\n"
                                 "\n"
                                 "N obj displayed\t: 1\n"
                                 "N poly displayed\t: 12\n");
    EXPECT_EQ(shared->flags, flags) << "counting marks no texture";
    EXPECT_EQ(At("Ram size").first, 120);
    EXPECT_EQ(At("Cam Pos").first, 360);
}

TEST_F(ScenePages, OctreePages)
{
    T_OCTREE_LEAF *leaf = NewOctreeLeaf(4);
    walker->current = scene;
    // The scene stays current, which shows that the octree takes precedence. A leaf on its own is
    // depth 0 with no branches.
    walker->octree = &leaf->node;
    EXPECT_EQ(Page(), "Size\t\t\t: 48 bytes\nDepth\t\t\t: 0\nN Triangles\t: 4\nN Branches\t: 0\nN Leaves\t\t: 1\n");
    // Two branches deep, one of them reached twice: its leaves once, the branch twice.
    auto *inner = static_cast<T_OCTREE_INNER *>(AllocMemC(sizeof(T_OCTREE_INNER)));
    auto *top = static_cast<T_OCTREE_INNER *>(AllocMemC(sizeof(T_OCTREE_INNER)));
    inner->node.kind = top->node.kind = OCTREE_INNER;
    inner->child[0] = &leaf->node;
    top->child[1] = top->child[3] = &inner->node;
    walker->octree = &top->node;
    // Branches are counted per visit: top once and inner twice make 3. The leaf's size and
    // triangles are added once although two paths lead to it.
    EXPECT_EQ(Page(), "Size\t\t\t: 48 bytes\nDepth\t\t\t: 2\nN Triangles\t: 4\nN Branches\t: 3\nN Leaves\t\t: 1\n");
    walker->octree = nullptr;
    // The walker has let go of the octree before it is freed. Top is returned as plain memory
    // because two of its slots point at inner, which must be freed only once.
    FreeMem(top, sizeof(T_OCTREE_INNER));
    FreeOctreeNode(&inner->node);
}

TEST_F(ScenePages, DrawVisionWalkerInfoBordersClipsAndPlacesThePage)
{
    t_Window *window = TreeroverWindow();
    t_gadget gadget{};
    gadget.x = 200;
    gadget.y = 10;
    gadget.width = 300;
    gadget.height = 120;
    walker->current = scene->lights.head;
    const uint32_t mode = _FontBase.mode;
    SetFontMode(0);
    PrepareTextBuffer();
    // No walker is passed: the current one is drawn, which Open() set back to the test's own.
    DrawVisionWalkerInfo(window, &gadget);
    SetFontMode(mode);
    // The text starts inside a border of 1, with a margin of 5 across and 2 down: (206, 13) from
    // the window's origin.
    const int x0 = window->user.x + 200 + 1 + 5, y0 = window->user.y + 10 + 1 + 2;
    EXPECT_EQ(At("Pos (X,Y,Z)"), std::make_pair(x0, y0));
    int16_t clip[4];
    GetClip(clip);
    // The clip is read as the draw left it. Its right and bottom edges lie inside the border too:
    // 200 + 300 - 4 = 496 and 10 + 120 - 2 = 128 from the window's origin.
    EXPECT_EQ(clip[2], window->user.x + 200 + 300 - 1 - 3);
    EXPECT_EQ(clip[3], window->user.y + 10 + 120 - 1 - 1);
}

}  // namespace
