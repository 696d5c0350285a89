// The pages of the environment-map, shadow, vertex-handler and animation entries, shown by
// the Treerover, and the environment map's "Save resource": a safe name inside the content
// root's "Textures" folder, nothing left behind by a failed write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "exec/tests/testing.h"
#include "limner/drawbuffer.h"
#include "limner/texture.h"
#include "platform/files.h"
#include "platform/overlay.h"
#include "tools/treerover/tests/scenewalker/scenewalker_fixture.h"
#include "vision/anim.h"
#include "vision/rendernode.h"

namespace {

namespace fs = std::filesystem;
using scenewalkertest::SceneWalkerTest;

// Checks what the tree shows for environment maps, shadows, vertex handlers and animations, and
// where saving an environment map's texture puts its file. Each test gets a fresh fixture scene,
// with the content root and XDG_CACHE_HOME pointed at temporary folders until TearDown puts the
// old values back. The page tests change the scene first, then call Show() so the tree is rebuilt
// from it, find an entry with Path(), select it and read the text of one display pass. The save
// tests look at the files on disk instead.
class SceneEntries : public SceneWalkerTest {
protected:
    void SetUp() override
    {
        SceneWalkerTest::SetUp();
        // A return in the base SetUp ends only that function, so a skip or fatal failure there has
        // to be tested again before the scene is built.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        scene = NewFixtureScene();
        ASSERT_NE(scene, nullptr);
        keptroot = platform::ContentSourceRoot();
        const char *cache = std::getenv("XDG_CACHE_HOME");
        // Copied at once, because the setenv below may invalidate the pointer getenv returned. An
        // unset variable and one set to nothing both give "" here; hadcache tells them apart for
        // TearDown.
        keptcache = cache != nullptr ? cache : "";
        hadcache = cache != nullptr;
        content = exectest::UniqueTempFolder("scenewalker-content");
        overlay = exectest::UniqueTempFolder("scenewalker-overlay");
        platform::SetContentSourceRoot(content.string());
        setenv("XDG_CACHE_HOME", overlay.string().c_str(), 1);
    }
    void TearDown() override
    {
        platform::SetContentSourceRoot(keptroot);
        if (hadcache) {
            setenv("XDG_CACHE_HOME", keptcache.c_str(), 1);
        } else {
            unsetenv("XDG_CACHE_HOME");
        }
        exectest::RemoveTempFolder(content);
        exectest::RemoveTempFolder(overlay);
        SceneWalkerTest::TearDown();
    }
    t_object *Object(const char *name) const
    {
        // The search starts at the root object's own child list, where NewFixtureScene puts
        // "Body".
        return reinterpret_cast<t_object *>(FindNode(scene->root.resource.children.head, name));
    }
    // The scene's entry list shown: the tree rebuilt with the Treerover open.
    void Show()
    {
        if (TreeroverWindow() == nullptr) {
            Open(640, 400);
        }
        // Needed with a window already open too: nodes a test has just added get their entries
        // from the rebuild.
        Rebuild();
    }

