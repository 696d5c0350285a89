// Skyforge's stored block: the defaults at their offsets, a round trip of every field, the
// blocks of another size refused, non-finite floats and out-of-range indexes replaced, the
// flag mask; and the window's open and close keeping the block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "application/tests/app_fixture.h"
#include "exec/files.h"
#include "exec/resources.h"
#include "exec/strings.h"
#include "plugins/skyforge/skyforge.h"

namespace {

using Block = std::vector<uint8_t>;

// Checks Skyforge's settings at two levels: as raw bytes, and through windows that open and close.
// The block tests write a config into a byte vector, look at fixed offsets or damage some bytes,
// and read it back into a config already filled with defaults. The window tests open instances by
// name; the name picks the shared set-up, whose stored block the next open may take up again.
// Windows are closed with ACT_TERMINATE and a frame is run before the results are looked at. A
// test that wants the block after the close holds its own count on the set-up.
uint32_t U32(const Block &b, size_t at)
{
    // The lowest byte comes first: 99 66 33 FF reads as 0xFF336699. Each byte is widened before
    // its shift, as a byte of 0x80 or more moved up by 24 would not fit a signed int.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t U16(const Block &b, size_t at)
{
    return uint16_t(b[at] | b[at + 1] << 8);
}
std::string Text(const Block &b, size_t at)
{
    // Reads up to the first zero byte, so the field at that offset must have its terminator.
    return std::string(reinterpret_cast<const char *>(&b[at]));
}
Block Written(const T_WORLD_TOOL_CONFIG &config)
{
    // Filled with 0xEE so that a byte the writer leaves out shows up as a wrong value and does not
    // pass for a zero.
    Block b(WORLD_TOOL_BLOCK_SIZE, 0xEE);
    WriteWorldToolBlock(&config, b.data());
    return b;
}
void PutF32(Block &b, size_t at, float value)
{
    // Copied as bytes because the offset in the vector is no float object; the value lands in the
    // machine's own byte order.
    std::memcpy(&b[at], &value, 4);
}

// A colour with four different bytes, so a swapped order or a default taken from elsewhere would
// show at offset 1164.
constexpr uint32_t kClear = 0xFF336699;

class WorldToolBlock : public apptest::AppTest {};

TEST_F(WorldToolBlock, DefaultsStandAtTheirOffsets)
{
    T_WORLD_TOOL_CONFIG c;
    DefaultWorldToolConfig(&c, kClear);
    const Block b = Written(c);
    // The default folders depend on where the system is installed, so the expected texts are put
    // together from the root at run time.
    const std::string root = WorldSystemFolder("");
    struct Field {
        size_t at;
        uint32_t bytes;   // 2 or 4
        uint32_t value;
        const char *what;
    };
    // The four viewport records start at 4 and take 96 bytes each, with the lighting mode in the
    // last byte. Viewport 3's mode is thus at 4 + 288 + 95 = 387, and the default viewport config
    // follows at 388.
    const Field fields[] = {
        {0, 4, 0, "flags"},
        {4 + 95, 1, VPL_AUTOMATIC, "viewport 0's real-time lighting mode"},
        {4 + 3 * 96 + 95, 1, VPL_AUTOMATIC, "viewport 3's"},
        {388 + 95, 1, VPL_SPECULAR, "the default viewport config's"},
        {728, 4, 1, "word 728"},
        {740, 4, 0xFFFFFFFF, "selected lights"},
        {744, 4, 0, "smoothing groups"},
        {748, 4, 2, "loading options"},
        {752, 2, 1, "shadow passes"},
        {754, 2, 8, "blur radius"},
        {756, 2, 0, "current viewport"},
        {758, 2, 45, "field of view"},
        {762, 2, 0x100, "navigation mode Rotate"},
        {766, 2, 0, "coordinate system"},
        {768, 2, 0, "axis constraint"},
        {770, 2, 1, "animation speed"},
        {772, 2, 1, "axis length"},
        {774, 2, 1, "normals length"},
        {776, 4, 0, "loading threshold"},
        {908, 1, 0, "world name empty"},
        {1164, 4, kClear, "clear colour"},
        {1168, 4, 0x80FF7F7F, "normals colour"},
        {1172, 4, 0, "reserved"},
    };
    for (const Field &f : fields) {
        // A width other than 4 or 2 is read as a single byte, which the lighting modes and the
        // first character of the world name use.
        const uint32_t v = f.bytes == 4 ? U32(b, f.at) : f.bytes == 2 ? U16(b, f.at) : b[f.at];
        EXPECT_EQ(v, f.value) << f.what << " at " << f.at;
    }
    EXPECT_EQ(Text(b, 780), root + "Resources\\Scenes");
    EXPECT_EQ(Text(b, 1036), root + "Resources\\Textures");
    for (size_t at : {484u, 524u, 732u, 760u}) {
        // The reserved field at 760 is two bytes wide. Without the mask the read would take in the
        // navigation mode at 762, whose default is 0x100.
        EXPECT_EQ(U32(b, at) & (at == 760 ? 0xFFFFu : 0xFFFFFFFFu), 0u) << "reserved at " << at;
    }
}

// An installation deep in the file system: the folders whose full paths do not fit their
// fields are kept below the system root and used from there, not left empty (the selectors
// then opened at the drive's root).
TEST_F(WorldToolBlock, AFolderTooLongForItsFieldIsKeptBelowTheSystemRoot)
{
    // Copied into a string of its own, because the AllocString below replaces the text that the
    // pointer leads to.
    const std::string kept = _ResourceBase.systempath.text != nullptr ? _ResourceBase.systempath.text : "";
    // The root alone has 3 + 120 + 8 = 131 characters, while the path fields lie 128 bytes apart
    // in the block, so no folder below it can fit.
    const std::string deep = "C:\\" + std::string(120, 'd') + "\\System\\";
    AllocString(deep.c_str(), &_ResourceBase.systempath);
    T_WORLD_TOOL_CONFIG c;
    DefaultWorldToolConfig(&c, kClear);
    EXPECT_STREQ(c.scenesfolder, "Resources\\Scenes");
    EXPECT_STREQ(c.texturesfolder, "Resources\\Textures");
    EXPECT_EQ(WorldFolder(c.scenesfolder), deep + "Resources\\Scenes");
    EXPECT_EQ(WorldFolder("D:\\Worlds"), "D:\\Worlds") << "a full path as it stands";
    EXPECT_EQ(WorldFolder(""), "");
    // The system path is global and later tests use it. The checks above are all EXPECTs, which do
    // not return, so a failed one still gets as far as this line.
    AllocString(kept.c_str(), &_ResourceBase.systempath);
}

TEST_F(WorldToolBlock, EveryFieldReadsBackAndOtherSizesAreRefused)
{
    T_WORLD_TOOL_CONFIG c;
    DefaultWorldToolConfig(&c, kClear);
    c.flags = 0x83030001;
    // Each viewport gets values of its own, so records stored in the wrong order or on top of each
    // other would be noticed: the distances are 10, 20, 30 and 40.
    for (uint32_t i = 0; i < WORLD_TOOL_VIEWPORTS; ++i) {
        c.viewports[i].viewtype = uint16_t(i + 1);
        c.viewports[i].distance = 10.0f * float(i + 1);
        c.viewports[i].yaw = 0.25f * float(i);
        c.viewports[i].realtimelighting = int8_t(i);
    }
    c.defaultviewport.fov = 60.0f;
    c.globe[0] = 0.5;
    c.globe[1] = -1.25;
    c.placedirection = {1.0f, 2.0f, 3.0f};
    c.material.flags = 7;
    c.material.slot = 3;
    c.material.colour = 2;
    std::strcpy(c.material.names[5], "Chrome");
    c.lightsmask = 0x5;
    c.smoothmask = 0x80000001;
    c.loadingoptions = 4;
    c.currentviewport = 3;
    // Negative, to show that the field of view keeps its sign through its two bytes.
    c.fov = -30;
    c.navigationmode = 0x110;
    c.coordinatesystem = 4;
    c.axisconstraint = 0xF502;
    c.animationspeed = 9;
    c.axislength = -2;
    c.normalslength = 12;
    c.loadingthreshold = 0.75f;
    std::strcpy(c.worldname, "C:\\Worlds\\city.3ds");
    c.clearcolour = 0x11223344;

    const Block b = Written(c);
    T_WORLD_TOOL_CONFIG back;
    // Starts from defaults with another clear colour, so a field the reader passes over keeps its
    // default and the blocks differ.
    DefaultWorldToolConfig(&back, 0);
    ASSERT_TRUE(ReadWorldToolBlock(&back, b.data(), uint32_t(b.size())));
    // This cannot reveal a field the writer itself leaves out, since both blocks would hold the
    // filler there. The direct checks below cover some of the fields for that reason.
    EXPECT_EQ(Written(back), b) << "the block read writes the same bytes";
    EXPECT_EQ(back.viewports[2].distance, 30.0f);
    EXPECT_EQ(back.viewports[3].realtimelighting, 3);
    EXPECT_EQ(back.globe[1], -1.25);
    EXPECT_STREQ(back.material.names[5], "Chrome");
    EXPECT_STREQ(back.worldname, "C:\\Worlds\\city.3ds");
    EXPECT_EQ(back.fov, -30);

    // The first bytes are the good block unchanged, so its length is the one ground for refusing
    // it.
    Block longer = b;
    longer.push_back(0);
    struct Case {
        const uint8_t *data;
        uint32_t size;
        const char *why;
    };
    const Case refused[] = {
        {nullptr, WORLD_TOOL_BLOCK_SIZE, "no block"},
        {b.data(), 0, "empty"},
        {b.data(), WORLD_TOOL_BLOCK_SIZE - 1, "cut by one byte"},
        {longer.data(), uint32_t(longer.size()), "one byte too many"},
        {b.data(), 300, "the size of another tool's block"},
    };
    for (const Case &r : refused) {
        T_WORLD_TOOL_CONFIG kept;
        DefaultWorldToolConfig(&kept, kClear);
        const Block before = Written(kept);
        EXPECT_FALSE(ReadWorldToolBlock(&kept, r.data, r.size)) << r.why;
        // A refused block must leave the caller's config as it was; comparing the written bytes
        // covers the whole block at once.
        EXPECT_EQ(Written(kept), before) << r.why << ": untouched";
    }
}

TEST_F(WorldToolBlock, DamagedValuesTakeTheDefaults)
{
    T_WORLD_TOOL_CONFIG c;
    DefaultWorldToolConfig(&c, kClear);
    // Differs from the default of 0, so the result below shows a replaced value and not one that
    // was there from the start.
    c.loadingthreshold = 2.0f;
    Block b = Written(c);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    PutF32(b, 776, nan);                                          // loading threshold
    PutF32(b, 516, std::numeric_limits<float>::infinity());        // place direction y
    const uint64_t nanbits = 0x7FF8000000000001ull;
    std::memcpy(&b[496], &nanbits, 8);                             // globe heading
    // The low byte of a two-byte index; 9 lies beyond the four viewports, numbered 0 to 3.
    b[756] = 9;                                                    // current viewport
    b[766] = 200;                                                  // coordinate system
    std::memset(&b[908], 'x', WORLD_TOOL_PATH);                    // a world name without its end
    T_WORLD_TOOL_CONFIG back;
    DefaultWorldToolConfig(&back, kClear);
    // Bad values do not make the read fail: a block of the right size is taken, and the damaged
    // fields are mended one by one.
    ASSERT_TRUE(ReadWorldToolBlock(&back, b.data(), uint32_t(b.size())));
    EXPECT_EQ(back.loadingthreshold, 0.0f);
    EXPECT_EQ(back.placedirection.y, 0.0f);
    EXPECT_EQ(back.globe[0], 0.0);
    EXPECT_EQ(back.currentviewport, 0);
    EXPECT_EQ(back.coordinatesystem, 0);
    // The reader has to end the text itself, giving up the last character of the full field for
    // the terminator.
    EXPECT_EQ(std::strlen(back.worldname), WORLD_TOOL_PATH - 1);
}

TEST_F(WorldToolBlock, TheFlagsAreMaskedAfterEveryLoad)
{
    T_WORLD_TOOL_CONFIG c;
    DefaultWorldToolConfig(&c, kClear);
    c.flags = 0xFFFFFFFF;
    c.fov = 70;
    T_TOOL_SETUP *setup = CreateToolSetup("SkyforgeMask", WORLD_TOOL_BLOCK_SIZE, 0);
    ASSERT_NE(setup, nullptr);
    ASSERT_TRUE(StoreWorldToolConfig(&c, setup));
    ASSERT_EQ(setup->configsize, WORLD_TOOL_BLOCK_SIZE);

    T_WORLD_TOOL_CONFIG loaded;
    EXPECT_TRUE(LoadWorldToolConfig(&loaded, setup, true, kClear));
    EXPECT_EQ(loaded.flags, WORLD_TOOL_FLAG_MASK);
    EXPECT_EQ(loaded.flags & (WTF_SELECT_OBJECTS | WTF_SELECT_CAMERA | WTF_SUMMARY | WTF_CAMERA_ICONS |
                              WTF_ELASTICITY | WTF_SMOOTH_GROUPS), 0u);
    // Shows that the stored block was really read, as the default would be 45.
    EXPECT_EQ(loaded.fov, 70);

    // False means that the defaults were used, not that the config is unusable. The config still
    // held 70 from the load before, so 45 proves it was filled anew.
    EXPECT_FALSE(LoadWorldToolConfig(&loaded, setup, false, kClear)) << "the defaults asked for";
    EXPECT_EQ(loaded.fov, 45);
    EXPECT_FALSE(LoadWorldToolConfig(&loaded, nullptr, true, kClear));
    EXPECT_EQ(loaded.navigationmode, 0x100);
    RemoveResource(&setup->resource);
}

class WorldToolWindow : public apptest::AppTest {
protected:
    static t_Window *Open(const char *instance, const char *file, uint32_t flags)
    {
        T_CREATE_APPLICATION record{};
        // The instance name selects the set-up, so two opens under one name share a stored block
        // and different names keep theirs apart.
        record.instancename = instance;
        record.file = file;
        record.flags = flags;
        record.x = 20, record.y = 20, record.width = 480, record.height = 360;
        return OpenWorldToolWindow(&record);
    }
    // The set-up of the instance left in the application module's list, or null.
    static T_TOOL_SETUP *Setup(const char *instance)
    {
        return reinterpret_cast<T_TOOL_SETUP *>(FindNode(_ApplicationBase.toolsetups.head, instance));
    }
};

TEST_F(WorldToolWindow, TheCloseWritesTheBlockAndAFileOutsideARestoreTakesTheDefaults)
{
    t_Window *window = Open("SkyforgeA", nullptr, 0);
    ASSERT_NE(window, nullptr);
    T_WORLD_TOOL *tool = FindWorldTool(window);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(CurrentWorldTool(), tool);
    EXPECT_TRUE(tool->defaults) << "nothing stored yet";
    EXPECT_EQ(tool->config.fov, 45);
    // A second count on the shared set-up keeps it readable after the close.
    T_TOOL_SETUP *setup = CreateToolSetup("SkyforgeA", WORLD_TOOL_BLOCK_SIZE, 0);
    // The same pointer shows that a second create under the same name finds the existing set-up
    // and does not make another.
    ASSERT_EQ(setup, tool->setup);

    tool->config.fov = 80;
    // Two of the three bits stand for open windows and must be gone from the stored block, while
    // WTF_AXIS has to remain.
    tool->config.flags = WTF_AXIS | WTF_SUMMARY | WTF_SELECT_OBJECTS;
    tool->config.viewports[1].distance = 123.0f;
    // A copy taken before the close, so the comparison further down does not read through the tool
    // of a closed window.
    const T_WORLD_TOOL_CONFIG kept = tool->config;
    SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
    RunFrame();
    EXPECT_EQ(IFindWindow(SKYFORGE_NAME), nullptr);
    ASSERT_EQ(setup->configsize, WORLD_TOOL_BLOCK_SIZE);
    // Copied out because the later closes write the same set-up again.
    const Block stored(static_cast<uint8_t *>(setup->config), static_cast<uint8_t *>(setup->config) + WORLD_TOOL_BLOCK_SIZE);
    EXPECT_EQ(U32(stored, 0), WTF_AXIS) << "window-open bits clear";
    T_WORLD_TOOL_CONFIG back;
    DefaultWorldToolConfig(&back, 0);
    ASSERT_TRUE(ReadWorldToolBlock(&back, stored.data(), uint32_t(stored.size())));
    for (uint32_t i = 0; i < WORLD_TOOL_VIEWPORTS; ++i) {
        uint8_t a[VP_CONFIG_BYTES], b[VP_CONFIG_BYTES];
        // Both viewports are compared in their written form; comparing the structs directly would
        // also compare padding bytes, which hold no defined value.
        WriteVPConfig(&kept.viewports[i], a);
        WriteVPConfig(&back.viewports[i], b);
        EXPECT_EQ(std::memcmp(a, b, sizeof(a)), 0) << "viewport " << i;
    }

    // Stored and restored: taken. Stored, but opened on a file without the restore flag:
    // the defaults, written back all the same.
    window = Open("SkyforgeA", nullptr, CREATE_RESTORED);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(FindWorldTool(window)->defaults);
    EXPECT_EQ(FindWorldTool(window)->config.fov, 80);
    SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
    RunFrame();

    window = Open("SkyforgeA", "C:\\Worlds\\x.3ds", 0);
    ASSERT_NE(window, nullptr);
    tool = FindWorldTool(window);
    EXPECT_TRUE(tool->defaults);
    EXPECT_EQ(tool->config.fov, 45);
    // Everything else starts from the defaults, but the file named in the record still becomes the
    // world name.
    EXPECT_STREQ(tool->config.worldname, "C:\\Worlds\\x.3ds");
    SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
    RunFrame();
    T_WORLD_TOOL_CONFIG after;
    DefaultWorldToolConfig(&after, 0);
    ASSERT_TRUE(ReadWorldToolBlock(&after, static_cast<uint8_t *>(setup->config), setup->configsize));
    EXPECT_EQ(after.fov, 45) << "the defaults were written back";
    // Gives back the count taken near the start of the test.
    RemoveResource(&setup->resource);
}

TEST_F(WorldToolWindow, TwoWindowsKeepTheirOwnTools)
{
    t_Window *first = Open("SkyforgeB", nullptr, 0);
    t_Window *second = Open("SkyforgeC", nullptr, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    T_WORLD_TOOL *a = FindWorldTool(first), *b = FindWorldTool(second);
    ASSERT_NE(a, b);
    // The window opened last is the current one.
    EXPECT_EQ(CurrentWorldTool(), b);
    // Sent to the first window while the second is current, so the handler has to find its tool
    // from the window it is given. Going by the current tool, it would close the wrong one.
    WorldToolMessage(first, 0, ACT_TERMINATE, nullptr);
    RunFrame();
    EXPECT_EQ(FindWorldTool(second), b) << "the second window untouched";
    EXPECT_TRUE(IsWindow(second));
    WorldToolMessage(second, 0, ACT_TERMINATE, nullptr);
    RunFrame();
    EXPECT_EQ(IFindWindow(SKYFORGE_NAME), nullptr);
}

}  // namespace
