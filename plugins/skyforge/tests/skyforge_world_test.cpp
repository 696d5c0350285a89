// Skyforge's worlds: Debian's 3D Studio files opened as the tool opens them, the sub-title
// holding the scene's own counts, the loading threshold and the progress hook given back,
// a damaged file giving no world and the sub-title kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "application/tests/app_fixture.h"
#include "exec/tests/testing.h"
#include "intuition/window.h"
#include "plugins/skyforge/skyforge.h"
#include "vision/scene.h"
#include "vision/visionbase.h"

namespace {

namespace fs = std::filesystem;

const fs::path kModels = "/usr/share/assimp/models/3DS";

// Each test runs with the application base up, the vision library initialised and a temporary
// folder of its own, so files can be cut or added without touching the installed models.
class SkyforgeWorld : public apptest::AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // The base SetUp may have skipped or failed, and a skip or fatal failure there only
        // returns from that function, so it has to be asked about here.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        if (!fs::exists(kModels / "test1.3ds")) {
            GTEST_SKIP() << "install assimp-testmodels for the real 3D Studio files";
        }
        InitVision();
        folder = exectest::UniqueTempFolder("skyforge-world");
    }
    void TearDown() override
    {
        // TearDown runs even after a skipped SetUp. An empty folder means InitVision was never
        // reached, so there is nothing to close or remove; the base is torn down last in either
        // case.
        if (!folder.empty()) {
            CloseVision();
            exectest::RemoveTempFolder(folder);
        }
        AppTest::TearDown();
    }
    std::string Copy(const char *file)
    {
        fs::copy_file(kModels / file, folder / file, fs::copy_options::overwrite_existing);
        return exectest::Sys(folder / file);
    }
    static t_Window *Open(const char *instance, const char *file, uint32_t flags)
    {
        T_CREATE_APPLICATION record{};
        record.instancename = instance;
        record.file = file;
        record.flags = flags;
        record.x = 10, record.y = 10, record.width = 480, record.height = 360;
        return OpenWorldToolWindow(&record);
    }
    static void Close(t_Window *window)
    {
        SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
        RunFrame();
    }
    // Counts the scene afresh through GetSceneInfo, leaving out the objects named Axis and
    // Normals, and builds the text the tool must match to the character, uneven comma spacing
    // included: a scene "Cube" with counts 8, 8 and 12 gives "Cube (8 Vertices,8 Vertex, 12
    // Faces)".
    static std::string Expected(t_scene *world)
    {
        T_SCENE_INFO info{};
        info.skip[0] = "Axis";
        info.skip[1] = "Normals";
        GetSceneInfo(world, &info);
        char text[256];
        std::snprintf(text, sizeof(text), "%s (%u Vertices,%u Vertex, %u Faces)", world->resource.resource.node.name,
                      info.objectvertices, info.tablevertices, info.triangles);
        return text;
    }
    fs::path folder;
};

TEST_F(SkyforgeWorld, AFileOpensWithTheScenesCountsInTheSubTitle)
{
    for (const char *file : {"test1.3ds", "CameraRollAnimWithChildObject.3ds", "RotatingCube.3DS"}) {
        const std::string path = Copy(file);
        // Set before the load so that a changed threshold shows afterwards; 0.125 is exact in
        // binary, so plain equality is enough.
        _VisionBase.loadtolerance = 0.125f;
        t_Window *window = Open("SkyforgeWorld", path.c_str(), 1);
        ASSERT_NE(window, nullptr) << file;
        T_WORLD_TOOL *tool = FindWorldTool(window);
        ASSERT_NE(tool->world, nullptr) << file;
        const std::string expected = Expected(tool->world);
        EXPECT_EQ(tool->subtitle, expected) << file;
        // A null sub-title becomes an empty string first, since a std::string must not be built
        // from a null pointer.
        EXPECT_EQ(std::string(window->subtitle != nullptr ? window->subtitle : ""), expected) << file;
        EXPECT_EQ(std::string(tool->config.worldname), path);
        EXPECT_EQ(_VisionBase.loadtolerance, 0.125f) << "the threshold given back";
        EXPECT_EQ(_VisionBase.progress, nullptr) << "the hook removed";
        EXPECT_EQ(tool->progress, nullptr);
        EXPECT_GT(tool->loadtime, 0.0);
        // snprintf keeps at most 255 characters, so finding the ending proves that the expected
        // text was not cut short.
        EXPECT_NE(expected.find(" Faces)"), std::string::npos);
        Close(window);
    }
}