    t_scene *scene = nullptr;
    std::string keptroot, keptcache;
    bool hadcache = false;
    fs::path content, overlay;
};

TEST_F(SceneEntries, AnEnvironmentMapsPageAndItsPicture)
{
    T_RENDER_NODE *env = NewRenderNode(&scene->dynamicenv, Object("Body"), "Chrome", RNODE_OWN);
    ASSERT_NE(env, nullptr);
    // Held adds a reference for the node; the fixture's texture list keeps its own and gives that
    // up in TearDown.
    env->texture = Held(NewTexture("Chrome map", 16));
    env->texture->flags |= 0x20 | 0x80000;
    Object("Body")->flags |= OBJF_ENV_DYNAMIC;
    Show();
    T_TREE_ENTRY *entry = Path({"Scenes", "Fixture", "Dynamic Envs", "Chrome"});
    ASSERT_NE(entry, nullptr);
    Select(entry);
    // The pass that prints the page also queues the cube's picture, so the vertex count at the end
    // is read after it.
    const std::string page = PassText();
    EXPECT_NE(page.find("Type\t\t\t\t: Dynamic Cube \nID\t\t\t\t\t: 0\nObject\t\t\t\t: Body\nTexture\t\t\t: Chrome map\n"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("Texture flags\t\t: 0x"), std::string::npos);
    EXPECT_NE(page.find("(Cube)"), std::string::npos) << page;
    EXPECT_NE(page.find("Texture size\t\t: 16\nEnv Mode\t\t: World Space\n"), std::string::npos) << page;
    // A cube map: its six faces queued, six vertices each.
    EXPECT_EQ(_DrawBuffers.cubequads.used, 36u);
}

TEST_F(SceneEntries, AShadowGroupAddsItsShadowsAndALeafIsOutlined)
{
    T_RENDER_NODE *group = NewRenderNode(&scene->dynamicshadows, nullptr, "Shadows", RNODE_GROUP);
    ASSERT_NE(group, nullptr);
    group->texture = Held(NewTexture("Shadow sheet", 32));
    T_RENDER_NODE *tile = NewRenderNode(&group->children, Object("Body"), "Body shadow", RNODE_TILE);
    ASSERT_NE(tile, nullptr);
    // The sheet now carries two references beyond the fixture's own, one for the group and one for
    // the leaf.
    tile->texture = Held(group->texture);
    tile->tile[0] = 4;
    tile->tile[1] = 8;
    tile->tile[2] = 9;
    tile->tile[3] = 9;
    Show();
    // "Dynamic Shadows" comes twice: once as the scene's list, then as the list of the group's own
    // children, under the group's name.
    T_TREE_ENTRY *inner = Path({"Scenes", "Fixture", "Dynamic Shadows", "Shadows", "Dynamic Shadows", "Body shadow"});
    ASSERT_NE(inner, nullptr);
    Select(inner);
    const std::string page = PassText();
    EXPECT_EQ(page.find("Type\t\t\t\t: Leaf\nObject\t\t\t\t: Body\nTexture\t\t\t: Shadow sheet\n"), 0u) << page;
    bool outline = false;
    for (const inttest::Recorded &r : inttest::RecordQueued()) {
        // Only the colour is checked, opaque red as ARGB; the outline's position is left open.
        outline = outline || (r.kind == inttest::Recorded::Line && r.colour == 0xFFFF0000u);
    }
    EXPECT_TRUE(outline) << "the leaf's rectangle in red";
}

TEST_F(SceneEntries, AVertexHandlersModesAndStateChanges)
{
    Show();
    T_TREE_ENTRY *entry = Path({"Scenes", "Fixture", "Vertex Handlers", "Vertex handler"});
    ASSERT_NE(entry, nullptr);
    Select(entry);
    const std::string page = PassText();
    // The eight are the tables of Body, Wheel, Hub, Lod3's three levels, Nameless and Hidden
    // child. "Empty" has no vertices, so NewMesh gives it no table. Adding a mesh to the fixture
    // scene may change this number.
    EXPECT_EQ(page.find("Modes\t: IterRGB  \nFlags        : 0x0\nN Open       : 8\nMode changes :\n\n"), 0u)
        << "eight tables share the handler: " << page;
    const auto *h = static_cast<const T_VERTEX_HANDLER *>(entry->data);
    // One line per change, a known setter named.
    uint32_t changes = 0;
    // The bound is tested first: a full array has no null entry to stop at.
    while (changes < MAX_STATE_CHANGES && h->changes[changes].apply != nullptr) {
        changes++;
    }
    // The heading with its two line ends is 16 characters long, so the list starts at the first
    // change.
    const std::string list = page.substr(page.find("Mode changes :\n\n") + 16);
    EXPECT_EQ(uint32_t(std::count(list.begin(), list.end(), '\n')), changes) << list;
    EXPECT_EQ(list.find(" ColourCombine 0 15 0\n"), 0u) << "from the first handler's reference" << list;
}

TEST_F(SceneEntries, AnAnimationOfTenThousandKeysStopsAtThePagesEnd)
{
    T_ANIM_CONTROLLER *c = AddObjectKeyframeAnim(scene, "Spin", Object("Body"));
    ASSERT_NE(c, nullptr);
    auto *data = static_cast<T_KEYFRAME_DATA *>(c->data);
    constexpr uint32_t kKeys = 10000;
    data->position.count = kKeys;
    data->position.length = kKeys * 2;
    data->position.keys = AllocMemC(sizeof(T_POS_KEY) * kKeys);
    auto *keys = static_cast<T_POS_KEY *>(data->position.keys);
    for (uint32_t i = 0; i < kKeys; i++) {
        // Keys lie two frames apart: key 0 at frame 0, key 1 at frame 2, key 9999 at 19998, within
        // the length of 20000. Key 0 is therefore expected to last 2 frames.
        keys[i].frame = 2 * i;
        keys[i].position = {float(i), 0.0f, 0.5f};
    }
    data->rotation.count = 1;
    data->rotation.keys = AllocMemC(sizeof(T_ROT_KEY));
    static_cast<T_ROT_KEY *>(data->rotation.keys)->angle = 1.5707964f;
    Show();
    T_TREE_ENTRY *entry = Path({"Scenes", "Fixture", "Animations", "Spin"});
    ASSERT_NE(entry, nullptr);
    Select(entry);
    const std::string page = PassText();
    // The bytes C2 B0 are the degree sign in UTF-8. The literal is split before the digit because
    // a hex escape takes in every hex digit that follows it.
    EXPECT_EQ(page.find("Spin\nN open\t\t: 1\n--------------------\nN pos key\t: 10000\nN frames\t\t: 20000\n\n"
                        "Key\tN\xC2\xB0" "0\nFrame id\t\t: 0\nN Frames\t\t: 2\nPos\t\t\t: (0.0,0.0,0.5)\n"),
              0u)
        << page.substr(0, 300);
    EXPECT_EQ(page.find("N\xC2\xB0" "9999\n"), std::string::npos) << "the page ends before the last keys";
    // A column moved 200 pixels right.
    bool moved = false;
    for (const inttest::Recorded &r : inttest::RecordQueued()) {
        // Texts() joins the strings without their positions, so the column is looked for in the
        // records: a text starting with "Key" at least 200 pixels right of the info area's left
        // edge.
        moved = moved || (r.kind == inttest::Recorded::Text && r.text.rfind("Key", 0) == 0 &&
                          r.x >= TreeroverWindow()->user.x + Treerover()->infox + 200);
    }
    EXPECT_TRUE(moved);
}

TEST_F(SceneEntries, SavingAnEnvironmentMapKeepsToTheTexturesFolder)
{
    // Together the cases fix the rule: what follows the last slash, backslash or colon is kept,
    // the ".." pair and the control character are dropped, and a name with nothing left becomes
    // "texture".
    struct Case {
        const char *name;
        const char *file;
    } const cases[] = {{"..\\..\\evil", "evil"},  {"../../evil", "evil"},   {"a/b\\c:d", "d"},
                       {"..", "texture"},         {"", "texture"},          {"bad\x01name", "badname"},
                       {"x..y", "xy"}};
    for (const Case &c : cases) {
        char out[256];
        SafeTextureFileName(c.name, out, sizeof(out));
        EXPECT_STREQ(out, c.file) << c.name;
    }
    // The 256-byte buffer could hold 255 characters, so the cut at 200 is the function's own
    // limit.
    const std::string longname(300, 'n');
    char out[256];
    SafeTextureFileName(longname.c_str(), out, sizeof(out));
    EXPECT_EQ(std::string(out), std::string(200, 'n')) << "cut to leave room for the extension";

    // Through the tree's "Save resource", a texture named to climb out of the folder.
    T_RENDER_NODE *env = NewRenderNode(&scene->staticenv, Object("Body"), "Mirror", RNODE_OWN);
    ASSERT_NE(env, nullptr);
    env->texture = Held(NewTexture("..\\..\\evil", 8));
    ASSERT_NE(env->texture->data, nullptr);
    Show();
    T_TREE_ENTRY *entry = Path({"Scenes", "Fixture", "Static Envs", "Mirror"});
    ASSERT_NE(entry, nullptr);
    Select(entry);
    Pass();
    // The command names no entry, so "Mirror" has to be the selected one by now.
    Command(TR_SAVE);
    const fs::path saved = content / "Textures" / "evil.tga";
    ASSERT_TRUE(fs::exists(saved));
    // A TGA header is 18 bytes; a longer file has something after it.
    EXPECT_GT(fs::file_size(saved), 18u);
    // Two steps up from "Textures" is the content root's parent, where the raw name would have
    // led.
    EXPECT_FALSE(fs::exists(content.parent_path() / "evil.tga"));
    // ImageMagick reads what was written: 8 by 8.
    const std::string cmd = "identify -format '%w %h' '" + saved.string() + "' 2>/dev/null";
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char size[32] = {};
        const bool read = std::fgets(size, sizeof(size), p) != nullptr;
        pclose(p);
        // popen gives a stream even when the shell finds no such program, so a missing tool shows
        // as nothing read, and the size check is passed over.
        if (read) {
            EXPECT_STREQ(size, "8 8");
        }
    }

    // A texture whose texels are neither in memory nor on a device writes nothing.
    T_TEXTURE *empty = NewTexture("Nothing", 8);
    FreeMem(empty->data, empty->datasize);
    // Cleared so that neither the save nor TearDown reaches the freed block through the texture.
    empty->data = nullptr;
    char path[1024];
    EXPECT_FALSE(SaveEnvMapTexture(empty, path, sizeof(path)));
    EXPECT_FALSE(fs::exists(content / "Textures" / "Nothing.tga"));
    for (const auto &f : fs::directory_iterator(content / "Textures")) {
        EXPECT_EQ(f.path().filename(), "evil.tga") << "no temporary file left";
    }
}

TEST_F(SceneEntries, AnUnwritableContentRootSavesToTheOverlay)
{
    fs::create_directories(content / "Textures");
    platform::SetFolderUnwritable((content / "Textures").string(), true);
    T_TEXTURE *t = NewTexture("Sky probe", 8);
    char path[1024];
    const bool saved = SaveEnvMapTexture(t, path, sizeof(path));
    // Lifted before the assertion, which returns from the test on failure and would leave the
    // folder marked. The blocked save below also needs the folder writable.
    platform::SetFolderUnwritable((content / "Textures").string(), false);
    ASSERT_TRUE(saved);
    EXPECT_FALSE(fs::exists(content / "Textures" / "Sky probe.tga"));
    // A match at position 0 means the reported path begins with the overlay folder that SetUp put
    // in XDG_CACHE_HOME.
    EXPECT_EQ(std::string(path).rfind(overlay.string(), 0), 0u) << path;
    EXPECT_TRUE(fs::exists(path));

    // A write that fails at its rename (the name is a folder's) leaves no file behind.
    fs::create_directories(content / "Textures" / "Blocked.tga" / "inside");
    T_TEXTURE *blocked = NewTexture("Blocked", 8);
    // Unlike an unwritable folder, a failed rename is reported as false and not turned into a save
    // elsewhere.
    EXPECT_FALSE(SaveEnvMapTexture(blocked, path, sizeof(path)));
    std::vector<std::string> left;
    for (const auto &f : fs::directory_iterator(content / "Textures")) {
        left.push_back(f.path().filename().string());
    }
    // The whole listing is compared, so a leftover under whatever name would show.
    EXPECT_EQ(left, std::vector<std::string>{"Blocked.tga"}) << "no temporary file";
    EXPECT_TRUE(fs::is_directory(content / "Textures" / "Blocked.tga" / "inside"));
}

}  // namespace