TEST_F(SkyforgeWorld, ADamagedFileGivesNoWorldAndKeepsTheSubTitle)
{
    const std::string good = Copy("test1.3ds");
    t_Window *window = Open("SkyforgeDamaged", good.c_str(), 1);
    ASSERT_NE(window, nullptr);
    T_WORLD_TOOL *tool = FindWorldTool(window);
    ASSERT_NE(tool->world, nullptr);
    // Taken as a string of its own while the good scene is loaded; each bad load below is measured
    // against it.
    const std::string subtitle = tool->subtitle;

    const fs::path cut = folder / "cut.3ds";
    const auto size = fs::file_size(folder / "test1.3ds");
    fs::copy_file(folder / "test1.3ds", cut);
    // Keeps the first third: 9000 bytes would become 3000, so the file starts properly and breaks
    // off midway.
    fs::resize_file(cut, size / 3);
    // The length is given because the text holds zero bytes; without it the string would end after
    // "MThd".
    exectest::Write(folder / "foreign.3ds", std::string("MThd\0\0\0\6 not a scene at all", 27));
    for (const fs::path &bad : {cut, folder / "foreign.3ds", folder / "missing.3ds"}) {
        CloseWorld(tool);
        LoadWorldScene(tool, exectest::Sys(bad).c_str());
        EXPECT_EQ(tool->subtitle, subtitle) << bad;
        EXPECT_EQ(_VisionBase.progress, nullptr) << bad;
        if (tool->world != nullptr) {
            // A cut file may give the part before the cut: never more than the whole.
            T_SCENE_INFO info{};
            GetSceneInfo(tool->world, &info);
            EXPECT_LE(info.triangles, 1000000u) << bad;
        }
    }
    Close(window);
}

TEST_F(SkyforgeWorld, TheProgressWindowComesOnlyOnceALoadHasRunAMoment)
{
    T_WORLD_TOOL tool{};
    OpenVisionProgress(&tool, "Loading object...");
    // Even 100 opens nothing here: the rule that the end is always drawn counts only once the
    // window exists.
    for (uint32_t percent : {10u, 50u, 99u, 100u}) {
        UpdateVisionProgress(&tool, percent);
        EXPECT_EQ(tool.progress, nullptr) << "a short load shows nothing at " << percent;
    }
    CloseVisionProgress(&tool);
    EXPECT_EQ(_VisionBase.progress, nullptr);

    OpenVisionProgress(&tool, "Loading object...");
    // Moving the start back stands in for waiting, and has to follow OpenVisionProgress, which
    // begins the load's timing.
    tool.progressstart -= WORLD_PROGRESS_DELAY + 1000;   // the load has run that long
    UpdateVisionProgress(&tool, 30);
    ASSERT_NE(tool.progress, nullptr) << "a long load shows the window";
    EXPECT_TRUE(IsWindow(tool.progress));
    EXPECT_EQ(tool.progressshown, 30u) << "drawn at once";
    UpdateVisionProgress(&tool, 31);
    EXPECT_EQ(tool.progressshown, 30u) << "the next change waits 40 ms";
    UpdateVisionProgress(&tool, 100);
    EXPECT_EQ(tool.progressshown, 100u) << "the end always";
    // Closing clears tool.progress, so the pointer is kept to ask afterwards whether that window
    // is still open.
    t_Window *shown = tool.progress;
    CloseVisionProgress(&tool);
    EXPECT_EQ(tool.progress, nullptr);
    EXPECT_FALSE(IsOpenWindow(shown));
}

}  // namespace
